// The reference server on a PostgreSQL server: the private server that
// scripts/with-postgres.sh starts (the ctest fixture), its URLs read from KW_PG_DIR: local
// sockets, and TLS over TCP checked against the authority made at start.
#include <libpq-fe.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "appserver/sampledb.h"
#include "appserver/service.h"
#include "base/datetime.h"
#include "base/error.h"
#include "data/dataset.h"
#include "server/transport.h"
#include "tests/appserver/live_server.h"

namespace kw::appserver {
namespace {

using kw::testing::MainQuery;

std::string ReadUrl(const char* file) {
  const char* dir = std::getenv("KW_PG_DIR");
  if (!dir) return "";
  std::ifstream in(std::string(dir) + "/" + file);
  std::string url;
  std::getline(in, url);
  return url;
}

struct ResultCloser {
  void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultCloser>;

// Runs statements as the role that owns the sample database.
void Exec(const std::string& url, const char* sql) {
  PGconn* c = PQconnectdb(url.c_str());
  PGresult* r = PQexec(c, sql);
  EXPECT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << PQerrorMessage(c);
  PQclear(r);
  PQfinish(c);
}

// Field definitions, then every row as text, the rows sorted: the same data whatever order
// the database returns it in.
std::vector<std::string> Contents(const std::string& packet) {
  ClientDataSet cds("cds");
  cds.appendData(Variant::FromBytes(packet));
  std::vector<std::string> head, rows;
  for (size_t i = 0; i < cds.fieldCount(); ++i)
    head.push_back(cds.field(i).fieldName() + ":" +
                   std::to_string(static_cast<int>(cds.field(i).dataType())));
  for (cds.first(); !cds.eof(); cds.next()) {
    std::string row;
    for (size_t i = 0; i < cds.fieldCount(); ++i)
      row += (cds.field(i).isNull() ? std::string("<null>") : "'" + cds.field(i).asString() + "'") + "|";
    rows.push_back(row);
  }
  std::sort(rows.begin(), rows.end());
  head.insert(head.end(), rows.begin(), rows.end());
  return head;
}

class PostgresTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    writer = ReadUrl("writer.url");
    reader = ReadUrl("reader.url");
    tlsReader = ReadUrl("tls.url");
    if (writer.empty()) return;
    // The same generated data as the SQLite file of the other service.
    GenerateSampleDatabaseOnServer(writer);
    Exec(writer,
         "DROP TABLE IF EXISTS types;"
         "CREATE TABLE types (s TEXT, i INTEGER, b BIGINT, n NUMERIC(12,3), f DOUBLE PRECISION,"
         "  d DATE, ts TIMESTAMP, tz TIMESTAMPTZ, y BYTEA, ok BOOLEAN, \"Mixed\" TEXT);"
         "INSERT INTO types VALUES ('台灣範例', 42, 9007199254740993, 12.345, 1.5, '2011-08-23',"
         "  '2011-08-23 13:45:07.250', '2011-08-23 13:45:07+02', '\\x00ff01', true, 'm');"
         "INSERT INTO types VALUES (NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);");
  }
  void SetUp() override {
    if (writer.empty())
      GTEST_SKIP() << "KW_PG_DIR names no running PostgreSQL server (see scripts/with-postgres.sh)";
    SetShortDateFormat("YYYYMMDD");
  }
  static ServerConfig PgConfig(const std::string& url = reader) {
    ServerConfig cfg = kw::testing::TestConfig();
    cfg.databases = {{"KWDEMO", "", url}, {"DTEST", "", url}, {"LITE", kw::testing::SampleDbPath(), ""}};
    return cfg;
  }
  std::string run(const Service& s, const std::string& sql, size_t* rows = nullptr) {
    return s.runQuery(sql, rows, nullptr);
  }
  std::string error(const std::string& sql) {
    try {
      run(pg, sql);
    } catch (const Error& e) {
      return e.what();
    }
    ADD_FAILURE() << "accepted: " << sql;
    return "";
  }
  void refusesPastTheLimitBeforeHoldingIt(const std::string& url);
  static inline std::string writer, reader, tlsReader;
  // The reading role's sessions both ways: a local socket, and TLS over TCP.
  struct Way {
    const char* name;
    const std::string& url;
  };
  static inline const Way kWays[] = {{"local socket", reader}, {"TLS", tlsReader}};
  Service pg{PgConfig()};
  Service lite{kw::testing::TestConfig()};
};

TEST_F(PostgresTest, GivesTheSameRowsAsTheSqliteFileForTheSameData) {
  const std::string d = "KWDEMO";
  const std::string both[] = {
      MainQuery(d) + "  ",
      MainQuery(d) + " and MH001>='B''01' and MH001<='B''01'",
      MainQuery(d) + " and MH001>='A0010' and MH001<='A0020'",
      MainQuery(d) + " and MH013>='D11' and MH013<='D121'",
      MainQuery(d) + " and NC002>='20110823' and NC002<='20110824'",
      MainQuery(d) + " and NC002>='2011' and NC002<='201108'",  // the six-character and empty dates
      MainQuery(d) +
          " and MH001>='A' and MH001<='B0002' and MH013>='D1' and MH013<='D9' and NC002>='20110801'"
          " and NC002<='20111231'",
      MainQuery(d) + " and MH001>='Z'",  // no rows
      // The company query, and the pickers' queries over all their rows.
      "SELECT ML003,MA001,MA002,MA011 FROM " + d + "..ZEBML LEFT JOIN " + d + "..ZEBMA ON 1=1",
      "select distinct MH001,MH002 FROM " + d + ".dbo.WYTMH WHERE MH017='Y'",
      "select distinct MA001,MA002 FROM " + d + ".dbo.KOVMA WHERE MA003<>'C'",
      "select MH001+' '+MH002 AS [Full Name], MH003 from " + d + "..WYTMH where MH003 < 'W' ",
  };
  for (const auto& sql : both) {
    size_t pgRows = 0, liteRows = 0;
    std::string a = run(pg, sql, &pgRows), b = run(lite, sql, &liteRows);
    EXPECT_EQ(Contents(a), Contents(b)) << sql;
    EXPECT_EQ(pgRows, liteRows) << sql;
  }
  // With one order, the packets are the same bytes.
  for (const char* sql :
       {"SELECT ML003,MA001,MA002,MA011 FROM KWDEMO..ZEBML LEFT JOIN KWDEMO..ZEBMA ON 1=1",
        "select distinct TOP 10 MH001,MH002 FROM KWDEMO.dbo.WYTMH WHERE MH017='Y' order by MH001"})
    EXPECT_EQ(run(pg, sql), run(lite, sql)) << sql;
}

TEST_F(PostgresTest, TheProgramLevelAndTheMainQueryThroughTheListener) {
  kw::testing::LiveServer server(PgConfig());
  Request level;
  level.server = Guid::Parse(kw::testing::kTestGuid);
  level.method = "GetUserProgramLevel";
  level.args = {Variant::TextArray({"DS", "u4", "op"}), Variant::TextArray({"DS", "", "KWTD08", "kwdemo"}),
                Variant()};
  Reply reply = DecodeReplyFrame(ExchangeFrames("127.0.0.1", server.port(), EncodeRequest(level)));
  ASSERT_TRUE(reply.ok) << reply.error;

  std::string sql = MainQuery("KWDEMO") + " and MH001>='B''01' and MH001<='B''01'";
  Request data = level;
  data.method = "GetDataSet";
  data.args.push_back(Variant());
  data.args[1] = Variant::FromArray({Variant::FromText("DS"), Variant::FromInt32(1), Variant::FromText(sql),
                                     Variant::FromText(""), Variant::FromText("")});
  reply = DecodeReplyFrame(ExchangeFrames("127.0.0.1", server.port(), EncodeRequest(data)));
  ASSERT_TRUE(reply.ok) << reply.error;
  size_t rows = 0;
  EXPECT_EQ(Contents(reply.args[2].bytes()), Contents(run(lite, sql, &rows)));
  std::string log = server.logWith("rows=" + std::to_string(rows));
  EXPECT_NE(log.find("db=KWDEMO method=GetDataSet"), std::string::npos) << log;
  EXPECT_NE(log.find("rows=" + std::to_string(rows)), std::string::npos) << log;
}

TEST_F(PostgresTest, PickerQueriesReturnTenDistinctRows) {
  for (const char* sql : {"select distinct TOP 10 MH001,MH002 FROM KWDEMO.dbo.WYTMH WHERE MH017='Y'",
                          "select distinct TOP 10 MA001,MA002 FROM KWDEMO.dbo.KOVMA WHERE MA003<>'C'"}) {
    size_t rows = 0;
    std::vector<std::string> c = Contents(run(pg, sql, &rows));
    EXPECT_EQ(rows, 10u) << sql;
    ASSERT_EQ(c.size(), 12u) << sql;
    EXPECT_EQ(std::adjacent_find(c.begin() + 2, c.end()), c.end()) << sql;
    EXPECT_EQ(c[0].substr(0, 5), std::string(sql).substr(23, 5)) << sql;  // MH001 / MA001 spelled as sent
  }
}

TEST_F(PostgresTest, ColumnTypesAndNullsBecomePacketFields) {
  ClientDataSet cds("cds");
  cds.appendData(Variant::FromBytes(run(pg, "select * from DTEST..types order by 2")));
  struct Case {
    const char* name;
    FieldType type;
    const char* text;
  } cases[] = {
      {"S", FieldType::String, "台灣範例"},
      {"I", FieldType::Int64, "42"},
      {"B", FieldType::Int64, "9007199254740993"},
      {"N", FieldType::Double, "12.345"},
      {"F", FieldType::Double, "1.5"},
      {"D", FieldType::Date, "20110823"},
      {"TS", FieldType::DateTime, "20110823 13:45:07"},
      {"TZ", FieldType::DateTime, "20110823 11:45:07"},
      {"Y", FieldType::Blob, std::string("\0\xff\x01", 3).c_str()},
      {"OK", FieldType::Bool, "True"},
      {"Mixed", FieldType::String, "m"},
  };
  ASSERT_EQ(cds.recordCount(), 2u);
  ASSERT_EQ(cds.fieldCount(), std::size(cases));
  cds.first();
  for (const auto& c : cases) {
    Field& f = cds.fieldByName(c.name);
    EXPECT_EQ(f.fieldName(), c.name);
    EXPECT_EQ(f.dataType(), c.type) << c.name;
    if (c.type != FieldType::Blob) {
      EXPECT_EQ(f.asString(), c.text) << c.name;
    }
  }
  EXPECT_EQ(cds.fieldByName("Y").asString().size(), 3u);
  EXPECT_EQ(cds.fieldByName("TS").value().asDouble(), EncodeDateTime({2011, 8, 23, 13, 45, 7, 250}));
  cds.next();
  for (const auto& c : cases) EXPECT_TRUE(cds.fieldByName(c.name).isNull()) << c.name;
}

TEST_F(PostgresTest, RefusesAnythingButReading) {
  struct Case {
    const char* sql;
    const char* error;  // part of the message
  } cases[] = {
      {"delete from KWDEMO..WYTNC", "only reading"},
      {"update KWDEMO..WYTMH set MH002='x'", "only reading"},
      {"create table KWDEMO..X (a int)", "only reading"},
      {"lock table KWDEMO..WYTNC", "only reading"},
      {"copy KWDEMO..WYTNC to stdout", "only reading"},
      {"truncate KWDEMO..WYTNC", "only reading"},
      {"select 1 from KWDEMO..WYTMH; delete from KWDEMO..WYTNC", "cannot insert multiple commands"},
      {"with d as (delete from KWDEMO..WYTNC returning *) select * from d", "read-only transaction"},
      {"select * into KWDEMO..copy from KWDEMO..WYTNC", "read-only transaction"},
      {"select * from KWDEMO..WYTMH for update", "read-only transaction"},
      {"select set_config('transaction_read_only', 'off', false) from KWDEMO..ZEBML", "read-write"},
      {"select * from KWDEMO..pg_authid", "pg_authid"},
      {"select * from KWDEMO..ZEBML, LITE..ZEBML", "cannot join SQLite files"},
      {"select * from KWDEMO..nothing", "does not exist"},
  };
  for (const auto& c : cases)
    EXPECT_NE(error(c.sql).find(c.error), std::string::npos) << c.sql << ": " << error(c.sql);
  // Nothing changed, and the pooled sessions still answer.
  size_t rows = 0;
  run(pg, "select * from KWDEMO..WYTNC", &rows);
  EXPECT_EQ(rows, 400u);
  // Even the owner's session reads only: the server sets it so, whatever the role.
  ServerConfig asOwner = PgConfig();
  asOwner.databases[0].url = writer;
  Service owner(asOwner);
  try {
    owner.runQuery("with d as (delete from KWDEMO..WYTNC returning *) select * from d", nullptr, nullptr);
    ADD_FAILURE() << "the owner's session wrote";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("read-only transaction"), std::string::npos) << e.what();
  }
}

