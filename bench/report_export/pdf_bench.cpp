// PDF export of the default template over generated rows, side by side with Python's
// reportlab drawing the same prepared pages (bench/report_export/reportlab_bench.py), and
// the image export. Each run is a child process, so that its peak memory is its own.
// Usage: pdf_bench [rows ...] (default 10000 100000); KW_BENCH_FONT names one font file for
// every face (default: the font map's stand-ins, as kwreport uses them), KW_BENCH_IMAGE_PAGES how many pages go to PNG (200),
// KW_BENCH_KEEP a folder that keeps both PDFs of the last size (ours.pdf, peer.pdf).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "base/error.h"
#include "bench/report/bench_rows.h"
#include "report/export/export_image.h"
#include "report/export/export_pdf.h"
#include "report/export/font_map.h"
#include "report/model/template_file.h"
#include "report/prepare/prepare.h"

using namespace kw::report;
namespace fs = std::filesystem;

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double CpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// The machine's load average over the last minute, printed beside every figure: the bench
// shares its cores.
double Load() {
  double l = 0;
  if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &l) != 1) l = 0;
    std::fclose(f);
  }
  return l;
}

long PeakKb() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

// Runs `body` in a child; returns its exit code and peak resident memory.
bool RunChild(const std::function<int()>& body, long* peakKb) {
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    int rc = 1;
    try {
      rc = body();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "error: %s\n", e.what());
    }
    std::fflush(stdout);
    _exit(rc);
  }
  int status = 0;
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  *peakKb = ru.ru_maxrss;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

PreparedReport Prepare(int rows) {
  Template tpl = LoadTemplateFromFile(std::string(KW_SOURCE_DIR) + "/report/model/templates/default.fr3");
  MemoryDataset ds = MakeRows(rows);
  PrepareOptions opt;
  opt.datasets = {{"frxDBDataset1", &ds}};
  opt.getValue = BenchHostValue;
  return PrepareReport(tpl, opt);
}

