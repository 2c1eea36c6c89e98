/*
 * Turns requests, replies and single variants into frames and back. Encoding works out the payload
 * size first, so that the header can precede the data and one buffer is enough, or cuts a reply
 * into pieces so that large byte arrays are moved instead of copied. Decoding checks the header,
 * then reads the arguments recursively under the caller's limits, and refuses payloads with bytes
 * left over. Two further paths spare a copy of a big byte array: one reuses the frame's own
 * buffer, the other finds the array in the first bytes of a payload and joins the separately
 * received parts.
 */
#include "wire/frame.h"

#include "base/error.h"
#include "base/ui_text.h"
#include "wire/bytes.h"

namespace kw {

namespace {

constexpr char kMagic[4] = {'K', 'W', 'R', 'P'};

[[noreturn]] void Fail(const std::string& message) { throw Error(ErrorKind::Protocol, message); }

// Each value is a tag byte and its data; EncodedSize must be changed together with this, as Framed
// compares the two. The outermost value has depth 0, so 64 levels of arrays may enclose a value.
void WriteVariant(ByteWriter& w, const Variant& v, size_t depth) {
  if (depth > 64) Fail(UiText("WireNestingTooDeepToEncode", "variant nesting too deep to encode"));
  w.u8(static_cast<uint8_t>(v.kind()));
  switch (v.kind()) {
    case VariantKind::Empty:
    case VariantKind::Null: break;
    case VariantKind::Bool: w.u8(v.asBool() ? 1 : 0); break;
    case VariantKind::Int32: w.i32(static_cast<int32_t>(v.toInt64())); break;
    case VariantKind::Int64: w.i64(v.toInt64()); break;
    case VariantKind::Double:
    case VariantKind::Date: w.f64(v.asDouble()); break;
    case VariantKind::Text: w.lengthPrefixed(v.text()); break;
    case VariantKind::Bytes: w.lengthPrefixed(v.bytes()); break;
    case VariantKind::Array:
      w.i32(v.lowBound());
      if (v.count() > UINT32_MAX) Fail(UiText("WireArrayTooLongToEncode", "array too long to encode"));
      w.u32(static_cast<uint32_t>(v.count()));
      for (const Variant& item : v.items()) WriteVariant(w, item, depth + 1);
      break;
  }
}

// itemsLeft is shared by reference through the whole recursion, so it limits the elements of all
// nested arrays together, not of each one.
Variant ReadVariant(ByteReader& r, const FrameLimits& limits, size_t depth, size_t& itemsLeft) {
  uint8_t tag = r.u8("variant tag");
  switch (static_cast<VariantKind>(tag)) {
    case VariantKind::Empty: return Variant();
    case VariantKind::Null: return Variant::Null();
    case VariantKind::Bool: {
      uint8_t b = r.u8("Boolean value");
      // Only 0 and 1 are accepted, so a Boolean has a single encoding.
      if (b > 1)
        Fail(FormatText(UiText("WireBadBoolean", "Boolean variant holds {1}, expected 0 or 1"),
                        {std::to_string(b)}));
      return Variant::FromBool(b == 1);
    }
    case VariantKind::Int32: return Variant::FromInt32(r.i32("32-bit integer"));
    case VariantKind::Int64: return Variant::FromInt64(r.i64("64-bit integer"));
    case VariantKind::Double: return Variant::FromDouble(r.f64("double"));
    case VariantKind::Date: return Variant::FromDate(r.f64("date"));
    case VariantKind::Text:
      return Variant::FromText(std::string(r.lengthPrefixed(limits.maxText, "text length")));
    case VariantKind::Bytes:
      return Variant::FromBytes(std::string(r.lengthPrefixed(limits.maxText, "byte array length")));
    case VariantKind::Array: {
      // Only arrays are refused here. With a limit of 2, arrays at depths 0 and 1 pass, and plain
      // values at depth 2 still do.
      if (depth >= limits.maxDepth)
        Fail(FormatText(UiText("WireNestedTooDeep", "variant arrays nested deeper than {1}"),
                        {std::to_string(limits.maxDepth)}));
      int32_t low = r.i32("array lower bound");
      uint32_t count = r.u32("array count");
      // Each element takes at least its tag byte.
      if (count > r.remaining())
        Fail(FormatText(UiText("WireArrayCountBytes", "array count {1} exceeds the {2} bytes left"),
                        {std::to_string(count), std::to_string(r.remaining())}));
      // Worked out in 64 bits so that the sum cannot overflow. A lower bound of 2147483647 allows
      // one element but not two; an empty array gives low - 1 and passes.
      if (static_cast<int64_t>(low) + count - 1 > INT32_MAX)
        Fail(UiText("WireArrayBounds", "array bounds exceed the 32-bit index range"));
      if (count > itemsLeft)
        Fail(FormatText(UiText("WireArrayItems", "array elements exceed the limit of {1}"),
                        {std::to_string(limits.maxItems)}));
      // Taken off before the elements are read, so that nested arrays draw on what remains.
      itemsLeft -= count;
      std::vector<Variant> items;
      // By now count is held by the bytes left and by the element limit, so a false count in the
      // input cannot ask for an arbitrary amount of memory.
      items.reserve(count);
      for (uint32_t i = 0; i < count; ++i) items.push_back(ReadVariant(r, limits, depth + 1, itemsLeft));
      return Variant::FromArray(std::move(items), low);
    }
  }
  // A tag that matches no enumerator ends up here; Fail does not return, so no value is needed.
  Fail(FormatText(UiText("WireUnknownTag", "unknown variant tag {1}"), {std::to_string(tag)}));
}

// The encoded size of a variant, so that a frame is written straight into one buffer of
// its final size: a reply of a million rows is not grown by doubling and then copied again
// behind its header.
size_t EncodedSize(const Variant& v, size_t depth) {
  // The same bound as in WriteVariant, so nesting that is too deep fails before a frame's buffer
  // is reserved.
  if (depth > 64) Fail(UiText("WireNestingTooDeepToEncode", "variant nesting too deep to encode"));
  switch (v.kind()) {
    case VariantKind::Empty:
    case VariantKind::Null: return 1;
    case VariantKind::Bool: return 2;
    // One tag byte and four bytes of value.
    case VariantKind::Int32: return 5;
    case VariantKind::Int64:
    case VariantKind::Double:
    case VariantKind::Date: return 9;
    // Tag, 32-bit length, then the text.
    case VariantKind::Text: return 5 + v.text().size();
    case VariantKind::Bytes: return 5 + v.bytes().size();
    case VariantKind::Array: {
      // Tag, lower bound and count take 1 + 4 + 4 bytes. An array of two Int32 values is 9 + 2 * 5
      // = 19 bytes.
      size_t size = 9;
      for (const Variant& item : v.items()) size += EncodedSize(item, depth + 1);
      return size;
    }
  }
  return 1;
}

size_t ArgsSize(const std::vector<Variant>& args) {
  // The argument count that WriteArgs puts first.
  size_t size = 4;
  for (const Variant& a : args) size += EncodedSize(a, 0);
  return size;
}

// Writes twelve bytes: magic 4, version 2, kind 1, a reserved zero 1, payload length 4.
// DecodeHeader reads them in this order.
void WriteHeader(ByteWriter& w, FrameKind kind, size_t payloadSize) {
  if (payloadSize > UINT32_MAX)
    Fail(UiText("WirePayloadTooLongToEncode", "frame payload too long to encode"));
  w.raw(std::string_view(kMagic, 4));
  w.u16(kFrameVersion);
  w.u8(static_cast<uint8_t>(kind));
  w.u8(0);
  w.u32(static_cast<uint32_t>(payloadSize));
}

// The header, then the payload that `write` puts after it, in one buffer.
template <class Write>
std::string Framed(FrameKind kind, size_t payloadSize, Write write) {
  // Checked before the reservation, which would otherwise be made for a payload that cannot be
  // sent.
  if (payloadSize > UINT32_MAX)
    Fail(UiText("WirePayloadTooLongToEncode", "frame payload too long to encode"));
  ByteWriter w;
  w.buffer().reserve(kFrameHeaderSize + payloadSize);
  WriteHeader(w, kind, payloadSize);
  write(w);
  // Catches a size function that no longer agrees with its writer; a frame with a wrong length in
  // its header never leaves here.
  if (w.size() != kFrameHeaderSize + payloadSize)
    throw Error(ErrorKind::Internal, "frame payload size worked out wrong");
  return w.take();
}

// A byte-array argument left empty while decoding, to be taken from the frame after it.
struct LargestBytes {
  size_t index = 0;
  size_t offset = 0;  // in the payload
  size_t length = 0;  // 0: none
};

// With `largest`, the largest top-level byte-array argument is not copied but noted there
// (an earlier one that is outgrown is copied then).
std::vector<Variant> ReadArgs(ByteReader& r, const FrameLimits& limits, std::string_view payload = {},
                              LargestBytes* largest = nullptr) {
  uint32_t count = r.u32("argument count");
  if (count > limits.maxArgs)
    Fail(FormatText(UiText("WireArgCountLimit", "argument count {1} exceeds the limit of {2}"),
                    {std::to_string(count), std::to_string(limits.maxArgs)}));
  // Each argument has at least a tag byte, so a larger count cannot be true; this also bounds the
  // reservation below.
  if (count > r.remaining())
    Fail(FormatText(UiText("WireArgCountBytes", "argument count {1} exceeds the bytes left"),
                    {std::to_string(count)}));
  std::vector<Variant> args;
  args.reserve(count);
  // One allowance for all arguments together.
  size_t itemsLeft = limits.maxItems;
  for (uint32_t i = 0; i < count; ++i) {
    // Looks at the tag without consuming it, so payload must be the very view that r reads. Five
    // bytes are the tag and the length; with fewer left, ReadVariant reports the truncation.
    if (largest && r.remaining() >= 5 && payload[r.position()] == static_cast<char>(VariantKind::Bytes)) {
      r.u8("variant tag");
      std::string_view bytes = r.lengthPrefixed(limits.maxText, "byte array length");
      // Of two equally long arrays the earlier stays noted. An empty one is never noted, which
      // leaves length 0 free to mean none.
      if (bytes.size() > largest->length) {
        // For arrays of 10, 50 and 30 bytes, the 10 is noted first, then copied into its slot when
        // the 50 replaces it; the 30 is copied at once.
        if (largest->length)
          args[largest->index] =
              Variant::FromBytes(std::string(payload.substr(largest->offset, largest->length)));
        *largest = {i, static_cast<size_t>(bytes.data() - payload.data()), bytes.size()};
        // Holds the place, so that later arguments keep their index.
        args.push_back(Variant::FromBytes({}));
      } else {
        args.push_back(Variant::FromBytes(std::string(bytes)));
      }
      continue;
    }
    args.push_back(ReadVariant(r, limits, 0, itemsLeft));
  }
  return args;
}

void WriteArgs(ByteWriter& w, const std::vector<Variant>& args) {
  w.u32(static_cast<uint32_t>(args.size()));
  for (const Variant& a : args) WriteVariant(w, a, 0);
}

// A frame written as pieces: small values gather in the current piece, a large byte array
// becomes a piece of its own.
struct Pieces {
  // Below this size a byte array is copied in with the small values around it.
  static constexpr size_t kOwnPiece = 64 * 1024;
  std::vector<std::string> done;
  ByteWriter w;

