#include "report/design/edit_view.h"

#include <cmath>
#include <cstdio>

#include "base/ui_text.h"

namespace kw::report {
namespace {

constexpr Color kBandFill = Rgb(250, 250, 240);
constexpr Color kBandStrip = Rgb(220, 228, 240);
constexpr Color kMarginLine = Rgb(200, 200, 200);
constexpr Color kOutline = Rgb(170, 170, 170);
constexpr Color kSelection = Rgb(0, 0, 160);
constexpr Color kGridDot = Rgb(215, 215, 215);
constexpr Color kColumnGuide = Rgb(120, 160, 220);
constexpr Handle kHandles[] = {Handle::TopLeft,     Handle::Top,    Handle::TopRight,   Handle::Right,
                               Handle::BottomRight, Handle::Bottom, Handle::BottomLeft, Handle::Left};

std::string Mm(double units) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", UnitsToMm(units));
  return buf;
}

}  // namespace

void HandlePoint(const RectF& r, Handle h, double* x, double* y) {
  double l = r.left, t = r.top, cx = r.left + r.width / 2, cy = r.top + r.height / 2;
  double rr = r.left + r.width, b = r.top + r.height;
  switch (h) {
    case Handle::TopLeft:
      *x = l;
      *y = t;
      break;
    case Handle::Top:
      *x = cx;
      *y = t;
      break;
    case Handle::TopRight:
      *x = rr;
      *y = t;
      break;
    case Handle::Right:
      *x = rr;
      *y = cy;
      break;
    case Handle::BottomRight:
      *x = rr;
      *y = b;
      break;
    case Handle::Bottom:
      *x = cx;
      *y = b;
      break;
    case Handle::BottomLeft:
      *x = l;
      *y = b;
      break;
    case Handle::Left:
      *x = l;
      *y = cy;
      break;
  }
}

std::string BandCaption(const Band& band) {
  return FormatText(UiText("DesignerBandCaption", "{1}: {2}, {3} mm"),
                    {band.name, BandKindText(band.kind), Mm(band.height)});
}

