// The TCP side of the reference server: accepts connections, reads one request frame per
// connection, answers it through the Service, logs one line per request and optionally
// records each request as a JSON line.
//
// One thread does every socket operation without blocking: it accepts, reads requests,
// writes replies and drains what a client still sends before the close, so that every
// reply arrives rather than a reset. A pool of workers decodes and answers complete
// requests. Each request must arrive whole within the I/O timeout; a reply must keep moving
// (no pause as long as the I/O timeout) and leave within a time its size sets, so a slow
// client holds nothing for long. An answered request is logged once its reply has left,
// or with the reason it did not. Up to maxClients connections
// are held at once; the next one gets a "busy" error reply and a log line. The request and
// reply bytes in flight are bounded; a request past the bound gets an error reply.
// Malformed or oversized frames get an error reply; the server goes on serving others.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "appserver/net.h"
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

  // Serves until stop(); returns once every connection is closed and every worker has
  // finished, within about a second and a half of stop() whatever the clients do.
  void run();
  // Safe from a signal handler and from any thread.
  void stop();

 private:
  struct Connection;
  struct Job {
    net::Socket fd;
    std::string payload;
    size_t reserved;  // request bytes counted in flight
    std::chrono::steady_clock::time_point start;
  };
  struct Done {
    net::Socket fd;
    std::vector<std::string> frame;  // pieces sent one after another
    size_t reserved;                 // reply bytes counted in flight
    std::unique_ptr<CallInfo> info;  // for the log line once the reply has left
  };

  void work();
  Done answer(Job& job);
  void accept(std::chrono::steady_clock::time_point now);
  void onReadable(Connection& c, std::chrono::steady_clock::time_point now);
  void onWritable(Connection& c, std::chrono::steady_clock::time_point now);
  void onDeadline(Connection& c, std::chrono::steady_clock::time_point now);
  void startReply(Connection& c, std::vector<std::string> frame, std::chrono::steady_clock::time_point now,
                  std::unique_ptr<CallInfo> info = nullptr);
  // Closes a connection whose reply has not wholly left, logging why for an answered request.
  void abandonReply(Connection& c, const std::string& why, std::chrono::steady_clock::time_point now);
  void failRequest(Connection& c, const std::string& error, std::chrono::steady_clock::time_point now);
  void closeConnection(net::Socket fd);
  bool reserve(size_t bytes);
  void release(size_t bytes);
  void collectDone(std::chrono::steady_clock::time_point now);
  void shutdownConnections();
  void writeLog(const CallInfo& info, double millis);
  void writeRecord(const Request& request);

  const Service& service_;
  net::Socket listenFd_ = net::kNoSocket;
  net::Waker waker_;
  uint16_t boundPort_ = 0;
  std::FILE* log_ = stderr;
  std::FILE* record_ = nullptr;
  std::mutex logMutex_;  // log and record
  std::atomic<bool> stopping_{false};
  std::atomic<size_t> inFlight_{0};

  // Owned by the thread in run().
  std::map<net::Socket, std::unique_ptr<Connection>> connections_;
  size_t held_ = 0;  // connections counted against maxClients
  std::chrono::steady_clock::time_point acceptPausedUntil_{};

  // Shared with the workers.
  std::mutex queueMutex_;
  std::condition_variable queueReady_;
  std::deque<Job> queue_;
  std::vector<Done> done_;
  bool workersStop_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace kw::appserver
