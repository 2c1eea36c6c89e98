// The Windows socket twin under Wine: a Winsock listener in the test answers with a fixed
// reply; the client must connect, exchange one frame each way and close, and name the
// address and port when nothing listens.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <atomic>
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
      char header[wire::kHeaderSize];
      int got = 0;
      while (got < static_cast<int>(sizeof header)) {
        int r = ::recv(c, header + got, static_cast<int>(sizeof header) - got, 0);
        if (r <= 0) break;
        got += r;
      }
      wire::FrameHeader h = wire::DecodeHeader(std::string_view(header, sizeof header));
      std::string payload(h.payloadLength, '\0');
      got = 0;
      while (got < static_cast<int>(payload.size())) {
        int r = ::recv(c, payload.data() + got, static_cast<int>(payload.size()) - got, 0);
        if (r <= 0) break;
        got += r;
      }
      request_ = wire::DecodeRequestPayload(payload);
      ::send(c, reply_.data(), static_cast<int>(reply_.size()), 0);
      ::closesocket(c);
    });
  }
  ~WinFakeServer() {
    ::closesocket(s_);
    thread_.join();
  }
  int port() const { return port_; }
  const wire::Request& request() const { return request_; }

 private:
  std::string reply_;
  SOCKET s_;
  int port_ = 0;
  std::thread thread_;
  wire::Request request_;
};

TEST(WinSocketTest, OneCallExchangesOneFrameEachWay) {
  PacketBuilder b({{"ML003", FieldType::String, 0}});
  b.addRow({Variant::FromText("台灣範例科技")});
  wire::Reply reply;
  reply.args = {Variant::TextArray({"DS"}), Variant(), Variant::FromBytes(b.finish()), Variant()};
  WinFakeServer server(wire::EncodeReply(reply));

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

}  // namespace
}  // namespace kw
