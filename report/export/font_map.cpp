/*
 * Parses the compiled-in table once, on first use, and answers later lookups from that one static
 * list. The parser keeps the "*" row at the back, and both the lookup by name and the font source
 * lean on this: they take rows.back() as the fallback for a name without a row. References handed
 * out point into the static list, so callers need not copy a row.
 */
#include "report/export/font_map.h"

#include <sstream>

#include "base/error.h"
#include "base/text.h"
#include "report/export/export_error.h"
#include "report/export/font_map_text.h"  // kFontMapText: font_map.txt, made by the build

namespace kw::report {
namespace {

std::vector<FontMapEntry> ParseFontMap(const std::string& text) {
  std::vector<FontMapEntry> rows;
  FontMapEntry fallback;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> cells;
    std::size_t start = 0;
    // Two tabs in a row give an empty cell, and what follows the last tab is a cell too, so five
    // cells mean exactly four tabs.
    for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
      cells.push_back(line.substr(start, tab - start));
    cells.push_back(line.substr(start));
    // The table is ours and compiled in: a malformed row is a fault of the build.
    if (cells.size() != 5 || cells[3].empty() ||
        cells[3].find_first_not_of("0123456789") != std::string::npos)
      throw Error(ErrorKind::Internal, InternalErrorText("font map", "malformed row: " + line));
    FontMapEntry e{cells[0], cells[1], cells[2], static_cast<unsigned>(std::stoul(cells[3]))};
    // Held back so that it can go last wherever it stands in the text; of several, the last
    // counts.
    if (e.name == "*") fallback = e;
    else rows.push_back(e);
  }
  if (fallback.name.empty()) throw Error(ErrorKind::Internal, InternalErrorText("font map", "no * row"));
  rows.push_back(fallback);
  return rows;
}

}  // namespace

const std::vector<FontMapEntry>& FontMap() {
  static const std::vector<FontMapEntry> rows = ParseFontMap(kFontMapText);
  return rows;
}

const FontMapEntry& FontMapFor(const std::string& name) {
  const auto& rows = FontMap();
  std::string key = AsciiLower(name);
  for (const auto& e : rows)
    if (AsciiLower(e.name) == key) return e;
  return rows.back();
}

std::unique_ptr<FileFontSource> MappedFontSource() {
  const auto& rows = FontMap();
  auto source = std::make_unique<FileFontSource>(rows.back().path, rows.back().faceIndex);
  for (const auto& e : rows)
    if (e.name != "*") source->map(e.name, e.path, e.faceIndex);
  return source;
}

}  // namespace kw::report
