// The few socket operations the listener needs, once per platform (net_posix.cpp over BSD
// sockets and poll, net_win.cpp over Winsock and WSAPoll). Every socket is non-blocking;
// the listener's one thread waits on them with Poll and is woken by a Waker.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kw::appserver::net {

// A socket handle of either platform (a descriptor, or a Winsock SOCKET).
using Socket = std::intptr_t;
constexpr Socket kNoSocket = -1;

// Starts the platform's socket layer for the process (Winsock); raises kw::Error(Io).
void StartUp();

// A non-blocking listening socket on a numeric IPv4 address; port 0 picks a free port,
// returned in *boundPort. Makes room for `maxConnections` open sockets where the process
// has a limit on them. Raises kw::Error(Io).
Socket Listen(const std::string& address, uint16_t port, size_t maxConnections, uint16_t* boundPort);

enum class AcceptResult {
  Accepted,
  None,       // nothing waiting, or a connection that was reset before it was taken
  Exhausted,  // out of descriptors or memory: the system keeps the rest queued
};
// Takes one waiting connection, non-blocking, with the peer's IPv4 address (host order)
// and its text form.
AcceptResult Accept(Socket listener, Socket* client, uint32_t* peer, std::string* peerText);

// >0 bytes moved, 0 the peer closed (Receive only), kWouldBlock, or kFailed (reset, gone).
constexpr long kWouldBlock = -1;
constexpr long kFailed = -2;
long Receive(Socket s, char* buffer, size_t size);
long Send(Socket s, const char* data, size_t size);

void ShutdownSend(Socket s);
void Close(Socket s);

// One socket to wait on: `read` for readable (or closed), else writable. An entry whose
// socket is kNoSocket is skipped. After Poll, `ready` says whether it may go on.
struct PollEntry {
  Socket socket;
  bool read;
  bool ready = false;
};
// Waits at most timeoutMs; false on a failure other than an interruption.
bool Poll(std::vector<PollEntry>& entries, int timeoutMs);

// Wakes a Poll from any thread (and, natively, from a signal handler): its socket is
// readable after wake() until drain().
class Waker {
 public:
  Waker();  // raises kw::Error(Io)
  ~Waker();
  Waker(const Waker&) = delete;
  Waker& operator=(const Waker&) = delete;
  Socket socket() const { return read_; }
  void wake();
  void drain();

 private:
  Socket read_ = kNoSocket;
  Socket write_ = kNoSocket;
};

// The last socket failure as text ("connection refused", or the system's message).
std::string LastErrorText();

}  // namespace kw::appserver::net
