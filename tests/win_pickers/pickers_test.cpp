// The condition window's picker buttons and range check, end to end: the reference host
// runs the plug-in under Wine against the reference application server, with a test
// double of the picker libraries (picker_double.cpp) or the reference libraries in c_pkg.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cwchar>
#include <map>
#include <string>
#include <vector>

#include "driver.h"

namespace kwtest {
namespace {

// What tree() puts under a picker's name in c_pkg. None copies nothing, so the plug-in finds no
// library there; the other three copy a built DLL, and Double and NoExport use the same file for
// both pickers.
enum class Library { None, Double, NoExport, Reference };

// Falls back to the current directory when KW_BINARY_DIR is not set. The path goes through
// WinePath because CopyFileW needs it in Windows form.
std::wstring BuildFile(const std::string& relative) {
  const char* dir = std::getenv("KW_BINARY_DIR");
  return WinePath(std::string(dir ? dir : ".") + "/" + relative);
}

class Pickers : public ::testing::Test {
 protected:
  // GTEST_SKIP in SetUp also skips the test body, so the tests can use the server's port, guid and
  // record path without checking that a server is there.
  void SetUp() override {
    server_ = RunningAppServer();
    if (!server_.available) GTEST_SKIP() << "no reference server (run under with-appserver.sh)";
  }

  // A tree whose c_pkg holds `find` as FindWindow.DLL and `date` as DateWindow.dll, with
  // the language set `lang`.
  InstallTree tree(const char* name, Library find, Library date, const char* lang = "zh") {
    InstallTree t(name);
    t.copyLanguage(lang);
    WriteClientSettings(t, server_.port, server_.guid);
    // An ASSERT inside install() returns from install() only. A failed copy therefore marks the
    // test as failed, but tree() still returns the tree and the test body goes on with the library
    // absent.
    install(t, find, L"c_pkg\\FindWindow.DLL", "pickers/FindWindow.DLL");
    install(t, date, L"c_pkg\\DateWindow.dll", "pickers/DateWindow.dll");
    return t;
  }

  static void install(const InstallTree& t, Library lib, const std::wstring& target,
                      const std::string& reference) {
    // None ends in the empty string, which the check below takes as nothing to copy.
    std::wstring source = lib == Library::Double ? BuildFile("tests/win_pickers/picker_double.dll")
                          : lib == Library::NoExport
                              ? BuildFile("tests/win_pickers/picker_double_noexport.dll")
                          : lib == Library::Reference ? BuildFile(reference)
                                                      : L"";
    if (!source.empty()) {
      ASSERT_TRUE(CopyFileW(source.c_str(), t.path(target).c_str(), FALSE));
    }
  }

  // The double's answer for the next call, and a fresh record.
  static void script(InstallTree& t, const std::string& text) {
    // Call this before the click. The old record is deleted so that a record found afterwards can
    // only come from a later call; that it may not exist yet does no harm, as the result of the
    // delete is ignored.
    t.writeFile(L"c_pkg\\script.txt", text);
    DeleteFileW(t.path(L"c_pkg\\record.txt").c_str());
  }

  // What the double recorded, item by item.
  static std::map<std::string, std::string> record(const InstallTree& t) {
    // A missing record file gives an empty map, which the tests read as "the picker was not
    // called".
    std::map<std::string, std::string> out;
    FILE* f = _wfopen(t.path(L"c_pkg\\record.txt").c_str(), L"rb");
    if (!f) return out;
    std::string all;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) all.append(buf, n);
    fclose(f);
    size_t start = 0;
    while (start < all.size()) {
      size_t end = all.find('\n', start);
      // A last line without a line feed still counts: its end is the end of the text, and start
      // then moves past it and ends the loop.
      if (end == std::string::npos) end = all.size();
      std::string line = all.substr(start, end - start);
      // Splits at the first equals sign only, because values may hold more of them:
      // query[3]=8:WHERE MH017='Y' becomes the key query[3] and the value 8:WHERE MH017='Y'. Lines
      // without one are dropped.
      size_t eq = line.find('=');
      if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
      start = end + 1;
    }
    return out;
  }

  // Clicks a speed button and waits until its handler has returned.
  static void click(HWND form, const wchar_t* button) {
    // Posted, not sent: SendMessage would return only after the handler, and a handler that shows
    // a message box waits for an answer that this same thread has to give.
    PostMessageW(Child(form, button), BM_CLICK, 0, 0);
    Sync(form);
  }

