#include "report/objects/chart.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace kw::report {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kWedgeStepDegrees = 3;  // arc points this far apart: smooth at any print size

struct Box {
  double left, top, right, bottom;
  double width() const { return right - left; }
  double height() const { return bottom - top; }
};

ChartShape Text(std::string text, double left, double top, double width, double height, HAlign align,
                bool bold = false) {
  ChartShape s;
  s.kind = ChartShape::Kind::Text;
  s.left = left;
  s.top = top;
  s.width = std::max(0.0, width);
  s.height = height;
  s.text = std::move(text);
  s.halign = align;
  s.bold = bold;
  return s;
}

ChartShape Rect(double left, double top, double width, double height, Color fill) {
  ChartShape s;
  s.kind = ChartShape::Kind::Rect;
  s.left = left;
  s.top = top;
  s.width = width;
  s.height = height;
  s.fill = fill;
  return s;
}

ChartShape Line(std::vector<PointF> points, Color color, double width) {
  ChartShape s;
  s.kind = ChartShape::Kind::Line;
  s.points = std::move(points);
  s.stroke = color;
  s.strokeWidth = width;
  return s;
}

Color SeriesColor(const ChartSeries& s, std::size_t index) {
  return s.color == kNoColor ? ChartPaletteColor(index) : s.color;
}

class Drawing {
 public:
  Drawing(const ChartData& chart, const ChartStyle& style) : chart_(chart), style_(style) {
    line_ = style.fontHeight * 1.25;
    pad_ = style.fontHeight * 0.5;
  }

  std::vector<ChartShape> draw(double width, double height) {
    Box area{pad_, pad_, width - pad_, height - pad_};
    if (!chart_.title.empty()) {
      out_.push_back(Text(chart_.title, 0, area.top, width, line_, HAlign::Center, true));
      area.top += line_ + pad_;
    }
    if (!hasData()) return std::move(out_);
    if (chart_.legend) area.right -= legend(area);
    if (area.width() <= 0 || area.height() <= 0) return std::move(out_);
    switch (chart_.type) {
      case ChartType::Pie: pie(area); break;
      case ChartType::Bars:
      case ChartType::Line: vertical(area); break;
      case ChartType::HorizontalBars: horizontal(area); break;
    }
    return std::move(out_);
  }

 private:
  double width(const std::string& text) const { return style_.textWidth ? style_.textWidth(text) : 0; }
  std::string valueText(double v) const { return style_.valueText ? style_.valueText(v) : std::to_string(v); }

  std::size_t seriesShown() const {
    return chart_.type == ChartType::Pie ? std::min<std::size_t>(chart_.series.size(), 1)
                                         : chart_.series.size();
  }
  std::optional<double> value(std::size_t s, std::size_t c) const {
    const auto& v = chart_.series[s].values;
    return c < v.size() ? v[c] : std::nullopt;
  }
  bool hasData() const {
    for (std::size_t s = 0; s < seriesShown(); ++s)
      for (std::size_t c = 0; c < chart_.categories.size(); ++c)
        if (auto v = value(s, c); v && (chart_.type != ChartType::Pie || *v > 0)) return true;
    return false;
  }

  // The legend at the right of `area`, from its top; returns the width it takes.
  double legend(const Box& area) {
    std::vector<std::pair<std::string, Color>> entries;
    if (chart_.type == ChartType::Pie) {
      for (std::size_t c = 0; c < chart_.categories.size(); ++c)
        if (auto v = value(0, c); v && *v > 0)
          entries.emplace_back(chart_.categories[c], ChartPaletteColor(c));
    } else {
      for (std::size_t s = 0; s < chart_.series.size(); ++s)
        entries.emplace_back(chart_.series[s].name, SeriesColor(chart_.series[s], s));
    }
    double text = 0;
    for (const auto& e : entries) text = std::max(text, width(e.first));
    const double swatch = style_.fontHeight * 0.8;
    // A legend never takes more than a third of the chart: long names are cut by their box.
    const double taken = std::min(swatch + pad_ + text + pad_ * 2, area.width() / 3);
    double y = area.top;
    for (const auto& e : entries) {
      if (y + line_ > area.bottom) break;
      double x = area.right - taken + pad_;
      out_.push_back(Rect(x, y + (line_ - swatch) / 2, swatch, swatch, e.second));
      out_.push_back(
          Text(e.first, x + swatch + pad_ / 2, y, taken - swatch - pad_ * 1.5, line_, HAlign::Left));
      y += line_;
    }
    return taken;
  }

