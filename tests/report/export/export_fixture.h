// Shared by the export tests: the default template over a few sample rows, the fixture
// font, temporary folders, running the poppler and ImageMagick tools, reading PPM images.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "base/datetime.h"
#include "base/text.h"
#include "report/export/export_image.h"
#include "report/export/font_source.h"
#include "report/model/template_file.h"
#include "report/pages/canvas.h"
#include "report/prepare/dataset.h"
#include "report/prepare/prepare.h"
#include "report/script/value.h"

namespace kw::report::testing {

inline const char* kFixtureFont = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

inline std::string SourcePath(const std::string& relative) {
  const char* dir = std::getenv("KW_SOURCE_DIR");
  return std::string(dir ? dir : ".") + "/" + relative;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteFileForTest(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The default template over four rows of three employees (three groups, three pages).
inline PreparedReport SampleReport() {
  Template tpl = LoadTemplateFromText(ReadFile(SourcePath("report/model/templates/default.fr3")));
  MemoryDataset ds(
      {"MH001", "MH002", "MH003", "MH011", "MH013", "MD002", "NC002", "NC008", "NC004", "NC005", "NC009"});
  ds.addTextRow(
      {"E001", "王小明", "M", "20190301", "生產部", "作業員", "20240501", " N ", "", "", "夜間巡檢"});
  ds.addTextRow({"E001", "王小明", "W ", "20190301", "生產部", "作業員", "20240501", "D", "", "", "交接"});
  ds.addTextRow({"E002", "李美玲", "W", "2020", "品管部", "檢驗員", "202405", "N", "", "", ""});
  ds.addTextRow({"E003", "陳大文", "M", "", "業務部", "專員", "", "", "", "", "出差"});
  PrepareOptions opt;
  opt.datasets = {{"frxDBDataset1", &ds}};
  opt.getValue = [](const std::string& name, Value& out) {
    if (name != "Company") return false;
    out = Value::Text("公司");
    return true;
  };
  opt.runStart = EncodeDateTime({2024, 5, 17, 9, 30, 0, 0});
  return PrepareReport(tpl, opt);
}

// Pages of memos placed by hand: {page index, left, top, width, height, text}; every memo
// has the given style (its index 0), pages are `width` x `height` units.
struct MemoAt {
  std::size_t page;
  float left, top, width, height;
  const char* text;
};
inline PreparedReport HandMadeReport(const PreparedStyle& style, double width, double height,
                                     std::initializer_list<MemoAt> memos) {
  PreparedReport r;
  r.styles.push_back(style);
  for (const MemoAt& m : memos) {
    while (r.pages.size() <= m.page) {
      r.pages.emplace_back();
      r.pages.back().width = width;
      r.pages.back().height = height;
    }
    PreparedObject o;
    o.left = m.left;
    o.top = m.top;
    o.width = m.width;
    o.height = m.height;
    o.text = m.text;
    r.pages[m.page].objects.push_back(o);
  }
  return r;
}

// A fresh empty folder per test, removed afterwards.
class TempDir {
 public:
  TempDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    path_ = std::filesystem::temp_directory_path() /
            ("kw_export_" + std::string(info->test_suite_name()) + "_" + info->name());
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    if (!std::getenv("KW_KEEP_TEMP")) std::filesystem::remove_all(path_);
  }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Standard output of a shell command; fails the test when it exits non-zero.
inline std::string RunTool(const std::string& command) {
  std::string out;
  std::FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (!p) {
    ADD_FAILURE() << "cannot run " << command;
    return out;
  }
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int rc = ::pclose(p);
  EXPECT_EQ(rc, 0) << command;
  return out;
}

// A binary PPM (P6, maxval 255) as written by pdftoppm and ImageMagick.
inline Image ReadPpm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int w = 0, h = 0, maxval = 0;
  in >> magic >> w >> h >> maxval;
  in.get();
  Image img;
  if (magic != "P6" || maxval != 255 || w <= 0 || h <= 0) {
    ADD_FAILURE() << path << " is not a P6 image";
    return img;
  }
  img.width = w;
  img.height = h;
  img.rgb.resize(static_cast<std::size_t>(w) * h * 3);
  in.read(reinterpret_cast<char*>(img.rgb.data()), static_cast<std::streamsize>(img.rgb.size()));
  return img;
}

inline bool IsWhite(const std::uint8_t* p) { return p[0] > 250 && p[1] > 250 && p[2] > 250; }

}  // namespace kw::report::testing
