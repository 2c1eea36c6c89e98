// Test helpers: a reference server running in-process on a free loopback port, with the
// sample database and a table of every column type. The raw clients and the fake server
// are in tests/support/loopback.h.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sqlite3.h>
#include <sstream>
#include <string>
#include <thread>

#include "appserver/listener.h"
#include "appserver/sampledb.h"
#include "tests/support/loopback.h"
#include "wire/frame.h"

namespace kw::testing {

inline const char* const kTestGuid = "{6C5A1E3B-0D2F-4B8A-9E71-3F0C2D4B5A69}";

// A fresh folder under the build tree (or /tmp) for one test program.
inline std::string TempDir() {
  static std::string dir = [] {
    const char* base = std::getenv("KW_BINARY_DIR");
    std::string tmpl = std::string(base ? base : "/tmp") + "/kwtest-XXXXXX";
    if (!mkdtemp(tmpl.data())) std::abort();
    return tmpl;
  }();
  // Removed when the test program ends.
  static struct Cleanup {
    std::string path;
    ~Cleanup() { std::filesystem::remove_all(path); }
  } cleanup{dir};
  return dir;
}

// The sample database (400 shift rows) and a database with one row of every type and one
// row of nulls, generated once per test program.
inline const std::string& SampleDbPath() {
  static std::string path = [] {
    std::string p = TempDir() + "/sample.db";
    appserver::GenerateSampleDatabase(p);
    return p;
  }();
  return path;
}

inline const std::string& TypesDbPath() {
  static std::string path = [] {
    std::string p = TempDir() + "/types.db";
    sqlite3* db = nullptr;
    sqlite3_open(p.c_str(), &db);
    sqlite3_exec(db,
                 "CREATE TABLE T (S TEXT, I INTEGER, F REAL, D DATE, TS DATETIME, B BLOB, V);"
                 "INSERT INTO T VALUES ('台灣範例', 42, 1.5, '2011-08-23', '2011-08-23 13:45:07',"
                 "  x'00FF01', 'free');"
                 "INSERT INTO T VALUES (NULL, NULL, NULL, NULL, NULL, NULL, NULL);",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return p;
  }();
  return path;
}

// The main statement as the plug-in sends it without bounds, written out so that the
// server's tests do not depend on the client's builder.
inline std::string MainQuery(const std::string& d) {
  return " select MH001,MH002,MH003,MH011,C.MA002 AS MH013,MD002,NC002,NC008,NC004,NC005,NC009 from " + d +
         ".dbo.WYTMH  left join " + d + ".dbo.KOVMA A ON A.MA001=MH013 left join " + d +
         ".dbo.KOVMA B ON B.MA001=A.MA010 left join " + d + ".dbo.KOVMA C ON C.MA001=B.MA006 left join " + d +
         ".dbo.WYTMD ON MD001=MH014 left join " + d +
         ".dbo.WYTNC ON NC001=MH001 where exists(select 1 from " + d +
         ".dbo.WYTNC WHERE NC001=MH001 AND NC006='1') AND NC006='1' ";
}

inline appserver::ServerConfig TestConfig() {
  appserver::ServerConfig cfg;
  cfg.port = 0;
  cfg.guid = Guid::Parse(kTestGuid);
  cfg.databases = {{"KWDEMO", SampleDbPath()}, {"DTEST", TypesDbPath()}};
  cfg.users = {{"DS", "Y"}, {"NN", "N"}};
  cfg.ioTimeoutMs = 3000;
  cfg.maxRequestBytes = 64 * 1024;
  return cfg;
}

class LiveServer {
 public:
  explicit LiveServer(appserver::ServerConfig cfg = TestConfig())
      : service_(std::move(cfg)), listener_(service_) {
    log_ = std::tmpfile();
    record_ = std::tmpfile();
    listener_.setLog(log_);
    listener_.setRecord(record_);
    listener_.bind();
    thread_ = std::thread([this] { listener_.run(); });
  }
  ~LiveServer() {
    listener_.stop();
    thread_.join();
    std::fclose(log_);
    std::fclose(record_);
  }
  int port() const { return listener_.boundPort(); }
  std::string log() const { return ReadAll(log_); }
  // The log once it holds `text`, or as it is after `ms`: an answered request's line is
  // written once its reply has left, which may be just after the client has it.
  std::string logWith(const std::string& text, int ms = 5000) const {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::string now = log();
    while (now.find(text) == std::string::npos && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      now = log();
    }
    return now;
  }
  std::string record() const { return ReadAll(record_); }

 private:
  static std::string ReadAll(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fseek(f, 0, SEEK_END);
    return out;
  }
  appserver::Service service_;
  appserver::Listener listener_;
  std::FILE* log_;
  std::FILE* record_;
  std::thread thread_;
};

}  // namespace kw::testing