// A statement reaches nothing beyond its own session: it cannot end or cancel another
// session of the same role (another client's report) or take a lock that outlives it on the
// pooled session; a role that could is not served through.
TEST_F(PostgresTest, SessionsKeepNoStateAcrossRequestsAndReachNoOtherSession) {
  PGconn* other = PQconnectdb(reader.c_str());  // another client's session, same role
  ASSERT_EQ(PQstatus(other), CONNECTION_OK) << PQerrorMessage(other);
  std::string pid = std::to_string(PQbackendPID(other));
  struct Case {
    std::string sql;
    const char* error;
  } cases[] = {
      {"select pg_terminate_backend(" + pid + ") from KWDEMO..ZEBML",
       "permission denied for function pg_terminate_backend"},
      {"select pg_cancel_backend(" + pid + ") from KWDEMO..ZEBML",
       "permission denied for function pg_cancel_backend"},
      {"select pg_advisory_lock(7) from KWDEMO..ZEBML", "permission denied for function pg_advisory_lock"},
      {"select pg_advisory_lock_shared(7, 8) from KWDEMO..ZEBML",
       "permission denied for function pg_advisory_lock_shared"},
      {"select pg_try_advisory_lock(7) from KWDEMO..ZEBML",
       "permission denied for function pg_try_advisory_lock"},
      {"select lo_import('/etc/hostname') from KWDEMO..ZEBML", "permission denied for function lo_import"},
      {"select dblink_connect('dbname=postgres') from KWDEMO..ZEBML", "does not exist"},
  };
  for (const auto& c : cases)
    EXPECT_NE(error(c.sql).find(c.error), std::string::npos) << c.sql << ": " << error(c.sql);
  Result alive(PQexec(other, "select 1"));
  EXPECT_EQ(PQresultStatus(alive.get()), PGRES_TUPLES_OK) << PQerrorMessage(other);
  PQfinish(other);

  // A role that could do these things is not served through.
  ServerConfig asAdmin = PgConfig();
  std::string admin = reader;
  admin.replace(admin.find("kwreader"), 8, "kwadmin");
  asAdmin.databases[0].url = admin;
  Service super(asAdmin);
  try {
    super.runQuery("select * from KWDEMO..ZEBML", nullptr, nullptr);
    ADD_FAILURE() << "served through a superuser";
  } catch (const Error& e) {
    EXPECT_NE(
        std::string(e.what()).find("the PostgreSQL role kwadmin has rights a reading role must not have"),
        std::string::npos)
        << e.what();
  }
}