  // Ends the current piece if it holds anything, and starts over with a fresh writer, since take()
  // has moved the old buffer away.
  void cut() {
    if (w.size()) done.push_back(w.take());
    w = ByteWriter();
  }
  // Takes the variant as non-const because a large byte array is moved out of it; the caller's
  // value is used up.
  void write(Variant& v, size_t depth) {
    if (depth > 64) Fail(UiText("WireNestingTooDeepToEncode", "variant nesting too deep to encode"));
    if (v.kind() == VariantKind::Bytes && v.bytes().size() >= kOwnPiece) {
      if (v.bytes().size() > UINT32_MAX)
        Fail(UiText("WireByteArrayTooLongToEncode", "byte array too long to encode"));
      w.u8(static_cast<uint8_t>(v.kind()));
      w.u32(static_cast<uint32_t>(v.bytes().size()));
      // The tag and length must be closed off as a piece before the bytes are added, or they would
      // follow their own data.
      cut();
      done.push_back(v.takeBytes());
    } else if (v.kind() == VariantKind::Array) {
      w.u8(static_cast<uint8_t>(v.kind()));
      w.i32(v.lowBound());
      if (v.count() > UINT32_MAX) Fail(UiText("WireArrayTooLongToEncode", "array too long to encode"));
      w.u32(static_cast<uint32_t>(v.count()));
      // Elements go through write() again, so a large byte array inside an array also gets its own
      // piece.
      for (Variant& item : v.items()) write(item, depth + 1);
    } else {
      WriteVariant(w, v, depth);
    }
  }
};

}  // namespace

// Needs only the header bytes, so the length can be refused before the payload is there.
FrameHeader DecodeHeader(std::string_view header, const FrameLimits& limits) {
  ByteReader r(header);
  std::string_view magic = r.raw(4, "frame magic");
  if (magic != std::string_view(kMagic, 4))
    Fail(UiText("WireBadMagic", "not a frame of this protocol (bad magic)"));
  uint16_t version = r.u16("frame version");
  if (version != kFrameVersion)
    Fail(FormatText(UiText("WireVersion", "unsupported protocol version {1} (expected {2})"),
                    {std::to_string(version), std::to_string(kFrameVersion)}));
  uint8_t kind = r.u8("frame kind");
  if (kind < 1 || kind > 3)
    Fail(FormatText(UiText("WireFrameKind", "unknown frame kind {1}"), {std::to_string(kind)}));
  if (r.u8("reserved byte") != 0) Fail(UiText("WireReservedByte", "reserved header byte is not zero"));
  uint32_t length = r.u32("payload length");
  if (length > limits.maxPayload)
    Fail(FormatText(UiText("WirePayloadLimit", "frame payload of {1} bytes exceeds the limit of {2}"),
                    {std::to_string(length), std::to_string(limits.maxPayload)}));
  return {static_cast<FrameKind>(kind), length};
}

std::string EncodeRequest(const Request& request) {
  // Measured against the default limits, as the encoder is given none.
  if (request.method.empty() || request.method.size() > FrameLimits{}.maxName)
    Fail(FormatText(UiText("WireMethodName", "method name must have 1 to {1} bytes"),
                    {std::to_string(FrameLimits{}.maxName)}));
  // 16 bytes of GUID, 4 of name length, the name, then the arguments.
  return Framed(FrameKind::Request, 16 + 4 + request.method.size() + ArgsSize(request.args),
                [&](ByteWriter& w) {
                  w.raw(std::string_view(reinterpret_cast<const char*>(request.server.bytes.data()), 16));
                  w.lengthPrefixed(request.method);
                  WriteArgs(w, request.args);
                });
}

std::string EncodeReply(const Reply& reply) {
  if (!reply.ok)
    return Framed(FrameKind::ReplyError, 4 + reply.error.size(),
                  [&](ByteWriter& w) { w.lengthPrefixed(reply.error); });
  return Framed(FrameKind::ReplyOk, ArgsSize(reply.args), [&](ByteWriter& w) { WriteArgs(w, reply.args); });
}

// The reply is taken by value because its byte arrays are moved into the pieces. Joined in order,
// the pieces are the same bytes that EncodeReply gives.
std::vector<std::string> EncodeReplyPieces(Reply reply) {
  if (!reply.ok) return {EncodeReply(reply)};
  Pieces out;
  // The size must be worked out here, while the byte arrays are still in the reply; write() takes
  // them away.
  WriteHeader(out.w, FrameKind::ReplyOk, ArgsSize(reply.args));
  out.w.u32(static_cast<uint32_t>(reply.args.size()));
  for (Variant& a : reply.args) out.write(a, 0);
  out.cut();
  return std::move(out.done);
}

std::string EncodeErrorReply(const std::string& message) {
  Reply reply;
  reply.ok = false;
  reply.error = message;
  return EncodeReply(reply);
}

Request DecodeRequestPayload(std::string_view payload, const FrameLimits& limits) {
  ByteReader r(payload);
  Request request;
  std::string_view guid = r.raw(16, "server GUID");
  for (size_t i = 0; i < 16; ++i) request.server.bytes[i] = static_cast<uint8_t>(guid[i]);
  request.method = std::string(r.lengthPrefixed(limits.maxName, "method name"));
  if (request.method.empty()) Fail(UiText("WireEmptyMethod", "empty method name"));
  request.args = ReadArgs(r, limits);
  // Bytes after the last argument make the whole request invalid.
  r.expectEnd("request");
  return request;
}

// Expects the payload without its header; the kind from the header decides whether it holds an
// error text or arguments.
Reply DecodeReplyPayload(FrameKind kind, std::string_view payload, const FrameLimits& limits) {
  ByteReader r(payload);
  Reply reply;
  if (kind == FrameKind::ReplyError) {
    reply.ok = false;
    reply.error = std::string(r.lengthPrefixed(limits.maxText, "error text"));
  } else if (kind == FrameKind::ReplyOk) {
    reply.args = ReadArgs(r, limits);
  } else {
    Fail(UiText("WireExpectedReply", "expected a reply frame, got a request"));
  }
  r.expectEnd("reply");
  return reply;
}

namespace {
std::string_view SplitFrame(std::string_view frame, const FrameLimits& limits, FrameHeader* header) {
  if (frame.size() < kFrameHeaderSize)
    Fail(FormatText(UiText("WireFrameTruncated", "truncated frame: {1} bytes, header needs {2}"),
                    {std::to_string(frame.size()), std::to_string(kFrameHeaderSize)}));
  *header = DecodeHeader(frame.substr(0, kFrameHeaderSize), limits);
  std::string_view payload = frame.substr(kFrameHeaderSize);
  // The sizes must match exactly, so a frame with extra bytes is refused as well as a short one.
  if (payload.size() != header->payloadLength)
    Fail(FormatText(UiText("WirePayloadSize", "frame payload has {1} bytes, header says {2}"),
                    {std::to_string(payload.size()), std::to_string(header->payloadLength)}));
  return payload;
}
}  // namespace

Request DecodeRequestFrame(std::string_view frame, const FrameLimits& limits) {
  FrameHeader h;
  std::string_view payload = SplitFrame(frame, limits, &h);
  if (h.kind != FrameKind::Request)
    Fail(UiText("WireExpectedRequest", "expected a request frame, got a reply"));
  return DecodeRequestPayload(payload, limits);
}

Reply DecodeReplyFrame(std::string_view frame, const FrameLimits& limits) {
  FrameHeader h;
  std::string_view payload = SplitFrame(frame, limits, &h);
  return DecodeReplyPayload(h.kind, payload, limits);
}

// Takes over the caller's buffer to avoid a second copy of the largest byte array. Payload and
// reader are views into that buffer, so everything has to be decoded before it changes.
Reply DecodeReplyFrame(std::string&& frame, const FrameLimits& limits) {
  FrameHeader h;
  std::string_view payload = SplitFrame(frame, limits, &h);
  if (h.kind != FrameKind::ReplyOk) return DecodeReplyPayload(h.kind, payload, limits);
  ByteReader r(payload);
  Reply reply;
  LargestBytes largest;
  reply.args = ReadArgs(r, limits, payload, &largest);
  r.expectEnd("reply");
  if (largest.length) {
    // The frame's buffer becomes the byte array: its bytes move to the front, in place.
    const size_t offset = kFrameHeaderSize + largest.offset;
    // From here on, payload and r must not be used. If a byte array is the only argument, its
    // offset in the payload is 4 + 1 + 4 = 9, so 21 bytes go from the front, header included.
    frame.erase(0, offset);
    frame.resize(largest.length);
    reply.args[largest.index] = Variant::FromBytes(std::move(frame));
  }
  return reply;
}

// Finds the first top-level byte array of at least `minimum` bytes, not the largest, from the
// start of a reply's payload. Its contents need not be in `head`, only its tag and length; the
// offset reported is that of its first content byte.
bool FindBytesArgument(std::string_view head, size_t payloadLength, size_t minimum, const FrameLimits& limits,
                       BytesArgument* found) {
  try {
    ByteReader r(head);
    uint32_t count = r.u32("argument count");
    size_t itemsLeft = limits.maxItems;
    for (uint32_t i = 0; i < count && i < limits.maxArgs; ++i) {
      if (r.remaining() >= 5 && head[r.position()] == static_cast<char>(VariantKind::Bytes)) {
        r.u8("variant tag");
        uint32_t length = r.u32("byte array length");
        if (length >= minimum) {
          // The position is compared first, so that the subtraction after it cannot wrap around.
          if (length > limits.maxText || r.position() > payloadLength ||
              length > payloadLength - r.position())
            return false;
          *found = {i, r.position(), length};
          return true;
        }
        // Steps over a small array. If `head` ends inside it, this throws, and the search ends
        // with false.
        r.raw(length, "byte array");
        continue;
      }
      // Decoded only to move the reader past it; the value is dropped.
      ReadVariant(r, limits, 0, itemsLeft);
    }
  } catch (const Error&) {  // the bytes end before the argument, or do not decode
  }
  return false;
}

// Takes the payload as the bytes up to the array's contents, the contents, and the rest, as
// located by FindBytesArgument.
Reply DecodeReplyParts(std::string_view before, std::string&& bytes, std::string_view after,
                       const BytesArgument& found, const FrameLimits& limits) {
  // `before` has to end with the array's 4-byte length, which is overwritten below.
  if (before.size() != found.offset || found.offset < 4 || bytes.size() != found.length)
    throw Error(ErrorKind::Internal, "reply parts do not fit together");
  // The payload with that argument emptied, decoded as usual; then its bytes go in.
  std::string rest;
  rest.reserve(before.size() + after.size());
  // The tag stays and the length becomes zero: 2C 01 00 00 for 300 bytes turns into 00 00 00 00.
  // The argument then decodes as an empty array and keeps its index.
  rest.append(before.substr(0, before.size() - 4)).append(4, '\0').append(after);
  Reply reply = DecodeReplyPayload(FrameKind::ReplyOk, rest, limits);
  reply.args.at(found.index) = Variant::FromBytes(std::move(bytes));
  return reply;
}

// A bare variant without a frame header, the counterpart of DecodeVariant.
std::string EncodeVariant(const Variant& v) {
  ByteWriter w;
  WriteVariant(w, v, 0);
  return w.take();
}

Variant DecodeVariant(std::string_view bytes, const FrameLimits& limits) {
  ByteReader r(bytes);
  size_t itemsLeft = limits.maxItems;
  Variant v = ReadVariant(r, limits, 0, itemsLeft);
  // The input must hold exactly one variant.
  r.expectEnd("variant");
  return v;
}

}  // namespace kw
