// The bytes of one PostgreSQL statement, relayed through the server so that a message too
// large for a reply is refused before the client library holds any of it.
//
// The client library reads until the socket runs dry and sizes its buffer to a message's
// declared length, so counting bytes beside it cannot bound one row. For the time of one
// statement the relay stands between the library and the database instead: the session's
// socket number is moved onto one end of a private socket pair, the relay keeps the
// database's socket, and every message from the database passes through it once its
// declared length is known to be within the bound. A message past the bound is never
// forwarded: the relay stops there and the session is given up. An encrypted session (TLS
// or GSSAPI) cannot be parsed, so it is not relayed (the caller bounds it otherwise).
#pragma once

#include <libpq-fe.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace kw::appserver {

class PgRelay {
 public:
  // Puts a relay between `conn` and its database; null when the session is encrypted. The
  // session must be idle (no message under way). Raises kw::Error(Server) when the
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
  char refusedType() const { return refusedType_; }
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
  int sessionFd_;   // the library's socket number, now one end of the pair
  int databaseFd_;  // the database's socket
  int relayFd_;     // the relay's end of the pair
  uint64_t maxMessage_;
  Buffer down_, up_;       // database -> library, library -> database
  size_t checked_ = 0;     // down_ is cleared for forwarding up to here
  uint64_t bodyLeft_ = 0;  // bytes of the current message's body not yet cleared
  char refusedType_ = 0;
  bool refused_ = false;
  bool broken_ = false;
  bool databaseClosed_ = false;
  bool shutDown_ = false;
  bool restored_ = false;
};

}  // namespace kw::appserver
