// The one entry of the preview's export: each format writes its files, named as the
// preview's dialog and quick export expect.
#include <filesystem>

#include "base/error.h"
#include "export_fixture.h"
#include "report/export/export_report.h"

namespace kw::report {
namespace {

using namespace kw::report::testing;

TEST(ExportReport, EveryFormatWritesItsFiles) {
  PreparedReport report = SampleReport();
  ASSERT_EQ(report.pages.size(), 3u);
  FileFontSource fonts(kFixtureFont);
  TempDir dir;
  struct Case {
    ExportFormat format;
    std::vector<std::string> files;
    std::string starts;  // the first file's first bytes
  } cases[] = {
      {ExportFormat::Pdf, {"r.pdf"}, "%PDF-"},
      {ExportFormat::Sheet, {"r.xlsx"}, "PK"},
      {ExportFormat::Png, {"r-1.png", "r-2.png", "r-3.png"}, "\x89PNG"},
      {ExportFormat::Text, {"r.txt"}, "\xEF\xBB\xBF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ExportFormatName(c.format));
    std::string path = dir / WithExportExtension("r", c.format);
    std::vector<std::string> written = ExportReport(report, c.format, path, fonts, "班別報表");
    std::vector<std::string> expected;
    for (const std::string& f : c.files) expected.push_back(dir / f);
    EXPECT_EQ(written, expected);
    for (const std::string& f : expected) EXPECT_TRUE(std::filesystem::exists(f)) << f;
    EXPECT_EQ(ReadFile(expected.front()).rfind(c.starts, 0), 0u);
  }
  EXPECT_NE(RunTool("pdfinfo " + (dir / "r.pdf")).find("班別報表"), std::string::npos) << "the title";
}

TEST(ExportReport, AFolderThatDoesNotExistIsAnIoError) {
  PreparedReport report = SampleReport();
  FileFontSource fonts(kFixtureFont);
  TempDir dir;
  for (ExportFormat f : kExportFormats) {
    SCOPED_TRACE(ExportFormatName(f));
    std::string path = dir / ("missing/r." + std::string(ExportFormatName(f)));
    try {
      ExportReport(report, f, path, fonts, "t");
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), ErrorKind::Io) << e.what();
    }
  }
}

}  // namespace
}  // namespace kw::report
