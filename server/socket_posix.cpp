#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>

#include "base/error.h"
#include "server/transport.h"

namespace kw {

namespace {

class Socket {
 public:
  Socket() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

[[noreturn]] void Fail(const std::string& address, int port, const std::string& what) {
  throw Error(ErrorKind::Io, EndpointError(address, port, what));
}

using Clock = std::chrono::steady_clock;

// Waits for `events` until the deadline; false once it has passed.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
  pollfd p{fd, events, 0};
  while (true) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
    if (r < 0 && errno == EINTR) continue;
    return r > 0;
  }
}

// Appends exactly n bytes to `out`, growing it as bytes arrive so that a length claimed by
// the peer is never allocated up front.
void ReadExact(int fd, std::string& out, size_t n, Clock::time_point deadline, const std::string& address,
               int port, const char* what) {
  size_t got = 0;
  char buf[65536];
  while (got < n) {
    if (!WaitFor(fd, POLLIN, deadline))
      Fail(address, port, std::string("no whole reply within the time limit (") + what + ", " +
                              std::to_string(got) + " of " + std::to_string(n) + " bytes)");
    size_t want = n - got < sizeof buf ? n - got : sizeof buf;
    ssize_t r = ::recv(fd, buf, want, 0);
    if (r > 0) {
      out.append(buf, static_cast<size_t>(r));
      got += static_cast<size_t>(r);
    }
    else if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    else if (r == 0)
      Fail(address, port, std::string("connection closed before the whole reply arrived (") + what +
                              ", " + std::to_string(got) + " of " + std::to_string(n) + " bytes)");
    else Fail(address, port, std::string("receive failed: ") + std::strerror(errno));
  }
}

}  // namespace

std::string ExchangeFrames(const std::string& address, int port, const std::string& requestFrame,
                           const TransportOptions& options) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  if (address.empty()) Fail(address, port, "no server address configured");
  // Numeric addresses only: a host name is never looked up.
  if (::inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1)
    Fail(address, port, "'" + address + "' is not a numeric IPv4 address");
  if (port <= 0 || port > 65535) Fail(address, port, "port out of range 1..65535");
  addr.sin_port = htons(static_cast<uint16_t>(port));

  Socket s;
  if (s.fd() < 0) Fail(address, port, std::string("cannot create a socket: ") + std::strerror(errno));
  int flags = ::fcntl(s.fd(), F_GETFL, 0);
  ::fcntl(s.fd(), F_SETFL, flags | O_NONBLOCK);
  if (::connect(s.fd(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (errno != EINPROGRESS) Fail(address, port, std::string("cannot connect: ") + std::strerror(errno));
    if (!WaitFor(s.fd(), POLLOUT, Clock::now() + std::chrono::milliseconds(options.connectTimeoutMs)))
      Fail(address, port, "cannot connect: no answer within " +
                              std::to_string(options.connectTimeoutMs) + " ms");
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(s.fd(), SOL_SOCKET, SO_ERROR, &err, &len);
    if (err != 0) Fail(address, port, std::string("cannot connect: ") + std::strerror(err));
  }
  int one = 1;
  ::setsockopt(s.fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

  // One deadline for the whole request and one for the whole reply: a peer that trickles
  // bytes cannot stretch the call beyond them.
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(options.ioTimeoutMs);
  size_t sent = 0;
  while (sent < requestFrame.size()) {
    if (!WaitFor(s.fd(), POLLOUT, deadline)) Fail(address, port, "send timed out");
    ssize_t r = ::send(s.fd(), requestFrame.data() + sent, requestFrame.size() - sent, MSG_NOSIGNAL);
    if (r > 0) sent += static_cast<size_t>(r);
    else if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    else Fail(address, port, std::string("send failed: ") + std::strerror(errno));
  }

  std::string frame;
  deadline = Clock::now() + std::chrono::milliseconds(options.ioTimeoutMs);
  ReadExact(s.fd(), frame, kFrameHeaderSize, deadline, address, port, "header");
  FrameHeader h = DecodeHeader(frame, options.limits);
  ReadExact(s.fd(), frame, h.payloadLength, deadline, address, port, "payload");
  return frame;
}

}  // namespace kw
