#include "appserver/listener.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include "base/error.h"
#include "server/transport.h"
#include "tests/appserver/live_server.h"
#include "wire/bytes.h"

namespace kw::appserver {
namespace {

using kw::testing::LiveServer;
using kw::testing::RawExchange;

Request QueryRequest(const std::string& sql) {
  Request r;
  r.server = Guid::Parse(kw::testing::kTestGuid);
  r.method = "GetDataSet";
  r.args = {Variant::TextArray({"DS", "u4", "op"}),
            Variant::FromArray({Variant::FromText("DS"), Variant::FromInt32(1), Variant::FromText(sql),
                                Variant::FromText(""), Variant::FromText("")}),
            Variant(), Variant()};
  return r;
}

Reply Call(int port, const Request& r) {
  return DecodeReplyFrame(ExchangeFrames("127.0.0.1", port, EncodeRequest(r)));
}

TEST(ListenerTest, MalformedFramesGetErrorRepliesAndTheServerGoesOn) {
  LiveServer server;
  std::string good = EncodeRequest(QueryRequest("select 1 as X"));
  std::string overLimit = good.substr(0, 12);
  overLimit[8] = overLimit[9] = overLimit[10] = '\xff';
  overLimit[11] = '\x7f';
  struct Case {
    const char* name;
    std::string bytes;
    const char* expect;
  } cases[] = {
      {"truncated frame", good.substr(0, good.size() - 5), "truncated frame: payload"},
      {"truncated header", good.substr(0, 7), "truncated frame: 7 header bytes"},
      {"length over limit", overLimit, "exceeds the limit of 65536"},
      {"garbage", "GET / HTTP/1.0\r\n\r\n", "bad magic"},
      {"bad variant", good.substr(0, 12) + std::string(good.size() - 12, '\x0b'), "bad request"},
  };
  for (const auto& c : cases) {
    Reply reply = DecodeReplyFrame(RawExchange(server.port(), c.bytes));
    EXPECT_FALSE(reply.ok) << c.name;
    EXPECT_NE(reply.error.find(c.expect), std::string::npos) << c.name << ": " << reply.error;
    Reply after = Call(server.port(), QueryRequest("select 1 as X"));
    EXPECT_TRUE(after.ok) << c.name << ": " << after.error;
  }
  // A client that connects and leaves without a word is simply dropped.
  EXPECT_EQ(RawExchange(server.port(), ""), "");
  EXPECT_TRUE(Call(server.port(), QueryRequest("select 1 as X")).ok);
}

TEST(ListenerTest, LogsOneLinePerRequestAndRecordsTheExactStatement) {
  LiveServer server;
  std::string sql = "select MH001 from KWDEMO.dbo.WYTMH where MH001='B''01'  ";
  Reply ok = Call(server.port(), QueryRequest(sql));
  ASSERT_TRUE(ok.ok) << ok.error;
  Reply bad = Call(server.port(), QueryRequest("select * from NOPE..T"));
  EXPECT_FALSE(bad.ok);

  std::string log = server.logWith("error=");
  EXPECT_NE(log.find("user=DS op=\"op\" db=KWDEMO method=GetDataSet"), std::string::npos) << log;
  EXPECT_NE(log.find("rows=1"), std::string::npos) << log;
  EXPECT_NE(log.find("error=\"unknown database 'NOPE'\""), std::string::npos) << log;

  std::istringstream lines(server.record());
  std::string first;
  std::getline(lines, first);
  nlohmann::json j = nlohmann::json::parse(first);
  EXPECT_EQ(j["method"], "GetDataSet");
  EXPECT_EQ(j["sql"], sql);
  EXPECT_EQ(j["args"][1][1], 1);
  EXPECT_EQ(j["args"][0][0], "DS");
}

// What a client sends goes into the log with its line breaks, quotes and other control
// characters escaped: no field can end the line and write one of its own, or close its
// quotes and add a field.
TEST(ListenerTest, LogForgingByControlCharactersInLoggedFields) {
  LiveServer server;
  const std::string forged =
      "2026-01-01 00:00:00.000 user=ADMIN op=\"\" db=KWDEMO method=GetDataSet 0.1ms rows=9";
  struct Case {
    const char* field;
    std::function<void(Request&)> change;
    const char* logged;  // as it must appear in the line
  } cases[] = {
      {"user", [&](Request& r) { r.args[0].at(0) = Variant::FromText("X\n" + forged); },
       "user=X\\n2026-01-01\\x2000:00:00.000\\x20user=ADMIN"},
      {"operation", [&](Request& r) { r.args[0].at(2) = Variant::FromText("op\r\n" + forged + "\x1b[2J"); },
       "op=\"op\\r\\n2026-01-01 00:00:00.000 user=ADMIN op=\\\"\\\" db=KWDEMO"},
      {"method", [&](Request& r) { r.method = "Get\nDataSet\t\x7f"; }, "method=Get\\nDataSet\\t\\x7F"},
      {"error",
       [&](Request& r) { r.args[1].at(2) = Variant::FromText("select * from \"T\n" + forged + "\""); },
       "error=\"statement refused: no such table: T\\n2026-01-01"},
      {"C1 control", [&](Request& r) { r.args[0].at(2) = Variant::FromText("a\u0085b\u00a0c"); },
       "op=\"a\\xC2\\x85b\u00a0c\""},
  };
  size_t n = 0;
  for (const auto& c : cases) {
    Request r = QueryRequest("select 1 as X");
    c.change(r);
    Call(server.port(), r);
    ++n;
    std::string log = server.logWith(c.logged);
    EXPECT_NE(log.find(c.logged), std::string::npos) << c.field << ": " << log;
    EXPECT_EQ(static_cast<size_t>(std::count(log.begin(), log.end(), '\n')), n) << c.field << ": " << log;
    EXPECT_EQ(log.find("\n2026-01-01"), std::string::npos) << c.field << ": " << log;
  }
}

TEST(ListenerTest, ServesOnlyTheAllowedClientNetworks) {
  struct Case {
    Network allow;
    bool served;
  } cases[] = {{{0x7F000001, 0xFFFFFFFF}, true},    // 127.0.0.1/32
               {{0x7F000000, 0xFF000000}, true},    // 127.0.0.0/8
               {{0x7F000002, 0xFFFFFFFF}, false},   // 127.0.0.2/32
               {{0x0A000000, 0xFF000000}, false}};  // 10.0.0.0/8
  for (const auto& c : cases) {
    ServerConfig cfg = kw::testing::TestConfig();
    cfg.allow = {c.allow};
    LiveServer server(cfg);
    bool served = false;
    try {
      served = Call(server.port(), QueryRequest("select MH001 from KWDEMO..WYTMH")).ok;
    } catch (const Error&) {
    }
    EXPECT_EQ(served, c.served) << c.allow.base;
    bool logged = server.log().find("error=\"refused: client 127.0.0.1 is not in the allow-list\"") !=
                  std::string::npos;
    EXPECT_EQ(logged, !c.served) << server.log();
  }
}

// A client that has sent only the first `sent` bytes of `frame` and holds the connection.
class HalfSentClient {
 public:
  HalfSentClient(int port, std::string frame, std::size_t sent) : frame_(std::move(frame)), sent_(sent) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                 ::send(fd_, frame_.data(), sent_, MSG_NOSIGNAL) == static_cast<ssize_t>(sent_);
  }
  ~HalfSentClient() { ::close(fd_); }
  bool connected() const { return connected_; }
  // Sends the rest and returns the whole reply.
  std::string Finish() {
    ::send(fd_, frame_.data() + sent_, frame_.size() - sent_, MSG_NOSIGNAL);
    ::shutdown(fd_, SHUT_WR);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::recv(fd_, buf, sizeof buf, 0)) > 0) out.append(buf, static_cast<size_t>(n));
    return out;
  }

 private:
  std::string frame_;
  std::size_t sent_;
  int fd_;
  bool connected_ = false;
};

