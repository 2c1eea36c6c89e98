// Benchmark of the whole path at scale: shift rows from the sample generator, the report's
// main query through the reference server into cdsResu1, the export's sheet by the
// built-in writer, and the preparation of the default template; beside them the sqlite3
// shell running the same query and python3-xlsxwriter writing the same sheet from the
// same rows (bench/export/xlsxwriter_bench.py). Preparation runs twice: into the spooled
// page store on a thread of its own, as the preview does (the time to its first page, the
// whole time, the stage's own peak and the spool's size), and into memory as before; then
// the PDF is written from the store.
//   scale_bench [--preparation-only] [ROWS ...]   (default 10000 100000 1000000)
// --preparation-only: the rows into the dataset and the preparation into the store alone (a
// million rows take the side programs and the PDF an hour on a busy machine).
// --i686 KWREPORT_EXE: then the shipping 32-bit kwreport.exe writes the PDF of the same rows
// under 32-bit Wine (bench/scale/i686-kwreport.sh: on the kernel, or under user-mode
// emulation where the kernel cannot run 32-bit programs), timed as a whole process with its
// peak memory: the 32-bit address space is what bounds a year of rows.
// Each size runs in a child process of its own; its stages run in order and each prints
// its time, the process's peak resident memory so far and the memory held after it. The
// side-by-side programs are timed as child processes with their own peaks.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "appserver/sampledb.h"
#include "bench/common/reference_server.h"
#include "bench/report/bench_rows.h"
#include "data/client_dataset_adapter.h"
#include "data/export_source.h"
#include "output/export.h"
#include "output/xlsx_writer.h"
#include "report/export/export_pdf.h"
#include "report/export/font_source.h"
#include "report/model/template_file.h"
#include "report/pages/page_store.h"
#include "report/prepare/prepare.h"
#include "server/dm_unit.h"
#include "server/report_query.h"
#include "session/context.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

double PeakMiB() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss / 1024.0;
}

double CurrentMiB() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024.0) / 1024.0;
}

// The peak resident memory from here on: the kernel's high-water mark, reset (Linux 4.0 on).
// Falls back to the process's peak so far where the reset is refused.
void ResetStagePeak() {
  if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

double StagePeakMiB() {
  double kib = 0;
  if (FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f))
      if (std::sscanf(line, "VmHWM: %lf kB", &kib) == 1) break;
    std::fclose(f);
  }
  return kib > 0 ? kib / 1024.0 : PeakMiB();
}

// `held` < 0: a program of its own, whose memory after the stage is gone.
void Line(const char* stage, double seconds, double peak, double held, const std::string& note) {
  if (held < 0)
    std::printf("  %-22s %9.3f s  %9.1f MiB  %13s  %s\n", stage, seconds, peak, "-", note.c_str());
  else
    std::printf("  %-22s %9.3f s  %9.1f MiB  %9.1f MiB  %s\n", stage, seconds, peak, held, note.c_str());
  std::fflush(stdout);
}

// Runs a shell command as a child; its wall time and peak resident memory. A program that is
// not the shell's waited-for descendant has its peak (KiB) written by the command into
// peakFile instead.
void Side(const char* stage, const std::string& command, const fs::path& peakFile = {}) {
  const auto t0 = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  const double s = Seconds(t0);
  const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  double peakKib = ru.ru_maxrss;
  if (!peakFile.empty()) {
    std::ifstream in(peakFile);
    if (!(in >> peakKib)) peakKib = 0;
  }
  Line(stage, s, peakKib / 1024.0, -1, ok ? "" : "FAILED");
}

// The rows as the export's benchmark script reads them: a count line, then the eleven
// fields of each record tab-separated.
void WriteRecords(kw::ClientDataSet& rows, const fs::path& path) {
  std::ofstream out(path, std::ios::binary);
  out << rows.recordCount() << "\n";
  for (rows.first(); !rows.eof(); rows.next()) {
    for (size_t f = 0; f < rows.fieldCount(); ++f) {
      std::string text = rows.field(f).asString();
      for (char& c : text)
        if (c == '\t' || c == '\n') c = ' ';
      out << (f ? "\t" : "") << text;
    }
    out << "\n";
  }
}

bool preparationOnly = false;
std::string i686Kwreport;

