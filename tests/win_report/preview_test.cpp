// The report end to end: the reference host runs the plug-in under Wine against the
// reference server; the tests press the preview and design buttons of the condition window
// and read the preview window back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "driver.h"

namespace kwtest {
namespace {

const wchar_t kPreviewClass[] = L"TReportPreview";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string SourceDir() {
  const char* d = std::getenv("KW_SOURCE_DIR");
  return d ? d : "";
}

// The pages of the default template for the seven shift rows of B0002 in the sample data,
// worked out by hand: every row has another date, so each starts a group of its own. A
// page of 297 mm with 5 mm margins leaves 18.9 .. 1103.6 units; the page header takes
// 83.1, each row a group header of 155.0 and a master band of 385.5. A second group's
// header would fit below the first (642.5 + 155.0) but not its row, and a header goes to
// the next page with its first row: one group per page, [GH MD] x 7.
constexpr int kPagesOfSevenSeparateRows = 7;

// The page count label of the installed (Traditional Chinese) set: "共 {1} 頁".
std::wstring PageCountLabel(int pages) { return L"共 " + std::to_wstring(pages) + L" 頁"; }

class Report : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = RunningAppServer();
    if (!server_.available) GTEST_SKIP() << "no reference server (run under with-appserver.sh)";
  }

  InstallTree tree(const char* name) {
    InstallTree t(name);
    t.copyLanguage("zh");
    WriteClientSettings(t, server_.port, server_.guid);
    return t;
  }

  AppServer server_;
};

HWND OpenPreview(Host& host, HWND form) {
  PostMessageW(Child(form, L"btPreview"), BM_CLICK, 0, 0);
  return WaitForTopWindow(host.processId(), kPreviewClass, 20000);
}

// The preview's page count label.
std::wstring PageCountText(HWND preview) { return TextOf(Child(preview, L"lbPageCount")); }

void ClosePreview(Host& host, HWND preview) {
  PostKey(Child(preview, L"PreviewPages"), VK_ESCAPE);
  EXPECT_TRUE(NoTopWindowFor(host.processId(), kPreviewClass, 0) ||
              WaitFor([&] { return !IsWindowVisible(preview); }, 5000));
}

void CloseForm(Host& host, HWND form) {
  PostMessageW(Child(form, L"btClose"), BM_CLICK, 0, 0);
  EXPECT_EQ(host.wait(), 0) << host.log();
}

TEST_F(Report, PreviewShowsThePagesOfTheRowsRendersClosesAndStartsAgain) {
  InstallTree t = tree("preview");
  Host host(t, L"");
  HWND form = host.waitForForm();
  ASSERT_NE(form, nullptr) << host.log();
  SetFirstRange(form, L"B0002", L"B0002");
  ASSERT_EQ(GenerateData(host, form), L"報表資料已產生完成！");

  // The sample data holds seven valid shift rows of B0002, each on another date.
  std::wstring expected = PageCountLabel(kPagesOfSevenSeparateRows);
  HWND preview = OpenPreview(host, form);
  ASSERT_NE(preview, nullptr) << host.log();
  EXPECT_EQ(PageCountText(preview), expected);
  EXPECT_EQ(TextOf(Child(preview, L"edPage")), L"1");
  EXPECT_NE(TextOf(preview).find(L"100%"), std::wstring::npos) << "opens at 100 %";
  Sync(preview);
  EXPECT_TRUE(WaitPainted(preview)) << "the preview paints its page";
  const char* bin = std::getenv("KW_BINARY_DIR");
  if (bin) {
    std::string dir = std::string(bin) + "/screenshots";
    CreateDirectoryW(WinePath(dir).c_str(), nullptr);
    SaveScreenshot(preview, dir + "/report-page1.bmp");
  }

  // Navigation: End, then PgUp, then Home.
  HWND pages = Child(preview, L"PreviewPages");
  PostKey(pages, VK_END);
  Sync(preview);
  EXPECT_EQ(TextOf(Child(preview, L"edPage")), std::to_wstring(kPagesOfSevenSeparateRows));
  PostKey(pages, VK_HOME);
  Sync(preview);
  EXPECT_EQ(TextOf(Child(preview, L"edPage")), L"1");

  ClosePreview(host, preview);
  EXPECT_TRUE(IsWindowEnabled(form)) << "the condition window is usable again";

  // A second preview prepares anew from the same rows.
  preview = OpenPreview(host, form);
  ASSERT_NE(preview, nullptr) << host.log();
  EXPECT_EQ(PageCountText(preview), expected);
  ClosePreview(host, preview);
  CloseForm(host, form);
}

