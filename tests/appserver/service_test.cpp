#include "appserver/service.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "appserver/backend.h"
#include "base/datetime.h"
#include "base/error.h"
#include "base/text.h"
#include "data/dataset.h"
#include "tests/appserver/live_server.h"
#include "wire/packet.h"

namespace kw::appserver {
namespace {

using kw::testing::MainQuery;
using kw::testing::TestConfig;

Request DataRequest(const std::string& sql, const std::string& user = "DS") {
  Request r;
  r.server = Guid::Parse(kw::testing::kTestGuid);
  r.method = "GetDataSet";
  r.args = {Variant::TextArray({user, "u4", "KWTD08查詢"}),
            Variant::FromArray({Variant::FromText(user), Variant::FromInt32(1), Variant::FromText(sql),
                                Variant::FromText(""), Variant::FromText("")}),
            Variant(), Variant()};
  return r;
}

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { SetShortDateFormat("YYYYMMDD"); }
  std::string error(const Request& r) {
    CallInfo info;
    Reply reply = service.handle(r, &info);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.error, info.error);
    return reply.error;
  }
  Service service{TestConfig()};
};

TEST_F(ServiceTest, MainQueryReturnsTheReportColumnsOnTheSample) {
  CallInfo info;
  Reply reply =
      service.handle(DataRequest(MainQuery("KWDEMO") + " and MH001>='B''01' and MH001<='B''01'  "), &info);
  ASSERT_TRUE(reply.ok) << reply.error;
  EXPECT_EQ(info.user, "DS");
  EXPECT_EQ(info.operation, "KWTD08查詢");
  EXPECT_EQ(info.database, "KWDEMO");
  ClientDataSet cds("cds");
  cds.appendData(reply.args[2]);
  const char* names[] = {"MH001", "MH002", "MH003", "MH011", "MH013", "MD002",
                         "NC002", "NC008", "NC004", "NC005", "NC009"};
  ASSERT_EQ(cds.fieldCount(), 11u);
  for (size_t i = 0; i < 11; ++i) EXPECT_EQ(cds.field(i).fieldName(), names[i]);
  ASSERT_GT(cds.recordCount(), 2u);
  EXPECT_EQ(info.rows, cds.recordCount());
  EXPECT_EQ(cds.fieldByName("MH001").asString(), "B'01");
  EXPECT_EQ(cds.fieldByName("MH002").asString(), "歐陽'小明");
  EXPECT_EQ(cds.fieldByName("MH003").asString(), "W ");
  EXPECT_EQ(cds.fieldByName("MH013").asString(), "管理處");  // the division, three levels up
  EXPECT_EQ(cds.fieldByName("NC004").asString(), "");

  CallInfo all;
  ASSERT_TRUE(service.handle(DataRequest(MainQuery("KWDEMO") + "  "), &all).ok);
  EXPECT_GT(all.rows, 300u);
}

TEST_F(ServiceTest, EveryColumnTypeAndNullsBecomePacketFields) {
  CallInfo info;
  Reply reply = service.handle(DataRequest("select * from DTEST..T"), &info);
  ASSERT_TRUE(reply.ok) << reply.error;
  ClientDataSet cds("cds");
  cds.appendData(reply.args[2]);
  EXPECT_EQ(cds.fieldByName("S").dataType(), FieldType::String);
  EXPECT_EQ(cds.fieldByName("I").dataType(), FieldType::Int64);
  EXPECT_EQ(cds.fieldByName("F").dataType(), FieldType::Double);
  EXPECT_EQ(cds.fieldByName("D").dataType(), FieldType::Date);
  EXPECT_EQ(cds.fieldByName("TS").dataType(), FieldType::DateTime);
  EXPECT_EQ(cds.fieldByName("B").dataType(), FieldType::Blob);
  EXPECT_EQ(cds.fieldByName("S").asString(), "台灣範例");
  EXPECT_EQ(cds.fieldByName("I").asString(), "42");
  EXPECT_EQ(cds.fieldByName("F").asString(), "1.5");
  EXPECT_EQ(cds.fieldByName("D").asString(), "20110823");
  EXPECT_EQ(cds.fieldByName("TS").asString(), "20110823 13:45:07");
  EXPECT_EQ(cds.fieldByName("B").value().bytes(), std::string("\0\xff\x01", 3));
  EXPECT_EQ(cds.fieldByName("V").asString(), "free");
  cds.next();
  for (size_t i = 0; i < cds.fieldCount(); ++i) EXPECT_TRUE(cds.field(i).isNull()) << i;
}