// Kilobytes of memory: the process's peak resident size since the last ResetPeak, or its
// resident size now.
long MemoryKb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  ADD_FAILURE() << "no " << field << " in /proc/self/status";
  return 0;
}

void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// One message from the database larger than a whole reply (a row, an error repeating a
// value) is refused before the server holds it, however fast the database sends it: the
// server's peak memory stays far below the row's size. Statements within the limit, one
// longer than the socket's buffer among them, are still served, on the same session.
TEST_F(PostgresTest, OneRowPastTheReplyLimitIsRefusedBeforeItIsHeld) {
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.name);
    refusesPastTheLimitBeforeHoldingIt(way.url);
  }
}

void PostgresTest::refusesPastTheLimitBeforeHoldingIt(const std::string& url) {
  ServerConfig cfg = PgConfig(url);
  cfg.maxReplyBytes = 1 << 20;
  Service small(cfg);
  // What the server may hold of a refused message: nothing of it; the library's buffer and
  // the reply may each hold up to the limit of other bytes. The session is set up before
  // (a refusal closes it): a TLS session's thread and tables are not the message.
  constexpr long kMaxGrowthKb = 3 * 1024;
  const struct {
    const char* sql;
    const char* refusal;
  } cases[] = {
      {"select repeat('x', 60000000) as V from KWDEMO..ZEBML", "a row of the result"},
      {"select repeat('x', 6000000) as A, repeat('y', 6000000) as B from KWDEMO..ZEBML",
       "a row of the result"},
      {"select repeat('x', 12000000)::int as V from KWDEMO..ZEBML", "a message from the database"},
  };
  for (const auto& c : cases) {
    run(small, "select 1 as V from KWDEMO..ZEBML");
    ResetPeak();
    long before = MemoryKb("VmRSS:");
    try {
      small.runQuery(c.sql, nullptr, nullptr);
      ADD_FAILURE() << "accepted: " << c.sql;
    } catch (const Error& e) {
      EXPECT_EQ(
          std::string(e.what()).substr(0, 200),
          std::string(c.refusal) + " exceeds the server's reply limit of 1048576 bytes; narrow the query");
    }
    EXPECT_LT(MemoryKb("VmHWM:") - before, kMaxGrowthKb) << c.sql;
  }
  size_t rows = 0;
  std::string pid = run(small, "select pg_backend_pid() as P from KWDEMO..ZEBML");
  small.runQuery("select repeat('x', 1000) as V from KWDEMO..ZEBML", &rows, nullptr);
  EXPECT_EQ(rows, 1u);
  const std::string text(400000, 'q');
  EXPECT_EQ(Contents(run(small, "select '" + text + "' as V from KWDEMO..ZEBML")).back(), "'" + text + "'|");
  EXPECT_EQ(run(small, "select pg_backend_pid() as P from KWDEMO..ZEBML"), pid);  // the session was kept
}

