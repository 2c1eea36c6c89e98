/*
 * Draws the page being edited onto a canvas and finds which resize handle lies under a device
 * point. Both jobs turn document units into device pixels as unit * scale + offset, and take
 * handle positions from the same item rectangles and HandlePoint, so a handle is found where it
 * was drawn. Painting goes from back to front: paper, margin frame, bands, objects in bands,
 * objects on the page, then handles.
 */
#include "report/edit_view.h"

#include <cmath>
#include <cstdio>

namespace kw::report {
namespace {

constexpr Color kBandFill = Rgb(250, 250, 240);
constexpr Color kBandStrip = Rgb(220, 228, 240);
constexpr Color kMarginLine = Rgb(200, 200, 200);
constexpr Color kOutline = Rgb(170, 170, 170);
constexpr Color kSelection = Rgb(0, 0, 160);
constexpr Color kGridDot = Rgb(215, 215, 215);
// HandleAt tests in this order too, so on a tiny object whose handles overlap, a corner such as
// TopLeft wins over Left.
constexpr Handle kHandles[] = {Handle::TopLeft,     Handle::Top,    Handle::TopRight,
                               Handle::Right,       Handle::BottomRight, Handle::Bottom,
                               Handle::BottomLeft,  Handle::Left};

std::string Mm(double units) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", UnitsToMm(units));
  return buf;
}

}  // namespace

// Works in document units; callers scale afterwards. A handle not in the switch leaves *x and *y
// untouched, which is why callers set them to 0 first.
void HandlePoint(const RectF& r, Handle h, double* x, double* y) {
  double l = r.left, t = r.top, cx = r.left + r.width / 2, cy = r.top + r.height / 2;
  double rr = r.left + r.width, b = r.top + r.height;
  switch (h) {
    case Handle::TopLeft: *x = l; *y = t; break;
    case Handle::Top: *x = cx; *y = t; break;
    case Handle::TopRight: *x = rr; *y = t; break;
    case Handle::Right: *x = rr; *y = cy; break;
    case Handle::BottomRight: *x = rr; *y = b; break;
    case Handle::Bottom: *x = cx; *y = b; break;
    case Handle::BottomLeft: *x = l; *y = b; break;
    case Handle::Left: *x = l; *y = cy; break;
  }
}

