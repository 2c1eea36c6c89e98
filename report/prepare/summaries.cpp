// Cross-tabs and charts: each totals the rows of its dataset that its band sees, as the
// aggregates do (a group or page footer's since it last printed, the report summary all
// rows). A cross-tab prints as framed cells, cut into parts over pages (the column parts of
// each run of rows on pages of their own, the headers on every part); a chart as the shapes
// it keeps.
#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/text.h"
#include "base/ui_text.h"
#include "report/objects/chart.h"
#include "report/objects/crosstab.h"
#include "report/prepare/run.h"
#include "report/script/script_error.h"
#include "report/script/value.h"

namespace kw::report::prepare {

namespace {

constexpr double kCellPadding = 3;  // units around a cell's text

using Look = Run::Summary::Look;
constexpr Look kColumnHeaderLook = Run::Summary::kColumnHeaderLook;
constexpr Look kRowHeaderLook = Run::Summary::kRowHeaderLook;
constexpr Look kDataLook = Run::Summary::kDataLook;
constexpr Look kTotalLook = Run::Summary::kTotalLook;
constexpr Look kTotalHeaderLook = Run::Summary::kTotalHeaderLook;

Look LookOf(const CrossCell& c) {
  switch (c.kind) {
    case CrossCellKind::Corner:
    case CrossCellKind::ColumnHeader: return kColumnHeaderLook;
    case CrossCellKind::RowHeader: return kRowHeaderLook;
    case CrossCellKind::TotalHeader: return kTotalHeaderLook;
    case CrossCellKind::Total:
    case CrossCellKind::GrandTotal: return kTotalLook;
    case CrossCellKind::Data: break;
  }
  return kDataLook;
}

CrossValue KeyOf(const Value& v) {
  CrossValue k;
  k.text = v.asText();
  if (v.isNumeric()) {
    k.numeric = true;
    k.number = v.asFloat();
  }
  return k;
}

// [begin, end) of `index .. index + span` that a part shows: within the headers, or within
// the part's data run (a cell lies in one or the other, never across).
bool Shown(std::size_t index, std::size_t span, std::size_t headers, std::size_t begin, std::size_t end,
           std::size_t* from, std::size_t* to) {
  std::size_t lo = index, hi = index + span;
  if (lo < headers) {
    *from = lo;
    *to = std::min(hi, headers);
    return true;
  }
  *from = std::max(lo, begin);
  *to = std::min(hi, end);
  return *from < *to;
}

}  // namespace

bool Run::HasCrossTab(const Band& band) {
  for (const auto& o : band.objects)
    if (o.kind == ObjectKind::CrossTab && o.visible) return true;
  return false;
}

Run::Summary& Run::summaryOf(const ReportObject& o) {
  auto found = summaries_.find(&o);
  if (found != summaries_.end()) return *found->second;
  const bool table = o.kind == ObjectKind::CrossTab;
  std::vector<const SummaryLevel*> rows, columns;
  std::vector<const SummaryValue*> values;
  CrossTabShape shape;
  if (table) {
    for (const auto& l : o.crossTab.rows) rows.push_back(&l);
    for (const auto& l : o.crossTab.columns) columns.push_back(&l);
    for (const auto& v : o.crossTab.cells) values.push_back(&v);
    shape.rowTotals = o.crossTab.rowTotals;
    shape.columnTotals = o.crossTab.columnTotals;
    shape.totalText = o.crossTab.totalText.empty() ? UiText("CrossTabTotal", "Total") : o.crossTab.totalText;
  } else {
    rows.push_back(&o.chart.category);
    for (const auto& v : o.chart.series) values.push_back(&v);
    shape.rowTotals = shape.columnTotals = false;
  }
  if (rows.empty() || values.empty() || rows.front()->expression.empty())
    throw ScriptError::Within(
        Error(ErrorKind::Script,
              UiText("SummaryIncomplete",
                     "a cross-tab needs a row expression and a value, a chart a category and a series")),
        ScriptScope::Object, o.name);
  shape.rowLevels = rows.size();
  shape.columnLevels = columns.size();
  shape.cells.clear();
  for (const SummaryLevel* l : rows) shape.rowOrders.push_back(l->order);
  for (const SummaryLevel* l : columns) shape.columnOrders.push_back(l->order);
  for (const SummaryValue* v : values) {
    shape.cells.push_back(v->function);
    shape.cellTitles.push_back(v->title);
  }
  auto s = std::make_unique<Summary>(shape);
  s->object = &o;
  for (const SummaryLevel* l : rows) s->rows.push_back(l->expression);
  for (const SummaryLevel* l : columns) s->columns.push_back(l->expression);
  for (const SummaryValue* v : values) {
    s->values.push_back(v->expression);
    s->functions.push_back(v->function);
    s->formats.push_back(v->format);
  }
  // The cells print as memos of one line, framed as the object.
  ReportObject base = o;
  base.kind = ObjectKind::Memo;
  base.text.clear();
  base.wordWrap = false;
  base.canGrow = base.canShrink = false;
  base.highlight = Highlight{};
  base.displayFormat = DisplayFormat{};
  base.crossTab = CrossTabSettings{};
  base.chart = ChartSettings{};
  for (ReportObject& look : s->looks) look = base;
  s->looks[kColumnHeaderLook].font = o.crossTab.headerFont;
  s->looks[kColumnHeaderLook].fill = o.crossTab.headerFill;
  s->looks[kColumnHeaderLook].halign = HAlign::Center;
  s->looks[kColumnHeaderLook].valign = VAlign::Center;
  s->looks[kRowHeaderLook].font = o.crossTab.headerFont;
  s->looks[kRowHeaderLook].fill = o.crossTab.headerFill;
  s->looks[kRowHeaderLook].halign = HAlign::Left;
  s->looks[kRowHeaderLook].valign = VAlign::Center;
  s->looks[kTotalLook].font = o.crossTab.totalFont;
  s->looks[kTotalLook].fill = o.crossTab.totalFill;
  s->looks[kTotalHeaderLook] = s->looks[kTotalLook];
  s->looks[kTotalHeaderLook].halign = HAlign::Center;
  s->looks[kTotalHeaderLook].valign = VAlign::Center;
  return *summaries_.emplace(&o, std::move(s)).first->second;
}

// A data band's row counts in every cross-tab and chart of its dataset.
void Run::summariesPlaced(const Band& band) {
  if (band.kind != BandKind::MasterData || band.dataset.empty()) return;
  if (!summariesFound_) {
    summariesFound_ = true;
    auto find = [&](const std::vector<ReportObject>& objects) {
      for (const auto& o : objects)
        if (o.kind == ObjectKind::CrossTab || o.kind == ObjectKind::Chart) summaryOf(o);
    };
    for (const auto& page : tpl_.pages) {
      find(page.objects);
      for (const auto& b : page.bands) find(b.objects);
    }
  }
  for (auto& [object, s] : summaries_) {
    if (!EqualsNoCase(object->dataset, band.dataset)) continue;
    std::vector<CrossValue> row, column;
    std::vector<std::optional<double>> inputs;
    try {
      for (const auto& e : s->rows) row.push_back(KeyOf(evaluate(e)));
      for (const auto& e : s->columns) column.push_back(KeyOf(evaluate(e)));
      for (std::size_t i = 0; i < s->values.size(); ++i) {
        // Count without an expression counts rows; an empty value or a blank text counts as
        // a row without a value.
        if (s->values[i].empty()) {
          inputs.push_back(1.0);
          continue;
        }
        Value v = evaluate(s->values[i]);
        if (v.isEmpty() || (v.isText() && Trim(v.text()).empty())) inputs.push_back(std::nullopt);
        else if (s->functions[i] == SummaryFunction::Count) inputs.push_back(1.0);
        else inputs.push_back(v.asFloat());
      }
    } catch (const Error& e) {
      throw ScriptError::Within(e, ScriptScope::Object, object->name);
    }
    s->data.add(row, column, inputs);
  }
}

// A group or page footer's cross-tabs and charts start anew once printed.
void Run::summariesPrinted(const Band& band) {
  if (band.kind != BandKind::GroupFooter && band.kind != BandKind::PageFooter) return;
  for (const auto& o : band.objects) {
    auto found = summaries_.find(&o);
    if (found != summaries_.end()) found->second->data = CrossTabData(found->second->shape);
  }
}

// The band's first cross-tab prints from its place downwards, over as many pages as it
// takes; the objects beside and above it print where they stand (growing and shrinking
// memos laid out as in any band, moving what is under them, the table too), those below
// it (another cross-tab, a chart) move down by as much as the table and what stands
// beside it grew, to the next page when they no longer fit. The band ends below them.
void Run::printCrossTabBand(Band& band, bool may_break) {
  if (may_break && cursor_.y + band.height > cursor_.bottom + kLayoutSlack &&
      cursor_.y > cursor_.contentTop + kLayoutSlack)
    breakPage();
  const double top = cursor_.y;
  const double left = bandLeft(band);
  aggregates_->bandPlaced(band);
  summariesPlaced(band);
  const ReportObject* table = nullptr;
  for (const auto& o : band.objects)
    if (o.kind == ObjectKind::CrossTab && o.visible && (!table || o.top < table->top)) table = &o;
  const double foot = table->top + table->height;  // where the table's box ends on the band
  auto below = [&](const ReportObject& o) { return &o != table && o.top >= foot - kLayoutSlack; };
  // Sized memos: every object's place and height as the band's layout gives them.
  std::vector<BandPiece> pieces;
  if (Sizes(band)) layOut(band, pieces);
  auto pieceOf = [&](const ReportObject& o) -> const BandPiece* {
    for (const BandPiece& p : pieces)
      if (p.object == &o) return &p;
    return nullptr;
  };
  double besideGrowth = 0;  // how much lower what stands beside the table now ends
  for (const auto& o : band.objects) {
    if (&o == table || below(o)) continue;
    if (const BandPiece* p = pieceOf(o)) {
      place(*p, left);
      besideGrowth = std::max(besideGrowth, p->top + p->height - (o.top + o.height));
    } else {
      emit(o, left, top);
    }
  }
  const BandPiece* tablePiece = pieceOf(*table);
  const double tableTop = top + (tablePiece ? tablePiece->top : table->top);
  const std::size_t page = pageIndex();
  double y = printCrossTab(*table, &band, left + table->left, tableTop, left + bandWidth(band), may_break);
  // The rest of the band under the table: on this page if it fits.
  const double rest = std::max(0.0, band.height - foot);
  if (pageIndex() == page) y = std::max({y, tableTop + table->height, top + foot + besideGrowth});
  if (may_break && y + rest > cursor_.bottom + kLayoutSlack && y > cursor_.contentTop + kLayoutSlack) {
    breakPage();
    y = cursor_.y;
  }
  cursor_.y = y;
  double belowGrowth = 0;
  for (const auto& o : band.objects) {
    if (!below(o)) continue;
    // Summaries are kept by their object: print the object itself, from a shifted origin.
    const BandPiece* p = pieceOf(o);
    if (o.kind == ObjectKind::CrossTab) {
      printCrossTab(o, &band, left + o.left, y + o.top - foot, left + bandWidth(band), false);
    } else if (p && p->sized) {
      BandPiece moved = *p;  // its own height, from where the table and its neighbours end
      moved.top = o.top;
      cursor_.y = y - foot;
      place(moved, left);
      belowGrowth = std::max(belowGrowth, moved.height - o.height);
    } else {
      emit(o, left, y - foot);
    }
  }
  cursor_.y = y + rest + belowGrowth;
}

// Prints the cross-tab from (x, y); returns where its last part ends. Outside a band that
// may break (a page footer, a page's own objects) only what fits the object's box shows.
double Run::printCrossTab(const ReportObject& o, const Band* band, double x, double y, double right,
                          bool may_break) {
  if (!o.visible) return y;
  Summary& s = summaryOf(o);
  CrossTabGrid grid;
  try {
    grid = s.data.grid([&](std::size_t f, double v) { return Display(Value::Float(v), s.formats[f]); });
  } catch (const Error& e) {
    throw ScriptError::Within(e, ScriptScope::Object, o.name);
  }
  if (grid.rows <= grid.headerRows) return y;  // no rows: nothing to show
  const auto look = [&](const CrossCell& c) -> const ReportObject& { return s.looks[LookOf(c)]; };
  const CrossTabSizes sizes = MeasureCrossTab(
      grid, [&](const CrossCell& c) { return TextWidth(c.text, look(c).font.height); },
      [&](const CrossCell& c) { return look(c).font.height; }, kCellPadding);
  const bool flows = band && may_break;
  auto columns = CrossTabColumnRuns(grid, sizes.columnWidths, flows ? right - x : o.width);
  if (!flows) columns.resize(1);
  // Offsets of every row and column from the table's top left corner, headers included.
  std::vector<double> rowAt(grid.rows + 1, 0), columnAt(grid.columns + 1, 0);
  for (std::size_t i = 0; i < grid.rows; ++i) rowAt[i + 1] = rowAt[i] + sizes.rowHeights[i];
  for (std::size_t i = 0; i < grid.columns; ++i) columnAt[i + 1] = columnAt[i] + sizes.columnWidths[i];
  const double headerHeight = rowAt[grid.headerRows], headerWidth = columnAt[grid.headerColumns];

  auto emitPart = [&](double px, double py, std::size_t rb, std::size_t re, std::size_t cb, std::size_t ce) {
    auto rowTop = [&](std::size_t r) {
      return r <= grid.headerRows ? rowAt[r] : headerHeight + rowAt[r] - rowAt[rb];
    };
    auto columnLeft = [&](std::size_t c) {
      return c <= grid.headerColumns ? columnAt[c] : headerWidth + columnAt[c] - columnAt[cb];
    };
    for (const CrossCell& c : grid.cells) {
      std::size_t r0, r1, c0, c1;
      if (!Shown(c.row, c.rowSpan, grid.headerRows, rb, re, &r0, &r1) ||
          !Shown(c.column, c.columnSpan, grid.headerColumns, cb, ce, &c0, &c1))
        continue;
      // A header cut by the part ends where the headers end.
      const double top = rowTop(r0), left = columnLeft(c0);
      const double bottom = r0 < grid.headerRows ? rowAt[r1] : rowTop(r1);
      const double rightEdge = c0 < grid.headerColumns ? columnAt[c1] : columnLeft(c1);
      PreparedObject p;
      p.left = static_cast<float>(px + left);
      p.top = static_cast<float>(py + top);
      p.width = static_cast<float>(rightEdge - left);
      p.height = static_cast<float>(bottom - top);
      p.text = texts_.intern(std::string(c.text));
      const ReportObject& l = look(c);
      p.style = styleIndex(&l, l);
      out_.pages.back().objects.push_back(std::move(p));
    }
  };

  std::size_t row = grid.headerRows;
  double bottom = y;
  bool first = true;
  while (row < grid.rows) {
    double room = flows ? cursor_.bottom - y : o.height;
    // The headers and one row at least on the page the table starts on, unless it starts
    // at a page's top already.
    if (flows && first && headerHeight + sizes.rowHeights[row] > room + kLayoutSlack &&
        y > cursor_.contentTop + kLayoutSlack) {
      breakPage();
      y = cursor_.y;
      room = cursor_.bottom - y;
    }
    const std::size_t end = CrossTabRowsThatFit(grid, sizes.rowHeights, row, room);
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (i > 0) {
        breakPage();
        y = cursor_.y;
      }
      emitPart(x, y, row, end, columns[i].first, columns[i].second);
    }
    bottom = y + headerHeight + rowAt[end] - rowAt[row];
    row = end;
    first = false;
    if (!flows) break;
    if (row < grid.rows) {
      breakPage();
      y = cursor_.y;
    }
  }
  return bottom;
}