TEST(ListenerTest, ServesSeveralClientsAtOnce) {
  // A server that served one client at a time would be stuck on the half-sent request until
  // its I/O timeout, which is longer than the test could wait, and then drop it.
  appserver::ServerConfig cfg = kw::testing::TestConfig();
  cfg.ioTimeoutMs = 20000;
  LiveServer server(cfg);
  HalfSentClient held(server.port(), EncodeRequest(QueryRequest("select 2 as X")), 20);
  ASSERT_TRUE(held.connected());
  std::vector<std::thread> clients;
  std::atomic<int> good{0};
  for (int i = 0; i < 6; ++i)
    clients.emplace_back([&] {
      for (int k = 0; k < 5; ++k)
        if (Call(server.port(), QueryRequest("select count(*) as N from KWDEMO..WYTNC")).ok) ++good;
    });
  for (auto& t : clients) t.join();
  EXPECT_EQ(good.load(), 30);
  Reply late = DecodeReplyFrame(held.Finish());
  EXPECT_TRUE(late.ok) << late.error;
}

// A connection to the test server that sends what it is told and reads what comes back.
class Client {
 public:
  explicit Client(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~Client() { ::close(fd_); }
  bool connected() const { return connected_; }
  bool send(std::string_view bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  // True when the server has sent something or closed, within `ms`.
  bool answered(int ms) {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, ms) > 0;
  }
  void halfClose() { ::shutdown(fd_, SHUT_WR); }
  // Everything until the server closes; `reset` tells whether the connection was reset.
  std::string readAll(bool* reset = nullptr) {
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::recv(fd_, buf, sizeof buf, 0)) > 0) out.append(buf, static_cast<size_t>(n));
    if (reset) *reset = n < 0 && errno == ECONNRESET;
    return out;
  }
  // Sends `bytes` one at a time, `everyMs` apart, until the server answers; how many went.
  size_t drip(std::string_view bytes, int everyMs) {
    size_t k = 0;
    while (k < bytes.size() && !answered(everyMs)) {
      if (!send(bytes.substr(k, 1))) break;
      ++k;
    }
    return k;
  }

 private:
  int fd_;
  bool connected_ = false;
};

