#include "appserver/pg_tls.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <libpq-fe.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>

#include "appserver/pg_relay.h"
#include "base/error.h"

namespace kw::appserver {

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void Fail(const std::string& message) { throw Error(ErrorKind::Server, message); }

// The protocol's request codes: TLS first (answered by one byte, S or N), and a cancel.
constexpr uint32_t kSslRequestCode = 80877103;
constexpr uint32_t kCancelRequestCode = 80877102;
constexpr const char* kLocalPort = "5432";  // names the relay's socket file only
constexpr size_t kBufferSize = 262144;      // each way: a few TLS records read ahead per system call
constexpr int kCancelWaitMs = 5000;

void PutBigEndian32(char* p, uint32_t v) {
  p[0] = static_cast<char>(v >> 24);
  p[1] = static_cast<char>(v >> 16);
  p[2] = static_cast<char>(v >> 8);
  p[3] = static_cast<char>(v);
}

std::vector<std::string> SplitList(const std::string& s) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t comma = s.find(',', start);
    parts.push_back(s.substr(start, comma - start));
    if (comma == std::string::npos) return parts;
    start = comma + 1;
  }
}

bool IsLocalSocket(const std::string& host) { return !host.empty() && (host[0] == '/' || host[0] == '@'); }

bool IsAddressLiteral(const std::string& host) {
  unsigned char buf[sizeof(in6_addr)];
  return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

// The user's home folder as the library finds it, with a slash; empty when there is none.
std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  std::string h = home && *home ? home : "";
  if (h.empty()) {
    if (const passwd* pw = getpwuid(geteuid())) h = pw->pw_dir;
  }
  return h.empty() ? "" : h + "/";
}

// Where the library looks for the user's certificates.
std::string PostgresFolder() {
  std::string home = HomeFolder();
  return home.empty() ? "" : home + ".postgresql/";
}

bool FileExists(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

std::string OpenSslError() {
  unsigned long e = ERR_get_error();
  ERR_clear_error();
  if (!e) return "the TLS handshake failed";
  char buf[256];
  ERR_error_string_n(e, buf, sizeof buf);
  const char* reason = ERR_reason_error_string(e);
  return reason ? reason : buf;
}

int MsLeft(Clock::time_point deadline) {
  if (deadline == Clock::time_point::max()) return -1;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
}

// Waits for `events` on `fd` until the deadline; false when it passed.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, MsLeft(deadline));
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) return false;
  }
}

// TLS writes through the socket without MSG_NOSIGNAL: a database gone away would raise
// SIGPIPE in the writing thread, which a library must not end the process with. The signal
// is held back while the guard lives and one it caused is taken away unseen.
class SigpipeHeld {
 public:
  SigpipeHeld() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
  }
  ~SigpipeHeld() {
    sigset_t pending;
    timespec now{0, 0};
    if (sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) && !sigismember(&old_, SIGPIPE))
      sigtimedwait(&pipe_, nullptr, &now);
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SigpipeHeld(const SigpipeHeld&) = delete;
  SigpipeHeld& operator=(const SigpipeHeld&) = delete;

 private:
  sigset_t pipe_, old_;
};

struct FdCloser {
  int fd = -1;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
  int release() { return std::exchange(fd, -1); }
};

