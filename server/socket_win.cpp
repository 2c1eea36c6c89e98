#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <chrono>
#include <mutex>

#include "base/error.h"
#include "server/transport.h"

namespace kw {

namespace {

// Winsock is started once per process and left running: the library may make many calls,
// and stopping it on unload is the process's business.
void StartWinsock() {
  static std::once_flag once;
  static int result = 0;
  std::call_once(once, [] {
    WSADATA data;
    result = WSAStartup(MAKEWORD(2, 2), &data);
  });
  if (result != 0)
    throw Error(ErrorKind::Io, "cannot start Windows sockets (error " + std::to_string(result) + ")");
}

std::string SocketErrorText(int code) {
  switch (code) {
    case WSAECONNREFUSED: return "connection refused";
    case WSAETIMEDOUT: return "connection timed out";
    case WSAEHOSTUNREACH: return "host unreachable";
    case WSAENETUNREACH: return "network unreachable";
    case WSAECONNRESET: return "connection reset by the server";
    case WSAEADDRNOTAVAIL: return "address not available";
    default: return "socket error " + std::to_string(code);
  }
}

class Socket {
 public:
  Socket() : s_(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)) {}
  ~Socket() {
    if (s_ != INVALID_SOCKET) ::closesocket(s_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  SOCKET get() const { return s_; }

 private:
  SOCKET s_;
};

[[noreturn]] void Fail(const std::string& address, int port, const std::string& what) {
  throw Error(ErrorKind::Io, EndpointError(address, port, what));
}

using Clock = std::chrono::steady_clock;

// Waits until the socket is readable (read) or writable (!read); false once the deadline
// has passed.
bool WaitFor(SOCKET s, bool read, Clock::time_point deadline, bool* failed = nullptr) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return false;
  long ms = static_cast<long>(std::min<long long>(left, 86400000));
  fd_set set, except;
  FD_ZERO(&set);
  FD_ZERO(&except);
  FD_SET(s, &set);
  FD_SET(s, &except);
  timeval tv{ms / 1000, (ms % 1000) * 1000};
  int r = ::select(0, read ? &set : nullptr, read ? nullptr : &set, &except, &tv);
  if (failed) *failed = r > 0 && FD_ISSET(s, &except);
  return r > 0;
}

void ReadExact(SOCKET s, std::string& out, size_t n, Clock::time_point deadline,
               const std::string& address, int port, const char* what) {
  size_t got = 0;
  char buf[65536];
  while (got < n) {
    if (!WaitFor(s, true, deadline))
      Fail(address, port, std::string("no whole reply within the time limit (") + what + ", " +
                              std::to_string(got) + " of " + std::to_string(n) + " bytes)");
    int want = static_cast<int>(n - got < sizeof buf ? n - got : sizeof buf);
    int r = ::recv(s, buf, want, 0);
    if (r > 0) {
      out.append(buf, static_cast<size_t>(r));
      got += static_cast<size_t>(r);
    } else if (r == 0) {
      Fail(address, port, std::string("connection closed before the whole reply arrived (") + what +
                              ", " + std::to_string(got) + " of " + std::to_string(n) + " bytes)");
    } else {
      int code = WSAGetLastError();
      if (code == WSAEWOULDBLOCK || code == WSAEINTR) continue;
      Fail(address, port, "receive failed: " + SocketErrorText(code));
    }
  }
}

}  // namespace

std::string ExchangeFrames(const std::string& address, int port, const std::string& requestFrame,
                           const TransportOptions& options) {
  StartWinsock();
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  if (address.empty()) Fail(address, port, "no server address configured");
  // Numeric addresses only: a host name is never looked up.
  if (::inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1)
    Fail(address, port, "'" + address + "' is not a numeric IPv4 address");
  if (port <= 0 || port > 65535) Fail(address, port, "port out of range 1..65535");
  addr.sin_port = htons(static_cast<u_short>(port));

  Socket s;
  if (s.get() == INVALID_SOCKET)
    Fail(address, port, "cannot create a socket: " + SocketErrorText(WSAGetLastError()));
  u_long nonBlocking = 1;
  ::ioctlsocket(s.get(), FIONBIO, &nonBlocking);
  if (::connect(s.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    int code = WSAGetLastError();
    if (code != WSAEWOULDBLOCK) Fail(address, port, "cannot connect: " + SocketErrorText(code));
    bool failed = false;
    if (!WaitFor(s.get(), false, Clock::now() + std::chrono::milliseconds(options.connectTimeoutMs), &failed))
      Fail(address, port, "cannot connect: no answer within " +
                              std::to_string(options.connectTimeoutMs) + " ms");
    int err = 0;
    int len = sizeof err;
    ::getsockopt(s.get(), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len);
    if (failed || err != 0) Fail(address, port, "cannot connect: " + SocketErrorText(err ? err : WSAECONNREFUSED));
  }
  BOOL one = TRUE;
  ::setsockopt(s.get(), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);

  // One deadline for the whole request and one for the whole reply: a peer that trickles
  // bytes cannot stretch the call beyond them.
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(options.ioTimeoutMs);
  size_t sent = 0;
  while (sent < requestFrame.size()) {
    if (!WaitFor(s.get(), false, deadline)) Fail(address, port, "send timed out");
    size_t left = requestFrame.size() - sent;
    int r = ::send(s.get(), requestFrame.data() + sent, static_cast<int>(left < 65536 ? left : 65536), 0);
    if (r > 0) {
      sent += static_cast<size_t>(r);
    } else {
      int code = WSAGetLastError();
      if (code == WSAEWOULDBLOCK || code == WSAEINTR) continue;
      Fail(address, port, "send failed: " + SocketErrorText(code));
    }
  }

  std::string frame;
  deadline = Clock::now() + std::chrono::milliseconds(options.ioTimeoutMs);
  ReadExact(s.get(), frame, kFrameHeaderSize, deadline, address, port, "header");
  FrameHeader h = DecodeHeader(frame, options.limits);
  ReadExact(s.get(), frame, h.payloadLength, deadline, address, port, "payload");
  return frame;
}

}  // namespace kw
