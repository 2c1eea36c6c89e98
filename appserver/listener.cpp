#include "appserver/listener.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "base/error.h"

namespace kw::appserver {

namespace {

using Clock = std::chrono::steady_clock;

// A refused or answered client gets this long to finish sending and close its side, so
// that closing ours never discards its reply with a reset.
constexpr auto kDrainTime = std::chrono::milliseconds(1000);
// After stop(), replies already composed get this long to leave.
constexpr auto kStopGrace = std::chrono::milliseconds(1000);
// A reply may take this long per byte beyond the I/O timeout (64 KiB/s, a poor link) before
// it is cut, however steadily the client reads.
constexpr int64_t kMinReplyBytesPerSecond = 64 * 1024;
// Variants in one request: the plug-in sends a few dozen; each costs a whole variant in
// memory however few bytes it takes on the wire.
constexpr size_t kMaxRequestItems = 65536;

int Millis(Clock::duration d) {
  return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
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

// A field of a log line as text that cannot end the line or forge another field: control
// characters (C0, DEL and C1), the backslash and the quote are escaped, and in a bare field
// the space too.
std::string LogField(std::string_view s, bool quoted) {
  std::string out;
  auto hex = [&](unsigned char c) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\x%02X", c);
    out += buf;
  };
  for (size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else if (c == '\\' || c == '"') (out += '\\') += static_cast<char>(c);
    else if (c < 0x20 || c == 0x7F || (c == ' ' && !quoted)) hex(c);
    else if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
             static_cast<unsigned char>(s[i + 1]) <= 0x9F) {  // U+0080..U+009F
      hex(c);
      hex(static_cast<unsigned char>(s[++i]));
    } else out += static_cast<char>(c);
  }
  return out;
}

std::string Now() {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  int ms = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm tm{};
  {
    // std::localtime's result is shared; the platforms' reentrant forms differ.
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    tm = *std::localtime(&t);
  }
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  char out[48];
  std::snprintf(out, sizeof out, "%s.%03d", buf, ms);
  return out;
}

}  // namespace

struct Listener::Connection {
  enum class State { Reading, Working, Writing, Draining };
  net::Socket fd;
  State state = State::Reading;
  bool counted = true;  // held against maxClients (a refused connection is not)
  Clock::time_point start;
  Clock::time_point deadline;
  std::string in;  // the request frame as it arrives
  size_t want = kFrameHeaderSize;
  size_t reserved = 0;           // bytes counted in flight for this connection
  std::vector<std::string> out;  // the reply's pieces
  size_t piece = 0;              // the piece being sent
  size_t sent = 0;               // bytes of it sent
  size_t replySize = 0;          // bytes of the whole reply
  size_t replySent = 0;          // and of them sent
  Clock::time_point writeStart;
  Clock::time_point replyCap;  // the reply is cut here however steadily it moves
  // An answered request, logged once its reply has left or failed to.
  std::unique_ptr<CallInfo> info;
};

Listener::Listener(const Service& service) : service_(service) {}

Listener::~Listener() {
  for (auto& [fd, c] : connections_) net::Close(fd);
  if (listenFd_ != net::kNoSocket) net::Close(listenFd_);
}

void Listener::bind() {
  const ServerConfig& cfg = service_.config();
  listenFd_ = net::Listen(cfg.listen, cfg.port, cfg.maxClients, &boundPort_);
}

void Listener::stop() {
  stopping_.store(true);
  waker_.wake();
}

bool Listener::reserve(size_t bytes) {
  size_t limit = service_.config().maxInFlightBytes;
  size_t now = inFlight_.load();
  do {
    if (bytes > limit || now > limit - bytes) return false;
  } while (!inFlight_.compare_exchange_weak(now, now + bytes));
  return true;
}

void Listener::release(size_t bytes) { inFlight_.fetch_sub(bytes); }