// A non-blocking TCP connection to one address within the deadline; -1 with `error` set.
int ConnectTcp(const sockaddr* addr, socklen_t len, Clock::time_point deadline, std::string* error) {
  FdCloser fd{::socket(addr->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)};
  if (fd.fd < 0) {
    *error = std::strerror(errno);
    return -1;
  }
  int one = 1;
  ::setsockopt(fd.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  ::setsockopt(fd.fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
  if (::connect(fd.fd, addr, len) != 0) {
    if (errno != EINPROGRESS) {
      *error = std::strerror(errno);
      return -1;
    }
    if (!WaitFor(fd.fd, POLLOUT, deadline)) {
      *error = "no answer within the connect timeout";
      return -1;
    }
    int err = 0;
    socklen_t n = sizeof err;
    ::getsockopt(fd.fd, SOL_SOCKET, SO_ERROR, &err, &n);
    if (err) {
      *error = std::strerror(err);
      return -1;
    }
  }
  return fd.release();
}

bool SendAll(int fd, const char* p, size_t n, Clock::time_point deadline) {
  while (n) {
    ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w > 0) {
      p += w;
      n -= static_cast<size_t>(w);
    } else if (w < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (!WaitFor(fd, POLLOUT, deadline)) return false;
    } else {
      return false;
    }
  }
  return true;
}

// Asks the database for TLS: its one-byte answer (S or N), or 0 when none came. Only that
// byte is read: whatever follows belongs to the handshake, never to the protocol.
char RequestTls(int fd, Clock::time_point deadline) {
  char request[8];
  PutBigEndian32(request, 8);
  PutBigEndian32(request + 4, kSslRequestCode);
  if (!SendAll(fd, request, sizeof request, deadline)) return 0;
  for (;;) {
    char answer;
    ssize_t n = ::recv(fd, &answer, 1, 0);
    if (n == 1) return answer;
    if (n == 0 || (errno != EAGAIN && errno != EINTR)) return 0;
    if (!WaitFor(fd, POLLIN, deadline)) return 0;
  }
}

struct SslFree {
  void operator()(SSL* s) const { SSL_free(s); }
};
using SslPtr = std::unique_ptr<SSL, SslFree>;

int NoPassword(char*, int, int, void*) { return -1; }  // never a prompt on the terminal

int GivenPassword(char* buf, int size, int, void* user) {
  const auto* password = static_cast<const std::string*>(user);
  if (password->size() >= static_cast<size_t>(size)) return -1;
  std::memcpy(buf, password->data(), password->size());
  return static_cast<int>(password->size());
}

int ProtocolVersion(const std::string& name, const char* parameter, int absent) {
  static const std::map<std::string, int> versions = {{"TLSv1", TLS1_VERSION},
                                                      {"TLSv1.1", TLS1_1_VERSION},
                                                      {"TLSv1.2", TLS1_2_VERSION},
                                                      {"TLSv1.3", TLS1_3_VERSION}};
  if (name.empty()) return absent;
  auto it = versions.find(name);
  if (it == versions.end())
    Fail(std::string("the URL's ") + parameter + " is not one of TLSv1, TLSv1.1, TLSv1.2, TLSv1.3");
  return it->second;
}

// The password file's entry for one address (host:port:database:user:password, `*` for
// any, `\` taking the next character as it is), as the library would find it: the library
// itself sees only the relay's socket. A file others may read is not used.
std::string PasswordFor(const std::string& file, const std::string& host, const std::string& port,
                        const std::string& db, const std::string& user) {
  struct stat st;
  if (file.empty() || ::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 077)) return "";
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields(1);
    for (size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '\\' && i + 1 < line.size()) fields.back() += line[++i];
      else if (line[i] == ':' && fields.size() < 5) fields.emplace_back();
      else fields.back() += line[i];
    }
    if (fields.size() != 5) continue;
    auto matches = [](const std::string& field, const std::string& v) { return field == "*" || field == v; };
    if (matches(fields[0], host) && matches(fields[1], port) && matches(fields[2], db) &&
        matches(fields[3], user))
      return fields[4];
  }
  return "";
}

}  // namespace

// The TLS context of one target: root certificates and revocation lists when the checks
// need them, the client's certificate and key when there is one; and what each handshake
// checks on top.
struct PgTlsSession::Tls {
  struct CtxFree {
    void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
  };
  std::unique_ptr<SSL_CTX, CtxFree> ctx;
  std::string sslmode;   // prefer, allow, require, verify-ca, verify-full
  std::string rootFile;  // where the root certificates were looked for
  bool verifyChain = false;
  bool verifyHost = false;
  bool sni = true;

