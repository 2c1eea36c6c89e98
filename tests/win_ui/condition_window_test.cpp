// The condition window in the reference host: layout read back from the live window, the
// keyboard rule, the date mask, the close button, the window notifications, and errors
// passed to the host.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "driver.h"

namespace kwtest {
namespace {

// Builds the path in Unix form, because SaveScreenshot converts it with WinePath itself.
// CreateDirectoryW makes one level, so the folder in KW_BINARY_DIR has to exist already; the
// failure for an existing screenshots folder is ignored.
std::string ScreenshotPath(const char* name) {
  const char* dir = std::getenv("KW_BINARY_DIR");
  std::string base = dir ? dir : ".";
  CreateDirectoryW(WinePath(base + "/screenshots").c_str(), nullptr);
  return base + "/screenshots/" + name + ".bmp";
}

// Closes the window with its close button and waits for the host to end.
int CloseAndWait(Host& host, HWND form) {
  // BM_CLICK is posted, not sent: a sent click would hold the test until the button's handler had
  // returned. The result is the host's exit code, or -1 when it does not end in time, so expecting
  // 0 covers both a stuck window and a failed run.
  HWND close = Child(form, L"btClose");
  PostMessageW(close, BM_CLICK, 0, 0);
  return host.wait();
}

// One row of the layout table. The parent "frmMain" stands for the form itself, and a null text
// means that the text is not compared.
struct Expected {
  const wchar_t* name;
  const wchar_t* cls;
  const wchar_t* parent;
  RECT rect;  // left, top, right, bottom within the parent's client area
  const wchar_t* text;
};

// Starts the host on a tree without language files, so the texts compared here are the design
// texts. Controls are found by name, hidden ones included, which is how btExportExcel on the
// second page can be measured while the first page shows.
TEST(ConditionWindow, LayoutMatchesItsTable) {
  InstallTree tree("layout");
  Host host(tree, L"");
  HWND form = host.waitForForm();
  ASSERT_NE(form, nullptr) << host.log();

  EXPECT_EQ(ClassOf(form), L"TfrmMain");
  // Without language files the caption keeps its design text in front.
  EXPECT_EQ(TextOf(form), L"frmMain(KWTD08)[台灣範例科技股份有限公司]管理員");
  // The client area is compared because it does not depend on the width of the window frame. Its
  // height is the sum of three bands in the table: the pages take 0 to 274, Panel1 274 to 322 and
  // the status bar 322 to 341.
  RECT client;
  GetClientRect(form, &client);
  EXPECT_EQ(client.right, 488);
  EXPECT_EQ(client.bottom, 341);
  // The buttons in a title bar need WS_SYSMENU, so its absence rules them out together with the
  // system menu.
  LONG style = GetWindowLongW(form, GWL_STYLE);
  EXPECT_FALSE(style & WS_SYSMENU) << "no system menu and no title-bar buttons";
  EXPECT_FALSE(style & WS_THICKFRAME) << "fixed size";

  const Expected table[] = {
      {L"StatusBar1", L"TStatusBar", L"frmMain", {0, 322, 488, 341}, nullptr},
      {L"PageControl1", L"TPageControl", L"frmMain", {0, 0, 488, 274}, nullptr},
      {L"GroupBox1", L"TGroupBox", L"tsBaseOption", {16, 12, 215, 122}, L"2.選擇部門 :"},
      {L"Label1", L"TLabel", L"GroupBox1", {24, 32, 48, 48}, L"起:"},
      {L"Label2", L"TLabel", L"GroupBox1", {24, 73, 48, 89}, L"止:"},
      {L"SpeedButton1", L"TSpeedButton", L"GroupBox1", {163, 32, 186, 56}, L""},
      {L"SpeedButton2", L"TSpeedButton", L"GroupBox1", {163, 68, 186, 92}, L""},
      {L"me1b", L"TMaskEdit", L"GroupBox1", {56, 68, 151, 92}, L""},
      {L"Me1a", L"TMaskEdit", L"GroupBox1", {56, 29, 151, 53}, L""},
      {L"GroupBox2", L"TGroupBox", L"tsBaseOption", {229, 12, 433, 122}, L"2.選擇部門 :"},
      {L"Label3", L"TLabel", L"GroupBox2", {24, 32, 48, 48}, L"起:"},
      {L"Label4", L"TLabel", L"GroupBox2", {24, 73, 48, 89}, L"止:"},
      {L"SpeedButton3", L"TSpeedButton", L"GroupBox2", {163, 29, 186, 53}, L""},
      {L"SpeedButton4", L"TSpeedButton", L"GroupBox2", {163, 68, 186, 92}, L""},
      {L"me2b", L"TMaskEdit", L"GroupBox2", {56, 68, 151, 92}, L""},
      {L"me2a", L"TMaskEdit", L"GroupBox2", {56, 29, 151, 53}, L""},
      {L"GroupBox3", L"TGroupBox", L"tsBaseOption", {16, 128, 215, 241}, L"2.選擇部門 :"},
      {L"Label5", L"TLabel", L"GroupBox3", {24, 32, 48, 48}, L"起:"},
      {L"Label6", L"TLabel", L"GroupBox3", {24, 75, 48, 91}, L"止:"},
      {L"SpeedButton5", L"TSpeedButton", L"GroupBox3", {163, 32, 186, 56}, L""},
      {L"SpeedButton6", L"TSpeedButton", L"GroupBox3", {163, 70, 186, 94}, L""},
      {L"me3b", L"TMaskEdit", L"GroupBox3", {56, 70, 150, 94}, nullptr},
      {L"me3a", L"TMaskEdit", L"GroupBox3", {56, 32, 148, 56}, nullptr},
      {L"Panel2", L"TPanel", L"tsBaseOption", {16, 110, 433, 142}, L"輸出到Excel中...."},
      {L"btExportExcel", L"TBitBtn", L"tsAdvancedOption", {164, 92, 259, 127}, L"導出Excel"},
      {L"Panel1", L"TPanel", L"frmMain", {0, 274, 488, 322}, L""},
      {L"btClose", L"TBitBtn", L"Panel1", {363, 7, 458, 42}, L"Quit"},
      {L"btDesign", L"TBitBtn", L"Panel1", {253, 7, 348, 42}, L"格式設計"},
      {L"btPreview", L"TBitBtn", L"Panel1", {143, 7, 238, 42}, L"預覽列印"},
      {L"btDataBring", L"TBitBtn", L"Panel1", {33, 7, 128, 42}, L"資料產生"},
  };
  // A missing control ends the test at once, as there is nothing to measure; a wrong value is
  // noted and the loop goes on, so one run reports the differences of all the controls found until
  // then.
  for (const Expected& e : table) {
    SCOPED_TRACE(Utf8(e.name));
    HWND w = Child(form, e.name);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(ClassOf(w), e.cls);
    // The form is recognised by its handle, the other parents by their names, so a control that
    // was moved to another container fails here even if its numbers still fit.
    HWND parent = GetParent(w);
    EXPECT_EQ(parent == form ? L"frmMain" : NameOf(parent), e.parent);
    RECT r = RectInParent(w);
    EXPECT_EQ(r.left, e.rect.left);
    EXPECT_EQ(r.top, e.rect.top);
    EXPECT_EQ(r.right, e.rect.right);
    EXPECT_EQ(r.bottom, e.rect.bottom);
    if (e.text) {
      EXPECT_EQ(TextOf(w), e.text);
    }
  }
  // Panel2 spans 110 to 142 on the page, over the lower edge of the upper group boxes at 122 and
  // the top of GroupBox3 at 128. It would cover them if it were shown at the start.
  EXPECT_FALSE(IsWindowVisible(Child(form, L"Panel2")));
  EXPECT_TRUE(IsWindowVisible(Child(form, L"tsBaseOption"))) << "first page active";
  EXPECT_FALSE(IsWindowVisible(Child(form, L"tsAdvancedOption")));
  EXPECT_EQ(TextOf(Child(form, L"StatusBar1")), L"Brow") << "the status bar's first panel";

  SaveScreenshot(form, ScreenshotPath("condition-window"));
  EXPECT_EQ(CloseAndWait(host, form), 0);
}

// Walks once around the window by keyboard, reading the focus from the host's thread after each
// key. Sync has to come between key and check, since the key is only queued when PostKey returns.
TEST(ConditionWindow, EnterFollowsTheTabOrderAndPressesAFocusedButton) {
  InstallTree tree("enter");
  Host host(tree, L"");
  HWND form = host.waitForForm();
  ASSERT_NE(form, nullptr) << host.log();

  // This is the tab order, not the order on the screen: me1b comes first although it sits at 68,
  // below Me1a at 29. The date fields me3b and me3a are passed untouched, so leaving them raises
  // no message.
  const wchar_t* order[] = {L"PageControl1", L"me1b", L"Me1a", L"me2b",
                            L"me2a",         L"me3b", L"me3a", L"btDataBring"};
  // The window can be visible before it has the focus, so the start is waited for instead of read
  // once.
  ASSERT_TRUE(WaitFor([&] { return NameOf(host.focus(form)) == order[0]; }))
      << "focus starts on the page tabs, not " << Utf8(NameOf(host.focus(form)));
  // Eight names make seven presses, the last of which lands on btDataBring. Enter stops there
  // because on a focused button it would press the button and start the data generation.
  for (size_t i = 1; i < sizeof order / sizeof *order; ++i) {
    PostKey(host.focus(form), VK_RETURN);
    Sync(form);
    EXPECT_EQ(NameOf(host.focus(form)), order[i]);
  }
  // Tab goes the same way: on to the other buttons, then around to the page tabs.
  for (const wchar_t* next : {L"btPreview", L"btDesign", L"btClose", L"PageControl1"}) {
    PostKey(host.focus(form), VK_TAB);
    Sync(form);
    EXPECT_EQ(NameOf(host.focus(form)), next);
  }
  // On a focused button Enter presses it: btClose closes the window.
  PostKey(host.focus(form), VK_TAB);
  // The focus may be read here before the host has handled the first Tab, so how far the two keys
  // lead is not fixed. The loop below does not depend on it.
  PostKey(host.focus(form), VK_TAB);
  PostKey(host.focus(form), VK_SHIFT);  // harmless key between
  Sync(form);
  // The ring has eleven stops and btClose is ten Tabs after the page tabs. With at least one Tab
  // already taken, nine more are enough; a larger number would only hide a longer ring.
  for (int i = 0; i < 9 && NameOf(host.focus(form)) != L"btClose"; ++i) {
    PostKey(host.focus(form), VK_TAB);
    Sync(form);
  }
  // Enter on another control would not close the window, and the wait below would then run into
  // its timeout.
  ASSERT_EQ(NameOf(host.focus(form)), L"btClose");
  PostKey(host.focus(form), VK_RETURN);
  EXPECT_EQ(host.wait(), 0);
}

// Enter in a half-filled date field must bring up the message and leave the focus where it is; the
// same field, once completed, must let Enter move on to me3a.
TEST(ConditionWindow, IncompleteDateKeepsTheFocusAndIsReported) {
  InstallTree tree("date");
  Host host(tree, L"");
  HWND form = host.waitForForm();
  ASSERT_NE(form, nullptr) << host.log();
  HWND me3b = Child(form, L"me3b");
  // With TRUE as the last argument, WM_NEXTDLGCTL takes the window handle of the control to focus.
  // The form sets the focus on its own thread, which SetFocus called from this process could not
  // do.
  PostMessageW(form, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(me3b), TRUE);
  Sync(form);
  ASSERT_EQ(host.focus(form), me3b);

  PostChars(me3b, L"2011");
  Sync(form);
  // Four digits fill the year; the slashes belong to the mask and the open positions read as
  // blanks, ten characters in all.
  EXPECT_EQ(TextOf(me3b), L"2011/  /  ");
  PostKey(me3b, VK_RETURN);
  HWND box = host.waitForMessageBox();
  ASSERT_NE(box, nullptr) << "the invalid input is reported";
  EXPECT_NE(MessageBoxText(box).find(L"Invalid input value"), std::wstring::npos);
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  // The box has to be gone before the focus is read, since while it is open the focus is inside
  // it.
  ASSERT_TRUE(WaitFor([&] { return !IsWindow(box); }));
  Sync(form);
  EXPECT_EQ(host.focus(form), me3b) << "the focus stays in the incomplete field";

  // Completed, it lets the focus go, and the text is the digits alone.
  PostChars(me3b, L"0823");
  Sync(form);
  EXPECT_EQ(TextOf(me3b), L"2011/08/23");
  PostKey(me3b, VK_RETURN);
  Sync(form);
  EXPECT_EQ(NameOf(host.focus(form)), L"me3a");
  EXPECT_EQ(CloseAndWait(host, form), 0);
}

// A changed date field must be complete when left, except when the user has emptied it
// again: an empty field is no bound, as an untouched one is.
TEST(ConditionWindow, DateFieldThatWasChangedAndClearedMayBeLeft) {
  InstallTree tree("date-cleared");
  Host host(tree, L"");
  HWND form = host.waitForForm();
  ASSERT_NE(form, nullptr) << host.log();
  HWND me3b = Child(form, L"me3b");
  PostMessageW(form, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(me3b), TRUE);
  PostChars(me3b, L"2011");
  // The keys need no Sync between them: posted messages to one thread are handled in the order of
  // posting, and four Backspaces take back the four digits.
  for (int i = 0; i < 4; ++i) PostKey(me3b, VK_BACK);
  Sync(form);
  EXPECT_EQ(TextOf(me3b), L"    /  /  ");
  PostKey(me3b, VK_RETURN);
  Sync(form);
  EXPECT_EQ(NameOf(host.focus(form)), L"me3a");
  // Here the timeout is the expected result, so it is short. The focus has already reached me3a by
  // now, which makes a late message unlikely.
  EXPECT_EQ(host.waitForMessageBox(300), nullptr) << "no invalid-input message";
  EXPECT_EQ(CloseAndWait(host, form), 0);
}

// One Backspace clears one position of a date field: the key and the character that the
// message loop makes of it are one edit, not two.
TEST(ConditionWindow, BackspaceInADateFieldClearsOnePosition) {
  InstallTree tree("date-backspace");
  Host host(tree, L"");
  HWND form = host.waitForForm();
  ASSERT_NE(form, nullptr) << host.log();
  HWND me3b = Child(form, L"me3b");
  PostMessageW(form, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(me3b), TRUE);
  PostChars(me3b, L"2011");
  PostKey(me3b, VK_BACK);
  Sync(form);
  EXPECT_EQ(TextOf(me3b), L"201 /  /  ");
  // The first 2 fills the cleared fourth position and 0823 follows, which gives 2012/08/23. Had
  // Backspace cleared two positions, the text above would read 20 and the digits would land
  // elsewhere.
  PostChars(me3b, L"20823");
  PostKey(me3b, VK_RETURN);
  Sync(form);
  EXPECT_EQ(TextOf(me3b), L"2012/08/23");
  EXPECT_EQ(CloseAndWait(host, form), 0);
}

// A masked edit passes the clipboard's control characters through: Ctrl+C, Ctrl+V and
// Ctrl+X copy, paste and cut.
TEST(ConditionWindow, CtrlCVXCopyPasteAndCutInADateField) {
  InstallTree tree("date-clipboard");
  Host host(tree, L"");
  HWND form = host.waitForForm();
  ASSERT_NE(form, nullptr) << host.log();
  HWND me3b = Child(form, L"me3b"), me3a = Child(form, L"me3a");
  // A control character is the letter's code less 0x40: C is 0x43, so Ctrl+C is 0x03. Posting the
  // character itself avoids having to hold down Ctrl in the host, which posted key messages cannot
  // do.
  const wchar_t kCopy = 0x03, kPaste = 0x16, kCut = 0x18;
  // Focus and selection are both posted, so the selection is made after the focus has moved. The
  // range 0 to -1 selects the whole text.
  auto focus = [&](HWND edit) {
    PostMessageW(form, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(edit), TRUE);
    PostMessageW(edit, EM_SETSEL, 0, -1);
  };
  focus(me3b);
  PostChars(me3b, L"20110823");
  // Typing leaves a caret instead of a selection, so the text is selected again; copying takes the
  // selected part.
  PostMessageW(me3b, EM_SETSEL, 0, -1);
  PostMessageW(me3b, WM_CHAR, kCopy, 1);
  // Leaving me3b is allowed because its date is complete; a partial one would raise the message
  // and keep the focus.
  focus(me3a);
  PostMessageW(me3a, WM_CHAR, kPaste, 1);
  Sync(form);
  EXPECT_EQ(TextOf(me3b), L"2011/08/23") << "copying leaves the field";
  EXPECT_EQ(TextOf(me3a), L"2011/08/23") << "pasted";

  PostMessageW(me3a, EM_SETSEL, 0, -1);
  PostMessageW(me3a, WM_CHAR, kCut, 1);
  Sync(form);
  EXPECT_EQ(TextOf(me3a), L"    /  /  ") << "cut";
  focus(me3b);
  PostMessageW(me3b, WM_CHAR, kPaste, 1);
  Sync(form);
  EXPECT_EQ(TextOf(me3b), L"2011/08/23") << "the cut text is on the clipboard";
  EXPECT_EQ(CloseAndWait(host, form), 0);
}

// With the second page shown, the fields of the first are hidden and must drop out of the tab
// order, which leaves six stops: the page tabs, btExportExcel and the four buttons.
TEST(ConditionWindow, TabOrderWithTheSecondPageActive) {
  InstallTree tree("tab-page2");
  Host host(tree, L"");
  HWND form = host.waitForForm();
  ASSERT_NE(form, nullptr) << host.log();
  HWND tabs = Child(form, L"PageControl1");
  // The arrow key turns the page only if the tab strip has the focus, so that is made sure of
  // first.
  ASSERT_TRUE(WaitFor([&] { return host.focus(form) == tabs; }));
  PostKey(tabs, VK_RIGHT);  // the tab strip's own key: the second page
  Sync(form);
  ASSERT_TRUE(IsWindowVisible(Child(form, L"tsAdvancedOption")));
  ASSERT_FALSE(IsWindowVisible(Child(form, L"tsBaseOption")));
  for (const wchar_t* next :
       {L"btExportExcel", L"btDataBring", L"btPreview", L"btDesign", L"btClose", L"PageControl1"}) {
    PostKey(host.focus(form), VK_TAB);
    Sync(form);
    EXPECT_EQ(NameOf(host.focus(form)), next);
  }
  // Enter on the page tabs moves on as Tab does.
  PostKey(host.focus(form), VK_RETURN);
  Sync(form);
  EXPECT_EQ(NameOf(host.focus(form)), L"btExportExcel");
  EXPECT_EQ(CloseAndWait(host, form), 0);
}

// The log is read after the host has ended, when it holds the notifications of both opening and
// closing. They have to come in this order and carry the same lparam.
TEST(ConditionWindow, NotificationsFrameTheModalRun) {
  InstallTree tree("notify");
  Host host(tree, L"");
  HWND form = host.waitForForm();
  ASSERT_NE(form, nullptr) << host.log();
  EXPECT_EQ(CloseAndWait(host, form), 0);
  std::string log = host.log();
  size_t open = log.find("notify wparam=1");
  size_t closed = log.find("notify wparam=0");
  ASSERT_NE(open, std::string::npos) << log;
  ASSERT_NE(closed, std::string::npos) << log;
  EXPECT_LT(open, closed);
  // Cuts out the text from "lparam=" up to the next space: in "notify wparam=1 lparam=42
  // visible=0" that is "lparam=42".
  auto lparamOf = [&](size_t at) {
    size_t p = log.find("lparam=", at);
    return log.substr(p, log.find(' ', p) - p);
  };
  EXPECT_EQ(lparamOf(open), lparamOf(closed));
  // The first seven characters are the prefix "lparam=", which the search text already contains,
  // so they are dropped here.
  EXPECT_NE(log.find("notify wparam=1 lparam=" + lparamOf(open).substr(7) + " visible=0"), std::string::npos)
      << "the first notification comes while the window is still hidden";
  EXPECT_NE(log.find("quit message: no"), std::string::npos);
}

// A zero in element 6 turns the notifications off but not the window. The log is searched after
// the close, so a notification at either end of the run would be found.
TEST(ConditionWindow, HostElementSixOfZeroStillOpensTheWindow) {
  InstallTree tree("nohandle");
  Host host(tree, L"--e6 int:0 --reserved 0xDEADBEEF");
  HWND form = host.waitForForm();
  ASSERT_NE(form, nullptr) << host.log();
  EXPECT_EQ(CloseAndWait(host, form), 0);
  EXPECT_EQ(host.log().find("notify"), std::string::npos);
}

// Each case must end the host with exit code 3 and its own message in the log. Elements count from
// 0, so with --count 6 the last one is element 5 and element 6 is missing.
TEST(ConditionWindow, FaultyHostArraysPassAnErrorBeforeAnyWindow) {
  struct Case {
    const wchar_t* args;
    const char* error;
  } cases[] = {
      {L"--count 6", "error: The host parameter array has no element 6"},
      {L"--e1 null", "error: Element 1 of the host parameter array (Null) has no text form."},
      {L"--e6 null", "error: Element 6 of the host parameter array (Null) does not convert"},
      {L"--e3 arr", "error: Element 3 of the host parameter array (Array) has no text form."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.args));
    // The same folder is used for each case and emptied by the constructor. That works because the
    // previous Host is destroyed at the end of its round and no longer holds the files open.
    InstallTree tree("faulty");
    Host host(tree, c.args);
    EXPECT_EQ(host.wait(), 3);
    std::string log = host.log();
    EXPECT_NE(log.find(c.error), std::string::npos) << log;
    EXPECT_EQ(log.find("notify"), std::string::npos) << "no window, no notification";
  }
}

// The counterpart of the null case above: a float, a text and an empty value in element 6 are
// accepted, and the window opens and closes normally.
TEST(ConditionWindow, ElementSixConvertsFromFloatTextAndEmpty) {
  for (const wchar_t* args : {L"--e6 float:0", L"--e6 str:0", L"--e6 empty"}) {
    SCOPED_TRACE(Utf8(args));
    InstallTree tree("element6");
    Host host(tree, args);
    HWND form = host.waitForForm();
    ASSERT_NE(form, nullptr) << host.log();
    EXPECT_EQ(CloseAndWait(host, form), 0);
  }
}

TEST(ConditionWindow, TwoCallsInOneHostEachShowTheirWindow) {
  InstallTree tree("twice");
  Host host(tree, L"--e4 str:first --call --e4 str:second");
  for (int i = 0; i < 2; ++i) {
    HWND form = host.waitForForm();
    ASSERT_NE(form, nullptr) << host.log();
    PostMessageW(Child(form, L"btClose"), BM_CLICK, 0, 0);
    // The first window must be destroyed before the next round, or waitForForm would find it again
    // and take it for the second.
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(form); }, 10000));
  }
  EXPECT_EQ(host.wait(), 0);
  std::string log = host.log();
  EXPECT_NE(log.find("returned 2"), std::string::npos) << log;
}