// The prepared pages for the peer, in points with y from the top, every call of RenderPage
// as a line: "P w h" per page (a white page), "F x y w h rgb" per fill, "L x1 y1 x2 y2 width
// rgb" per line or frame side, "T x y w h size rgb halign valign wrap text" per memo text
// (colours as six hex digits, red first; the text's line breaks as \x1f).
void DumpForPeer(const PreparedReport& r, const fs::path& path) {
  std::ofstream out(path, std::ios::binary);
  const double k = 0.75;
  char buf[200];
  auto rgb = [](Color c) {
    return static_cast<unsigned>(((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF));
  };
  for (const auto& p : r.pages) {
    std::snprintf(buf, sizeof buf, "P %.2f %.2f\n", p.width * k, p.height * k);
    out << buf;
    for (const auto& o : p.objects) {
      const PreparedStyle& s = r.styleOf(o);
      double l = o.left * k, t = o.top * k, w = o.width * k, h = o.height * k;
      auto line = [&](double x1, double y1, double x2, double y2) {
        std::snprintf(buf, sizeof buf, "L %.2f %.2f %.2f %.2f %.2f %06x\n", x1, y1, x2, y2,
                      s.frame.width > 0 ? s.frame.width * k : k, rgb(s.frame.color));
        out << buf;
      };
      if (s.kind == ObjectKind::Line) {
        line(l, t, l + w, t + h);
        continue;
      }
      if (s.fill != kNoColor && w > 0 && h > 0) {
        std::snprintf(buf, sizeof buf, "F %.2f %.2f %.2f %.2f %06x\n", l, t, w, h, rgb(s.fill));
        out << buf;
      }
      if (!o.text.empty()) {
        std::string text = o.text.str();
        std::string flat;
        for (std::size_t i = 0; i < text.size(); ++i) {
          if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
          flat += text[i] == '\n' || text[i] == '\r' ? '\x1f' : text[i];
        }
        std::snprintf(buf, sizeof buf, "T %.2f %.2f %.2f %.2f %.2f %06x %d %d %d ", l, t, w, h,
                      s.font.height * k, rgb(s.font.color), static_cast<int>(s.halign),
                      static_cast<int>(s.valign), s.wordWrap ? 1 : 0);
        out << buf << flat << "\n";
      }
      if (s.frame.left) line(l, t, l, t + h);
      if (s.frame.top) line(l, t, l + w, t);
      if (s.frame.right) line(l + w, t, l + w, t + h);
      if (s.frame.bottom) line(l, t + h, l + w, t + h);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {10000, 100000};
  // The font map, as kwreport draws the template; KW_BENCH_FONT names one file for all.
  const char* fontEnv = std::getenv("KW_BENCH_FONT");
  auto fontsFor = [&]() -> std::unique_ptr<FontSource> {
    if (fontEnv) return std::make_unique<FileFontSource>(fontEnv);
    return MappedFontSource();
  };
  const char* imgEnv = std::getenv("KW_BENCH_IMAGE_PAGES");
  std::size_t imagePages = imgEnv ? std::strtoul(imgEnv, nullptr, 10) : 200;
  fs::path dir = fs::temp_directory_path() / ("kw-pdf-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);

  bool ok = true;
  for (int rows : sizes) {
    std::printf("== %d rows\n", rows);
    long peak = 0;
    // Preparation alone: the baseline that the PDF's peak memory adds to.
    ok &= RunChild(
        [&] {
          auto start = std::chrono::steady_clock::now();
          PreparedReport r = Prepare(rows);
          std::printf("prepare:   %zu pages in %.2f s\n", r.pages.size(), Seconds(start));
          DumpForPeer(r, dir / "pages.txt");
          return 0;
        },
        &peak);
    std::printf("prepare:   peak %.1f MiB\n", peak / 1024.0);

    ok &= RunChild(
        [&] {
          PreparedReport r = Prepare(rows);
          long before = PeakKb();
          std::unique_ptr<FontSource> source = fontsFor();
          FontSource& fonts = *source;
          PdfInfo info;
          info.title = "bench";
          auto start = std::chrono::steady_clock::now();
          double cpu = CpuSeconds();
          WritePdfFile(r, fonts, info, (dir / "ours.pdf").string());
          double secs = Seconds(start);
          cpu = CpuSeconds() - cpu;
          auto size = fs::file_size(dir / "ours.pdf");
          std::printf(
              "ours:      %.2f s (cpu %.2f s), %.0f pages/s (per cpu second %.0f), file %.1f MiB "
              "(%.2f KB/page), memory over prepared pages %.1f MiB, load %.2f\n",
              secs, cpu, r.pages.size() / secs, r.pages.size() / cpu, size / 1048576.0,
              size / 1000.0 / static_cast<double>(r.pages.size()), (PeakKb() - before) / 1024.0, Load());
          std::size_t n = std::min(imagePages, r.pages.size());
          if (n == 0) return 0;  // KW_BENCH_IMAGE_PAGES=0: the PDF alone
          fs::create_directories(dir / "png");
          PageRasterizer raster(fonts, 96);
          start = std::chrono::steady_clock::now();
          cpu = CpuSeconds();
          std::uintmax_t pngBytes = 0;
          PngEncoder encoder;
          Image image;
          for (std::size_t i = 0; i < n; ++i) {
            raster.render(r, i, image);
            const std::string& png = encoder.encode(image);
            std::ofstream((dir / "png" / "p.png"), std::ios::binary).write(png.data(), png.size());
            pngBytes += png.size();
          }
          secs = Seconds(start);
          cpu = CpuSeconds() - cpu;
          std::printf(
              "images:    %zu pages at 96 dpi in %.2f s (cpu %.2f s), %.0f pages/s (per cpu "
              "second %.0f), %.1f KB/page, load %.2f\n",
              n, secs, cpu, n / secs, n / cpu, pngBytes / 1000.0 / static_cast<double>(n), Load());
          return 0;
        },
        &peak);
    std::printf("ours:      peak %.1f MiB (preparation included)\n", peak / 1024.0);

    ok &= RunChild(
        [&] {
          // The peer draws every text in one face: the template's (宋体) stand-in.
          const FontMapEntry& peerFont = FontMapFor("宋体");
          std::string font = fontEnv ? fontEnv : peerFont.path;
          unsigned index = fontEnv ? 0 : peerFont.faceIndex;
          std::string cmd = std::string("/usr/bin/python3 '") + KW_BENCH_SCRIPT + "' '" +
                            (dir / "pages.txt").string() + "' '" + (dir / "peer.pdf").string() + "' '" +
                            font + "' " + std::to_string(index);
          return std::system(cmd.c_str()) == 0 ? 0 : 1;
        },
        &peak);
    if (fs::exists(dir / "peer.pdf"))
      std::printf("reportlab: peak %.1f MiB, file %.1f MiB\n", peak / 1024.0,
                  fs::file_size(dir / "peer.pdf") / 1048576.0);
    if (const char* keep = std::getenv("KW_BENCH_KEEP")) {
      fs::create_directories(keep);
      for (const char* name : {"ours.pdf", "peer.pdf"})
        if (fs::exists(dir / name))
          fs::copy_file(dir / name, fs::path(keep) / name, fs::copy_options::overwrite_existing);
    }
    fs::remove(dir / "ours.pdf");
    fs::remove(dir / "peer.pdf");
  }
  fs::remove_all(dir);
  return ok ? 0 : 1;
}