  static void setText(HWND form, const wchar_t* edit, const wchar_t* text) {
    // WM_SETTEXT changes the text without moving the focus, so filling an edit does not itself set
    // off the range check.
    SendMessageW(Child(form, edit), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
  }
  static std::wstring text(HWND form, const wchar_t* edit) { return TextOf(Child(form, edit)); }

  static void focus(HWND form, const wchar_t* edit) {
    // With TRUE as the last argument the message carries the handle of the control to focus. The
    // window has to do this itself, since SetFocus works only on windows of the calling thread.
    // Sync then lets the exit handlers of the edit and its group box finish.
    PostMessageW(form, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Child(form, edit)), TRUE);
    Sync(form);
  }

  // The messages shown one after the other (each answered with OK) until none follows.
  static std::vector<std::wstring> messages(Host& host, int firstTimeoutMs = 8000) {
    std::vector<std::wstring> out;
    // The first box gets the long timeout, a following one 1.5 seconds. The loop ends only when a
    // wait runs out, so expecting no message costs the whole first timeout; such callers pass
    // 1000.
    while (HWND box = host.waitForMessageBox(out.empty() ? firstTimeoutMs : 1500)) {
      out.push_back(MessageBoxText(box));
      // A box that could not be answered is still open; going on would risk collecting it again.
      if (!AnswerMessageBox(box, IDOK)) break;
    }
    return out;
  }

  static int closeAndWait(Host& host, HWND form) {
    PostMessageW(Child(form, L"btClose"), BM_CLICK, 0, 0);
    return host.wait();
  }

  // The hidden application window of the host's plug-in, which owns its windows.
  static HWND appWindow(const Host& host) {
    // Stays null when the process has no such window, which callers assert. EnumWindows also
    // reports FALSE when the callback stops it early, so its result is not used and f.found alone
    // decides.
    FindApp f{host.processId(), nullptr};
    EnumWindows(FindAppWindow, reinterpret_cast<LPARAM>(&f));
    return f.found;
  }
  struct FindApp {
    DWORD pid;
    HWND found;
  };
  // An enumeration callback: stdcall on i686, which a lambda cannot be.
  static BOOL CALLBACK FindAppWindow(HWND hwnd, LPARAM param) {
    auto* f = reinterpret_cast<FindApp*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    // TRUE goes on to the next top-level window, FALSE stops at the first match. Visibility is not
    // tested, because the window looked for is hidden.
    if (pid != f->pid || ClassOf(hwnd) != L"TApplication") return TRUE;
    f->found = hwnd;
    return FALSE;
  }

