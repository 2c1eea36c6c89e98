#include "appserver/listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <nlohmann/json.hpp>
#include <thread>

#include "base/error.h"

namespace kw::appserver {

namespace {

// Reads up to n bytes; returns how many arrived before end of stream, timeout or error.
size_t ReadUpTo(int fd, char* buf, size_t n) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = ::recv(fd, buf + got, n - got, 0);
    if (r > 0) {
      got += static_cast<size_t>(r);
    } else if (r < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  return got;
}

void SendAll(int fd, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    ssize_t r = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (r > 0) sent += static_cast<size_t>(r);
    else if (r < 0 && errno == EINTR) continue;
    else return;  // the client went away; nothing more to do
  }
}

void SetTimeouts(int fd, int ms) {
  timeval tv{ms / 1000, (ms % 1000) * 1000};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

nlohmann::json ToJson(const Variant& v) {
  switch (v.kind()) {
    case VariantKind::Empty: return {{"empty", true}};
    case VariantKind::Null: return nullptr;
    case VariantKind::Bool: return v.asBool();
    case VariantKind::Int32:
    case VariantKind::Int64: return v.toInt64();
    case VariantKind::Double: return v.asDouble();
    case VariantKind::Date: return {{"date", v.asDouble()}};
    case VariantKind::Text: return v.text();
    case VariantKind::Bytes: return {{"bytes", v.bytes().size()}};
    case VariantKind::Array: {
      nlohmann::json items = nlohmann::json::array();
      for (const auto& item : v.items()) items.push_back(ToJson(item));
      if (v.lowBound() == 0) return items;
      return {{"low", v.lowBound()}, {"items", items}};
    }
  }
  return nullptr;
}

std::string Now() {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  int ms = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  char out[48];
  std::snprintf(out, sizeof out, "%s.%03d", buf, ms);
  return out;
}

}  // namespace

Listener::Listener(const Service& service) : service_(service) {
  if (::pipe2(wakePipe_, O_CLOEXEC | O_NONBLOCK) != 0)
    throw Error(ErrorKind::Io, std::string("cannot create a pipe: ") + std::strerror(errno));
}

Listener::~Listener() {
  if (listenFd_ >= 0) ::close(listenFd_);
  ::close(wakePipe_[0]);
  ::close(wakePipe_[1]);
}

void Listener::bind() {
  const ServerConfig& cfg = service_.config();
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(cfg.port);
  if (::inet_pton(AF_INET, cfg.listen.c_str(), &addr.sin_addr) != 1)
    throw Error(ErrorKind::Io, "listen address '" + cfg.listen + "' is not a numeric IPv4 address");
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) throw Error(ErrorKind::Io, std::string("socket: ") + std::strerror(errno));
  int one = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listenFd_, 64) != 0)
    throw Error(ErrorKind::Io, "cannot listen on " + cfg.listen + ":" + std::to_string(cfg.port) +
                                   ": " + std::strerror(errno));
  socklen_t len = sizeof addr;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  boundPort_ = ntohs(addr.sin_port);
}

void Listener::stop() {
  char b = 1;
  ssize_t ignored = ::write(wakePipe_[1], &b, 1);
  (void)ignored;
}

void Listener::run() {
  pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
  while (true) {
    int r = ::poll(fds, 2, -1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 || (fds[1].revents & POLLIN)) break;
    if (!(fds[0].revents & POLLIN)) continue;
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    SetTimeouts(fd, service_.config().ioTimeoutMs);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (active_ >= service_.config().maxClients) {
        SendAll(fd, wire::EncodeErrorReply("server busy: too many clients at once, try again"));
        ::close(fd);
        continue;
      }
      ++active_;
    }
    std::thread([this, fd] {
      serveConnection(fd);
      std::lock_guard<std::mutex> lock(mutex_);
      if (--active_ == 0) idle_.notify_all();
    }).detach();
  }
  std::unique_lock<std::mutex> lock(mutex_);
  idle_.wait(lock, [this] { return active_ == 0; });
}

void Listener::serveConnection(int fd) {
  auto start = std::chrono::steady_clock::now();
  CallInfo info;
  std::string replyFrame;
  try {
    char header[wire::kHeaderSize];
    size_t got = ReadUpTo(fd, header, sizeof header);
    if (got == 0) {  // connected and left without a word: nothing to answer or log
      ::close(fd);
      return;
    }
    if (got < sizeof header)
      throw Error(ErrorKind::Protocol, "truncated frame: " + std::to_string(got) +
                                           " header bytes, expected " + std::to_string(sizeof header));
    wire::Limits limits;
    limits.maxPayload = service_.config().maxRequestBytes;
    wire::FrameHeader h = wire::DecodeHeader(std::string_view(header, sizeof header), limits);
    if (h.kind != wire::FrameKind::Request)
      throw Error(ErrorKind::Protocol, "expected a request frame");
    std::string payload(h.payloadLength, '\0');  // bounded by maxRequestBytes above
    size_t n = ReadUpTo(fd, payload.data(), payload.size());
    if (n < payload.size())
      throw Error(ErrorKind::Protocol, "truncated frame: payload of " + std::to_string(n) +
                                           " bytes, header says " + std::to_string(payload.size()));
    wire::Request request = wire::DecodeRequestPayload(payload, limits);
    writeRecord(request);
    wire::Reply reply = service_.handle(request, &info);
    replyFrame = wire::EncodeReply(reply);
  } catch (const std::exception& e) {
    info.error = e.what();
    if (info.method.empty()) info.method = "-";
    replyFrame = wire::EncodeErrorReply(std::string("bad request: ") + e.what());
  }
  // Logged before the reply leaves, so that a client that has its reply finds the line.
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  writeLog(info, ms);
  SendAll(fd, replyFrame);
  ::shutdown(fd, SHUT_WR);
  ::close(fd);
}

void Listener::writeLog(const CallInfo& info, double millis) {
  std::string line = Now() + " user=" + (info.user.empty() ? "-" : info.user) + " op=\"" +
                     info.operation + "\" db=" + (info.database.empty() ? "-" : info.database) +
                     " method=" + info.method;
  char dur[32];
  std::snprintf(dur, sizeof dur, " %.1fms", millis);
  line += dur;
  line += info.error.empty() ? " rows=" + std::to_string(info.rows) : " error=\"" + info.error + "\"";
  std::lock_guard<std::mutex> lock(mutex_);
  if (!log_) return;
  std::fprintf(log_, "%s\n", line.c_str());
  std::fflush(log_);
}

void Listener::writeRecord(const wire::Request& request) {
  if (!record_) return;
  nlohmann::json j;
  j["method"] = request.method;
  j["args"] = nlohmann::json::array();
  for (const auto& a : request.args) j["args"].push_back(ToJson(a));
  if (request.method == "GetDataSet" && request.args.size() > 1 && request.args[1].isArray() &&
      request.args[1].count() > 2 && request.args[1].items()[2].kind() == VariantKind::Text)
    j["sql"] = request.args[1].items()[2].text();
  // Invalid UTF-8 from a client is replaced rather than failing the record.
  std::string line = j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::lock_guard<std::mutex> lock(mutex_);
  std::fprintf(record_, "%s\n", line.c_str());
  std::fflush(record_);
}

}  // namespace kw::appserver
