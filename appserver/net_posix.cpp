/*
 * Implements the calls of net.h over BSD sockets and poll. Listen yields a descriptor to wait on
 * with Poll; when it is ready, Accept takes a client from it, and Receive and Send move bytes
 * until kWouldBlock says to poll again. Descriptors get their non-blocking and close-on-exec flags
 * in the call that creates them, so no child process can inherit one in between. Setup failures
 * throw, while failures on a live connection come back as result codes.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "appserver/net.h"
#include "base/error.h"

namespace kw::appserver::net {

void StartUp() {}

Socket Listen(const std::string& address, uint16_t port, size_t maxConnections, uint16_t* boundPort) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  if (::inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1)
    throw Error(ErrorKind::Io, "listen address '" + address + "' is not a numeric IPv4 address");
  // Held and draining connections, and the files of the queries, each take a descriptor.
  rlimit files{};
  // For 1000 connections this asks for 2064 descriptors. The soft limit can rise only as far as
  // the hard one, and a refusal is not an error: Accept reports Exhausted when descriptors run
  // out.
  rlim_t need = static_cast<rlim_t>(maxConnections) * 2 + 64;
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < need) {
    files.rlim_cur = files.rlim_max < need ? files.rlim_max : need;
    ::setrlimit(RLIMIT_NOFILE, &files);
  }
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) throw Error(ErrorKind::Io, std::string("socket: ") + std::strerror(errno));
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 1024) != 0) {
    // Read the text before close, which may overwrite errno.
    std::string why = std::strerror(errno);
    ::close(fd);
    throw Error(ErrorKind::Io, "cannot listen on " + address + ":" + std::to_string(port) + ": " + why);
  }
  // With port 0 the kernel chose the port, so the real one is read back from the socket.
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  *boundPort = ntohs(addr.sin_port);
  return fd;
}

AcceptResult Accept(Socket listener, Socket* client, uint32_t* peer, std::string* peerText) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  int fd = ::accept4(static_cast<int>(listener), reinterpret_cast<sockaddr*>(&addr), &len,
                     SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0)
    return errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM ? AcceptResult::Exhausted
                                                                                     : AcceptResult::None;
  char text[INET_ADDRSTRLEN] = "?";
  ::inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
  *client = fd;
  *peer = ntohl(addr.sin_addr.s_addr);
  *peerText = text;
  return AcceptResult::Accepted;
}

long Receive(Socket s, char* buffer, size_t size) {
  while (true) {
    ssize_t r = ::recv(static_cast<int>(s), buffer, size, 0);
    if (r >= 0) return static_cast<long>(r);
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? kWouldBlock : kFailed;
  }
}

long Send(Socket s, const char* data, size_t size) {
  while (true) {
    // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE, reported as kFailed, instead of
    // raising SIGPIPE.
    ssize_t r = ::send(static_cast<int>(s), data, size, MSG_NOSIGNAL);
    if (r >= 0) return static_cast<long>(r);
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? kWouldBlock : kFailed;
  }
}

void ShutdownSend(Socket s) { ::shutdown(static_cast<int>(s), SHUT_WR); }

void Close(Socket s) { ::close(static_cast<int>(s)); }

bool Poll(std::vector<PollEntry>& entries, int timeoutMs) {
  std::vector<pollfd> fds;
  fds.reserve(entries.size());
  // poll ignores a negative descriptor and leaves its revents 0, so skipped entries keep their
  // place and fds[i] always belongs to entries[i].
  for (const PollEntry& e : entries)
    fds.push_back({e.socket == kNoSocket ? -1 : static_cast<int>(e.socket),
                   e.read ? short(POLLIN) : short(POLLOUT), 0});
  int r = ::poll(fds.data(), fds.size(), timeoutMs);
  // Errors and hang-ups count as ready too, so that the next Receive or Send finds out about them.
  // After a timeout or failure no entry is ready.
  for (size_t i = 0; i < entries.size(); ++i) entries[i].ready = r > 0 && fds[i].revents != 0;
  return r >= 0 || errno == EINTR;
}

Waker::Waker() {
  int p[2];
  if (::pipe2(p, O_CLOEXEC | O_NONBLOCK) != 0)
    throw Error(ErrorKind::Io, std::string("cannot create a pipe: ") + std::strerror(errno));
  read_ = p[0];
  write_ = p[1];
}

Waker::~Waker() {
  ::close(static_cast<int>(read_));
  ::close(static_cast<int>(write_));
}

// Only write(2): safe in a signal handler.
void Waker::wake() {
  // If the pipe is full the write fails, but the bytes already in it keep the read end readable,
  // so no wake-up is lost.
  char b = 1;
  ssize_t ignored = ::write(static_cast<int>(write_), &b, 1);
  (void)ignored;
}

void Waker::drain() {
  char buf[64];
  // Empties the pipe, so many wakes merge into one; the non-blocking read ends the loop.
  while (::read(static_cast<int>(read_), buf, sizeof buf) > 0) {
  }
}

std::string LastErrorText() { return std::strerror(errno); }

}  // namespace kw::appserver::net