  static std::shared_ptr<Tls> Make(const PgTarget& t) {
    auto tls = std::make_shared<Tls>();
    tls->sslmode = t.sslmode;
    tls->sni = t.sni;
    tls->ctx.reset(SSL_CTX_new(TLS_client_method()));
    SSL_CTX* ctx = tls->ctx.get();
    if (!ctx) Fail("cannot set up TLS: " + OpenSslError());
    SSL_CTX_set_min_proto_version(ctx,
                                  ProtocolVersion(t.minVersion, "ssl_min_protocol_version", TLS1_2_VERSION));
    SSL_CTX_set_max_proto_version(ctx, ProtocolVersion(t.maxVersion, "ssl_max_protocol_version", 0));
    SSL_CTX_set_options(ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
    SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    SSL_CTX_set_read_ahead(ctx, 1);  // several records per read from the socket
    SSL_CTX_set_default_passwd_cb(ctx, NoPassword);
    std::string folder = PostgresFolder();
    bool verify = t.sslmode == "verify-ca" || t.sslmode == "verify-full";

    // Root certificates: the URL's file, else the user's; "system" for the system's own
    // (which only verify-full makes safe). Where the file exists, every mode checks the chain.
    tls->rootFile = t.sslrootcert.empty() && !folder.empty() ? folder + "root.crt" : t.sslrootcert;
    if (tls->rootFile == "system") {
      if (SSL_CTX_set_default_verify_paths(ctx) != 1)
        Fail("cannot load the system's root certificates: " + OpenSslError());
      tls->verifyChain = true;
    } else if (FileExists(tls->rootFile)) {
      if (SSL_CTX_load_verify_locations(ctx, tls->rootFile.c_str(), nullptr) != 1)
        Fail("cannot read the root certificates in " + tls->rootFile + ": " + OpenSslError());
      std::string crl = t.sslcrl.empty() && t.sslcrldir.empty() && !folder.empty() ? folder + "root.crl"
                                                                                   : t.sslcrl;
      bool haveCrl = FileExists(crl), haveCrlDir = FileExists(t.sslcrldir);
      if (haveCrl || haveCrlDir) {
        X509_STORE* store = SSL_CTX_get_cert_store(ctx);
        if (X509_STORE_load_locations(store, haveCrl ? crl.c_str() : nullptr,
                                      haveCrlDir ? t.sslcrldir.c_str() : nullptr) != 1)
          Fail("cannot read the certificate revocation list " + (haveCrl ? crl : t.sslcrldir) + ": " +
               OpenSslError());
        X509_STORE_set_flags(store, X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL);
      }
      tls->verifyChain = true;
    } else if (verify) {
      Fail("sslmode=" + t.sslmode + " needs the root certificate file " +
           (tls->rootFile.empty() ? std::string("(sslrootcert)") : tls->rootFile) + ", which does not exist");
    }
    if (tls->verifyChain) SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    tls->verifyHost = t.sslmode == "verify-full";

    // The client's certificate, when the URL names one or the user has one; its key may
    // be read by its owner alone.
    std::string cert = t.sslcert.empty() && !folder.empty() ? folder + "postgresql.crt" : t.sslcert;
    if (FileExists(cert)) {
      if (SSL_CTX_use_certificate_chain_file(ctx, cert.c_str()) != 1)
        Fail("cannot read the client certificate " + cert + ": " + OpenSslError());
      std::string key = t.sslkey.empty() && !folder.empty() ? folder + "postgresql.key" : t.sslkey;
      struct stat st;
      if (key.empty() || ::stat(key.c_str(), &st) != 0)
        Fail("the client certificate " + cert + " has no key file " + key);
      if (!S_ISREG(st.st_mode)) Fail("the client key " + key + " is not a regular file");
      if ((st.st_uid == geteuid() && (st.st_mode & 077)) || (st.st_uid == 0 && (st.st_mode & 037)))
        Fail("the client key " + key + " may be read by others; allow its owner alone (chmod 600)");
      SSL_CTX_set_default_passwd_cb(ctx, GivenPassword);
      SSL_CTX_set_default_passwd_cb_userdata(ctx, const_cast<std::string*>(&t.sslpassword));
      int loaded = SSL_CTX_use_PrivateKey_file(ctx, key.c_str(), SSL_FILETYPE_PEM);
      SSL_CTX_set_default_passwd_cb(ctx, NoPassword);
      SSL_CTX_set_default_passwd_cb_userdata(ctx, nullptr);
      if (loaded != 1 || SSL_CTX_check_private_key(ctx) != 1)
        Fail("cannot use the client key " + key + ": " + OpenSslError());
    }
    return tls;
  }

  // The TLS session on a connected socket whose database answered S, with this target's
  // checks; null with `error` set.
  SslPtr handshake(int fd, const std::string& host, Clock::time_point deadline, std::string* error) const {
    ERR_clear_error();
    SslPtr ssl(SSL_new(ctx.get()));
    if (!ssl || SSL_set_fd(ssl.get(), fd) != 1) {
      *error = OpenSslError();
      return nullptr;
    }
    bool literal = IsAddressLiteral(host);
    if (sni && !literal && !host.empty()) SSL_set_tlsext_host_name(ssl.get(), host.c_str());
    if (verifyHost) {
      X509_VERIFY_PARAM* param = SSL_get0_param(ssl.get());
      X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
      if ((literal ? X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str())
                   : SSL_set1_host(ssl.get(), host.c_str())) != 1) {
        *error = "cannot check the certificate against the host name " + host;
        return nullptr;
      }
    }
    for (;;) {
      int r = SSL_connect(ssl.get());
      if (r == 1) return ssl;
      int e = SSL_get_error(ssl.get(), r);
      if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
        if (WaitFor(fd, e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline)) continue;
        *error = "no TLS handshake within the connect timeout";
        return nullptr;
      }
      long verified = SSL_get_verify_result(ssl.get());
      if (verified == X509_V_ERR_HOSTNAME_MISMATCH || verified == X509_V_ERR_IP_ADDRESS_MISMATCH)
        *error = "its certificate is not for the host name " + host + " (sslmode=verify-full)";
      else if (verified != X509_V_OK)
        *error = "its certificate is not trusted by the root certificates in " + rootFile + ": " +
                 X509_verify_cert_error_string(verified);
      else *error = "TLS failed: " + OpenSslError();
      return nullptr;
    }
  }
};