  void pie(const Box& area) {
    double total = 0;
    for (std::size_t c = 0; c < chart_.categories.size(); ++c)
      if (auto v = value(0, c); v && *v > 0) total += *v;
    const double radius = std::min(area.width(), area.height()) / 2;
    const PointF centre{area.left + area.width() / 2, area.top + area.height() / 2};
    // Clockwise from twelve o'clock, in the categories' order.
    double start = 0;
    for (std::size_t c = 0; c < chart_.categories.size(); ++c) {
      auto v = value(0, c);
      if (!v || *v <= 0) continue;
      const double sweep = *v / total * 360;
      ChartShape wedge;
      wedge.kind = ChartShape::Kind::Polygon;
      wedge.fill = ChartPaletteColor(c);
      wedge.stroke = Rgb(255, 255, 255);
      wedge.strokeWidth = 1;
      if (sweep < 360) wedge.points.push_back(centre);
      const int steps = std::max(1, static_cast<int>(std::ceil(sweep / kWedgeStepDegrees)));
      for (int i = 0; i <= steps; ++i)
        wedge.points.push_back(onCircle(centre, radius, start + sweep * i / steps));
      out_.push_back(std::move(wedge));
      start += sweep;
    }
    // Shares as labels inside the wedges wide enough to hold one.
    start = 0;
    for (std::size_t c = 0; c < chart_.categories.size(); ++c) {
      auto v = value(0, c);
      if (!v || *v <= 0) continue;
      const double sweep = *v / total * 360;
      if (sweep >= 20) {
        PointF at = onCircle(centre, radius * 0.62, start + sweep / 2);
        std::string share = std::to_string(static_cast<long long>(std::llround(*v / total * 100))) + "%";
        double w = width(share) + pad_;
        out_.push_back(Text(share, at.x - w / 2, at.y - line_ / 2, w, line_, HAlign::Center));
      }
      start += sweep;
    }
  }

  static PointF onCircle(PointF centre, double radius, double degrees) {
    const double a = (degrees - 90) * kPi / 180;
    return {centre.x + radius * std::cos(a), centre.y + radius * std::sin(a)};
  }

  // The value range over every shown value, with 0 in it: bars grow from the zero line.
  std::vector<double> ticks() const {
    double lo = 0, hi = 0;
    for (std::size_t s = 0; s < seriesShown(); ++s)
      for (std::size_t c = 0; c < chart_.categories.size(); ++c)
        if (auto v = value(s, c)) lo = std::min(lo, *v), hi = std::max(hi, *v);
    if (lo == hi) hi = lo + 1;
    return NiceTicks(lo, hi, 5);
  }

