// Prepares the default template over generated rows and prints time, pages per second and
// the process's peak memory; then the same with its remark memo (NC009) growing and
// shrinking, which lays its band out row by row; then that with a group footer of each
// group's row count and hour sum and a summary of the whole report's (aggregates of the
// expression language); then the monthly summary template (a cross-tab of hours per
// department and employee by month and a chart of hours per department) over rows of 300
// employees in 6 departments across a year. Usage: report_bench [rows ...] (default 10000
// 100000).
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/error.h"
#include "bench/report/bench_rows.h"
#include "report/model/template_file.h"
#include "report/prepare/prepare.h"

using namespace kw::report;

namespace {

long PeakKb() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    Template plain = LoadTemplateFromFile(std::string(KW_SOURCE_DIR) + "/report/model/templates/default.fr3");
    Template growing = plain;
    ReportObject* remark = growing.findObject("frxDBDataset1NC009");
    if (!remark) throw kw::Error(kw::ErrorKind::Template, "the default template lost its remark memo");
    remark->canGrow = remark->canShrink = true;
    Template sums = growing;
    auto total_band = [&](const char* name, BandKind kind, const char* text) {
      Band b;
      b.name = name;
      b.kind = kind;
      b.height = 20;
      ReportObject m = *remark;
      m.name = std::string(name) + "Memo";
      m.top = 0;
      m.height = 20;
      m.canGrow = m.canShrink = false;
      m.dataset.clear();
      m.field.clear();
      m.text = text;
      b.objects.push_back(m);
      sums.pages[0].bands.push_back(b);
    };
    total_band("GroupFooter1", BandKind::GroupFooter,
               "[Count(MasterData1)] rows, [Sum(<frxDBDataset1.\"NC005\">, MasterData1)]");
    total_band("ReportSummary1", BandKind::ReportSummary,
               "[Count(MasterData1)] rows, [Sum(<frxDBDataset1.\"NC005\">, MasterData1)]");
    Template summary =
        LoadTemplateFromFile(std::string(KW_SOURCE_DIR) + "/report/model/templates/monthly-summary.fr3");
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty()) sizes = {10000, 100000};
    for (const Template* tpl : {&plain, &growing, &sums, &summary})
      for (int rows : sizes) {
        MemoryDataset ds = tpl == &summary ? MakeSummaryRows(rows) : MakeRows(rows);
        std::printf("%7d rows: dataset built, peak RSS %.1f MiB\n", rows, PeakKb() / 1024.0);
        PrepareOptions opt;
        opt.datasets = {{"frxDBDataset1", &ds}};
        opt.getValue = BenchHostValue;
        auto start = std::chrono::steady_clock::now();
        PreparedReport r = PrepareReport(*tpl, opt);
        double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::size_t objects = 0;
        for (const auto& p : r.pages) objects += p.objects.size();
        std::printf("%s %7d rows: %6zu pages, %8zu objects, %.3f s, %.0f pages/s, peak RSS %.1f MiB\n",
                    tpl == &plain     ? "default"
                    : tpl == &growing ? "growing"
                    : tpl == &sums    ? "sums   "
                                      : "summary",
                    rows, r.pages.size(), objects, secs, r.pages.size() / secs, PeakKb() / 1024.0);
      }
  } catch (const kw::Error& e) {
    std::fprintf(stderr, "error: %s\n", e.what());
    return 1;
  }
  return 0;
}
