// The one entry of the preview's export: each format writes its files, named as the
// preview's dialog and quick export expect.
#include <algorithm>
#include <filesystem>
#include <sstream>

#include "base/error.h"
#include "export_fixture.h"
#include "report/export/export_pdf.h"
#include "report/export/export_report.h"
#include "report/pages/page_store.h"
#include "tests/support/ui_texts.h"

namespace kw::report {
namespace {

using namespace kw::report::testing;

TEST(ExportReport, EveryFormatWritesItsFiles) {
  PreparedReport report = SampleReport();
  // The Png row below lists one file per page, r-1 to r-3, so its expectations hold only for
  // exactly three pages.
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
    // For Png the path passed in is r.png, yet the expected names are r-1.png and on: the page
    // number goes in before the extension. The other formats write to the path itself.
    std::string path = dir / WithExportExtension("r", c.format);
    std::vector<std::string> written = ExportReport(report, c.format, path, fonts, "班別報表");
    std::vector<std::string> expected;
    for (const std::string& f : c.files) expected.push_back(dir / f);
    // Compares order as well as names, so the images have to be reported in page order.
    EXPECT_EQ(written, expected);
    for (const std::string& f : expected) EXPECT_TRUE(std::filesystem::exists(f)) << f;
    // rfind with position 0 tries the match at the start only: 0 means the file begins with these
    // bytes, anything else gives npos.
    EXPECT_EQ(ReadFile(expected.front()).rfind(c.starts, 0), 0u);
  }
  // Reads the r.pdf that the loop's Pdf round left in the folder, so it has to come after the loop
  // and before `dir` goes.
  EXPECT_NE(RunTool("pdfinfo " + (dir / "r.pdf")).find("班別報表"), std::string::npos) << "the title";
}

TEST(ExportReport, AFolderThatDoesNotExistIsAnIoError) {
  PreparedReport report = SampleReport();
  FileFontSource fonts(kFixtureFont);
  TempDir dir;
  for (ExportFormat f : kExportFormats) {
    SCOPED_TRACE(ExportFormatName(f));
    // Nothing creates "missing", so each format fails whatever the file is called; the format's
    // name serves as a handy extension.
    std::string path = dir / ("missing/r." + std::string(ExportFormatName(f)));
    try {
      ExportReport(report, f, path, fonts, "t");
      // Records the failure without throwing, so the remaining formats are still tried.
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), ErrorKind::Io) << e.what();
    }
  }
}

// The user reads why in the installation's language: the file, and the system's or the
// workbook writer's reason where there is one, go into the translated text as details.
TEST(ExportReport, ItsErrorsComeFromTheLanguageTexts) {
  kw::testing::ScopedUiTexts texts({
      {"ExportCannotCreate", "無法建立 {1}"},
      {"ExportCannotWrite", "無法寫入 {1}"},
      {"ExportCannotWriteReason", "{2}，無法寫入 {1}"},
  });
  PreparedReport report = SampleReport();
  FileFontSource fonts(kFixtureFont);
  TempDir dir;
  for (ExportFormat f : kExportFormats) {
    SCOPED_TRACE(ExportFormatName(f));
    std::string folder = dir / "missing";
    try {
      ExportReport(report, f, folder + "/r." + ExportFormatName(f), fonts, "t");
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      std::string what = e.what();
      // Two shapes pass: a text that starts with the translation, or one with the reason first,
      // such as "X，無法寫入 <folder>/r...". The reason's own wording is left open.
      EXPECT_TRUE(what.rfind("無法", 0) == 0 || what.find("，無法寫入 " + folder) != std::string::npos)
          << what;
      // The first shape above does not look at the path, so it is checked here for both.
      EXPECT_NE(what.find(folder), std::string::npos) << what;
    }
  }
}

// The files in a folder, by name.
std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // directory_iterator gives no fixed order; sorting makes the list comparable.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ExportReport, ACancelledExportLeavesNoPartialFileAndTheOldOneAsItWas) {
  PreparedReport report = SampleReport();
  FileFontSource fonts(kFixtureFont);
  for (ExportFormat f : {ExportFormat::Pdf, ExportFormat::Sheet, ExportFormat::Png}) {
    SCOPED_TRACE(ExportFormatName(f));
    // Made anew each round: the path depends on the test's name alone, and the constructor empties
    // it, so one format's files can't show up in the next one's listing.
    TempDir dir;
    std::string path = dir / WithExportExtension("r", f);
    WriteFileForTest(path, "earlier");
    std::size_t seen = 0;
    auto cancelOnPage2 = [&](std::size_t done) {
      // Noted before the throw, so `seen` also shows that no later page was reported after the
      // cancel.
      seen = done;
      if (done == 2) throw Cancelled();
    };
    EXPECT_THROW(ExportReport(report, f, path, fonts, "t", cancelOnPage2), Cancelled);
    EXPECT_EQ(seen, 2u);
    EXPECT_EQ(ReadFile(path), "earlier");
    // Only the earlier file may remain. For Png this is what would reveal a leftover r-1.png,
    // since pages don't go to r.png. The empty name yields the folder itself as a string.
    EXPECT_EQ(FilesIn(dir / ""), std::vector<std::string>{std::filesystem::path(path).filename().string()});
  }
}

TEST(ExportReport, FromTheSpooledStoreTheSameAsFromMemory) {
  PreparedReport report = SampleReport();
  PageStore store(1);
  for (const auto& s : report.styles) store.addStyle(s);
  // Adds a copy, because `report` is still written from memory below.
  for (const auto& p : report.pages) store.addPage(PreparedPage(p));
  store.finish();
  FileFontSource fonts(kFixtureFont);
  PdfInfo info;
  // Both runs share this one info with a set time, so it can't make their bytes differ.
  info.created = 1700000000;
  std::ostringstream fromMemory, fromStore;
  std::vector<std::size_t> progress;
  WritePdf(report, fonts, info, fromMemory);
  WritePdf(store, fonts, info, fromStore, [&](std::size_t n) { progress.push_back(n); });
  EXPECT_EQ(fromStore.str(), fromMemory.str());
  // One call per page, counted from 1, in order.
  EXPECT_EQ(progress, (std::vector<std::size_t>{1, 2, 3}));
}

}  // namespace
}  // namespace kw::report