void Listener::closeConnection(net::Socket fd) {
  auto it = connections_.find(fd);
  if (it == connections_.end()) return;
  if (it->second->counted) --held_;
  release(it->second->reserved);
  net::Close(fd);
  connections_.erase(it);
}

void Listener::run() {
  const ServerConfig& cfg = service_.config();
  size_t workers = cfg.workers ? cfg.workers : std::max(2u, std::thread::hardware_concurrency());
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    workersStop_ = false;
  }
  for (size_t i = 0; i < workers; ++i) workers_.emplace_back([this] { work(); });

  std::vector<net::PollEntry> fds;
  std::vector<net::Socket> ready;
  while (!stopping_.load()) {
    Clock::time_point now = Clock::now();
    fds.clear();
    fds.push_back({waker_.socket(), true});
    bool accepting = now >= acceptPausedUntil_;
    fds.push_back({accepting ? listenFd_ : net::kNoSocket, true});
    Clock::time_point next = now + std::chrono::seconds(1);
    for (auto& [fd, c] : connections_) {
      if (c->state == Connection::State::Working) continue;
      fds.push_back({fd, c->state != Connection::State::Writing});
      next = std::min(next, c->deadline);
    }
    if (!accepting) next = std::min(next, acceptPausedUntil_);
    int timeout = std::max(0, Millis(next - now) + 1);
    if (!net::Poll(fds, timeout)) break;
    now = Clock::now();
    if (fds[0].ready) waker_.drain();
    collectDone(now);
    if (stopping_.load()) break;
    if (fds[1].ready) accept(now);
    for (size_t i = 2; i < fds.size(); ++i) {
      if (!fds[i].ready) continue;
      auto it = connections_.find(fds[i].socket);
      if (it == connections_.end()) continue;
      Connection& c = *it->second;
      if (c.state == Connection::State::Writing) onWritable(c, now);
      else onReadable(c, now);
    }
    ready.clear();
    for (auto& [fd, c] : connections_)
      if (c->state != Connection::State::Working && now >= c->deadline) ready.push_back(fd);
    for (net::Socket fd : ready) {
      auto it = connections_.find(fd);
      if (it != connections_.end()) onDeadline(*it->second, now);
    }
  }
  shutdownConnections();
}

void Listener::shutdownConnections() {
  // Whatever is still being read or drained is closed at once, queued requests are
  // dropped and running statements cancelled; replies already composed get a short grace.
  service_.cancelAll();
  std::vector<net::Socket> closing;
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    for (Job& job : queue_) {
      release(job.reserved);
      closing.push_back(job.fd);
    }
    queue_.clear();
    workersStop_ = true;
  }
  queueReady_.notify_all();
  for (auto& t : workers_) t.join();
  workers_.clear();
  for (auto& [fd, c] : connections_)
    if (c->state == Connection::State::Reading || c->state == Connection::State::Draining)
      closing.push_back(fd);
  for (net::Socket fd : closing) closeConnection(fd);
  Clock::time_point end = Clock::now() + kStopGrace;
  collectDone(Clock::now());
  while (true) {
    std::vector<net::PollEntry> fds;
    for (auto& [fd, c] : connections_)
      if (c->state == Connection::State::Writing) fds.push_back({fd, false});
    Clock::time_point now = Clock::now();
    if (fds.empty() || now >= end) break;
    if (!net::Poll(fds, std::max(1, Millis(end - now)))) break;
    now = Clock::now();
    for (const net::PollEntry& p : fds) {
      auto it = connections_.find(p.socket);
      if (p.ready && it != connections_.end()) onWritable(*it->second, now);
    }
    // A reply that has left is not drained now: the client has it.
    closing.clear();
    for (auto& [fd, c] : connections_)
      if (c->state == Connection::State::Draining) closing.push_back(fd);
    for (net::Socket fd : closing) closeConnection(fd);
  }
  closing.clear();
  for (auto& [fd, c] : connections_) closing.push_back(fd);
  Clock::time_point now = Clock::now();
  for (net::Socket fd : closing) abandonReply(*connections_[fd], "the server stopped", now);
  if (listenFd_ != net::kNoSocket) {
    net::Close(listenFd_);
    listenFd_ = net::kNoSocket;
  }
}