TEST_F(Report, PreviewAndDesignDoNothingWithoutRows) {
  InstallTree t = tree("norows");
  Host host(t, L"");
  HWND form = host.waitForForm();
  ASSERT_NE(form, nullptr) << host.log();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "before any data generation" : "after an empty one");
    PostMessageW(Child(form, L"btPreview"), BM_CLICK, 0, 0);
    PostMessageW(Child(form, L"btDesign"), BM_CLICK, 0, 0);
    Sync(form);
    EXPECT_TRUE(NoTopWindowFor(host.processId(), kPreviewClass, 1500));
    EXPECT_EQ(host.waitForMessageBox(300), nullptr);
    if (round == 0) {
      SetFirstRange(form, L"Z9999", L"Z9999");
      ASSERT_EQ(GenerateData(host, form), L"查無符合條件的資料！");
    }
  }
  CloseForm(host, form);
}

TEST_F(Report, TemplateFileOfTheInstallationIsUsedAndFindMarksItsText) {
  std::string tpl = ReadFile(SourceDir() + "/report/model/templates/default.fr3");
  ASSERT_FALSE(tpl.empty());
  size_t at = tpl.find("MYDID007");
  ASSERT_NE(at, std::string::npos);
  tpl.replace(at, 8, "CHANGED1");
  InstallTree t = tree("template");
  t.writeFile(L"c_rpt\\KWTD08.fr3", tpl);
  Host host(t, L"");
  HWND form = host.waitForForm();
  ASSERT_NE(form, nullptr) << host.log();
  SetFirstRange(form, L"B0002", L"B0002");
  ASSERT_EQ(GenerateData(host, form), L"報表資料已產生完成！");
  HWND preview = OpenPreview(host, form);
  ASSERT_NE(preview, nullptr) << host.log();

  HWND find = Child(preview, L"edFind");
  SendMessageW(find, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"changed1"));
  PostMessageW(Child(preview, L"btFind"), BM_CLICK, 0, 0);
  Sync(preview);
  EXPECT_EQ(host.waitForMessageBox(800), nullptr) << "the changed text is on the pages";

  SendMessageW(find, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"NOSUCHTEXT"));
  PostMessageW(Child(preview, L"btFind"), BM_CLICK, 0, 0);
  HWND box = host.waitForMessageBox();
  ASSERT_NE(box, nullptr);
  EXPECT_NE(MessageBoxText(box).find(L"NOSUCHTEXT"), std::wstring::npos);
  AnswerMessageBox(box, IDOK);
  ClosePreview(host, preview);
  CloseForm(host, form);
}

// The program's language file of the installation with some lines of its [message]
// section replaced or added (UTF-16, as installed).
void WriteMessages(InstallTree& t, const std::vector<std::pair<std::wstring, std::wstring>>& lines) {
  std::string bytes = ReadFile(SourceDir() + "/install/Language/KWTD08_set.ini");
  ASSERT_GT(bytes.size(), 2u);
  std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data() + 2), (bytes.size() - 2) / 2);
  size_t section = text.find(L"[message]");
  ASSERT_NE(section, std::wstring::npos);
  for (const auto& [key, value] : lines) {
    size_t at = text.find(L"\n" + key + L"=", section);
    if (at == std::wstring::npos) {
      at = text.find(L'\n', section) + 1;
      text.insert(at, key + L"=" + value + L"\r\n");
    } else {
      size_t end = text.find(L'\n', at + 1);
      text.replace(at + 1, end - at - 1, key + L"=" + value + L"\r");
    }
  }
  t.writeFile(L"Language\\KWTD08_set.ini",
              "\xFF\xFE" + std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2));
}