// Waits (at most 5 s) until a statement holding `text` runs on the database, or until none
// does, as its superuser sees it; false when that did not come. A cancel that never
// arrived leaves the statement running after its session is gone.
bool AwaitRunning(const std::string& reader, const char* text, bool running) {
  std::string admin = reader;
  admin.replace(admin.find("kwreader"), 8, "kwadmin");
  PGconn* c = PQconnectdb(admin.c_str());
  std::string sql =
      "select count(*) from pg_stat_activity where pid <> pg_backend_pid() and state = 'active'"
      " and position('" +
      std::string(text) + "' in query) > 0";
  bool reached = false;
  for (int i = 0; i < 50 && !reached; ++i) {
    if (i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Result r(PQexec(c, sql.c_str()));
    reached = PQresultStatus(r.get()) == PGRES_TUPLES_OK &&
              (std::string(PQgetvalue(r.get(), 0, 0)) != "0") == running;
  }
  PQfinish(c);
  return reached;
}

// The time limit holds whatever the statement does to the database's own limit, and a
// server that stops cancels what runs on the database: for a TLS session the server sends
// the cancel itself, inside TLS.
TEST_F(PostgresTest, StatementsRunUnderTheTimeLimitAndStopWithTheServer) {
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.name);
    ServerConfig cfg = PgConfig(way.url);
    cfg.queryTimeoutMs = 200;
    Service limited(cfg);
    for (const char* sql :
         {"select pg_sleep(30) from KWDEMO..ZEBML",
          "select set_config('statement_timeout', '0', true), pg_sleep(30) from KWDEMO..ZEBML"}) {
      try {
        limited.runQuery(sql, nullptr, nullptr);
        ADD_FAILURE() << "no time limit: " << sql;
      } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "statement cancelled after the time limit") << sql;
      }
    }
    Service stopping(PgConfig(way.url));
    std::thread running([&] {
      try {
        run(stopping, "select pg_sleep(20) as S from KWDEMO..ZEBML");
        ADD_FAILURE() << "ran past the stop";
      } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "statement cancelled: the server is stopping");
      }
    });
    EXPECT_TRUE(AwaitRunning(reader, "pg_sleep(20)", true));
    stopping.cancelAll();
    EXPECT_TRUE(AwaitRunning(reader, "pg_sleep(20)", false));
    running.join();
    try {
      run(stopping, "select * from KWDEMO..ZEBML");
      ADD_FAILURE() << "ran after the stop";
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), "statement cancelled: the server is stopping");
    }
  }
}