// The database's side of the session: the socket, and the TLS session on it if any.
struct PgTlsSession::Connection {
  FdCloser fd;
  SslPtr ssl;

  // What was read (> 0), 0 at the end, -1 when it would wait (`wantWrite`: for room to
  // send, as TLS may need), -2 when the connection failed.
  long read(char* p, size_t n, bool* wantWrite) {
    *wantWrite = false;
    if (!ssl) return Outcome(::recv(fd.fd, p, n, 0));
    size_t got = 0;
    int ok = SSL_read_ex(ssl.get(), p, n, &got);
    return Outcome(ok, got, true, wantWrite);
  }
  // What was written (> 0), -1 when it would wait (`wantRead`: for bytes to come, as TLS
  // may need), -2 when the connection failed.
  long write(const char* p, size_t n, bool* wantRead) {
    *wantRead = false;
    if (!ssl) return Outcome(::send(fd.fd, p, n, MSG_NOSIGNAL));
    size_t put = 0;
    int ok = SSL_write_ex(ssl.get(), p, n, &put);
    return Outcome(ok, put, false, wantRead);
  }

 private:
  static long Outcome(ssize_t moved) {
    if (moved >= 0) return moved;
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? -1 : -2;
  }
  long Outcome(int ok, size_t moved, bool reading, bool* wantsOther) {
    if (ok == 1) return static_cast<long>(moved);
    switch (SSL_get_error(ssl.get(), 0)) {
      case SSL_ERROR_WANT_READ: *wantsOther = !reading; return -1;
      case SSL_ERROR_WANT_WRITE: *wantsOther = reading; return -1;
      case SSL_ERROR_ZERO_RETURN:
        if (reading) return 0;
        [[fallthrough]];
      default: ERR_clear_error(); return -2;
    }
  }
};

