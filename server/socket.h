// The platform's half of one remote call: a TCP socket that connects to a numeric IPv4
// address, waits with a deadline and moves bytes. Twins: socket_posix.cpp and
// socket_win.cpp. The exchange itself (its order, deadlines, limits and error texts) is
// written once in transport.cpp; the twins only give the system's reason for a failure.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace kw::net {

using Clock = std::chrono::steady_clock;

// The outcome of connecting, or of one send or receive.
struct IoStep {
  enum Kind {
    Done,      // connected, or `bytes` moved (never 0)
    Again,     // interrupted or not ready: try again
    Closed,    // receive only: the peer closed its side
    TimedOut,  // connect only: no answer within the timeout
    Failed,    // `reason` holds the system's words
  };
  Kind kind = Done;
  size_t bytes = 0;
  std::string reason;
};

class Socket {
 public:
  // Readies the platform's sockets (Windows starts them once per process and raises
  // kw::Error(Io) when it cannot); no socket exists yet.
  Socket();
  ~Socket();  // closes the socket on every path
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  // Takes the address to connect to; false when it is not a numeric IPv4 address (a host
  // name is never looked up).
  bool setAddress(const std::string& address);
  // Creates a non-blocking socket: empty, or the reason it cannot be created.
  std::string create();
  // Connects to the address within the timeout and turns off send coalescing.
  IoStep connect(uint16_t port, int timeoutMs);
  // Waits until the socket can be read (or written); false once the deadline has passed.
  bool wait(bool read, Clock::time_point deadline);
  IoStep send(const char* data, size_t size);
  IoStep receive(char* data, size_t size);

 private:
  uint32_t address_ = 0;  // network order
  uintptr_t handle_ = 0;
  bool open_ = false;
};

}  // namespace kw::net