// The server ends a TLS session itself: the database still sees TLS, checked as the URL's
// sslmode asks, and the password exchange passes inside it.
TEST_F(PostgresTest, TlsSessionsCheckTheDatabaseAsTheUrlAsks) {
  auto with = [](std::string url, const std::string& from, const std::string& to, const std::string& more) {
    if (!from.empty()) url.replace(url.find(from), from.size(), to);
    return url + more;
  };
  std::string otherCa = std::string(std::getenv("KW_PG_DIR")) + "/tls/other-ca.crt";
  const std::string& u = tlsReader;
  std::string password = u.substr(u.find(':', 14) + 1, u.find('@') - u.find(':', 14) - 1);
  const struct {
    std::string url;
    const char* error;  // part of the message; null: served over TLS
  } cases[] = {
      {u, nullptr},
      {with(u, "", "", "&sslrootcert=" + otherCa),
       "its certificate is not trusted by the root certificates in"},
      {with(u, "@localhost", "@127.0.0.1", ""), "its certificate is not for the host name 127.0.0.1"},
      {with(u, "@localhost", "@127.0.0.1", "&sslmode=verify-ca"), nullptr},
      // Where the root file exists, require checks the chain too; where not, only verify-* fail.
      {with(u, "", "", "&sslmode=require&sslrootcert=" + otherCa), "not trusted by the root certificates"},
      {with(u, "", "", "&sslmode=require&sslrootcert=/nonexistent/root.crt"), nullptr},
      {with(u, "", "", "&sslmode=verify-ca&sslrootcert=/nonexistent/root.crt"),
       "sslmode=verify-ca needs the root certificate file /nonexistent/root.crt, which does not exist"},
      {with(u, "", "", "&sslmode=prefer"), nullptr},
      {with(u, "", "", "&sslmode=allow"), nullptr},  // plain is refused, then TLS
      {with(u, "", "", "&sslmode=disable"), "no encryption"},
      {with(u, "@localhost:", "@localhost:1,localhost:", ""), nullptr},  // the first host does not answer
      {with(u, password, "wrong", ""), "password authentication failed for user \"kwreader\""},
      {with(u, "", "", "&channel_binding=require"), "channel_binding=require is not served"},
      {with(u, "", "", "&gssencmode=require"), "gssencmode=require is not served"},
      {with(u, "", "", "&target_session_attrs=standby"), "server is not in hot standby mode"},  // one host
      {with(u, "@localhost:", "@localhost:1,localhost:", "&target_session_attrs=read-write"),
       "target_session_attrs with more than one host is not served"},
  };
  for (const auto& c : cases) {
    std::string shown = c.url;
    if (size_t at = shown.find(password); at != std::string::npos) shown.replace(at, password.size(), "***");
    SCOPED_TRACE(shown);
    Service s(PgConfig(c.url));
    try {
      std::vector<std::string> rows =
          Contents(run(s, "select ssl as S from KWDEMO..pg_stat_ssl where pid = pg_backend_pid()"));
      EXPECT_EQ(c.error, nullptr);
      EXPECT_EQ(rows.back(), "'True'|");
    } catch (const Error& e) {
      ASSERT_NE(c.error, nullptr) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).find(password), std::string::npos) << e.what();
    }
  }
}

