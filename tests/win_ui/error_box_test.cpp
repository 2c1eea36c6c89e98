// A malformed report template reported through the standard error box, in each shipped
// language: the reader's reason, the line and the file come in the set's own words.
// So does a failed allocation. Screenshots: screenshots/template-error-<set>.bmp and
// out-of-memory-<set>.bmp.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <string>

#include "base/ui_text.h"
#include "driver.h"
#include "report/model/template_file.h"
#include "session/context.h"
#include "session/lang.h"
#include "ui/win/app.h"

namespace kw {
namespace {

namespace fs = std::filesystem;

std::string EnvDir(const char* name) {
  const char* dir = std::getenv(name);
  return dir ? dir : ".";
}

struct Seen {
  std::wstring text;
  bool answered = false;
  std::string screenshot;
};

DWORD WINAPI AnswerTheBox(void* param) {
  auto* seen = static_cast<Seen*>(param);
  // No window of ours is open beside the box (the driver's own wait posts to one).
  HWND box = nullptr;
  kwtest::WaitFor(
      [&] {
        box = FindWindowW(L"#32770", nullptr);
        DWORD pid = 0;
        if (box) GetWindowThreadProcessId(box, &pid);
        return box && pid == GetCurrentProcessId() && IsWindowVisible(box);
      },
      15000);
  if (!box) return 0;
  kwtest::WaitPainted(box);
  seen->text = kwtest::MessageBoxText(box);
  kwtest::SaveScreenshot(box, seen->screenshot);
  seen->answered = kwtest::AnswerMessageBox(box, IDOK);
  return 0;
}

// Runs `handler` as an event handler of ours: its error shows in the standard error box,
// which is read, shot to `screenshot` and answered.
Seen ReportedBy(const std::function<void()>& handler, const std::string& screenshot) {
  Seen seen;
  seen.screenshot = screenshot;
  HANDLE driver = CreateThread(nullptr, 0, AnswerTheBox, &seen, 0, nullptr);
  EXPECT_NE(driver, nullptr);
  if (!driver) return seen;
  EXPECT_FALSE(ui::Application::instance().runHandler(handler));
  EXPECT_EQ(WaitForSingleObject(driver, 30000), WAIT_OBJECT_0);
  CloseHandle(driver);
  EXPECT_TRUE(seen.answered) << "no error box";
  return seen;
}

TEST(TemplateErrorBox, SpeaksTheInstalledLanguage) {
  struct Set {
    const char* name;  // of the screenshot
    const char* dir;   // under install/Language
    const wchar_t* texts[3];
    const wchar_t* outOfMemory;  // the start of the text for a failed allocation
  } sets[] = {
      {"en",
       "en",
       {L"The report template \"", L"is malformed: line 4: ", L"\"paper\" expects 2 values, found 1."},
       L"Not enough memory to finish the work."},
      {"zh_TW",
       "",
       {L"報表範本「", L"格式錯誤：第 4 行：", L"「paper」需要 2 個值，卻有 1 個。"},
       L"記憶體不足，無法完成工作。"},
  };
  ui::Application& app = ui::Application::instance();
  app.initialise(GetModuleHandleW(nullptr));
  fs::path root = fs::temp_directory_path() / "kw-template-error";
  CreateDirectoryW(kwtest::WinePath(EnvDir("KW_BINARY_DIR") + "/screenshots").c_str(), nullptr);
  for (const Set& set : sets) {
    SCOPED_TRACE(set.name);
    fs::remove_all(root);
    fs::create_directories(root / "Language");
    fs::path source = fs::path(kwtest::WinePath(EnvDir("KW_SOURCE_DIR"))) / "install" / "Language" / set.dir;
    for (const char* file : {"Language.ini", "KWTD08_set.ini"})
      fs::copy_file(source / file, root / "Language" / file);
    sAppPath = root.string() + "\\";
    sProgramId = "KWTD08";
    InstallUiTextSource();
    fs::path bad = root / "KWTD08.fr3";
    std::ofstream(bad) << "kw-report-template 1\nreport \"R\"\n  page \"P\"\n    paper: 210\n";

    std::string shots = EnvDir("KW_BINARY_DIR") + "/screenshots/";
    Seen seen = ReportedBy([&] { report::LoadTemplateFromFile(bad.string()); },
                           shots + "template-error-" + set.name + ".bmp");
    for (const wchar_t* text : set.texts)
      EXPECT_NE(seen.text.find(text), std::wstring::npos) << kwtest::Utf8(seen.text);

    // A failed allocation reads as our own text, never as the library's name for it.
    seen = ReportedBy([] { throw std::bad_alloc(); }, shots + "out-of-memory-" + set.name + ".bmp");
    EXPECT_EQ(seen.text.rfind(set.outOfMemory, 0), 0u) << kwtest::Utf8(seen.text);
    EXPECT_EQ(seen.text.find(L"bad_alloc"), std::wstring::npos) << kwtest::Utf8(seen.text);
  }
  SetUiTextSource({});
  fs::remove_all(root);
}

}  // namespace
}  // namespace kw