ServerConfig ConfigWith(std::function<void(ServerConfig&)> change) {
  ServerConfig cfg = kw::testing::TestConfig();
  change(cfg);
  return cfg;
}

// One deadline covers a whole request: a client that sends a byte now and then, each well
// within the timeout, is answered with an error once the deadline passes, not held on to.
TEST(ListenerTest, ADrippingClientIsCutOffAtTheRequestDeadline) {
  LiveServer server(ConfigWith([](ServerConfig& c) { c.ioTimeoutMs = 300; }));
  std::string frame = EncodeRequest(QueryRequest("select 1 as X"));
  Client drip(server.port());
  size_t sent = drip.drip(std::string_view(frame).substr(0, frame.size() - 1), 50);
  EXPECT_LT(sent, frame.size() - 1);
  Reply reply = DecodeReplyFrame(drip.readAll());
  EXPECT_FALSE(reply.ok);
  EXPECT_NE(reply.error.find("did not arrive within 300 ms"), std::string::npos) << reply.error;
  EXPECT_NE(server.log().find("did not arrive within 300 ms"), std::string::npos) << server.log();
}

// Idle and dripping connections take no worker: with more of them than workers and than
// the old slot count, good requests from many clients at once are all answered.
TEST(ListenerTest, IdleAndSlowClientsDoNotShutOutGoodRequests) {
  LiveServer server(ConfigWith([](ServerConfig& c) { c.workers = 2; }));
  std::vector<std::unique_ptr<Client>> idle;
  for (int i = 0; i < 20; ++i) idle.push_back(std::make_unique<Client>(server.port()));
  std::atomic<bool> stop{false};
  std::string frame = EncodeRequest(QueryRequest("select 1 as X"));
  std::vector<std::thread> drips;
  for (int i = 0; i < 20; ++i)
    drips.emplace_back([&] {
      Client c(server.port());
      for (size_t k = 0; k + 1 < frame.size() && !stop; ++k) {
        c.send(std::string_view(frame).substr(k, 1));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    });
  std::vector<std::thread> clients;
  std::atomic<int> good{0};
  std::mutex m;
  std::string firstError;
  for (int i = 0; i < 30; ++i)
    clients.emplace_back([&] {
      for (int k = 0; k < 3; ++k) {
        Reply r = Call(server.port(), QueryRequest("select count(*) as N from KWDEMO..WYTNC"));
        if (r.ok) ++good;
        std::lock_guard<std::mutex> lock(m);
        if (!r.ok && firstError.empty()) firstError = r.error;
      }
    });
  for (auto& t : clients) t.join();
  stop = true;
  for (auto& t : drips) t.join();
  EXPECT_EQ(good.load(), 90) << firstError;
}

// Past maxClients a connection is refused with the busy reply, and the reply arrives
// although the client's request was never read; the refusal is logged. The same holds for
// a frame refused on its header.
TEST(ListenerTest, RefusalsAreDeliveredNotReset) {
  LiveServer server(ConfigWith([](ServerConfig& c) {
    c.maxClients = 2;
    c.maxRequestBytes = 1 << 20;
  }));
  std::vector<Variant> padding(20000, Variant::FromText("padding"));
  Request big = QueryRequest("select 1 as X");
  big.args[3] = Variant::FromArray(std::move(padding));
  std::string bigFrame = EncodeRequest(big);
  Client a(server.port()), b(server.port());
  ASSERT_TRUE(a.connected() && b.connected());
  ASSERT_FALSE(a.answered(100));  // both held, neither answered yet

  std::string overLimit = bigFrame;
  overLimit[8] = overLimit[9] = overLimit[10] = '\xff';
  overLimit[11] = '\x7f';
  struct Case {
    const char* name;
    std::string bytes;
    const char* expect;
  } cases[] = {
      {"refused", bigFrame, "server busy: too many clients at once"},
  };
  for (const auto& c : cases) {
    Client x(server.port());
    x.send(c.bytes);
    bool reset = false;
    std::string got = x.readAll(&reset);
    EXPECT_FALSE(reset) << c.name;
    ASSERT_FALSE(got.empty()) << c.name;
    Reply reply = DecodeReplyFrame(got);
    EXPECT_NE(reply.error.find(c.expect), std::string::npos) << c.name << ": " << reply.error;
  }
  EXPECT_NE(server.log().find("error=\"server busy: 2 connections held, refused\""), std::string::npos)
      << server.log();

  // With the slots free again, a frame refused on its header is answered the same way.
  a.halfClose();
  b.halfClose();
  a.readAll();
  b.readAll();
  Client y(server.port());
  y.send(overLimit);
  bool reset = false;
  std::string got = y.readAll(&reset);
  EXPECT_FALSE(reset);
  ASSERT_FALSE(got.empty());
  EXPECT_NE(DecodeReplyFrame(got).error.find("exceeds the limit"), std::string::npos);
}

// What a request may make the server hold is bounded; past a bound it gets an error reply
// and the server goes on.
TEST(ListenerTest, OverLimitRequestsGetErrorReplies) {
  LiveServer server(ConfigWith([](ServerConfig& c) {
    c.maxRequestBytes = 1 << 20;
    c.maxReplyBytes = 64 * 1024;
    c.maxInFlightBytes = 1 << 20;
  }));
  Request empties = QueryRequest("select 1 as X");
  empties.args[3] = Variant::FromArray(std::vector<Variant>(100000));
  struct Case {
    const char* name;
    std::string frame;
    const char* expect;
  } cases[] = {
      {"many elements", EncodeRequest(empties), "array elements exceed the limit of 65536"},
      {"huge value", EncodeRequest(QueryRequest("select zeroblob(100000000) as B")),
       "exceeds the server's reply limit of 65536 bytes"},
      {"many rows", EncodeRequest(QueryRequest("select * from KWDEMO..WYTNC, KWDEMO..WYTMH")),
       "exceeds the server's reply limit of 65536 bytes"},
  };
  for (const auto& c : cases) {
    Reply reply = DecodeReplyFrame(RawExchange(server.port(), c.frame, false));
    EXPECT_FALSE(reply.ok) << c.name;
    EXPECT_NE(reply.error.find(c.expect), std::string::npos) << c.name << ": " << reply.error;
  }
  // A request whose declared length would take the bytes in flight past their bound.
  std::string held = EncodeRequest(empties);
  Client holder(server.port());
  holder.send(held.substr(0, 1000));  // declares about 100 kB more than it sends
  // Read before the next connection is: the server takes events in the order they come.
  EXPECT_TRUE(Call(server.port(), QueryRequest("select 1 as X")).ok);
  Request second = QueryRequest("select 1 as X");
  second.args[3] = Variant::FromText(std::string(1000000, 'x'));
  Reply reply = DecodeReplyFrame(RawExchange(server.port(), EncodeRequest(second), false));
  EXPECT_NE(reply.error.find("too many request bytes in flight"), std::string::npos) << reply.error;
  EXPECT_TRUE(Call(server.port(), QueryRequest("select 1 as X")).ok);
}

// A client on a slow link that keeps taking bytes gets the whole of a large reply however
// long it takes (within a cap its size sets); one that stops taking bytes is cut once the
// I/O timeout passes without progress. The log line tells which, written once the reply
// has left or been cut.
TEST(ListenerTest, ALargeReplyOverASlowLinkIsSentWhileItMovesAndLoggedAsItEnded) {
  // The timeout leaves the steady reader a second and more of slack between its reads, for
  // a machine busy with other tests.
  LiveServer server(ConfigWith([](ServerConfig& c) { c.ioTimeoutMs = 1500; }));
  std::string frame = EncodeRequest(QueryRequest("select zeroblob(16000000) as B"));
  auto connect = [&] {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int small = 64 * 1024;  // a small window, so that the server must wait for the reader
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in addr = kw::testing::Loopback(server.port());
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL), static_cast<ssize_t>(frame.size()));
    return fd;
  };

  // Steady: a megabyte every 250 ms, more than twice the I/O timeout in all.
  int slow = connect();
  std::string got;
  char buf[65536];
  for (bool open = true; open;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    for (size_t round = 0; round < (1u << 20);) {
      ssize_t n = ::recv(slow, buf, sizeof buf, 0);
      if (n <= 0) {
        open = false;
        break;
      }
      got.append(buf, static_cast<size_t>(n));
      round += static_cast<size_t>(n);
    }
  }
  ::close(slow);
  Reply reply = DecodeReplyFrame(got);
  ASSERT_TRUE(reply.ok) << reply.error;
  std::string log = server.logWith("rows=1");
  EXPECT_NE(log.find("method=GetDataSet"), std::string::npos) << log;
  EXPECT_NE(log.find("rows=1"), std::string::npos) << log;

  // Stalled: never reads. The line says the reply was cut, not that it was served.
  int stalled = connect();
  log = server.logWith("the client took no byte for 1500 ms");
  ::close(stalled);
  std::istringstream lines(log);
  std::string first, second;
  std::getline(lines, first);
  std::getline(lines, second);
  EXPECT_NE(second.find("error=\"the reply was cut after "), std::string::npos) << log;
  EXPECT_NE(second.find(" bytes: the client took no byte for 1500 ms\""), std::string::npos) << log;
  EXPECT_EQ(second.find("rows="), std::string::npos) << log;
}