// The password file's entry for the database's host applies, though the library itself
// reaches only the server's local socket; a file others may read is not used.
TEST_F(PostgresTest, TlsSessionsTakeThePasswordFromThePasswordFile) {
  const std::string& u = tlsReader;
  size_t colon = u.find(':', 14), at = u.find('@');
  std::string password = u.substr(colon + 1, at - colon - 1);
  std::string port = u.substr(u.find(':', at) + 1, u.find('/', at) - u.find(':', at) - 1);
  std::string file = ::testing::TempDir() + "kw-pgpass";
  std::ofstream(file) << "# the other host\n127.0.0.1:" << port
                      << ":kwdemo:kwreader:wrong\nlocalhost:" << port << ":*:kwreader:" << password << "\n";
  ::setenv("PGPASSFILE", file.c_str(), 1);
  std::string url = u.substr(0, colon) + u.substr(at);
  for (mode_t mode : {0600, 0644}) {
    ::chmod(file.c_str(), mode);
    Service s(PgConfig(url));
    try {
      EXPECT_EQ(Contents(run(s, "select 1 as V from KWDEMO..ZEBML")).back(), "'1'|");
      EXPECT_EQ(mode, 0600u);
    } catch (const Error& e) {
      EXPECT_EQ(mode, 0644u) << e.what();
      EXPECT_NE(std::string(e.what()).find("no password supplied"), std::string::npos) << e.what();
    }
  }
  ::unsetenv("PGPASSFILE");
  std::remove(file.c_str());
}

