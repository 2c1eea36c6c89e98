/*
 * Draws one template page for the designer and finds which selection handle lies under a device
 * point. RenderDesignPage maps page units to device pixels with the view's scale and offsets, then
 * paints in layers: paper and margins, bands, the bands' objects, the page's own objects, and the
 * selection's handles last. Cross-tabs and charts are sketched from their settings with sample
 * rows and values, since a template page has no data. HandleAt repeats the same mapping and takes
 * its points from the same HandlePoint, so drawing and hit-testing agree only while both get the
 * same DesignViewOptions.
 */
#include "report/design/edit_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "base/text.h"
#include "base/ui_text.h"
#include "report/objects/chart.h"

namespace kw::report {
namespace {

constexpr Color kBandFill = Rgb(250, 250, 240);
constexpr Color kBandStrip = Rgb(220, 228, 240);
constexpr Color kMarginLine = Rgb(200, 200, 200);
constexpr Color kOutline = Rgb(170, 170, 170);
constexpr Color kSelection = Rgb(0, 0, 160);
constexpr Color kGridDot = Rgb(215, 215, 215);
constexpr Color kColumnGuide = Rgb(120, 160, 220);
// The order matters to HandleAt: when an object is so small that several handles are within reach
// of the point, the first one listed here is returned.
constexpr Handle kHandles[] = {Handle::TopLeft,     Handle::Top,    Handle::TopRight,   Handle::Right,
                               Handle::BottomRight, Handle::Bottom, Handle::BottomLeft, Handle::Left};

std::string Mm(double units) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", UnitsToMm(units));
  return buf;
}

// An expression short enough for a sketch's cell: field references as the field's name,
// a long rest cut with an ellipsis.
std::string Abbreviated(const std::string& expression) {
  // Example: Sum(<Orders."Amount">) becomes Sum(Amount), which has 11 characters and is not cut.
  std::string out;
  for (std::size_t i = 0; i < expression.size(); ++i) {
    // <Dataset."Field"> -> Field
    if (expression[i] == '<') {
      // Without a '."' and a closing '">' further on, the '<' is a plain less-than sign and is
      // copied as it is. For <Orders."Amount"> q1 is 7 and close is 16, so the 6 bytes from 9 on
      // are taken.
      std::size_t q1 = expression.find(".\"", i), close = expression.find('>', i);
      if (q1 != std::string::npos && close != std::string::npos && q1 < close && close >= 2 &&
          expression[close - 1] == '"') {
        out += expression.substr(q1 + 2, close - 1 - (q1 + 2));
        // The loop's own ++i then steps past the '>'.
        i = close;
        continue;
      }
    }
    out += expression[i];
  }
  // The limit counts characters, not bytes, and cut falls on a character's first byte, so a UTF-8
  // sequence is never split. ExtendedPriceNet, 16 characters, becomes ExtendedPriceN and the
  // ellipsis.
  constexpr std::size_t kMostChars = 14;
  std::size_t chars = 0, cut = out.size();
  for (std::size_t i = 0; i < out.size(); ++i) {
    if ((static_cast<unsigned char>(out[i]) & 0xC0) == 0x80) continue;
    if (++chars > kMostChars) {
      cut = i;
      break;
    }
  }
  return cut < out.size() ? out.substr(0, cut) + "\xE2\x80\xA6" : out;
}

// A sketch's texts are partly the designer's own words (function names, "Total"): in the
// face of the installed language, which has their glyphs, at the object's size and look.
Font SketchFont(const Font& font, double scale) {
  Font f = font;
  f.name = UiText("DesignerFontName", "Tahoma");
  f.height = font.height * scale;
  return f;
}

std::string ValueText(const SummaryValue& v) {
  // A title wins; otherwise the function is shown with its shortened argument, as in Sum(Amount),
  // or alone when the value has no expression.
  if (!v.title.empty()) return v.title;
  std::string f = SummaryFunctionText(v.function);
  return v.expression.empty() ? f : f + "(" + Abbreviated(v.expression) + ")";
}

// A cross-tab as the shape of its grid: the row levels' header columns on the left, a
// header row per column level on top (or the values' titles), two sample rows and columns
// of values and the totals where they print; headers in the header fill.
void SketchCrossTab(Canvas& canvas, const ReportObject& obj, const RectF& d, double scale) {
  const CrossTabSettings& ct = obj.crossTab;
  // At least one value and one header column are assumed, so an empty cross-tab still shows a grid
  // and the divisions below never divide by zero.
  const std::size_t values = std::max<std::size_t>(1, ct.cells.size());
  const std::size_t rowHeads = std::max<std::size_t>(1, ct.rows.size());
  // Several values need one more header row for their titles; without column levels the single
  // header row holds the titles.
  const std::size_t colHeads = ct.columns.empty() ? 1 : ct.columns.size() + (values > 1 ? 1 : 0);
  // Two sample groups and perhaps a total group, each as wide as the number of values. With two
  // row levels, one column level, two values and both totals the grid is 2 + 6 columns by 2 + 3
  // rows, so 400 by 100 pixels give cells of 50 by 20.
  const std::size_t valueCols = (ct.columns.empty() ? 1 : 2 + (ct.columnTotals ? 1 : 0)) * values;
  const std::size_t valueRows = 2 + (ct.rowTotals ? 1 : 0);
  const double cw = d.width / static_cast<double>(rowHeads + valueCols);
  const double rh = d.height / static_cast<double>(colHeads + valueRows);
  const std::string total = ct.totalText.empty() ? UiText("CrossTabTotal", "Total") : ct.totalText;
  Font body = SketchFont(obj.font, scale);
  Font head = SketchFont(ct.headerFont, scale);
  const Color headFill = ct.headerFill == kNoColor ? Rgb(236, 236, 236) : ct.headerFill;
  // Only the total's header cells fall back to the header fill; its value cells use ct.totalFill
  // itself and stay unfilled when there is none.
  const Color totalFill = ct.totalFill == kNoColor ? headFill : ct.totalFill;
  auto cell = [&](std::size_t col, std::size_t row, const std::string& text, bool header, Color fill) {
    RectF r{d.left + cw * static_cast<double>(col), d.top + rh * static_cast<double>(row), cw, rh};
    if (fill != kNoColor) canvas.fillRect(r, fill);
    // The text keeps 2 pixels clear on either side; the width stops at 0 when the cell is narrower
    // than that.
    RectF in{r.left + 2, r.top, std::max(0.0, r.width - 4), r.height};
    if (!text.empty())
      canvas.drawText(in, text, header ? head : body, header ? HAlign::Center : obj.halign, VAlign::Center,
                      false);
  };
  for (std::size_t r = 0; r < colHeads; ++r)
    for (std::size_t c = 0; c < rowHeads; ++c) cell(c, r, "", true, headFill);
  for (std::size_t c = 0; c < rowHeads; ++c) {
    std::string text = c < ct.rows.size() ? Abbreviated(ct.rows[c].expression) : "";
    for (std::size_t r = 0; r < valueRows; ++r) {
      bool isTotal = ct.rowTotals && r + 1 == valueRows;
      // The total's label stands once, in the first header column; the other header cells of that
      // row stay blank.
      cell(c, colHeads + r, isTotal ? (c == 0 ? total : "") : text, true, isTotal ? totalFill : headFill);
    }
  }
  for (std::size_t c = 0; c < valueCols; ++c) {
    // With two values, column 5 gives group 2 and value 1: the second value of the total group.
    // Groups 0 and 1 are the samples, so the total can only be group 2.
    const std::size_t group = c / values, value = c % values;
    const bool isTotal = !ct.columns.empty() && ct.columnTotals && group == 2;
    for (std::size_t r = 0; r < colHeads; ++r) {
      std::string text;
      // This test must come first: r equals columns.size() only in the extra titles row, where
      // columns[r] below would be out of range.
      if (ct.columns.empty() || r == ct.columns.size())
        text = value < ct.cells.size() ? ValueText(ct.cells[value]) : "";
      else if (isTotal) text = r == 0 && value == 0 ? total : "";
      else if (value == 0) text = Abbreviated(ct.columns[r].expression);
      cell(rowHeads + c, r, text, true, isTotal ? totalFill : headFill);
    }
    for (std::size_t r = 0; r < valueRows; ++r) {
      bool inTotal = isTotal || (ct.rowTotals && r + 1 == valueRows);
      // Sample cells show the bare expression, without the function or title that the header
      // gives; a value without an expression shows its function's name.
      std::string text = value < ct.cells.size() && !ct.cells[value].expression.empty()
                             ? Abbreviated(ct.cells[value].expression)
                         : value < ct.cells.size() ? SummaryFunctionText(ct.cells[value].function)
                                                   : "";
      cell(rowHeads + c, colHeads + r, text, false, inTotal ? ct.totalFill : kNoColor);
    }
  }
  // The grid's lines in the object's frame colour, so the sketch reads as cells.
  const Color line = obj.frame.any() ? obj.frame.color : Rgb(150, 150, 150);
  // Only the inner lines are drawn, hence the start at 1; the outer edge comes from the object's
  // frame or outline, which drawObject adds afterwards.
  for (std::size_t c = 1; c < rowHeads + valueCols; ++c) {
    double x = d.left + cw * static_cast<double>(c);
    canvas.drawLine(x, d.top, x, d.top + d.height, 1, line);
  }
  for (std::size_t r = 1; r < colHeads + valueRows; ++r) {
    double y = d.top + rh * static_cast<double>(r);
    canvas.drawLine(d.left, y, d.left + d.width, y, 1, line);
  }
}

// A chart as its type drawn by the engine over placeholder values: the same title,
// legend and axis titles the printed chart has.
void SketchChart(Canvas& canvas, const ReportObject& obj, const RectF& d, double scale) {
  const ChartSettings& cs = obj.chart;
  ChartData data;
  data.type = cs.type;
  data.title = cs.title;
  data.legend = cs.legend;
  data.categoryTitle = cs.categoryTitle;
  data.valueTitle = cs.valueTitle;
  const std::string category = Abbreviated(cs.category.expression);
  static const double kSample[] = {3, 5, 2, 4};
  for (std::size_t i = 0; i < std::size(kSample); ++i)
    data.categories.push_back(category + " " + std::to_string(i + 1));
  // A pie shows one series at most. The loop below still runs once when there are none, so a chart
  // not yet set up has a shape too.
  std::size_t shown = cs.type == ChartType::Pie ? std::min<std::size_t>(1, cs.series.size())
                                                : cs.series.size();
  for (std::size_t s = 0; s < std::max<std::size_t>(1, shown); ++s) {
    ChartSeries series;
    if (s < cs.series.size()) {
      series.name = ValueText(cs.series[s]);
      series.color = cs.series[s].color;
    }
    // Each series starts one sample further on and is raised by its index, so that the series can
    // be told apart: the first is 3, 5, 2, 4 and the second 6, 3, 5, 4.
    for (std::size_t i = 0; i < std::size(kSample); ++i)
      series.values.push_back(kSample[(i + s) % std::size(kSample)] + static_cast<double>(s));
    data.series.push_back(std::move(series));
  }
  ChartStyle style;
  style.fontHeight = obj.font.height;
  // A sketch needs no exact widths: about half the height per character, full for wide ones.
  style.textWidth = [h = obj.font.height](const std::string& t) {
    double w = 0;
    for (std::size_t i = 0; i < t.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(t[i]);
      // Continuation bytes add no width. A lead byte from 0xE0 on starts a sequence of three or
      // four bytes and counts as wide; at height 10, "Ab" measures 11.
      if ((c & 0xC0) == 0x80) continue;
      w += c >= 0xE0 ? h : h * 0.55;
    }
    return w;
  };
  style.valueText = [](double v) { return std::to_string(static_cast<long long>(std::lround(v))); };
  if (d.width <= 0 || d.height <= 0) return;
  // The chart is laid out at its unscaled size, with the unscaled font height, and the scale is
  // applied only when the shapes are drawn. The layout therefore does not change with the zoom,
  // and the font must not be scaled here as well.
  DrawChartShapes(canvas, DrawChart(data, d.width / scale, d.height / scale, style), SketchFont(obj.font, 1),
                  d.left, d.top, scale);
}

}  // namespace

