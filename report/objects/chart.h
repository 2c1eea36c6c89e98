// Charts drawn by the engine: bars (vertical, horizontal; several series side by side in
// each category), lines and pies, with a title, a legend, value axes with gridlines and
// category labels. A chart becomes plain shapes (rectangles, lines, polygons, texts) in
// the object's box, so every renderer draws it without knowing charts, and a PDF keeps
// it sharp and its texts searchable.
//
// Preparation totals the series per category and hands the values over; this file knows
// nothing of scripts and measures text through the caller.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "report/model/geometry.h"
#include "report/model/model.h"

namespace kw::report {

struct ChartSeries {
  std::string name;
  Color color = kNoColor;                     // kNoColor: the palette's colour for its place
  std::vector<std::optional<double>> values;  // per category; none where no row had it
};

struct ChartData {
  ChartType type = ChartType::Bars;
  std::string title;
  std::vector<std::string> categories;
  std::vector<ChartSeries> series;  // a pie shows the first
  bool legend = true;               // series names (a pie: its categories) beside the plot
  std::string categoryTitle;        // under the category labels
  std::string valueTitle;           // over the value axis
};

struct ChartStyle {
  double fontHeight = 13;                               // units, the object's font
  std::function<double(const std::string&)> textWidth;  // units, in that font
  std::function<std::string(double)> valueText;         // the value axis's display format
  Color lineColor = Rgb(64, 64, 64);                    // axes, wedge borders
  Color gridColor = Rgb(217, 217, 217);
};

// The colour of series (or a pie's wedge) `index` when it names none: eight that tell
// apart in print and for most colour-blind readers, then again.
Color ChartPaletteColor(std::size_t index);

struct ChartShape {
  enum class Kind { Rect, Line, Polygon, Text };
  Kind kind = Kind::Rect;
  double left = 0, top = 0, width = 0, height = 0;  // Rect, and Text's box
  std::vector<PointF> points;                       // Line (a polyline), Polygon (closed)
  Color fill = kNoColor;                            // Rect, Polygon
  Color stroke = kNoColor;                          // Line; outline of Rect, Polygon
  double strokeWidth = 1;                           // units
  std::string text;                                 // Text, in the object's font
  HAlign halign = HAlign::Left;
  bool bold = false;
};

// The shapes of `chart` in a `width` x `height` box (units, from its top left corner), in
// drawing order. No data (no category with a value): the title alone.
std::vector<ChartShape> DrawChart(const ChartData& chart, double width, double height,
                                  const ChartStyle& style);

// The shapes as the text a prepared chart keeps (a line per shape, coordinates to a
// hundredth of a unit, texts escaped), and back. Decoding refuses anything else: a
// damaged prepared-report file draws no chart rather than a wrong one.
std::string EncodeChartShapes(const std::vector<ChartShape>& shapes);
bool DecodeChartShapes(std::string_view text, std::vector<ChartShape>* shapes);

// Gridline values for an axis over [lo, hi]: a step of 1, 2, 2.5 or 5 times a power of ten
// giving at most `most` steps, from a multiple of it at or below `lo` to one at or above
// `hi`. Used for the value axes.
std::vector<double> NiceTicks(double lo, double hi, int most);

}  // namespace kw::report
