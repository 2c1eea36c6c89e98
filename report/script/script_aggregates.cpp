/*
 * Collects the aggregate calls in a template's texts and keeps one tally for each distinct call in
 * each band that prints it. The constructor parses the texts and files each tally twice, under its
 * printing band and under the data band whose rows it counts. As a data band is placed, its row is
 * added to the tallies, and value() then looks up a call in the band now printing. Tallies start
 * anew after a page footer is printed or a group ends. AggregateFinals links the two passes: the
 * first appends each group header result to it, the second reads them back in the same order.
 */
#include "report/script/script_aggregates.h"

#include <cmath>
#include <functional>

#include "base/error.h"
#include "base/text.h"
#include "report/script/script_error.h"
#include "report/script/script_tree.h"

namespace kw::report {

namespace {

// Calls `f(band, object, aggregate)` for each aggregate in the texts of the template's memos
// and barcodes and the titles of its charts, and keeps the parsed texts in `keep`. A text
// that does not parse is left to its printing, which reports it.
void ForEachTotal(const Template& tpl, std::vector<MemoText>& keep,
                  const std::function<void(const Band&, const ReportObject&, const Expr&)>& f) {
  for (const auto& page : tpl.pages) {
    for (const auto& band : page.bands) {
      for (const auto& o : band.objects) {
        const std::string& source = o.kind == ObjectKind::Chart ? o.chart.title : o.text;
        // A text without '[' holds no expression, so it is skipped before the cost of parsing.
        if ((o.kind != ObjectKind::Memo && o.kind != ObjectKind::Barcode && o.kind != ObjectKind::Chart) ||
            source.find('[') == std::string::npos)
          continue;
        MemoText text;
        try {
          text = ParseMemoText(source);
        } catch (const Error&) {
          continue;
        }
        for (const auto& part : text.parts)
          if (const Expr* e = part.expression.get())
            ForEachAggregate(*e, [&](const Expr& a) { f(band, o, a); });
        // The callback may already have stored pointers into these expressions. They stay valid
        // through the move and through any growth of `keep`, because a part owns its expression by
        // pointer.
        keep.push_back(std::move(text));
      }
    }
  }
}

// `lower` must already be in lower case, as only the band's own name is folded here. The first
// match in page order wins; null means that no data band has the name.
const Band* FindDataBand(const Template& tpl, const std::string& lower) {
  for (const auto& page : tpl.pages)
    for (const auto& band : page.bands)
      if (band.kind == BandKind::MasterData && AsciiLower(band.name) == lower) return &band;
  return nullptr;
}

}  // namespace

// One tally. `valued` never exceeds `count`, and `intSum` means something only while `integral`
// holds.
struct ReportAggregates::Total {
  AggregateKind kind = AggregateKind::Sum;
  bool running = false;
  const Expr* value = nullptr;  // null for Count; in ReportAggregates::texts_
  std::string source;
  const Band* printedIn = nullptr;
  // The rows seen since the total last started anew.
  std::int64_t count = 0;   // rows
  std::int64_t valued = 0;  // rows with a value (not empty)
  bool integral = true;     // every value so far an integer, and their sum fits
  std::int64_t intSum = 0;
  double sum = 0;
  Value min, max;
  // Group header totals: the list of group totals in AggregateFinals, and how many of its
  // groups have ended in this pass.
  std::size_t finalsIndex = 0;
  std::size_t groupsEnded = 0;

