// The Windows socket twin under Wine: a Winsock listener in the test answers with a fixed
// reply or misbehaves; the client must connect, exchange one frame each way and close, name
// the address and port when nothing listens, and fail clearly on a broken or slow reply.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "base/error.h"
#include "server/socket_connection.h"
#include "tests/support/loopback.h"
#include "tests/support/ui_texts.h"
#include "wire/frame.h"
#include "wire/packet.h"

namespace kw {
namespace {

using testing::LoopbackServer;
using testing::Peer;

TEST(WinSocketTest, OneCallExchangesOneFrameEachWay) {
  PacketBuilder b({{"ML003", FieldType::String, 0}});
  b.addRow({Variant::FromText("台灣範例科技")});
  Reply reply;
  reply.args = {Variant::TextArray({"DS"}), Variant(), Variant::FromBytes(b.finish()), Variant()};
  const std::string replyFrame = EncodeReply(reply);
  Request seen;
  LoopbackServer server([&](Peer& p) {
    seen = DecodeRequestPayload(std::string_view(p.request()).substr(kFrameHeaderSize));
    p.send(replyFrame);
  });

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
  EXPECT_EQ(seen.method, "GetDataSet");
  EXPECT_EQ(seen.server.toString(), "{6C5A1E3B-0D2F-4B8A-9E71-3F0C2D4B5A69}");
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

// The Winsock reason is ours to word: it reads in the installation's language inside the
// translated "cannot be reached" text.
TEST(WinSocketTest, TheReasonOfAnUnreachableServerComesFromTheLanguageTexts) {
  kw::testing::ScopedUiTexts texts({
      {"ServerUnreachable", "無法連線到應用程式伺服器 {1}:{2}：{3}"},
      {"SocketRefused", "連線被拒絕"},
      {"ServerConnectTimeout", "{1} 毫秒內沒有回應"},
  });
  SocketConnection sc(nullptr, "sc1");
  sc.setAddress("127.0.0.1");
  sc.setPort(9);
  Variant a;
  try {
    sc.call("GetDataSet", {&a});
    FAIL();
  } catch (const Error& e) {
    std::string what = e.what();
    EXPECT_TRUE(what == "無法連線到應用程式伺服器 127.0.0.1:9：連線被拒絕" ||
                what == "無法連線到應用程式伺服器 127.0.0.1:9：5000 毫秒內沒有回應")
        << what;
  }
}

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
    std::function<void(Peer&)> script;
    ErrorKind kind;
    const char* text;
  } cases[] = {
      {"dies mid-reply", [&](Peer& p) { p.send(std::string_view(ok).substr(0, ok.size() / 2)); },
       ErrorKind::Io, "connection closed before the whole reply arrived (payload"},
      {"resets", [](Peer& p) { p.resetOnClose(); },
       // Wine may turn the abortive close into an orderly one: either way an I/O error
       // naming the server.
       ErrorKind::Io, "application server at 127.0.0.1:"},
      {"sends garbage", [](Peer& p) { p.send("HTTP/1.0 400 Bad\r\n\r\n"); }, ErrorKind::Protocol,
       "bad magic"},
      {"declares a huge length", [&](Peer& p) { p.send(huge); }, ErrorKind::Protocol, "exceeds the limit"},
      {"stays silent",
       [&](Peer&) {
         for (int i = 0; i < 300 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
       },
       ErrorKind::Io, "no whole reply within the time limit"},
      {"trickles a byte every 100 ms",
       [&](Peer& p) {
         for (size_t i = 0; i < ok.size() && !done; ++i) {
           if (!p.send(std::string_view(ok).substr(i, 1))) return;
           std::this_thread::sleep_for(std::chrono::milliseconds(100));
         }
       },
       ErrorKind::Io, "no whole reply within the time limit"},
  };
  for (auto& c : cases) {
    done = false;
    LoopbackServer server(c.script);
    Error e = CallFails(server.port(), 400);
    done = true;
    EXPECT_EQ(e.kind(), c.kind) << c.name << ": " << e.what();
    EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << c.name << ": " << e.what();
  }
}

}  // namespace
}  // namespace kw
