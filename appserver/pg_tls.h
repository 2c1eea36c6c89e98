// A PostgreSQL session over TCP whose TLS the server ends itself, so that every message of
// the session meets the reply bound (MessageBound, pg_relay.h) before the client library
// holds any of it.
//
// Through TLS only the library could read the messages, and it buffers a whole one (a row
// of a gigabyte) before anyone may look. So the server makes the TLS session to the
// database itself, with the checks the URL's sslmode asks for, and the library speaks the
// plain protocol to a thread of the server over a local socket in a folder only the server
// may enter. The thread decrypts what the database sends, clears each message against the
// bound and forwards it; what the library sends (the startup, the password exchange, the
// statements) goes on inside TLS. A message past the bound is never forwarded: the thread
// closes both ends, the library reports a lost connection and refusedType() says why. The
// thread runs for the whole session: connect, settings, statements and reset alike.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kw::appserver {

using PgParams = std::vector<std::pair<std::string, std::string>>;

// One database address the URL names: a TCP host (name and, from hostaddr, the numeric
// address to use instead of looking the name up) or a local socket folder.
struct PgEndpoint {
  std::string host;  // the name the certificate must carry (verify-full); empty with hostaddr only
  std::string addr;  // hostaddr, if given
  std::string port;
};

// What a database URL asks for, as the server connects it.
struct PgTarget {
  // Parses the URL (libpq's URI or key=value form) with the environment's defaults as the
  // library applies them. Raises kw::Error(Server) for a URL the server cannot honour,
  // naming the parameter (the message never repeats the URL: it may hold a password).
  static PgTarget Parse(const std::string& url);

  enum class Way {
    Direct,            // a local socket, or sslmode=disable: the library connects, plain
    Relayed,           // TLS (or prefer's fallback to plain) through PgTlsSession
    DirectThenRelayed  // sslmode=allow: plain first, TLS through the relay if that fails
  };
  Way way = Way::Direct;
  PgParams direct;   // settings for the library connecting by itself
  PgParams relayed;  // settings for the library minus address and TLS (the relay adds them)
  std::vector<PgEndpoint> endpoints;
  // TLS settings in libpq's meaning; empty means libpq's default.
  std::string sslmode, sslrootcert, sslcrl, sslcrldir, sslcert, sslkey, sslpassword, minVersion, maxVersion;
  bool sni = true;
  int connectTimeoutS = 10;  // per address; 0 waits without end
  // For the password file, which the library cannot match to the relay's socket.
  std::string password, user, dbname, passfile;
};

class PgTlsSession {
 public:
  // Connects to the first endpoint that answers, makes the TLS session (or the plain one
  // that sslmode=prefer settles for when the database offers no TLS) and starts the
  // thread that relays it. Raises kw::Error(Server) with the reasons when none answers.
  static std::unique_ptr<PgTlsSession> Open(const PgTarget& target, uint64_t maxMessageBytes);
  // Ends the relay; close the library's session first.
  ~PgTlsSession();
  PgTlsSession(const PgTlsSession&) = delete;
  PgTlsSession& operator=(const PgTlsSession&) = delete;

  // The target's library settings pointed at the relay's local socket.
  PgParams libraryParams(const PgTarget& target) const;
  // True when `fd` (the library's socket) is connected to the relay: a hostaddr from the
  // environment would send the library around it.
  bool isRelaySocket(int fd) const;
  // The type byte of the message refused for its size (`D` for a row); 0 while none was.
  char refusedType() const { return refusedType_.load(std::memory_order_acquire); }
  // Asks the database to cancel the session's running statement, over TLS as the session
  // itself (a cancel request carries the session's secret key). Waits at most a few seconds.
  void cancel();

 private:
  struct Tls;  // the TLS context and what its checks need, shared with cancel requests
  PgTlsSession() = default;
  void run(uint64_t maxMessageBytes);
  bool acceptLibrary();
  void relay(uint64_t maxMessageBytes);
  void removeSocket();

  std::shared_ptr<Tls> tls_;  // null for a plain session (prefer, database without TLS)
  struct Connection;
  std::unique_ptr<Connection> db_;  // the relay thread's own
  std::vector<char> dbAddr_;        // where cancel requests go: the session's address
  std::string dbHost_;              // and the name its certificate was checked for
  std::string dir_, socketPath_;
  int listenFd_ = -1, libraryFd_ = -1, wake_[2] = {-1, -1};
  int acceptTimeoutMs_ = 10000;
  size_t endpoint_ = 0;  // the target's endpoint that answered
  std::atomic<char> refusedType_{0};
  std::atomic<uint64_t> cancelKey_{0};  // process number << 32 | secret, once known
  std::atomic<bool> cancelKnown_{false};
  std::thread thread_;
};

}  // namespace kw::appserver