std::unique_ptr<PgTlsSession> PgTlsSession::Open(const PgTarget& t, uint64_t maxMessageBytes) {
  std::unique_ptr<PgTlsSession> s(new PgTlsSession);
  s->tls_ = Tls::Make(t);
  // prefer settles for plain when the database offers no TLS or its handshake fails;
  // allow comes here only once plain failed, so it wants TLS now.
  bool plainToo = t.sslmode == "prefer";
  std::string errors;
  auto failed = [&](const std::string& where, const std::string& why) {
    errors += (errors.empty() ? "" : "; ") + where + ": " + why;
  };
  auto deadlineFrom = [&] {
    return t.connectTimeoutS > 0 ? Clock::now() + std::chrono::seconds(std::max(t.connectTimeoutS, 2))
                                 : Clock::time_point::max();
  };
  for (const PgEndpoint& e : t.endpoints) {
    s->endpoint_ = static_cast<size_t>(&e - t.endpoints.data());
    const std::string& name = e.addr.empty() ? e.host : e.addr;
    std::string where = (e.host.empty() ? e.addr : e.host) + ":" + e.port;
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = e.addr.empty() ? AI_ADDRCONFIG : AI_NUMERICHOST;
    addrinfo* found = nullptr;
    if (int r = ::getaddrinfo(name.c_str(), e.port.c_str(), &hints, &found); r != 0) {
      failed(where, std::string("cannot resolve the address: ") + gai_strerror(r));
      continue;
    }
    std::unique_ptr<addrinfo, void (*)(addrinfo*)> list(found, freeaddrinfo);
    const std::string& checkedName = e.host.empty() ? e.addr : e.host;
    for (const addrinfo* a = found; a; a = a->ai_next) {
      for (bool wantTls : {true, false}) {
        if (!wantTls && !plainToo) break;
        auto c = std::make_unique<Connection>();
        Clock::time_point deadline = deadlineFrom();
        std::string error;
        c->fd.fd = ConnectTcp(a->ai_addr, a->ai_addrlen, deadline, &error);
        if (c->fd.fd < 0) {
          failed(where, error);
          break;  // the next address
        }
        s->dbAddr_.assign(reinterpret_cast<const char*>(a->ai_addr),
                          reinterpret_cast<const char*>(a->ai_addr) + a->ai_addrlen);
        s->dbHost_ = checkedName;
        if (wantTls) {
          char answer = RequestTls(c->fd.fd, deadline);
          if (answer == 'N' && plainToo) {  // the database offers no TLS: plain on this connection
            s->db_ = std::move(c);
            break;
          }
          if (answer != 'S') {
            failed(where, answer == 'N'
                              ? "the database offers no TLS, which sslmode=" + t.sslmode + " asks for"
                              : std::string("no answer to the TLS request"));
            break;
          }
          c->ssl = s->tls_->handshake(c->fd.fd, checkedName, deadline, &error);
          if (!c->ssl) {
            failed(where, error);
            continue;  // prefer tries plain on a new connection
          }
          s->db_ = std::move(c);
          break;
        }
        s->db_ = std::move(c);
        break;
      }
      if (s->db_) break;
    }
    if (s->db_) break;
  }
  if (!s->db_) Fail(errors.empty() ? "the URL names no host" : errors);
  if (!s->db_->ssl) s->tls_.reset();

  // The library's way in: a socket in a fresh folder that only this user may enter.
  char folder[] = "/tmp/kw-pgtls.XXXXXX";
  if (!::mkdtemp(folder))
    Fail(std::string("cannot make the session's local socket: ") + std::strerror(errno));
  s->dir_ = folder;
  s->socketPath_ = s->dir_ + "/.s.PGSQL." + kLocalPort;
  sockaddr_un local{};
  local.sun_family = AF_UNIX;
  std::memcpy(local.sun_path, s->socketPath_.c_str(), s->socketPath_.size() + 1);
  s->listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s->listenFd_ < 0 || ::bind(s->listenFd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      ::listen(s->listenFd_, 1) != 0 || ::pipe2(s->wake_, O_CLOEXEC | O_NONBLOCK) != 0)
    Fail(std::string("cannot make the session's local socket: ") + std::strerror(errno));
  ::fcntl(s->db_->fd.fd, F_SETFL, ::fcntl(s->db_->fd.fd, F_GETFL) | O_NONBLOCK);
  s->acceptTimeoutMs_ = t.connectTimeoutS > 0 ? std::max(t.connectTimeoutS, 2) * 1000 : -1;
  s->thread_ = std::thread([p = s.get(), maxMessageBytes] { p->run(maxMessageBytes); });
  return s;
}

PgTlsSession::~PgTlsSession() {
  if (thread_.joinable()) {
    char b = 0;
    [[maybe_unused]] ssize_t n = ::write(wake_[1], &b, 1);
    thread_.join();
  }
  removeSocket();
  for (int fd : {listenFd_, libraryFd_, wake_[0], wake_[1]})
    if (fd >= 0) ::close(fd);
}

void PgTlsSession::removeSocket() {
  if (dir_.empty()) return;
  ::unlink(socketPath_.c_str());
  ::rmdir(dir_.c_str());
  dir_.clear();
}

PgParams PgTlsSession::libraryParams(const PgTarget& t) const {
  PgParams p = t.relayed;
  if (t.password.empty()) {
    const PgEndpoint& e = t.endpoints[endpoint_];
    std::string password =
        PasswordFor(t.passfile, e.host.empty() ? e.addr : e.host, e.port, t.dbname, t.user);
    if (!password.empty()) p.emplace_back("password", password);
  }
  p.emplace_back("host", socketPath_.substr(0, socketPath_.rfind('/')));
  p.emplace_back("port", kLocalPort);
  return p;
}

bool PgTlsSession::isRelaySocket(int fd) const {
  sockaddr_un peer{};
  socklen_t len = sizeof peer;
  return ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) == 0 && peer.sun_family == AF_UNIX &&
         len > offsetof(sockaddr_un, sun_path) && socketPath_ == peer.sun_path;
}

void PgTlsSession::run(uint64_t maxMessageBytes) {
  SigpipeHeld held;
  bool accepted = acceptLibrary();
  ::close(listenFd_);
  listenFd_ = -1;
  removeSocket();
  if (accepted) relay(maxMessageBytes);
  // The database's session ends with its connection; the library sees its socket close.
  if (db_->ssl) SSL_shutdown(db_->ssl.get());
  db_.reset();
  if (libraryFd_ >= 0) ::close(std::exchange(libraryFd_, -1));
}

