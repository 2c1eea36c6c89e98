#include <libpq-fe.h>
#include <poll.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>

#include "appserver/backend.h"
#include "appserver/pg_relay.h"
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

class PostgresBackend : public Backend {
 public:
  explicit PostgresBackend(const ServerConfig& config) : config_(config) {}
  ~PostgresBackend() override {
    for (auto& [url, conns] : idle_)
      for (PGconn* c : conns) PQfinish(c);
  }

  void cancelAll() override {
    std::lock_guard<std::mutex> lock(mu_);
    cancelled_ = true;
    char buf[256];
    for (auto& [conn, cancel] : busy_) PQcancel(cancel, buf, sizeof buf);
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
    PGconn* conn = lease.conn;
    Result begin(PQexec(conn, ("BEGIN TRANSACTION READ ONLY; SET LOCAL statement_timeout = " +
                               std::to_string(config_.queryTimeoutMs))
                                  .c_str()));
    if (PQresultStatus(begin.get()) != PGRES_COMMAND_OK)
      Fail("cannot start a read-only transaction: " + Message(conn, begin.get()));
    // From here to the statement's end its bytes pass through the relay, which refuses a
    // message past the reply limit before the library holds it.
    std::unique_ptr<PgRelay> relay = PgRelay::Insert(conn, config_.maxReplyBytes);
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
    while (Result r{nextResult(conn, relay.get(), deadline, &error)}) {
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
    Lease(PostgresBackend& owner, const std::string& url) : owner(owner), url(url) { conn = owner.take(url); }
    ~Lease() { owner.giveBack(url, conn, reusable); }
    PostgresBackend& owner;
    std::string url;
    PGconn* conn = nullptr;
    bool reusable = false;
  };

  // The next result of the running statement, or null at its end. A row (or any message)
  // past the reply limit is not waited for: libpq would hold all of it (up to the server's
  // 1 GB per value), then a copy. Nor is a statement that runs past its time limit and the
  // grace, whatever the statement did to the server's own limit. Either sets `error` and
  // ends the session.
  PGresult* nextResult(PGconn* conn, PgRelay* relay, std::chrono::steady_clock::time_point deadline,
                       std::string* error) {
    auto tooLarge = [&](bool row) {
      if (error->empty())
        *error = std::string(row ? "a row of the result" : "a message from the database") +
                 " exceeds the server's reply limit of " + std::to_string(config_.maxReplyBytes) +
                 " bytes; narrow the query";
      return nullptr;
    };
    size_t arrived = 0;  // without a relay: bytes read while no whole result was there
    bool cancelSent = false;
    while (PQisBusy(conn)) {
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      int wait = cancelSent ? 1000 : static_cast<int>(std::max<long long>(0, left.count()));
      bool moved;
      if (relay) {
        PgRelay::Step step = relay->pump(wait);
        if (step == PgRelay::Step::TooLarge) return tooLarge(relay->refusedType() == 'D');
        if (step == PgRelay::Step::Failed) {
          if (error->empty()) *error = "statement failed: the connection to the database broke";
          return nullptr;
        }
        moved = step == PgRelay::Step::Moved;
      } else {
        // An encrypted session is not relayed: its bytes are counted between the library's
        // reads, which misses a row that one read takes whole (see the README).
        pollfd p{PQsocket(conn), POLLIN, 0};
        int waited = ::poll(&p, 1, wait);
        if (waited < 0 && errno != EINTR) break;
        moved = waited != 0;
        int pending = 0;
        if (moved && ::ioctl(p.fd, FIONREAD, &pending) == 0 && pending > 0)
          arrived += static_cast<size_t>(pending);
        if (arrived > config_.maxReplyBytes) return tooLarge(true);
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
      if (!PQconsumeInput(conn)) break;
    }
    return PQgetResult(conn);
  }

  void cancel(PGconn* conn) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = busy_.find(conn);
    char buf[256];
    if (it != busy_.end()) PQcancel(it->second, buf, sizeof buf);
  }

  bool isCancelled() {
    std::lock_guard<std::mutex> lock(mu_);
    return cancelled_;
  }

  PGconn* take(const std::string& url) {
    PGconn* conn = nullptr;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (cancelled_) Fail("statement cancelled: the server is stopping");
      auto& idle = idle_[url];
      if (!idle.empty()) {
        conn = idle.back();
        idle.pop_back();
      }
    }
    if (!conn) conn = connect(url);
    std::lock_guard<std::mutex> lock(mu_);
    if (cancelled_) {  // the stop came while connecting
      PQfinish(conn);
      Fail("statement cancelled: the server is stopping");
    }
    busy_[conn] = PQgetCancel(conn);
    return conn;
  }

  void giveBack(const std::string& url, PGconn* conn, bool reusable) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = busy_.find(conn);
    if (it != busy_.end()) {
      PQfreeCancel(it->second);
      busy_.erase(it);
    }
    auto& idle = idle_[url];
    if (reusable && !cancelled_ && idle.size() < kIdlePerServer && PQstatus(conn) == CONNECTION_OK)
      idle.push_back(conn);
    else PQfinish(conn);
  }

  PGconn* connect(const std::string& url) {
    // Settings the URL does not name come first, so that the URL overrides them.
    const char* keys[] = {"connect_timeout", "application_name", "dbname", nullptr};
    const char* values[] = {"10", "kwappserver", url.c_str(), nullptr};
    PGconn* conn = PQconnectdbParams(keys, values, 1);
    if (!conn) Fail("cannot connect to the PostgreSQL server: out of memory");
    // Notices (a table that a statement names twice, ...) are no reply and no log line.
    PQsetNoticeProcessor(
        conn, [](void*, const char*) {}, nullptr);
    if (PQstatus(conn) != CONNECTION_OK) {
      std::string m = Message(conn, nullptr);
      PQfinish(conn);
      // The message names the server, never the password of the URL.
      Fail("cannot connect to the PostgreSQL server: " + m);
    }
    Result r(PQexec(conn, kSessionSettings));
    if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) {
      std::string m = Message(conn, r.get());
      PQfinish(conn);
      Fail("cannot set up the PostgreSQL session: " + m);
    }
    // Statements run only under a role that cannot reach past its own session.
    Result rights(PQexec(conn, kForbiddenRights));
    if (PQresultStatus(rights.get()) != PGRES_TUPLES_OK) {
      std::string m = Message(conn, rights.get());
      PQfinish(conn);
      Fail("cannot check the PostgreSQL role's rights: " + m);
    }
    if (PQntuples(rights.get()) > 0) {
      std::string list;
      for (int i = 0; i < PQntuples(rights.get()); ++i)
        list += (i ? ", " : "") + std::string(PQgetvalue(rights.get(), i, 0));
      std::string role = PQuser(conn);
      PQfinish(conn);
      Fail("the PostgreSQL role " + role + " has rights a reading role must not have (" + list +
           "); serve through a role without them (see the server's README)");
    }
    return conn;
  }

  const ServerConfig& config_;
  std::mutex mu_;
  bool cancelled_ = false;
  std::map<std::string, std::vector<PGconn*>> idle_;  // by URL
  std::map<PGconn*, PGcancel*> busy_;
};

}  // namespace

std::unique_ptr<Backend> MakePostgresBackend(const ServerConfig& config) {
  return std::make_unique<PostgresBackend>(config);
}

}  // namespace kw::appserver
