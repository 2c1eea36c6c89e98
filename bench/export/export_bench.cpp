// Export benchmark: the built-in writer against Debian's python3-xlsxwriter writing the
// same sheet (bench/export/xlsxwriter_bench.py), from the same records, in one run.
//   export_bench [records=100000] [folder=system temp]
// Both sides read the records from one tab-separated file as a stream, so neither holds
// the dataset; each runs in a child process whose peak resident memory is reported.
// Target: the built-in writer at least 10 times faster. On a shared machine the cpu
// figures are the steadier ones (wall time counts the waits for a core).
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "output/export.h"
#include "output/xlsx_writer.h"

namespace fs = std::filesystem;

namespace {

// Deterministic records shaped like the result rows: codes, Chinese names, shifts,
// departments, dates, times, and remarks; about one in ten has NC004 and NC005 blank.
void WriteRecords(const fs::path& path, int count) {
  static const char* kSurnames[] = {"陳", "林", "黃", "張", "李", "王", "吳", "劉", "蔡", "楊"};
  static const char* kGiven[] = {"志明", "淑芬", "美玲", "建宏", "雅婷", "家豪",
                                 "文",   "欣怡", "俊傑", "怡君", "大同", "秀英"};
  static const char* kShifts[] = {"早班", "中班", "夜班", "Day shift", "常日班"};
  static const char* kDepts[] = {"生產一部",    "生產二部",   "品質管理部", "倉儲物流部",
                                 "Engineering", "人力資源部", "資訊部"};
  static const char* kTitles[] = {"作業員", "組長", "課長", "Engineer", "技術員", "助理"};
  static const char* kRemarks[] = {"",     "",         "遲到10分鐘", "Overtime approved",
                                   "出差", "補登打卡", "特休半天",   ""};
  std::ofstream out(path, std::ios::binary);
  out << count << "\n";
  uint64_t seed = 0x2545F4914F6CDD1DULL;
  auto rnd = [&seed](unsigned n) {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return static_cast<unsigned>(seed % n);
  };
  char buf[64];
  for (int i = 0; i < count; ++i) {
    const unsigned dept = rnd(7);
    const bool skip = rnd(10) == 0;
    std::snprintf(buf, sizeof buf, "E%06d", 100000 + i / 20);
    out << buf << '\t' << kSurnames[rnd(10)] << kGiven[rnd(12)] << '\t' << kShifts[rnd(5)];
    std::snprintf(buf, sizeof buf, "\tD%03u\t", dept * 10 + 1);
    out << buf << kDepts[dept] << '\t' << kTitles[rnd(6)];
    std::snprintf(buf, sizeof buf, "\t2024%02u%02u\t%02u:%02u\t", rnd(12) + 1, rnd(28) + 1, 7 + rnd(3),
                  rnd(60));
    out << buf;
    if (!skip) {
      std::snprintf(buf, sizeof buf, "%02u:%02u\t%02u:%02u", 7 + rnd(3), rnd(60), 16 + rnd(4), rnd(60));
      out << buf;
    } else {
      out << " \t";
    }
    out << '\t' << kRemarks[rnd(8)] << '\n';
  }
}

// Reads the records file as a stream: only the current record is held.
class TsvSource : public kw::ExportSource {
 public:
  explicit TsvSource(fs::path path) : path_(std::move(path)) {}
  int recordCount() const override { return count_; }
  int fieldCount() const override { return 11; }
  std::string fieldText(int p) const override { return fields_.at(p); }
  void first() override {
    in_.close();
    in_.open(path_, std::ios::binary);
    std::string line;
    std::getline(in_, line);
    count_ = std::stoi(line);
    next();
  }
  void next() override {
    std::string line;
    eof_ = !std::getline(in_, line);
    if (eof_) return;
    fields_.clear();
    size_t start = 0;
    for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
      fields_.push_back(line.substr(start, tab - start));
    fields_.push_back(line.substr(start));
  }
  bool eof() const override { return eof_; }

