// The font map: which font file draws a template's face name where Windows' own fonts are
// missing (the exporters on Linux, kwreport). The table is font_map.txt, compiled in; the
// Wine prefixes' font replacements are made from the same file (scripts/wine-env.sh), so the
// PDF, the PNG pages and the preview under Wine draw each face with the same stand-in.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "report/export/font_source.h"

namespace kw::report {

struct FontMapEntry {
  std::string name;    // as a template writes it; "*" for every other name
  std::string family;  // the stand-in's family name
  std::string path;    // its file
  unsigned faceIndex = 0;
};

// The table's rows in file order, the "*" row last.
const std::vector<FontMapEntry>& FontMap();
// The row for a template face name: the name compared without regard to ASCII case, else
// the "*" row.
const FontMapEntry& FontMapFor(const std::string& name);
// A font source that draws every face name with its stand-in of the map (bold and italic
// simulated, as FileFontSource does).
std::unique_ptr<FileFontSource> MappedFontSource();

}  // namespace kw::report
