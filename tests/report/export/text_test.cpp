/*
 * Checks the plain-text export: the order in which a page's memos are read, how pages are ended,
 * and that the written file starts with a UTF-8 byte order mark and keeps the pages' data apart.
 */
#include "report/export/export_text.h"

#include "tests/report/export/export_fixture.h"

namespace kw::report {
namespace {

TEST(TextExport, ReadingOrderPerPage) {
  PreparedStyle s;
  s.font.height = 16;
  PreparedReport r = testing::HandMadeReport(s, 200, 100,
                                             {{0, 60, 31, 50, 20, "右"},
                                              {0, 10, 10, 100, 20, "標題"},
                                              {0, 10, 30, 50, 20, "左\n二行"},
                                              {0, 10, 60, 50, 20, "  "},  // blank: no line
                                              {1, 10, 10, 100, 20, "第二頁"}});
  // Tops 30 and 31 count as one line, ordered by left edge and joined by a tab. A line break
  // inside a memo becomes a space, and each page ends with a form feed.
  EXPECT_EQ(PagesAsText(r), "標題\r\n左 二行\t右\r\n\f\r\n第二頁\r\n\f\r\n");
}

TEST(TextExport, FileHasBomAndDefaultTemplateTexts) {
  testing::TempDir dir;
  WriteTextFile(testing::SampleReport(), dir / "r.txt");
  std::string t = testing::ReadFile(dir / "r.txt");
  ASSERT_EQ(t.substr(0, 3), "\xEF\xBB\xBF");
  std::string page1 = t.substr(0, t.find('\f'));
  EXPECT_NE(page1.find("王小明"), std::string::npos) << page1;
  EXPECT_EQ(page1.find("李美玲"), std::string::npos) << page1;
}

}  // namespace
}  // namespace kw::report
