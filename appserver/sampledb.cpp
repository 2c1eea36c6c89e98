/*
 * Generates one fixed set of company tables and writes it to a SQLite file or a PostgreSQL
 * database. Generate holds the schema and the rows and knows just the Writer interface; the two
 * writers differ in column types and in how rows travel, prepared inserts for SQLite and COPY for
 * PostgreSQL. Each writer opens a transaction in its constructor, and finish() commits it, so
 * finish() must come last. The random choices come from one seeded generator, so adding, dropping
 * or moving a draw changes the rows after it.
 */
#include "appserver/sampledb.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "base/datetime.h"
#include "base/error.h"

namespace kw::appserver {

// The extern declaration in the header gives this constant external linkage; a const at namespace
// scope would otherwise stay private to this source.
const char* const kSampleCompanyName = "  台灣範例科技股份有限公司 ";

namespace {

// Where the generated rows go: a SQLite file or a PostgreSQL server database.
class Writer {
 public:
  virtual ~Writer() = default;
  // Runs statements of the schema, whose text columns are declared as textType().
  virtual void exec(const std::string& sql) = 0;
  // The values stand in the order of the table's columns, one for each, and rows of one table must
  // all have the same count, since the SQLite insert is prepared from the first.
  virtual void row(const char* table, const std::vector<std::string>& values) = 0;
  virtual std::string textType() const { return "TEXT"; }
  // A date column holding yyyymmdd values.
  virtual std::string dateType() const = 0;
  virtual void finish() = 0;
};

class SqliteWriter : public Writer {
 public:
  explicit SqliteWriter(const std::string& path) {
    // An old file would make CREATE TABLE fail on tables that exist already. The result is ignored
    // because there may be no file to remove.
    std::remove(path.c_str());
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
      throw Error(ErrorKind::Io, "cannot create sample database " + path);
    // Without a journal or syncing the load is fast, but a run that breaks off may leave an
    // unusable file. The BEGIN pairs with the COMMIT in finish().
    exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN;");
  }
  ~SqliteWriter() override {
    // The statements go first, because sqlite3_close refuses to close a connection that still has
    // some. Finalizing a null one does nothing.
    for (auto& [table, st] : inserts_) sqlite3_finalize(st);
    sqlite3_close(db_);
  }
  void exec(const std::string& sql) override {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      // The message belongs to SQLite's allocator, so it is copied before it is freed and the
      // exception thrown.
      std::string message = err ? err : "unknown error";
      sqlite3_free(err);
      throw Error(ErrorKind::Io, "sample database: " + message);
    }
  }
  void row(const char* table, const std::vector<std::string>& values) override {
    // The reference points into the map: a table's first row creates a null entry, and the prepare
    // below fills that same entry for later rows.
    sqlite3_stmt*& st = inserts_[table];
    if (!st) {
      std::string sql = std::string("INSERT INTO ") + table + " VALUES (?";
      for (size_t i = 1; i < values.size(); ++i) sql += ",?";
      if (sqlite3_prepare_v2(db_, (sql + ")").c_str(), -1, &st, nullptr) != SQLITE_OK) fail();
    }
    // SQLite numbers its parameters from 1. An empty string is bound as empty text, not as NULL,
    // because its pointer is not null.
    for (size_t i = 0; i < values.size(); ++i)
      sqlite3_bind_text(st, static_cast<int>(i + 1), values[i].c_str(), static_cast<int>(values[i].size()),
                        SQLITE_TRANSIENT);
    if (sqlite3_step(st) != SQLITE_DONE) fail();
    // A statement that has run must be reset before new values can be bound for the next row.
    sqlite3_reset(st);
  }
  void finish() override { exec("COMMIT;"); }
  // Declared as a date but with text affinity, so that SQLite keeps the yyyymmdd text
  // instead of turning it into a number.
  std::string dateType() const override { return "DATE TEXT"; }

