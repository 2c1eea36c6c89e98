// The client side of one remote call against servers that misbehave: each failure must be a
// clear error of the right kind naming the server, and a trickling or silent server must
// not hold the call beyond one deadline for the whole reply.
#include <gtest/gtest.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "base/error.h"
#include "server/socket_connection.h"
#include "tests/support/loopback.h"
#include "tests/support/ui_texts.h"
#include "wire/frame.h"

namespace kw {
namespace {

using testing::LoopbackServer;
using testing::Peer;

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
    std::function<void(Peer&)> script;
    ErrorKind kind;
    const char* text;
  } cases[] = {
      {"dies mid-reply", [&](Peer& p) { p.send(std::string_view(ok).substr(0, ok.size() / 2)); },
       ErrorKind::Io, "connection closed before the whole reply arrived (payload"},
      {"closes without a word", [](Peer&) {}, ErrorKind::Io,
       "connection closed before the whole reply arrived (header, 0 of 12 bytes)"},
      {"resets", [](Peer& p) { p.resetOnClose(); }, ErrorKind::Io, "receive failed"},
      {"sends garbage", [](Peer& p) { p.send("HTTP/1.0 400 Bad\r\n\r\n"); }, ErrorKind::Protocol,
       "bad magic"},
      {"declares a huge length", [&](Peer& p) { p.send(huge); }, ErrorKind::Protocol, "exceeds the limit"},
  };
  for (auto& c : cases) {
    LoopbackServer server(c.script);
    Error e = CallFails(server.port());
    EXPECT_EQ(e.kind(), c.kind) << c.name << ": " << e.what();
    EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << c.name << ": " << e.what();
    // A malformed reply names the server as well: the user is told where it came from.
    EXPECT_NE(std::string(e.what()).find("127.0.0.1:" + std::to_string(server.port())), std::string::npos)
        << c.name << ": " << e.what();
  }
}

// The user reads the whole sentence in the installation's language, the details put in by
// position; what the server says in its error reply stays as the server says it.
TEST(TransportTest, ErrorsComeFromTheLanguageTexts) {
  kw::testing::ScopedUiTexts texts({
      {"ServerFailed", "應用程式伺服器 {1}:{2}：{3}"},
      {"ServerClosedEarly", "回覆未完整即中斷連線（{1}）"},
      {"ServerReplyHeaderSoFar", "標頭，{2} 位元組中的 {1}"},
      {"ServerMalformedReply", "回覆格式錯誤：{1}"},
      {"WireBadMagic", "不是此協定的框架"},
      {"ServerReplyArgCount", "{1}：回覆有 {2} 個參數，呼叫傳了 {3} 個"},
  });
  Reply short_;
  short_.args = {Variant()};
  struct Case {
    std::function<void(Peer&)> script;
    const char* text;  // after "應用程式伺服器 127.0.0.1:port："
  } cases[] = {
      {[](Peer&) {}, "回覆未完整即中斷連線（標頭，12 位元組中的 0）"},
      {[](Peer& p) { p.send("HTTP/1.0 400 Bad\r\n\r\n"); }, "回覆格式錯誤：不是此協定的框架"},
      {[&](Peer& p) { p.send(EncodeReply(short_)); },
       "回覆格式錯誤：GetDataSet：回覆有 1 個參數，呼叫傳了 4 個"},
  };
  for (auto& c : cases) {
    LoopbackServer server(c.script);
    Error e = CallFails(server.port());
    EXPECT_EQ(std::string(e.what()),
              "應用程式伺服器 127.0.0.1:" + std::to_string(server.port()) + "：" + c.text);
  }
  LoopbackServer refusing([](Peer& p) { p.send(EncodeErrorReply("no such table: shifts")); });
  Error e = CallFails(refusing.port());
  EXPECT_EQ(e.kind(), ErrorKind::Server);
  EXPECT_STREQ(e.what(), "no such table: shifts");
}

// One deadline covers the whole reply: a server that stays silent, or sends every byte
// well within the timeout but the whole reply far beyond it, fails the call.
TEST(TransportTest, TheWholeReplyMustArriveWithinOneDeadline) {
  const std::string ok = OkReply();
  struct Case {
    const char* name;
    std::function<void(Peer&)> script;
  } cases[] = {
      {"accepts and stays silent", nullptr},
      {"trickles a byte every 100 ms", nullptr},
  };
  std::atomic<bool> done{false};
  cases[0].script = [&](Peer&) {
    for (int i = 0; i < 300 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  };
  cases[1].script = [&](Peer& p) {
    for (size_t i = 0; i < ok.size() && !done; ++i) {
      if (!p.send(std::string_view(ok).substr(i, 1))) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  };
  for (auto& c : cases) {
    done = false;
    LoopbackServer server(c.script);
    Error e = CallFails(server.port(), 400);
    done = true;
    EXPECT_EQ(e.kind(), ErrorKind::Io) << c.name;
    EXPECT_NE(std::string(e.what()).find("no whole reply within the time limit"), std::string::npos)
        << c.name << ": " << e.what();
  }
}

// A reply past the first steps of the receive buffers arrives whole, byte for byte; a
// server that claims a large reply (within the limit) and sends a little of it does not
// make the client take memory for the claim.
TEST(TransportTest, ALargeReplyArrivesWholeAndAClaimIsNotReservedBeforeItsBytesCome) {
  std::string packet(3u << 20, '\0');
  for (size_t i = 0; i < packet.size(); ++i) packet[i] = static_cast<char>(i * 7 + i / 4099);
  Reply large;
  // A long statement before the packet: its place is seen only past the first bytes.
  large.args = {Variant::TextArray({"DS"}), Variant::TextArray({std::string(150000, 's')}),
                Variant::FromBytes(packet), Variant::FromText("after")};
  const std::string frame = EncodeReply(large);
  LoopbackServer server([&](Peer& p) { p.send(frame); });
  SocketConnection sc(nullptr, "sc1");
  sc.setAddress("127.0.0.1");
  sc.setPort(server.port());
  Variant user = Variant::TextArray({"DS"}), request = Variant::TextArray({"SQL"}), out, fourth;
  sc.call("GetDataSet", {&user, &request, &out, &fourth});
  EXPECT_TRUE(out.bytes() == packet);
  EXPECT_EQ(fourth.text(), "after");
  EXPECT_EQ(request.at(0).text(), std::string(150000, 's'));

  std::string claim = frame.substr(0, kFrameHeaderSize + 1000);
  const uint32_t claimed = 200u << 20;
  for (int i = 0; i < 4; ++i) claim[8 + i] = static_cast<char>((claimed >> (8 * i)) & 0xff);
  size_t mappedDuring = 0, mappedBefore = 0;
  LoopbackServer claiming([&](Peer& p) {
    p.send(claim);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the client has the bytes
#ifdef __GLIBC__
    mappedDuring = mallinfo2().hblkhd + mallinfo2().arena;
#endif
  });
#ifdef __GLIBC__
  mappedBefore = mallinfo2().hblkhd + mallinfo2().arena;
#endif
  Error e = CallFails(claiming.port());
  EXPECT_NE(std::string(e.what()).find("(payload, 1000 of 209715200 bytes)"), std::string::npos) << e.what();
  EXPECT_LT(mappedDuring, mappedBefore + (8u << 20));
}

}  // namespace
}  // namespace kw
