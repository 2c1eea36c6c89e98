/*
 * Implements the calls of net.h over Winsock and WSAPoll. Listen and the Waker constructor run
 * StartUp first, because Winsock calls fail before WSAStartup. New sockets pass through Prepare,
 * which sets the modes that socket and accept are not asked for here. Receive and Send share Chunk
 * for the length and Outcome for the result, and error texts come from WSAGetLastError, which has
 * to be read before another call replaces it.
 */
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <mutex>

#include "appserver/net.h"
#include "base/error.h"
#include "base/text.h"

namespace kw::appserver::net {

namespace {

SOCKET S(Socket s) { return static_cast<SOCKET>(s); }

// Not inherited by processes the server may start, and non-blocking.
bool Prepare(SOCKET s) {
  SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  u_long on = 1;
  return ::ioctlsocket(s, FIONBIO, &on) == 0;
}

// With a system message the code follows in brackets; without one, code 10054 gives "socket error
// 10054".
std::string ErrorText(int code) {
  std::string out = SystemMessage(static_cast<unsigned long>(code));
  return out.empty() ? "socket error " + std::to_string(code) : out + " (" + std::to_string(code) + ")";
}

}  // namespace

void StartUp() {
  // The result outlives the single WSAStartup call, so after a failed start later callers get the
  // same error instead of going on without Winsock. WSAStartup returns its error code directly,
  // hence no WSAGetLastError.
  static std::once_flag once;
  static int result = 0;
  std::call_once(once, [] {
    WSADATA data;
    result = WSAStartup(MAKEWORD(2, 2), &data);
  });
  if (result != 0) throw Error(ErrorKind::Io, "cannot start Windows sockets: " + ErrorText(result));
}

Socket Listen(const std::string& address, uint16_t port, size_t maxConnections, uint16_t* boundPort) {
  StartUp();
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  if (::inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1)
    throw Error(ErrorKind::Io, "listen address '" + address + "' is not a numeric IPv4 address");
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) throw Error(ErrorKind::Io, "socket: " + LastErrorText());
  // No other program may bind the same port beside this one (the Windows meaning of
  // address reuse would let it).
  BOOL one = TRUE;
  ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&one), sizeof one);
  if (!Prepare(s) || ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(s, SOMAXCONN) != 0) {
    // Taken before closesocket, which may replace the last error.
    std::string why = LastErrorText();
    ::closesocket(s);
    throw Error(ErrorKind::Io, "cannot listen on " + address + ":" + std::to_string(port) + ": " + why);
  }
  int len = sizeof addr;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  *boundPort = ntohs(addr.sin_port);
  return static_cast<Socket>(s);
}

AcceptResult Accept(Socket listener, Socket* client, uint32_t* peer, std::string* peerText) {
  sockaddr_in addr{};
  int len = sizeof addr;
  SOCKET s = ::accept(S(listener), reinterpret_cast<sockaddr*>(&addr), &len);
  if (s == INVALID_SOCKET) {
    int e = WSAGetLastError();
    return e == WSAEMFILE || e == WSAENOBUFS ? AcceptResult::Exhausted : AcceptResult::None;
  }
  // A client socket left blocking could stall the one thread that serves everybody, so it is
  // closed and reported as None.
  if (!Prepare(s)) {
    ::closesocket(s);
    return AcceptResult::None;
  }
  char text[INET_ADDRSTRLEN] = "?";
  ::inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
  *client = static_cast<Socket>(s);
  *peer = ntohl(addr.sin_addr.s_addr);
  *peerText = text;
  return AcceptResult::Accepted;
}

namespace {
// Winsock takes the length as an int. A 3 GiB size would turn negative in the cast, so it is
// offered as 1 GiB, and the caller goes on from the count returned.
int Chunk(size_t size) { return static_cast<int>(size < (1u << 30) ? size : (1u << 30)); }
long Outcome(int r) {
  // Zero passes through unchanged: from recv it means that the peer closed.
  if (r != SOCKET_ERROR) return r;
  return WSAGetLastError() == WSAEWOULDBLOCK ? kWouldBlock : kFailed;
}
}  // namespace

long Receive(Socket s, char* buffer, size_t size) { return Outcome(::recv(S(s), buffer, Chunk(size), 0)); }

long Send(Socket s, const char* data, size_t size) { return Outcome(::send(S(s), data, Chunk(size), 0)); }

void ShutdownSend(Socket s) { ::shutdown(S(s), SD_SEND); }

void Close(Socket s) { ::closesocket(S(s)); }

bool Poll(std::vector<PollEntry>& entries, int timeoutMs) {
  std::vector<WSAPOLLFD> fds;
  // Skipped entries get no slot in fds, so this keeps the way back: for sockets {a, none, b} it
  // holds {0, 2}, and fds[1] answers for entries[2].
  std::vector<size_t> at;
  for (size_t i = 0; i < entries.size(); ++i) {
    // Cleared first, so skipped entries, and all of them when WSAPoll fails, read as not ready.
    entries[i].ready = false;
    if (entries[i].socket == kNoSocket) continue;
    WSAPOLLFD p{};
    p.fd = S(entries[i].socket);
    p.events = entries[i].read ? POLLRDNORM : POLLWRNORM;
    fds.push_back(p);
    at.push_back(i);
  }
  // WSAPoll rejects an empty set, so the wait is done by Sleep. The timeout must not be negative
  // here: -1 would become INFINITE.
  if (fds.empty()) {
    Sleep(static_cast<DWORD>(timeoutMs));
    return true;
  }
  int r = ::WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), timeoutMs);
  if (r == SOCKET_ERROR) return false;
  for (size_t k = 0; k < fds.size(); ++k) entries[at[k]].ready = fds[k].revents != 0;
  return true;
}

// A loopback datagram socket connected to itself: WSAPoll waits on sockets only.
Waker::Waker() {
  StartUp();
  SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) throw Error(ErrorKind::Io, "cannot create the wake-up socket: " + LastErrorText());
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The bind to port 0 lets the system pick a port, getsockname learns it, and connecting to that
  // address makes the socket its own peer. It then receives only what it sent itself, so datagrams
  // from other local programs do not wake the server.
  int len = sizeof addr;
  if (!Prepare(s) || ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
      ::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    std::string why = LastErrorText();
    ::closesocket(s);
    throw Error(ErrorKind::Io, "cannot create the wake-up socket: " + why);
  }
  // Both ends are one socket, which is why the destructor closes only read_.
  read_ = write_ = static_cast<Socket>(s);
}

Waker::~Waker() { ::closesocket(S(read_)); }

void Waker::wake() {
  // A failed send for lack of buffer space can be ignored, as the datagrams already queued keep
  // the socket readable.
  char b = 1;
  ::send(S(write_), &b, 1, 0);
}

void Waker::drain() {
  char buf[64];
  // Each recv takes one datagram, so the loop runs once per pending wake until the non-blocking
  // socket reports that none is left.
  while (::recv(S(read_), buf, sizeof buf, 0) > 0) {
  }
}

std::string LastErrorText() { return ErrorText(WSAGetLastError()); }

}  // namespace kw::appserver::net
