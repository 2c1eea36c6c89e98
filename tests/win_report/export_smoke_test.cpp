// The exporters in the Windows build, run under Wine: the cross-built font library opens
// the fixture font, subsets it and the PDF embeds the subset; a PNG page comes out.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "report/export/export_image.h"
#include "report/export/export_pdf.h"
#include "report/export/export_sheet.h"

namespace kw::report {
namespace {

// Wine maps the Linux root to drive Z:.
constexpr const char* kFont = "Z:/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

PreparedReport OnePage() {
  PreparedReport r;
  PreparedStyle s;
  s.font.name = "宋体";
  s.font.height = 16;
  r.styles.push_back(s);
  PreparedPage p;
  p.width = 793.7;
  p.height = 1122.5;
  PreparedObject o;
  o.left = 40;
  o.top = 40;
  o.width = 300;
  o.height = 40;
  o.text = "員工班別 E001";
  p.objects.push_back(o);
  r.pages.push_back(p);
  return r;
}

TEST(ExportOnWindows, PdfEmbedsASubsetAndImagesRender) {
  FileFontSource fonts(kFont);
  std::ostringstream out;
  WritePdf(OnePage(), fonts, PdfInfo{}, out);
  std::string pdf = out.str();
  EXPECT_EQ(pdf.rfind("%PDF-1.4", 0), 0u);
  EXPECT_NE(pdf.find("/FontFile2"), std::string::npos);
  EXPECT_NE(pdf.find("/ToUnicode"), std::string::npos);
  EXPECT_LT(pdf.size(), 100000u) << "the whole font was embedded";

  Image img = PageRasterizer(fonts, 96).render(OnePage(), 0);
  int dark = 0;
  for (int y = 40; y < 80; ++y)
    for (int x = 40; x < 340; ++x) dark += img.at(x, y)[0] < 128;
  EXPECT_GT(dark, 50);
}

// The user's folders carry their names (a desktop under a Chinese user name): every
// exporter writes there, although the sheet library opens files through narrow paths.
TEST(ExportOnWindows, FilesGoToFoldersWithChineseNames) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / fs::u8path("kw-匯出-王小明");
  fs::remove_all(dir);
  fs::create_directories(dir);
  FileFontSource fonts(kFont);
  WriteSheetFile(OnePage(), fonts, "班表", (dir / fs::u8path("班表.xlsx")).u8string());
  WritePdfFile(OnePage(), fonts, PdfInfo{}, (dir / fs::u8path("班表.pdf")).u8string());
  for (const char* name : {"班表.xlsx", "班表.pdf"}) {
    fs::path file = dir / fs::u8path(name);
    EXPECT_TRUE(fs::exists(file)) << name;
    std::ifstream in(file, std::ios::binary);
    char magic[2] = {};
    in.read(magic, 2);
    EXPECT_TRUE((magic[0] == 'P' && magic[1] == 'K') || (magic[0] == '%' && magic[1] == 'P')) << name;
  }
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(dir)) files += e.is_regular_file();
  EXPECT_EQ(files, 2u) << "a part file or a wrongly named file was left";
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kw::report