// The chart's shapes from its totals so far, kept as the prepared object's text.
void Run::emitChart(const ReportObject& o, double x, double y, double height) {
  Summary& s = summaryOf(o);
  ChartData d;
  CrossTabGrid grid;
  try {
    grid = s.data.grid(nullptr);
    d.title = evaluatedText(o.chart.title, DisplayFormat{});
  } catch (const Error& e) {
    throw ScriptError::Within(e, ScriptScope::Object, o.name);
  }
  d.type = o.chart.type;
  d.legend = o.chart.legend;
  d.categoryTitle = o.chart.categoryTitle;
  d.valueTitle = o.chart.valueTitle;
  for (std::size_t i = 0; i < o.chart.series.size(); ++i)
    d.series.push_back({o.chart.series[i].title, o.chart.series[i].color, {}});
  for (const CrossCell& c : grid.cells) {
    if (c.kind == CrossCellKind::RowHeader) d.categories.push_back(c.text);
    if (c.kind != CrossCellKind::Data || c.function >= d.series.size()) continue;
    auto& values = d.series[c.function].values;
    values.resize(std::max(values.size(), c.row - grid.headerRows + 1));
    values[c.row - grid.headerRows] = c.value;
  }
  ChartStyle style;
  style.fontHeight = o.font.height;
  style.textWidth = [&](const std::string& t) { return TextWidth(t, o.font.height); };
  style.valueText = [&](double v) { return Display(Value::Float(v), o.displayFormat); };
  PreparedObject p;
  p.left = static_cast<float>(x);
  p.top = static_cast<float>(y);
  p.width = static_cast<float>(o.width);
  p.height = static_cast<float>(height);
  p.text = texts_.intern(EncodeChartShapes(DrawChart(d, o.width, height, style)));
  p.style = styleIndex(&o, o);
  out_.pages.back().objects.push_back(std::move(p));
}

}  // namespace kw::report::prepare
