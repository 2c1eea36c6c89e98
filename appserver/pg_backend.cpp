#include <libpq-fe.h>

#include <cstdlib>
#include <map>
#include <mutex>

#include "appserver/backend.h"
#include "base/error.h"
#include "base/text.h"

namespace kw::appserver {

namespace {

[[noreturn]] void Fail(const std::string& message) { throw Error(ErrorKind::Server, message); }

constexpr size_t kIdlePerServer = 4;  // sessions kept open per server database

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
    while (Result r{PQgetResult(conn)}) {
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
    Result end(PQexec(conn, "ROLLBACK"));
    lease.reusable = PQresultStatus(end.get()) == PGRES_COMMAND_OK &&
                     PQtransactionStatus(conn) == PQTRANS_IDLE;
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
    // Every transaction reads only, texts arrive as UTF-8, dates and times in ISO form.
    Result r(PQexec(conn,
                    "SET default_transaction_read_only = on; SET client_encoding = 'UTF8';"
                    "SET DateStyle = 'ISO, YMD'; SET TimeZone = 'UTC'; SET bytea_output = 'hex';"
                    "SET extra_float_digits = 3"));
    if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) {
      std::string m = Message(conn, r.get());
      PQfinish(conn);
      Fail("cannot set up the PostgreSQL session: " + m);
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
