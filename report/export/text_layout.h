// Lays a memo's text out in its rectangle the way the screen and printer canvas does:
// lines break at "\n" (and "\r\n"); with word wrap also after spaces, between CJK
// characters, and inside a word that alone is wider than the rectangle; trailing spaces
// of a wrapped line take no room; a tab is as wide as eight spaces. The line height is the
// face's Windows ascent plus descent at the font's character height. Horizontal alignment
// per line (justify lays out as left, as the canvas does); vertical alignment moves the
// whole block, which may then start above the rectangle (clipping is the caller's).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "report/export/font_face.h"
#include "report/pages/canvas.h"

namespace kw::report {

struct LaidGlyph {
  std::uint32_t gid = 0;
  char32_t cp = 0;     // the character it shows (for searchable text)
  double x = 0;        // device units from the line's start
  double advance = 0;  // device units
};

struct LaidLine {
  double x = 0;         // device position of the line's start
  double baseline = 0;  // device position of the baseline (y grows downwards)
  double width = 0;
  std::vector<LaidGlyph> glyphs;
};

// `height` is the character height in device units (Font::height after scaling).
std::vector<LaidLine> LayoutText(FontFace& face, double height, const RectF& r, const std::string& text,
                                 HAlign h, VAlign v, bool word_wrap);

}  // namespace kw::report
