/*
 * Looks up texts by key and fills their numbered placeholders. The source is asked anew on each
 * UiText call, as nothing is cached here.
 */
#include "base/ui_text.h"

#include <utility>
#include <vector>

namespace kw {
namespace {

UiTextSource& Source() {
  static UiTextSource source;
  return source;
}

// Spaces and tabs alone count as no text, so such an entry yields the built-in one.
bool Blank(const std::string& text) { return text.find_first_not_of(" \t") == std::string::npos; }

}  // namespace

void SetUiTextSource(UiTextSource source) { Source() = std::move(source); }

std::string UiText(const std::string& key, std::string_view builtin) {
  if (const UiTextSource& source = Source()) {
    std::string text = source(key);
    if (!Blank(text)) return text;
  }
  return std::string(builtin);
}

std::string FormatText(std::string_view pattern, std::initializer_list<std::string_view> args) {
  const std::vector<std::string_view> values(args);
  std::string out;
  out.reserve(pattern.size());
  for (size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (c == '{' && i + 1 < pattern.size() && pattern[i + 1] == '{') {
      out += '{';
      ++i;
      continue;
    }
    if (c == '{') {
      size_t end = i + 1;
      size_t number = 0;
      // The limit stops a long run of digits before the number can overflow.
      while (end < pattern.size() && pattern[end] >= '0' && pattern[end] <= '9' && number < 1000)
        number = number * 10 + static_cast<size_t>(pattern[end++] - '0');
      // With two arguments, {0}, {} and {3} fail here; the brace is copied and the rest follows as
      // ordinary text.
      if (end > i + 1 && end < pattern.size() && pattern[end] == '}' && number >= 1 &&
          number <= values.size()) {
        // Inserted values are not scanned again, so braces inside them stay literal.
        out += values[number - 1];
        i = end;
        continue;
      }
    }
    out += c;
  }
  return out;
}

}  // namespace kw
