// Charts as shapes: bar lengths proportional to the totals from one zero line, series side
// by side, labels in order, a pie's wedges making a full circle in proportion, a missing
// value breaking a line, and no data drawing the title alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "report/objects/chart.h"

namespace kw::report {
namespace {

ChartStyle Style() {
  ChartStyle s;
  s.fontHeight = 10;
  s.textWidth = [](const std::string& t) { return 5.0 * static_cast<double>(t.size()); };
  s.valueText = [](double v) { return std::to_string(static_cast<long long>(std::llround(v))); };
  return s;
}

ChartData Hours(ChartType kind) {
  ChartData c;
  c.type = kind;
  c.title = "Hours per department";
  c.categories = {"Plant", "Office", "Store"};
  c.series = {{"2026", kNoColor, {20.0, 40.0, 80.0}}};
  return c;
}

std::vector<ChartShape> Filled(const std::vector<ChartShape>& shapes, ChartShape::Kind kind, Color fill) {
  std::vector<ChartShape> out;
  for (const ChartShape& s : shapes)
    if (s.kind == kind && s.fill == fill) out.push_back(s);
  return out;
}

std::vector<std::string> Texts(const std::vector<ChartShape>& shapes) {
  std::vector<std::string> out;
  for (const ChartShape& s : shapes)
    if (s.kind == ChartShape::Kind::Text) out.push_back(s.text);
  return out;
}

bool Has(const std::vector<std::string>& texts, const std::string& t) {
  return std::find(texts.begin(), texts.end(), t) != texts.end();
}

TEST(Chart, BarsAreProportionalToTheTotalsFromOneZeroLine) {
  for (ChartType kind : {ChartType::Bars, ChartType::HorizontalBars}) {
    auto shapes = DrawChart(Hours(kind), 400, 300, Style());
    auto bars = Filled(shapes, ChartShape::Kind::Rect, ChartPaletteColor(0));
    // The legend's swatch has the series' colour too: the bars are the three long ones.
    bars.erase(std::remove_if(bars.begin(), bars.end(), [](const ChartShape& s) { return s.width == 8 && s.height == 8; }),
               bars.end());
    ASSERT_EQ(bars.size(), 3u) << static_cast<int>(kind);
    const bool up = kind == ChartType::Bars;
    auto length = [&](const ChartShape& s) { return up ? s.height : s.width; };
    EXPECT_NEAR(length(bars[1]) / length(bars[0]), 2.0, 1e-9);
    EXPECT_NEAR(length(bars[2]) / length(bars[0]), 4.0, 1e-9);
    for (const ChartShape& b : bars) {
      if (up) EXPECT_NEAR(b.top + b.height, bars[0].top + bars[0].height, 1e-9) << "one zero line";
      else EXPECT_NEAR(b.left, bars[0].left, 1e-9) << "one zero line";
      EXPECT_GE(b.left, 0);
      EXPECT_LE(b.left + b.width, 400 + 1e-9);
      EXPECT_GE(b.top, 0);
      EXPECT_LE(b.top + b.height, 300 + 1e-9);
    }
    // Categories in their order along the axis, the value axis up to 80.
    auto texts = Texts(shapes);
    EXPECT_EQ(texts.front(), "Hours per department");
    for (const char* t : {"Plant", "Office", "Store", "0", "80"}) EXPECT_TRUE(Has(texts, t)) << t;
    if (up) EXPECT_LT(bars[0].left, bars[1].left);
    else EXPECT_LT(bars[0].top, bars[1].top);
  }
}

TEST(Chart, SeveralSeriesStandSideBySideInTheirCategory) {
  ChartData c = Hours(ChartType::Bars);
  c.series.push_back({"2025", Rgb(10, 20, 30), {10.0, std::nullopt, 5.0}});
  auto shapes = DrawChart(c, 400, 300, Style());
  auto first = Filled(shapes, ChartShape::Kind::Rect, ChartPaletteColor(0));
  auto second = Filled(shapes, ChartShape::Kind::Rect, Rgb(10, 20, 30));
  // Legend swatches first, then the bars (two of the second series: one category has none).
  ASSERT_EQ(first.size(), 4u);
  ASSERT_EQ(second.size(), 3u);
  EXPECT_NEAR(first[1].left + first[1].width, second[1].left, 1e-9) << "touching, not overlapping";
  EXPECT_GT(second[2].left, first[2].left) << "Store's 2025 bar sits right of Office's 2026 bar";
  auto texts = Texts(shapes);
  EXPECT_TRUE(Has(texts, "2026") && Has(texts, "2025")) << "the legend names both series";
}

TEST(Chart, PieWedgesMakeAFullCircleInProportion) {
  ChartData c = Hours(ChartType::Pie);
  c.series[0].values.push_back(-5.0);  // a negative or empty share has no wedge
  c.categories.push_back("Returns");
  auto shapes = DrawChart(c, 300, 300, Style());
  std::vector<double> sweeps;
  for (const ChartShape& s : shapes) {
    if (s.kind != ChartShape::Kind::Polygon) continue;
    const PointF centre = s.points.front();
    double sweep = 0;
    for (std::size_t i = 2; i < s.points.size(); ++i) {
      double a = std::atan2(s.points[i - 1].y - centre.y, s.points[i - 1].x - centre.x);
      double b = std::atan2(s.points[i].y - centre.y, s.points[i].x - centre.x);
      double d = b - a;
      while (d < 0) d += 2 * 3.14159265358979323846;
      sweep += d * 180 / 3.14159265358979323846;
    }
    sweeps.push_back(sweep);
  }
  ASSERT_EQ(sweeps.size(), 3u);
  EXPECT_NEAR(sweeps[0] + sweeps[1] + sweeps[2], 360, 1e-6);
  EXPECT_NEAR(sweeps[0], 360.0 * 20 / 140, 1e-6);
  EXPECT_NEAR(sweeps[2], 360.0 * 80 / 140, 1e-6);
  auto texts = Texts(shapes);
  EXPECT_TRUE(Has(texts, "57%")) << "80 of 140";
  EXPECT_FALSE(Has(texts, "Returns")) << "no wedge, no legend entry";

  // One share alone is the whole disc, without a spoke to the centre.
  c.series[0].values = {0.0, 0.0, 3.0};
  for (const ChartShape& s : DrawChart(c, 300, 300, Style()))
    if (s.kind == ChartShape::Kind::Polygon) {
      EXPECT_NEAR(s.points.front().x, s.points.back().x, 1e-9);
      EXPECT_NEAR(s.points.front().y, s.points.back().y, 1e-9);
    }
}

TEST(Chart, AMissingValueBreaksTheLine) {
  ChartData c = Hours(ChartType::Line);
  c.categories.push_back("Depot");
  c.series[0].values = {20.0, std::nullopt, 80.0, 10.0};
  std::vector<std::size_t> runs;
  for (const ChartShape& s : DrawChart(c, 400, 300, Style()))
    if (s.kind == ChartShape::Kind::Line && s.stroke == ChartPaletteColor(0)) runs.push_back(s.points.size());
  EXPECT_EQ(runs, std::vector<std::size_t>{2}) << "Plant stands alone; Store and Depot are joined";
}

TEST(Chart, NoDataDrawsTheTitleAlone) {
  for (ChartType kind : {ChartType::Bars, ChartType::HorizontalBars, ChartType::Line, ChartType::Pie}) {
    ChartData c = Hours(kind);
    c.series[0].values = {std::nullopt, std::nullopt, std::nullopt};
    if (kind == ChartType::Pie) c.series[0].values = {0.0, -1.0, std::nullopt};
    auto shapes = DrawChart(c, 400, 300, Style());
    ASSERT_EQ(shapes.size(), 1u) << static_cast<int>(kind);
    EXPECT_EQ(shapes[0].text, "Hours per department");
    c.title.clear();
    EXPECT_TRUE(DrawChart(c, 400, 300, Style()).empty());
  }
  // A box too small for a plot draws what fits and nothing outside it.
  for (const ChartShape& s : DrawChart(Hours(ChartType::Bars), 20, 15, Style()))
    EXPECT_EQ(s.kind, ChartShape::Kind::Text);
}

TEST(Chart, NiceTicksCoverTheRangeInRoundSteps) {
  struct Case {
    double lo, hi;
    std::vector<double> ticks;
  };
  for (const Case& c : std::vector<Case>{
           {0, 37, {0, 10, 20, 30, 40}},
           {0, 80, {0, 20, 40, 60, 80}},
           {0, 1, {0, 0.2, 0.4, 0.6, 0.8, 1}},
           {-3, 8, {-5, -2.5, 0, 2.5, 5, 7.5, 10}},
           {0, 12000, {0, 2500, 5000, 7500, 10000, 12500}},
       }) {
    std::vector<double> got = NiceTicks(c.lo, c.hi, 5);
    ASSERT_EQ(got.size(), c.ticks.size()) << c.lo << ".." << c.hi;
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.ticks[i], 1e-9) << c.lo << ".." << c.hi;
  }
}

TEST(Chart, ShapesKeepTheirTextFormAndDamagedFormsAreRefused) {
  ChartData c = Hours(ChartType::Pie);
  c.title = "Hours \\ per\ndepartment 100%";
  std::vector<ChartShape> shapes = DrawChart(c, 300, 200, Style());
  ChartShape line;
  line.kind = ChartShape::Kind::Line;
  line.points = {{0.004, -0.004}, {1.006, 2.25}};
  line.stroke = Rgb(1, 2, 3);
  line.strokeWidth = 0.5;
  shapes.push_back(line);
  std::string text = EncodeChartShapes(shapes);
  std::vector<ChartShape> back;
  ASSERT_TRUE(DecodeChartShapes(text, &back));
  EXPECT_EQ(EncodeChartShapes(back), text) << "canonical";
  ASSERT_EQ(back.size(), shapes.size());
  EXPECT_EQ(back.front().text, c.title);
  EXPECT_TRUE(back.front().bold);
  EXPECT_EQ(text.substr(text.rfind("L ")), "L 0.5 30201 0,0 1.01,2.25\n") << "a hundredth, no -0";
  for (const char* damaged : {
           "R 1 2 3 4 FF",           // no end of line
           "R 1 2 3 FF\n",          // a number short
           "R 1 2 -3 4 FF\n",       // a negative size
           "R 1 2 3 4 1000000\n",   // not a colour
           "R 1 2 3 4 FF 5\n",      // a word past the end
           "L 1 0 5,5\n",           // a line of one point
           "P 1 0 FF 1,1 2;2\n",    // a point without its comma
           "P 1 0 FF 1,1 2,1e300\n",  // past any page
           "T 0 0 10 10 x 0 a\n",   // an unknown alignment
           "T 0 0 10 10 l 2 a\n",   // bold is 0 or 1
           "T 0 0 10 10 l 0 a\\\n",  // an escape cut short
           "T 0 0 10 10 l 0 a\\t\n",  // an unknown escape
           "Q 1\n",                 // an unknown shape
           "R  1 2 3 4 FF\n",       // an empty word
       }) {
    std::vector<ChartShape> kept = {line};
    EXPECT_FALSE(DecodeChartShapes(damaged, &kept)) << damaged;
    EXPECT_EQ(kept.size(), 1u) << "left as it was";
  }
}

}  // namespace
}  // namespace kw::report