  // Filled by SetUp before each test. The port and guid go into the client settings of the
  // installed tree, and the record path lets the lookup test read which requests reached the
  // server.
  AppServer server_;
};

using Messages = std::vector<std::wstring>;

// The pickers' captions in the Chinese set that the trees install.
const wchar_t kFindCaption[] = L"尋找";
const wchar_t kDateCaption[] = L"日期";

// With no library at all, each button reports first the failed load and then the missing
// component. The messages are compared as a whole list, so a changed order, a missing box or an
// extra one fails.
TEST_F(Pickers, MissingLibrariesShowBothMessagesInOrderAndKeepTheEdits) {
  InstallTree t = tree("pick-missing", Library::None, Library::None);
  Host host(t, L"");
  HWND form = host.waitForForm();
  ASSERT_NE(form, nullptr) << host.log();
  setText(form, L"Me1a", L"A01");
  setText(form, L"me3a", L"20110823");

  click(form, L"SpeedButton1");
  EXPECT_EQ(messages(host), (Messages{L"無法載入 FindWindow！", L"找不到 F2Windows 元件！"}));
  EXPECT_EQ(text(form, L"Me1a"), L"A01");

  click(form, L"SpeedButton5");
  EXPECT_EQ(messages(host), (Messages{L"無法載入 DateWindow！", L"找不到 ActiveDateWindow 元件！"}));
  // The date edit shows its digits with slashes, so 20110823 reads back as 2011/08/23 although the
  // value did not change.
  EXPECT_EQ(text(form, L"me3a"), L"2011/08/23") << "its own text back";
  EXPECT_EQ(closeAndWait(host, form), 0);
}

// The English set keeps the texts that hosts and their users know.
TEST_F(Pickers, MissingLibrariesInEnglishShowTheKnownTexts) {
  InstallTree t = tree("pick-missing-en", Library::None, Library::None, "en");
  Host host(t, L"");
  HWND form = host.waitForForm();
  ASSERT_NE(form, nullptr) << host.log();
  click(form, L"SpeedButton1");
  EXPECT_EQ(messages(host), (Messages{L"FindWindow Load Faild!", L"Get F2Windows Component Error!"}));
  click(form, L"SpeedButton5");
  EXPECT_EQ(messages(host), (Messages{L"DateWindow Load Faild!", L"Get ActiveDateWindow Component Error!"}));
  EXPECT_EQ(closeAndWait(host, form), 0);
}

// Here the DLLs load, so the load message must not appear and only the missing component is
// reported. Buttons 4 and 6 also cover the edits that the tests without libraries leave out.
TEST_F(Pickers, LibrariesWithoutTheExportShowOnlyTheSecondMessage) {
  InstallTree t = tree("pick-noexport", Library::NoExport, Library::NoExport, "en");
  Host host(t, L"");
  HWND form = host.waitForForm();
  ASSERT_NE(form, nullptr) << host.log();
  setText(form, L"me2b", L"D1");
  setText(form, L"me3b", L"20120229");

  click(form, L"SpeedButton4");
  EXPECT_EQ(messages(host), (Messages{L"Get F2Windows Component Error!"}));
  EXPECT_EQ(text(form, L"me2b"), L"D1");

  click(form, L"SpeedButton6");
  EXPECT_EQ(messages(host), (Messages{L"Get ActiveDateWindow Component Error!"}));
  EXPECT_EQ(text(form, L"me3b"), L"2012/02/29");
  EXPECT_EQ(closeAndWait(host, form), 0);
}

// The double writes the arguments it receives to record.txt, and the test compares them item by
// item. The number before each colon is the variant type: 8 is a string and 3 a 32-bit integer.
TEST_F(Pickers, LookupButtonsPassTheirQueryContextAndTitles) {
  InstallTree t = tree("pick-args", Library::Double, Library::None);
  Host host(t, L"");
  HWND form = host.waitForForm();
  ASSERT_NE(form, nullptr) << host.log();
  HWND app = appWindow(host);
  ASSERT_NE(app, nullptr);

  struct Case {
    const wchar_t* button;
    const wchar_t* edit;
    const wchar_t* focusBefore;
    const wchar_t* focusDuring;  // button 1 leaves the focus alone, button 4 moves it
    const char* sql;
    const char* keyField;
    const char* where;
    const char* titles[2];
  } cases[] = {
      {L"SpeedButton1",
       L"Me1a",
       L"me2a",
       L"me2a",
       "select distinct TOP 10 MH001,MH002 FROM DEMO.dbo.WYTMH",
       "MH001",
       "WHERE MH017='Y'",
       {"員工代號", "員工姓名"}},
      {L"SpeedButton4",
       L"me2b",
       L"me3b",
       L"me2b",
       "select distinct TOP 10 MA001,MA002 FROM DEMO.dbo.KOVMA",
       "MA001",
       "WHERE MA003<>'C'",
       {"部門代號", "部門名稱"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.button));
    script(t, "empty");
    // The starting focus makes the move visible: button 4 starts in me3b and must be in me2b
    // during the call, while button 1 starts in me2a and must still be there.
    focus(form, c.focusBefore);
    // Blanks and a tab on both sides, and a quote inside: the picker must get K'07 while the edit
    // keeps the text as typed.
    setText(form, c.edit, L" \t K'07  ");
    click(form, c.button);
    std::map<std::string, std::string> r = record(t);
    ASSERT_FALSE(r.empty()) << "the picker was not called";
    EXPECT_EQ(r["result.vt"], "0") << "the result starts empty";
    for (const char* array : {"context", "query", "titles"}) EXPECT_EQ(r[std::string(array) + ".low"], "0");
    EXPECT_EQ(r["context.count"], "4");
    EXPECT_EQ(r["context[0]"], "8:管理員");
    EXPECT_EQ(r["context[1]"], "8:admin");
    EXPECT_EQ(r["context[2]"], "8:" + Utf8(t.root()));
    EXPECT_EQ(r["context[3]"], "3:" + std::to_string(reinterpret_cast<uintptr_t>(app)))
        << "the application window's handle, as a 32-bit integer";
    EXPECT_EQ(r["query.count"], "4");
    EXPECT_EQ(r["query[0]"], std::string("8:") + c.sql) << "the where clause travels apart";
    EXPECT_EQ(r["query[1]"], std::string("8:") + c.keyField);
    EXPECT_EQ(r["query[2]"], "8:K'07") << "the edit's text, trimmed";
    EXPECT_EQ(r["query[3]"], std::string("8:") + c.where);
    EXPECT_EQ(r["titles.count"], "2");
    EXPECT_EQ(r["titles[0]"], std::string("8:") + c.titles[0]);
    EXPECT_EQ(r["titles[1]"], std::string("8:") + c.titles[1]);
    EXPECT_EQ(r["focus"], Utf8(c.focusDuring));
    EXPECT_EQ(text(form, c.edit), L" \t K'07  ") << "nothing chosen: the edit keeps its text";
  }
  EXPECT_EQ(closeAndWait(host, form), 0);
}

// The edit is written only when the result is an array whose element 0 has text that is more than
// blanks. Trimming serves that test alone; the value goes into the edit with its blanks, so "
// E0007 " stays as it is.
TEST_F(Pickers, LookupResultIsWrittenUntrimmedOnlyWhenItHasAKey) {
  InstallTree t = tree("pick-result", Library::Double, Library::None);
  Host host(t, L"");
  HWND form = host.waitForForm();
  ASSERT_NE(form, nullptr) << host.log();
  struct Case {
    const char* script;
    const wchar_t* expected;
  } cases[] = {
      {"key:  E0007 ", L"  E0007 "},  // written with its blanks
      {"empty", L"A01"},              // nothing chosen
      {"key: \t ", L"A01"},           // element 0 blank
      {"text:E0008", L"A01"},         // not an array
      {"null", L"A01"},               // element 0 has no text form
      {"nonzero:E0009", L"A01"},      // no element 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    // Set again for each case, so that A01 afterwards means this result was refused and not that
    // an earlier one was left standing.
    setText(form, L"Me1a", L"A01");
    script(t, c.script);
    click(form, L"SpeedButton1");
    // Without this, the cases that expect A01 would also pass if the button did nothing.
    EXPECT_FALSE(record(t).empty()) << "the picker was called";
    EXPECT_EQ(text(form, L"Me1a"), c.expected);
  }
  // The same through a button that moves the focus first.
  setText(form, L"me1b", L"Z");
  script(t, "key:B 02");
  click(form, L"SpeedButton2");
  EXPECT_EQ(text(form, L"me1b"), L"B 02");
  EXPECT_EQ(NameOf(host.focus(form)), L"me1b");
  EXPECT_TRUE(messages(host, 1000).empty()) << "no message on any of these paths";
  EXPECT_EQ(closeAndWait(host, form), 0);
}

// Unlike the lookup buttons, the date buttons write back an empty answer too, so a picker that
// returns nothing clears the edit.
TEST_F(Pickers, DateButtonsPassTheTrimmedDateAndTakeWhateverComesBack) {
  InstallTree t = tree("pick-date", Library::None, Library::Double);
  Host host(t, L"");
  HWND form = host.waitForForm();
  ASSERT_NE(form, nullptr) << host.log();
  HWND app = appWindow(host);
  ASSERT_NE(app, nullptr);
  focus(form, L"me1b");

  setText(form, L"me3a", L"20110823");
  script(t, "key:20120101");
  click(form, L"SpeedButton5");
  std::map<std::string, std::string> r = record(t);
  EXPECT_EQ(r["handle"], std::to_string(reinterpret_cast<uintptr_t>(app)));
  EXPECT_EQ(r["mode"], "1");
  EXPECT_EQ(r["date.length"], "8");
  EXPECT_EQ(r["date"], "20110823");
  EXPECT_EQ(text(form, L"me3a"), L"2012/01/01");
  EXPECT_EQ(NameOf(host.focus(form)), L"me1b") << "date buttons leave the focus alone";

  // The empty text empties the edit.
  script(t, "empty");
  click(form, L"SpeedButton5");
  // The edit shows 2012/01/01 at this point, but the picker receives the eight digits without the
  // slashes.
  EXPECT_EQ(record(t)["date"], "20120101");
  // The edit's mask without digits: four blanks, a slash, two blanks, a slash and two blanks.
  EXPECT_EQ(text(form, L"me3a"), L"    /  /  ");

  // An empty edit hands over the empty text; the answer is trimmed.
  setText(form, L"me3b", L"");
  script(t, "key: 20130304 ");
  click(form, L"SpeedButton6");
  r = record(t);
  // The blanks and slashes of the empty mask are not handed over; the length is 0, not 10.
  EXPECT_EQ(r["date.length"], "0");
  EXPECT_EQ(text(form, L"me3b"), L"2013/03/04");
  EXPECT_TRUE(messages(host, 1000).empty());
  EXPECT_EQ(closeAndWait(host, form), 0);
}

// The check runs when the focus leaves a group box, whichever of the three it is, but it compares
// and swaps only Me1a and me1b. The comparison is by character code: "10" comes before "9" because
// 1 is below 9, and "B" comes before "b". An empty end counts as the smaller text and moves to the
// start.
TEST_F(Pickers, LeavingAnyGroupBoxPutsOnlyTheFirstRangeInOrder) {
  InstallTree t = tree("pick-range", Library::None, Library::None);
  Host host(t, L"");
  HWND form = host.waitForForm();
  ASSERT_NE(form, nullptr) << host.log();
  struct Case {
    const wchar_t* from;  // focus leaves this edit's group box for `to`
    const wchar_t* to;
    const wchar_t* start;
    const wchar_t* end;
    const wchar_t* startAfter;
    const wchar_t* endAfter;
  } cases[] = {
      {L"Me1a", L"me2b", L"B", L"A", L"A", L"B"},
      {L"me1b", L"me3b", L"A01", L"", L"", L"A01"},
      {L"me2a", L"me1b", L"9", L"10", L"10", L"9"},  // text, not numbers
      {L"me3a", L"me2a", L"b", L"B", L"B", L"b"},    // ordinal: lower case after upper
      {L"me2b", L"me3a", L"A", L"AB", L"A", L"AB"},  // a beginning is the smaller
      {L"Me1a", L"me2b", L"A", L"A", L"A", L"A"},
      {L"Me1a", L"me1b", L"B", L"A", L"B", L"A"},  // still inside GroupBox1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(std::wstring(c.from) + L"->" + c.to + L" " + c.start + L"|" + c.end));
    // The focus must be in place before the texts are set. Moving it afterwards could leave
    // another group box and swap the new texts before the step under test.
    focus(form, c.from);
    setText(form, L"Me1a", c.start);
    setText(form, L"me1b", c.end);
    focus(form, c.to);
    EXPECT_EQ(text(form, L"Me1a"), c.startAfter);
    EXPECT_EQ(text(form, L"me1b"), c.endAfter);
  }

  // The second and third ranges are never swapped.
  focus(form, L"me2a");
  setText(form, L"me2a", L"B");
  setText(form, L"me2b", L"A");
  setText(form, L"me3a", L"20121231");
  setText(form, L"me3b", L"20120101");
  focus(form, L"Me1a");
  focus(form, L"me3b");
  focus(form, L"me2b");
  EXPECT_EQ(text(form, L"me2a"), L"B");
  EXPECT_EQ(text(form, L"me2b"), L"A");
  EXPECT_EQ(text(form, L"me3a"), L"2012/12/31");
  EXPECT_EQ(text(form, L"me3b"), L"2012/01/01");
  EXPECT_EQ(closeAndWait(host, form), 0);
}

// Button 3 first moves the focus to me2a. That leaves GroupBox1, so B and A are swapped before the
// picker is called, and the double's record of the edits at that moment already shows A and B.
TEST_F(Pickers, ButtonThreeRunsTheRangeCheckBeforeThePickerOpens) {
  InstallTree t = tree("pick-order", Library::Double, Library::None);
  Host host(t, L"");
  HWND form = host.waitForForm();
  ASSERT_NE(form, nullptr) << host.log();
  focus(form, L"Me1a");
  setText(form, L"Me1a", L"B");
  setText(form, L"me1b", L"A");
  script(t, "empty");
  click(form, L"SpeedButton3");
  std::map<std::string, std::string> r = record(t);
  EXPECT_EQ(r["focus"], "me2a");
  EXPECT_EQ(r["Me1a"], "A") << "swapped before the picker was called";
  EXPECT_EQ(r["me1b"], "B");

  // Button 1 leaves the focus where it is: no range check runs.
  focus(form, L"me1b");
  setText(form, L"Me1a", L"D");
  setText(form, L"me1b", L"C");
  click(form, L"SpeedButton1");
  r = record(t);
  EXPECT_EQ(r["focus"], "me1b");
  EXPECT_EQ(r["Me1a"], "D");
  EXPECT_EQ(closeAndWait(host, form), 0);
}

// Carries the search through the callback's single parameter: pid and caption go in, found comes
// out.
struct FindDialog {
  DWORD pid;
  const wchar_t* caption;
  HWND found;
};

// An enumeration callback: stdcall on i686, which a lambda cannot be.
BOOL CALLBACK FindDialogWindow(HWND hwnd, LPARAM param) {
  auto* f = reinterpret_cast<FindDialog*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  // #32770 is the system's dialog class, which message boxes have as well, so the caption is
  // needed to tell a picker apart. Requiring visibility keeps a dialog that is still being built
  // from being returned.
  if (pid != f->pid || !IsWindowVisible(hwnd) || ClassOf(hwnd) != L"#32770" || TextOf(hwnd) != f->caption)
    return TRUE;
  f->found = hwnd;
  return FALSE;
}

// The dialog of a reference picker library, once it is shown.
HWND WaitForDialog(const Host& host, const wchar_t* caption) {
  FindDialog f{host.processId(), caption, nullptr};
  // Enumerates again until the dialog shows up or ten seconds have passed. On a timeout the result
  // is null, so callers must assert it before use.
  WaitFor(
      [&] {
        EnumWindows(FindDialogWindow, reinterpret_cast<LPARAM>(&f));
        return f.found != nullptr;
      },
      10000);
  return f.found;
}

std::string ScreenshotPath(const char* name) {
  const char* dir = std::getenv("KW_BINARY_DIR");
  std::string base = dir ? dir : ".";
  // The result is ignored because the folder may exist from an earlier call. Only this call needs
  // the Windows form; the returned path is left unconverted.
  CreateDirectoryW(WinePath(base + "/screenshots").c_str(), nullptr);
  return base + "/screenshots/" + name + ".bmp";
}

// Ends a picker dialog with a button and waits until the handler has written its edit.
void EndDialogWith(HWND form, HWND dialog, int button) {
  PostMessageW(dialog, WM_COMMAND, static_cast<WPARAM>(button), 0);
  // The dialog disappears before the button's handler is done, so waiting for it alone is not
  // enough: Sync then covers the writing of the edit.
  WaitFor([&] { return !IsWindow(dialog); });
  Sync(form);
}

TEST_F(Pickers, ReferenceDatePickerPreselectsTheDateAndReturnsTheChosenDay) {
  InstallTree t = tree("pick-refdate", Library::None, Library::Reference);
  Host host(t, L"");
  HWND form = host.waitForForm();
  ASSERT_NE(form, nullptr) << host.log();
  setText(form, L"me3a", L"20110823");

  // Posted directly and not through click(), which waits for the handler: this handler returns
  // only after the dialog has been ended.
  PostMessageW(Child(form, L"SpeedButton5"), BM_CLICK, 0, 0);
  HWND dialog = WaitForDialog(host, kDateCaption);
  ASSERT_NE(dialog, nullptr);
  EXPECT_FALSE(IsWindowEnabled(form)) << "the condition window waits for the choice";
  Sync(dialog);
  SaveScreenshot(dialog, ScreenshotPath("date-picker"));
  EndDialogWith(form, dialog, IDOK);
  EXPECT_EQ(text(form, L"me3a"), L"2011/08/23") << "the preselected day";

  // The arrow key moves the selection a day on.
  PostMessageW(Child(form, L"SpeedButton5"), BM_CLICK, 0, 0);
  dialog = WaitForDialog(host, kDateCaption);
  ASSERT_NE(dialog, nullptr);
  HWND calendar = FindWindowExW(dialog, nullptr, L"KwCalendar", nullptr);
  ASSERT_NE(calendar, nullptr);
  PostKey(calendar, VK_RIGHT);
  Sync(dialog);
  EndDialogWith(form, dialog, IDOK);
  EXPECT_EQ(text(form, L"me3a"), L"2011/08/24");

  // Cancel hands back the text unchanged; no valid date preselects today.
  PostMessageW(Child(form, L"SpeedButton5"), BM_CLICK, 0, 0);
  dialog = WaitForDialog(host, kDateCaption);
  ASSERT_NE(dialog, nullptr);
  EndDialogWith(form, dialog, IDCANCEL);
  EXPECT_EQ(text(form, L"me3a"), L"2011/08/24");
  EXPECT_TRUE(IsWindowEnabled(form));

  // me3b has not been filled in this test, so the picker gets no date and starts on today.
  PostMessageW(Child(form, L"SpeedButton6"), BM_CLICK, 0, 0);
  dialog = WaitForDialog(host, kDateCaption);
  ASSERT_NE(dialog, nullptr);
  EndDialogWith(form, dialog, IDOK);
  SYSTEMTIME now;
  GetLocalTime(&now);
  wchar_t today[16];
  swprintf(today, 16, L"%04u/%02u/%02u", now.wYear, now.wMonth, now.wDay);
  EXPECT_EQ(text(form, L"me3b"), today);
  EXPECT_EQ(closeAndWait(host, form), 0);
}

TEST_F(Pickers, ReferenceLookupListsTheServersRowsFiltersAndPreselects) {
  InstallTree t = tree("pick-reffind", Library::Reference, Library::None);
  // The record may already hold requests of earlier tests. The count taken here proves later that
  // this lookup added one, which also makes back() valid.
  size_t before = ReadRecordedRequests(server_.recordPath).size();
  Host host(t, L"");
  HWND form = host.waitForForm();
  ASSERT_NE(form, nullptr) << host.log();

  PostMessageW(Child(form, L"SpeedButton1"), BM_CLICK, 0, 0);
  HWND dialog = WaitForDialog(host, kFindCaption);
  ASSERT_NE(dialog, nullptr);
  HWND list = FindWindowExW(dialog, nullptr, L"SysListView32", nullptr);
  HWND filter = FindWindowExW(dialog, nullptr, L"Edit", nullptr);
  ASSERT_NE(list, nullptr);
  ASSERT_NE(filter, nullptr);
  Sync(dialog);
  SaveScreenshot(dialog, ScreenshotPath("lookup-picker"));
  LRESULT rows = SendMessageW(list, LVM_GETITEMCOUNT, 0, 0);
  // More than one row is needed because the second is chosen further down; the upper limit is the
  // TOP 10 of the query.
  EXPECT_GT(rows, 1);
  EXPECT_LE(rows, 10);
  SendMessageW(filter, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"no such code"));
  EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 0) << "the filter narrows the list";
  SendMessageW(filter, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""));
  EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), rows);
  EndDialogWith(form, dialog, IDOK);
  std::wstring first = text(form, L"Me1a");
  EXPECT_FALSE(first.empty()) << "the first row is chosen";

  std::vector<RecordedRequest> requests = ReadRecordedRequests(server_.recordPath);
  ASSERT_GT(requests.size(), before);
  EXPECT_EQ(requests.back().operation, "FindWindow");
  // The query and the where clause, which reach the picker as separate arguments, arrive at the
  // server joined by one blank.
  EXPECT_EQ(requests.back().sql, "select distinct TOP 10 MH001,MH002 FROM DEMO.dbo.WYTMH WHERE MH017='Y'");

  // The second row, then the same again: the current value is preselected.
  PostMessageW(Child(form, L"SpeedButton2"), BM_CLICK, 0, 0);
  dialog = WaitForDialog(host, kFindCaption);
  ASSERT_NE(dialog, nullptr);
  // me1b is still empty, so the dialog starts on the first row and one step down reaches the
  // second.
  PostKey(host.focus(dialog), VK_DOWN);
  Sync(dialog);
  EndDialogWith(form, dialog, IDOK);
  std::wstring second = text(form, L"me1b");
  EXPECT_FALSE(second.empty());
  EXPECT_NE(second, first);

  PostMessageW(Child(form, L"SpeedButton2"), BM_CLICK, 0, 0);
  dialog = WaitForDialog(host, kFindCaption);
  ASSERT_NE(dialog, nullptr);
  // OK without any key: if the first row were selected instead of the current value, the edit
  // would now change to the first code.
  EndDialogWith(form, dialog, IDOK);
  EXPECT_EQ(text(form, L"me1b"), second);

  // Escape chooses nothing.
  PostMessageW(Child(form, L"SpeedButton2"), BM_CLICK, 0, 0);
  dialog = WaitForDialog(host, kFindCaption);
  ASSERT_NE(dialog, nullptr);
  // The selection is moved first, so that an unchanged edit shows the choice was dropped and not
  // merely the same row written again.
  PostKey(host.focus(dialog), VK_DOWN);
  EndDialogWith(form, dialog, IDCANCEL);
  EXPECT_EQ(text(form, L"me1b"), second);
  EXPECT_EQ(closeAndWait(host, form), 0);
}

