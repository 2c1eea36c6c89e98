// A 16-byte identifier and its registry text form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
// The bytes are kept in the order the hex digits are written (the wire order); all zero
// means "no identifier".
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kw {

struct Guid {
  std::array<uint8_t, 16> bytes{};

  bool isNull() const;
  std::string toString() const;  // upper-case hex with braces
  bool operator==(const Guid& o) const { return bytes == o.bytes; }
  bool operator!=(const Guid& o) const { return bytes != o.bytes; }

  // Strict parse of the braced form (hex digits of either case); false otherwise.
  static bool TryParse(std::string_view text, Guid* out);
  // As TryParse, but a text that is no GUID raises a Conversion error naming it.
  static Guid Parse(std::string_view text);
};

}  // namespace kw