// Whether the preview's pages hold `text`: the find box finds it without a message.
bool PagesHold(Host& host, HWND preview, const std::wstring& text) {
  SendMessageW(Child(preview, L"edFind"), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  PostMessageW(Child(preview, L"btFind"), BM_CLICK, 0, 0);
  Sync(preview);
  HWND box = host.waitForMessageBox(800);
  if (!box) return true;
  AnswerMessageBox(box, IDOK);
  return false;
}

// The window's variable callback through the real window: asked before the template's own
// variables, CompanyName answered even when empty, TitleNane even when its text is empty,
// a blank text no answer, a name in other letter case a message key, blanks kept, and the
// answers kept for one preparation only.
TEST_F(Report, VariableCallbackRulesThroughTheWindow) {
  std::string tpl = ReadFile(SourceDir() + "/report/model/templates/default.fr3");
  size_t at = tpl.find("MYDID007");
  ASSERT_NE(at, std::string::npos);
  tpl.replace(at, 8, "CN=[CompanyName];TN=[TitleNane];BL=[Blank];LC=[companyName];SP=[Spaced];BO=[Both];");
  at = tpl.find("  data-page:");
  ASSERT_NE(at, std::string::npos);
  tpl.insert(at,
             "  variable: \"CompanyName\" \"'tpl'\"\n  variable: \"TitleNane\" \"'tpl'\"\n"
             "  variable: \"Blank\" \"'tpl'\"\n  variable: \"Both\" \"'tpl'\"\n");
  InstallTree t = tree("variables");
  t.writeFile(L"c_rpt\\KWTD08.fr3", tpl);
  WriteMessages(t, {{L"TitleNane", L""},
                    {L"Blank", L"\"   \""},
                    {L"companyName", L"from language"},
                    {L"Spaced", L"\"  sp  \""},
                    {L"Both", L"language"}});
  Host host(t, L"--e2 str:NOCOMPANY");
  HWND form = host.waitForForm();
  ASSERT_NE(form, nullptr) << host.log();
  SetFirstRange(form, L"B0002", L"B0002");
  ASSERT_EQ(GenerateData(host, form), L"報表資料已產生完成！");
  HWND preview = OpenPreview(host, form);
  ASSERT_NE(preview, nullptr) << host.log();
  for (const wchar_t* text :
       {L"CN=;", L"TN=;", L"BL=tpl;", L"LC=from language;", L"SP=  sp  ;", L"BO=language;"})
    EXPECT_TRUE(PagesHold(host, preview, text)) << Utf8(text);
  ClosePreview(host, preview);

  // An edited language file is seen by the next preview.
  WriteMessages(t, {{L"Spaced", L"\"  edited  \""}});
  preview = OpenPreview(host, form);
  ASSERT_NE(preview, nullptr) << host.log();
  EXPECT_TRUE(PagesHold(host, preview, L"SP=  edited  ;"));
  ClosePreview(host, preview);
  CloseForm(host, form);
}

TEST_F(Report, AnErrorOfTheReportRunReachesTheErrorBoxAndTheWindowStays) {
  std::string tpl = ReadFile(SourceDir() + "/report/model/templates/default.fr3");
  size_t at = tpl.find("MYDID007");
  ASSERT_NE(at, std::string::npos);
  tpl.replace(at, 8, "[NoSuchName]");
  InstallTree t = tree("runerror");
  t.writeFile(L"c_rpt\\KWTD08.fr3", tpl);
  Host host(t, L"");
  HWND form = host.waitForForm();
  ASSERT_NE(form, nullptr) << host.log();
  SetFirstRange(form, L"B0002", L"B0002");
  ASSERT_EQ(GenerateData(host, form), L"報表資料已產生完成！");
  PostMessageW(Child(form, L"btPreview"), BM_CLICK, 0, 0);
  HWND box = host.waitForMessageBox();
  ASSERT_NE(box, nullptr);
  EXPECT_NE(MessageBoxText(box).find(L"NoSuchName"), std::wstring::npos) << Utf8(MessageBoxText(box));
  AnswerMessageBox(box, IDOK);
  EXPECT_TRUE(NoTopWindowFor(host.processId(), kPreviewClass, 500));
  EXPECT_TRUE(IsWindowVisible(form));
  CloseForm(host, form);
}

TEST_F(Report, MalformedTemplateFileEndsTheStartUpQuietly) {
  InstallTree t = tree("badtemplate");
  t.writeFile(L"c_rpt\\KWTD08.fr3", "this is no template\n");
  Host host(t, L"");
  std::vector<std::wstring> boxes;
  EXPECT_EQ(host.waitNotingMessageBoxes(&boxes, 30000), 0) << host.log();
  EXPECT_TRUE(boxes.empty()) << "a message box appeared: " << Utf8(boxes.front());
  std::string log = host.log();
  EXPECT_NE(log.find("notify wparam=0"), std::string::npos) << log;
}

}  // namespace
}  // namespace kwtest