  // Bars and lines: categories along the bottom, values up the left.
  void vertical(Box area) {
    const std::vector<double> t = ticks();
    double labels = 0;
    for (double v : t) labels = std::max(labels, width(valueText(v)));
    if (!chart_.valueTitle.empty()) {
      out_.push_back(Text(chart_.valueTitle, area.left, area.top, area.width(), line_, HAlign::Left));
      area.top += line_;
    }
    if (!chart_.categoryTitle.empty()) {
      out_.push_back(Text(chart_.categoryTitle, area.left + labels + pad_, area.bottom - line_,
                          area.width() - labels - pad_, line_, HAlign::Center));
      area.bottom -= line_;
    }
    const Box plot{area.left + labels + pad_, area.top + line_ / 2, area.right, area.bottom - line_};
    if (plot.width() <= 0 || plot.height() <= 0) return;
    auto y = [&](double v) { return plot.bottom - (v - t.front()) / (t.back() - t.front()) * plot.height(); };
    for (double v : t) {
      out_.push_back(Line({{plot.left, y(v)}, {plot.right, y(v)}}, style_.gridColor, 1));
      out_.push_back(Text(valueText(v), area.left, y(v) - line_ / 2, labels, line_, HAlign::Right));
    }
    const std::size_t n = chart_.categories.size();
    const double slot = plot.width() / static_cast<double>(n);
    for (std::size_t c = 0; c < n; ++c)
      out_.push_back(Text(chart_.categories[c], plot.left + slot * c, plot.bottom + pad_ / 4, slot, line_,
                          HAlign::Center));
    const std::size_t ns = chart_.series.size();
    if (chart_.type == ChartType::Bars) {
      const double group = slot * 0.7, bar = group / static_cast<double>(ns);
      for (std::size_t s = 0; s < ns; ++s)
        for (std::size_t c = 0; c < n; ++c)
          if (auto v = value(s, c)) {
            double top = std::min(y(*v), y(0)), bottom = std::max(y(*v), y(0));
            out_.push_back(Rect(plot.left + slot * c + (slot - group) / 2 + bar * s, top, bar, bottom - top,
                                SeriesColor(chart_.series[s], s)));
          }
    } else {
      const double mark = style_.fontHeight * 0.35;
      for (std::size_t s = 0; s < ns; ++s) {
        const Color color = SeriesColor(chart_.series[s], s);
        std::vector<PointF> run;  // a category without a value breaks the line
        auto flush = [&] {
          if (run.size() > 1) out_.push_back(Line(run, color, 2));
          run.clear();
        };
        for (std::size_t c = 0; c < n; ++c) {
          auto v = value(s, c);
          if (!v) {
            flush();
            continue;
          }
          run.push_back({plot.left + slot * (c + 0.5), y(*v)});
          out_.push_back(Rect(run.back().x - mark / 2, run.back().y - mark / 2, mark, mark, color));
        }
        flush();
      }
    }
    out_.push_back(Line({{plot.left, plot.top}, {plot.left, plot.bottom}}, style_.lineColor, 1));
    out_.push_back(Line({{plot.left, y(0)}, {plot.right, y(0)}}, style_.lineColor, 1));
  }

  // Horizontal bars: categories down the left, top to bottom; values along the bottom.
  void horizontal(Box area) {
    const std::vector<double> t = ticks();
    double labels = 0;
    for (const auto& c : chart_.categories) labels = std::max(labels, width(c));
    labels = std::min(labels + pad_, area.width() * 0.4);
    if (!chart_.categoryTitle.empty()) {
      out_.push_back(Text(chart_.categoryTitle, area.left, area.top, area.width(), line_, HAlign::Left));
      area.top += line_;
    }
    if (!chart_.valueTitle.empty()) {
      out_.push_back(Text(chart_.valueTitle, area.left + labels, area.bottom - line_, area.width() - labels,
                          line_, HAlign::Center));
      area.bottom -= line_;
    }
    // Room at the right for half of the last value label, centred on its gridline.
    const double lastLabel = width(valueText(t.back()));
    const Box plot{area.left + labels, area.top, area.right - lastLabel / 2, area.bottom - line_};
    if (plot.width() <= 0 || plot.height() <= 0) return;
    auto x = [&](double v) { return plot.left + (v - t.front()) / (t.back() - t.front()) * plot.width(); };
    for (double v : t) {
      out_.push_back(Line({{x(v), plot.top}, {x(v), plot.bottom}}, style_.gridColor, 1));
      std::string label = valueText(v);
      double w = width(label) + pad_;
      out_.push_back(Text(label, x(v) - w / 2, plot.bottom + pad_ / 4, w, line_, HAlign::Center));
    }
    const std::size_t n = chart_.categories.size(), ns = chart_.series.size();
    const double slot = plot.height() / static_cast<double>(n);
    const double group = slot * 0.7, bar = group / static_cast<double>(ns);
    for (std::size_t c = 0; c < n; ++c)
      out_.push_back(Text(chart_.categories[c], area.left, plot.top + slot * c + (slot - line_) / 2,
                          labels - pad_ / 2, line_, HAlign::Right));
    for (std::size_t s = 0; s < ns; ++s)
      for (std::size_t c = 0; c < n; ++c)
        if (auto v = value(s, c)) {
          double left = std::min(x(*v), x(0)), right = std::max(x(*v), x(0));
          out_.push_back(Rect(left, plot.top + slot * c + (slot - group) / 2 + bar * s, right - left, bar,
                              SeriesColor(chart_.series[s], s)));
        }
    out_.push_back(Line({{x(0), plot.top}, {x(0), plot.bottom}}, style_.lineColor, 1));
    out_.push_back(Line({{plot.left, plot.bottom}, {plot.right, plot.bottom}}, style_.lineColor, 1));
  }

