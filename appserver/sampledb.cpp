#include "appserver/sampledb.h"

#include <sqlite3.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "base/datetime.h"
#include "base/error.h"

namespace kw::appserver {

const char* const kSampleCompanyName = "  台灣範例科技股份有限公司 ";

namespace {

struct Db {
  sqlite3* db = nullptr;
  ~Db() {
    if (db) sqlite3_close(db);
  }
  void exec(const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      std::string message = err ? err : "unknown error";
      sqlite3_free(err);
      throw Error(ErrorKind::Io, "sample database: " + message);
    }
  }
};

class Insert {
 public:
  Insert(Db& db, const std::string& sql) : db_(db) {
    if (sqlite3_prepare_v2(db.db, sql.c_str(), -1, &st_, nullptr) != SQLITE_OK)
      throw Error(ErrorKind::Io, std::string("sample database: ") + sqlite3_errmsg(db.db));
  }
  ~Insert() { sqlite3_finalize(st_); }
  void row(const std::vector<std::string>& values) {
    for (size_t i = 0; i < values.size(); ++i)
      sqlite3_bind_text(st_, static_cast<int>(i + 1), values[i].c_str(),
                        static_cast<int>(values[i].size()), SQLITE_TRANSIENT);
    if (sqlite3_step(st_) != SQLITE_DONE)
      throw Error(ErrorKind::Io, std::string("sample database: ") + sqlite3_errmsg(db_.db));
    sqlite3_reset(st_);
  }

 private:
  Db& db_;
  sqlite3_stmt* st_ = nullptr;
};

// A small deterministic generator, so that every run writes the same database.
struct Lcg {
  uint32_t state = 20110823;
  uint32_t next(uint32_t bound) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % bound;
  }
};

const char* const kSurnames[] = {"陳", "林", "黃", "張", "李", "王", "吳", "劉", "蔡", "楊",
                                 "許", "鄭", "謝", "郭", "洪", "曾"};
const char* const kGiven[] = {"志明", "淑芬", "俊傑", "美玲", "家豪", "雅婷", "建宏", "怡君",
                              "宗翰", "佩珊", "冠宇", "欣怡", "承恩", "詩涵", "柏翰", "靜宜"};

std::string Code(const char* prefix, size_t n, int width) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s%0*zu", prefix, width, n);
  return buf;
}

std::string DateText(double date) { return FormatDateTime("yyyymmdd", date); }

}  // namespace

void GenerateSampleDatabase(const std::string& path, const SampleOptions& options) {
  std::remove(path.c_str());
  Db db;
  if (sqlite3_open_v2(path.c_str(), &db.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK)
    throw Error(ErrorKind::Io, "cannot create sample database " + path);
  db.exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN;");
  // The hiring date MH011 is served as a date column (its yyyymmdd text kept as text), so
  // that a client reads it through its date format.
  db.exec(
      "CREATE TABLE ZEBML (ML001 TEXT, ML003 TEXT);"
      "CREATE TABLE ZEBMA (MA001 TEXT, MA002 TEXT, MA011 TEXT);"
      "CREATE TABLE WYTMH (MH001 TEXT PRIMARY KEY, MH002 TEXT, MH003 TEXT, MH011 DATE TEXT,"
      "  MH013 TEXT, MH014 TEXT, MH017 TEXT);"
      "CREATE TABLE KOVMA (MA001 TEXT PRIMARY KEY, MA002 TEXT, MA003 TEXT, MA006 TEXT,"
      "  MA010 TEXT);"
      "CREATE TABLE WYTMD (MD001 TEXT PRIMARY KEY, MD002 TEXT);"
      "CREATE TABLE WYTNC (NC001 TEXT, NC002 TEXT, NC004 TEXT, NC005 TEXT, NC006 TEXT,"
      "  NC008 TEXT, NC009 TEXT);"
      "CREATE INDEX WYTNC_NC001 ON WYTNC (NC001);");
  Insert(db, "INSERT INTO ZEBML VALUES (?,?)").row({"01", kSampleCompanyName});
  Insert(db, "INSERT INTO ZEBMA VALUES (?,?,?)").row({"01", "台灣範例科技", "TW"});

  // Department tree: divisions (top), departments, sections. MA010 is the parent, MA006 the
  // division at the top of the branch (a division links to itself).
  Insert dept(db, "INSERT INTO KOVMA VALUES (?,?,?,?,?)");
  const char* const divisions[][2] = {{"D1", "管理處"}, {"D2", "製造處"}};
  const char* const departments[][3] = {
      {"D11", "人事部", "D1"}, {"D12", "財務部", "D1"}, {"D21", "生產部", "D2"}, {"D22", "品管部", "D2"}};
  std::vector<std::string> sections;
  for (const auto& d : divisions) dept.row({d[0], d[1], "A", d[0], ""});
  for (const auto& d : departments) dept.row({d[0], d[1], "A", d[2], d[2]});
  for (const auto& d : departments)
    for (int s = 1; s <= 2; ++s) {
      std::string code = std::string(d[0]) + std::to_string(s);
      dept.row({code, std::string(d[1]) + (s == 1 ? "一課" : "二課"), "A", d[2], d[0]});
      sections.push_back(code);
    }
  dept.row({"D99", "已關閉部門", "C", "D1", "D1"});  // closed: hidden from the lookup

  Insert job(db, "INSERT INTO WYTMD VALUES (?,?)");
  const char* const jobs[][2] = {{"J01", "作業員"}, {"J02", "組長"}, {"J03", "課長"}, {"J04", "工程師"}};
  for (const auto& j : jobs) job.row({j[0], j[1]});

  Lcg rng;
  struct Emp {
    std::string code;
    bool shifts;  // has shift records with NC006 '1'
  };
  std::vector<Emp> emps;
  Insert emp(db, "INSERT INTO WYTMH VALUES (?,?,?,?,?,?,?)");
  double hired = EncodeDateTime({2005, 3, 1});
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

  Insert nc(db, "INSERT INTO WYTNC VALUES (?,?,?,?,?,?,?)");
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
    if (written >= options.shiftRows) break;
    nc.row(e);
    ++written;
  }
  double day = EncodeDateTime({2011, 8, 1});
  const char* const remarks[] = {"", "正常", "加班", "遲到", "早退", "支援"};
  const char* const flags[] = {"D", "N", "D", "D"};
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
    nc.row({e.code, DateText(d), night ? "20:00" : "08:00", night ? "05:00" : "17:00",
            rng.next(20) == 0 ? "0" : "1", flag, remarks[rng.next(6)]});
    ++written;
    ++k;
  }
  db.exec("COMMIT;");
}

}  // namespace kw::appserver