// The packet as the server wrote it value by value through the general builder before it
// wrote rows straight from the statement's columns: the oracle the direct writer must match
// byte for byte.
void BuilderValue(PacketBuilder& b, sqlite3_stmt* st, int col, const FieldDef& f) {
  int type = sqlite3_column_type(st, col);
  if (type == SQLITE_NULL) return b.addNull();
  auto text = [&] {
    return std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, col)),
                       static_cast<size_t>(sqlite3_column_bytes(st, col)));
  };
  switch (f.type) {
    case FieldType::String:
    case FieldType::Memo: return b.addText(text());
    case FieldType::Blob: {
      const void* data = sqlite3_column_blob(st, col);
      return b.addText(
          std::string(static_cast<const char*>(data), static_cast<size_t>(sqlite3_column_bytes(st, col))));
    }
    case FieldType::Date:
    case FieldType::DateTime: {
      if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) return b.addDate(sqlite3_column_double(st, col));
      double d;
      if (!ParseDateText(Trim(text()), &d)) throw Error(ErrorKind::Server, "not a date");
      return b.addDate(d);
    }
    default:
      if (type == SQLITE_INTEGER) return b.addInt(sqlite3_column_int64(st, col));
      if (type == SQLITE_FLOAT) return b.addDouble(sqlite3_column_double(st, col));
      b.add(Variant::FromText(text()));
  }
}

std::string BuilderPacket(const std::string& path, const std::string& sql,
                          const std::vector<FieldDef>& fields) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* st = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  PacketBuilder b(fields);
  while (sqlite3_step(st) == SQLITE_ROW) {
    b.addRow();
    for (size_t c = 0; c < fields.size(); ++c) BuilderValue(b, st, static_cast<int>(c), fields[c]);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return b.finish();
}