void RenderDesignPage(const Document& doc, Canvas& canvas, const DesignViewOptions& o) {
  const ReportPage& p = doc.page();
  const double s = o.scale;
  auto X = [&](double u) { return u * s + o.offset_x; };
  auto Y = [&](double u) { return u * s + o.offset_y; };
  auto Box = [&](const RectF& r) { return RectF{X(r.left), Y(r.top), r.width * s, r.height * s}; };
  // The lines are one device pixel wide at any zoom.
  auto Outline = [&](const RectF& d, Color c) {
    canvas.DrawLine(d.left, d.top, d.left + d.width, d.top, 1, c);
    canvas.DrawLine(d.left + d.width, d.top, d.left + d.width, d.top + d.height, 1, c);
    canvas.DrawLine(d.left, d.top + d.height, d.left + d.width, d.top + d.height, 1, c);
    canvas.DrawLine(d.left, d.top, d.left, d.top + d.height, 1, c);
  };

  canvas.FillRect({X(0), Y(0), p.WidthUnits() * s, p.HeightUnits() * s}, Rgb(255, 255, 255));
  RectF inner{MmToUnits(p.margin_left), MmToUnits(p.margin_top),
              MmToUnits(p.paper_width - p.margin_left - p.margin_right),
              MmToUnits(p.paper_height - p.margin_top - p.margin_bottom)};
  Outline(Box(inner), kMarginLine);

  Font caption;
  // The caption follows the zoom only between 0.6 and 1: at scale 0.5 it is 6.6 high, at scale 2
  // it stays 11.
  caption.height = 11 * std::min(1.0, std::max(0.6, s));
  caption.color = Rgb(60, 60, 90);
  for (const auto& b : p.bands) {
    RectF d = Box(BandRect(p, b));
    canvas.FillRect(d, kBandFill);
    // Dots closer than 4 device pixels are left out: a grid of 10 at scale 0.3 would give 3. The
    // test for a positive grid also keeps the loops below from standing still.
    if (o.grid > 0 && o.grid * s >= 4) {
      for (double gy = 0; gy <= b.height; gy += o.grid)
        for (double gx = 0; gx <= p.BandWidthUnits(); gx += o.grid)
          canvas.FillRect({d.left + gx * s, d.top + gy * s, 1, 1}, kGridDot);
    }
    // A selected band shows only by this colour, since bands get no handles.
    Outline(d, doc.isSelected(b.name) ? kSelection : kOutline);
    // The caption strip sits inside the band's top edge so that it never hides another band.
    double strip = std::min(d.height, caption.height + 4);
    // Starts one pixel in, so that it leaves the top and left outline just drawn visible.
    RectF st{d.left + 1, d.top + 1, std::min(d.width - 2, 260 * std::max(0.6, s)), strip - 1};
    if (st.height > 2) {
      canvas.FillRect(st, kBandStrip);
      canvas.DrawText(st, b.name + ": " + BandKindName(b.kind) + ", " + Mm(b.height) + " mm",
                      caption, HAlign::Left, VAlign::Center, false);
    }
  }

  // `band` is null for objects that sit directly on the page.
  auto drawObject = [&](const Band* band, const ReportObject& obj) {
    RectF d = Box(ObjectRect(p, band, obj));
    double pen = obj.frame.width * s;
    // A line object is the diagonal of its rectangle, from top left to bottom right; fill, text
    // and frame sides do not apply to it.
    if (obj.kind == ObjectKind::Line) {
      canvas.DrawLine(d.left, d.top, d.left + d.width, d.top + d.height, pen, obj.frame.color);
      return;
    }
    if (obj.fill != kNoColor) canvas.FillRect(d, obj.fill);
    // Without any frame side the object would be invisible on the page, so it gets a thin grey
    // outline here.
    if (!obj.frame.any()) Outline(d, kOutline);
    if (!obj.text.empty()) {
      Font f = obj.font;
      f.height = obj.font.height * s;
      canvas.DrawText(d, obj.text, f, obj.halign, obj.valign, obj.word_wrap);
    }
    const Frame& fr = obj.frame;
    if (fr.left) canvas.DrawLine(d.left, d.top, d.left, d.top + d.height, pen, fr.color);
    if (fr.top) canvas.DrawLine(d.left, d.top, d.left + d.width, d.top, pen, fr.color);
    if (fr.right)
      canvas.DrawLine(d.left + d.width, d.top, d.left + d.width, d.top + d.height, pen, fr.color);
    if (fr.bottom)
      canvas.DrawLine(d.left, d.top + d.height, d.left + d.width, d.top + d.height, pen, fr.color);
  };
  // Runs after the loop over the bands, so an object reaching below its band is not covered by the
  // next band's fill.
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
      double hs = o.handle_size;
      canvas.FillRect({X(x) - hs / 2, Y(y) - hs / 2, hs, hs}, kSelection);
    }
  }
}

// Searches the selection backwards, because the handles drawn last lie on top. Distances are
// compared in device pixels, so the reach is the same at every zoom.
std::optional<HandleHit> HandleAt(const Document& doc, const DesignViewOptions& o,
                                  double device_x, double device_y) {
  for (auto it = doc.selection().rbegin(); it != doc.selection().rend(); ++it) {
    if (doc.isBand(*it)) continue;
    auto r = doc.itemRect(*it);
    if (!r) continue;
    for (Handle h : kHandles) {
      double x = 0, y = 0;
      HandlePoint(*r, h, &x, &y);
      double dx = x * o.scale + o.offset_x - device_x, dy = y * o.scale + o.offset_y - device_y;
      // The reach is twice the drawn half-size: a handle of 6 is painted 3 pixels to each side of
      // its point but answers up to 6.
      if (std::fabs(dx) <= o.handle_size && std::fabs(dy) <= o.handle_size)
        return HandleHit{*it, h};
    }
  }
  return std::nullopt;
}

}  // namespace kw::report
