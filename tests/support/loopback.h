// Test helper: loopback TCP servers and clients for the tests of remote calls, on POSIX
// sockets natively and on Winsock in the Windows tests. A server reads each request frame
// and hands the connection to a script that answers, misbehaves or stays silent.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "base/error.h"
#include "wire/frame.h"

namespace kw::testing {

#ifdef _WIN32
using SocketHandle = SOCKET;
inline constexpr SocketHandle kNoSocket = INVALID_SOCKET;
inline void CloseSocket(SocketHandle s) { ::closesocket(s); }
#else
using SocketHandle = int;
inline constexpr SocketHandle kNoSocket = -1;
inline void CloseSocket(SocketHandle s) { ::close(s); }
#endif

// A new TCP socket (Winsock started first).
inline SocketHandle NewSocket() {
#ifdef _WIN32
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  (void)started;
#endif
  return ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
}

inline sockaddr_in Loopback(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
  return addr;
}

// A socket bound to 127.0.0.1 on a port the system picks.
inline SocketHandle BindLoopback(int* port) {
  SocketHandle s = NewSocket();
  sockaddr_in addr = Loopback(0);
  ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  *port = ntohs(addr.sin_port);
  return s;
}

// A socket connected to the loopback port, or kNoSocket when nothing listens there.
inline SocketHandle ConnectLoopback(int port) {
  SocketHandle s = NewSocket();
  sockaddr_in addr = Loopback(port);
  if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    CloseSocket(s);
    return kNoSocket;
  }
  return s;
}

// One accepted connection, as a server's script sees it.
class Peer {
 public:
  explicit Peer(SocketHandle s) : s_(s) {}
  // False when the connection broke before every byte was sent.
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
#ifdef _WIN32
      int r = ::send(s_, bytes.data(), static_cast<int>(bytes.size()), 0);
#else
      ssize_t r = ::send(s_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
#endif
      if (r <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(r));
    }
    return true;
  }
  // Appends exactly n bytes; false when the peer closed first.
  bool receive(std::string& out, size_t n) {
    char buf[4096];
    while (n > 0) {
      int r = ::recv(s_, buf, static_cast<int>(n < sizeof buf ? n : sizeof buf), 0);
      if (r <= 0) return false;
      out.append(buf, static_cast<size_t>(r));
      n -= static_cast<size_t>(r);
    }
    return true;
  }
  // Closing the connection then resets it instead of closing it in order.
  void resetOnClose() {
    linger hard{1, 0};
    ::setsockopt(s_, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&hard), sizeof hard);
  }
  // The request frame the server read before handing the connection over.
  const std::string& request() const { return request_; }

 private:
  friend class LoopbackServer;
  SocketHandle s_;
  std::string request_;
};

// Listens on a free loopback port. For each connection it accepts (the first only, or every
// one until it stops) it reads the whole request frame, runs `script` and closes the
// connection; a connection that breaks off before its request is closed unscripted.
class LoopbackServer {
 public:
  enum Accept { First, Every };
  explicit LoopbackServer(std::function<void(Peer&)> script, Accept accept = First)
      : script_(std::move(script)) {
    listener_ = BindLoopback(&port_);
    ::listen(listener_, 8);
    thread_ = std::thread([this, accept] {
      do {
        SocketHandle c = ::accept(listener_, nullptr, nullptr);
        if (c == kNoSocket) return;
        if (!stop_) Serve(c);
        CloseSocket(c);
      } while (accept == Every && !stop_);
    });
  }
  ~LoopbackServer() {
    stop_ = true;
    Wake();
    thread_.join();
    CloseSocket(listener_);
  }
  int port() const { return port_; }

 private:
  void Serve(SocketHandle c) {
    Peer peer(c);
    try {
      if (!peer.receive(peer.request_, wire::kHeaderSize)) return;
      if (!peer.receive(peer.request_, wire::DecodeHeader(peer.request_).payloadLength)) return;
    } catch (const Error&) {
      return;  // not a frame: nothing to script
    }
    script_(peer);
  }
  // Ends an accept that is still waiting for a client: a connection of our own.
  void Wake() {
    SocketHandle s = ConnectLoopback(port_);
    if (s != kNoSocket) CloseSocket(s);
  }

  std::function<void(Peer&)> script_;
  SocketHandle listener_;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Answers every connection with a fixed reply frame after reading the request.
class FakeServer : public LoopbackServer {
 public:
  explicit FakeServer(std::string replyFrame)
      : LoopbackServer([reply = std::move(replyFrame)](Peer& p) { p.send(reply); }, Every) {}
};

// Raw client: sends bytes, optionally half-closes, returns everything the server sent
// (empty when nothing listens).
inline std::string RawExchange(int port, const std::string& bytes, bool halfClose = true) {
  SocketHandle s = ConnectLoopback(port);
  if (s == kNoSocket) return "";
  Peer(s).send(bytes);
#ifdef _WIN32
  if (halfClose) ::shutdown(s, SD_SEND);
#else
  if (halfClose) ::shutdown(s, SHUT_WR);
#endif
  std::string out;
  char buf[4096];
  int n;
  while ((n = ::recv(s, buf, sizeof buf, 0)) > 0) out.append(buf, static_cast<size_t>(n));
  CloseSocket(s);
  return out;
}

// A loopback port on which nothing listens (bound, then released).
inline int UnusedPort() {
  int port = 0;
  CloseSocket(BindLoopback(&port));
  return port;
}

}  // namespace kw::testing
