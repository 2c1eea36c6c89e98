// The design button end to end: the designer edits the condition window's own template,
// so the next preview in the same window shows the change.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "driver.h"

#include <winspool.h>

#include "report/design/edit.h"
#include "report/model/template_file.h"
#include "report/win/design_page.h"
#include "report/win/designer_window.h"

namespace kwtest {
namespace {

const wchar_t kCompanyText[] = L"排班表";  // message key "Company", printed by Memo5

std::wstring GenerateRows(Host& host, HWND form) {
  SetFirstRange(form, L"B0002", L"B0002");
  return GenerateData(host, form);
}

// Opens the preview, searches for `text`, closes it; true when the text was found (no
// "not found" box).
bool PreviewFinds(Host& host, HWND form, const wchar_t* text) {
  PostMessageW(Child(form, L"btPreview"), BM_CLICK, 0, 0);
  HWND preview = WaitForTopWindow(host.processId(), L"TReportPreview", 20000);
  if (!preview) {
    ADD_FAILURE() << "no preview";
    return false;
  }
  Sync(preview);
  SendMessageW(Child(preview, L"edFind"), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
  PostMessageW(Child(preview, L"btFind"), BM_CLICK, 0, 0);
  Sync(preview);
  HWND box = host.waitForMessageBox(1500);
  if (box) AnswerMessageBox(box, IDOK);
  PostKey(Child(preview, L"PreviewPages"), VK_ESCAPE);
  WaitFor([&] { return !IsWindow(preview) || !IsWindowVisible(preview); });
  return box == nullptr;
}

TEST(DesignButton, DesignerChangesTheTemplateOfLaterPreviews) {
  if (!RunningAppServer().available) GTEST_SKIP() << "no reference server";
  InstallTree tree("design");
  tree.copyLanguage("zh");
  Host host(tree, L"");
  HWND form = host.waitForForm();
  ASSERT_NE(form, nullptr) << host.log();

  PostMessageW(Child(form, L"btDesign"), BM_CLICK, 0, 0);
  Sync(form);
  EXPECT_EQ(host.waitForMessageBox(500), nullptr);
  EXPECT_FALSE(FindWindowW(L"TReportDesigner", nullptr)) << "no designer before data generation";

  ASSERT_EQ(GenerateRows(host, form), L"報表資料已產生完成！");
  EXPECT_TRUE(PreviewFinds(host, form, kCompanyText)) << "the default template prints the Company text";

  PostMessageW(Child(form, L"btDesign"), BM_CLICK, 0, 0);
  HWND designer = WaitForTopWindow(host.processId(), L"TReportDesigner", 20000);
  ASSERT_NE(designer, nullptr);
  Sync(designer);
  SaveScreenshot(designer, std::string(std::getenv("KW_BINARY_DIR") ? std::getenv("KW_BINARY_DIR") : ".") +
                               "/screenshots/designer-from-window.bmp");
  // Memo5, on the page outside the bands: 86 + 10 mm from the left, 3.5 + 5 mm from the top,
  // 20 x 12 mm; the page shows 1/96 inch units at 100 % behind the ruler and a margin.
  HWND page = Child(designer, L"DesignPage");
  auto px = [](double mm) { return static_cast<int>(mm * 96.0 / 25.4) + 30; };
  LPARAM at = MAKELPARAM(px(96 + 10), px(8.5 + 6));
  PostMessageW(page, WM_LBUTTONDOWN, MK_LBUTTON, at);
  PostMessageW(page, WM_LBUTTONUP, 0, at);
  PostKey(page, VK_DELETE);
  Sync(designer);
  PostMessageW(Child(designer, L"btCloseDesigner"), BM_CLICK, 0, 0);
  HWND ask = host.waitForMessageBox();
  ASSERT_NE(ask, nullptr) << "closing with unsaved changes asks whether to save them";
  AnswerMessageBox(ask, IDNO);
  ASSERT_TRUE(WaitFor([&] { return !IsWindow(designer) || !IsWindowVisible(designer); }));

  EXPECT_FALSE(PreviewFinds(host, form, kCompanyText)) << "the deleted memo is gone from the preview";
  PostMessageW(Child(form, L"btClose"), BM_CLICK, 0, 0);
  EXPECT_EQ(host.wait(), 0) << host.log();
}

TEST(DesignButton, TemplateSavedFromTheDesignerIsLoadedAtTheNextStartUp) {
  if (!RunningAppServer().available) GTEST_SKIP() << "no reference server";
  InstallTree tree("design-save");
  tree.copyLanguage("zh");
  {
    Host host(tree, L"");
    HWND form = host.waitForForm();
    ASSERT_NE(form, nullptr) << host.log();
    ASSERT_EQ(GenerateRows(host, form), L"報表資料已產生完成！");
    PostMessageW(Child(form, L"btDesign"), BM_CLICK, 0, 0);
    HWND designer = WaitForTopWindow(host.processId(), L"TReportDesigner", 20000);
    ASSERT_NE(designer, nullptr);
    Sync(designer);
    HWND page = Child(designer, L"DesignPage");
    auto px = [](double mm) { return static_cast<int>(mm * 96.0 / 25.4) + 30; };
    LPARAM at = MAKELPARAM(px(96 + 10), px(8.5 + 6));
    PostMessageW(page, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(page, WM_LBUTTONUP, 0, at);
    PostKey(page, VK_DELETE);
    Sync(designer);
    PostMessageW(Child(designer, L"btSaveAs"), BM_CLICK, 0, 0);
    HWND dialog = WaitForFileDialog(host.processId());
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(ConfirmFileDialog(dialog, tree.path(L"c_rpt\\KWTD08.fr3")));
    Sync(designer);
    PostMessageW(Child(designer, L"btCloseDesigner"), BM_CLICK, 0, 0);
    EXPECT_EQ(host.waitForMessageBox(1000), nullptr) << "saved: nothing to ask";
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(designer) || !IsWindowVisible(designer); }));
    PostMessageW(Child(form, L"btClose"), BM_CLICK, 0, 0);
    EXPECT_EQ(host.wait(), 0) << host.log();
  }
  // The next start-up loads the saved file, and the preview is the designer's.
  Host host(tree, L"");
  HWND form = host.waitForForm();
  ASSERT_NE(form, nullptr) << "the saved template loads at start-up: " << host.log();
  ASSERT_EQ(GenerateRows(host, form), L"報表資料已產生完成！");
  EXPECT_FALSE(PreviewFinds(host, form, kCompanyText));
  PostMessageW(Child(form, L"btClose"), BM_CLICK, 0, 0);
  EXPECT_EQ(host.wait(), 0) << host.log();
}

// The left edges of the printed copies of one object in a saved prepared report (the
// preview's own file format: "s" style lines naming the object, "o" object lines).
std::vector<double> PrintedLefts(const std::string& unixPath, const std::string& object) {
  std::ifstream in(unixPath);
  std::vector<double> lefts;
  std::string line;
  int style = -1, wanted = -1;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string x; std::getline(fields, x, '\t');) f.push_back(x);
    if (f.empty()) continue;
    if (f[0] == "s") {
      ++style;
      if (f.size() > 2 && f[2] == object) wanted = style;
    } else if (f[0] == "o" && f.size() > 3 && std::atoi(f[1].c_str()) == wanted) {
      lefts.push_back(std::atof(f[2].c_str()));
    }
  }
  return lefts;
}

