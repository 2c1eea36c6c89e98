#include <algorithm>
#include "wire/frame.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "tests/support/ui_texts.h"
#include "wire/bytes.h"

namespace kw {
namespace {

Variant EveryKind() {
  return Variant::FromArray(
      {Variant(), Variant::Null(), Variant::FromBool(true), Variant::FromInt32(-2147483647 - 1),
       Variant::FromInt64(-5), Variant::FromDouble(-0.0), Variant::FromDate(40778.5),
       Variant::FromText("台灣範例科技 'x'"), Variant::FromBytes(std::string("\0\xff\x01", 3)),
       Variant::FromArray({Variant::FromText("nested")}, -3)},
      1);
}

Request SampleRequest() {
  Request r;
  r.server = Guid::Parse("{11111111-2222-3333-4444-555555555555}");
  r.method = "GetDataSet";
  r.args = {Variant::TextArray({"u", "p", "op"}), EveryKind(), Variant(), Variant()};
  return r;
}

std::string ProtocolErrorOf(std::string_view frame, const FrameLimits& limits = {}) {
  try {
    DecodeRequestFrame(frame, limits);
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Protocol) << e.what();
    return e.what();
  }
  return "";
}

// A decoder's reason is a text of the installation's language with the numbers put in by
// position; without a language source (the reference server) it stays the built-in English.
TEST(FrameTest, ReasonsComeFromTheLanguageTexts) {
  std::string frame = EncodeRequest(SampleRequest());
  std::string huge = frame.substr(0, kFrameHeaderSize);
  huge[8] = huge[9] = huge[10] = huge[11] = '\xff';
  {
    kw::testing::ScopedUiTexts texts({
        {"WirePayloadLimit", "框架內容超過上限 {2} 位元組（{1}）"},
        {"WireTruncated", "資料不完整：{1} 在位移 {4} 需要 {2} 位元組，只剩 {3}"},
    });
    EXPECT_EQ(ProtocolErrorOf(huge + std::string(8, '\0'), FrameLimits{}),
              "框架內容超過上限 268435456 位元組（4294967295）");
    EXPECT_EQ(ProtocolErrorOf(std::string_view(frame).substr(0, frame.size() - 1)),
              "frame payload has " + std::to_string(frame.size() - 1 - kFrameHeaderSize) +
                  " bytes, header says " + std::to_string(frame.size() - kFrameHeaderSize));
    try {
      DecodeVariant(std::string("\x07\x05\x00\x00\x00" "ab", 7));
      ADD_FAILURE() << "decoded";
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), "資料不完整：text length 在位移 5 需要 5 位元組，只剩 2");
    }
  }
  EXPECT_EQ(ProtocolErrorOf(huge), "frame payload of 4294967295 bytes exceeds the limit of 268435456");
}

TEST(FrameTest, RequestAndReplyRoundTripEveryVariantKind) {
  Request in = SampleRequest();
  Request out = DecodeRequestFrame(EncodeRequest(in));
  EXPECT_EQ(out.server, in.server);
  EXPECT_EQ(out.method, in.method);
  ASSERT_EQ(out.args.size(), in.args.size());
  for (size_t i = 0; i < in.args.size(); ++i) EXPECT_EQ(out.args[i], in.args[i]) << out.args[i].debugString();

  Reply ok;
  ok.args = in.args;
  Reply back = DecodeReplyFrame(EncodeReply(ok));
  EXPECT_TRUE(back.ok);
  EXPECT_EQ(back.args, ok.args);

  Reply err = DecodeReplyFrame(EncodeErrorReply("unknown database 'X'"));
  EXPECT_FALSE(err.ok);
  EXPECT_EQ(err.error, "unknown database 'X'");
}

