// The drawing surface that renderers implement (GDI for screen and printer, recording
// for tests) and the one routine that draws a prepared page on it, so that every output
// lays pages out alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "report/model/geometry.h"
#include "report/model/model.h"
#include "report/objects/chart.h"
#include "report/pages/prepared_report.h"

namespace kw::report {

// Device coordinates: whatever RenderPage's scale makes of units (1 = 96 per inch).
class Canvas {
 public:
  virtual ~Canvas() = default;
  virtual void fillRect(const RectF& r, Color color) = 0;
  virtual void drawLine(double x1, double y1, double x2, double y2, double width, Color color) = 0;
  // A closed polygon (a chart's pie wedge): filled (kNoColor: not), then outlined with a pen
  // of `width` (kNoColor: not). Fewer than three points draw nothing.
  virtual void drawPolygon(const std::vector<PointF>& points, Color fill, double width, Color stroke) = 0;
  // Text inside `r`, clipped to it. `font.height` is already in device pixels. Without
  // word wrap, lines break at "\n" only.
  virtual void drawText(const RectF& r, const std::string& text, const Font& font, HAlign h, VAlign v,
                        bool word_wrap) = 0;
  // `picture` scaled into `dest`, only the part inside `clip` (the object's box). `id` is
  // the picture's index in its prepared report: the same id is the same picture.
  virtual void drawPicture(const RectF& dest, const RectF& clip, const Picture& picture,
                           std::uint32_t id) = 0;
};

// Draws page `index` (0-based): the white paper, then every object in order (fill, text or
// picture, frame; lines as lines). Device = units * scale + offset. Throws Index for a bad index.
void RenderPage(const PageSource& report, std::size_t index, Canvas& canvas, double scale = 1.0,
                double offset_x = 0, double offset_y = 0);

// A chart's shapes with its box's top left corner at (l, t), scaled by `scale`; texts in
// `font`, whose height is in units.
void DrawChartShapes(Canvas& canvas, const std::vector<ChartShape>& shapes, const Font& font, double l,
                     double t, double scale);

// Records each call as one readable line, for tests.
class RecordingCanvas : public Canvas {
 public:
  std::vector<std::string> calls;
  void fillRect(const RectF& r, Color color) override;
  void drawLine(double x1, double y1, double x2, double y2, double width, Color color) override;
  void drawPolygon(const std::vector<PointF>& points, Color fill, double width, Color stroke) override;
  void drawText(const RectF& r, const std::string& text, const Font& font, HAlign h, VAlign v,
                bool word_wrap) override;
  void drawPicture(const RectF& dest, const RectF& clip, const Picture& picture, std::uint32_t id) override;
};

}  // namespace kw::report