  // Clears the tally but leaves finalsIndex and groupsEnded alone: they tell which group of the
  // pass comes next and must outlast each group.
  void restart() {
    count = valued = intSum = 0;
    integral = true;
    sum = 0;
    min = max = Value();
  }
};

// Constructing the object is what counts a pass: the first one built on `finals` records, later
// ones read. Both passes must find the totals in the same order, because a total's position is its
// index into the finals.
ReportAggregates::ReportAggregates(const Template& tpl, const ScriptProgram& program, ScriptEngine& engine,
                                   AggregateFinals& finals)
    : engine_(engine), finals_(finals), reading_(finals.passes++ > 0) {
  ForEachTotal(tpl, texts_, [&](const Band& band, const ReportObject& o, const Expr& a) {
    if (program.hasRoutine(a.lower)) return;
    try {
      const Band* data = FindDataBand(tpl, a.bandLower);
      if (!data) throw ScriptError(ScriptFault::AggregateBand, {a.band}, a.line, a.column);
      if (band.kind == BandKind::ReportTitle || band.kind == BandKind::PageHeader ||
          band.kind == BandKind::Overlay)
        throw ScriptError(ScriptFault::AggregatePlace, {a.source}, a.line, a.column);
    } catch (const Error& e) {
      // The memo part goes in first and the object second, since places are listed from the
      // innermost outwards.
      throw ScriptError::Within(ScriptError::Within(e, ScriptScope::MemoPart, a.source), ScriptScope::Object,
                                o.name);
    }
    auto key = std::make_pair(&band, a.source);
    // The same call written twice in one band shares one tally, so a row is added to it only once.
    if (index_.count(key)) return;
    Total t;
    t.kind = a.aggregate;
    t.running = a.running;
    t.value = a.aggregate == AggregateKind::Count ? nullptr : a.args[0].get();
    t.source = a.source;
    t.printedIn = &band;
    if (band.kind == BandKind::GroupHeader) {
      // The index is the position among all totals, so lists of totals outside group headers stay
      // empty. If the third total is the first in a group header, the index is 2 and the finals
      // grow to three lists.
      t.finalsIndex = totals_.size();
      if (!reading_ && finals_.values.size() <= t.finalsIndex) finals_.values.resize(t.finalsIndex + 1);
    }
    index_.emplace(key, totals_.size());
    // Positions are stored rather than pointers, because totals_ may still move its elements as it
    // grows.
    byData_[FindDataBand(tpl, a.bandLower)].push_back(totals_.size());
    totals_.push_back(std::move(t));
  });
}

ReportAggregates::~ReportAggregates() = default;

bool ReportAggregates::PrintedAhead(const Template& tpl) {
  bool ahead = false;
  std::vector<MemoText> texts;
  ForEachTotal(tpl, texts, [&](const Band& band, const ReportObject&, const Expr&) {
    if (band.kind == BandKind::GroupHeader) ahead = true;
  });
  return ahead;
}

namespace {

// Fields often hold numbers as texts: a text that reads as a number counts as that number,
// so that "10" is more than "9" and integers stay integers.
Value AsNumber(const Value& v) {
  double d = 0;
  bool integer = false;
  if (!v.isText() || !ParseNumber(v.text(), &d, &integer)) return v;
  // The bound lies just under 2^63 (about 9.22e18), so the cast cannot leave the 64-bit range.
  // Larger whole numbers stay floating point.
  if (integer && std::fabs(d) < 9.2e18) return Value::Int(static_cast<std::int64_t>(d));
  return Value::Float(d);
}

}  // namespace

void ReportAggregates::add(Total& t, const Value& value) {
  ++t.count;
  // An empty value or a blank text is no value: it counts as a row but not in the others.
  if (t.kind == AggregateKind::Count || value.isEmpty() || (value.isText() && IsBlank(value.text()))) return;
  Value v = AsNumber(value);
  ++t.valued;
  switch (t.kind) {
    case AggregateKind::Sum:
    case AggregateKind::Avg:
      // The floating sum runs along from the first row. When a fraction arrives or the integer sum
      // overflows, Result can switch to it with the earlier rows already included. After that
      // intSum is neither updated nor read.
      t.sum += v.asFloat();
      if (t.integral &&
          (v.type() != Value::Type::Int || __builtin_add_overflow(t.intSum, v.asInt(), &t.intSum)))
        t.integral = false;
      break;
    case AggregateKind::Min:
      // `valued` has just been raised, so 1 marks the first real value, which is taken without
      // comparing it with the empty start value.
      if (t.valued == 1 || CompareValues(v, t.min) < 0) t.min = v;
      break;
    case AggregateKind::Max:
      if (t.valued == 1 || CompareValues(v, t.max) > 0) t.max = v;
      break;
    case AggregateKind::Count: break;
  }
}

// With no valued rows, Sum gives integer 0, while Avg, Min and Max give an empty value.
Value ReportAggregates::Result(const Total& t) {
  switch (t.kind) {
    case AggregateKind::Count: return Value::Int(t.count);
    case AggregateKind::Sum: return t.integral ? Value::Int(t.intSum) : Value::Float(t.sum);
    case AggregateKind::Avg:
      return t.valued == 0 ? Value() : Value::Float(t.sum / static_cast<double>(t.valued));
    case AggregateKind::Min: return t.min;
    case AggregateKind::Max: return t.max;
  }
  return {};
}

void ReportAggregates::bandMeasured(const Band& band) { printing_ = &band; }

bool ReportAggregates::countsRows(const Band& band) const {
  return band.kind == BandKind::MasterData && byData_.count(&band) != 0;
}

// The row is added before the band's objects print, so a total printed in the data band itself
// includes the current row.
void ReportAggregates::bandPlaced(const Band& band) {
  printing_ = &band;
  if (band.kind != BandKind::MasterData) return;
  auto it = byData_.find(&band);
  if (it == byData_.end()) return;
  for (std::size_t i : it->second) {
    Total& t = totals_[i];
    Value v;
    try {
      // Count has no expression: `v` stays empty and add() still counts the row.
      if (t.value) v = engine_.evaluate(*t.value);
      add(t, v);
    } catch (const Error& e) {
      throw ScriptError::Within(e, ScriptScope::MemoPart, t.source);
    }
  }
}

void ReportAggregates::bandPrinted(const Band& band) {
  // With no band printing, value() finds no entry and reports AggregatePlace.
  printing_ = nullptr;
  if (band.kind != BandKind::PageFooter) return;
  for (Total& t : totals_)
    if (t.printedIn == &band && !t.running) t.restart();
}

// Must run after the group footers have printed, as it clears what they show. Footers are numbered
// from the inside out: with three headers and from_level 1, levels 1 and 2 pair with footers 1 and
// 0.
void ReportAggregates::groupsEnded(const std::vector<Band*>& headers, const std::vector<Band*>& footers,
                                   std::size_t from_level) {
  for (Total& t : totals_) {
    for (std::size_t level = from_level; level < headers.size(); ++level) {
      std::size_t footer = headers.size() - 1 - level;
      bool header = t.printedIn == headers[level];
      if (!header && !(footer < footers.size() && t.printedIn == footers[footer])) continue;
      if (header) {
        // The result is taken before the restart below, or each group would be recorded as empty.
        if (!reading_) finals_.values[t.finalsIndex].push_back(Result(t));
        // Counted in both passes: in the second it moves value() on to the next group. If the
        // first pass recorded 10 and 25, the header prints 10, and 25 once the first group has
        // ended.
        ++t.groupsEnded;
      }
      if (!t.running) t.restart();
    }
  }
}

Value ReportAggregates::value(const Expr& call) {
  auto it = index_.find(std::make_pair(printing_, call.source));
  if (it == index_.end())
    throw ScriptError(ScriptFault::AggregatePlace, {call.source}, call.line, call.column);
  const Total& t = totals_[it->second];
  // When nothing was recorded for this group, the size checks fall through to the live tally
  // instead of reading past the list.
  if (reading_ && t.printedIn->kind == BandKind::GroupHeader && t.finalsIndex < finals_.values.size() &&
      t.groupsEnded < finals_.values[t.finalsIndex].size())
    return finals_.values[t.finalsIndex][t.groupsEnded];
  return Result(t);
}

}  // namespace kw::report