void Listener::accept(Clock::time_point now) {
  const ServerConfig& cfg = service_.config();
  for (int n = 0; n < 64; ++n) {
    net::Socket fd;
    uint32_t peer = 0;
    std::string text;
    net::AcceptResult accepted = net::Accept(listenFd_, &fd, &peer, &text);
    if (accepted != net::AcceptResult::Accepted) {
      if (accepted == net::AcceptResult::Exhausted)
        acceptPausedUntil_ = now + std::chrono::milliseconds(100);  // the system keeps them queued
      return;
    }
    if (!cfg.allows(peer)) {
      // Someone outside the allow-list gets no reply at all, only a log line.
      CallInfo info;
      info.method = "-";
      info.error = "refused: client " + text + " is not in the allow-list";
      writeLog(info, 0);
      net::Close(fd);
      continue;
    }
    auto c = std::make_unique<Connection>();
    c->fd = fd;
    c->start = now;
    if (held_ >= cfg.maxClients) {
      c->counted = false;
      CallInfo info;
      info.method = "-";
      info.error = "server busy: " + std::to_string(held_) + " connections held, refused";
      writeLog(info, 0);
      // A refused client is still drained before the close; past a bound of such
      // connections it gets what the socket takes of the reply at once.
      size_t refusing = connections_.size() - held_;
      connections_[fd] = std::move(c);
      Connection& ref = *connections_[fd];
      startReply(ref, {EncodeErrorReply("server busy: too many clients at once, try again")}, now);
      if (refusing >= cfg.maxClients && connections_.count(fd)) closeConnection(fd);
      continue;
    }
    ++held_;
    c->deadline = now + std::chrono::milliseconds(cfg.ioTimeoutMs);
    connections_[fd] = std::move(c);
  }
}

void Listener::onReadable(Connection& c, Clock::time_point now) {
  char buf[65536];
  if (c.state == Connection::State::Draining) {
    // Discards what the client still sends until it closes its side.
    while (true) {
      long r = net::Receive(c.fd, buf, sizeof buf);
      if (r > 0) continue;
      if (r == net::kWouldBlock) return;
      return closeConnection(c.fd);
    }
  }
  while (c.in.size() < c.want) {
    size_t room = std::min(sizeof buf, c.want - c.in.size());
    long r = net::Receive(c.fd, buf, room);
    if (r == net::kWouldBlock) return;
    if (r < 0) return closeConnection(c.fd);  // reset: nobody to answer
    if (r == 0) {
      if (c.in.empty()) return closeConnection(c.fd);  // left without a word: nothing to log
      if (c.in.size() < kFrameHeaderSize)
        return failRequest(c,
                           "truncated frame: " + std::to_string(c.in.size()) + " header bytes, expected " +
                               std::to_string(kFrameHeaderSize),
                           now);
      return failRequest(c,
                         "truncated frame: payload of " + std::to_string(c.in.size() - kFrameHeaderSize) +
                             " bytes, header says " + std::to_string(c.want - kFrameHeaderSize),
                         now);
    }
    c.in.append(buf, static_cast<size_t>(r));
    if (c.want == kFrameHeaderSize && c.in.size() == kFrameHeaderSize) {
      FrameLimits limits;
      limits.maxPayload = service_.config().maxRequestBytes;
      FrameHeader h;
      try {
        h = DecodeHeader(c.in, limits);
        if (h.kind != FrameKind::Request) throw Error(ErrorKind::Protocol, "expected a request frame");
      } catch (const std::exception& e) {
        return failRequest(c, e.what(), now);
      }
      if (!reserve(h.payloadLength))
        return failRequest(c, "server busy: too many request bytes in flight, try again", now);
      c.reserved = h.payloadLength;
      c.want = kFrameHeaderSize + h.payloadLength;
    }
  }
  // The whole request is here: a worker answers it.
  c.state = Connection::State::Working;
  Job job{c.fd, c.in.substr(kFrameHeaderSize), c.reserved, c.start};
  c.reserved = 0;  // now the job's
  c.in = std::string();
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    queue_.push_back(std::move(job));
  }
  queueReady_.notify_one();
}

