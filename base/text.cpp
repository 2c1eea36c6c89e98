/*
 * Trims, compares and converts text without consulting a locale. The UTF-8 readers advance by the
 * length DecodeUtf8 reports, which is at least 1, so malformed bytes cannot stall them. The
 * Windows wrappers pass through the same UTF-16 functions and so replace invalid input in the same
 * way.
 */
#include "base/text.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace kw {

namespace {
// Where char is signed, a byte of 0x80 or more converts to a huge unsigned value, so UTF-8 bytes
// are not trimmed. Text of blanks alone ends with b == e and gives an empty string.
template <typename Char>
std::basic_string<Char> TrimImpl(std::basic_string_view<Char> s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned>(s[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned>(s[e - 1]) <= 32) --e;
  return std::basic_string<Char>(s.substr(b, e - b));
}
}  // namespace

std::string Trim(std::string_view s) { return TrimImpl(s); }
std::u16string Trim(std::u16string_view s) { return TrimImpl(s); }

bool IsBlank(std::string_view s) {
  // Unsigned, so that a UTF-8 byte such as 0xE4 compares as 228 and not as a negative number.
  for (unsigned char c : s)
    if (c > 32) return false;
  return true;
}

Utf8Char DecodeUtf8(std::string_view s, size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  char32_t cp;
  size_t len;
  if (c < 0x80) return {c, 1, true};
  // The lead byte gives the length and the top bits. For E4 B8 AD, cp starts at 4, becomes 0x138
  // with B8 and 0x4E2D with AD.
  if ((c & 0xE0) == 0xC0) {
    cp = c & 0x1F;
    len = 2;
  } else if ((c & 0xF0) == 0xE0) {
    cp = c & 0x0F;
    len = 3;
  } else if ((c & 0xF8) == 0xF0) {
    cp = c & 0x07;
    len = 4;
  } else return {0xFFFD, 1, false};
  if (i + len > s.size()) return {0xFFFD, s.size() - i, false};
  bool ok = true;
  for (size_t k = 1; k < len; ++k) {
    unsigned char cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xC0) != 0x80) {
      ok = false;
      break;
    }
    cp = (cp << 6) | (cc & 0x3F);
  }
  // Smallest code point allowed for each length; C0 80 decodes to 0, below 0x80, and is rejected
  // as overlong.
  static const char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  // A complete sequence with a forbidden value is replaced as a whole; one with a bad continuation
  // byte gives up only its lead byte, so decoding resumes right after it.
  if (!ok || cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
    return {0xFFFD, ok ? len : 1, false};
  return {cp, len, true};
}

void AppendUtf16(std::u16string& out, char32_t cp) {
  // U+1F600 leaves 0xF600: its upper bits 0x3D give D83D, its low ten bits 0x200 give DE00.
  if (cp >= 0x10000) {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(cp));
  }
}

std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  // Enough for any input, since no sequence yields more UTF-16 units than it has bytes.
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    Utf8Char ch = DecodeUtf8(s, i);
    AppendUtf16(out, ch.cp);
    i += ch.length;
  }
  return out;
}

std::u32string Utf8ToUtf32(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    Utf8Char ch = DecodeUtf8(s, i);
    out.push_back(ch.cp);
    i += ch.length;
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t cp = s[i];
    // The bounds test comes before the look at s[i + 1], so a high surrogate at the very end
    // counts as unpaired.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

#ifdef _WIN32
std::wstring Utf8ToWide(std::string_view s) {
  std::u16string u = Utf8ToUtf16(s);
  return std::wstring(u.begin(), u.end());
}

std::string WideToUtf8(std::wstring_view s) {
  return Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(s.data()), s.size()));
}

std::string SystemMessage(unsigned long code) {
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the system stores its own buffer's address in text, hence the cast and
  // the LocalFree below. IGNORE_INSERTS is needed because no insert arguments are passed.
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out = n && text ? Trim(WideToUtf8(std::wstring_view(text, n))) : std::string();
  if (text) LocalFree(text);
  return out;
}
#endif

std::string AsciiLower(std::string_view s) {
  std::string out(s);
  // Bytes of multi-byte UTF-8 sequences lie outside A to Z and stay intact.
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool IsCjk(char32_t c) {
  return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  // Folding never changes a length, so texts of different sizes cannot match.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace kw
