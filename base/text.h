// Text helpers shared by every area. Portable code keeps text as UTF-8 in std::string;
// the Windows side converts at its boundary (utf16 helpers below).
#pragma once

#include <string>
#include <string_view>

namespace kw {

// Removes leading and trailing characters whose code is 32 or below (blanks and control
// characters), the one trimming rule of the system.
std::string Trim(std::string_view s);
std::u16string Trim(std::u16string_view s);

// True when the text is empty after Trim.
bool IsBlank(std::string_view s);

// UTF-8 <-> UTF-16. Invalid input bytes become U+FFFD; never throws.
std::u16string Utf8ToUtf16(std::string_view s);
// Code points, with the same replacement rule as Utf8ToUtf16.
std::u32string Utf8ToUtf32(std::string_view s);
std::string Utf16ToUtf8(std::u16string_view s);

// ASCII-only case folding, for names that the system compares without regard to case
// (INI sections and keys, automation member names).
std::string AsciiLower(std::string_view s);
bool EqualsNoCase(std::string_view a, std::string_view b);

}  // namespace kw