// Only the title in front of the brackets differs between the language sets; what follows it in
// the caption comes out the same. The caption of the second page is read while that page is
// hidden.
TEST(ConditionWindow, TranslatedFromEitherLanguageSet) {
  struct Case {
    const char* set;
    const wchar_t* caption;
    const wchar_t* groupBox1;
    const wchar_t* close;
    const wchar_t* page2;
  } cases[] = {
      {"zh", L"員工排班報表(KWTD08)[台灣範例科技股份有限公司]管理員", L"1.選擇員工 :", L"離開", L"進階選項"},
      {"en", L"Employee Shift Report(KWTD08)[台灣範例科技股份有限公司]管理員", L"1.Select employee :",
       L"Close", L"Advanced options"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    InstallTree tree(std::string("lang-") + c.set);
    tree.copyLanguage(c.set);
    Host host(tree, L"");
    HWND form = host.waitForForm();
    ASSERT_NE(form, nullptr) << host.log();
    EXPECT_EQ(TextOf(form), c.caption);
    EXPECT_EQ(TextOf(Child(form, L"GroupBox1")), c.groupBox1);
    EXPECT_EQ(TextOf(Child(form, L"btClose")), c.close);
    EXPECT_EQ(TextOf(Child(form, L"tsAdvancedOption")), c.page2);
    EXPECT_EQ(TextOf(Child(form, L"StatusBar1")), L"Brow") << "in every language";
    // CutOffTexts looks at visible controls only, so this covers the first page and the buttons.
    // Comparing with an empty list makes a failure print the texts that do not fit.
    EXPECT_EQ(CutOffTexts(form), std::vector<std::string>{}) << "the texts fit their controls";
    SaveScreenshot(form, ScreenshotPath((std::string("condition-window-") + c.set).c_str()));
    EXPECT_EQ(CloseAndWait(host, form), 0);
  }
}

}  // namespace
}  // namespace kwtest
