#include "report/win/gdi_canvas.h"

#include <algorithm>
#include <cmath>

#include "base/text.h"

namespace kw::report {
namespace {

int Round(double v) { return static_cast<int>(std::lround(v)); }

RECT ToRect(const RectF& r) {
  return RECT{Round(r.left), Round(r.top), Round(r.left + r.width), Round(r.top + r.height)};
}

}  // namespace

GdiCanvas::GdiCanvas(HDC dc) : dc_(dc), savedDc_(SaveDC(dc)) {
  SetBkMode(dc_, TRANSPARENT);
  SetTextAlign(dc_, TA_LEFT | TA_TOP);
}

GdiCanvas::~GdiCanvas() {
  RestoreDC(dc_, savedDc_);  // deselects our fonts before they go
  for (auto& entry : fonts_) DeleteObject(entry.second);
}

void GdiCanvas::FillRect(const RectF& r, Color color) {
  if (color == kNoColor) return;
  RECT rc = ToRect(r);
  HBRUSH brush = CreateSolidBrush(color);
  ::FillRect(dc_, &rc, brush);
  DeleteObject(brush);
}

void GdiCanvas::DrawLine(double x1, double y1, double x2, double y2, double width, Color color) {
  HPEN pen = CreatePen(PS_SOLID, std::max(1, Round(width)), color);
  HGDIOBJ old = SelectObject(dc_, pen);
  MoveToEx(dc_, Round(x1), Round(y1), nullptr);
  LineTo(dc_, Round(x2), Round(y2));
  SelectObject(dc_, old);
  DeleteObject(pen);
}

HFONT GdiCanvas::fontFor(const Font& font) {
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
  face.resize(std::min<std::size_t>(face.size(), LF_FACESIZE - 1));
  std::copy(face.begin(), face.end(), lf.lfFaceName);
  HFONT f = CreateFontIndirectW(&lf);
  if (!f) f = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  else fonts_.emplace(key, f);
  return f;
}

void GdiCanvas::DrawText(const RectF& r, const std::string& text, const Font& font, HAlign h,
                         VAlign v, bool word_wrap) {
  RECT box = ToRect(r);
  if (box.right <= box.left || box.bottom <= box.top || text.empty()) return;
  std::u16string w = Utf8ToUtf16(text);
  SelectObject(dc_, fontFor(font));
  SetTextColor(dc_, font.color);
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
    int shift = v == VAlign::Center ? (room - textHeight) / 2 : room - textHeight;
    out.top = box.top + shift;
    out.bottom = out.top + std::max(textHeight, room);
  }
  int saved = SaveDC(dc_);
  IntersectClipRect(dc_, box.left, box.top, box.right, box.bottom);
  ::DrawTextW(dc_, chars, len, &out, flags);
  RestoreDC(dc_, saved);
}

void DeviceScale(HDC dc, double* sx, double* sy) {
  *sx = GetDeviceCaps(dc, LOGPIXELSX) / 96.0;
  *sy = GetDeviceCaps(dc, LOGPIXELSY) / 96.0;
}

}  // namespace kw::report