void Listener::onWritable(Connection& c, Clock::time_point now) {
  bool moved = false;
  while (c.piece < c.out.size()) {
    const std::string& piece = c.out[c.piece];
    if (c.sent == piece.size()) {
      ++c.piece;
      c.sent = 0;
      continue;
    }
    long r = net::Send(c.fd, piece.data() + c.sent, piece.size() - c.sent);
    if (r > 0) {
      c.sent += static_cast<size_t>(r);
      c.replySent += static_cast<size_t>(r);
      moved = true;
      continue;
    }
    if (r == net::kWouldBlock) {
      // The deadline is one of progress: each byte taken gives the client the I/O timeout
      // again, up to the cap that the reply's size sets.
      if (moved)
        c.deadline = std::min(now + std::chrono::milliseconds(service_.config().ioTimeoutMs), c.replyCap);
      return;
    }
    return abandonReply(c, "the client closed the connection", now);
  }
  // Sent: logged before the send side closes, so that a client that reads to the end finds
  // the line; then stop writing and read what the client still sends until it closes.
  if (c.info) {
    writeLog(*c.info, std::chrono::duration<double, std::milli>(now - c.start).count());
    c.info.reset();
  }
  net::ShutdownSend(c.fd);
  release(c.reserved);
  c.reserved = 0;
  c.out = {};
  c.state = Connection::State::Draining;
  c.deadline = now + kDrainTime;
  if (c.counted) {
    c.counted = false;
    --held_;
  }
}

void Listener::onDeadline(Connection& c, Clock::time_point now) {
  int timeout = service_.config().ioTimeoutMs;
  if (c.state == Connection::State::Reading && !c.in.empty()) {
    return failRequest(c,
                       "the request did not arrive within " + std::to_string(timeout) + " ms (" +
                           std::to_string(c.in.size()) + " bytes came)",
                       now);
  }
  if (c.state == Connection::State::Writing)
    return abandonReply(c,
                        now >= c.replyCap
                            ? "it did not leave within the " +
                                  std::to_string(Millis(c.replyCap - c.writeStart)) + " ms its size allows"
                            : "the client took no byte for " + std::to_string(timeout) + " ms",
                        now);
  closeConnection(c.fd);
}

void Listener::abandonReply(Connection& c, const std::string& why, Clock::time_point now) {
  if (c.info) {
    c.info->error = "the reply was cut after " + std::to_string(c.replySent) + " of " +
                    std::to_string(c.replySize) + " bytes: " + why;
    writeLog(*c.info, std::chrono::duration<double, std::milli>(now - c.start).count());
    c.info.reset();
  }
  closeConnection(c.fd);
}

void Listener::failRequest(Connection& c, const std::string& error, Clock::time_point now) {
  CallInfo info;
  info.method = "-";
  info.error = error;
  writeLog(info, std::chrono::duration<double, std::milli>(now - c.start).count());
  release(c.reserved);
  c.reserved = 0;
  c.in = std::string();
  startReply(c, {EncodeErrorReply("bad request: " + error)}, now);
}