 private:
  [[noreturn]] void fail() {
    throw Error(ErrorKind::Io, std::string("sample database: ") + sqlite3_errmsg(db_));
  }
  sqlite3* db_ = nullptr;
  std::map<std::string, sqlite3_stmt*> inserts_;
};

// Rows go in by COPY, one table after the other, all in one transaction.
class PostgresWriter : public Writer {
 public:
  explicit PostgresWriter(const std::string& url) : conn_(PQconnectdb(url.c_str())) {
    if (PQstatus(conn_) != CONNECTION_OK) fail("cannot connect");
    // The literals are UTF-8, whatever the database's own encoding. The raised message level
    // silences notices, such as those for dropping tables that do not exist. All that follows
    // belongs to the transaction opened here.
    exec("SET client_encoding = 'UTF8'; SET client_min_messages = warning; BEGIN");
  }
  ~PostgresWriter() override { PQfinish(conn_); }
  // Byte-wise comparisons, as the plug-in and the SQLite files compare.
  std::string textType() const override { return "TEXT COLLATE \"C\""; }
  std::string dateType() const override { return "DATE"; }
  void exec(const std::string& sql) override {
    // While a COPY is open the connection takes rows, not statements, so the copy is closed first.
    endCopy();
    PGresult* r = PQexec(conn_, sql.c_str());
    bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    if (!ok) fail("statement failed");
  }
  void row(const char* table, const std::vector<std::string>& values) override {
    // This compares contents, not pointers. A change of table ends the running COPY and starts
    // another, so rows grouped by table need just one COPY each.
    if (table_ != table) {
      endCopy();
      PGresult* r = PQexec(conn_, (std::string("COPY ") + table + " FROM STDIN").c_str());
      bool ok = PQresultStatus(r) == PGRES_COPY_IN;
      PQclear(r);
      if (!ok) fail("cannot copy into " + std::string(table));
      table_ = table;
    }
    line_.clear();
    for (size_t i = 0; i < values.size(); ++i) {
      if (i) line_ += '\t';
      // In COPY's text format a tab ends a column, a newline ends a row and a backslash starts an
      // escape, so these characters inside a value must be escaped. NULL would be written as \N,
      // which cannot arise here: an empty value arrives as empty text.
      for (char c : values[i]) {
        if (c == '\\') line_ += "\\\\";
        else if (c == '\t') line_ += "\\t";
        else if (c == '\n') line_ += "\\n";
        else if (c == '\r') line_ += "\\r";
        else line_ += c;
      }
    }
    line_ += '\n';
    if (PQputCopyData(conn_, line_.data(), static_cast<int>(line_.size())) != 1) fail("copy failed");
  }
  void finish() override { exec("COMMIT"); }

 private:
  void endCopy() {
    if (table_.empty()) return;
    // Cleared before anything can fail, so that a later call does not try to end the same COPY
    // twice.
    table_.clear();
    if (PQputCopyEnd(conn_, nullptr) != 1) fail("copy failed");
    // The server's verdict on the copied rows arrives here, so a row it rejects may be reported
    // only now. The results are then read until null, which libpq requires before the connection
    // takes the next command.
    PGresult* r = PQgetResult(conn_);
    bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    while ((r = PQgetResult(conn_))) PQclear(r);
    if (!ok) fail("copy failed");
  }
  [[noreturn]] void fail(const std::string& what) {
    std::string m = PQerrorMessage(conn_);
    while (!m.empty() && m.back() == '\n') m.pop_back();
    throw Error(ErrorKind::Io, "sample database on the PostgreSQL server: " + what + ": " + m);
  }
  PGconn* conn_;
  std::string table_, line_;
};

// Binds a writer to one table name. It keeps a reference and a bare pointer, so both must outlive
// it; the callers pass string literals.
class Insert {
 public:
  Insert(Writer& w, const char* table) : w_(w), table_(table) {}
  void row(const std::vector<std::string>& values) { w_.row(table_, values); }

 private:
  Writer& w_;
  const char* table_;
};

// A small deterministic generator, so that every run writes the same database.
struct Lcg {
  uint32_t state = 20110823;
  uint32_t next(uint32_t bound) {
    // Unsigned arithmetic wraps at 32 bits, which is the generator's modulus. The low bits of such
    // a generator repeat quickly, so eight are dropped before the remainder is taken. From the
    // starting state the first next(16) gives 2. The bound must not be 0.
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % bound;
  }
};

const char* const kSurnames[] = {"陳", "林", "黃", "張", "李", "王", "吳", "劉",
                                 "蔡", "楊", "許", "鄭", "謝", "郭", "洪", "曾"};
const char* const kGiven[] = {"志明", "淑芬", "俊傑", "美玲", "家豪", "雅婷", "建宏", "怡君",
                              "宗翰", "佩珊", "冠宇", "欣怡", "承恩", "詩涵", "柏翰", "靜宜"};

// The width is a minimum: Code("A", 7, 4) gives "A0007", while 12345 gives "A12345" uncut.
std::string Code(const char* prefix, size_t n, int width) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s%0*zu", prefix, width, n);
  return buf;
}