TEST_F(Pickers, ReferenceLookupWithoutServerSaysSoAndChoosesNothing) {
  // The client is pointed at the relay's port, so tree(), which writes the server's own port,
  // cannot be used. The relay stops only once the window is up: the host starts with a server and
  // the picker then finds none.
  Relay relay(server_.port);
  InstallTree t("pick-refnoserver");
  t.copyLanguage("zh");
  WriteClientSettings(t, relay.port(), server_.guid);
  install(t, Library::Reference, L"c_pkg\\FindWindow.DLL", "pickers/FindWindow.DLL");
  Host host(t, L"");
  HWND form = host.waitForForm();
  ASSERT_NE(form, nullptr) << host.log();
  relay.stop();
  setText(form, L"Me1a", L"A01");

  PostMessageW(Child(form, L"SpeedButton1"), BM_CLICK, 0, 0);
  HWND dialog = WaitForDialog(host, kFindCaption);
  ASSERT_NE(dialog, nullptr);
  HWND list = FindWindowExW(dialog, nullptr, L"SysListView32", nullptr);
  EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 0);
  std::wstring status;
  // Joins the texts of all static controls, so the test does not depend on which of them shows the
  // status.
  for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    if (ClassOf(c) == L"Static") status += TextOf(c);
  EXPECT_NE(status.find(L"無法從應用程式伺服器讀取清單"), std::wstring::npos) << Utf8(status);
  // With an empty list OK must not close the dialog. Sync makes sure the command has been handled
  // before IsWindow is asked.
  PostMessageW(dialog, WM_COMMAND, IDOK, 0);
  Sync(dialog);
  EXPECT_TRUE(IsWindow(dialog)) << "nothing to choose: the dialog stays";
  EndDialogWith(form, dialog, IDCANCEL);
  EXPECT_EQ(text(form, L"Me1a"), L"A01");
  EXPECT_EQ(closeAndWait(host, form), 0);
}