// Takes the library's connection: this process's alone, within the connect timeout.
bool PgTlsSession::acceptLibrary() {
  Clock::time_point deadline = acceptTimeoutMs_ < 0
                                   ? Clock::time_point::max()
                                   : Clock::now() + std::chrono::milliseconds(acceptTimeoutMs_);
  for (;;) {
    pollfd p[2] = {{listenFd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    int n = ::poll(p, 2, MsLeft(deadline));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || p[1].revents) return false;
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) continue;
    ucred peer{};
    socklen_t len = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0 && peer.pid == ::getpid()) {
      libraryFd_ = fd;
      return true;
    }
    ::close(fd);  // another process found the folder: not its session
  }
}

// Moves bytes both ways until either side ends or a message passes the bound.
void PgTlsSession::relay(uint64_t maxMessageBytes) {
  MessageBound bound(maxMessageBytes);
  if (tls_) bound.hideChannelBinding();
  std::unique_ptr<char[]> down(new char[kBufferSize]), up(new char[kBufferSize]);
  size_t downBegin = 0, downChecked = 0, downEnd = 0, upBegin = 0, upEnd = 0;
  bool dbEnded = false, libraryEnded = false, libraryShut = false;
  bool readWantsWrite = false, writeWantsRead = false, stopping = false;
  int dbFd = db_->fd.fd;
  for (;;) {
    bool moved;
    do {
      moved = false;
      if (!dbEnded && downEnd < kBufferSize) {
        long n = db_->read(down.get() + downEnd, kBufferSize - downEnd, &readWantsWrite);
        if (n == -2) return;
        if (n == 0) dbEnded = moved = true;
        if (n > 0) {
          downEnd += static_cast<size_t>(n);
          moved = true;
          downChecked += bound.clear(down.get() + downChecked, downEnd - downChecked);
          if (!cancelKnown_.load(std::memory_order_relaxed)) {
            uint32_t pid, secret;
            if (bound.cancelKey(&pid, &secret)) {
              cancelKey_.store(uint64_t{pid} << 32 | secret, std::memory_order_relaxed);
              cancelKnown_.store(true, std::memory_order_release);
            }
          }
          if (bound.state() == MessageBound::State::TooLarge) {
            // Told before the library sees its socket close.
            refusedType_.store(bound.refusedType() ? bound.refusedType() : '?', std::memory_order_release);
            return;
          }
          if (bound.state() == MessageBound::State::Malformed) return;
        }
      }
      if (downBegin < downChecked) {
        ssize_t n = ::send(libraryFd_, down.get() + downBegin, downChecked - downBegin, MSG_NOSIGNAL);
        if (n < 0 && errno != EAGAIN && errno != EINTR) return;
        if (n > 0) {
          downBegin += static_cast<size_t>(n);
          moved = true;
        }
        if (downBegin == downChecked) {  // keep only a part of a header that came early
          std::memmove(down.get(), down.get() + downChecked, downEnd - downChecked);
          downEnd -= downChecked;
          downBegin = downChecked = 0;
        }
      }
      // The database's end reaches the library after all it sent before.
      if (dbEnded && downBegin == downChecked && !libraryShut) {
        ::shutdown(libraryFd_, SHUT_WR);
        libraryShut = true;
      }
      if (dbEnded) upBegin = upEnd = 0;  // nobody to take it
      if (!libraryEnded && upEnd < kBufferSize) {
        ssize_t n = ::recv(libraryFd_, up.get() + upEnd, kBufferSize - upEnd, 0);
        if (n < 0 && errno != EAGAIN && errno != EINTR) return;
        if (n == 0) libraryEnded = moved = true;
        if (n > 0) {
          upEnd += static_cast<size_t>(n);
          moved = true;
        }
      }
      if (upBegin < upEnd && !dbEnded) {
        long n = db_->write(up.get() + upBegin, upEnd - upBegin, &writeWantsRead);
        if (n == -2) return;
        if (n > 0) {
          upBegin += static_cast<size_t>(n);
          moved = true;
          if (upBegin == upEnd) upBegin = upEnd = 0;
        }
      }
      // The library closed the session (after its goodbye went on), or the database's
      // end has reached a library that will send nothing more.
      if (libraryEnded && (upBegin == upEnd || dbEnded)) return;
    } while (moved);
    // Told to stop: what the library sent before it closed (its goodbye) has gone on.
    if (stopping) return;

    pollfd p[3] = {{dbFd, 0, 0}, {libraryFd_, 0, 0}, {wake_[0], POLLIN, 0}};
    if ((!dbEnded && downEnd < kBufferSize && !readWantsWrite) || writeWantsRead) p[0].events |= POLLIN;
    if (readWantsWrite || (upBegin < upEnd && !dbEnded && !writeWantsRead)) p[0].events |= POLLOUT;
    if (!libraryEnded && upEnd < kBufferSize) p[1].events |= POLLIN;
    if (downBegin < downChecked) p[1].events |= POLLOUT;
    if (dbEnded && !p[1].events) p[1].events = POLLIN;  // wait for the library to close
    int n = ::poll(p, 3, -1);
    if (n < 0 && errno != EINTR) return;
    stopping = p[2].revents != 0;
  }
}

