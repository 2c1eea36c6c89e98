// Prepares the default template over generated rows and prints time, pages per second and
// the process's peak memory. Usage: report_bench [rows ...] (default 10000 100000).
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/error.h"
#include "report/prepare.h"
#include "report/template_file.h"

using namespace kw::report;

namespace {

MemoryDataset MakeRows(int n) {
  MemoryDataset ds({"MH001", "MH002", "MH003", "MH011", "MH013", "MD002", "NC002", "NC008",
                    "NC004", "NC005", "NC009"});
  for (int i = 0; i < n; ++i) {
    std::string id = "E" + std::to_string(10000 + i / 3);  // groups of three rows
    ds.AddTextRow({id, "王小明", i % 2 ? "W" : "M", "20190301", "生產部", "作業員", "20240501",
                   i % 3 ? "D" : " N ", "0800", "1700", "備註 " + std::to_string(i)});
  }
  return ds;
}

long PeakKb() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    Template tpl = LoadTemplateFromFile(std::string(KW_SOURCE_DIR) + "/report/templates/default.fr3");
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty()) sizes = {10000, 100000};
    for (int rows : sizes) {
      MemoryDataset ds = MakeRows(rows);
      std::printf("%7d rows: dataset built, peak RSS %.1f MiB\n", rows, PeakKb() / 1024.0);
      PrepareOptions opt;
      opt.datasets = {{"frxDBDataset1", &ds}};
      opt.get_value = [](const std::string& name, Value& out) {
        if (name != "Company") return false;
        out = Value::Text("公司");
        return true;
      };
      auto start = std::chrono::steady_clock::now();
      PreparedReport r = PrepareReport(tpl, opt);
      double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      std::size_t objects = 0;
      for (const auto& p : r.pages) objects += p.objects.size();
      std::printf("%7d rows: %6zu pages, %8zu objects, %.3f s, %.0f pages/s, peak RSS %.1f MiB\n",
                  rows, r.pages.size(), objects, secs, r.pages.size() / secs, PeakKb() / 1024.0);
    }
  } catch (const kw::Error& e) {
    std::fprintf(stderr, "error: %s\n", e.what());
    return 1;
  }
  return 0;
}