  const ChartData& chart_;
  const ChartStyle& style_;
  double line_ = 0, pad_ = 0;
  std::vector<ChartShape> out_;
};

// The text form: one line per shape, its kind's letter first.
//   R left top width height fill
//   L stroke-width stroke x,y x,y ...
//   P stroke-width stroke fill x,y x,y ...
//   T left top width height align bold text
// Colours in hex as the model keeps them (kNoColor for none); a text runs to the line's end,
// with "\\" and "\n" escaped.
constexpr double kMaxCoordinate = 1e6;  // far past any page: a bound for damaged files

void PutNumber(std::string& out, double v) {
  char buf[32];
  int n = std::snprintf(buf, sizeof buf, "%.2f", std::round(v * 100) / 100 + 0.0);  // + 0.0: no "-0"
  while (n > 0 && buf[n - 1] == '0') --n;
  if (n > 0 && buf[n - 1] == '.') --n;
  out.append(buf, static_cast<std::size_t>(n));
}

void PutColor(std::string& out, Color c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%X", static_cast<unsigned>(c));
  out += buf;
}

char AlignLetter(HAlign a) {
  switch (a) {
    case HAlign::Left: return 'l';
    case HAlign::Center: return 'c';
    case HAlign::Right: return 'r';
    case HAlign::Justify: return 'j';
  }
  return 'l';
}

// Reads the words of one line; every read fails once the line has gone wrong.
class LineReader {
 public:
  explicit LineReader(std::string_view line) : rest_(line) {}
  bool ok() const { return ok_; }
  std::string_view word() {
    if (!ok_) return {};
    std::size_t end = rest_.find(' ');
    std::string_view w = rest_.substr(0, end);
    rest_ = end == std::string_view::npos ? std::string_view() : rest_.substr(end + 1);
    if (w.empty()) ok_ = false;
    return w;
  }
  double number() { return Number(word()); }
  double Number(std::string_view w) {
    double v = 0;
    auto r = std::from_chars(w.data(), w.data() + w.size(), v);
    if (r.ec != std::errc() || r.ptr != w.data() + w.size() || !(std::abs(v) <= kMaxCoordinate)) ok_ = false;
    return v;
  }
  Color color() {
    std::string_view w = word();
    unsigned v = 0;
    auto r = std::from_chars(w.data(), w.data() + w.size(), v, 16);
    if (r.ec != std::errc() || r.ptr != w.data() + w.size() || (v > 0xFFFFFF && v != kNoColor)) ok_ = false;
    return v;
  }
  std::vector<PointF> points() {
    std::vector<PointF> out;
    while (ok_ && !rest_.empty()) {
      std::string_view w = word();
      std::size_t comma = w.find(',');
      if (comma == std::string_view::npos) {
        ok_ = false;
        break;
      }
      out.push_back({Number(w.substr(0, comma)), Number(w.substr(comma + 1))});
    }
    if (out.size() < 2) ok_ = false;
    return out;
  }
  std::string_view rest() {
    std::string_view r = rest_;
    rest_ = {};
    return r;
  }
  bool done() const { return ok_ && rest_.empty(); }

 private:
  std::string_view rest_;
  bool ok_ = true;
};

}  // namespace

std::string EncodeChartShapes(const std::vector<ChartShape>& shapes) {
  std::string out;
  for (const ChartShape& s : shapes) {
    auto box = [&] {
      for (double v : {s.left, s.top, s.width, s.height}) {
        out += ' ';
        PutNumber(out, v);
      }
    };
    auto points = [&] {
      for (const PointF& p : s.points) {
        out += ' ';
        PutNumber(out, p.x);
        out += ',';
        PutNumber(out, p.y);
      }
    };
    switch (s.kind) {
      case ChartShape::Kind::Rect:
        out += 'R';
        box();
        out += ' ';
        PutColor(out, s.fill);
        break;
      case ChartShape::Kind::Line:
        out += "L ";
        PutNumber(out, s.strokeWidth);
        out += ' ';
        PutColor(out, s.stroke);
        points();
        break;
      case ChartShape::Kind::Polygon:
        out += "P ";
        PutNumber(out, s.strokeWidth);
        out += ' ';
        PutColor(out, s.stroke);
        out += ' ';
        PutColor(out, s.fill);
        points();
        break;
      case ChartShape::Kind::Text:
        out += 'T';
        box();
        out += ' ';
        out += AlignLetter(s.halign);
        out += s.bold ? " 1 " : " 0 ";
        for (char c : s.text) {
          if (c == '\\') out += "\\\\";
          else if (c == '\n') out += "\\n";
          else out += c;
        }
        break;
    }
    out += '\n';
  }
  return out;
}