// Every declared type beside values of every storage class, nulls past the first bitmap
// byte, empty and large texts, dates as texts (with blanks, both forms, with times) and as
// numbers, and columns typed by their first value.
TEST_F(ServiceTest, DirectRowsMatchTheBuilderByteForByte) {
  std::string path = kw::testing::TempDir() + "/packet.db";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  std::string large(300000, 'x');
  for (size_t i = 0; i < large.size(); i += 7) large[i] = static_cast<char>('a' + i % 26);
  std::string sql =
      // DY keeps texts as they are (a text affinity); D and TS turn number-like texts into numbers.
      "CREATE TABLE P (S TEXT, C VARCHAR(20), M CLOB, I INTEGER, F REAL, D DATE, TS DATETIME, B BLOB, "
      "  BO BOOLEAN, V, S2 TEXT, DY DATE TEXT);"
      "INSERT INTO P VALUES ('台灣範例', 'c', 'memo', 42, 1.5, '2011-08-23', '2011-08-23 13:45:07.25', "
      "  x'00FF01', 1, 'free', 'last', '20110823');"
      "INSERT INTO P VALUES (NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);"
      "INSERT INTO P VALUES ('', '', '', -9223372036854775808, -0.0, '1999-12-31 ', '2011-08-23T00:00',"
      "  x'', 0, '', NULL, '20110823 08:30');"
      "INSERT INTO P VALUES (7, 2.5, x'41', '12', 3, 40778, 40778.75, 'text', 5, 2.25, '" + large +
      "', '2011-08-23 13:45');"
      "INSERT INTO P VALUES (NULL, 'a', NULL, 1.5, '2.5', ' 2011-08-23 ', '19000101 23:59:59', NULL, 2.5, "
      "  x'00', NULL, ' 19991231');"
      "INSERT INTO P VALUES ('x', NULL, 'y', 9223372036854775807, 1e308, '0001-01-01',"
      "  '9999-12-31 23:59:59.999', NULL, NULL, 7, '', NULL);"
      "CREATE TABLE BAD (Q DATE TEXT, R DATE);"
      "INSERT INTO BAD VALUES ('soon', NULL);"
      "INSERT INTO BAD VALUES (NULL, 3000000);";
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
  ServerConfig cfg = TestConfig();
  cfg.databases.push_back({"PACK", path});
  Service packService(cfg);

  const char* statements[] = {
      "select * from P",
      "select * from P where rowid > 1",  // typed by a first row of values
      "select S || 'z' as E, I + 1 as N, F * 2 as R, length(B) as L, * from P where rowid <> 2",
      "select S, S as s, '' as e, null as Z from P",  // repeated names, a column of nulls
      "select case when rowid = 1 then 1.5 else I end as X, BO, D from P",  // numbers in a real column
  };
  for (const char* statement : statements) {
    std::string served = std::string(statement);
    served.replace(served.find("from P"), 6, "from PACK..P");
    CallInfo info;
    Reply reply = packService.handle(DataRequest(served), &info);
    ASSERT_TRUE(reply.ok) << statement << ": " << reply.error;
    const std::string& packet = reply.args[2].bytes();
    PacketReader reader(packet);
    EXPECT_EQ(packet, BuilderPacket(path, statement, reader.fields())) << statement;
    EXPECT_EQ(info.rows, reader.rowCount()) << statement;
  }
  // Values no date can be made of are refused as they were.
  struct Case {
    const char* sql;
    const char* message;
  } refused[] = {
      {"select Q from PACK..BAD where rowid = 1", "column Q: 'soon' is not a date (YYYY-MM-DD or YYYYMMDD)"},
      {"select R from PACK..BAD where rowid = 2", "date out of range for field R"},
  };
  for (const auto& c : refused) {
    CallInfo info;
    Reply reply = packService.handle(DataRequest(c.sql), &info);
    EXPECT_FALSE(reply.ok) << c.sql;
    EXPECT_EQ(reply.error, c.message) << c.sql;
  }
}

TEST_F(ServiceTest, RefusesWithClearErrors) {
  Request wrongGuid = DataRequest("select 1");
  wrongGuid.server = Guid::Parse("{00000000-0000-0000-0000-000000000001}");
  EXPECT_NE(error(wrongGuid).find("no server module {00000000-0000-0000-0000-000000000001}"),
            std::string::npos);
  struct Case {
    const char* sql;
    const char* expect;
  } cases[] = {
      {"select * from NOPE..T", "unknown database 'NOPE'"},
      {"update KWDEMO..WYTMH set MH002='x'", "statement refused"},
      {"select 1; select 2", "exactly one statement"},
      {"select 1; delete from KWDEMO..WYTNC", "exactly one statement"},
      {"attach '/tmp/x.db' as x", "statement refused"},
      {"pragma table_info(x)", "statement refused"},
      {"select load_extension('x')", "function load_extension is not served"},
      {"select * from KWDEMO..NOSUCH", "no such table"},
      {"", "no statement"},
  };
  for (const auto& c : cases) {
    std::string message = error(DataRequest(c.sql));
    EXPECT_NE(message.find(c.expect), std::string::npos) << c.sql << " -> " << message;
  }
  EXPECT_EQ(error(DataRequest("select 1", "NOBODY")), "unknown user 'NOBODY'");
  Request bad = DataRequest("select 1");
  bad.method = "DropEverything";
  EXPECT_EQ(error(bad), "unknown method 'DropEverything'");
  bad = DataRequest("select 1");
  bad.args.pop_back();
  EXPECT_NE(error(bad).find("4 arguments"), std::string::npos);
}

