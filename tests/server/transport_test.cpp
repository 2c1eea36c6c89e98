// The client side of one remote call against servers that misbehave: each failure must be a
// clear error of the right kind naming the server, and a trickling or silent server must
// not hold the call beyond one deadline for the whole reply.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "base/error.h"
#include "server/socket_connection.h"
#include "wire/frame.h"

namespace kw {
namespace {

// Accepts one connection, reads the request frame and hands the socket to `script`.
class ScriptedServer {
 public:
  explicit ScriptedServer(std::function<void(int)> script) : script_(std::move(script)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 4);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] {
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      char header[kFrameHeaderSize];
      if (::recv(c, header, sizeof header, MSG_WAITALL) == static_cast<ssize_t>(sizeof header)) {
        std::string payload(DecodeHeader(std::string_view(header, sizeof header)).payloadLength, '\0');
        ::recv(c, payload.data(), payload.size(), MSG_WAITALL);
        script_(c);
      }
      ::close(c);
    });
  }
  ~ScriptedServer() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);  // wakes an accept that never got a client
    thread_.join();
    ::close(fd_);
  }
  int port() const { return port_; }
  // For scripts that wait: true once the test is over.
  bool stopping() const { return stop_; }

 private:
  std::function<void(int)> script_;
  int fd_;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

std::string OkReply() {
  Reply reply;
  reply.args = {Variant::TextArray({"DS"}), Variant(), Variant::FromText("result"), Variant()};
  return EncodeReply(reply);
}

// Calls GetDataSet through the socket connection; returns the error it raised.
Error CallFails(int port, int ioTimeoutMs = 5000) {
  SocketConnection sc(nullptr, "sc1");
  sc.setAddress("127.0.0.1");
  sc.setPort(port);
  sc.options().ioTimeoutMs = ioTimeoutMs;
  Variant user = Variant::TextArray({"DS"}), request = Variant::TextArray({"SQL"}), out, fourth;
  try {
    sc.call("GetDataSet", {&user, &request, &out, &fourth});
  } catch (const Error& e) {
    EXPECT_FALSE(sc.connected());
    return e;
  }
  ADD_FAILURE() << "the call succeeded";
  return Error(ErrorKind::Internal, "");
}

TEST(TransportTest, BrokenRepliesGiveClearErrors) {
  const std::string ok = OkReply();
  std::string huge = ok.substr(0, kFrameHeaderSize);
  huge[8] = huge[9] = huge[10] = huge[11] = '\xff';
  struct Case {
    const char* name;
    std::function<void(int)> script;
    ErrorKind kind;
    const char* text;
  } cases[] = {
      {"dies mid-reply", [&](int c) { ::send(c, ok.data(), ok.size() / 2, MSG_NOSIGNAL); },
       ErrorKind::Io, "connection closed before the whole reply arrived (payload"},
      {"closes without a word", [](int) {}, ErrorKind::Io,
       "connection closed before the whole reply arrived (header, 0 of 12 bytes)"},
      {"resets",
       [](int c) {
         linger hard{1, 0};  // close with a reset
         ::setsockopt(c, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
       },
       ErrorKind::Io, "receive failed"},
      {"sends garbage",
       [](int c) { ::send(c, "HTTP/1.0 400 Bad\r\n\r\n", 20, MSG_NOSIGNAL); },
       ErrorKind::Protocol, "bad magic"},
      {"declares a huge length", [&](int c) { ::send(c, huge.data(), huge.size(), MSG_NOSIGNAL); },
       ErrorKind::Protocol, "exceeds the limit"},
  };
  for (auto& c : cases) {
    ScriptedServer server(c.script);
    Error e = CallFails(server.port());
    EXPECT_EQ(e.kind(), c.kind) << c.name << ": " << e.what();
    EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << c.name << ": " << e.what();
    if (c.kind == ErrorKind::Io) {
      EXPECT_NE(std::string(e.what()).find("127.0.0.1:" + std::to_string(server.port())), std::string::npos)
          << c.name << ": " << e.what();
    }
  }
}

// One deadline covers the whole reply: a server that stays silent, or sends every byte
// well within the timeout but the whole reply far beyond it, fails the call.
TEST(TransportTest, TheWholeReplyMustArriveWithinOneDeadline) {
  const std::string ok = OkReply();
  struct Case {
    const char* name;
    std::function<void(int)> script;
  } cases[] = {
      {"accepts and stays silent", nullptr},
      {"trickles a byte every 100 ms", nullptr},
  };
  std::atomic<bool> done{false};
  cases[0].script = [&](int) {
    for (int i = 0; i < 300 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  };
  cases[1].script = [&](int c) {
    for (size_t i = 0; i < ok.size() && !done; ++i) {
      if (::send(c, ok.data() + i, 1, MSG_NOSIGNAL) != 1) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  };
  for (auto& c : cases) {
    done = false;
    ScriptedServer server(c.script);
    Error e = CallFails(server.port(), 400);
    done = true;
    EXPECT_EQ(e.kind(), ErrorKind::Io) << c.name;
    EXPECT_NE(std::string(e.what()).find("no whole reply within the time limit"), std::string::npos)
        << c.name << ": " << e.what();
  }
}

}  // namespace
}  // namespace kw
