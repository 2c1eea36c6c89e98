#include "appserver/pg_relay.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/error.h"

namespace kw::appserver {

namespace {

// Every message from the database: a type byte, then a 32-bit big-endian length that
// counts itself and the body.
constexpr size_t kHeaderBytes = 5;

uint32_t BigEndian32(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return (uint32_t{u[0]} << 24) | (uint32_t{u[1]} << 16) | (uint32_t{u[2]} << 8) | uint32_t{u[3]};
}

// In an authentication request (type R) asking for a password exchange (code 10), the
// names of the mechanisms offered follow, each ended by a zero byte, the list by an empty one.
constexpr uint32_t kSaslRequest = 10;
constexpr uint32_t kLargestAuthRequest = 1024;
constexpr char kBoundMechanism[] = "SCRAM-SHA-256-PLUS";
constexpr char kUnknownMechanism[] = "none-channel-bound";  // the same length: no length to mend
static_assert(sizeof kBoundMechanism == sizeof kUnknownMechanism);

void HideMechanism(char* body, size_t size) {
  if (size < 4 || BigEndian32(body) != kSaslRequest) return;
  for (size_t at = 4; at < size && body[at];) {
    size_t len = strnlen(body + at, size - at);
    if (len + 1 == sizeof kBoundMechanism && std::memcmp(body + at, kBoundMechanism, len) == 0)
      std::memcpy(body + at, kUnknownMechanism, len);
    at += len + 1;
  }
}

}  // namespace

size_t MessageBound::clear(char* p, size_t n) {
  size_t at = 0;
  while (state_ == State::Open && at < n) {
    if (bodyLeft_) {
      size_t take = static_cast<size_t>(std::min<uint64_t>(bodyLeft_, n - at));
      for (size_t i = 0; keyHave_ >= 0 && i < take; ++i) {
        key_[keyHave_++] = p[at + i];
        if (keyHave_ == 8) {
          keyHave_ = -1;
          keyKnown_ = true;
        }
      }
      at += take;
      bodyLeft_ -= take;
      continue;
    }
    if (n - at < kHeaderBytes) break;  // the rest of the header comes later
    uint32_t length = BigEndian32(p + at + 1);
    if (length < 4) {
      state_ = State::Malformed;
      break;
    }
    if (length > max_) {  // refused before anyone sees its header
      state_ = State::TooLarge;
      refusedType_ = p[at];
      break;
    }
    if (hideBinding_ && p[at] == 'R' && length <= kLargestAuthRequest) {
      if (n - at < 1 + size_t{length}) break;  // mended whole, or not at all
      HideMechanism(p + at + kHeaderBytes, length - 4);
    }
    keyHave_ = p[at] == 'K' && length == 12 ? 0 : -1;
    at += kHeaderBytes;
    bodyLeft_ = length - 4;
  }
  return at;
}

bool MessageBound::cancelKey(uint32_t* pid, uint32_t* secret) const {
  if (!keyKnown_) return false;
  *pid = BigEndian32(key_);
  *secret = BigEndian32(key_ + 4);
  return true;
}

namespace {

size_t Pending(int fd) {
  int n = 0;
  return ::ioctl(fd, FIONREAD, &n) == 0 ? static_cast<size_t>(std::max(n, 0)) : 1;
}

}  // namespace

std::unique_ptr<PgRelay> PgRelay::Insert(PGconn* conn, uint64_t maxMessageBytes) {
  int session = PQsocket(conn);
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0)
    throw Error(ErrorKind::Server,
                std::string("cannot relay the PostgreSQL session: ") + std::strerror(errno));
  int database = ::fcntl(session, F_DUPFD_CLOEXEC, 0);
  // The library's socket number now names its end of the pair, in one step.
  if (database < 0 || ::dup3(pair[0], session, O_CLOEXEC) < 0) {
    int e = errno;
    if (database >= 0) ::close(database);
    ::close(pair[0]);
    ::close(pair[1]);
    throw Error(ErrorKind::Server, std::string("cannot relay the PostgreSQL session: ") + std::strerror(e));
  }
  ::close(pair[0]);
  // The relay moves bytes only while the caller pumps it: the library must never wait on
  // its socket for room (a long statement text fills the pair).
  PQsetnonblocking(conn, 1);
  return std::unique_ptr<PgRelay>(new PgRelay(conn, session, database, pair[1], maxMessageBytes));
}

PgRelay::PgRelay(PGconn* conn, int sessionFd, int databaseFd, int relayFd, uint64_t maxMessageBytes)
    : conn_(conn),
      sessionFd_(sessionFd),
      databaseFd_(databaseFd),
      relayFd_(relayFd),
      bound_(maxMessageBytes) {
  down_.bytes.reset(new char[kBufferSize]);
  up_.bytes.reset(new char[kBufferSize]);
}

