#include "report/export/export_sheet.h"

#include "base/error.h"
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
  WriteSheetFile(r, "報表", dir / "r.xlsx");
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
  WriteSheetFile(r, "", dir / "r.xlsx");
  std::string d = Dump(dir / "r.xlsx");
  // Columns: margin, 10-60, 60-110; rows 0-30, 30-50, 50-70, 70-100.
  EXPECT_TRUE(Has(d, "merge\tB2:C2")) << d;
  EXPECT_EQ(d.find("merge\tB2:C3"), std::string::npos) << d;
  EXPECT_NE(d.find("cell\tB2\ts\t後\t"), std::string::npos) << d;
  EXPECT_NE(d.find("cell\tC3\ts\t先\t"), std::string::npos) << d;
}

TEST(SheetExport, DefaultTemplateKeepsEveryText) {
  PreparedReport r = testing::SampleReport();
  testing::TempDir dir;
  WriteSheetFile(r, "", dir / "r.xlsx");
  std::string d = Dump(dir / "r.xlsx");
  for (const char* text : {"公司", "王小明", "李美玲", "陳大文", "夜間巡檢", "2024/05/17"})
    EXPECT_NE(d.find(text), std::string::npos) << text;
}

TEST(SheetExport, UnwritableFolderIsIoError) {
  testing::TempDir dir;
  try {
    WriteSheetFile(testing::SampleReport(), "", dir / "missing/r.xlsx");
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Io);
  }
}

}  // namespace
}  // namespace kw::report