void PgTlsSession::cancel() {
  if (!cancelKnown_.load(std::memory_order_acquire)) return;
  uint64_t key = cancelKey_.load(std::memory_order_relaxed);
  char request[16];
  PutBigEndian32(request, 16);
  PutBigEndian32(request + 4, kCancelRequestCode);
  PutBigEndian32(request + 8, static_cast<uint32_t>(key >> 32));
  PutBigEndian32(request + 12, static_cast<uint32_t>(key));
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kCancelWaitMs);
  std::string error;
  FdCloser fd{ConnectTcp(reinterpret_cast<const sockaddr*>(dbAddr_.data()),
                         static_cast<socklen_t>(dbAddr_.size()), deadline, &error)};
  if (fd.fd < 0) return;
  if (!tls_) {
    if (SendAll(fd.fd, request, sizeof request, deadline)) WaitFor(fd.fd, POLLIN, deadline);
    return;
  }
  // The key travels inside TLS, checked as the session was.
  SigpipeHeld held;
  if (RequestTls(fd.fd, deadline) != 'S') return;
  SslPtr ssl = tls_->handshake(fd.fd, dbHost_, deadline, &error);
  if (!ssl) return;
  size_t done = 0;
  while (done < sizeof request) {
    size_t put = 0;
    if (SSL_write_ex(ssl.get(), request + done, sizeof request - done, &put) == 1) {
      done += put;
      continue;
    }
    int e = SSL_get_error(ssl.get(), 0);
    if ((e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) ||
        !WaitFor(fd.fd, e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline)) {
      ERR_clear_error();
      return;
    }
  }
  // The database closes the connection once it has taken the request.
  char b;
  size_t got;
  while (SSL_read_ex(ssl.get(), &b, 1, &got) != 1) {
    int e = SSL_get_error(ssl.get(), 0);
    if ((e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) ||
        !WaitFor(fd.fd, e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline))
      break;
  }
  ERR_clear_error();
}

