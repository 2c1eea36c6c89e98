// The entry point: one run over the template, or a run that only counts the pages before
// the one that keeps them.
#include "report/prepare/prepare.h"

#include <ctime>
#include <string>

#include "base/datetime.h"
#include "base/text.h"
#include "report/prepare/run.h"
#include "report/script/script_aggregates.h"

namespace kw::report {

// A long report holds millions of objects: keep them small.
static_assert(sizeof(PreparedObject) <= 32, "prepared objects grew");

namespace {

double ClockNow() {
  std::time_t t = std::time(nullptr);
  std::tm tm = *std::localtime(&t);  // the plug-in runs one report at a time on one thread
  DateParts p;
  p.year = tm.tm_year + 1900;
  p.month = tm.tm_mon + 1;
  p.day = tm.tm_mday;
  p.hour = tm.tm_hour;
  p.minute = tm.tm_min;
  p.second = tm.tm_sec;
  return EncodeDateTime(p);
}

bool ContainsNoCase(const std::string& haystack, const std::string& lower_needle) {
  return AsciiLower(haystack).find(lower_needle) != std::string::npos;
}

bool UsesTotalPages(const Template& t) {
  const std::string key = "totalpages";
  if (ContainsNoCase(t.script, key)) return true;
  for (const auto& v : t.variables)
    if (ContainsNoCase(v.expression, key)) return true;
  for (const auto& p : t.pages) {
    for (const auto& o : p.objects)
      if (ContainsNoCase(o.text, key)) return true;
    for (const auto& b : p.bands) {
      if (ContainsNoCase(b.condition, key)) return true;
      for (const auto& o : b.objects)
        if (ContainsNoCase(o.text, key)) return true;
    }
  }
  return false;
}

// The counting pass keeps nothing.
class DiscardingSink : public PageSink {
 public:
  void addPicture(PreparedPicture&&) override {}
  void addStyle(const PreparedStyle&) override {}
  void addPage(PreparedPage&&) override {}
  void addOutline(const OutlineEntry&) override {}
};

}  // namespace

using prepare::Run;

void PrepareReport(const Template& tpl, const PrepareOptions& options, PageSink& sink) {
  double start = options.runStart != 0 ? options.runStart : ClockNow();
  AggregateFinals finals;  // group totals that headers print before their rows: the first pass's
  PrepareProgress* progress = options.progress;
  if (!UsesTotalPages(tpl) && !ReportAggregates::PrintedAhead(tpl)) {
    Run(tpl, options, start, 0, finals, sink).execute();
    return;
  }
  if (progress) progress->passes = 2;
  DiscardingSink counter;
  int total = static_cast<int>(Run(tpl, options, start, 0, finals, counter).execute());
  if (progress) {
    progress->pass = 2;
    progress->rows = 0;
    progress->pages = 0;
  }
  Run(tpl, options, start, total, finals, sink).execute();
}

PreparedReport PrepareReport(const Template& tpl, const PrepareOptions& options) {
  PreparedReport report;
  MemoryPageSink sink(report);
  PrepareReport(tpl, options, sink);
  return report;
}

}  // namespace kw::report
