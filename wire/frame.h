// Frames and variants of the remote-call protocol between the plug-in and the application
// server. One TCP connection carries one request frame and one reply frame, then closes.
// Codecs take bytes and return values or raise kw::Error(ErrorKind::Protocol); no I/O here.
// This is the one description of the frame and variant layouts (wire/PROTOCOL.md has the
// calls and methods that travel in them; wire/packet.h the data packet).
//
// All integers little-endian. "text" = u32 byte length + UTF-8 bytes.
//
// Frame header (12 bytes):
//   0  4  magic "KWRP"
//   4  2  version (1)
//   6  1  kind: 1 request, 2 reply ok, 3 reply error
//   7  1  reserved, 0
//   8  4  payload length, at most FrameLimits::maxPayload
// Request payload:
//   16 bytes  server GUID in text order, all zero = none
//   text      method name (1..FrameLimits::maxName bytes)
//   u32       argument count (at most FrameLimits::maxArgs)
//   variant * argument count
// Reply-ok payload: u32 argument count, then every argument as the server left it
//   (by-reference semantics: the caller's variables take these values).
// Reply-error payload: text, the server's error message.
// A payload must be consumed exactly; trailing bytes are an error.
//
// Variant: u8 tag (VariantKind) then
//   0 empty, 1 null        nothing
//   2 Boolean              u8 0 or 1
//   3 int32 / 4 int64      4 / 8 bytes
//   5 double / 6 date      8-byte IEEE double (date: automation date, days since 1899-12-30)
//   7 text / 8 byte array  u32 length + bytes
//   9 array                i32 lower bound, u32 count, count variants; nesting depth at
//                          most FrameLimits::maxDepth
// Every length and count is checked against the bytes left (each variant takes at least
// one byte) and the limits before anything is allocated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "wire/guid.h"
#include "wire/variant.h"

namespace kw {

struct FrameLimits {
  size_t maxPayload = 256u << 20;  // 256 MiB: 100,000 rows of the report fit many times
  size_t maxName = 256;            // method name
  size_t maxArgs = 64;
  size_t maxDepth = 8;          // array nesting
  size_t maxText = 256u << 20;  // one text or byte array
  // Variants in all the arrays of one payload: a one-byte element becomes a whole variant
  // in memory, so a server bounds what a request may make it allocate.
  size_t maxItems = SIZE_MAX;
};

inline constexpr size_t kFrameHeaderSize = 12;
inline constexpr uint16_t kFrameVersion = 1;

enum class FrameKind : uint8_t { Request = 1, ReplyOk = 2, ReplyError = 3 };

struct FrameHeader {
  FrameKind kind;
  uint32_t payloadLength;
};

struct Request {
  Guid server;
  std::string method;
  std::vector<Variant> args;
};

struct Reply {
  bool ok = true;
  std::vector<Variant> args;  // when ok
  std::string error;          // when not ok
};

// Header of kFrameHeaderSize bytes; checks magic, version, kind and the payload limit.
FrameHeader DecodeHeader(std::string_view header, const FrameLimits& limits = {});

std::string EncodeRequest(const Request& request);
std::string EncodeReply(const Reply& reply);
std::string EncodeErrorReply(const std::string& message);
// The reply's frame as pieces that, sent one after another, make the frame: a large byte
// array (a data packet) is moved out of the reply into a piece of its own instead of being
// copied behind the header, so that a server holds a large reply once.
std::vector<std::string> EncodeReplyPieces(Reply reply);

// Payload decoders (the header already read).
Request DecodeRequestPayload(std::string_view payload, const FrameLimits& limits = {});
Reply DecodeReplyPayload(FrameKind kind, std::string_view payload, const FrameLimits& limits = {});

// Whole frames (header + payload, nothing after it).
Request DecodeRequestFrame(std::string_view frame, const FrameLimits& limits = {});
Reply DecodeReplyFrame(std::string_view frame, const FrameLimits& limits = {});
// The same, taking the frame: the largest byte-array argument (a data packet, most of the
// frame) keeps the frame's buffer instead of a copy of its bytes.
Reply DecodeReplyFrame(std::string&& frame, const FrameLimits& limits = {});

// A reply received in parts, so that its data packet lands in a buffer of its own and is
// never moved: where a top-level byte-array argument of at least `minimum` bytes begins.
struct BytesArgument {
  size_t index = 0;   // the argument's position
  size_t offset = 0;  // of its bytes in the payload
  size_t length = 0;
};
// Looks through `head`, the first bytes of a reply-ok payload of `payloadLength` bytes, for
// the first such argument: true once `head` reaches its length field and that length is
// within the limits and the payload; false when more bytes are needed or none is found
// (a malformed payload is then reported by decoding it whole).
bool FindBytesArgument(std::string_view head, size_t payloadLength, size_t minimum, const FrameLimits& limits,
                       BytesArgument* found);
// Decodes a reply-ok payload whose argument `found` was received apart: `before` holds the
// payload up to that argument's bytes, `bytes` its bytes, `after` the payload after them.
Reply DecodeReplyParts(std::string_view before, std::string&& bytes, std::string_view after,
                       const BytesArgument& found, const FrameLimits& limits = {});

// A single variant, for the codec's own tests and the fuzz target.
std::string EncodeVariant(const Variant& v);
Variant DecodeVariant(std::string_view bytes, const FrameLimits& limits = {});

}  // namespace kw
