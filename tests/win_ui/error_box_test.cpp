// A malformed report template reported through the standard error box, in each shipped
// language: the reader's reason, the line and the file come in the set's own words.
// Screenshots: screenshots/template-error-<set>.bmp.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/ui_text.h"
#include "driver.h"
#include "report/template_file.h"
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

TEST(TemplateErrorBox, SpeaksTheInstalledLanguage) {
  struct Set {
    const char* name;  // of the screenshot
    const char* dir;   // under install/Language
    const wchar_t* texts[3];
  } sets[] = {
      {"en",
       "en",
       {L"The report template \"", L"is malformed: line 4: ", L"\"paper\" expects 2 values, found 1."}},
      {"zh_TW", "", {L"報表範本「", L"格式錯誤：第 4 行：", L"「paper」需要 2 個值，卻有 1 個。"}},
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

    Seen seen;
    seen.screenshot = EnvDir("KW_BINARY_DIR") + "/screenshots/template-error-" + set.name + ".bmp";
    HANDLE driver = CreateThread(nullptr, 0, AnswerTheBox, &seen, 0, nullptr);
    ASSERT_NE(driver, nullptr);
    bool ok = app.runHandler([&] { report::LoadTemplateFromFile(bad.string()); });
    EXPECT_EQ(WaitForSingleObject(driver, 30000), WAIT_OBJECT_0);
    CloseHandle(driver);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(seen.answered) << "no error box";
    for (const wchar_t* text : set.texts)
      EXPECT_NE(seen.text.find(text), std::wstring::npos) << kwtest::Utf8(seen.text);
  }
  SetUiTextSource({});
  fs::remove_all(root);
}

}  // namespace
}  // namespace kw