std::string DateText(double date) { return FormatDateTime("yyyymmdd", date); }

}  // namespace

namespace {

const char* const kTables[] = {"ZEBML", "ZEBMA", "WYTMH", "KOVMA", "WYTMD", "WYTNC"};

void Generate(Writer& db, const SampleOptions& options) {
  std::string schema =
      "CREATE TABLE ZEBML (ML001 TEXT, ML003 TEXT);"
      "CREATE TABLE ZEBMA (MA001 TEXT, MA002 TEXT, MA011 TEXT);"
      "CREATE TABLE WYTMH (MH001 TEXT PRIMARY KEY, MH002 TEXT, MH003 TEXT, MH011 {date},"
      "  MH013 TEXT, MH014 TEXT, MH017 TEXT);"
      "CREATE TABLE KOVMA (MA001 TEXT PRIMARY KEY, MA002 TEXT, MA003 TEXT, MA006 TEXT,"
      "  MA010 TEXT);"
      "CREATE TABLE WYTMD (MD001 TEXT PRIMARY KEY, MD002 TEXT);"
      "CREATE TABLE WYTNC (NC001 TEXT, NC002 TEXT, NC004 TEXT, NC005 TEXT, NC006 TEXT,"
      "  NC008 TEXT, NC009 TEXT);";
  // The step jumps past the text just inserted. The replacement itself begins with TEXT, so
  // searching again from the same place would find it for ever.
  for (size_t at = 0; (at = schema.find(" TEXT", at)) != std::string::npos; at += db.textType().size() + 1)
    schema.replace(at + 1, 4, db.textType());
  // The hiring date MH011 is served as a date column, so that a client reads it through its
  // date format.
  schema.replace(schema.find("{date}"), 6, db.dateType());
  db.exec(schema);
  Insert(db, "ZEBML").row({"01", kSampleCompanyName});
  Insert(db, "ZEBMA").row({"01", "台灣範例科技", "TW"});

  // Department tree: divisions (top), departments, sections. MA010 is the parent, MA006 the
  // division at the top of the branch (a division links to itself).
  Insert dept(db, "KOVMA");
  const char* const divisions[][2] = {{"D1", "管理處"}, {"D2", "製造處"}};
  const char* const departments[][3] = {
      {"D11", "人事部", "D1"}, {"D12", "財務部", "D1"}, {"D21", "生產部", "D2"}, {"D22", "品管部", "D2"}};
  std::vector<std::string> sections;
  for (const auto& d : divisions) dept.row({d[0], d[1], "A", d[0], ""});
  for (const auto& d : departments) dept.row({d[0], d[1], "A", d[2], d[2]});
  for (const auto& d : departments)
    for (int s = 1; s <= 2; ++s) {
      // Department "D11" gets the sections "D111" and "D112", with D11 as parent and D1 as
      // division. The eight codes are kept in this order for the employees below.
      std::string code = std::string(d[0]) + std::to_string(s);
      dept.row({code, std::string(d[1]) + (s == 1 ? "一課" : "二課"), "A", d[2], d[0]});
      sections.push_back(code);
    }
  dept.row({"D99", "已關閉部門", "C", "D1", "D1"});  // closed: hidden from the lookup

  Insert job(db, "WYTMD");
  const char* const jobs[][2] = {{"J01", "作業員"}, {"J02", "組長"}, {"J03", "課長"}, {"J04", "工程師"}};
  for (const auto& j : jobs) job.row({j[0], j[1]});

  Lcg rng;
  struct Emp {
    std::string code;
    bool shifts;  // has shift records with NC006 '1'
  };
  std::vector<Emp> emps;
  Insert emp(db, "WYTMH");
  double hired = EncodeDateTime({2005, 3, 1});
  // Section, job, sex and status follow from the number alone: A0012 is "W", in sections[4]
  // (D211), with job J01 and status "N". Just the name and the hiring date are drawn.
  for (size_t i = 1; i <= options.employees; ++i) {
    std::string code = Code("A", i, 4);
    std::string name = std::string(kSurnames[rng.next(16)]) + kGiven[rng.next(16)];
    const char* sex = i % 2 ? "M" : "W";
    emp.row({code, name, sex, DateText(hired + static_cast<double>(rng.next(2000))),
             sections[i % sections.size()], jobs[i % 4][0], i % 12 == 0 ? "N" : "Y"});
    emps.push_back({code, true});
  }
  // Edge employees: a code with a single quote, sex "W ", and one without valid shifts.
  emp.row({"B'01", "歐陽'小明", "W ", "20110823", sections[0], "J01", "Y"});
  emps.push_back({"B'01", true});
  emp.row({"B0002", "司馬美華", "W ", "20100101", sections[3], "J02", "Y"});
  emps.push_back({"B0002", true});
  emp.row({"B0003", "上官無班", "M", "20100101", sections[2], "J03", "Y"});
  emps.push_back({"B0003", false});

  Insert nc(db, "WYTNC");
  const std::string b01 = "B'01";
  // Edge shift rows first, so that a small database still holds each of them.
  std::vector<std::vector<std::string>> edges = {
      {b01, "20110823", "", "", "1", "D", "空白時間"},
      {b01, "20110824", "08:00", "   ", "1", " N ", "只有空白"},
      {"B0002", "201108", "08:00", "17:00", "1", "N", "六碼日期"},
      {"B0002", "", "08:00", "17:00", "1", "D", "空日期"},
      {"B0002", "20110823", "20:00", "05:00", "1", " N ", "夜班"},
      {"B0003", "20110823", "08:00", "17:00", "0", "D", "未生效"},
  };
  size_t written = 0;
  for (const auto& e : edges) {
    // A shiftRows of 3 writes the first three edge rows and nothing else; 0 writes none.
    if (written >= options.shiftRows) break;
    nc.row(e);
    ++written;
  }
  double day = EncodeDateTime({2011, 8, 1});
  const char* const remarks[] = {"", "正常", "加班", "遲到", "早退", "支援"};
  const char* const flags[] = {"D", "N", "D", "D"};
  // Counts pairs of employee and day, skipped ones included. With the default 36 employees emps
  // holds 39, so k = 40 means the second employee on the second day, 20110802. Dates start over
  // after 3650 days. The loop ends even with no ordinary employees, as two edge employees have
  // shifts.
  size_t k = 0;
  while (written < options.shiftRows) {
    const Emp& e = emps[k % emps.size()];
    if (!e.shifts) {
      ++k;
      continue;
    }
    double d = day + static_cast<double>((k / emps.size()) % 3650);
    const char* flag = flags[rng.next(4)];
    bool night = flag[0] == 'N';
    // Braces evaluate their elements from left to right, so the two draws in this row happen in a
    // fixed order. A night shift ends at 05:00, earlier on the clock than it starts.
    nc.row({e.code, DateText(d), night ? "20:00" : "08:00", night ? "05:00" : "17:00",
            rng.next(20) == 0 ? "0" : "1", flag, remarks[rng.next(6)]});
    ++written;
    ++k;
  }
  // After the rows, so that the index is built once.
  db.exec("CREATE INDEX WYTNC_NC001 ON WYTNC (NC001)");
  // Before this nothing is committed: if an exception ends the run, the PostgreSQL connection
  // closes inside its transaction and the server keeps the old tables.
  db.finish();
}

}  // namespace

void GenerateSampleDatabase(const std::string& path, const SampleOptions& options) {
  SqliteWriter db(path);
  Generate(db, options);
}

void GenerateSampleDatabaseOnServer(const std::string& url, const SampleOptions& options) {
  PostgresWriter db(url);
  std::string drop = "DROP TABLE IF EXISTS ";
  // Comparing pointers is enough here, since t is read from this very array; the last name gets no
  // comma. The list must name each table Generate creates, or a second run fails on the one left
  // out.
  for (const char* t : kTables) drop += std::string(t) + (t == kTables[5] ? "" : ", ");
  db.exec(drop);
  Generate(db, options);
}

}  // namespace kw::appserver