// Opens the preview, saves the prepared pages to `path` (Windows form), closes it.
void SavePreview(Host& host, HWND form, const std::wstring& path) {
  PostMessageW(Child(form, L"btPreview"), BM_CLICK, 0, 0);
  HWND preview = WaitForTopWindow(host.processId(), L"TReportPreview", 20000);
  ASSERT_NE(preview, nullptr);
  Sync(preview);
  PostMessageW(Child(preview, L"btSave"), BM_CLICK, 0, 0);
  HWND dialog = WaitForFileDialog(host.processId());
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(ConfirmFileDialog(dialog, path));
  Sync(preview);
  PostKey(Child(preview, L"PreviewPages"), VK_ESCAPE);
  ASSERT_TRUE(WaitFor([&] { return !IsWindow(preview) || !IsWindowVisible(preview); }));
}

TEST(DesignButton, MemoMovedWithTheKeyboardMovesOnThePreviewPage) {
  if (!RunningAppServer().available) GTEST_SKIP() << "no reference server";
  const char* src = std::getenv("KW_SOURCE_DIR");
  ASSERT_NE(src, nullptr);
  using namespace kw::report;
  Template tpl = LoadTemplateFromFile(std::string(src) + "/install/c_rpt/KWTD08.fr3");
  RectF r = ObjectRect(tpl.pages[0], tpl.findBand("MasterData1"), *tpl.findObject("Memo4"));

  InstallTree tree("design-move");
  tree.copyLanguage("zh");
  Host host(tree, L"");
  HWND form = host.waitForForm();
  ASSERT_NE(form, nullptr) << host.log();
  ASSERT_EQ(GenerateRows(host, form), L"報表資料已產生完成！");
  SavePreview(host, form, tree.path(L"before.kwp"));

  PostMessageW(Child(form, L"btDesign"), BM_CLICK, 0, 0);
  HWND designer = WaitForTopWindow(host.processId(), L"TReportDesigner", 20000);
  ASSERT_NE(designer, nullptr);
  Sync(designer);
  HWND page = Child(designer, L"DesignPage");
  LPARAM at = MAKELPARAM(kDesignRuler + kDesignPad + static_cast<int>(r.left + r.width / 2),
                         kDesignRuler + kDesignPad + static_cast<int>(r.top + r.height / 2));
  PostMessageW(page, WM_LBUTTONDOWN, MK_LBUTTON, at);
  PostMessageW(page, WM_LBUTTONUP, 0, at);
  for (int i = 0; i < 12; ++i) PostKey(page, VK_RIGHT);
  Sync(designer);  // the designer has handled every key press
  PostMessageW(Child(designer, L"btCloseDesigner"), BM_CLICK, 0, 0);
  HWND ask = host.waitForMessageBox();
  ASSERT_NE(ask, nullptr);
  AnswerMessageBox(ask, IDNO);
  ASSERT_TRUE(WaitFor([&] { return !IsWindow(designer) || !IsWindowVisible(designer); }));
  SavePreview(host, form, tree.path(L"after.kwp"));
  PostMessageW(Child(form, L"btClose"), BM_CLICK, 0, 0);
  EXPECT_EQ(host.wait(), 0) << host.log();

  std::string base = Utf8(tree.root()).substr(2);  // "Z:" off, back to a Unix path
  for (char& c : base)
    if (c == '\\') c = '/';
  std::vector<double> before = PrintedLefts(base + "before.kwp", "Memo4");
  std::vector<double> after = PrintedLefts(base + "after.kwp", "Memo4");
  ASSERT_FALSE(before.empty());
  ASSERT_EQ(before.size(), after.size()) << "one copy per row, before and after";
  for (size_t i = 0; i < before.size(); ++i) EXPECT_NEAR(after[i] - before[i], 12.0, 0.01) << i;
}

