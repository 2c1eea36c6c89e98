#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <utility>

#include "appserver/backend.h"
#include "appserver/pg_relay.h"
#include "appserver/pg_tls.h"
#include "base/error.h"
#include "base/text.h"

namespace kw::appserver {

namespace {

[[noreturn]] void Fail(const std::string& message) { throw Error(ErrorKind::Server, message); }

constexpr size_t kIdlePerServer = 4;  // sessions kept open per server database
// The server's own time limit is the statement's; this one, past it, is ours, should a
// statement have moved the server's.
constexpr int kCancelGraceMs = 1000;

// Every session is set up so: every transaction reads only, texts arrive as UTF-8, dates
// and times in ISO form. Applied again after each statement's reset.
constexpr const char* kSessionSettings =
    "SET default_transaction_read_only = on; SET client_encoding = 'UTF8';"
    "SET DateStyle = 'ISO, YMD'; SET TimeZone = 'UTC'; SET bytea_output = 'hex';"
    "SET extra_float_digits = 3";

// What the role that reads must not be able to do, as the server sees it for the session's
// role and every role it may take: end or cancel other sessions (of the same role too),
// hold session-wide locks past the statement, reach server files or other servers. One line
// per right it has; none is the rule.
constexpr const char* kForbiddenRights = R"SQL(
SELECT what FROM (
  SELECT CASE WHEN r.rolsuper THEN 'superuser rights' ELSE 'membership of ' || r.rolname END AS what
    FROM pg_roles r
   WHERE pg_has_role(current_user, r.oid, 'MEMBER')
     AND (r.rolsuper OR r.rolname IN ('pg_signal_backend', 'pg_read_server_files',
                                      'pg_write_server_files', 'pg_execute_server_program'))
  UNION
  SELECT 'EXECUTE on ' || p.proname
    FROM pg_proc p, pg_roles r
   WHERE pg_has_role(current_user, r.oid, 'MEMBER')
     AND (p.proname IN ('pg_terminate_backend', 'pg_cancel_backend', 'pg_advisory_lock',
                        'pg_advisory_lock_shared', 'pg_try_advisory_lock',
                        'pg_try_advisory_lock_shared', 'lo_import', 'lo_export')
          OR p.proname LIKE 'dblink%')
     AND has_function_privilege(r.oid, p.oid, 'EXECUTE')
) rights ORDER BY what)SQL";

// Type numbers of the server's built-in types.
enum : Oid {
  kBool = 16,
  kBytea = 17,
  kInt8 = 20,
  kInt2 = 21,
  kInt4 = 23,
  kOid = 26,
  kFloat4 = 700,
  kFloat8 = 701,
  kDate = 1082,
  kTimestamp = 1114,
  kTimestampTz = 1184,
  kNumeric = 1700
};

FieldType TypeOf(Oid type) {
  switch (type) {
    case kBool: return FieldType::Bool;
    case kBytea: return FieldType::Blob;
    case kInt8:
    case kInt2:
    case kInt4:
    case kOid: return FieldType::Int64;
    case kFloat4:
    case kFloat8:
    case kNumeric: return FieldType::Double;
    case kDate: return FieldType::Date;
    case kTimestamp:
    case kTimestampTz: return FieldType::DateTime;
    default: return FieldType::String;
  }
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void AddValue(PacketBuilder& b, const PGresult* r, int col, const FieldDef& f) {
  if (PQgetisnull(r, 0, col)) return b.addNull();
  std::string_view text(PQgetvalue(r, 0, col), static_cast<size_t>(PQgetlength(r, 0, col)));
  auto bad = [&](const char* what) {
    Fail("column " + f.name + ": '" + std::string(text) + "' is not " + what);
  };
  switch (f.type) {
    case FieldType::Bool: return b.addBool(text == "t");
    case FieldType::Int64: {
      char* end = nullptr;
      long long v = std::strtoll(text.data(), &end, 10);
      if (end != text.data() + text.size()) bad("a whole number");
      return b.addInt(v);
    }
    case FieldType::Double: {
      char* end = nullptr;
      double v = std::strtod(text.data(), &end);
      if (end != text.data() + text.size()) bad("a number");
      return b.addDouble(v);
    }
    case FieldType::Date:
    case FieldType::DateTime: {
      std::string_view s = text;
      // A time zone offset (the session runs in UTC) ends a timestamp with time zone.
      size_t sign = s.find_last_of("+-");
      if (sign != std::string_view::npos && sign > 10) s = s.substr(0, sign);
      double d;
      if (!ParseDateText(s, &d)) bad("a date between years 1 and 9999");
      return b.addDate(d);
    }
    case FieldType::Blob: {
      if (text.size() < 2 || text[0] != '\\' || text[1] != 'x' || text.size() % 2) bad("hex bytes");
      std::string bytes;
      for (size_t i = 2; i < text.size(); i += 2) {
        int hi = HexValue(text[i]), lo = HexValue(text[i + 1]);
        if (hi < 0 || lo < 0) bad("hex bytes");
        bytes += static_cast<char>(hi * 16 + lo);
      }
      return b.addText(bytes);
    }
    default: return b.addText(text);
  }
}

struct ResultCloser {
  void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultCloser>;

std::string Message(PGconn* conn, const PGresult* r) {
  std::string m = r ? PQresultErrorMessage(r) : PQerrorMessage(conn);
  while (!m.empty() && (m.back() == '\n' || m.back() == ' ')) m.pop_back();
  return m.empty() ? "connection lost" : m;
}

// The server folds unquoted names to lower case; a result column gets back the spelling
// the statement gave it, else the upper case the ERP's own names have.
std::string Spelling(const RewriteResult& rw, const std::string& name) {
  if (name == "?column?") return "";
  for (char c : name)
    if (c >= 'A' && c <= 'Z') return name;
  for (const auto& n : rw.names)
    if (EqualsNoCase(n, name)) return n;
  std::string upper = name;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper;
}

// One session with its database: the library's, and for TLS over TCP the server's own end
// of the TLS session that relays it (pg_tls.h).
struct Session {
  PGconn* conn = nullptr;
  std::unique_ptr<PgTlsSession> tls;
};

void Close(Session& s) {
  if (s.conn) PQfinish(std::exchange(s.conn, nullptr));  // the library's goodbye passes the relay
  s.tls.reset();
}

// How a running statement is cancelled: the library's request, or for a TLS session the
// server's own, inside TLS.
struct Canceller {
  PGcancel* library = nullptr;
  PgTlsSession* tls = nullptr;
  void send() const {
    char buf[256];
    if (tls) tls->cancel();
    else if (library) PQcancel(library, buf, sizeof buf);
  }
};

std::string TooLargeText(char type, uint64_t limit) {
  return std::string(type == 'D' ? "a row of the result" : "a message from the database") +
         " exceeds the server's reply limit of " + std::to_string(limit) + " bytes; narrow the query";
}

class PostgresBackend : public Backend {
 public:
  explicit PostgresBackend(const ServerConfig& config) : config_(config) {}
  ~PostgresBackend() override {
    for (auto& [url, sessions] : idle_)
      for (Session& s : sessions) Close(s);
  }

  void cancelAll() override {
    std::lock_guard<std::mutex> lock(mu_);
    cancelled_ = true;
    for (auto& [conn, cancel] : busy_) cancel.send();
  }

  std::string run(const RewriteResult& rw, const std::vector<const DatabaseEntry*>& databases,
                  size_t* rows) override {
    const std::string& url = databases.at(0)->url;
    for (const DatabaseEntry* d : databases)
      if (d->url != url)
        Fail("databases " + databases[0]->name + " and " + d->name +
             " are on different PostgreSQL databases; one statement reads one");
    // Only queries: the read-only transaction refuses writes, this refuses the rest
    // (SET, LOCK, COPY, LISTEN, CALL, ...).
    if (rw.names.empty() || !(EqualsNoCase(rw.names[0], "select") || EqualsNoCase(rw.names[0], "with")))
      Fail("only reading statements are served");
    Lease lease(*this, url);
    PGconn* conn = lease.session.conn;
    PgTlsSession* tls = lease.session.tls.get();
    Result begin(PQexec(conn, ("BEGIN TRANSACTION READ ONLY; SET LOCAL statement_timeout = " +
                               std::to_string(config_.queryTimeoutMs))
                                  .c_str()));
    if (PQresultStatus(begin.get()) != PGRES_COMMAND_OK)
      Fail("cannot start a read-only transaction: " + Message(conn, begin.get()));
    // From here to the statement's end its bytes pass through the relay, which refuses a
    // message past the reply limit before the library holds it; a TLS session's own relay
    // does so all the time.
    std::unique_ptr<PgRelay> relay = tls ? nullptr : PgRelay::Insert(conn, config_.maxReplyBytes);
    // The extended protocol takes exactly one statement.
    if (!PQsendQueryParams(conn, rw.sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0))
      Fail("statement refused: " + Message(conn, nullptr));
    PQsetSingleRowMode(conn);

    std::vector<FieldDef> fields;
    std::unique_ptr<PacketBuilder> builder;
    std::string error;
    auto describe = [&](const PGresult* r) {
      int n = PQnfields(r);
      for (int c = 0; c < n; ++c)
        fields.push_back({UniqueFieldName(fields, Spelling(rw, PQfname(r, c))), TypeOf(PQftype(r, c)), 0});
      builder = std::make_unique<PacketBuilder>(fields);
    };
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(config_.queryTimeoutMs + kCancelGraceMs);
    while (Result r{nextResult(conn, relay.get(), tls, deadline, &error)}) {
      if (!error.empty()) continue;  // drain to the end of the statement
      ExecStatusType status = PQresultStatus(r.get());
      if (status == PGRES_SINGLE_TUPLE) {
        if (!builder) describe(r.get());
        builder->addRow();
        for (size_t c = 0; c < fields.size(); ++c)
          AddValue(*builder, r.get(), static_cast<int>(c), fields[c]);
        if (builder->size() > config_.maxReplyBytes) FailTooBig(config_.maxReplyBytes);
      } else if (status == PGRES_TUPLES_OK) {
        if (!builder) describe(r.get());
      } else if (status == PGRES_COMMAND_OK) {
        error = "only reading statements are served";
      } else if (tls && tls->refusedType()) {  // the lost connection is the relay's refusal
        error = TooLargeText(tls->refusedType(), config_.maxReplyBytes);
      } else {
        const char* state = PQresultErrorField(r.get(), PG_DIAG_SQLSTATE);
        if (state && std::string_view(state) == "57014")
          error = isCancelled() ? "statement cancelled: the server is stopping"
                                : "statement cancelled after the time limit";
        else error = "statement failed: " + Message(conn, r.get());
      }
    }
    if (!error.empty()) Fail(error);
    if (!builder) Fail("the statement returns no columns");
    if (fields.empty()) Fail("the statement returns no columns");
    // The session gets its own socket back, or is not used again.
    bool relayed = !relay || relay->restore();
    relay.reset();
    // Back to the state of a new session: ROLLBACK keeps what lives outside the transaction
    // (session advisory locks, ...); DISCARD ALL drops it all, settings included, so they
    // are applied again.
    Result end(relayed ? PQexec(conn, "ROLLBACK") : nullptr);
    if (PQresultStatus(end.get()) == PGRES_COMMAND_OK && PQtransactionStatus(conn) == PQTRANS_IDLE) {
      Result discard(PQexec(conn, "DISCARD ALL"));
      lease.reusable = PQresultStatus(discard.get()) == PGRES_COMMAND_OK &&
                       PQresultStatus(Result(PQexec(conn, kSessionSettings)).get()) == PGRES_COMMAND_OK;
    }
    if (rows) *rows = builder->rowCount();
    return builder->finish();
  }

 private:
  // One session taken from the pool for one statement. A session whose state is not
  // known to be clean (an error, a reply cut short) is closed rather than given back.
  struct Lease {
    Lease(PostgresBackend& owner, const std::string& url) : owner(owner), url(url) {
      session = owner.take(url);
    }
    ~Lease() { owner.giveBack(url, std::move(session), reusable); }
    PostgresBackend& owner;
    std::string url;
    Session session;
    bool reusable = false;
  };

  // The next result of the running statement, or null at its end. A row (or any message)
  // past the reply limit is not waited for: libpq would hold all of it (up to the server's
  // 1 GB per value), then a copy; the statement's relay, or the TLS session's, refuses it
  // before. Nor is a statement that runs past its time limit and the grace, whatever the
  // statement did to the server's own limit. Either sets `error` and ends the session.
  PGresult* nextResult(PGconn* conn, PgRelay* relay, PgTlsSession* tls,
                       std::chrono::steady_clock::time_point deadline, std::string* error) {
    auto tooLarge = [&](char type) {
      if (error->empty()) *error = TooLargeText(type, config_.maxReplyBytes);
      return nullptr;
    };
    bool cancelSent = false;
    while (PQisBusy(conn)) {
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      int wait = cancelSent ? 1000 : static_cast<int>(std::max<long long>(0, left.count()));
      bool moved;
      if (relay) {
        PgRelay::Step step = relay->pump(wait);
        if (step == PgRelay::Step::TooLarge) return tooLarge(relay->refusedType());
        if (step == PgRelay::Step::Failed) {
          if (error->empty()) *error = "statement failed: the connection to the database broke";
          return nullptr;
        }
        moved = step == PgRelay::Step::Moved;
      } else {
        pollfd p{PQsocket(conn), POLLIN, 0};
        int waited = ::poll(&p, 1, wait);
        if (waited < 0 && errno != EINTR) break;
        moved = waited != 0;
      }
      if (!moved) {
        if (cancelSent) {  // the server does not answer the cancel: give the session up
          if (error->empty()) *error = "statement cancelled after the time limit";
          return nullptr;
        }
        cancel(conn);
        cancelSent = true;
        continue;
      }
      if (!PQconsumeInput(conn)) {
        // The TLS session's relay closed the library's socket on a message past the limit.
        if (tls && tls->refusedType()) return tooLarge(tls->refusedType());
        break;
      }
    }
    return PQgetResult(conn);
  }

  void cancel(PGconn* conn) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = busy_.find(conn);
    if (it != busy_.end()) it->second.send();
  }

  bool isCancelled() {
    std::lock_guard<std::mutex> lock(mu_);
    return cancelled_;
  }

  Session take(const std::string& url) {
    Session s;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (cancelled_) Fail("statement cancelled: the server is stopping");
      auto& idle = idle_[url];
      if (!idle.empty()) {
        s = std::move(idle.back());
        idle.pop_back();
      }
    }
    if (!s.conn) s = connect(url);
    std::lock_guard<std::mutex> lock(mu_);
    if (cancelled_) {  // the stop came while connecting
      Close(s);
      Fail("statement cancelled: the server is stopping");
    }
    busy_[s.conn] = s.tls ? Canceller{nullptr, s.tls.get()} : Canceller{PQgetCancel(s.conn), nullptr};
    return s;
  }

  void giveBack(const std::string& url, Session s, bool reusable) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = busy_.find(s.conn);
    if (it != busy_.end()) {
      if (it->second.library) PQfreeCancel(it->second.library);
      busy_.erase(it);
    }
    auto& idle = idle_[url];
    if (reusable && !cancelled_ && idle.size() < kIdlePerServer && PQstatus(s.conn) == CONNECTION_OK)
      idle.push_back(std::move(s));
    else Close(s);
  }

