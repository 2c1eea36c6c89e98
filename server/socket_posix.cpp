/*
 * Implements the socket on POSIX systems with a non-blocking descriptor and poll. The order is
 * setAddress, create, connect, then wait before each send or receive. Failures come back as values
 * holding strerror's text, and an interrupted or unready transfer comes back as Again for the
 * caller to repeat.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "server/socket.h"

namespace kw::net {

namespace {

int Fd(uintptr_t handle) { return static_cast<int>(handle); }

IoStep Failure(int code) { return {IoStep::Failed, 0, std::strerror(code)}; }

// Recomputes the time left on each round, so signals that interrupt poll cannot extend the
// deadline. Rounding up matters: 0.3 ms left becomes a wait of 1 ms instead of counting as
// expired. A socket error also ends the wait with true; the next call on the socket then tells the
// reason.
bool PollFor(int fd, short events, Clock::time_point deadline) {
  pollfd p{fd, events, 0};
  while (true) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
    if (r < 0 && errno == EINTR) continue;
    return r > 0;
  }
}

}  // namespace

Socket::Socket() = default;

Socket::~Socket() {
  // The flag decides, not the handle's value, because 0 is a valid descriptor.
  if (open_) ::close(Fd(handle_));
}

bool Socket::setAddress(const std::string& address) {
  in_addr a{};
  if (::inet_pton(AF_INET, address.c_str(), &a) != 1) return false;
  address_ = a.s_addr;
  return true;
}

std::string Socket::create() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::strerror(errno);
  handle_ = static_cast<uintptr_t>(fd);
  open_ = true;
  int flags = ::fcntl(fd, F_GETFL, 0);
  ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  return {};
}

IoStep Socket::connect(uint16_t port, int timeoutMs) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = address_;
  addr.sin_port = htons(port);
  int fd = Fd(handle_);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    // A non-blocking connect normally returns at once with EINPROGRESS; any other code ends the
    // attempt.
    if (errno != EINPROGRESS) return Failure(errno);
    if (!PollFor(fd, POLLOUT, Clock::now() + std::chrono::milliseconds(timeoutMs))) return {IoStep::TimedOut};
    // The socket turns writable when connecting fails as well, so only SO_ERROR tells the two
    // outcomes apart.
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
    if (err != 0) return Failure(err);
  }
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return {};
}

bool Socket::wait(bool read, Clock::time_point deadline) {
  return PollFor(Fd(handle_), read ? POLLIN : POLLOUT, deadline);
}

IoStep Socket::send(const char* data, size_t size) {
  // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE, which
  // by default ends the process.
  ssize_t r = ::send(Fd(handle_), data, size, MSG_NOSIGNAL);
  // May be fewer bytes than asked for; the caller sends the rest.
  if (r > 0) return {IoStep::Done, static_cast<size_t>(r)};
  if (r < 0 && (errno == EINTR || errno == EAGAIN)) return {IoStep::Again};
  return Failure(errno);
}

IoStep Socket::receive(char* data, size_t size) {
  ssize_t r = ::recv(Fd(handle_), data, size, 0);
  if (r > 0) return {IoStep::Done, static_cast<size_t>(r)};
  if (r < 0 && (errno == EINTR || errno == EAGAIN)) return {IoStep::Again};
  if (r == 0) return {IoStep::Closed};
  return Failure(errno);
}

}  // namespace kw::net