// A reply written as pieces makes the same frame: large byte arrays (at the top and inside
// arrays) become pieces of their own, moved out of the reply; the rest is written alike.
TEST(FrameTest, ReplyPiecesMakeTheSameFrame) {
  const std::string big(70000, 'p');
  Reply ok;
  ok.args = {Variant::FromBytes("small"), Variant::FromBytes(big), EveryKind(),
             Variant::FromArray({Variant::FromText("t"), Variant::FromBytes(std::string(65536, 'q'))}, 3),
             Variant::FromBytes(std::string(65535, 'r'))};
  const std::string whole = EncodeReply(ok);
  std::vector<std::string> pieces = EncodeReplyPieces(ok);
  std::string joined;
  for (const std::string& p : pieces) joined += p;
  EXPECT_EQ(joined, whole);
  EXPECT_NE(std::find(pieces.begin(), pieces.end(), big), pieces.end());
  EXPECT_EQ(pieces.size(), 5u);  // header and small values, big, up to the array's large bytes, those, the rest

  Reply err;
  err.ok = false;
  err.error = "refused";
  ASSERT_EQ(EncodeReplyPieces(err).size(), 1u);
  EXPECT_EQ(EncodeReplyPieces(err)[0], EncodeReply(err));
}

// A reply decoded from its frame taken by value gives the same arguments: the largest
// top-level byte array takes the frame's buffer, the others (before and after it, and
// inside arrays) are copied; a truncated frame is refused alike.
TEST(FrameTest, ReplyFrameTakenByValueKeepsItsLargestByteArrayWithoutCopy) {
  Reply ok;
  ok.args = {Variant::FromBytes("small"), Variant::FromText("t"), Variant::FromBytes(std::string(5000, 'p')),
             EveryKind(), Variant::FromBytes(std::string(4999, 'q')), Variant::FromBytes("")};
  const std::string frame = EncodeReply(ok);
  std::string taken = frame;
  const char* const buffer = taken.data();
  Reply back = DecodeReplyFrame(std::move(taken));
  ASSERT_TRUE(back.ok);
  EXPECT_EQ(back.args, ok.args);
  EXPECT_EQ(back.args[2].bytes().data(), buffer);

  for (size_t n = 0; n < frame.size(); ++n) {
    try {
      DecodeReplyFrame(frame.substr(0, n));
      ADD_FAILURE() << n;
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), ErrorKind::Protocol) << n;
    }
  }
  Reply err = DecodeReplyFrame(EncodeErrorReply("no"));
  EXPECT_EQ(err.error, "no");
}

// A reply received in parts decodes as the whole frame does, wherever its first bytes end:
// the packet's place is known once those bytes reach its length, and a length that does not
// fit the payload or the limit is never trusted (the whole decode reports it).
TEST(FrameTest, ReplyReceivedInPartsDecodesAsTheWholeFrame) {
  Reply ok;
  ok.args = {Variant::TextArray({"DS", "x"}), Variant::FromBytes("small"), Variant::FromBytes(std::string(5000, 'p')),
             EveryKind(), Variant::FromBytes(std::string(6000, 'q'))};
  std::string payload = EncodeReply(ok).substr(kFrameHeaderSize);
  const size_t offset = payload.find(std::string(5000, 'p'));
  for (size_t n = 0; n <= payload.size(); ++n) {
    BytesArgument found;
    bool seen = FindBytesArgument(std::string_view(payload).substr(0, n), payload.size(), 4096, {}, &found);
    EXPECT_EQ(seen, n >= offset) << n;
    if (!seen) continue;
    EXPECT_EQ(found.index, 2u);
    EXPECT_EQ(found.offset, offset);
    EXPECT_EQ(found.length, 5000u);
    Reply back = DecodeReplyParts(std::string_view(payload).substr(0, offset), payload.substr(offset, 5000),
                                  std::string_view(payload).substr(offset + 5000), found);
    EXPECT_EQ(back.args, ok.args) << n;
  }
  FrameLimits narrow;
  narrow.maxText = 4999;
  BytesArgument found;
  EXPECT_FALSE(FindBytesArgument(payload, payload.size(), 4096, narrow, &found));
  for (uint32_t length : {uint32_t(payload.size()), uint32_t(payload.size() - offset + 1), UINT32_MAX}) {
    std::string bad = payload;
    for (int i = 0; i < 4; ++i) bad[offset - 4 + i] = static_cast<char>((length >> (8 * i)) & 0xff);
    EXPECT_FALSE(FindBytesArgument(bad, bad.size(), 4096, {}, &found)) << length;
  }
}

TEST(FrameTest, EveryTruncationIsAProtocolError) {
  std::string frame = EncodeRequest(SampleRequest());
  for (size_t n = 0; n < frame.size(); ++n)
    EXPECT_NE(ProtocolErrorOf(std::string_view(frame).substr(0, n)), "") << n;
}