 private:
  fs::path path_;
  std::ifstream in_;
  std::vector<std::string> fields_;
  int count_ = 0;
  bool eof_ = true;
};

struct ChildResult {
  double seconds = 0;     // wall time as the child measured it
  double cpuSeconds = 0;  // user + system time of the whole child, for a loaded machine
  long peakKb = 0;
  bool ok = false;
};

// Runs `body` in a child process; it writes its measured seconds to the pipe.
template <typename Body>
ChildResult RunChild(Body body) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const double s = body();
    const std::string text = std::to_string(s);
    (void)!write(fds[1], text.data(), text.size());
    _exit(s >= 0 ? 0 : 1);
  }
  close(fds[1]);
  std::string text;
  char buf[256];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
  close(fds[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  ChildResult r;
  r.peakKb = usage.ru_maxrss;
  r.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && !text.empty();
  if (r.ok) r.seconds = std::stod(text);
  return r;
}

double RunOurs(const fs::path& records, const fs::path& out, const fs::path& temp) {
  try {
    const auto start = std::chrono::steady_clock::now();
    TsvSource source(records);
    kw::XlsxWriter writer(temp.string());
    std::string caption;
    kw::ExportHooks hooks;
    hooks.setProgressCaption = [&](const std::string& t) { caption = t; };
    kw::ExportToSpreadsheet(
        source, writer, out.string(),
        [](const std::string& key) { return key == "TitleName1" ? std::string("員工出勤明細表") : key; },
        hooks);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  } catch (const std::exception& e) {
    std::cerr << "built-in writer failed: " << e.what() << "\n";
    return -1;
  }
}

double RunPython(const fs::path& records, const fs::path& out) {
  const std::string cmd = std::string("/usr/bin/python3 '") + KW_BENCH_SCRIPT + "' '" + records.string() +
                          "' '" + out.string() + "'";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  char line[256] = {};
  double seconds = -1;
  while (std::fgets(line, sizeof line, p))
    if (std::sscanf(line, "seconds %lf", &seconds) == 1) break;
  return pclose(p) == 0 ? seconds : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const int records = argc > 1 ? std::atoi(argv[1]) : 100000;
  const fs::path dir = (argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path()) /
                       ("kw-export-bench-" + std::to_string(getpid()));
  fs::create_directories(dir / "tmp");
  const fs::path data = dir / "records.tsv";
  WriteRecords(data, records);

  const ChildResult ours = RunChild([&] { return RunOurs(data, dir / "ours.xlsx", dir / "tmp"); });
  // The python child's own peak memory is that of its grandchild interpreter: popen's
  // shell waits for it, and wait4 reports the largest of the waited-for descendants.
  const ChildResult theirs = RunChild([&] { return RunPython(data, dir / "python.xlsx"); });

  std::cout << "records:            " << records << "\n";
  if (!ours.ok || !theirs.ok) {
    std::cout << "FAILED: built-in " << (ours.ok ? "ok" : "failed") << ", python "
              << (theirs.ok ? "ok" : "failed") << "\n";
    fs::remove_all(dir);
    return 1;
  }
  const auto size = [](const fs::path& p) { return fs::file_size(p) / 1024; };
  std::printf("built-in writer:    %.3f s (cpu %.3f s)  peak %ld KiB  file %ju KiB\n", ours.seconds,
              ours.cpuSeconds, ours.peakKb, static_cast<uintmax_t>(size(dir / "ours.xlsx")));
  std::printf("python3-xlsxwriter: %.3f s (cpu %.3f s)  peak %ld KiB  file %ju KiB\n", theirs.seconds,
              theirs.cpuSeconds, theirs.peakKb, static_cast<uintmax_t>(size(dir / "python.xlsx")));
  // The cpu figures cover each whole child (python's interpreter start-up counts against
  // it); they are steadier than wall time on a busy machine.
  const double ratio = theirs.seconds / ours.seconds;
  const double cpuRatio = theirs.cpuSeconds / ours.cpuSeconds;
  std::printf("ratio:              %.1fx wall, %.1fx cpu (target at least 10x: wall %s, cpu %s)\n", ratio,
              cpuRatio, ratio >= 10 ? "met" : "NOT met", cpuRatio >= 10 ? "met" : "NOT met");
  if (!std::getenv("KW_BENCH_KEEP")) fs::remove_all(dir);
  else std::cout << "files kept in " << dir << "\n";
  return 0;
}