PgRelay::~PgRelay() {
  if (restored_) return;
  // The session stays on the pair, whose other end closes here, and the database's
  // connection ends with its last descriptor: the library sees a lost connection and the
  // database stops sending.
  ::close(relayFd_);
  ::close(databaseFd_);
}

bool PgRelay::restore() {
  if (restored_) return true;
  if (broken_ || bound_.state() != MessageBound::State::Open || databaseClosed_ || !bound_.atBoundary() ||
      down_.begin != down_.end || up_.begin != up_.end)
    return false;
  if (PQflush(conn_) != 0 || Pending(sessionFd_) || Pending(relayFd_)) return false;
  if (::dup3(databaseFd_, sessionFd_, O_CLOEXEC) < 0) return false;
  ::close(databaseFd_);
  ::close(relayFd_);
  restored_ = true;
  PQsetnonblocking(conn_, 0);
  return true;
}

PgRelay::Step PgRelay::pump(int timeoutMs) {
  if (broken_) return Step::Failed;
  if (bound_.state() == MessageBound::State::TooLarge) return Step::TooLarge;
  if (PQflush(conn_) < 0) return Step::Failed;  // the library's own output into the pair
  // The library's own end is watched too: one read of the library may leave bytes there,
  // and the caller reads them when this returns.
  pollfd p[3] = {{databaseFd_, 0, 0}, {relayFd_, 0, 0}, {sessionFd_, POLLIN, 0}};
  if (down_.end < kBufferSize && !databaseClosed_) p[0].events |= POLLIN;
  if (up_.begin < up_.end) p[0].events |= POLLOUT;
  if (up_.end < kBufferSize) p[1].events |= POLLIN;
  if (down_.begin < checked_) p[1].events |= POLLOUT;
  int n = ::poll(p, 3, timeoutMs);
  if (n < 0) return errno == EINTR ? Step::Idle : Step::Failed;
  if (n == 0) return Step::Idle;
  if ((p[0].revents & (POLLIN | POLLHUP | POLLERR)) && !fromDatabase()) return Step::Failed;
  if (bound_.state() == MessageBound::State::TooLarge) return Step::TooLarge;
  return toDatabase() ? Step::Moved : Step::Failed;
}

// Reads what the database sent, clears whole messages within the bound and forwards them.
bool PgRelay::fromDatabase() {
  if (down_.end == kBufferSize) return true;
  ssize_t got = ::recv(databaseFd_, down_.bytes.get() + down_.end, kBufferSize - down_.end, 0);
  if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
    broken_ = true;
    return false;
  }
  if (got == 0) databaseClosed_ = true;  // what came before the end still reaches the library
  if (got > 0) down_.end += static_cast<size_t>(got);
  checked_ += bound_.clear(down_.bytes.get() + checked_, down_.end - checked_);
  if (bound_.state() == MessageBound::State::Malformed) {
    broken_ = true;
    return false;
  }
  return true;
}

// Hands the cleared bytes to the library and the library's bytes to the database.
bool PgRelay::toDatabase() {
  auto failed = [](ssize_t n) { return n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR; };
  if (down_.begin < checked_) {
    ssize_t n = ::send(relayFd_, down_.bytes.get() + down_.begin, checked_ - down_.begin, MSG_NOSIGNAL);
    if (failed(n)) return !(broken_ = true);
    if (n > 0) down_.begin += static_cast<size_t>(n);
    if (down_.begin == checked_) {  // keep only a part of a header that came early
      std::memmove(down_.bytes.get(), down_.bytes.get() + checked_, down_.end - checked_);
      down_.end -= checked_;
      down_.begin = checked_ = 0;
    }
  }
  // The database's end reaches the library once all it sent before has: the library then
  // reports the lost connection itself.
  if (databaseClosed_ && down_.begin == checked_ && !shutDown_) {
    ::shutdown(relayFd_, SHUT_WR);
    shutDown_ = true;
  }
  if (up_.end < kBufferSize) {
    ssize_t n = ::recv(relayFd_, up_.bytes.get() + up_.end, kBufferSize - up_.end, 0);
    if (n == 0 || failed(n)) return !(broken_ = true);
    if (n > 0) up_.end += static_cast<size_t>(n);
  }
  if (up_.begin < up_.end) {
    ssize_t n = ::send(databaseFd_, up_.bytes.get() + up_.begin, up_.end - up_.begin, MSG_NOSIGNAL);
    if (failed(n)) return !(broken_ = true);
    if (n > 0) up_.begin += static_cast<size_t>(n);
    if (up_.begin == up_.end) up_.begin = up_.end = 0;
  }
  return true;
}

}  // namespace kw::appserver
