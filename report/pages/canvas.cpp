/*
 * Turns a prepared page into calls on an abstract Canvas, and can write such calls down as text.
 * RenderPage works out the device coordinates of each object and sends a chart's encoded shapes
 * through DrawPreparedChart to DrawChartShapes, which applies the same scale to them. What is
 * drawn later covers what is already there, so the order of the calls is part of the result.
 * RecordingCanvas formats its arguments with F1 and Hex, so a drawing can be compared as a list of
 * strings.
 */
#include "report/pages/canvas.h"

#include <cmath>
#include <cstdio>

#include "base/error.h"
#include "base/ui_text.h"
#include "report/objects/chart.h"

namespace kw::report {
namespace {

std::string F1(double v) {
  char buf[48];
  // Rounds before printing, so that a tie does not depend on printf: 0.25 becomes 2.5, then 3, and
  // prints as "0.3".
  double r = std::round(v * 10) / 10;
  // A value such as -0.04 rounds to negative zero, which would print as "-0.0"; it compares equal
  // to 0 and is replaced by plain zero.
  if (r == 0) r = 0;
  std::snprintf(buf, sizeof buf, "%.1f", r);
  return buf;
}

std::string Hex(Color c) {
  char buf[16];
  // The lowest byte is printed first, so a Color of 0x0000FF gives "#FF0000"; bits above the lower
  // 24 are ignored.
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
  return buf;
}

// A prepared chart's shapes. Shapes that cannot be read (a damaged prepared-report file)
// draw nothing.
void DrawPreparedChart(Canvas& canvas, const std::string& text, const PreparedStyle& s, double l, double t,
                       double scale) {
  std::vector<ChartShape> shapes;
  if (DecodeChartShapes(text, &shapes)) DrawChartShapes(canvas, shapes, s.font, l, t, scale);
}

}  // namespace

void DrawChartShapes(Canvas& canvas, const std::vector<ChartShape>& shapes, const Font& font, double l,
                     double t, double scale) {
  // `l` and `t` are device coordinates already, so only the shape's own offset is scaled: with l =
  // 10 and scale 2, x = 5 lands at 20.
  auto at = [&](const PointF& p) { return PointF{l + p.x * scale, t + p.y * scale}; };
  for (const ChartShape& c : shapes) {
    const RectF box{l + c.left * scale, t + c.top * scale, c.width * scale, c.height * scale};
    switch (c.kind) {
      case ChartShape::Kind::Rect: canvas.fillRect(box, c.fill); break;
      case ChartShape::Kind::Line:
        // Joins neighbouring points, so n points give n - 1 segments; starting at 1 makes an empty
        // or single-point line draw nothing.
        for (std::size_t i = 1; i < c.points.size(); ++i) {
          PointF a = at(c.points[i - 1]), b = at(c.points[i]);
          canvas.drawLine(a.x, a.y, b.x, b.y, c.strokeWidth * scale, c.stroke);
        }
        break;
      case ChartShape::Kind::Polygon: {
        std::vector<PointF> points;
        points.reserve(c.points.size());
        for (const PointF& p : c.points) points.push_back(at(p));
        canvas.drawPolygon(points, c.fill, c.strokeWidth * scale, c.stroke);
        break;
      }
      case ChartShape::Kind::Text: {
        // Works on a copy, because boldness differs from text to text while `font` serves them
        // all. The height is scaled here since drawText expects device pixels.
        Font f = font;
        f.bold = f.bold || c.bold;
        f.height = font.height * scale;
        canvas.drawText(box, c.text, f, c.halign, VAlign::Center, false);
        break;
      }
    }
  }
}

void RenderPage(const PageSource& report, std::size_t index, Canvas& canvas, double scale, double offset_x,
                double offset_y) {
  // Holding the pointer keeps the page alive for the whole loop, even if the source drops it from
  // a cache meanwhile.
  std::shared_ptr<const PreparedPage> kept = report.page(index);  // throws Index for a bad index
  const PreparedPage& page = *kept;
  auto X = [&](double u) { return u * scale + offset_x; };
  auto Y = [&](double u) { return u * scale + offset_y; };
  canvas.fillRect({X(0), Y(0), page.width * scale, page.height * scale}, Rgb(255, 255, 255));
  for (const auto& o : page.objects) {
    const PreparedStyle& s = report.styleOf(o);
    // Positions take scale and offset, sizes only the scale: with scale 2 and offset 10, left 5
    // and width 20 become 20 and 40.
    double l = X(o.left), t = Y(o.top), w = o.width * scale, h = o.height * scale;
    double pen = s.frame.width * scale;
    // A line runs from the box's top left to its bottom right corner, with the frame's width and
    // colour as its pen. It must skip the rest, or it would also get a fill and frame sides.
    if (s.kind == ObjectKind::Line) {
      canvas.drawLine(l, t, l + w, t + h, pen, s.frame.color);
      continue;
    }
    if (s.fill != kNoColor) canvas.fillRect({l, t, w, h}, s.fill);
    // A chart's text holds its encoded shapes, so it must not reach drawText as words.
    if (s.kind == ObjectKind::Chart) {
      DrawPreparedChart(canvas, o.text.str(), s, l, t, scale);
    } else if (!o.text.empty()) {
      Font f = s.font;
      f.height = s.font.height * scale;
      canvas.drawText({l, t, w, h}, o.text, f, s.halign, s.valign, s.wordWrap);
    }
    // A picture index beyond those the report has leaves the picture out, while the fill and frame
    // are still drawn.
    if (s.kind == ObjectKind::Picture && s.picture < report.pictureCount()) {
      const Picture& pic = report.picture(s.picture).image;
      // The fit is computed in units, where a pixel counts as one unit, and only then mapped to
      // the device; fitting the scaled box instead would keep a picture at its own size from
      // growing with the scale.
      PictureBox b = FitPicture(s.fit, pic.width, pic.height, o.left, o.top, o.width, o.height);
      canvas.drawPicture({X(b.left), Y(b.top), b.width * scale, b.height * scale}, {l, t, w, h}, pic,
                         s.picture);
    }
    // The sides come last, so that fill, text and picture do not cover them.
    if (s.frame.left) canvas.drawLine(l, t, l, t + h, pen, s.frame.color);
    if (s.frame.top) canvas.drawLine(l, t, l + w, t, pen, s.frame.color);
    if (s.frame.right) canvas.drawLine(l + w, t, l + w, t + h, pen, s.frame.color);
    if (s.frame.bottom) canvas.drawLine(l, t + h, l + w, t + h, pen, s.frame.color);
  }
}

void RecordingCanvas::fillRect(const RectF& r, Color color) {
  calls.push_back("fill " + F1(r.left) + "," + F1(r.top) + " " + F1(r.width) + "x" + F1(r.height) + " " +
                  Hex(color));
}

void RecordingCanvas::drawLine(double x1, double y1, double x2, double y2, double width, Color color) {
  calls.push_back("line " + F1(x1) + "," + F1(y1) + " " + F1(x2) + "," + F1(y2) + " " + F1(width) + " " +
                  Hex(color));
}

void RecordingCanvas::drawPolygon(const std::vector<PointF>& points, Color fill, double width, Color stroke) {
  std::string call = "polygon";
  for (const PointF& p : points) call += " " + F1(p.x) + "," + F1(p.y);
  // Hex would print six digits for kNoColor too, so an absent fill or pen needs its own word.
  call += " fill " + (fill == kNoColor ? std::string("none") : Hex(fill));
  call += " pen " + F1(width) + " " + (stroke == kNoColor ? std::string("none") : Hex(stroke));
  calls.push_back(std::move(call));
}

void RecordingCanvas::drawText(const RectF& r, const std::string& text, const Font& font, HAlign h, VAlign v,
                               bool word_wrap) {
  std::string style = font.name + " " + F1(font.height) + " " + Hex(font.color);
  if (font.bold) style += " bold";
  if (font.italic) style += " italic";
  calls.push_back("text " + F1(r.left) + "," + F1(r.top) + " " + F1(r.width) + "x" + F1(r.height) + " \"" +
                  text + "\" " + style + " " + HAlignName(h) + "/" + VAlignName(v) +
                  (word_wrap ? " wrap" : ""));
}

void RecordingCanvas::drawPicture(const RectF& dest, const RectF& clip, const Picture& picture,
                                  std::uint32_t id) {
  // Records the id and pixel dimensions but not the pixels, so two pictures that differ only in
  // content give the same line.
  calls.push_back("picture " + std::to_string(id) + " " + std::to_string(picture.width) + "x" +
                  std::to_string(picture.height) + " at " + F1(dest.left) + "," + F1(dest.top) + " " +
                  F1(dest.width) + "x" + F1(dest.height) + " clip " + F1(clip.left) + "," + F1(clip.top) +
                  " " + F1(clip.width) + "x" + F1(clip.height));
}

}  // namespace kw::report