void Listener::startReply(Connection& c, std::vector<std::string> frame, Clock::time_point now,
                          std::unique_ptr<CallInfo> info) {
  c.state = Connection::State::Writing;
  c.out = std::move(frame);
  c.piece = 0;
  c.sent = 0;
  c.replySize = 0;
  for (const std::string& piece : c.out) c.replySize += piece.size();
  c.replySent = 0;
  c.info = std::move(info);
  c.writeStart = now;
  auto timeout = std::chrono::milliseconds(service_.config().ioTimeoutMs);
  c.replyCap = now + timeout +
               std::chrono::milliseconds(static_cast<int64_t>(c.replySize) * 1000 / kMinReplyBytesPerSecond);
  c.deadline = now + timeout;
  onWritable(c, now);
}

void Listener::collectDone(Clock::time_point now) {
  std::vector<Done> done;
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    done.swap(done_);
  }
  for (Done& d : done) {
    auto it = connections_.find(d.fd);
    if (it == connections_.end()) {
      release(d.reserved);
      continue;
    }
    it->second->reserved = d.reserved;
    startReply(*it->second, std::move(d.frame), now, std::move(d.info));
  }
}

void Listener::work() {
  while (true) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(queueMutex_);
      queueReady_.wait(lock, [this] { return workersStop_ || !queue_.empty(); });
      if (queue_.empty()) return;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    Done d = answer(job);
    {
      std::lock_guard<std::mutex> lock(queueMutex_);
      done_.push_back(std::move(d));
    }
    waker_.wake();
  }
}

Listener::Done Listener::answer(Job& job) {
  const ServerConfig& cfg = service_.config();
  CallInfo info;
  std::vector<std::string> frame;
  try {
    FrameLimits limits;
    limits.maxPayload = cfg.maxRequestBytes;
    limits.maxItems = kMaxRequestItems;
    Request request = DecodeRequestPayload(job.payload, limits);
    job.payload = std::string();
    writeRecord(request);
    Reply reply = service_.handle(request, &info);
    request = Request();
    frame = EncodeReplyPieces(std::move(reply));
  } catch (const std::exception& e) {
    info.error = e.what();
    if (info.method.empty()) info.method = "-";
    frame = {EncodeErrorReply(std::string("bad request: ") + e.what())};
  }
  release(job.reserved);
  size_t size = 0;
  for (const std::string& piece : frame) size += piece.size();
  size_t reserved = size;
  std::string refusal;
  if (size > cfg.maxReplyBytes)
    refusal = "the reply of " + std::to_string(size) + " bytes exceeds the server's limit of " +
              std::to_string(cfg.maxReplyBytes) + " bytes; narrow the query";
  else if (!reserve(size)) refusal = "server busy: too many reply bytes in flight, try again";
  if (!refusal.empty()) {
    info.error = refusal;
    frame = {EncodeErrorReply(refusal)};
    reserved = 0;
  }
  // Logged once the reply has left or failed to (onWritable, abandonReply).
  return {job.fd, std::move(frame), reserved, std::make_unique<CallInfo>(std::move(info))};
}

void Listener::writeLog(const CallInfo& info, double millis) {
  std::string line = Now() + " user=" + (info.user.empty() ? "-" : LogField(info.user, false)) + " op=\"" +
                     LogField(info.operation, true) +
                     "\" db=" + (info.database.empty() ? "-" : LogField(info.database, false)) +
                     " method=" + LogField(info.method, false);
  char dur[32];
  std::snprintf(dur, sizeof dur, " %.1fms", millis);
  line += dur;
  line += info.error.empty() ? " rows=" + std::to_string(info.rows)
                             : " error=\"" + LogField(info.error, true) + "\"";
  std::lock_guard<std::mutex> lock(logMutex_);
  if (!log_) return;
  std::fprintf(log_, "%s\n", line.c_str());
  std::fflush(log_);
}

void Listener::writeRecord(const Request& request) {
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
  std::lock_guard<std::mutex> lock(logMutex_);
  std::fprintf(record_, "%s\n", line.c_str());
  std::fflush(record_);
}

}  // namespace kw::appserver
