/*
 * Implements the same socket on Windows with Winsock and select. Constructing a Socket starts
 * Winsock, which has to happen before any socket is created. Then come setAddress, create and
 * connect, and a wait before each transfer. Winsock's error codes become translated texts here,
 * except that "would block" and "interrupted" become Again.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <mutex>

#include "base/error.h"
#include "base/ui_text.h"
#include "server/socket.h"

namespace kw::net {

namespace {

// Winsock is started once per process and left running: the library may make many calls,
// and stopping it on unload is the process's business.
void StartWinsock() {
  // Both are static: the start runs once even with several threads, and its result is kept, so
  // after a failed start each later Socket raises the same error.
  static std::once_flag once;
  static int result = 0;
  std::call_once(once, [] {
    WSADATA data;
    result = WSAStartup(MAKEWORD(2, 2), &data);
  });
  if (result != 0)
    throw Error(ErrorKind::Io,
                FormatText(UiText("SocketCannotStart", "cannot start Windows sockets (error {1})"),
                           {std::to_string(result)}));
}

std::string SocketErrorText(int code) {
  switch (code) {
    case WSAECONNREFUSED: return UiText("SocketRefused", "connection refused");
    case WSAETIMEDOUT: return UiText("SocketTimedOut", "connection timed out");
    case WSAEHOSTUNREACH: return UiText("SocketHostUnreachable", "host unreachable");
    case WSAENETUNREACH: return UiText("SocketNetworkUnreachable", "network unreachable");
    case WSAECONNRESET: return UiText("SocketReset", "connection reset by the server");
    case WSAEADDRNOTAVAIL: return UiText("SocketAddressNotAvailable", "address not available");
    default: return FormatText(UiText("SocketError", "socket error {1}"), {std::to_string(code)});
  }
}

// The step for the last Winsock error: a call that would block or was interrupted is tried
// again.
IoStep LastError() {
  // Read first, since a further Winsock call could replace the stored code.
  int code = WSAGetLastError();
  if (code == WSAEWOULDBLOCK || code == WSAEINTR) return {IoStep::Again};
  return {IoStep::Failed, 0, SocketErrorText(code)};
}

// Waits until the socket is readable (read) or writable (!read); false once the deadline
// has passed. `failed` tells whether the socket reported an error instead.
bool SelectFor(SOCKET s, bool read, Clock::time_point deadline, bool* failed = nullptr) {
  // Rounded up, so a remainder below one millisecond still waits 1 ms instead of counting as
  // expired.
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return false;
  // The cap of 86400000 ms (24 hours) keeps the value within Windows' 32-bit long.
  long ms = static_cast<long>(std::min<long long>(left, 86400000));
  fd_set set, except;
  FD_ZERO(&set);
  // Winsock reports a failed non-blocking connect in the except set, not as writable; without this
  // set a refused connection would look like a timeout.
  FD_ZERO(&except);
  FD_SET(s, &set);
  FD_SET(s, &except);
  // Split into seconds and microseconds: 2500 ms gives 2 and 500000.
  timeval tv{ms / 1000, (ms % 1000) * 1000};
  // Winsock ignores the first argument, hence 0.
  int r = ::select(0, read ? &set : nullptr, read ? nullptr : &set, &except, &tv);
  if (failed) *failed = r > 0 && FD_ISSET(s, &except);
  // True for an error as well as for readiness; a caller that must tell them apart passes
  // `failed`.
  return r > 0;
}

}  // namespace

Socket::Socket() { StartWinsock(); }

Socket::~Socket() {
  if (open_) ::closesocket(static_cast<SOCKET>(handle_));
}

bool Socket::setAddress(const std::string& address) {
  in_addr a{};
  if (::inet_pton(AF_INET, address.c_str(), &a) != 1) return false;
  address_ = a.s_addr;
  return true;
}

std::string Socket::create() {
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  // SOCKET is unsigned, so failure is recognised by INVALID_SOCKET and not by a negative value.
  if (s == INVALID_SOCKET) return SocketErrorText(WSAGetLastError());
  handle_ = static_cast<uintptr_t>(s);
  open_ = true;
  u_long nonBlocking = 1;
  ::ioctlsocket(s, FIONBIO, &nonBlocking);
  return {};
}

IoStep Socket::connect(uint16_t port, int timeoutMs) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = address_;
  addr.sin_port = htons(port);
  SOCKET s = static_cast<SOCKET>(handle_);
  if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    int code = WSAGetLastError();
    // WSAEWOULDBLOCK is Winsock's sign that a non-blocking connect is under way, where POSIX gives
    // EINPROGRESS.
    if (code != WSAEWOULDBLOCK) return {IoStep::Failed, 0, SocketErrorText(code)};
    bool failed = false;
    if (!SelectFor(s, false, Clock::now() + std::chrono::milliseconds(timeoutMs), &failed))
      return {IoStep::TimedOut};
    int err = 0;
    int len = sizeof err;
    ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len);
    // The except set alone counts as failure; if SO_ERROR gives no code with it, the connection is
    // reported as refused.
    if (failed || err != 0) return {IoStep::Failed, 0, SocketErrorText(err ? err : WSAECONNREFUSED)};
  }
  BOOL one = TRUE;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
  return {};
}

bool Socket::wait(bool read, Clock::time_point deadline) {
  return SelectFor(static_cast<SOCKET>(handle_), read, deadline);
}

IoStep Socket::send(const char* data, size_t size) {
  // Winsock takes the length as an int, so each call offers at most 65536 bytes. Of a 100000-byte
  // request the first call can move 65536 at most, and the caller's loop sends what remains.
  int r = ::send(static_cast<SOCKET>(handle_), data, static_cast<int>(std::min<size_t>(size, 65536)), 0);
  if (r > 0) return {IoStep::Done, static_cast<size_t>(r)};
  return LastError();
}

IoStep Socket::receive(char* data, size_t size) {
  int r = ::recv(static_cast<SOCKET>(handle_), data, static_cast<int>(std::min<size_t>(size, 65536)), 0);
  if (r > 0) return {IoStep::Done, static_cast<size_t>(r)};
  // Zero means the peer closed its side in order; it sets no error code, so it must not reach
  // LastError.
  if (r == 0) return {IoStep::Closed};
  return LastError();
}

}  // namespace kw::net