void RenderDesignPage(const Document& doc, Canvas& canvas, const DesignViewOptions& o) {
  const ReportPage& p = doc.page();
  const double s = o.scale;
  auto X = [&](double u) { return u * s + o.offsetX; };
  auto Y = [&](double u) { return u * s + o.offsetY; };
  auto Box = [&](const RectF& r) { return RectF{X(r.left), Y(r.top), r.width * s, r.height * s}; };
  auto Outline = [&](const RectF& d, Color c) {
    canvas.drawLine(d.left, d.top, d.left + d.width, d.top, 1, c);
    canvas.drawLine(d.left + d.width, d.top, d.left + d.width, d.top + d.height, 1, c);
    canvas.drawLine(d.left, d.top + d.height, d.left + d.width, d.top + d.height, 1, c);
    canvas.drawLine(d.left, d.top, d.left, d.top + d.height, 1, c);
  };

  canvas.fillRect({X(0), Y(0), p.widthUnits() * s, p.heightUnits() * s}, Rgb(255, 255, 255));
  RectF inner{MmToUnits(p.marginLeft), MmToUnits(p.marginTop),
              MmToUnits(p.paperWidth - p.marginLeft - p.marginRight),
              MmToUnits(p.paperHeight - p.marginTop - p.marginBottom)};
  Outline(Box(inner), kMarginLine);

  // The captions are in the installed language: in its face, which has the glyphs.
  Font caption;
  caption.name = UiText("DesignerFontName", "Tahoma");
  caption.height = 11 * std::min(1.0, std::max(0.6, s));
  caption.color = Rgb(60, 60, 90);
  for (const auto& b : p.bands) {
    RectF d = Box(BandRect(p, b));
    canvas.fillRect(d, kBandFill);
    if (o.grid > 0 && o.grid * s >= 4) {
      for (double gy = 0; gy <= b.height; gy += o.grid)
        for (double gx = 0; gx <= p.bandWidthUnits(); gx += o.grid)
          canvas.fillRect({d.left + gx * s, d.top + gy * s, 1, 1}, kGridDot);
    }
    // With columns, the bands that flow column by column show where each column lies.
    bool flows = b.kind == BandKind::MasterData || b.kind == BandKind::GroupHeader ||
                 b.kind == BandKind::GroupFooter || b.kind == BandKind::ColumnHeader ||
                 b.kind == BandKind::ColumnFooter || b.kind == BandKind::Child;
    if (p.columns > 1 && flows) {
      for (int c = 0; c < p.columns; ++c) {
        double left = d.left + c * p.columnStepUnits() * s;
        for (double x : {left, left + p.columnWidthUnits() * s})
          if (x > d.left && x < d.left + d.width)
            canvas.drawLine(x, d.top, x, d.top + d.height, 1, kColumnGuide);
      }
    }
    Outline(d, doc.isSelected(b.name) ? kSelection : kOutline);
    // The caption strip sits inside the band's top edge so that it never hides another band.
    double strip = std::min(d.height, caption.height + 4);
    RectF st{d.left + 1, d.top + 1, std::min(d.width - 2, 260 * std::max(0.6, s)), strip - 1};
    if (st.height > 2) {
      canvas.fillRect(st, kBandStrip);
      canvas.drawText(st, BandCaption(b), caption, HAlign::Left, VAlign::Center, false);
    }
  }

  auto drawObject = [&](const Band* band, const ReportObject& obj) {
    RectF d = Box(ObjectRect(p, band, obj));
    double pen = obj.frame.width * s;
    if (obj.kind == ObjectKind::Line) {
      canvas.drawLine(d.left, d.top, d.left + d.width, d.top + d.height, pen, obj.frame.color);
      return;
    }
    if (obj.fill != kNoColor) canvas.fillRect(d, obj.fill);
    if (!obj.frame.any()) Outline(d, kOutline);
    // What the object shows: its text, else the field it is bound to, else a picture's file.
    std::string shown = obj.text;
    if (shown.empty() && !obj.field.empty()) shown = "<" + obj.dataset + ".\"" + obj.field + "\">";
    if (shown.empty() && obj.kind == ObjectKind::Picture) shown = obj.picture;
    if (!shown.empty()) {
      Font f = obj.font;
      f.height = obj.font.height * s;
      canvas.drawText(d, shown, f, obj.halign, obj.valign, obj.wordWrap);
    }
    const Frame& fr = obj.frame;
    if (fr.left) canvas.drawLine(d.left, d.top, d.left, d.top + d.height, pen, fr.color);
    if (fr.top) canvas.drawLine(d.left, d.top, d.left + d.width, d.top, pen, fr.color);
    if (fr.right) canvas.drawLine(d.left + d.width, d.top, d.left + d.width, d.top + d.height, pen, fr.color);
    if (fr.bottom)
      canvas.drawLine(d.left, d.top + d.height, d.left + d.width, d.top + d.height, pen, fr.color);
  };
  for (const auto& b : p.bands)
    for (const auto& obj : b.objects) drawObject(&b, obj);
  for (const auto& obj : p.objects) drawObject(nullptr, obj);

  for (const auto& name : doc.selection()) {
    if (doc.isBand(name)) continue;
    auto r = doc.itemRect(name);
    if (!r) continue;
    for (Handle h : kHandles) {
      double x = 0, y = 0;
      HandlePoint(*r, h, &x, &y);
      double hs = o.handleSize;
      canvas.fillRect({X(x) - hs / 2, Y(y) - hs / 2, hs, hs}, kSelection);
    }
  }
}

std::optional<HandleHit> HandleAt(const Document& doc, const DesignViewOptions& o, double device_x,
                                  double device_y) {
  for (auto it = doc.selection().rbegin(); it != doc.selection().rend(); ++it) {
    if (doc.isBand(*it)) continue;
    auto r = doc.itemRect(*it);
    if (!r) continue;
    for (Handle h : kHandles) {
      double x = 0, y = 0;
      HandlePoint(*r, h, &x, &y);
      double dx = x * o.scale + o.offsetX - device_x, dy = y * o.scale + o.offsetY - device_y;
      if (std::fabs(dx) <= o.handleSize && std::fabs(dy) <= o.handleSize) return HandleHit{*it, h};
    }
  }
  return std::nullopt;
}

}  // namespace kw::report
