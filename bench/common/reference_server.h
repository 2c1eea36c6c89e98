// The reference server for a benchmark: started as a child on a free port over a sample
// database, with the client's QMZClient.Ini written beside it so that the plug-in's data
// module finds it. Header only; the benchmarks that use it link kw_server's programs.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace kw::bench {

constexpr const char* kBenchGuid = "{6C5A1E3B-0D2F-4B8A-9E71-3F0C2D4B5A69}";

class ReferenceServer {
 public:
  ReferenceServer() = default;
  ReferenceServer(const ReferenceServer&) = delete;
  ReferenceServer& operator=(const ReferenceServer&) = delete;
  ~ReferenceServer() { stop(); }

  // Serves `db` as KWDEMO to the user DS, with limits for replies of a million rows;
  // `extra` adds lines to the configuration. Writes `dir`/server.conf and
  // `dir`/c_dsbin/QMZClient.Ini. False, with the reason on stderr, when it does not start.
  bool start(const std::string& exe, const std::string& dir, const std::string& db,
             const std::string& extra = "") {
    const std::string config = dir + "/server.conf";
    std::ofstream(config) << "port = 0\nguid = " << kBenchGuid << "\ndatabase.KWDEMO = " << db
                          << "\nuser.DS = Y\nmax_request_bytes = 1048576\nmax_reply_bytes = 1073741824\n"
                             "max_in_flight_bytes = 4294967296\nquery_timeout_ms = 900000\n"
                          << extra;
    int err[2];
    if (pipe(err) != 0) return false;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(err[1], 2);
      execl(exe.c_str(), exe.c_str(), "--config", config.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(err[1]);
    err_ = fdopen(err[0], "r");
    // The server's first line on stderr names the port it listens on.
    char line[256] = {};
    if (!fgets(line, sizeof line, err_) || sscanf(line, "kwappserver listening on 127.0.0.1:%d", &port_) != 1) {
      std::fprintf(stderr, "server did not start: %s\n", line);
      stop();
      return false;
    }
    mkdir((dir + "/c_dsbin").c_str(), 0755);
    std::ofstream(dir + "/c_dsbin/QMZClient.Ini") << "[ServerInformation]\nComputerName=127.0.0.1\nServerGUID="
                                                  << kBenchGuid << "\nServerPort=" << port_ << "\n";
    return true;
  }

  // Ends the server and waits for it, so that its peak memory counts among the children's.
  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
      pid_ = -1;
    }
    if (err_) {
      char line[256];
      while (fgets(line, sizeof line, err_)) {
      }
      fclose(err_);
      err_ = nullptr;
    }
  }

  int port() const { return port_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  FILE* err_ = nullptr;
  int port_ = 0;
};

}  // namespace kw::bench