  // The library's session with the database the URL names. Over TCP with TLS (every
  // sslmode but disable, allow once plain failed) the library reaches it through the
  // server's own TLS end, so that no message past the limit reaches the library.
  Session connect(const std::string& url) {
    Session s;
    std::string m;
    try {
      PgTarget target = PgTarget::Parse(url);
      if (target.way != PgTarget::Way::Relayed) {
        s.conn = open(target.direct, &m);
        if (!s.conn && target.way == PgTarget::Way::DirectThenRelayed) m = "without TLS: " + m;
      }
      if (!s.conn && target.way != PgTarget::Way::Direct) {
        std::string tried = m;
        s.tls = PgTlsSession::Open(target, config_.maxReplyBytes);
        s.conn = open(s.tls->libraryParams(target), &m);
        if (!s.conn && s.tls->refusedType()) m = TooLargeText(s.tls->refusedType(), config_.maxReplyBytes);
        if (!s.conn && !tried.empty()) m = tried + "; with TLS: " + m;
      }
    } catch (const Error& e) {
      m = e.what();
    }
    if (!s.conn) {
      Close(s);
      // The message names the server, never the password of the URL.
      Fail("cannot connect to the PostgreSQL server: " + m);
    }
    PGconn* conn = s.conn;
    // The library itself never encrypts, and a TLS session's library speaks to the relay
    // alone: else the server could not read what the library holds.
    if (PQsslInUse(conn) || PQgssEncInUse(conn) || (s.tls && !s.tls->isRelaySocket(PQsocket(conn)))) {
      Close(s);
      Fail(
          "cannot connect to the PostgreSQL server: the client library reached the database by itself "
          "(a hostaddr or encryption setting from the environment?)");
    }
    auto fail = [&](const std::string& what) {
      Close(s);
      Fail(what);
    };
    Result r(PQexec(conn, kSessionSettings));
    if (PQresultStatus(r.get()) != PGRES_COMMAND_OK)
      fail("cannot set up the PostgreSQL session: " + Message(conn, r.get()));
    // Statements run only under a role that cannot reach past its own session.
    Result rights(PQexec(conn, kForbiddenRights));
    if (PQresultStatus(rights.get()) != PGRES_TUPLES_OK)
      fail("cannot check the PostgreSQL role's rights: " + Message(conn, rights.get()));
    if (PQntuples(rights.get()) > 0) {
      std::string list;
      for (int i = 0; i < PQntuples(rights.get()); ++i)
        list += (i ? ", " : "") + std::string(PQgetvalue(rights.get(), i, 0));
      fail("the PostgreSQL role " + std::string(PQuser(conn)) + " has rights a reading role must not have (" +
           list + "); serve through a role without them (see the server's README)");
    }
    return s;
  }

  // The library's session with `params`; null with `message` set when it failed.
  static PGconn* open(const PgParams& params, std::string* message) {
    std::vector<const char*> keys, values;
    for (const auto& [k, v] : params) {
      keys.push_back(k.c_str());
      values.push_back(v.c_str());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    PGconn* conn = PQconnectdbParams(keys.data(), values.data(), 0);
    if (!conn) {
      *message = "out of memory";
      return nullptr;
    }
    // Notices (a table that a statement names twice, ...) are no reply and no log line.
    PQsetNoticeProcessor(
        conn, [](void*, const char*) {}, nullptr);
    if (PQstatus(conn) == CONNECTION_OK) return conn;
    *message = Message(conn, nullptr);
    PQfinish(conn);
    return nullptr;
  }

  const ServerConfig& config_;
  std::mutex mu_;
  bool cancelled_ = false;
  std::map<std::string, std::vector<Session>> idle_;  // by URL
  std::map<PGconn*, Canceller> busy_;
};

}  // namespace

std::unique_ptr<Backend> MakePostgresBackend(const ServerConfig& config) {
  return std::make_unique<PostgresBackend>(config);
}

}  // namespace kw::appserver
