// The Windows socket twin under Wine: a Winsock listener in the test answers with a fixed
// reply or misbehaves; the client must connect, exchange one frame each way and close, name
// the address and port when nothing listens, and fail clearly on a broken or slow reply.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

#include "base/error.h"
#include "server/socket_connection.h"
#include "wire/frame.h"
#include "wire/packet.h"

namespace kw {
namespace {

class WinFakeServer {
 public:
  explicit WinFakeServer(std::string reply) : reply_(std::move(reply)) {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    s_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    ::bind(s_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(s_, 4);
    int len = sizeof addr;
    ::getsockname(s_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] {
      SOCKET c = ::accept(s_, nullptr, nullptr);
      if (c == INVALID_SOCKET) return;
      char header[kFrameHeaderSize];
      int got = 0;
      while (got < static_cast<int>(sizeof header)) {
        int r = ::recv(c, header + got, static_cast<int>(sizeof header) - got, 0);
        if (r <= 0) break;
        got += r;
      }
      FrameHeader h = DecodeHeader(std::string_view(header, sizeof header));
      std::string payload(h.payloadLength, '\0');
      got = 0;
      while (got < static_cast<int>(payload.size())) {
        int r = ::recv(c, payload.data() + got, static_cast<int>(payload.size()) - got, 0);
        if (r <= 0) break;
        got += r;
      }
      request_ = DecodeRequestPayload(payload);
      ::send(c, reply_.data(), static_cast<int>(reply_.size()), 0);
      ::closesocket(c);
    });
  }
  ~WinFakeServer() {
    ::closesocket(s_);
    thread_.join();
  }
  int port() const { return port_; }
  const Request& request() const { return request_; }

 private:
  std::string reply_;
  SOCKET s_;
  int port_ = 0;
  std::thread thread_;
  Request request_;
};

TEST(WinSocketTest, OneCallExchangesOneFrameEachWay) {
  PacketBuilder b({{"ML003", FieldType::String, 0}});
  b.addRow({Variant::FromText("台灣範例科技")});
  Reply reply;
  reply.args = {Variant::TextArray({"DS"}), Variant(), Variant::FromBytes(b.finish()), Variant()};
  WinFakeServer server(EncodeReply(reply));

  SocketConnection sc(nullptr, "sc1");
  sc.setAddress("127.0.0.1");
  sc.setPort(server.port());
  sc.setServerGuidText("{6C5A1E3B-0D2F-4B8A-9E71-3F0C2D4B5A69}");
  Variant user = Variant::TextArray({"DS", "u", "op"}), request = Variant::TextArray({"SQL"});
  Variant out, fourth;
  sc.call("GetDataSet", {&user, &request, &out, &fourth});
  EXPECT_FALSE(sc.connected());
  EXPECT_EQ(out.kind(), VariantKind::Bytes);
  EXPECT_EQ(DecodePacket(out.bytes()).columns[0].textAt(0), "台灣範例科技");
  EXPECT_EQ(server.request().method, "GetDataSet");
  EXPECT_EQ(server.request().server.toString(), "{6C5A1E3B-0D2F-4B8A-9E71-3F0C2D4B5A69}");
}

TEST(WinSocketTest, UnreachableAndNonNumericAddressesFailClearly) {
  SocketConnection sc(nullptr, "sc1");
  sc.setAddress("127.0.0.1");
  sc.setPort(9);  // discard port: nothing listens on it here
  Variant a;
  try {
    sc.call("GetDataSet", {&a});
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Io);
    EXPECT_NE(std::string(e.what()).find("127.0.0.1:9"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(sc.connected());
  sc.setAddress("localhost");
  try {
    sc.call("GetDataSet", {&a});
    FAIL();
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("not a numeric IPv4 address"), std::string::npos) << e.what();
  }
}

// Accepts one connection, reads the request frame and hands the socket to `script`.
class WinScriptedServer {
 public:
  explicit WinScriptedServer(std::function<void(SOCKET)> script) : script_(std::move(script)) {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    s_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    ::bind(s_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(s_, 4);
    int len = sizeof addr;
    ::getsockname(s_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] {
      SOCKET c = ::accept(s_, nullptr, nullptr);
      if (c == INVALID_SOCKET) return;
      std::string in;
      char buf[4096];
      size_t want = kFrameHeaderSize;
      while (in.size() < want) {
        int r = ::recv(c, buf, static_cast<int>(std::min(sizeof buf, want - in.size())), 0);
        if (r <= 0) break;
        in.append(buf, static_cast<size_t>(r));
        if (want == kFrameHeaderSize && in.size() == want) want += DecodeHeader(in).payloadLength;
      }
      script_(c);
      ::closesocket(c);
    });
  }
  ~WinScriptedServer() {
    ::closesocket(s_);
    thread_.join();
  }
  int port() const { return port_; }

 private:
  std::function<void(SOCKET)> script_;
  SOCKET s_;
  int port_ = 0;
  std::thread thread_;
};

Error CallFails(int port, int ioTimeoutMs) {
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

// A server that dies mid-reply, resets, sends garbage, declares a huge length, stays silent
// or trickles its reply: each is a clear error, and none holds the call beyond one
// deadline for the whole reply.
TEST(WinSocketTest, BrokenAndSlowRepliesGiveClearErrors) {
  Reply reply;
  reply.args = {Variant::TextArray({"DS"}), Variant(), Variant::FromText("result"), Variant()};
  const std::string ok = EncodeReply(reply);
  std::string huge = ok.substr(0, kFrameHeaderSize);
  huge[8] = huge[9] = huge[10] = huge[11] = '\xff';
  std::atomic<bool> done{false};
  struct Case {
    const char* name;
    std::function<void(SOCKET)> script;
    ErrorKind kind;
    const char* text;
  } cases[] = {
      {"dies mid-reply", [&](SOCKET c) { ::send(c, ok.data(), static_cast<int>(ok.size() / 2), 0); },
       ErrorKind::Io, "connection closed before the whole reply arrived (payload"},
      {"resets",
       [](SOCKET c) {
         linger hard{1, 0};  // close with a reset
         ::setsockopt(c, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&hard), sizeof hard);
       },
       // Wine may turn the abortive close into an orderly one: either way an I/O error
       // naming the server.
       ErrorKind::Io, "application server at 127.0.0.1:"},
      {"sends garbage", [](SOCKET c) { ::send(c, "HTTP/1.0 400 Bad\r\n\r\n", 20, 0); }, ErrorKind::Protocol,
       "bad magic"},
      {"declares a huge length", [&](SOCKET c) { ::send(c, huge.data(), static_cast<int>(huge.size()), 0); },
       ErrorKind::Protocol, "exceeds the limit"},
      {"stays silent",
       [&](SOCKET) {
         for (int i = 0; i < 300 && !done; ++i) Sleep(10);
       },
       ErrorKind::Io, "no whole reply within the time limit"},
      {"trickles a byte every 100 ms",
       [&](SOCKET c) {
         for (size_t i = 0; i < ok.size() && !done; ++i) {
           if (::send(c, ok.data() + i, 1, 0) != 1) return;
           Sleep(100);
         }
       },
       ErrorKind::Io, "no whole reply within the time limit"},
  };
  for (auto& c : cases) {
    done = false;
    WinScriptedServer server(c.script);
    Error e = CallFails(server.port(), 400);
    done = true;
    EXPECT_EQ(e.kind(), c.kind) << c.name << ": " << e.what();
    EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << c.name << ": " << e.what();
  }
}

}  // namespace
}  // namespace kw
