// The TCP side of the reference server: accepts connections, reads one request frame per
// connection, answers it through the Service, logs one line per request and optionally
// records each request as a JSON line. A thread per connection, at most maxClients at once
// (further clients get a "busy" error reply). Malformed or oversized frames get an error
// reply; the server goes on serving others.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "appserver/service.h"

namespace kw::appserver {

class Listener {
 public:
  explicit Listener(const Service& service);
  ~Listener();

  // Where log lines go (default stderr) and where requests are recorded (none by default).
  void setLog(std::FILE* log) { log_ = log; }
  void setRecord(std::FILE* record) { record_ = record; }

  // Binds and listens; port 0 picks a free port (see boundPort). Raises kw::Error(Io).
  void bind();
  uint16_t boundPort() const { return boundPort_; }

  // Serves until stop(); returns after every connection thread has finished.
  void run();
  // Safe from a signal handler and from any thread.
  void stop();

 private:
  void serveConnection(int fd);
  void writeLog(const CallInfo& info, double millis);
  void writeRecord(const wire::Request& request);

  const Service& service_;
  int listenFd_ = -1;
  int wakePipe_[2] = {-1, -1};
  uint16_t boundPort_ = 0;
  std::FILE* log_ = stderr;
  std::FILE* record_ = nullptr;
  std::mutex mutex_;  // log, record, active count
  std::condition_variable idle_;
  size_t active_ = 0;
};

}  // namespace kw::appserver