bool DecodeChartShapes(std::string_view text, std::vector<ChartShape>* shapes) {
  std::vector<ChartShape> out;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return false;  // every line ends
    LineReader r(text.substr(0, end));
    text.remove_prefix(end + 1);
    ChartShape s;
    std::string_view kind = r.word();
    auto box = [&] {
      s.left = r.number();
      s.top = r.number();
      s.width = r.number();
      s.height = r.number();
      if (s.width < 0 || s.height < 0) return false;
      return true;
    };
    if (kind == "R") {
      s.kind = ChartShape::Kind::Rect;
      if (!box()) return false;
      s.fill = r.color();
    } else if (kind == "L" || kind == "P") {
      s.kind = kind == "L" ? ChartShape::Kind::Line : ChartShape::Kind::Polygon;
      s.strokeWidth = r.number();
      s.stroke = r.color();
      if (kind == "P") s.fill = r.color();
      s.points = r.points();
      if (s.strokeWidth < 0) return false;
    } else if (kind == "T") {
      s.kind = ChartShape::Kind::Text;
      if (!box()) return false;
      std::string_view align = r.word(), bold = r.word();
      if (align == "l") s.halign = HAlign::Left;
      else if (align == "c") s.halign = HAlign::Center;
      else if (align == "r") s.halign = HAlign::Right;
      else if (align == "j") s.halign = HAlign::Justify;
      else return false;
      if (bold != "0" && bold != "1") return false;
      s.bold = bold == "1";
      std::string_view t = r.rest();
      for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i] != '\\') {
          s.text += t[i];
          continue;
        }
        if (++i == t.size()) return false;
        if (t[i] == 'n') s.text += '\n';
        else if (t[i] == '\\') s.text += '\\';
        else return false;
      }
      if (!r.ok()) return false;
      out.push_back(std::move(s));
      continue;
    } else {
      return false;
    }
    if (!r.done()) return false;
    out.push_back(std::move(s));
  }
  *shapes = std::move(out);
  return true;
}

std::vector<ChartShape> DrawChart(const ChartData& chart, double width, double height,
                                  const ChartStyle& style) {
  return Drawing(chart, style).draw(width, height);
}

Color ChartPaletteColor(std::size_t index) {
  static constexpr Color kPalette[] = {
      Rgb(0x1F, 0x77, 0xB4), Rgb(0xFF, 0x7F, 0x0E), Rgb(0x2C, 0xA0, 0x2C), Rgb(0xD6, 0x27, 0x28),
      Rgb(0x94, 0x67, 0xBD), Rgb(0x8C, 0x56, 0x4B), Rgb(0xE3, 0x77, 0xC2), Rgb(0x7F, 0x7F, 0x7F),
  };
  return kPalette[index % (sizeof kPalette / sizeof kPalette[0])];
}

std::vector<double> NiceTicks(double lo, double hi, int most) {
  if (!(hi > lo) || !std::isfinite(lo) || !std::isfinite(hi) || most < 1) return {lo, hi};
  const double raw = (hi - lo) / most;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  double step = power * 10;
  for (double f : {1.0, 2.0, 2.5, 5.0, 10.0})
    if (power * f >= raw * (1 - 1e-9)) {
      step = power * f;
      break;
    }
  const double first = std::floor(lo / step + 1e-9) * step;
  std::vector<double> out;
  for (int i = 0;; ++i) {
    double v = first + step * i;
    if (std::abs(v) < step * 1e-9) v = 0;  // no "-0" label
    out.push_back(v);
    if (v >= hi - step * 1e-9 || i > most + 2) break;
  }
  return out;
}

}  // namespace kw::report