// Only the functions a report needs are served: the full-text tokenizer interface (which
// hands out a code address and takes one) and SQLite's other tools are refused by name,
// wherever in the statement they stand.
TEST_F(ServiceTest, Fts3TokenizerAndOtherUnservedFunctionsAreRefused) {
  struct Case {
    const char* sql;
    const char* function;
  } refused[] = {
      {"select fts3_tokenizer('simple') as P", "fts3_tokenizer"},
      {"select fts3_tokenizer('mine', x'0000000000000000') as P", "fts3_tokenizer"},
      {"select MH001 from KWDEMO..WYTMH where MH002 = FTS3_TOKENIZER('porter')", "fts3_tokenizer"},
      {"select 1 as X where exists (select fts3_tokenizer('simple'))", "fts3_tokenizer"},
      {"select sqlite_compileoption_get(0) as O", "sqlite_compileoption_get"},
      {"select load_extension('/tmp/x.so') as E", "load_extension"},
  };
  for (const auto& c : refused) {
    std::string message = error(DataRequest(c.sql));
    EXPECT_EQ(message, std::string("statement refused: function ") + c.function + " is not served") << c.sql;
  }
  // What reports use still runs.
  CallInfo info;
  Reply reply =
      service.handle(DataRequest("select count(*) as N, max(MH001) as M, upper(substr(MH002, 1, 1)) as S,"
                                 " coalesce(MH011, '') || trim(MH003) as T, strftime('%Y', 'now') as Y"
                                 " from KWDEMO..WYTMH where MH001 like 'A%' group by 3, 4 order by 1"),
                     &info);
  EXPECT_TRUE(reply.ok) << reply.error;
  EXPECT_GT(info.rows, 0u);
}

TEST_F(ServiceTest, ProgramLevelReplyIsAnArrayOfNineTexts) {
  Request r;
  r.server = Guid::Parse(kw::testing::kTestGuid);
  r.method = "GetUserProgramLevel";
  Variant extra = Variant::FromArray({Variant::Null(), Variant::FromDate(40778), Variant::FromBytes("b")}, 3);
  r.args = {Variant::TextArray({"NN", "u4", "op"}),
            Variant::FromArray({Variant::FromText("NN"), Variant::FromText("p3"), Variant::FromText("KWTD08"),
                                Variant::FromText("kwdemo"), extra}),
            Variant()};
  CallInfo info;
  Reply reply = service.handle(r, &info);
  ASSERT_TRUE(reply.ok) << reply.error;
  const Variant& level = reply.args[2];
  EXPECT_EQ(level.lowBound(), 0);
  EXPECT_EQ(level.highBound(), 8);
  EXPECT_EQ(level.at(0).text(), "N");
  EXPECT_EQ(reply.args[1], r.args[1]);  // arguments come back as the server left them
  r.args[1].at(3) = Variant::FromText("NOPE");
  EXPECT_EQ(error(r), "unknown database 'NOPE'");
}

// The generator's shape options: many employees for load runs, the edge rows kept.
TEST(SampleGeneratorTest, EmployeesOptionKeepsTheEdgeRows) {
  const char* bin = std::getenv("KW_BINARY_DIR");
  ASSERT_NE(bin, nullptr);
  std::string exe = std::string(bin) + "/appserver/kwgensample";
  std::string db = kw::testing::TempDir() + "/shaped.db";
  ASSERT_EQ(std::system((exe + " --rows 3000 --employees 500 --out " + db + " 2>/dev/null").c_str()), 0);
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open_v2(db.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  auto count = [&](const char* sql) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(raw, sql, -1, &st, nullptr);
    long n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
    sqlite3_finalize(st);
    return n;
  };
  EXPECT_EQ(count("select count(*) from WYTMH"), 503);  // and the three edge employees
  EXPECT_EQ(count("select count(*) from WYTNC"), 3000);
  EXPECT_EQ(count("select count(distinct NC001) from WYTNC"), 503);  // every employee has shift rows
  EXPECT_EQ(count("select count(*) from WYTNC where NC001='B''01' and NC005='   '"), 1);
  EXPECT_EQ(count("select count(*) from WYTNC where NC002='201108'"), 1);
  sqlite3_close(raw);
  const char* bad[] = {" --employees x --rows 10", " --employees -1 --rows 10",
                       " --employees 20000000 --rows 10"};
  for (const char* args : bad)
    EXPECT_EQ(std::system((exe + args + " --out " + db + " 2>/dev/null").c_str()), 2 << 8) << args;
}