PgTarget PgTarget::Parse(const std::string& url) {
  char* err = nullptr;
  PQconninfoOption* parsed = PQconninfoParse(url.c_str(), &err);
  if (!parsed) {
    // The library's text may quote a part of the URL, password and all: keep what comes first.
    std::string m = err ? err : "out of memory";
    PQfreemem(err);
    m = m.substr(0, m.find_first_of("\":\n"));
    Fail("the database's PostgreSQL URL is not valid (" + m + ")");
  }
  std::map<std::string, std::string> given;  // the URL's own
  for (PQconninfoOption* o = parsed; o->keyword; ++o)
    if (o->val) given[o->keyword] = o->val;
  PQconninfoFree(parsed);
  if (given.count("service"))
    Fail("the URL's service parameter is not served: name the host, port and TLS settings in the URL");
  // What the library would use: the URL, then the environment, then its own defaults.
  std::map<std::string, std::string> eff = given;
  if (PQconninfoOption* d = PQconndefaults()) {
    for (PQconninfoOption* o = d; o->keyword; ++o)
      if (o->val && !eff.count(o->keyword)) eff[o->keyword] = o->val;
    PQconninfoFree(d);
  }
  auto value = [&](const char* k) {
    auto it = eff.find(k);
    return it == eff.end() ? std::string() : it->second;
  };

  PgTarget t;
  if (value("gssencmode") == "require")
    Fail(
        "the URL's gssencmode=require is not served: the server bounds each message from the database "
        "and cannot read a GSSAPI-encrypted session; use TLS (sslmode=verify-full)");
  if (value("channel_binding") == "require")
    Fail(
        "the URL's channel_binding=require is not served: the server ends the session's TLS itself, "
        "out of the client library's sight; check the database's certificate with sslmode=verify-full");
  t.sslmode = value("sslmode");
  t.sslrootcert = value("sslrootcert");
  if (t.sslrootcert == "system") {
    bool named = given.count("sslmode") || std::getenv("PGSSLMODE");
    if (!named) t.sslmode = "verify-full";
    else if (t.sslmode != "verify-full")
      Fail(
          "the URL's sslrootcert=system needs sslmode=verify-full: any holder of a public "
          "certificate could pass a weaker check");
  }
  static const char* const modes[] = {"disable", "allow", "prefer", "require", "verify-ca", "verify-full"};
  if (std::find_if(std::begin(modes), std::end(modes), [&](const char* m) { return t.sslmode == m; }) ==
      std::end(modes))
    Fail("the URL's sslmode is not one of disable, allow, prefer, require, verify-ca, verify-full");
  t.sslcrl = value("sslcrl");
  t.sslcrldir = value("sslcrldir");
  t.sslcert = value("sslcert");
  t.sslkey = value("sslkey");
  t.sslpassword = value("sslpassword");
  t.minVersion = value("ssl_min_protocol_version");
  t.maxVersion = value("ssl_max_protocol_version");
  t.sni = value("sslsni") != "0";
  t.password = value("password");
  t.user = value("user");
  t.dbname = value("dbname").empty() ? t.user : value("dbname");
  t.passfile = value("passfile");
  if (t.passfile.empty()) {
    const char* env = std::getenv("PGPASSFILE");
    std::string home = HomeFolder();
    t.passfile = env && *env ? env : home.empty() ? "" : home + ".pgpass";
  }
  if (!value("connect_timeout").empty()) t.connectTimeoutS = std::atoi(value("connect_timeout").c_str());

  // The addresses: hosts, hostaddrs and ports are lists of one length (one port serves all).
  std::vector<std::string> hosts = SplitList(value("host")), addrs = SplitList(value("hostaddr")),
                           ports = SplitList(value("port"));
  size_t count = std::max(hosts.size(), addrs.size());
  if ((hosts.size() != count && hosts.size() > 1) || (addrs.size() != count && addrs.size() > 1))
    Fail("the URL's host and hostaddr lists differ in length");
  if (ports.size() != 1 && ports.size() != count)
    Fail("the URL's port list differs in length from its hosts");
  bool local = false, tcp = false;
  for (size_t i = 0; i < count; ++i) {
    PgEndpoint e{hosts.size() > 1 ? hosts[i] : hosts[0], addrs.size() > 1 ? addrs[i] : addrs[0],
                 ports.size() > 1 ? ports[i] : ports[0]};
    if (e.port.empty()) e.port = "5432";
    bool isLocal = e.addr.empty() && (e.host.empty() || IsLocalSocket(e.host));
    (isLocal ? local : tcp) = true;
    t.endpoints.push_back(e);
  }

  // The library keeps every setting of the URL; the server's defaults come first, and the
  // encryption it cannot bound is off.
  for (const char* k : {"connect_timeout", "application_name"})
    if (!given.count(k)) t.direct.emplace_back(k, k[0] == 'c' ? "10" : "kwappserver");
  t.relayed = t.direct;
  for (const auto& [k, v] : given) t.direct.emplace_back(k, v);
  t.direct.emplace_back("gssencmode", "disable");
  if (!tcp || t.sslmode == "disable") return t;  // plain: the relay of each statement bounds it
  if (local)
    Fail(
        "the URL mixes local sockets and TCP hosts, which the server connects in different ways; "
        "name one kind");
  if (count > 1 && value("target_session_attrs") != "any")
    Fail(
        "the URL's target_session_attrs with more than one host is not served: the server picks the "
        "first host that answers; name the one to read");
  t.direct.emplace_back("sslmode", "disable");
  t.way = t.sslmode == "allow" ? Way::DirectThenRelayed : Way::Relayed;
  static const char* const kept_out[] = {"host",
                                         "hostaddr",
                                         "port",
                                         "sslmode",
                                         "gssencmode",
                                         "channel_binding",
                                         "sslcert",
                                         "sslkey",
                                         "sslpassword",
                                         "sslrootcert",
                                         "sslcrl",
                                         "sslcrldir",
                                         "sslsni",
                                         "sslcompression",
                                         "ssl_min_protocol_version",
                                         "ssl_max_protocol_version",
                                         "requirepeer",
                                         "keepalives",
                                         "keepalives_idle",
                                         "keepalives_interval",
                                         "keepalives_count",
                                         "tcp_user_timeout"};
  for (const auto& [k, v] : given)
    if (std::find(std::begin(kept_out), std::end(kept_out), k) == std::end(kept_out))
      t.relayed.emplace_back(k, v);
  for (const char* k : {"sslmode", "gssencmode", "channel_binding"}) t.relayed.emplace_back(k, "disable");
  return t;
}

}  // namespace kw::appserver
