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
  size_t reserved = 0;  // bytes counted in flight for this connection
  std::vector<std::string> out;  // the reply's pieces
  size_t piece = 0;               // the piece being sent
  size_t sent = 0;                // bytes of it sent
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
  for (net::Socket fd : closing) closeConnection(fd);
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
      continue;
    }
    if (r == net::kWouldBlock) return;
    return closeConnection(c.fd);  // the client went away
  }
  // Sent: stop writing, then read what the client still sends until it closes.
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
  if (c.state == Connection::State::Reading && !c.in.empty()) {
    return failRequest(c,
                       "the request did not arrive within " + std::to_string(service_.config().ioTimeoutMs) +
                           " ms (" + std::to_string(c.in.size()) + " bytes came)",
                       now);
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

void Listener::startReply(Connection& c, std::vector<std::string> frame, Clock::time_point now) {
  c.state = Connection::State::Writing;
  c.out = std::move(frame);
  c.piece = 0;
  c.sent = 0;
  c.deadline = now + std::chrono::milliseconds(service_.config().ioTimeoutMs);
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
    startReply(*it->second, std::move(d.frame), now);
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
  // Logged before the reply leaves, so that a client that has its reply finds the line.
  writeLog(info, std::chrono::duration<double, std::milli>(Clock::now() - job.start).count());
  return {job.fd, std::move(frame), reserved};
}

void Listener::writeLog(const CallInfo& info, double millis) {
  std::string line = Now() + " user=" + (info.user.empty() ? "-" : info.user) + " op=\"" + info.operation +
                     "\" db=" + (info.database.empty() ? "-" : info.database) + " method=" + info.method;
  char dur[32];
  std::snprintf(dur, sizeof dur, " %.1fms", millis);
  line += dur;
  line += info.error.empty() ? " rows=" + std::to_string(info.rows) : " error=\"" + info.error + "\"";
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