// The records of a saved prepared report: each printed copy of `object` as (style index,
// text), and each style of that name as (index, fill).
struct Printed {
  std::vector<std::pair<int, std::string>> copies;
  std::vector<std::pair<int, long>> styles;
};

Printed PrintedCopies(const std::string& unixPath, const std::string& object) {
  std::ifstream in(unixPath);
  Printed out;
  std::string line;
  int style = -1;
  std::vector<int> wanted;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string x; std::getline(fields, x, '\t');) f.push_back(x);
    if (f.empty()) continue;
    if (f[0] == "s") {
      ++style;
      if (f.size() > 6 && f[2] == object) out.styles.push_back({style, std::atol(f[6].c_str())});
    } else if (f[0] == "o" && f.size() > 6) {
      int s = std::atoi(f[1].c_str());
      for (const auto& st : out.styles)
        if (st.first == s) out.copies.push_back({s, f[6]});
    }
  }
  return out;
}

// A template with the engine's new features (a highlighted memo, a growing memo, a count
// and a sum per group in a group footer) opened in the designer, saved as the installation's
// template, loaded at the next start-up, previewed and printed.
TEST(DesignButton, TemplateWithHighlightGrowingMemoAndGroupSumIsSavedReloadedPreviewedAndPrinted) {
  if (!RunningAppServer().available) GTEST_SKIP() << "no reference server";
  wchar_t printer[256];
  DWORD size = 256;
  const char* printDir = std::getenv("KW_PRINT_DIR");
  if (!GetDefaultPrinterW(printer, &size) || !printDir || !*printDir) GTEST_SKIP() << "no default printer";
  const char* src = std::getenv("KW_SOURCE_DIR");
  ASSERT_NE(src, nullptr);
  using namespace kw::report;
  Document doc(LoadTemplateFromFile(std::string(src) + "/install/c_rpt/KWTD08.fr3"));
  doc.setProperty("Memo3", "Highlight.Condition", "Trim(<frxDBDataset1.\"NC008\">) = 'N'");
  doc.setProperty("Memo3", "Highlight.Fill", "#FFFF00");
  doc.setProperty("frxDBDataset1NC009", "CanGrow", "true");
  std::string footer = doc.insertBand(BandKind::GroupFooter, MmToUnits(8));
  std::string count = doc.insertMemo(
      footer, RectF{0, 0, MmToUnits(60), MmToUnits(6)},
      "Rows: [Count(MasterData1)] Sum: [Sum(Length(Trim(<frxDBDataset1.\"MH001\">)), MasterData1)]");

  InstallTree tree("design-features");
  tree.copyLanguage("zh");
  SaveTemplateToFile(doc.model(), Utf8(tree.path(L"features.fr3")));
  {
    Host host(tree, L"");
    HWND form = host.waitForForm();
    ASSERT_NE(form, nullptr) << host.log();
    ASSERT_EQ(GenerateRows(host, form), L"報表資料已產生完成！");
    PostMessageW(Child(form, L"btDesign"), BM_CLICK, 0, 0);
    HWND designer = WaitForTopWindow(host.processId(), L"TReportDesigner", 20000);
    ASSERT_NE(designer, nullptr);
    Sync(designer);
    PostMessageW(Child(designer, L"btOpen"), BM_CLICK, 0, 0);
    HWND dialog = WaitForFileDialog(host.processId());
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(ConfirmFileDialog(dialog, tree.path(L"features.fr3")));
    Sync(designer);
    PostMessageW(Child(designer, L"btSaveAs"), BM_CLICK, 0, 0);
    dialog = WaitForFileDialog(host.processId());
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(ConfirmFileDialog(dialog, tree.path(L"c_rpt\\KWTD08.fr3")));
    Sync(designer);
    PostMessageW(Child(designer, L"btCloseDesigner"), BM_CLICK, 0, 0);
    EXPECT_EQ(host.waitForMessageBox(1000), nullptr) << "saved: nothing to ask";
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(designer) || !IsWindowVisible(designer); }));
    PostMessageW(Child(form, L"btClose"), BM_CLICK, 0, 0);
    EXPECT_EQ(host.wait(), 0) << host.log();
  }
  std::string base = Utf8(tree.root()).substr(2);  // "Z:" off, back to a Unix path
  for (char& c : base)
    if (c == '\\') c = '/';
  EXPECT_TRUE(LoadTemplateFromFile(Utf8(tree.path(L"c_rpt\\KWTD08.fr3"))) == doc.model())
      << "the designer saved it as opened";

  int pdfsBefore = CountPdfs(printDir);
  Host host(tree, L"");
  HWND form = host.waitForForm();
  ASSERT_NE(form, nullptr) << "the saved template loads at start-up: " << host.log();
  ASSERT_EQ(GenerateRows(host, form), L"報表資料已產生完成！");
  SavePreview(host, form, tree.path(L"features.kwp"));
  // Printed from the preview to the default printer (the PDF printer here).
  PostMessageW(Child(form, L"btPreview"), BM_CLICK, 0, 0);
  HWND preview = WaitForTopWindow(host.processId(), L"TReportPreview", 20000);
  ASSERT_NE(preview, nullptr);
  Sync(preview);
  PostMessageW(Child(preview, L"btPrint"), BM_CLICK, 0, 0);
  HWND print = host.waitForMessageBox(15000);
  ASSERT_NE(print, nullptr) << "the print dialog opens";
  Sync(preview);
  ASSERT_TRUE(WaitFor([&] {
    HWND printers = GetDlgItem(print, 0x473);
    return printers && SendMessageW(printers, CB_GETCOUNT, 0, 0) > 0;
  }));
  PostMessageW(print, WM_COMMAND, IDOK, 0);
  ASSERT_TRUE(WaitFor([&] { return !IsWindow(print) || !IsWindowVisible(print); }, 15000));
  // The preview prints on its own thread's time: the job is spooled before it answers again.
  EXPECT_TRUE(WaitFor([&] { return CountPdfs(printDir) > pdfsBefore; }, 90000))
      << "a printed PDF appears in " << printDir;
  Sync(preview);
  PostKey(Child(preview, L"PreviewPages"), VK_ESCAPE);
  WaitFor([&] { return !IsWindow(preview) || !IsWindowVisible(preview); });
  PostMessageW(Child(form, L"btClose"), BM_CLICK, 0, 0);
  EXPECT_EQ(host.wait(), 0) << host.log();

  // Each group's footer counts its rows: together, every row printed.
  Printed rows = PrintedCopies(base + "features.kwp", "Memo4");
  Printed counts = PrintedCopies(base + "features.kwp", count);
  ASSERT_FALSE(rows.copies.empty());
  ASSERT_FALSE(counts.copies.empty()) << "the group footer printed";
  // The rows are of code B0002: their codes' lengths sum to five a row.
  int total = 0;
  for (const auto& c : counts.copies) {
    int n = -1, sum = -1;
    ASSERT_EQ(std::sscanf(c.second.c_str(), "Rows: %d Sum: %d", &n, &sum), 2) << c.second;
    EXPECT_EQ(sum, 5 * n) << c.second;
    total += n;
  }
  EXPECT_EQ(total, static_cast<int>(rows.copies.size()));
  // Night shifts print Memo3 in the highlight's fill, day shifts without it.
  Printed shifts = PrintedCopies(base + "features.kwp", "Memo3");
  ASSERT_FALSE(shifts.copies.empty());
  for (const auto& c : shifts.copies) {
    long fill = -1;
    for (const auto& st : shifts.styles)
      if (st.first == c.first) fill = st.second;
    bool night = c.second == "夜班";
    EXPECT_EQ(fill == static_cast<long>(Rgb(255, 255, 0)), night) << c.second << " fill " << fill;
  }
}

}  // namespace
}  // namespace kwtest
