// libFuzzer target: the language and settings file reader. The first byte chooses the
// encoding mark put before the rest (none, UTF-16LE, UTF-16BE, UTF-8) so that every
// decoder is reached; keys named in the input are then looked up.
#include <cstddef>
#include <cstdint>
#include <string>
#include <optional>
#include <string_view>

#include "base/text.h"
#include "session/profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const char* const kMarks[] = {"", "\xFF\xFE", "\xFE\xFF", "\xEF\xBB\xBF"};
  std::string bytes = std::string(kMarks[data[0] % 4]) +
                      std::string(reinterpret_cast<const char*>(data + 1), size - 1);
  kw::ProfileFile file = kw::ProfileFile::Parse(bytes);
  // Look up the sections and keys the text itself names, and a few fixed ones.
  std::string text = kw::DecodeProfileBytes(bytes);
  std::string section = "message";
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    std::string_view line = std::string_view(text).substr(start, end - start);
    start = end + 1;
    std::string_view trimmed = line.substr(
        line.find_first_not_of(' ') == std::string_view::npos ? line.size() : line.find_first_not_of(' '));
    if (!trimmed.empty() && trimmed[0] == '[') {
      section = std::string(trimmed.substr(1, trimmed.find(']') - 1));
      continue;
    }
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::optional<std::string> value = file.find(section, line.substr(0, eq));
    // A value is valid UTF-8 of at most kMaxValueChars UTF-16 units.
    if (value && kw::Utf8ToUtf16(*value).size() > kw::ProfileFile::kMaxValueChars) __builtin_trap();
  }
  file.read("font", "Name", "default");
  file.read("ServerInformation", "ComputerName");
  return 0;
}