// stop() closes idle and slow connections at once and cancels a running statement.
TEST(ListenerTest, StopClosesSlowConnectionsAndCancelsStatements) {
  auto server = std::make_unique<LiveServer>(ConfigWith([](ServerConfig& c) { c.ioTimeoutMs = 600000; }));
  int port = server->port();
  Client idle(port);
  std::string frame = EncodeRequest(QueryRequest("select 1 as X"));
  Client query(port);
  query.send(
      EncodeRequest(QueryRequest("with recursive c(x) as (select 1 union all select x+1 from c "
                                 "where x < 4000000000) select count(*) as N from c")));
  Client drip(port);
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    server.reset();
  });
  size_t sent = drip.drip(std::string_view(frame).substr(0, frame.size() - 1), 100);
  stopper.join();
  EXPECT_LT(sent, frame.size() - 1);
  EXPECT_TRUE(idle.answered(0));  // closed
  std::string got = query.readAll();
  ASSERT_FALSE(got.empty());
  Reply longReply = DecodeReplyFrame(got);
  EXPECT_FALSE(longReply.ok);
  EXPECT_NE(longReply.error.find("the server is stopping"), std::string::npos) << longReply.error;
}

// The real program: starts, answers, stops cleanly on SIGTERM.
TEST(ListenerTest, ProgramStopsCleanlyOnSigterm) {
  const char* bin = std::getenv("KW_BINARY_DIR");
  ASSERT_NE(bin, nullptr);
  std::string config = kw::testing::TempDir() + "/server.conf";
  {
    std::ofstream f(config);
    f << "# test server\nlisten = 127.0.0.1\nport = 0\nguid = " << kw::testing::kTestGuid
      << "\ndatabase.KWDEMO = " << kw::testing::SampleDbPath() << "\nuser.DS = Y\n";
  }
  std::string record = kw::testing::TempDir() + "/record.jsonl";
  int err[2];
  ASSERT_EQ(::pipe(err), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(err[1], 2);
    std::string exe = std::string(bin) + "/appserver/kwappserver";
    ::execl(exe.c_str(), exe.c_str(), "--config", config.c_str(), "--record", record.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(err[1]);
  std::FILE* out = ::fdopen(err[0], "r");
  char line[256] = {0};
  ASSERT_NE(std::fgets(line, sizeof line, out), nullptr);
  int port = 0;
  ASSERT_EQ(std::sscanf(line, "kwappserver listening on 127.0.0.1:%d", &port), 1) << line;
  EXPECT_TRUE(Call(port, QueryRequest("select 1 as X")).ok);
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::string rest;
  while (std::fgets(line, sizeof line, out)) rest += line;
  std::fclose(out);
  EXPECT_NE(rest.find("method=GetDataSet"), std::string::npos) << rest;
  EXPECT_NE(rest.find("kwappserver stopped"), std::string::npos) << rest;
  std::ifstream rec(record);
  std::string recorded((std::istreambuf_iterator<char>(rec)), std::istreambuf_iterator<char>());
  EXPECT_NE(recorded.find("\"sql\":\"select 1 as X\""), std::string::npos) << recorded;
}

}  // namespace
}  // namespace kw::appserver