// A TLS session serves statements like a local one, is reset after each and comes back
// from the pool.
TEST_F(PostgresTest, TlsSessionsAreResetAndReused) {
  Service tls(PgConfig(tlsReader));
  std::string sql = MainQuery("KWDEMO") + " and MH001>='A0010' and MH001<='A0020'";
  EXPECT_EQ(Contents(run(tls, sql)), Contents(run(lite, sql)));
  std::string pid = run(tls, "select pg_backend_pid() as P from KWDEMO..ZEBML");
  run(tls, "select set_config('DateStyle', 'German', false) as S from KWDEMO..ZEBML");
  EXPECT_EQ(Contents(run(tls, "select current_setting('DateStyle') as S from KWDEMO..ZEBML")).back(),
            "'ISO, YMD'|");
  EXPECT_EQ(run(tls, "select pg_backend_pid() as P from KWDEMO..ZEBML"), pid);
}

TEST_F(PostgresTest, ResultsPastTheReplyLimitAreRefused) {
  ServerConfig cfg = PgConfig();
  cfg.maxReplyBytes = 4096;
  Service small(cfg);
  try {
    small.runQuery("select * from KWDEMO..WYTNC", nullptr, nullptr);
    ADD_FAILURE() << "no reply limit";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("reply limit of 4096 bytes"), std::string::npos) << e.what();
  }
  size_t rows = 0;
  small.runQuery("select * from KWDEMO..ZEBML", &rows, nullptr);
  EXPECT_EQ(rows, 1u);
}

}  // namespace
}  // namespace kw::appserver