// A header claiming `payload` bytes, followed by exactly those bytes.
std::string Frame(uint8_t kind, const std::string& payload, uint16_t version = 1) {
  ByteWriter w;
  w.raw("KWRP");
  w.u16(version);
  w.u8(kind);
  w.u8(0);
  w.u32(static_cast<uint32_t>(payload.size()));
  w.raw(payload);
  return w.take();
}

std::string RequestPayload(const std::string& argsPart, uint32_t argc = 1) {
  ByteWriter w;
  w.raw(std::string(16, '\0'));
  w.lengthPrefixed("M");
  w.u32(argc);
  w.raw(argsPart);
  return w.take();
}

TEST(FrameTest, MalformedFramesGiveClearErrors) {
  std::string hugeArray;  // array claiming 4 billion elements in a few bytes
  {
    ByteWriter w;
    w.u8(9);
    w.i32(0);
    w.u32(0xFFFFFFFFu);
    hugeArray = w.take();
  }
  std::string deep;
  for (int i = 0; i < 20; ++i) {
    ByteWriter w;
    w.u8(9);
    w.i32(0);
    w.u32(1);
    deep += w.take();
  }
  deep += '\0';
  std::string hugeText;
  {
    ByteWriter w;
    w.u8(7);
    w.u32(1000);
    w.raw("abc");
    hugeText = w.take();
  }
  std::string overLimit = Frame(1, "");
  overLimit[8] = overLimit[9] = overLimit[10] = overLimit[11] = '\xff';
  struct Case {
    const char* name;
    std::string frame;
    const char* expect;
  } cases[] = {
      {"garbage", "GET / HTTP/1.0\r\n\r\n", "bad magic"},
      {"version", Frame(1, RequestPayload(std::string(1, '\0')), 2), "version 2"},
      {"kind", Frame(7, RequestPayload(std::string(1, '\0'))), "frame kind 7"},
      {"reply not request", Frame(2, std::string(4, '\0')), "expected a request"},
      {"length over limit", overLimit, "exceeds the limit"},
      {"length mismatch", Frame(1, RequestPayload(std::string(1, '\0'))) + "x", "header says"},
      {"unknown tag", Frame(1, RequestPayload("\x0b")), "unknown variant tag 11"},
      {"bad Boolean", Frame(1, RequestPayload(std::string("\x02\x05", 2))), "expected 0 or 1"},
      {"array count", Frame(1, RequestPayload(hugeArray)), "array count 4294967295"},
      {"nesting", Frame(1, RequestPayload(deep)), "nested deeper than 8"},
      {"text length", Frame(1, RequestPayload(hugeText)), "truncated input"},
      {"argument count", Frame(1, RequestPayload("", 1000)), "argument count 1000"},
      {"trailing bytes", Frame(1, RequestPayload(std::string("\0\0", 2))), "unexpected bytes"},
  };
  for (const auto& c : cases) {
    std::string message = ProtocolErrorOf(c.frame);
    EXPECT_NE(message.find(c.expect), std::string::npos) << c.name << ": " << message;
  }
}

// A bound on the array elements of a whole request, nested ones included; the elements of
// the sample request (10 + 1 nested + 3) fit a bound of 14 and not of 13.
TEST(FrameTest, ElementBoundCountsEveryArrayOfTheRequest) {
  std::string frame = EncodeRequest(SampleRequest());
  FrameLimits limits;
  limits.maxItems = 14;
  EXPECT_EQ(DecodeRequestFrame(frame, limits).args.size(), 4u);
  limits.maxItems = 13;
  EXPECT_NE(ProtocolErrorOf(frame, limits).find("array elements exceed the limit of 13"), std::string::npos);
}

TEST(FrameTest, SingleVariantRoundTrip) {
  Variant v = EveryKind();
  EXPECT_EQ(DecodeVariant(EncodeVariant(v)), v);
  FrameLimits tight;
  tight.maxText = 4;
  EXPECT_THROW(DecodeVariant(EncodeVariant(Variant::FromText("12345")), tight), Error);
}

}  // namespace
}  // namespace kw
