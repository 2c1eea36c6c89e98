// The exporters' fonts on Windows: the bytes of the font that the system selects for a
// template font, as the screen and printer canvas create it (GetFontData), so that a PDF
// embeds the very glyphs the preview draws, a Chinese face included.
#pragma once

#include <map>
#include <tuple>

#include "report/export/font_source.h"

namespace kw::report {

class GdiFontSource : public FontSource {
 public:
  GdiFontSource() = default;
  // Throws Io when the system has no TrueType data for the font (a bitmap or vector font).
  FontFileData fileFor(const Font& font) override;

 private:
  std::map<std::tuple<std::string, bool, bool>, FontFileData> files_;
};

}  // namespace kw::report
