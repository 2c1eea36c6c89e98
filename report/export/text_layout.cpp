/*
 * Turns UTF-8 text into placed lines of glyphs: it splits the text at line breaks, shapes each
 * paragraph with scaled advances, wraps it or keeps it whole, and then aligns the lines. Glyph
 * positions count from their own line's start, so alignment moves only the line. Baselines come
 * last because vertical alignment needs the number of lines.
 */
#include "report/export/text_layout.h"

#include "base/text.h"

namespace kw::report {
namespace {

bool IsSpace(char32_t c) { return c == ' ' || c == '\t' || c == 0x3000; }

std::vector<LaidGlyph> Shape(FontFace& face, double scale, std::u32string_view para) {
  std::vector<LaidGlyph> out;
  out.reserve(para.size());
  for (char32_t c : para) {
    // Other control characters are dropped. A tab borrows the space's glyph but keeps its own code
    // point.
    if (c < 0x20 && c != '\t') continue;
    LaidGlyph g;
    g.cp = c;
    if (c == '\t') {
      auto space = face.glyph(' ');
      g.gid = space.gid;
      g.advance = 8 * space.advance * scale;
    } else {
      auto info = face.glyph(c);
      g.gid = info.gid;
      g.advance = info.advance * scale;
    }
    out.push_back(g);
  }
  return out;
}

void AddLine(std::vector<LaidLine>& lines, const std::vector<LaidGlyph>& g, std::size_t begin,
             std::size_t end) {
  LaidLine line;
  line.glyphs.reserve(end - begin);
  // Trailing spaces stay in the glyph list but not in the width, so centred and right-aligned
  // lines are placed by their last visible character.
  std::size_t last = end;
  while (last > begin && IsSpace(g[last - 1].cp)) --last;  // trailing spaces take no room
  double x = 0;
  for (std::size_t i = begin; i < end; ++i) {
    LaidGlyph lg = g[i];
    lg.x = x;
    x += lg.advance;
    if (i < last) line.width = x;
    line.glyphs.push_back(lg);
  }
  lines.push_back(std::move(line));
}

void Wrap(std::vector<LaidLine>& lines, const std::vector<LaidGlyph>& g, double width) {
  std::size_t start = 0, n = g.size();
  // An empty paragraph still makes a line, so that blank lines keep their height.
  if (n == 0) {
    lines.emplace_back();
    return;
  }
  while (start < n) {
    double used = 0;
    std::size_t breakAt = start;  // last place where the line may end; start = none
    std::size_t end = n, next = n;
    for (std::size_t i = start; i < n; ++i) {
      if (i > start && (IsCjk(g[i].cp) || IsSpace(g[i - 1].cp) || IsCjk(g[i - 1].cp))) breakAt = i;
      // The i > start test puts at least one glyph on each line, so the loop moves on even when
      // the width is less than one glyph. Spaces never cause a break; they may hang over the edge.
      if (i > start && used + g[i].advance > width && !IsSpace(g[i].cp)) {
        // With advances of 10 and a width of 50, "ab cdef" overflows at "e" (50 + 10); the last
        // break place is before "c", so the line is "ab " with width 20.
        end = next = breakAt > start ? breakAt : i;
        break;
      }
      used += g[i].advance;
    }
    AddLine(lines, g, start, end);
    // A wrapped line swallows the spaces at its break.
    if (next < n) {
      while (next < n && IsSpace(g[next].cp)) ++next;
      if (next == n) break;
    }
    start = next;
  }
}

}  // namespace

std::vector<LaidLine> LayoutText(FontFace& face, double height, const RectF& r, const std::string& text,
                                 HAlign h, VAlign v, bool word_wrap) {
  std::vector<LaidLine> lines;
  if (text.empty() || height <= 0) return lines;
  double scale = height / face.unitsPerEm();
  std::u32string all = Utf8ToUtf32(text);
  std::size_t pos = 0;
  // The <= lets a text that ends in a line break give one more, empty line: "a\n" makes two.
  while (pos <= all.size()) {
    std::size_t nl = all.find_first_of(U"\r\n", pos);
    std::size_t stop = nl == std::u32string::npos ? all.size() : nl;
    std::vector<LaidGlyph> g = Shape(face, scale, std::u32string_view(all).substr(pos, stop - pos));
    if (word_wrap) Wrap(lines, g, r.width);
    else AddLine(lines, g, 0, g.size());
    if (nl == std::u32string::npos) break;
    pos = nl + 1;
    if (all[nl] == '\r' && pos < all.size() && all[pos] == '\n') ++pos;
  }
  double lineHeight = (face.ascent() + face.descent()) * scale;
  double block = lineHeight * static_cast<double>(lines.size());
  // A block taller than the rectangle gives a negative shift: 36 in a height of 30, centred,
  // starts 3 above the top.
  double top = r.top;
  if (v == VAlign::Center) top += (r.height - block) / 2;
  else if (v == VAlign::Bottom) top += r.height - block;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    LaidLine& l = lines[i];
    l.baseline = top + lineHeight * static_cast<double>(i) + face.ascent() * scale;
    l.x = r.left;
    if (h == HAlign::Center) l.x += (r.width - l.width) / 2;
    else if (h == HAlign::Right) l.x += r.width - l.width;
  }
  return lines;
}

}  // namespace kw::report