TEST(ConfigTest, LoadKeysAndTheirBounds) {
  std::string base = std::string("guid = ") + kw::testing::kTestGuid + "\n";
  ServerConfig cfg = ParseConfig(base +
                                     "max_clients = 300\nworkers = 4\nmax_reply_bytes = 2048\n"
                                     "max_in_flight_bytes = 2097152\n",
                                 ".");
  EXPECT_EQ(cfg.maxClients, 300u);
  EXPECT_EQ(cfg.workers, 4u);
  EXPECT_EQ(cfg.maxReplyBytes, 2048u);
  EXPECT_EQ(cfg.maxInFlightBytes, 2097152u);
  const char* bad[] = {"workers = 257", "max_clients = 0", "max_reply_bytes = 10",
                       "max_in_flight_bytes = 1000"};
  for (const char* line : bad) {
    try {
      ParseConfig(base + line + "\n", ".");
      ADD_FAILURE() << line;
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find("config line 2"), std::string::npos) << e.what();
    }
  }
}

TEST(ConfigTest, AllowListOfClientNetworks) {
  std::string base = std::string("guid = ") + kw::testing::kTestGuid + "\n";
  ServerConfig cfg =
      ParseConfig(base + "listen = 0.0.0.0\nallow = 192.168.1.0/24, 10.1.2.3 ,127.0.0.0/8\n", ".");
  struct Case {
    const char* client;
    bool allowed;
  } cases[] = {{"192.168.1.0", true}, {"192.168.1.255", true},   {"192.168.2.1", false},
               {"10.1.2.3", true},    {"10.1.2.4", false},       {"127.0.0.1", true},
               {"0.0.0.0", false},    {"255.255.255.255", false}};
  for (const auto& c : cases) {
    in_addr a{};
    ASSERT_EQ(inet_pton(AF_INET, c.client, &a), 1);
    EXPECT_EQ(cfg.allows(ntohl(a.s_addr)), c.allowed) << c.client;
  }
  EXPECT_TRUE(ParseConfig(base + "listen = 0.0.0.0\nallow = 0.0.0.0/0\n", ".").allows(0x01020304));
  EXPECT_TRUE(
      ParseConfig(base + "listen = 127.0.0.2\n", ".").allows(0x01020304));  // loopback: no list needed
  const char* bad[] = {"listen = 0.0.0.0\n",    "listen = 10.0.0.1\nallow =\n", "allow = 10.0.0.1/24\n",
                       "allow = 10.0.0.0/33\n", "allow = 10.0.0/8\n",           "allow = 10.0.0.0/\n",
                       "listen = localhost\n"};
  for (const char* text : bad) {
    try {
      ParseConfig(base + text, ".");
      ADD_FAILURE() << text;
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), ErrorKind::Io) << text;
    }
  }
}

TEST(ConfigTest, DatabasesAreFilesOrPostgresUrls) {
  ServerConfig cfg = ParseConfig(std::string("guid = ") + kw::testing::kTestGuid +
                                     "\ndatabase.A = a.db\ndatabase.B = /abs/b.db\n"
                                     "database.C = postgresql://kwreader@/kwdemo?host=/run/pg\n"
                                     "database.D = Postgres://db.example:5433/erp\n",
                                 "/etc/kw");
  struct Case {
    const char* name;
    const char* path;
    const char* url;
  } cases[] = {{"A", "/etc/kw/a.db", ""},
               {"B", "/abs/b.db", ""},
               {"C", "", "postgresql://kwreader@/kwdemo?host=/run/pg"},
               {"D", "", "Postgres://db.example:5433/erp"}};
  for (const auto& c : cases) {
    const DatabaseEntry* d = cfg.findDatabase(c.name);
    ASSERT_NE(d, nullptr) << c.name;
    EXPECT_EQ(d->path, c.path) << c.name;
    EXPECT_EQ(d->url, c.url) << c.name;
  }
}

}  // namespace
}  // namespace kw::appserver
