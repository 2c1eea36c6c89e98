#include "report/export/export_sheet.h"

#include "base/error.h"
#include "report/objects/chart.h"
#include "report/objects/picture.h"
#include "tests/report/export/export_fixture.h"

namespace kw::report {
namespace {

std::string Dump(const std::string& xlsx) {
  return testing::RunTool("/usr/bin/python3 " + testing::SourcePath("tests/output/dump_xlsx.py") + " '" +
                          xlsx + "'");
}

bool Has(const std::string& dump, const std::string& line) {
  return dump.find(line + "\n") != std::string::npos;
}

FontSource& Fonts() {
  static FileFontSource fonts(testing::kFixtureFont);
  return fonts;
}

TEST(SheetExport, CellsFollowThePagesLayout) {
  PreparedStyle s;
  s.font.name = "宋体";
  s.font.height = 16;
  s.halign = HAlign::Center;
  s.valign = VAlign::Center;
  s.frame = Frame{true, true, true, true, 1, kBlack};
  PreparedReport r = testing::HandMadeReport(s, 200, 100,
                                             {{0, 10, 10, 100, 20, "標題"},
                                              {0, 10, 30, 50, 20, "左"},
                                              {0, 60, 30, 50, 20, "右"},
                                              {0, 10, 30, 30, 20, "疊"},  // shares 左's first cell
                                              {1, 10, 10, 100, 20, "第二頁"}});
  testing::TempDir dir;
  WriteSheetFile(r, Fonts(), "報表", dir / "r.xlsx");
  std::string d = Dump(dir / "r.xlsx");
  // Columns: the margin, then 10-40, 40-60, 60-110. Rows: page 1 at 0-10, 10-30, 30-50,
  // 50-100; page 2 from row 5 on.
  for (const char* line : {"merge\tB2:D2", "merge\tB3:C3", "merge\tB6:D6",
                           "cell\tB2\ts\t標題\tGeneral\tcenter\tcenter\t12.0\tthin,thin,thin,thin",
                           "cell\tB3\ts\t左\\n疊\tGeneral\tcenter\tcenter\t12.0\tthin,thin,thin,thin",
                           "cell\tD3\ts\t右\tGeneral\tcenter\tcenter\t12.0\tthin,thin,thin,thin",
                           "cell\tB6\ts\t第二頁\tGeneral\tcenter\tcenter\t12.0\tthin,thin,thin,thin",
                           "row\t1\t7.5", "row\t4\t37.5", "row\t5\t7.5"})
    EXPECT_TRUE(Has(d, line)) << line << "\n" << d;
  EXPECT_FALSE(std::filesystem::exists(dir / "r.xlsx.part.xlsx"));
}

// A memo that reaches into cells an earlier memo holds covers only the free ones.
TEST(SheetExport, OverlappingMemosShareNoCell) {
  PreparedStyle s;
  PreparedReport r =
      testing::HandMadeReport(s, 200, 100, {{0, 60, 50, 50, 20, "先"}, {0, 10, 30, 100, 40, "後"}});
  testing::TempDir dir;
  WriteSheetFile(r, Fonts(), "", dir / "r.xlsx");
  std::string d = Dump(dir / "r.xlsx");
  // Columns: margin, 10-60, 60-110; rows 0-30, 30-50, 50-70, 70-100.
  EXPECT_TRUE(Has(d, "merge\tB2:C2")) << d;
  EXPECT_EQ(d.find("merge\tB2:C3"), std::string::npos) << d;
  EXPECT_NE(d.find("cell\tB2\ts\t後\t"), std::string::npos) << d;
  EXPECT_NE(d.find("cell\tC3\ts\t先\t"), std::string::npos) << d;
}

// Charts (and pictures) have no cells: each floats over the sheet as an image of its size,
// anchored in the cell that holds its top left corner, on every page.
TEST(SheetExport, ChartsFloatWhereTheyAreOnThePage) {
  PreparedStyle memo;
  PreparedReport r = testing::HandMadeReport(memo, 400, 300,
                                             {{0, 10, 10, 100, 20, "標題"}, {1, 10, 10, 100, 20, "第二頁"}});
  PreparedStyle chartStyle;
  chartStyle.kind = ObjectKind::Chart;
  r.styles.push_back(chartStyle);
  ChartData data;
  data.title = "工時";
  data.categories = {"A", "B"};
  data.series.push_back(ChartSeries{"hours", kNoColor, {3.0, 5.0}});
  ChartStyle look;
  look.textWidth = [](const std::string& t) { return 7.0 * t.size(); };
  look.valueText = [](double v) { return std::to_string(static_cast<int>(v)); };
  PreparedObject chart;
  chart.style = 1;
  chart.left = 30;
  chart.top = 45;
  chart.width = 200;
  chart.height = 120;
  chart.text = EncodeChartShapes(DrawChart(data, chart.width, chart.height, look));
  r.pages[0].objects.push_back(chart);
  chart.left = 110;  // on the last column edge
  chart.top = 0;
  r.pages[1].objects.push_back(chart);
  testing::TempDir dir;
  WriteSheetFile(r, Fonts(), "", dir / "r.xlsx");
  std::string d = Dump(dir / "r.xlsx");
  // Columns: margin 0-10, 10-110, then C from 110 on; rows of page 1: 0-10, 10-30, 30-300;
  // page 2 from row 4.
  EXPECT_TRUE(Has(d, "image\tB3\t20\t15\t200\t120\timage1.png")) << d;
  // The same drawing twice is one file in the workbook.
  EXPECT_TRUE(Has(d, "image\tC4\t0\t0\t200\t120\timage1.png")) << d;
  EXPECT_NE(d.find("cell\tB2\ts\t標題\t"), std::string::npos) << d;
  // The image is the chart drawn at twice the sheet's resolution: the taller bar in the
  // palette's first colour, not an empty box.
  const std::string file = testing::RunTool(
      "python3 -c 'import sys, zipfile; "
      "sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read(\"xl/media/image1.png\"))' '" +
      dir / "r.xlsx" + "'");
  Picture png = DecodePicture(file);
  ASSERT_EQ(png.width, 400);
  ASSERT_EQ(png.height, 240);
  Color bar = ChartPaletteColor(0);
  int inBarColour = 0;
  for (std::size_t i = 0; i + 3 < png.rgba.size(); i += 4)
    inBarColour += Rgb(png.rgba[i], png.rgba[i + 1], png.rgba[i + 2]) == bar;
  EXPECT_GT(inBarColour, 400 * 240 / 20);

  // Past the images' bound the rest in page order are left out, the cells still come.
  auto images = [](const std::string& dump) {
    std::size_t n = 0;
    for (std::size_t at = dump.find("\nimage\t"); at != std::string::npos; at = dump.find("\nimage\t", at + 1)) ++n;
    return n;
  };
  const std::size_t bytes = file.size();
  for (auto [budget, shown] : {std::pair<std::size_t, std::size_t>{0, 0}, {bytes, 1}, {2 * bytes - 1, 1}, {2 * bytes, 2}}) {
    WriteSheetFile(r, Fonts(), "", dir / "b.xlsx", {}, budget);
    std::string b = Dump(dir / "b.xlsx");
    EXPECT_EQ(images(b), shown) << budget << "\n" << b;
    EXPECT_NE(b.find("cell\tB5\ts\t第二頁\t"), std::string::npos) << b;
  }
}

TEST(SheetExport, DefaultTemplateKeepsEveryText) {
  PreparedReport r = testing::SampleReport();
  testing::TempDir dir;
  WriteSheetFile(r, Fonts(), "", dir / "r.xlsx");
  std::string d = Dump(dir / "r.xlsx");
  for (const char* text : {"公司", "王小明", "李美玲", "陳大文", "夜間巡檢", "2024/05/17"})
    EXPECT_NE(d.find(text), std::string::npos) << text;
}

TEST(SheetExport, UnwritableFolderIsIoError) {
  testing::TempDir dir;
  try {
    WriteSheetFile(testing::SampleReport(), Fonts(), "", dir / "missing/r.xlsx");
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Io);
  }
}

}  // namespace
}  // namespace kw::report