// The result is in the units of r; both callers here pass page units and convert afterwards. For a
// rectangle at 10, 20 of 100 by 40, Right gives 110, 40.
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
  // ToUnitsX and ToUnitsY in the header are the inverse of these two; a change to one side needs
  // the same change to the other.
  auto X = [&](double u) { return u * s + o.offsetX; };
  auto Y = [&](double u) { return u * s + o.offsetY; };
  // Only the position takes the offset; width and height are just scaled.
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
  // The caption shrinks with the zoom down to 6.6 pixels at a scale of 0.6 and never grows beyond
  // 11, so it stays readable without filling the bands.
  caption.height = 11 * std::min(1.0, std::max(0.6, s));
  caption.color = Rgb(60, 60, 90);
  for (const auto& b : p.bands) {
    RectF d = Box(BandRect(p, b));
    canvas.fillRect(d, kBandFill);
    // Dots closer than 4 pixels would run together and cost a fill each, so the grid is left out:
    // a grid of 10 units at scale 0.3 is only 3 pixels apart.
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
    // A selected band is marked by its outline alone; the handles drawn at the end are for objects
    // only.
    Outline(d, doc.isSelected(b.name) ? kSelection : kOutline);
    // The caption strip sits inside the band's top edge so that it never hides another band.
    double strip = std::min(d.height, caption.height + 4);
    RectF st{d.left + 1, d.top + 1, std::min(d.width - 2, 260 * std::max(0.6, s)), strip - 1};
    // A band of very little height gets no strip, as there is no room for a caption.
    if (st.height > 2) {
      canvas.fillRect(st, kBandStrip);
      canvas.drawText(st, BandCaption(b), caption, HAlign::Left, VAlign::Center, false);
    }
  }

  // The band is null for objects that lie on the page itself.
  auto drawObject = [&](const Band* band, const ReportObject& obj) {
    RectF d = Box(ObjectRect(p, band, obj));
    double pen = obj.frame.width * s;
    // A line runs from the rectangle's top left to its bottom right corner and takes no fill,
    // outline or text.
    if (obj.kind == ObjectKind::Line) {
      canvas.drawLine(d.left, d.top, d.left + d.width, d.top + d.height, pen, obj.frame.color);
      return;
    }
    // A sketch over other objects would read as one with them: without a fill of its own it
    // stands on white.
    bool sketch = obj.kind == ObjectKind::CrossTab || obj.kind == ObjectKind::Chart;
    if (obj.fill != kNoColor || sketch)
      canvas.fillRect(d, obj.fill != kNoColor ? obj.fill : Rgb(255, 255, 255));
    // The sketches come after the fill, which would cover them, and before the outline and frame,
    // which stay visible on top.
    if (obj.kind == ObjectKind::CrossTab) SketchCrossTab(canvas, obj, d, s);
    if (obj.kind == ObjectKind::Chart) SketchChart(canvas, obj, d, s);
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
  // Objects wait until every band is painted; drawn band by band, an object reaching beyond its
  // band would be covered by the next band's fill.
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
      // Handles are measured in device pixels and keep their size at each zoom; only their centre
      // is scaled.
      double hs = o.handleSize;
      canvas.fillRect({X(x) - hs / 2, Y(y) - hs / 2, hs, hs}, kSelection);
    }
  }
}

std::optional<HandleHit> HandleAt(const Document& doc, const DesignViewOptions& o, double device_x,
                                  double device_y) {
  // Searched from the last selected name back, because its handles are drawn last and so lie on
  // top where handles overlap.
  for (auto it = doc.selection().rbegin(); it != doc.selection().rend(); ++it) {
    if (doc.isBand(*it)) continue;
    auto r = doc.itemRect(*it);
    if (!r) continue;
    for (Handle h : kHandles) {
      double x = 0, y = 0;
      HandlePoint(*r, h, &x, &y);
      double dx = x * o.scale + o.offsetX - device_x, dy = y * o.scale + o.offsetY - device_y;
      // The reach is the full handle size on each side of the centre, twice the drawn square's:
      // with size 5, a 5 pixel square answers within 5 pixels either way, which makes it easier to
      // grab.
      if (std::fabs(dx) <= o.handleSize && std::fabs(dy) <= o.handleSize) return HandleHit{*it, h};
    }
  }
  return std::nullopt;
}

}  // namespace kw::report
