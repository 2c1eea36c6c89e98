// Totals over a data band's rows for one report run: Sum, Count, Avg, Min and Max as the
// template's memos write them (report/model/FORMAT.md, "Aggregates"). Each total is kept per
// band that prints it, and that band decides which rows it sees: a group header or footer
// its group's, a page footer its page's, the report summary and a data band all rows so
// far. A running total keeps counting where it would start anew.
//
// A group header prints its group's total before the group's rows: the first pass of the
// report records the totals of each group (AggregateFinals), the second prints them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "report/model/model.h"
#include "report/script/script.h"
#include "report/script/value.h"

namespace kw::report {

// What the first pass learns for the second: each group header total's value per group.
struct AggregateFinals {
  int passes = 0;                          // runs that have used these finals
  std::vector<std::vector<Value>> values;  // per total of a group header, per group in order
};

class ReportAggregates {
 public:
  // Finds the totals in the memos of `tpl`, which must outlive this object. Throws a
  // Script error for a total that names no data band or prints in a band without rows.
  // A call of the same name as one of `program`'s routines is the routine's, no total.
  ReportAggregates(const Template& tpl, const ScriptProgram& program, ScriptEngine& engine,
                   AggregateFinals& finals);
  ~ReportAggregates();

  // Whether a group header of `tpl` prints a total: the report then needs two passes.
  static bool PrintedAhead(const Template& tpl);

  // `band`'s texts are worked out to measure it, before its place is settled; its row does
  // not count yet.
  void bandMeasured(const Band& band);
  // Whether a total counts the rows of `band`.
  bool countsRows(const Band& band) const;
  // `band` has its place on the page and its objects print next: a data band's row counts.
  void bandPlaced(const Band& band);
  // `band`'s objects are printed: a page footer's totals start anew.
  void bandPrinted(const Band& band);
  // The groups of `headers` from `from_level` inwards have ended and their footers are
  // printed (footer j closes the group of header n-1-j): their totals start anew.
  void groupsEnded(const std::vector<Band*>& headers, const std::vector<Band*>& footers,
                   std::size_t from_level);

  // The value of an aggregate as the band now printing sees it (for the interpreter).
  Value value(const Expr& call);

 private:
  struct Total;
  void add(Total& t, const Value& v);
  static Value Result(const Total& t);

  ScriptEngine& engine_;
  AggregateFinals& finals_;
  bool reading_ = false;         // second pass: group headers print the first pass's totals
  std::vector<MemoText> texts_;  // the parsed memo texts the totals' values belong to
  std::vector<Total> totals_;
  std::map<std::pair<const Band*, std::string>, std::size_t> index_;  // (printing band, source)
  std::map<const Band*, std::vector<std::size_t>> byData_;            // data band -> its totals
  const Band* printing_ = nullptr;
};

}  // namespace kw::report