// Both sets: every text of the reference pickers fits its control, shown for the record.
TEST_F(Pickers, ReferencePickersTextsFitTheirControlsInBothSets) {
  struct Set {
    const char* lang;
    const wchar_t* find;
    const wchar_t* date;
    const wchar_t* ok;
  };
  for (const Set& set : {Set{"zh", L"尋找", L"日期", L"確定"}, Set{"en", L"Find", L"Date", L"OK"}}) {
    SCOPED_TRACE(set.lang);
    // The language is part of the tree's name, so the two rounds do not share a folder.
    InstallTree t =
        tree((std::string("pick-fit-") + set.lang).c_str(), Library::Reference, Library::Reference, set.lang);
    Host host(t, L"");
    HWND form = host.waitForForm();
    ASSERT_NE(form, nullptr) << host.log();

    PostMessageW(Child(form, L"SpeedButton1"), BM_CLICK, 0, 0);
    HWND dialog = WaitForDialog(host, set.find);
    ASSERT_NE(dialog, nullptr) << "the lookup picker's caption comes from its language file";
    Sync(dialog);
    EXPECT_EQ(TextOf(GetDlgItem(dialog, IDOK)), set.ok);
    EXPECT_EQ(CutOffTexts(dialog), std::vector<std::string>{});
    WaitPainted(dialog);
    SaveScreenshot(dialog, ScreenshotPath((std::string("lookup-picker-") + set.lang).c_str()));
    EndDialogWith(form, dialog, IDCANCEL);

    PostMessageW(Child(form, L"SpeedButton5"), BM_CLICK, 0, 0);
    dialog = WaitForDialog(host, set.date);
    ASSERT_NE(dialog, nullptr) << "the calendar's caption comes from its language file";
    Sync(dialog);
    // The month's name too, not the system's: the calendar preselects today.
    SYSTEMTIME now;
    GetLocalTime(&now);
    static const wchar_t* const kMonths[12] = {L"January",   L"February", L"March",    L"April",
                                               L"May",       L"June",     L"July",     L"August",
                                               L"September", L"October",  L"November", L"December"};
    std::wstring year = std::to_wstring(now.wYear);
    // The month has no leading zero in Chinese: August 2011 is 2011年8月 there and "August 2011" in
    // English. wMonth counts from 1, hence the minus 1 for the table.
    std::wstring month = std::string(set.lang) == "zh" ? year + L"年" + std::to_wstring(now.wMonth) + L"月"
                                                       : std::wstring(kMonths[now.wMonth - 1]) + L" " + year;
    EXPECT_EQ(TextOf(FindWindowExW(dialog, nullptr, L"KwCalendar", nullptr)), month);
    EXPECT_EQ(TextOf(GetDlgItem(dialog, IDOK)), set.ok);
    EXPECT_EQ(CutOffTexts(dialog), std::vector<std::string>{});
    WaitPainted(dialog);
    SaveScreenshot(dialog, ScreenshotPath((std::string("date-picker-") + set.lang).c_str()));
    EndDialogWith(form, dialog, IDCANCEL);
    EXPECT_EQ(closeAndWait(host, form), 0);
  }
}

}  // namespace
}  // namespace kwtest
