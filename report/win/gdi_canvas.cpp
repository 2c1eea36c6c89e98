/*
 * Draws page elements through GDI on a device context that the caller keeps owning. The
 * constructor saves the context's state and the destructor restores it, so modes and fonts set in
 * between do not leak out. Fonts and converted pictures are cached for reuse by later calls.
 * drawText selects the font and colour, then either uses DrawText or passes justified text to
 * drawJustified, which breaks and spaces the lines itself. drawPicture blends where the device can
 * and otherwise draws pixels already laid over white.
 */
#include "report/win/gdi_canvas.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "base/text.h"

namespace kw::report {
namespace {

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
int Round(double v) { return static_cast<int>(std::lround(v)); }

// The edges are rounded, not the size, so that neighbouring rectangles meet without a gap: one
// from 0.4 with width 10.3 ends at 11, where the next one from 10.7 begins.
RECT ToRect(const RectF& r) {
  return RECT{Round(r.left), Round(r.top), Round(r.left + r.width), Round(r.top + r.height)};
}

}  // namespace

// The state is saved in the initializer, before the modes below change it. drawJustified relies on
// the top alignment: the y it passes is a line's upper edge.
GdiCanvas::GdiCanvas(HDC dc) : dc_(dc), savedDc_(SaveDC(dc)) {
  SetBkMode(dc_, TRANSPARENT);
  SetTextAlign(dc_, TA_LEFT | TA_TOP);
}

GdiCanvas::~GdiCanvas() {
  RestoreDC(dc_, savedDc_);  // deselects our fonts before they go
  for (auto& entry : fonts_) DeleteObject(entry.second);
}

void GdiCanvas::fillRect(const RectF& r, Color color) {
  if (color == kNoColor) return;
  RECT rc = ToRect(r);
  HBRUSH brush = CreateSolidBrush(color);
  ::FillRect(dc_, &rc, brush);
  DeleteObject(brush);
}

void GdiCanvas::drawLine(double x1, double y1, double x2, double y2, double width, Color color) {
  // Thin lines stay visible: a width of 0.3 rounds to 0 and is drawn 1 pixel wide.
  HPEN pen = CreatePen(PS_SOLID, std::max(1, Round(width)), color);
  HGDIOBJ old = SelectObject(dc_, pen);
  MoveToEx(dc_, Round(x1), Round(y1), nullptr);
  LineTo(dc_, Round(x2), Round(y2));
  // A pen must not be deleted while it is selected, so the old one goes back first.
  SelectObject(dc_, old);
  DeleteObject(pen);
}

void GdiCanvas::drawPolygon(const std::vector<PointF>& points, Color fill, double width, Color stroke) {
  // Fewer than three points enclose no area, and the upper bound keeps the count within the int
  // that Polygon takes.
  if (points.size() < 3 || points.size() > INT_MAX) return;
  std::vector<POINT> device(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) device[i] = POINT{Round(points[i].x), Round(points[i].y)};
  HPEN pen = stroke == kNoColor ? nullptr : CreatePen(PS_SOLID, std::max(1, Round(width)), stroke);
  HBRUSH brush = fill == kNoColor ? nullptr : CreateSolidBrush(fill);
  // Polygon uses whatever pen and brush are selected, so a missing colour needs the stock null
  // object to leave out the outline or the filling.
  HGDIOBJ oldPen = SelectObject(dc_, pen ? static_cast<HGDIOBJ>(pen) : GetStockObject(NULL_PEN));
  HGDIOBJ oldBrush = SelectObject(dc_, brush ? static_cast<HGDIOBJ>(brush) : GetStockObject(NULL_BRUSH));
  // With ALTERNATE, an area enclosed twice by the outline stays unfilled.
  SetPolyFillMode(dc_, ALTERNATE);
  Polygon(dc_, device.data(), static_cast<int>(device.size()));
  SelectObject(dc_, oldBrush);
  SelectObject(dc_, oldPen);
  if (brush) DeleteObject(brush);
  if (pen) DeleteObject(pen);
}

const GdiCanvas::DevicePicture& GdiCanvas::devicePicture(const Picture& picture, std::uint32_t id) {
  // The id alone is the key: later calls with the same id get the pixels converted first, so an id
  // must stand for one picture. The reference holds until pictures_ is cleared.
  DevicePicture& p = pictures_[id];
  if (!p.bgra.empty()) return p;
  // Screens and bitmaps blend in GDI itself whatever their caps say; a printer says whether
  // it can.
  if (blends_ < 0)
    blends_ = GetDeviceCaps(dc_, TECHNOLOGY) == DT_RASDISPLAY ||
              (GetDeviceCaps(dc_, SHADEBLENDCAPS) & SB_PIXEL_ALPHA);
  // One alpha below 255 is enough; fully opaque pictures skip blending and go the plain way.
  bool transparent = false;
  for (std::size_t i = 3; i < picture.rgba.size() && !transparent; i += 4)
    transparent = picture.rgba[i] != 255;
  p.blended = transparent && blends_ > 0;
  p.bgra.resize(picture.rgba.size());
  for (std::size_t i = 0; i + 3 < picture.rgba.size(); i += 4) {
    unsigned a = picture.rgba[i + 3];
    // Premultiplied for blending, else over white.
    unsigned under = p.blended ? 0 : 255 * (255 - a);
    // The colour order turns from RGBA to BGRA, and 127 makes the division round to nearest. A
    // value of 200 at alpha 128 becomes 100 when premultiplied; over white 255 * 127 is added,
    // which gives 227.
    for (int c = 0; c < 3; ++c)
      p.bgra[i + 2 - c] = static_cast<std::uint8_t>((picture.rgba[i + c] * a + under + 127) / 255);
    p.bgra[i + 3] = static_cast<std::uint8_t>(p.blended ? a : 255);
  }
  return p;
}

void GdiCanvas::drawPicture(const RectF& dest, const RectF& clip, const Picture& picture, std::uint32_t id) {
  if (picture.width <= 0 || picture.height <= 0 || dest.width <= 0 || dest.height <= 0) return;
  const DevicePicture& p = devicePicture(picture, id);
  BITMAPINFO bi = {};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = picture.width;
  bi.bmiHeader.biHeight = -picture.height;  // top row first
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  // Keeps the clip region and the stretch mode of this picture from affecting later drawing.
  int saved = SaveDC(dc_);
  RECT c = ToRect(clip);
  IntersectClipRect(dc_, c.left, c.top, c.right, c.bottom);
  RECT d = ToRect(dest);
  bool drawn = false;
  if (p.blended) {
    // Blending reads its source from a device context: the pixels go into a DIB section.
    HDC mem = CreateCompatibleDC(dc_);
    void* bits = nullptr;
    HBITMAP bmp = mem ? CreateDIBSection(mem, &bi, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
    if (bmp) {
      // Rows of 32-bit pixels need no padding, so the packed bytes can be copied in one run.
      std::copy(p.bgra.begin(), p.bgra.end(), static_cast<std::uint8_t*>(bits));
      HGDIOBJ old = SelectObject(mem, bmp);
      BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
      drawn = GdiAlphaBlend(dc_, d.left, d.top, d.right - d.left, d.bottom - d.top, mem, 0, 0, picture.width,
                            picture.height, blend) != FALSE;
      SelectObject(mem, old);
      DeleteObject(bmp);
    }
    if (mem) DeleteDC(mem);
  }
  if (p.blended && !drawn) {
    // The device refused to blend after all: from now on pictures over white, as other
    // devices get them.
    RestoreDC(dc_, saved);
    // The cached pixels are premultiplied and would come out too dark without blending. `p` points
    // into this map and must not be used from here on. With blends_ at 0 no picture is converted
    // for blending, so the call below cannot come back here.
    pictures_.clear();
    blends_ = 0;
    drawPicture(dest, clip, picture, id);
    return;
  }
  if (!drawn) {
    SetStretchBltMode(dc_, HALFTONE);
    // Windows requires the brush origin to be set after HALFTONE is chosen, or the brush may be
    // misaligned.
    SetBrushOrgEx(dc_, 0, 0, nullptr);
    StretchDIBits(dc_, d.left, d.top, d.right - d.left, d.bottom - d.top, 0, 0, picture.width, picture.height,
                  p.bgra.data(), &bi, DIB_RGB_COLORS, SRCCOPY);
  }
  RestoreDC(dc_, saved);
}

HFONT GdiCanvas::fontFor(const Font& font) {
  // The rounded height is part of the key, so heights 12.2 and 12.4 share one font. The colour is
  // not, since drawText sets it on the context.
  int height = std::max(1, Round(font.height));
  auto key = std::make_tuple(font.name, height, font.bold, font.italic);
  auto it = fonts_.find(key);
  if (it != fonts_.end()) return it->second;
  LOGFONTW lf = {};
  // Negative: the characters' height, as the template's pixel sizes mean it.
  lf.lfHeight = -height;
  lf.lfWeight = font.bold ? FW_BOLD : FW_NORMAL;
  lf.lfItalic = font.italic ? TRUE : FALSE;
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfQuality = DEFAULT_QUALITY;
  std::u16string face = Utf8ToUtf16(font.name);
  // Cut to leave room for the terminating zero, which the cleared structure already holds.
  face.resize(std::min<std::size_t>(face.size(), LF_FACESIZE - 1));
  std::copy(face.begin(), face.end(), lf.lfFaceName);
  HFONT f = CreateFontIndirectW(&lf);
  // The stock font is not put into fonts_: the destructor deletes what is there, and the next call
  // tries to create the real font again.
  if (!f) f = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  else fonts_.emplace(key, f);
  return f;
}

void GdiCanvas::drawText(const RectF& r, const std::string& text, const Font& font, HAlign h, VAlign v,
                         bool word_wrap) {
  RECT box = ToRect(r);
  if (box.right <= box.left || box.bottom <= box.top || text.empty()) return;
  std::u16string w = Utf8ToUtf16(text);
  // The font stays selected after the call, so a cached font must not be deleted before the
  // destructor has restored the context. The justified branch also measures with it.
  SelectObject(dc_, fontFor(font));
  SetTextColor(dc_, font.color);
  if (h == HAlign::Justify) {
    drawJustified(box, w, v, word_wrap);
    return;
  }
  // Without DT_NOPREFIX an "&" would vanish and underline the next character.
  UINT flags = DT_NOPREFIX | DT_EXPANDTABS;
  if (word_wrap) flags |= DT_WORDBREAK | DT_EDITCONTROL;
  flags |= h == HAlign::Center ? DT_CENTER : h == HAlign::Right ? DT_RIGHT : DT_LEFT;
  auto* chars = reinterpret_cast<LPWSTR>(w.data());
  int len = static_cast<int>(w.size());
  RECT out = box;
  if (v != VAlign::Top) {
    // DrawText centres vertically only single lines: measure the block and move it.
    RECT calc = box;
    ::DrawTextW(dc_, chars, len, &calc, flags | DT_CALCRECT);
    int textHeight = calc.bottom - calc.top;
    int room = box.bottom - box.top;
    // Negative when the text is taller than the box: 60 pixels of text centred in 40 start 10
    // above it, and the clip region below cuts both ends.
    int shift = v == VAlign::Center ? (room - textHeight) / 2 : room - textHeight;
    out.top = box.top + shift;
    out.bottom = out.top + std::max(textHeight, room);
  }
  int saved = SaveDC(dc_);
  IntersectClipRect(dc_, box.left, box.top, box.right, box.bottom);
  ::DrawTextW(dc_, chars, len, &out, flags);
  RestoreDC(dc_, saved);
}

namespace {

// One line of a justified block: where it starts in the text, how long it is, and whether
// it ends its paragraph (such a line keeps its natural spacing).
struct JustifiedLine {
  std::size_t start, length;
  bool last;
};

// Lines as DrawText would break them: at "\n", and with word wrap where the next word no
// longer fits (at a blank when the line has one, else between characters, as for Chinese).
std::vector<JustifiedLine> BreakLines(HDC dc, const std::u16string& text, int width, bool wrap) {
  std::vector<JustifiedLine> lines;
  std::size_t begin = 0;
  // The "<=" gives an empty text one line, and a text that ends in "\n" an empty last line: "a\n"
  // yields the lines {0, 1} and {2, 0}.
  while (begin <= text.size()) {
    std::size_t end = text.find(u'\n', begin);
    if (end == std::u16string::npos) end = text.size();
    std::size_t paragraphEnd = end;
    if (paragraphEnd > begin && text[paragraphEnd - 1] == u'\r') --paragraphEnd;
    std::size_t at = begin;
    // The body runs at least once, so an empty paragraph still yields a line and keeps its height
    // in the block.
    do {
      std::size_t rest = paragraphEnd - at;
      int fit = static_cast<int>(rest);
      if (wrap && rest > 0) {
        SIZE size;
        GetTextExtentExPointW(dc, reinterpret_cast<LPCWSTR>(text.data() + at), static_cast<int>(rest), width,
                              &fit, nullptr, &size);
        // Even a box narrower than one character takes one per line; with 0 the position would not
        // advance and the loop would not end.
        fit = std::max(fit, 1);
        if (static_cast<std::size_t>(fit) < rest) {
          // The search includes the first character that did not fit, so a word that just fills
          // the width stays: "ab cd" with 2 fitting breaks after "ab". With 4 fitting it breaks
          // there too. A blank at or before `at` is refused, as it would give an empty line or go
          // backwards.
          std::size_t blank = text.rfind(u' ', at + static_cast<std::size_t>(fit));
          if (blank != std::u16string::npos && blank > at) fit = static_cast<int>(blank - at);
        }
      }
      std::size_t length = static_cast<std::size_t>(fit);
      bool last = at + length >= paragraphEnd;
      lines.push_back({at, length, last});
      at += length;
      while (!last && at < paragraphEnd && text[at] == u' ') ++at;  // blanks at a wrap go
    } while (at < paragraphEnd);
    begin = end + 1;
  }
  return lines;
}

}  // namespace

void GdiCanvas::drawJustified(const RECT& box, const std::u16string& text, VAlign v, bool wrap) {
  int width = box.right - box.left;
  TEXTMETRICW tm;
  GetTextMetricsW(dc_, &tm);
  std::vector<JustifiedLine> lines = BreakLines(dc_, text, width, wrap);
  int blockHeight = static_cast<int>(lines.size()) * tm.tmHeight;
  int room = box.bottom - box.top;
  // Three lines of 16 pixels centred in a box of 100 start 26 below its top; a block taller than
  // the box starts above it and is clipped.
  int y = box.top + (v == VAlign::Center   ? (room - blockHeight) / 2
                     : v == VAlign::Bottom ? room - blockHeight
                                           : 0);
  int saved = SaveDC(dc_);
  IntersectClipRect(dc_, box.left, box.top, box.right, box.bottom);
  for (const JustifiedLine& line : lines) {
    // Trailing blanks take no part in the spreading.
    std::size_t n = line.length;
    while (n > 0 && text[line.start + n - 1] == u' ') --n;
    // Empty or blank lines draw nothing but still take their height.
    if (n == 0) {
      y += tm.tmHeight;
      continue;
    }
    auto* chars = reinterpret_cast<LPCWSTR>(text.data() + line.start);
    std::vector<int> extents(n);
    int fit = 0;
    SIZE size;
    GetTextExtentExPointW(dc_, chars, static_cast<int>(n), INT_MAX, &fit, extents.data(), &size);
    std::vector<int> dx(n);
    // The extents are running totals, and ExtTextOut wants each character's own advance: 7, 12, 20
    // become 7, 5, 8.
    for (std::size_t i = 0; i < n; ++i) dx[i] = extents[i] - (i ? extents[i - 1] : 0);
    int extra = width - extents[n - 1];
    // A paragraph's last line, a line already as wide as the box and a single character keep their
    // natural advances.
    if (!line.last && extra > 0 && n > 1) {
      // The room left goes to the blanks between words, or between all characters when
      // the line has no blank.
      std::vector<std::size_t> gaps;
      // The last character is left out, because room added behind it would not move anything.
      for (std::size_t i = 0; i + 1 < n; ++i)
        if (text[line.start + i] == u' ') gaps.push_back(i);
      if (gaps.empty())
        for (std::size_t i = 0; i + 1 < n; ++i) gaps.push_back(i);
      int count = static_cast<int>(gaps.size());
      // The remainder goes one pixel each to the first gaps, so the line ends exactly at the box's
      // edge: 10 pixels over 3 gaps become 4, 3 and 3.
      for (int g = 0; g < count; ++g)
        dx[gaps[static_cast<std::size_t>(g)]] += extra / count + (g < extra % count ? 1 : 0);
    }
    ExtTextOutW(dc_, box.left, y, 0, nullptr, chars, static_cast<UINT>(n), dx.data());
    y += tm.tmHeight;
  }
  RestoreDC(dc_, saved);
}

// A screen at 96 dots per inch gives 1, a printer at 600 gives 6.25; the two directions may
// differ.
void DeviceScale(HDC dc, double* sx, double* sy) {
  *sx = GetDeviceCaps(dc, LOGPIXELSX) / 96.0;
  *sy = GetDeviceCaps(dc, LOGPIXELSY) / 96.0;
}

}  // namespace kw::report
