/*
 * Encodes and decodes the numbers and byte strings of the wire format, least significant byte
 * first whatever the host's order. The writer appends to a string it owns; the reader walks a view
 * it does not own. In the reader each fetch passes through need() before pos_ moves, so a failed
 * fetch of a single item leaves the position where it was.
 */
#include "wire/bytes.h"

#include <cstring>

#include "base/error.h"
#include "base/ui_text.h"

namespace kw {

void ByteWriter::f64(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  u64(bits);
}

void ByteWriter::lengthPrefixed(std::string_view bytes) {
  if (bytes.size() > UINT32_MAX)
    throw Error(ErrorKind::Protocol,
                UiText("WireTooLongToEncode", "a text or byte array is too long to encode"));
  u32(static_cast<uint32_t>(bytes.size()));
  raw(bytes);
}

// The four bytes at pos must have been written already: nothing is appended and pos is not
// checked.
void ByteWriter::patchU32(size_t pos, uint32_t v) {
  for (int i = 0; i < 4; ++i) out_[pos + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Comparing with the bytes left, rather than adding n to pos_, keeps a huge n from wrapping
// around.
void ByteReader::need(size_t n, const char* what) const {
  if (n > remaining())
    throw Error(
        ErrorKind::Protocol,
        FormatText(UiText("WireTruncated", "truncated input: {1} needs {2} bytes, {3} left at offset {4}"),
                   {what, std::to_string(n), std::to_string(remaining()), std::to_string(pos_)}));
}

uint8_t ByteReader::u8(const char* what) {
  need(1, what);
  return static_cast<uint8_t>(in_[pos_++]);
}

uint16_t ByteReader::u16(const char* what) {
  need(2, what);
  // The bytes 34 12 read as 0x1234.
  uint16_t v =
      static_cast<uint16_t>(static_cast<uint8_t>(in_[pos_]) | (static_cast<uint8_t>(in_[pos_ + 1]) << 8));
  pos_ += 2;
  return v;
}

uint32_t ByteReader::u32(const char* what) {
  need(4, what);
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(in_[pos_ + i]);
  pos_ += 4;
  return v;
}

uint64_t ByteReader::u64(const char* what) {
  need(8, what);
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(in_[pos_ + i]);
  pos_ += 8;
  return v;
}

double ByteReader::f64(const char* what) {
  uint64_t bits = u64(what);
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// The view points into the reader's input, so it is valid only as long as that buffer is.
std::string_view ByteReader::raw(size_t n, const char* what) {
  need(n, what);
  std::string_view v = in_.substr(pos_, n);
  pos_ += n;
  return v;
}

std::string_view ByteReader::lengthPrefixed(size_t limit, const char* what) {
  uint32_t n = u32(what);
  if (n > limit)
    throw Error(ErrorKind::Protocol,
                FormatText(UiText("WireOverLimit", "{1} of {2} bytes exceeds the limit of {3}"),
                           {what, std::to_string(n), std::to_string(limit)}));
  return raw(n, what);
}

void ByteReader::expectEnd(const char* what) const {
  if (!atEnd())
    throw Error(ErrorKind::Protocol,
                FormatText(UiText("WireTrailingBytes", "{1} unexpected bytes after the {2}"),
                           {std::to_string(remaining()), what}));
}

}  // namespace kw
