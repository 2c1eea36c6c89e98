/*
 * Turns the bytes of an INI file into a map of sections and answers lookups from it. Loading reads
 * the bytes and hands them to the parser, which first decodes them to UTF-8 and then fills the map
 * line by line. Lookups fold names exactly as the parser did, so both sides must change together.
 * The text and number readers go through the same search, and nothing here alters the map after
 * parsing.
 */
#include "session/profile.h"

#include "base/text.h"
#include "session/ansi.h"
#include "session/readfile.h"

namespace kw {
namespace {

bool IsBlankChar(char c) { return c == ' ' || c == '\t'; }

std::string_view StripBlanks(std::string_view s) {
  while (!s.empty() && IsBlankChar(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlankChar(s.back())) s.remove_suffix(1);
  return s;
}

// Cuts UTF-8 text after `maxUnits` UTF-16 code units, never inside a character.
std::string_view CutToUtf16Units(std::string_view s, size_t maxUnits) {
  size_t units = 0, i = 0;
  while (i < s.size()) {
    Utf8Char ch = DecodeUtf8(s, i);
    size_t need = ch.cp >= 0x10000 ? 2 : 1;
    // Checked before the character is taken: with 2046 units used and a limit of 2047, a character
    // needing two units is left out whole.
    if (units + need > maxUnits) break;
    units += need;
    i += ch.length;
  }
  return s.substr(0, i);
}

std::u16string Utf16FromBytes(std::string_view bytes, bool bigEndian) {
  std::u16string out;
  out.reserve(bytes.size() / 2);
  // An odd last byte is no character and is dropped.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    unsigned char a = static_cast<unsigned char>(bytes[i]);
    unsigned char b = static_cast<unsigned char>(bytes[i + 1]);
    // Bytes 41 00 give 0x0041 in little-endian order and 0x4100 in big-endian order.
    out.push_back(static_cast<char16_t>(bigEndian ? (a << 8) | b : (b << 8) | a));
  }
  return out;
}

}  // namespace

std::string DecodeProfileBytes(std::string_view bytes) {
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE)
    return Utf16ToUtf8(Utf16FromBytes(bytes.substr(2), false));
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
      static_cast<unsigned char>(bytes[1]) == 0xFF)
    return Utf16ToUtf8(Utf16FromBytes(bytes.substr(2), true));
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    // Through UTF-16 and back, so invalid bytes become U+FFFD rather than passing on.
    return Utf16ToUtf8(Utf8ToUtf16(bytes.substr(3)));
  }
  // UTF-8 without its mark also ends up here and is read as code-page text.
  return AnsiToUtf8(bytes);
}

ProfileFile ProfileFile::Load(const std::string& path) {
  std::string bytes;
  if (!ReadSmallFile(path, kMaxFileBytes, &bytes)) return ProfileFile();
  return Parse(bytes);
}

ProfileFile ProfileFile::Parse(std::string_view bytes) {
  ProfileFile p;
  p.parseText(DecodeProfileBytes(bytes));
  return p;
}

void ProfileFile::parseText(std::string_view text) {
  // Null while lines belong to no section that counts, so their keys are skipped.
  std::unordered_map<std::string, std::string>* current = nullptr;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (end < text.size() && text[end] == '\r' && pos < text.size() && text[pos] == '\n') ++pos;

    line = StripBlanks(line);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      size_t close = line.find(']');
      // For "[font]" close is 5, so four characters from index 1 are taken; without a closing
      // bracket the rest of the line is.
      std::string name = AsciiLower(
          StripBlanks(line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1)));
      // A repeated section adds nothing: lookups stop at the first one of that name.
      auto [it, inserted] = sections_.try_emplace(name);
      current = inserted ? &it->second : nullptr;
      continue;
    }
    size_t eq = line.find('=');
    if (!current || eq == std::string_view::npos) continue;
    std::string key = AsciiLower(StripBlanks(line.substr(0, eq)));
    if (key.empty()) continue;
    std::string_view value = StripBlanks(line.substr(eq + 1));
    // Blanks were stripped first, so those inside the quotes survive; the size test keeps a lone
    // quote from serving as both ends.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    current->try_emplace(std::move(key), std::string(CutToUtf16Units(value, kMaxValueChars)));
  }
}

std::optional<std::string> ProfileFile::find(std::string_view section, std::string_view key) const {
  auto s = sections_.find(AsciiLower(StripBlanks(section)));
  if (s == sections_.end()) return std::nullopt;
  auto k = s->second.find(AsciiLower(StripBlanks(key)));
  if (k == s->second.end()) return std::nullopt;
  return k->second;
}

std::string ProfileFile::read(std::string_view section, std::string_view key, std::string_view def) const {
  std::optional<std::string> v = find(section, key);
  return v ? *v : std::string(def);
}

int32_t ProfileFile::readInt(std::string_view section, std::string_view key, int32_t def) const {
  std::optional<std::string> v = find(section, key);
  if (!v) return def;
  std::string t = Trim(*v);
  size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) negative = t[i++] == '-';
  int base = 10;
  // i is at most t.size(), so compare cannot throw, even for an empty text.
  if (t.compare(i, 2, "0x") == 0 || t.compare(i, 2, "0X") == 0) {
    base = 16;
    i += 2;
  } else if (i < t.size() && t[i] == '$') {
    base = 16;
    i += 1;
  }
  // A bare sign or prefix, such as "-" or "0x", has no digits and gives the default.
  if (i >= t.size()) return def;
  int64_t value = 0;
  for (; i < t.size(); ++i) {
    char c = t[i];
    int d = c >= '0' && c <= '9'                 ? c - '0'
            : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
            : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
    if (d < 0) return def;
    value = value * base + d;
    // Testing after each digit keeps the 64-bit value from overflowing. The decimal limit is one
    // above INT32_MAX so that "-2147483648" gets through; without the sign it is turned down by
    // the range check below.
    if (value > (base == 16 ? 0xFFFFFFFFLL : 2147483648LL)) return def;
  }
  if (base == 16 && !negative) return static_cast<int32_t>(static_cast<uint32_t>(value));
  // A negative hexadecimal number is negated as a plain value, not read as a bit pattern: "-0x10"
  // gives -16.
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return def;
  return static_cast<int32_t>(value);
}

}  // namespace kw
