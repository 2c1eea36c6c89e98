#include "appserver/listener.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "server/transport.h"
#include "tests/appserver/live_server.h"
#include "wire/bytes.h"

namespace kw::appserver {
namespace {

using kw::testing::LiveServer;
using kw::testing::RawExchange;

wire::Request Request(const std::string& sql) {
  wire::Request r;
  r.server = Guid::Parse(kw::testing::kTestGuid);
  r.method = "GetDataSet";
  r.args = {Variant::TextArray({"DS", "u4", "op"}),
            Variant::FromArray({Variant::FromText("DS"), Variant::FromInt32(1), Variant::FromText(sql),
                                Variant::FromText(""), Variant::FromText("")}),
            Variant(), Variant()};
  return r;
}

wire::Reply Call(int port, const wire::Request& r) {
  return wire::DecodeReplyFrame(ExchangeFrames("127.0.0.1", port, wire::EncodeRequest(r)));
}

TEST(ListenerTest, MalformedFramesGetErrorRepliesAndTheServerGoesOn) {
  LiveServer server;
  std::string good = wire::EncodeRequest(Request("select 1 as X"));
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
    wire::Reply reply = wire::DecodeReplyFrame(RawExchange(server.port(), c.bytes));
    EXPECT_FALSE(reply.ok) << c.name;
    EXPECT_NE(reply.error.find(c.expect), std::string::npos) << c.name << ": " << reply.error;
    wire::Reply after = Call(server.port(), Request("select 1 as X"));
    EXPECT_TRUE(after.ok) << c.name << ": " << after.error;
  }
  // A client that connects and leaves without a word is simply dropped.
  EXPECT_EQ(RawExchange(server.port(), ""), "");
  EXPECT_TRUE(Call(server.port(), Request("select 1 as X")).ok);
}

TEST(ListenerTest, LogsOneLinePerRequestAndRecordsTheExactStatement) {
  LiveServer server;
  std::string sql = "select MH001 from KWDEMO.dbo.WYTMH where MH001='B''01'  ";
  wire::Reply ok = Call(server.port(), Request(sql));
  ASSERT_TRUE(ok.ok) << ok.error;
  wire::Reply bad = Call(server.port(), Request("select * from NOPE..T"));
  EXPECT_FALSE(bad.ok);

  std::string log = server.log();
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
  HalfSentClient held(server.port(), wire::EncodeRequest(Request("select 2 as X")), 20);
  ASSERT_TRUE(held.connected());
  std::vector<std::thread> clients;
  std::atomic<int> good{0};
  for (int i = 0; i < 6; ++i)
    clients.emplace_back([&] {
      for (int k = 0; k < 5; ++k)
        if (Call(server.port(), Request("select count(*) as N from KWDEMO..WYTNC")).ok) ++good;
    });
  for (auto& t : clients) t.join();
  EXPECT_EQ(good.load(), 30);
  wire::Reply late = wire::DecodeReplyFrame(held.Finish());
  EXPECT_TRUE(late.ok) << late.error;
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
  EXPECT_TRUE(Call(port, Request("select 1 as X")).ok);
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
