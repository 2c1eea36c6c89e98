// The bytes of one PostgreSQL statement, relayed through the server so that a message too
// large for a reply is refused before the client library holds any of it.
//
// The client library reads until the socket runs dry and sizes its buffer to a message's
// declared length, so counting bytes beside it cannot bound one row. For the time of one
// statement the relay stands between the library and the database instead: the session's
// socket number is moved onto one end of a private socket pair, the relay keeps the
// database's socket, and every message from the database passes through it once its
// declared length is known to be within the bound. A message past the bound is never
// forwarded: the relay stops there and the session is given up. A session over TLS reaches
// the library through the server's own TLS end instead (pg_tls.h), which applies the same
// bound for the whole session.
#pragma once

#include <libpq-fe.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace kw::appserver {

// The bound on each message of a stream from the database. Every message is a type byte,
// then a 32-bit big-endian length that counts itself and the body. The caller offers the
// bytes it has not yet cleared; whole headers within the bound clear them and their bodies,
// the first header past the bound stops the stream for good.
class MessageBound {
 public:
  explicit MessageBound(uint64_t maxMessageBytes) : max_(maxMessageBytes) {}
  enum class State { Open, TooLarge, Malformed };
  // How many of the `n` bytes at `p` may be forwarded; the rest (a part of a header, an
  // authentication request not yet whole, or a refused message) waits for more bytes or is
  // never forwarded.
  size_t clear(char* p, size_t n);
  // For a library that reaches a TLS session through the relay: the database's offer of
  // password exchanges bound to the TLS session is renamed into one the library does not
  // know (the library refuses such an offer outside TLS, and cannot bind to a TLS session
  // it does not see), so that it takes the plain exchange.
  void hideChannelBinding() { hideBinding_ = true; }
  State state() const { return state_; }
  // The type byte of the message refused (`D` for a row), valid in TooLarge.
  char refusedType() const { return refusedType_; }
  // True when no message is under way: every byte offered was cleared to its end.
  bool atBoundary() const { return bodyLeft_ == 0; }
  // The session's process number and secret key as the database announced them (the
  // message that a cancel request must repeat); false before it came.
  bool cancelKey(uint32_t* pid, uint32_t* secret) const;

 private:
  uint64_t max_;
  uint64_t bodyLeft_ = 0;
  State state_ = State::Open;
  char refusedType_ = 0;
  char key_[8] = {};
  int keyHave_ = -1;  // bytes of the key message's body seen; -1 outside it
  bool keyKnown_ = false;
  bool hideBinding_ = false;
};

class PgRelay {
 public:
  // Puts a relay between `conn` and its database; the session must be plain (the library
  // itself speaks no TLS or GSSAPI encryption) and idle (no message under way). Raises kw::Error(Server) when the
  // system refuses a socket.
  static std::unique_ptr<PgRelay> Insert(PGconn* conn, uint64_t maxMessageBytes);
  // Gives the session back its own socket when nothing is left in the relay; otherwise
  // (a refused message, bytes still in the pair) the session is broken and must be closed.
  ~PgRelay();
  PgRelay(const PgRelay&) = delete;
  PgRelay& operator=(const PgRelay&) = delete;

  enum class Step {
    Moved,     // bytes moved one way or the other
    Idle,      // nothing moved within the wait
    TooLarge,  // a message from the database passes the bound: nothing of it was forwarded
    Failed,    // the system failed
  };
  // Waits at most `timeoutMs` for bytes in either direction and moves what it can.
  Step pump(int timeoutMs);
  // The type byte of the message refused (`D` for a row), valid after TooLarge.
  char refusedType() const { return bound_.refusedType(); }
  // True when the session may keep its own socket back: nothing held, nothing refused.
  bool restore();

 private:
  PgRelay(PGconn* conn, int sessionFd, int databaseFd, int relayFd, uint64_t maxMessageBytes);
  bool fromDatabase();
  bool toDatabase();

  struct Buffer {
    std::unique_ptr<char[]> bytes;
    size_t begin = 0, end = 0;
  };
  static constexpr size_t kBufferSize = 65536;

  PGconn* conn_;
  int sessionFd_;       // the library's socket number, now one end of the pair
  int databaseFd_;      // the database's socket
  int relayFd_;         // the relay's end of the pair
  Buffer down_, up_;    // database -> library, library -> database
  size_t checked_ = 0;  // down_ is cleared for forwarding up to here
  MessageBound bound_;
  bool broken_ = false;
  bool databaseClosed_ = false;
  bool shutDown_ = false;
  bool restored_ = false;
};

}  // namespace kw::appserver
