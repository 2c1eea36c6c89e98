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

// The one UTF-8 and UTF-16 rule of the system.
//
// The sequence at s[i] (i < s.size()): its code point and length in bytes. Where the bytes
// form no valid sequence (malformed, truncated, overlong, a surrogate, past U+10FFFF),
// `valid` is false, the code point U+FFFD and `length` the bytes that one U+FFFD replaces.
struct Utf8Char {
  char32_t cp;
  size_t length;
  bool valid;
};
Utf8Char DecodeUtf8(std::string_view s, size_t i);
// Appends a code point as UTF-16 (a surrogate pair past U+FFFF).
void AppendUtf16(std::u16string& out, char32_t cp);

// UTF-8 <-> UTF-16. Invalid input becomes U+FFFD (an unpaired surrogate too); never throws.
std::u16string Utf8ToUtf16(std::string_view s);
// Code points, with the same replacement rule as Utf8ToUtf16.
std::u32string Utf8ToUtf32(std::string_view s);
std::string Utf16ToUtf8(std::u16string_view s);
#ifdef _WIN32
// Windows' wide strings hold UTF-16; the same rule.
std::wstring Utf8ToWide(std::string_view s);
std::string WideToUtf8(std::wstring_view s);
// The system's own text for an error code (GetLastError, Winsock, HRESULT), blanks and line
// ends trimmed; "" when the system has none.
std::string SystemMessage(unsigned long code);
#endif

// ASCII-only case folding, for names that the system compares without regard to case
// (INI sections and keys, automation member names).
std::string AsciiLower(std::string_view s);
bool EqualsNoCase(std::string_view a, std::string_view b);

// CJK ideographs, kana, Hangul, CJK punctuation and the full-width forms: scripts written
// without spaces, where lines may break between any two characters and every character
// edge is a word edge.
bool IsCjk(char32_t cp);

}  // namespace kw
