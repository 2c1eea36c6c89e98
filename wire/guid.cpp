/*
 * Converts a 16-byte identifier to and from its braced text; TryParse does the strict reading and
 * Parse turns its false into a Conversion error.
 */
#include "wire/guid.h"

#include "base/error.h"
#include "base/ui_text.h"

namespace kw {

bool Guid::isNull() const {
  for (uint8_t b : bytes)
    if (b) return false;
  return true;
}

std::string Guid::toString() const {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out = "{";
  for (size_t i = 0; i < 16; ++i) {
    // The index counts bytes, not digits, so the groups come out as 8, 4, 4, 4 and 12 digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 15];
  }
  return out + "}";
}

namespace {
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

// The length check comes first because it keeps the later indexing in range: 2 braces, 32 digits
// and 4 hyphens make 38. `out` is written only on success.
bool Guid::TryParse(std::string_view text, Guid* out) {
  if (text.size() != 38 || text.front() != '{' || text.back() != '}') return false;
  Guid g;
  size_t pos = 1;
  for (size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) {
      if (text[pos] != '-') return false;
      ++pos;
    }
    int hi = HexValue(text[pos]), lo = HexValue(text[pos + 1]);
    if (hi < 0 || lo < 0) return false;
    g.bytes[i] = static_cast<uint8_t>(hi * 16 + lo);
    pos += 2;
  }
  if (pos != 37) return false;
  *out = g;
  return true;
}

Guid Guid::Parse(std::string_view text) {
  Guid g;
  if (!TryParse(text, &g))
    throw Error(ErrorKind::Conversion,
                FormatText(UiText("WireBadGuid", "'{1}' is not a valid GUID value"), {text}));
  return g;
}

}  // namespace kw