int RunSize(size_t shiftRows, const fs::path& dir, const std::string& db) {
  std::string noBounds[6];
  // The shell gets the statement without the database prefix that the server takes off.
  std::string query = kw::MainQuery("KWDEMO", noBounds);
  for (size_t at; (at = query.find("KWDEMO.dbo.")) != std::string::npos;) query.erase(at, 11);
  std::printf("\n%zu shift rows\n  %-22s %11s  %13s  %13s\n", shiftRows, "stage", "time", "peak RSS",
              "RSS after");
  if (!preparationOnly)
    Side("sqlite3 shell (query)", "sqlite3 -readonly '" + db + "' \"" + query + ";\" > /dev/null");

  kw::sAppPath = dir.string() + "/";
  kw::sHostParam5 = "DS";
  kw::sDatabaseName = "KWDEMO";
  kw::TDM dm(nullptr);
  dm.iTypeSql = 1;
  dm.setOperationText("KWTD08 scale bench");
  dm.sc1->options().ioTimeoutMs = 900000;  // the sample's query takes minutes at a million rows
  kw::ClientDataSet& rows = *dm.cdsResu1;

  auto t0 = Clock::now();
  rows.close();
  rows.appendData(dm.GetMyDataSet(kw::MainQuery("KWDEMO", noBounds), "", ""));
  Line("server -> dataset", Seconds(t0), PeakMiB(), CurrentMiB(),
       std::to_string(rows.recordCount()) + " rows, dataset " +
           std::to_string(rows.memoryBytes() / 1024) + " KiB");

  const fs::path records = dir / "records.tsv";
  if (!preparationOnly) WriteRecords(rows, records);

  t0 = Clock::now();
  if (!preparationOnly) {
    kw::DataSetExportSource source(rows);
    kw::XlsxWriter writer(dir.string());
    kw::ExportToSpreadsheet(
        source, writer, (dir / "ours.xlsx").string(), [](const std::string& key) { return key; }, {});
    Line("built-in sheet", Seconds(t0), PeakMiB(), CurrentMiB(),
         std::to_string(fs::file_size(dir / "ours.xlsx") / 1024) + " KiB");
    Side("python3-xlsxwriter", std::string("/usr/bin/python3 '") + KW_SOURCE_DIR +
                                 "/bench/export/xlsxwriter_bench.py' '" + records.string() + "' '" +
                                   (dir / "python.xlsx").string() + "' > /dev/null");
  }

  kw::report::Template tpl =
      kw::report::LoadTemplateFromFile(std::string(KW_SOURCE_DIR) + "/report/model/templates/default.fr3");
  kw::report::ClientDataSetAdapter adapter;
  adapter.setDataSet(&rows);
  kw::report::PrepareOptions opt;
  opt.datasets = {{"frxDBDataset1", &adapter}};
  opt.getValue = kw::report::BenchHostValue;
  {
    // As the preview runs it: the pages into the store on a worker, the first one read as
    // soon as it is there.
    ResetStagePeak();
    const double before = CurrentMiB();
    kw::report::PageStore store;
    std::atomic<bool> done{false};
    std::string failure;
    t0 = Clock::now();
    std::thread worker([&] {
      try {
        kw::report::PrepareReport(tpl, opt, store);
      } catch (const std::exception& e) {
        failure = e.what();
      }
      done = true;
    });
    double firstPage = -1;
    while (!done || store.pageCount() == 0) {
      if (store.pageCount() > 0) {
        store.page(0);
        firstPage = Seconds(t0);
        break;
      }
      if (done) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    worker.join();
    const double total = Seconds(t0);
    char note[200];
    std::snprintf(note, sizeof note, "%zu pages, first page after %.3f s, spool %.1f MiB, +%.1f MiB held",
                  store.pageCount(), firstPage, store.spoolSize() / 1048576.0, CurrentMiB() - before);
    Line("preparation (store)", total, StagePeakMiB(), CurrentMiB(), failure.empty() ? note : "FAILED: " + failure);

    if (preparationOnly) return 0;
    ResetStagePeak();
    t0 = Clock::now();
    try {
      kw::report::FileFontSource fonts(KW_BENCH_FONT);
      kw::report::PdfInfo info;
      kw::report::WritePdfFile(store, fonts, info, (dir / "report.pdf").string());
      Line("PDF from the store", Seconds(t0), StagePeakMiB(), CurrentMiB(),
           std::to_string(fs::file_size(dir / "report.pdf") / 1024) + " KiB");
    } catch (const std::exception& e) {
      Line("PDF from the store", Seconds(t0), StagePeakMiB(), CurrentMiB(), std::string("FAILED: ") + e.what());
    }
  }

  ResetStagePeak();
  t0 = Clock::now();
  std::size_t pages = 0;
  try {
    kw::report::PreparedReport r = kw::report::PrepareReport(tpl, opt);
    pages = r.pages.size();
    Line("preparation (memory)", Seconds(t0), StagePeakMiB(), CurrentMiB(), std::to_string(pages) + " pages");
  } catch (const std::exception& e) {
    Line("preparation (memory)", Seconds(t0), StagePeakMiB(), CurrentMiB(), std::string("FAILED: ") + e.what());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<size_t> sizes;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--preparation-only") preparationOnly = true;
    else if (std::string(argv[i]) == "--i686" && i + 1 < argc) i686Kwreport = argv[++i];
    else sizes.push_back(std::strtoul(argv[i], nullptr, 10));
  }
  if (sizes.empty()) sizes = {10000, 100000, 1000000};
  char tmpl[] = "/tmp/kwscale-XXXXXX";
  const fs::path dir = mkdtemp(tmpl);
  std::printf("peak RSS: the highest resident memory of the process up to and including the stage;\n"
              "for preparation and PDF the stage's own peak (the high-water mark reset before it)\n");
  for (size_t n : sizes) {
    const std::string db = (dir / "sample.db").string();
    kw::appserver::SampleOptions options;
    options.shiftRows = n;
    options.employees = std::max<size_t>(36, n / 330);  // a year of shifts per employee
    auto t0 = Clock::now();
    kw::appserver::GenerateSampleDatabase(db, options);
    std::printf("\nsample database of %zu shift rows, %zu employees: %.1f s\n", n, options.employees,
                Seconds(t0));

    kw::bench::ReferenceServer server;
    if (!server.start(KW_APPSERVER_EXE, dir.string(), db)) return 1;

    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
      int rc = 1;
      try {
        rc = RunSize(n, dir, db);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "failed: %s\n", e.what());
      }
      std::fflush(stdout);
      _exit(rc);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!i686Kwreport.empty())
      Side("i686 kwreport.exe PDF", std::string("'") + KW_SOURCE_DIR + "/bench/scale/i686-kwreport.sh' '" +
                                        dir.string() + "' '" + i686Kwreport + "' '" +
                                        (dir / "i686.pdf").string() + "'",
           dir / "i686-peak.kib");
    server.stop();
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
