// The designer window in this very process: RunDesigner on the default template on the
// main thread, driven from a second thread through posted messages as a user would.
#include "driver.h"

#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "base/ui_text.h"
#include "report/design/edit.h"
#include "report/model/template_file.h"
#include "report/prepare/dataset.h"
#include "report/prepare/prepare.h"
#include "report/win/design_page.h"
#include "report/win/designer_window.h"
#include "report/win/preview.h"
#include "report/win/refusal.h"
#include "session/profile.h"
#include "ui/win/app.h"

namespace kw::report {
namespace {

// Returns "." when the variable is not set, so joined paths such as the "/screenshots" ones then
// start at the current directory. A variable that is set but empty comes back empty, and the
// joined path begins at the root.
std::string EnvDir(const char* name) {
  const char* d = std::getenv(name);
  return d ? d : ".";
}

// The order matters. The rows given to addTextRow in the barcode and picture test list their
// values in this order, so the eighth value, "D" or "N", belongs to NC008. The first name, MH001,
// is also the field that the tests expect a new cross-tab's row and a new chart's category to
// start with.
const std::vector<std::string> kFields = {"MH001", "MH002", "MH003", "MH011", "MH013", "MD002",
                                          "NC002", "NC008", "NC004", "NC005", "NC009"};

// What the driver thread saw; checked on the main thread once the designer has closed.
struct Seen {
  Template tpl;  // the template as opened, for positions
  // The flags start as false and the texts empty, so a driver that gives up early leaves values
  // that the test's expectations reject.
  bool formFound = false;
  bool boxAnswered = false;
  std::wstring propertyRow;
  std::wstring checkStatus, applyStatus, badValueStatus;
};

// Device point of a page point in the designer's page control at 100 %.
POINT PagePoint(double ux, double uy) {
  // The ruler and the pad come before the page on both axes, so page point (0, 0) lies at
  // kDesignRuler + kDesignPad. The casts drop the fraction, 12.7 becoming 12, which does not
  // matter for clicks aimed at an object's middle.
  return POINT{kDesignRuler + kDesignPad + static_cast<LONG>(ux),
               kDesignRuler + kDesignPad + static_cast<LONG>(uy)};
}

// Both messages are only posted, so the function returns before the target has handled them.
// Callers must follow with Sync or a WaitFor before they read any state that depends on the click.
// The point is in the target's client coordinates.
void Click(HWND target, POINT p) {
  LPARAM at = MAKELPARAM(p.x, p.y);
  PostMessageW(target, WM_LBUTTONDOWN, MK_LBUTTON, at);
  PostMessageW(target, WM_LBUTTONUP, 0, at);
}

// Thread routine that plays the user while RunDesigner keeps the main thread busy. Its results go
// into Seen without a lock, which holds because the main thread reads them after waiting for this
// thread to end. It must close the designer at the end, since RunDesigner returns only then.
DWORD WINAPI Drive(void* arg) {
  auto* seen = static_cast<Seen*>(arg);
  HWND form = kwtest::WaitForTopWindow(GetCurrentProcessId(), L"TReportDesigner", 15000);
  if (!form) return 1;
  seen->formFound = true;
  HWND page = kwtest::Child(form, L"DesignPage");

  // Select Memo4 with a click in its middle, then move it with the arrow keys.
  const ReportPage& p = seen->tpl.pages[0];
  const Band* band = const_cast<Template&>(seen->tpl).findBand("MasterData1");
  const ReportObject* memo = const_cast<Template&>(seen->tpl).findObject("Memo4");
  // The rectangle comes from seen->tpl, a copy made before the designer opened. This thread thus
  // has no need to read the report that the main thread is editing at the same time.
  RectF r = ObjectRect(p, band, *memo);
  Click(page, PagePoint(r.left + r.width / 2, r.top + r.height / 2));
  // One key press moves the selection by one unit, so three to the right and two down give the
  // left + 3 and top + 2 that the test expects.
  for (int i = 0; i < 3; ++i) kwtest::PostKey(page, VK_RIGHT);
  for (int i = 0; i < 2; ++i) kwtest::PostKey(page, VK_DOWN);
  // The click and the keys were only posted. Without this wait the property list could be read
  // before Memo4 is selected and would show another row.
  kwtest::Sync(form);

  // The property list shows the selected memo.
  HWND props = kwtest::Child(form, L"lbProps");
  wchar_t row[256] = L"";
  // The message crosses threads but stays in one process, so the list box can write straight into
  // this thread's buffer. Index 0 is the row expected to read "Name = Memo4".
  SendMessageW(props, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(row));
  seen->propertyRow = row;
  // A bad value typed for a property is reported at once.
  SendMessageW(props, LB_SETCURSEL, 1, 0);  // Left
  // LB_SETCURSEL changes the selection without notifying the parent. The LBN_SELCHANGE that a real
  // click would cause is therefore sent by hand; without it the designer would not learn that row
  // 1 was chosen and edValue would not belong to Left.
  SendMessageW(form, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(props), LBN_SELCHANGE),
               reinterpret_cast<LPARAM>(props));
  HWND value = kwtest::Child(form, L"edValue");
  // Selecting the whole text makes the typed characters replace the old value instead of being
  // inserted into it. No Enter follows "12,5", so what is tested is the check made while typing,
  // and the value is not applied.
  SendMessageW(value, EM_SETSEL, 0, -1);
  kwtest::PostChars(value, L"12,5");
  // Posted characters are handled after sent messages, so wait for the check's verdict.
  kwtest::WaitFor([&] { return !kwtest::TextOf(kwtest::Child(form, L"lbPropError")).empty(); }, 5000);
  seen->badValueStatus = kwtest::TextOf(kwtest::Child(form, L"lbPropError"));

  // The result is ignored on purpose: on a second run the folder exists and the call fails without
  // harm. It creates just the last level, so the directory in KW_BINARY_DIR must already be there.
  CreateDirectoryW(kwtest::WinePath(EnvDir("KW_BINARY_DIR") + "/screenshots").c_str(), nullptr);
  kwtest::SaveScreenshot(form, EnvDir("KW_BINARY_DIR") + "/screenshots/designer.bmp");

  // A script with a syntax error on line 3: Check reports where, Apply refuses it.
  HWND script = kwtest::Child(form, L"meScript");
  SendMessageW(script, WM_SETTEXT, 0,
               reinterpret_cast<LPARAM>(L"begin\r\n  Memo3.Text := 'a';\r\n  Memo4.Text := ;\r\nend."));
  SendMessageW(kwtest::Child(form, L"btCheckScript"), BM_CLICK, 0, 0);
  kwtest::Sync(form);
  // Check and Apply write to the same label, so the verdict of Check has to be read before
  // btApplyScript is clicked. Afterwards the label would hold the "Not applied: " text instead.
  seen->checkStatus = kwtest::TextOf(kwtest::Child(form, L"lbScriptStatus"));
  SendMessageW(kwtest::Child(form, L"btApplyScript"), BM_CLICK, 0, 0);
  kwtest::Sync(form);
  seen->applyStatus = kwtest::TextOf(kwtest::Child(form, L"lbScriptStatus"));

  // Closing with changes asks whether to save them to a file; No keeps them in memory only.
  PostMessageW(form, WM_CLOSE, 0, 0);
  // WM_CLOSE was posted, not sent, because the question box opens while the close is being
  // handled. A sent message would return only after the box was answered, and this thread is the
  // one that answers it. "#32770" is the system's window class for dialogs and message boxes.
  HWND box = kwtest::WaitForTopWindow(GetCurrentProcessId(), L"#32770", 8000);
  if (box) seen->boxAnswered = kwtest::AnswerMessageBox(box, IDNO);
  return 0;
}

// RunDesigner edits the given report in place and blocks until the window closes, so the test
// keeps a copy, starts the driver first and compares afterwards. The final comparison covers the
// whole template, which also catches a change to an object other than Memo4.
TEST(DesignerWindow, KeyboardMoveChangesTheCallersReportAndBadScriptIsNotApplied) {
  ui::Application::instance().initialise(GetModuleHandleW(nullptr));
  Template report = LoadTemplateFromFile(EnvDir("KW_SOURCE_DIR") + "/report/model/templates/default.fr3");
  const Template original = report;
  Seen seen;
  // The copy must be in place before CreateThread, since the driver may read it as soon as it
  // starts.
  seen.tpl = original;
  // The driver has to be started before RunDesigner, which does not return while the window is
  // open; the driver simply waits up to 15 seconds for the window. It works on the address of a
  // local variable, so the test waits for the thread before leaving.
  HANDLE driver = CreateThread(nullptr, 0, Drive, &seen, 0, nullptr);
  ASSERT_NE(driver, nullptr);
  int previews = 0;
  // The preview callback only counts its calls. The driver never presses the preview button, so
  // the count has to stay 0, and RunDesigner's result has to report the moved memo as a change.
  bool changed =
      RunDesigner(report, kFields, {"CompanyName", "Company"}, [&](const Template&) { ++previews; });
  EXPECT_EQ(WaitForSingleObject(driver, 30000), WAIT_OBJECT_0);
  CloseHandle(driver);

  ASSERT_TRUE(seen.formFound) << "the designer did not open";
  EXPECT_TRUE(seen.boxAnswered) << "closing with changes asks about saving";
  EXPECT_TRUE(changed);
  const ReportObject* before = const_cast<Template&>(original).findObject("Memo4");
  const ReportObject* after = report.findObject("Memo4");
  ASSERT_TRUE(after);
  EXPECT_DOUBLE_EQ(after->left, before->left + 3);
  EXPECT_DOUBLE_EQ(after->top, before->top + 2);
  EXPECT_EQ(seen.propertyRow, L"Name = Memo4");
  EXPECT_NE(seen.badValueStatus.find(L"not a number"), std::wstring::npos)
      << kwtest::Utf8(seen.badValueStatus);
  // rfind with position 0 can match only at the very start, so this tests for a prefix. The column
  // is left open, and just the line number is fixed.
  EXPECT_EQ(seen.checkStatus.rfind(L"line 3, column ", 0), 0u) << kwtest::Utf8(seen.checkStatus);
  EXPECT_EQ(seen.applyStatus.rfind(L"Not applied: line 3, column ", 0), 0u) << kwtest::Utf8(seen.applyStatus);
  EXPECT_EQ(report.script, original.script) << "the invalid script was not applied";

  // Only Memo4 moved: the rest of the template is as it was.
  Template expected = original;
  expected.findObject("Memo4")->left += 3;
  expected.findObject("Memo4")->top += 2;
  EXPECT_TRUE(report == expected);
  EXPECT_EQ(previews, 0);
}

struct DragSeen {
  Template tpl;
  bool formFound = false, boxAnswered = false;
  std::wstring undoneRow;  // property "Left" after the undo
};

// Drags Memo21, undoes the drag, reads the property row and then redoes it. The row read in
// between proves the undo, while the report left after closing proves both the snapping and the
// redo.
DWORD WINAPI DriveDrag(void* arg) {
  auto* seen = static_cast<DragSeen*>(arg);
  HWND form = kwtest::WaitForTopWindow(GetCurrentProcessId(), L"TReportDesigner", 15000);
  if (!form) return 1;
  seen->formFound = true;
  HWND page = kwtest::Child(form, L"DesignPage");
  const ReportPage& p = seen->tpl.pages[0];
  const Band* band = const_cast<Template&>(seen->tpl).findBand("MasterData1");
  RectF r = ObjectRect(p, band, *const_cast<Template&>(seen->tpl).findObject("Memo21"));
  POINT from = PagePoint(r.left + r.width / 2, r.top + r.height / 2);
  // The drop point is 30 units to the right at the same height, so the pointer asks for no
  // vertical movement.
  POINT to = {from.x + 30, from.y};
  PostMessageW(page, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(from.x, from.y));
  // The drag takes two moves, to 10 and then to 30 units. Posted messages do not press a real
  // button, so MK_LBUTTON in each move is what tells the page that the button is held.
  PostMessageW(page, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(from.x + 10, from.y));
  PostMessageW(page, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(to.x, to.y));
  PostMessageW(page, WM_LBUTTONUP, 0, MAKELPARAM(to.x, to.y));
  kwtest::Sync(form);
  SendMessageW(kwtest::Child(form, L"btUndo"), BM_CLICK, 0, 0);
  kwtest::Sync(form);
  wchar_t row[256] = L"";
  // Row 1 is Left, right after Name. The list shows millimetres, hence the expected "Left = 4",
  // while the template keeps its positions in units.
  SendMessageW(kwtest::Child(form, L"lbProps"), LB_GETTEXT, 1, reinterpret_cast<LPARAM>(row));
  seen->undoneRow = row;
  SendMessageW(kwtest::Child(form, L"btRedo"), BM_CLICK, 0, 0);
  kwtest::Sync(form);
  PostMessageW(form, WM_CLOSE, 0, 0);
  HWND box = kwtest::WaitForTopWindow(GetCurrentProcessId(), L"#32770", 8000);
  if (box) seen->boxAnswered = kwtest::AnswerMessageBox(box, IDNO);
  return 0;
}

TEST(DesignerWindow, MouseDragSnapsToTheGridOrANearerEdgeAndUndoRedoButtonsWork) {
  ui::Application::instance().initialise(GetModuleHandleW(nullptr));
  Template report = LoadTemplateFromFile(EnvDir("KW_SOURCE_DIR") + "/report/model/templates/default.fr3");
  const Template original = report;
  DragSeen seen;
  seen.tpl = original;
  HANDLE driver = CreateThread(nullptr, 0, DriveDrag, &seen, 0, nullptr);
  ASSERT_NE(driver, nullptr);
  RunDesigner(report, kFields, {}, nullptr);
  EXPECT_EQ(WaitForSingleObject(driver, 30000), WAIT_OBJECT_0);
  CloseHandle(driver);
  ASSERT_TRUE(seen.formFound);
  EXPECT_TRUE(seen.boxAnswered);
  EXPECT_EQ(seen.undoneRow, L"Left = 4") << "the undo put Memo21 back at 4 mm";
  // Worked through: 2.5 mm is 9.449 units and Memo21 starts at 4 mm, or 15.118 units. The drag
  // asks for 45.118, which is 4.775 grid steps and rounds to 5, so the memo lands at 47.244 units,
  // or 12.5 mm.
  const double grid = MmToUnits(2.5);
  double left0 = const_cast<Template&>(original).findObject("Memo21")->left;
  const ReportObject* moved = report.findObject("Memo21");
  // Across, the grid line (2.1 units off) is nearer than any other object's edge (2.4):
  // the grid wins. Down, its row's neighbours share its top, an edge 0 away: it stays in line.
  EXPECT_NEAR(moved->left, std::round((left0 + 30) / grid) * grid, 1e-9);
  EXPECT_NEAR(moved->top, const_cast<Template&>(original).findObject("Memo21")->top, 1e-9);
}

// No template copy is needed here, because DrivePage clicks no object on the page and works
// through the property list alone.
struct PageSeen {
  bool formFound = false, boxAnswered = false;
  std::wstring firstRow, landscapeRow, badMarginStatus;
};

// An index beyond the list leaves the buffer as it was initialised, so the result is an empty
// string. LB_GETTEXT is not told the buffer's size, so the rows read this way must be shorter than
// 256 characters.
std::wstring Row(HWND list, int index) {
  wchar_t row[256] = L"";
  SendMessageW(list, LB_GETTEXT, index, reinterpret_cast<LPARAM>(row));
  return row;
}

// GetFocus would answer only for the calling thread, and the designer belongs to the main thread,
// so the window's own thread is asked instead. cbSize must be filled in or the call fails, in
// which case the result is null and a caller's WaitFor goes on polling.
HWND FocusOf(HWND form) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  return GetGUIThreadInfo(GetWindowThreadProcessId(form, nullptr), &info) ? info.hwndFocus : nullptr;
}

// Picks a row of the property list and types a value into the value box, which gets the
// focus first so that Enter applies the value. Posted input is handled after sent
// messages, so each step waits for its effect.
void TypeProperty(HWND form, int row, const std::wstring& text, const std::function<bool()>& done) {
  HWND props = kwtest::Child(form, L"lbProps");
  SendMessageW(props, LB_SETCURSEL, row, 0);
  SendMessageW(form, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(props), LBN_SELCHANGE),
               reinterpret_cast<LPARAM>(props));
  HWND value = kwtest::Child(form, L"edValue");
  Click(value, POINT{4, 4});
  // The selection and the characters come after the focus has arrived, because Enter applies the
  // value only in a focused box. The `done` test below is given 5 seconds and its result is
  // dropped; a step without effect shows up later as a wrong text in the test.
  kwtest::WaitFor([&] { return FocusOf(form) == value; }, 5000);
  SendMessageW(value, EM_SETSEL, 0, -1);
  kwtest::PostChars(value, text);
  kwtest::WaitFor(done, 5000);
}

DWORD WINAPI DrivePage(void* arg) {
  auto* seen = static_cast<PageSeen*>(arg);
  HWND form = kwtest::WaitForTopWindow(GetCurrentProcessId(), L"TReportDesigner", 15000);
  if (!form) return 1;
  seen->formFound = true;
  kwtest::Sync(form);
  HWND props = kwtest::Child(form, L"lbProps");
  // Nothing has been clicked on the page, so the list holds the page's settings and its first row
  // is the paper width.
  seen->firstRow = Row(props, 0);
  // The trailing \r is the Enter that applies the value. Turning the page swaps its sides, so the
  // effect to wait for is in row 0, not in the row edited: "Paper.Width = 210" becomes
  // "Paper.Width = 297".
  TypeProperty(form, 3, L"landscape\r", [&] { return Row(props, 0) != seen->firstRow; });  // Orientation
  seen->landscapeRow = Row(props, 0);
  HWND error = kwtest::Child(form, L"lbPropError");
  // No Enter is typed here, so the error text must come from the check made during typing.
  TypeProperty(form, 4, L"-1", [&] { return !kwtest::TextOf(error).empty(); });  // Margin.Left
  seen->badMarginStatus = kwtest::TextOf(error);
  // Enter on the refused value changes nothing.
  kwtest::PostChars(kwtest::Child(form, L"edValue"), L"\r");
  kwtest::Sync(form);
  PostMessageW(form, WM_CLOSE, 0, 0);
  HWND box = kwtest::WaitForTopWindow(GetCurrentProcessId(), L"#32770", 8000);
  if (box) seen->boxAnswered = kwtest::AnswerMessageBox(box, IDNO);
  return 0;
}

// The driver applies one valid value and tries one invalid value. Comparing the report with a copy
// in which only the orientation and the two paper sides differ shows that the landscape setting
// was kept and that Margin.Left = -1 left no trace, even after Enter.
TEST(DesignerWindow, PageSettingsShowWithNothingSelectedAndAreCheckedAsTyped) {
  ui::Application::instance().initialise(GetModuleHandleW(nullptr));
  Template report = LoadTemplateFromFile(EnvDir("KW_SOURCE_DIR") + "/report/model/templates/default.fr3");
  const Template original = report;
  PageSeen seen;
  HANDLE driver = CreateThread(nullptr, 0, DrivePage, &seen, 0, nullptr);
  ASSERT_NE(driver, nullptr);
  RunDesigner(report, kFields, {}, nullptr);
  EXPECT_EQ(WaitForSingleObject(driver, 30000), WAIT_OBJECT_0);
  CloseHandle(driver);
  ASSERT_TRUE(seen.formFound);
  EXPECT_TRUE(seen.boxAnswered) << "closing with changes asks about saving";
  EXPECT_EQ(seen.firstRow, L"Paper.Width = 210");
  EXPECT_EQ(seen.landscapeRow, L"Paper.Width = 297");
  EXPECT_NE(seen.badMarginStatus.find(L"Margin.Left"), std::wstring::npos)
      << kwtest::Utf8(seen.badMarginStatus);
  // Only the orientation changed, with width and height swapped; the bad margin was refused.
  Template expected = original;
  expected.pages[0].orientation = Orientation::Landscape;
  std::swap(expected.pages[0].paperWidth, expected.pages[0].paperHeight);
  EXPECT_TRUE(report == expected) << SaveTemplateToText(report);
}

// The tab indexes start at -1 because 0 is a real answer, the first tab. A driver that stopped
// early can therefore not pass for one that switched back.
struct PagesSeen {
  Template tpl;
  bool formFound = false, boxAnswered = false;
  int tabsAfterAdd = 0, shownAfterAdd = -1, shownAfterSwitch = -1;
};

DWORD WINAPI DrivePages(void* arg) {
  auto* seen = static_cast<PagesSeen*>(arg);
  HWND form = kwtest::WaitForTopWindow(GetCurrentProcessId(), L"TReportDesigner", 15000);
  if (!form) return 1;
  seen->formFound = true;
  HWND tabs = kwtest::Child(form, L"tcPages");
  // A second page, shown at once, gets a memo of its own.
  SendMessageW(kwtest::Child(form, L"btAddPage"), BM_CLICK, 0, 0);
  kwtest::Sync(form);
  seen->tabsAfterAdd = static_cast<int>(SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0));
  seen->shownAfterAdd = static_cast<int>(SendMessageW(tabs, TCM_GETCURSEL, 0, 0));
  SendMessageW(kwtest::Child(form, L"btInsertMemo"), BM_CLICK, 0, 0);
  kwtest::Sync(form);
  // Back on the first tab, Memo4 is where it was and moves with the keys.
  SendMessageW(tabs, TCM_SETCURSEL, 0, 0);
  // TCM_SETCURSEL moves the tab without notifying the parent, so the TCN_SELCHANGE of a real click
  // is built by hand. It must be sent rather than posted: lParam points to this local header,
  // which has to stay valid until the form has handled it.
  NMHDR hdr = {tabs, static_cast<UINT_PTR>(GetDlgCtrlID(tabs)), static_cast<UINT>(TCN_SELCHANGE)};
  SendMessageW(form, WM_NOTIFY, hdr.idFrom, reinterpret_cast<LPARAM>(&hdr));
  kwtest::Sync(form);
  seen->shownAfterSwitch = static_cast<int>(SendMessageW(tabs, TCM_GETCURSEL, 0, 0));
  HWND page = kwtest::Child(form, L"DesignPage");
  const Band* band = const_cast<Template&>(seen->tpl).findBand("MasterData1");
  RectF r = ObjectRect(seen->tpl.pages[0], band, *const_cast<Template&>(seen->tpl).findObject("Memo4"));
  // Clicking Memo4 at its position from the opened template works only if the first page is the
  // one shown again, so the single key press that follows also proves the switch. The test expects
  // left + 1 on page 1 and nothing else changed there.
  Click(page, PagePoint(r.left + r.width / 2, r.top + r.height / 2));
  kwtest::PostKey(page, VK_RIGHT);
  kwtest::Sync(form);
  PostMessageW(form, WM_CLOSE, 0, 0);
  HWND box = kwtest::WaitForTopWindow(GetCurrentProcessId(), L"#32770", 8000);
  if (box) seen->boxAnswered = kwtest::AnswerMessageBox(box, IDNO);
  return 0;
}

// The page added at run time must take the new memo, and the first page must take the key press.
// Both are checked on the report itself: page 2 holds exactly one object, and page 1 equals the
// original with Memo4 moved by one unit.
TEST(DesignerWindow, PageTabsAddAPageAndSwitchBetweenPages) {
  ui::Application::instance().initialise(GetModuleHandleW(nullptr));
  Template report = LoadTemplateFromFile(EnvDir("KW_SOURCE_DIR") + "/report/model/templates/default.fr3");
  const Template original = report;
  PagesSeen seen;
  seen.tpl = original;
  HANDLE driver = CreateThread(nullptr, 0, DrivePages, &seen, 0, nullptr);
  ASSERT_NE(driver, nullptr);
  RunDesigner(report, kFields, {}, nullptr);
  EXPECT_EQ(WaitForSingleObject(driver, 30000), WAIT_OBJECT_0);
  CloseHandle(driver);
  ASSERT_TRUE(seen.formFound);
  EXPECT_TRUE(seen.boxAnswered);
  EXPECT_EQ(seen.tabsAfterAdd, 2);
  EXPECT_EQ(seen.shownAfterAdd, 1);
  EXPECT_EQ(seen.shownAfterSwitch, 0);
  ASSERT_EQ(report.pages.size(), 2u);
  EXPECT_EQ(report.pages[1].name, "Page2");
  EXPECT_EQ(report.pages[1].objects.size(), 1u) << "the memo went onto the page shown";
  Template first = original;
  first.findObject("Memo4")->left += 1;
  EXPECT_TRUE(report.pages[0] == first.pages[0]) << SaveTemplateToText(report);
}

// ---- the Arrange menu's tools, the expression builder and the variables editor, driven
// as a user would; a popup menu cannot be driven from another thread, so the tools' commands
// are sent the way the menu sends them.

struct ToolsSeen {
  Template tpl;
  bool formFound = false, builderFound = false, variablesFound = false, boxAnswered = false;
  // Starts as true, the wrong answer, so the test fails if the driver never gets as far as looking
  // at the button.
  bool expressionEnabledForLeft = true;
  std::wstring fieldHelp, badCheck, goodCheck, takenError, fieldStart;
  DWORD caretAfterBadCheck = 0;
  int expressionLength = 0;
};

// A page point in the middle of a named object of the template as opened.
POINT MiddleOf(Template& tpl, const char* band, const char* object) {
  // The object must exist in the named band of the first page, since the pointer from findObject
  // is dereferenced directly. The point belongs to the template passed in, so it is right only
  // while the live object has not been moved.
  RectF r = ObjectRect(tpl.pages[0], tpl.findBand(band), *tpl.findObject(object));
  return PagePoint(r.left + r.width / 2, r.top + r.height / 2);
}

// Posted messages do not change the keyboard state, so Shift is conveyed by the MK_SHIFT flag
// alone. The release carries MK_SHIFT without MK_LBUTTON, as the button is then already up.
void ShiftClick(HWND target, POINT p) {
  LPARAM at = MAKELPARAM(p.x, p.y);
  PostMessageW(target, WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, at);
  PostMessageW(target, WM_LBUTTONUP, MK_SHIFT, at);
}

// A zero high word and a zero lParam are what WM_COMMAND carries when it comes from a menu. It is
// posted because some of these commands open a dialog that this thread must then drive, and a sent
// message would hold it up until the dialog closed.
void Command(HWND form, int command) { PostMessageW(form, WM_COMMAND, MAKEWPARAM(command, 0), 0); }

// Chooses the row of a list box that starts with `prefix`, as a click would.
void ChooseRow(HWND form, HWND list, const std::wstring& prefix) {
  // Starting at -1 searches from the first row. LB_FINDSTRING compares the beginning without
  // regard to case, so callers add " = " to tell a property from a longer name that starts alike.
  // With no match the result is -1, and LB_SETCURSEL with -1 clears the selection.
  LRESULT i =
      SendMessageW(list, LB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(prefix.c_str()));
  SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(i), 0);
  SendMessageW(form, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(list), LBN_SELCHANGE),
               reinterpret_cast<LPARAM>(list));
}

// Makes sure the folder exists before giving the path, so SaveScreenshot can write there in
// whatever order the tests run.
std::string ScreenshotPath(const std::string& name) {
  CreateDirectoryW(kwtest::WinePath(EnvDir("KW_BINARY_DIR") + "/screenshots").c_str(), nullptr);
  return EnvDir("KW_BINARY_DIR") + "/screenshots/" + name;
}

// Types into an edit and waits until it holds `expected`.
bool Type(HWND edit, const std::wstring& text, const std::wstring& expected) {
  // `expected` is the whole text of the edit afterwards, not just the part typed, because the
  // characters go in at the caret. Waiting for it also makes it correct to send messages next,
  // which would otherwise overtake the posted characters.
  kwtest::PostChars(edit, text);
  return kwtest::WaitFor([&] { return kwtest::TextOf(edit) == expected; }, 5000);
}

DWORD WINAPI DriveTools(void* arg) {
  auto* seen = static_cast<ToolsSeen*>(arg);
  HWND form = kwtest::WaitForTopWindow(GetCurrentProcessId(), L"TReportDesigner", 15000);
  if (!form) return 1;
  seen->formFound = true;
  HWND page = kwtest::Child(form, L"DesignPage");
  // These positions are those of the template as opened and do not follow the edits. The steps
  // below therefore click an object only before a command has moved or resized it: Memo23 and
  // Memo2 are not clicked again after their commands.
  Template& t = seen->tpl;
  // Memo21 leads, Memo23 lines up with its left edge; Memo4 leads, Memo2 takes its width.
  Click(page, MiddleOf(t, "MasterData1", "Memo21"));
  ShiftClick(page, MiddleOf(t, "MasterData1", "Memo23"));
  kwtest::Sync(form);
  // The object clicked first leads and the one added with Shift follows. The command and the next
  // click are both posted to the designer's thread and handled in that order, so the alignment is
  // done before the click starts a new selection.
  Command(form, kCmdAlignLeft);
  Click(page, MiddleOf(t, "MasterData1", "Memo4"));
  ShiftClick(page, MiddleOf(t, "MasterData1", "Memo2"));
  kwtest::Sync(form);
  Command(form, kCmdSameWidth);
  kwtest::Sync(form);
  kwtest::WaitPainted(form);
  kwtest::SaveScreenshot(form, ScreenshotPath("designer-arranged.bmp"));

  // Memo3's highlight condition through the expression builder.
  Click(page, MiddleOf(t, "MasterData1", "Memo3"));
  kwtest::Sync(form);
  HWND props = kwtest::Child(form, L"lbProps");
  HWND builderButton = kwtest::Child(form, L"btExpression");
  ChooseRow(form, props, L"Left = ");
  // Read after ChooseRow, whose messages are sent and thus already handled, so the button's state
  // belongs to the Left row.
  seen->expressionEnabledForLeft = IsWindowEnabled(builderButton);
  ChooseRow(form, props, L"Highlight.Condition = ");
  PostMessageW(builderButton, BM_CLICK, 0, 0);
  HWND builder = kwtest::WaitForTopWindow(GetCurrentProcessId(), L"TExpressionBuilder", 8000);
  if (builder) {
    seen->builderFound = true;
    HWND edit = kwtest::Child(builder, L"edExpression");
    // The expression is put together from typed text and an inserted field, with a wait after each
    // typed part. "Trim(", the inserted field and ") = " make an expression that lacks its right
    // side, which is what the first Check must report.
    Type(edit, L"Trim(", L"Trim(");
    ChooseRow(builder, kwtest::Child(builder, L"lbBuilderFields"), L"NC008");
    seen->fieldHelp = kwtest::TextOf(kwtest::Child(builder, L"lbBuilderHelp"));
    SendMessageW(kwtest::Child(builder, L"btBuilderInsert"), BM_CLICK, 0, 0);
    Type(edit, L") = ", L"Trim(<frxDBDataset1.\"NC008\">) = ");
    SendMessageW(kwtest::Child(builder, L"btBuilderCheck"), BM_CLICK, 0, 0);
    seen->badCheck = kwtest::TextOf(kwtest::Child(builder, L"lbBuilderStatus"));
    // Check puts the caret at the error. The 32 expected by the test is the text's length: 5 for
    // "Trim(", 23 for the field with its brackets and quotes, and 4 for ") = ". Being at the end,
    // the caret is also where the missing 'N' is typed next.
    SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&seen->caretAfterBadCheck), 0);
    Type(edit, L"'N'", L"Trim(<frxDBDataset1.\"NC008\">) = 'N'");
    SendMessageW(kwtest::Child(builder, L"btBuilderCheck"), BM_CLICK, 0, 0);
    seen->goodCheck = kwtest::TextOf(kwtest::Child(builder, L"lbBuilderStatus"));
    seen->expressionLength = GetWindowTextLengthW(edit);
    kwtest::WaitPainted(builder);
    kwtest::SaveScreenshot(builder, ScreenshotPath("expression-builder.bmp"));
    PostMessageW(kwtest::Child(builder, L"btBuilderOk"), BM_CLICK, 0, 0);
    kwtest::WaitFor([&] { return !IsWindow(builder); }, 5000);
  }
  kwtest::Sync(form);

  // A memo's DataField chosen in the builder: the field list's entry replaces the field.
  Click(page, MiddleOf(t, "MasterData1", "frxDBDataset1NC009"));
  kwtest::Sync(form);
  ChooseRow(form, props, L"DataField = ");
  PostMessageW(builderButton, BM_CLICK, 0, 0);
  HWND fieldBuilder = kwtest::WaitForTopWindow(GetCurrentProcessId(), L"TExpressionBuilder", 8000);
  if (fieldBuilder) {
    HWND edit = kwtest::Child(fieldBuilder, L"edExpression");
    // The builder shows the memo's field as an expression, with dataset, quotes and brackets,
    // although the template stores the bare name. The test expects that form here and plain NC005
    // in the memo after OK.
    seen->fieldStart = kwtest::TextOf(edit);
    // Emptied first because Insert adds to the text that is there. Left in place, NC009 would
    // stand beside the new field and the result would no longer be a single field.
    SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""));
    ChooseRow(fieldBuilder, kwtest::Child(fieldBuilder, L"lbBuilderFields"), L"NC005");
    SendMessageW(kwtest::Child(fieldBuilder, L"btBuilderInsert"), BM_CLICK, 0, 0);
    PostMessageW(kwtest::Child(fieldBuilder, L"btBuilderOk"), BM_CLICK, 0, 0);
    kwtest::WaitFor([&] { return !IsWindow(fieldBuilder); }, 5000);
  }
  kwtest::Sync(form);

  // A variable through the variables editor, opened as its menu command would.
  Command(form, kCmdVariables);
  HWND vars = kwtest::WaitForTopWindow(GetCurrentProcessId(), L"TVariablesEditor", 8000);
  if (vars) {
    seen->variablesFound = true;
    HWND name = kwtest::Child(vars, L"edVariableName"), expr = kwtest::Child(vars, L"edVariableExpression");
    SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"Shift"));
    SendMessageW(expr, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"Trim(<frxDBDataset1.\"NC008\">)"));
    SendMessageW(kwtest::Child(vars, L"btVariableAdd"), BM_CLICK, 0, 0);
    // The same name again, in another case, is refused.
    SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"SHIFT"));
    SendMessageW(kwtest::Child(vars, L"btVariableAdd"), BM_CLICK, 0, 0);
    seen->takenError = kwtest::TextOf(kwtest::Child(vars, L"lbVariableError"));
    PostMessageW(kwtest::Child(vars, L"btVariablesClose"), BM_CLICK, 0, 0);
    kwtest::WaitFor([&] { return !IsWindow(vars); }, 5000);
  }
  kwtest::Sync(form);
  PostMessageW(form, WM_CLOSE, 0, 0);
  HWND box = kwtest::WaitForTopWindow(GetCurrentProcessId(), L"#32770", 8000);
  if (box) seen->boxAnswered = kwtest::AnswerMessageBox(box, IDNO);
  return 0;
}

// All edits of the driver end up in one comparison: `expected` is the original with the alignment,
// the width, the highlight, the variable and the new field applied by hand. A side effect on
// another part of the template makes it fail, and the message prints the report as text.
TEST(DesignerWindow, ArrangeCommandsExpressionBuilderAndVariablesEditorAsAUserWould) {
  ui::Application::instance().initialise(GetModuleHandleW(nullptr));
  Template report = LoadTemplateFromFile(EnvDir("KW_SOURCE_DIR") + "/report/model/templates/default.fr3");
  const Template original = report;
  ToolsSeen seen;
  seen.tpl = original;
  HANDLE driver = CreateThread(nullptr, 0, DriveTools, &seen, 0, nullptr);
  ASSERT_NE(driver, nullptr);
  RunDesigner(report, kFields, {"CompanyName"}, nullptr);
  EXPECT_EQ(WaitForSingleObject(driver, 60000), WAIT_OBJECT_0);
  CloseHandle(driver);
  ASSERT_TRUE(seen.formFound);
  EXPECT_TRUE(seen.builderFound) << "the property's builder button opens the expression builder";
  EXPECT_TRUE(seen.variablesFound) << "the variables command opens the editor";
  EXPECT_TRUE(seen.boxAnswered);
  EXPECT_FALSE(seen.expressionEnabledForLeft) << "Left holds no expression";
  EXPECT_EQ(seen.fieldHelp, L"Field NC008 of frxDBDataset1");
  EXPECT_EQ(seen.badCheck.rfind(L"line 1, column ", 0), 0u) << kwtest::Utf8(seen.badCheck);
  EXPECT_EQ(seen.caretAfterBadCheck, 32u) << "the caret at the error: the text's end";
  EXPECT_EQ(seen.goodCheck, L"The expression is correct.");

  // The leader of each pair keeps its own value: Memo21 gives its left edge to Memo23, and Memo4
  // gives its width to Memo2.
  Template expected = original;
  expected.findObject("Memo23")->left = expected.findObject("Memo21")->left;
  expected.findObject("Memo2")->width = expected.findObject("Memo4")->width;
  ReportObject* memo3 = expected.findObject("Memo3");
  memo3->highlight.condition = "Trim(<frxDBDataset1.\"NC008\">) = 'N'";
  memo3->highlight.font = memo3->font;  // a new highlight starts from the memo's font
  expected.variables.push_back({"Shift", "Trim(<frxDBDataset1.\"NC008\">)"});
  expected.findObject("frxDBDataset1NC009")->field = "NC005";
  EXPECT_EQ(seen.fieldStart, L"<frxDBDataset1.\"NC009\">") << "the builder starts from the memo's field";
  EXPECT_NE(seen.takenError.find(L"SHIFT"), std::wstring::npos) << kwtest::Utf8(seen.takenError);
  EXPECT_TRUE(report == expected) << SaveTemplateToText(report);
}

// ---- a cross-tab and a chart from the Object menu, edited in their dialogs

struct SummariesSeen {
  Template tpl;
  bool formFound = false, crossTabDialog = false, reopened = false, fromMenu = false, chartDialog = false,
       boxAnswered = false;
  std::wstring emptyRowError;  // OK with a row whose expression is empty
  std::wstring firstCell;      // the cells list's row as the dialog opened
};

// Chooses entry `index` of a drop-down list, as the user would.
void ChooseItem(HWND dialog, HWND combo, int index) {
  // CB_SETCURSEL does not notify the dialog, so CBN_SELCHANGE is sent by hand, as is done for the
  // list boxes. The index counts from 0.
  SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(combo), CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
}

void ChooseIndex(HWND dialog, HWND list, int index) {
  SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(list), LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
}

// Replaces the whole text in one step. A single-line edit then tells its parent with EN_CHANGE,
// just as it does for typing, so a dialog that listens for it learns of the new text.
void SetText(HWND edit, const wchar_t* text) { SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)); }

// The click is sent, so its handler has finished when this returns and the result can be read at
// once. The driver uses it for check boxes, Add and an OK that is refused; buttons that close the
// dialog are posted instead.
void Press(HWND dialog, const wchar_t* button) { SendMessageW(kwtest::Child(dialog, button), BM_CLICK, 0, 0); }

DWORD WINAPI DriveSummaries(void* arg) {
  auto* seen = static_cast<SummariesSeen*>(arg);
  HWND form = kwtest::WaitForTopWindow(GetCurrentProcessId(), L"TReportDesigner", 15000);
  if (!form) return 1;
  seen->formFound = true;
  kwtest::Sync(form);
  Command(form, kCmdInsertCrossTab);
  HWND dialog = kwtest::WaitForTopWindow(GetCurrentProcessId(), L"TCrossTabEditor", 8000);
  if (dialog) {
    seen->crossTabDialog = true;
    HWND cells = kwtest::Child(dialog, L"lbCrossTabCells");
    wchar_t row[256] = L"";
    SendMessageW(cells, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(row));
    seen->firstCell = row;
    // The cell: a sum of hours titled; a column by the month, added; no row totals.
    ChooseIndex(dialog, cells, 0);
    // The saved template shows which entries the indexes pick: function 0 is Sum, format 2 is
    // Number, and the order 1 chosen further down is Descending. A change to the order of these
    // lists has to be followed here.
    ChooseItem(dialog, kwtest::Child(dialog, L"cbSummaryFunction"), 0);
    SetText(kwtest::Child(dialog, L"edSummaryExpression"), L"<frxDBDataset1.\"NC009\">");
    SetText(kwtest::Child(dialog, L"edSummaryTitle"), L"Hours");
    ChooseItem(dialog, kwtest::Child(dialog, L"cbSummaryFormat"), 2);
    SetText(kwtest::Child(dialog, L"edSummaryFormat"), L"0.0");
    // The cell and the columns share the same edit fields, which always belong to the chosen row.
    // After Add they belong to the new column, so the NC002 expression set below goes there and
    // the cell keeps NC009.
    Press(dialog, L"btCrossTabColumnsAdd");
    // An empty column is refused at OK and the dialog stays.
    Press(dialog, L"btSummaryOk");
    seen->emptyRowError = kwtest::TextOf(kwtest::Child(dialog, L"lbSummaryError"));
    SetText(kwtest::Child(dialog, L"edSummaryExpression"), L"<frxDBDataset1.\"NC002\">");
    ChooseItem(dialog, kwtest::Child(dialog, L"cbSummaryOrder"), 1);
    Press(dialog, L"chCrossTabRowTotals");
    PostMessageW(kwtest::Child(dialog, L"btSummaryOk"), BM_CLICK, 0, 0);
    kwtest::WaitFor([&] { return !IsWindow(dialog); }, 5000);
  }
  kwtest::Sync(form);
  // A double click on it opens the dialog again; Cancel leaves everything.
  const ReportPage& p = seen->tpl.pages[0];
  // The double click and the right click below both aim 20 units in from the corner of the first
  // band, where the new cross-tab must lie. The band's rectangle is taken from the template as
  // opened.
  RectF band = BandRect(p, p.bands.front());
  PostMessageW(kwtest::Child(form, L"DesignPage"), WM_LBUTTONDBLCLK, MK_LBUTTON,
               MAKELPARAM(PagePoint(band.left + 20, band.top + 20).x, PagePoint(band.left + 20, band.top + 20).y));
  HWND again = kwtest::WaitForTopWindow(GetCurrentProcessId(), L"TCrossTabEditor", 8000);
  if (again) {
    seen->reopened = true;
    // The text and the check box are changed only to be thrown away. The test later expects an
    // empty total text and column totals still on, which proves that Cancel discards what was
    // entered.
    SetText(kwtest::Child(again, L"edCrossTabTotalText"), L"Changed");
    Press(again, L"chCrossTabColumnTotals");
    PostMessageW(kwtest::Child(again, L"btSummaryCancel"), BM_CLICK, 0, 0);
    kwtest::WaitFor([&] { return !IsWindow(again); }, 5000);
  }
  kwtest::Sync(form);
  // The object's context menu offers the same dialog.
  PostMessageW(kwtest::Child(form, L"DesignPage"), WM_RBUTTONUP, 0,
               MAKELPARAM(PagePoint(band.left + 20, band.top + 20).x, PagePoint(band.left + 20, band.top + 20).y));
  // A popup menu takes no sync message: it is looked for as it is.
  HWND menu = nullptr;
  kwtest::WaitFor([&] { return (menu = FindWindowW(L"#32768", nullptr)) != nullptr && IsWindowVisible(menu); },
                  8000);
  if (menu) {
    // Down highlights the menu's first entry and Return picks it, so the entry that opens the
    // dialog has to stay at the top of the context menu.
    PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
    PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
  }
  // Cancelled at once: this pass tests only that the menu leads to the dialog, and it must not
  // alter the cross-tab set up before.
  if (HWND viaMenu = kwtest::WaitForTopWindow(GetCurrentProcessId(), L"TCrossTabEditor", 8000)) {
    seen->fromMenu = true;
    PostMessageW(kwtest::Child(viaMenu, L"btSummaryCancel"), BM_CLICK, 0, 0);
    kwtest::WaitFor([&] { return !IsWindow(viaMenu); }, 5000);
  }
  kwtest::Sync(form);
  Command(form, kCmdInsertChart);
  HWND chart = kwtest::WaitForTopWindow(GetCurrentProcessId(), L"TChartEditor", 8000);
  if (chart) {
    seen->chartDialog = true;
    // Entry 3 is the pie, as the saved template is expected to show. The single press on
    // chChartLegend below turns the legend off, so a new chart starts with it on.
    ChooseItem(chart, kwtest::Child(chart, L"cbChartType"), 3);
    SetText(kwtest::Child(chart, L"edChartTitle"), L"By department");
    ChooseIndex(chart, kwtest::Child(chart, L"lbChartSeries"), 0);
    SetText(kwtest::Child(chart, L"edSummaryColor"), L"#336699");
    Press(chart, L"chChartLegend");
    PostMessageW(kwtest::Child(chart, L"btSummaryOk"), BM_CLICK, 0, 0);
    kwtest::WaitFor([&] { return !IsWindow(chart); }, 5000);
  }
  kwtest::Sync(form);
  PostMessageW(form, WM_CLOSE, 0, 0);
  HWND box = kwtest::WaitForTopWindow(GetCurrentProcessId(), L"#32770", 8000);
  if (box) seen->boxAnswered = kwtest::AnswerMessageBox(box, IDNO);
  return 0;
}

// The driver records what the dialogs displayed, and the values chosen in them are checked on the
// template. It is written to text and read back first, so a setting that was accepted but is lost
// in the file format fails too.
TEST(DesignerWindow, CrossTabAndChartInsertedFromTheMenuAndEditedInTheirDialogs) {
  ui::Application::instance().initialise(GetModuleHandleW(nullptr));
  Template report = LoadTemplateFromFile(EnvDir("KW_SOURCE_DIR") + "/report/model/templates/default.fr3");
  SummariesSeen seen;
  seen.tpl = report;
  HANDLE driver = CreateThread(nullptr, 0, DriveSummaries, &seen, 0, nullptr);
  ASSERT_NE(driver, nullptr);
  RunDesigner(report, kFields, {}, nullptr);
  EXPECT_EQ(WaitForSingleObject(driver, 60000), WAIT_OBJECT_0);
  CloseHandle(driver);
  ASSERT_TRUE(seen.formFound);
  EXPECT_TRUE(seen.crossTabDialog && seen.reopened && seen.chartDialog && seen.boxAnswered);
  EXPECT_TRUE(seen.fromMenu) << "the context menu opens the dialog";
  EXPECT_EQ(seen.firstCell, L"Count") << "a new cross-tab counts the rows";
  EXPECT_NE(seen.emptyRowError.find(L"Columns"), std::wstring::npos) << kwtest::Utf8(seen.emptyRowError);

  // What was chosen is in the template and reads back from its text.
  Template saved = LoadTemplateFromText(SaveTemplateToText(report));
  // The new objects are looked up by the names the designer gives to the first of a kind,
  // CrossTab1 and Chart1.
  const ReportObject* grid = saved.findObject("CrossTab1");
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->dataset, "frxDBDataset1");
  ASSERT_EQ(grid->crossTab.rows.size(), 1u);
  EXPECT_EQ(grid->crossTab.rows[0].expression, "<frxDBDataset1.\"MH001\">") << "the first field";
  ASSERT_EQ(grid->crossTab.columns.size(), 1u);
  EXPECT_EQ(grid->crossTab.columns[0].expression, "<frxDBDataset1.\"NC002\">");
  EXPECT_EQ(grid->crossTab.columns[0].order, ValueOrder::Descending);
  ASSERT_EQ(grid->crossTab.cells.size(), 1u);
  const SummaryValue& cell = grid->crossTab.cells[0];
  EXPECT_EQ(cell.function, SummaryFunction::Sum);
  EXPECT_EQ(cell.expression, "<frxDBDataset1.\"NC009\">");
  EXPECT_EQ(cell.title, "Hours");
  EXPECT_EQ(cell.format.kind, FormatKind::Number);
  EXPECT_EQ(cell.format.format, "0.0");
  EXPECT_FALSE(grid->crossTab.rowTotals);
  EXPECT_TRUE(grid->crossTab.columnTotals) << "Cancel changed nothing";
  EXPECT_EQ(grid->crossTab.totalText, "");
  const ReportObject* chart = saved.findObject("Chart1");
  ASSERT_NE(chart, nullptr);
  EXPECT_EQ(chart->chart.type, ChartType::Pie);
  EXPECT_EQ(chart->chart.title, "By department");
  EXPECT_EQ(chart->chart.category.expression, "<frxDBDataset1.\"MH001\">");
  ASSERT_EQ(chart->chart.series.size(), 1u);
  EXPECT_EQ(chart->chart.series[0].color, Rgb(0x33, 0x66, 0x99));
  EXPECT_FALSE(chart->chart.legend);
}

// The designer in each shipped language: its texts come from the set, fit their controls,
// and the property list names the properties in that language.
struct LanguageSeen {
  bool formFound = false;
  std::wstring caption, propertyRow, builderCaption, variablesCaption;
  // One caption per summary dialog that opened, the cross-tab's before the chart's. A dialog that
  // failed to open adds none, so the comparison with the two expected captions fails.
  std::vector<std::wstring> summaryCaptions;
  // Collects findings from the designer and from the dialogs it opens. The test compares it with
  // an empty list, so a failure prints the texts concerned.
  std::vector<std::string> cutOff;
};

// CreateThread passes a single pointer, so the inputs, language and template copy, travel together
// with a pointer to the results. The results belong to the test, which waits for the thread before
// it leaves the loop pass.
struct LanguageRun {
  LanguageSeen* seen;
  std::string lang;
  Template tpl;
};

DWORD WINAPI DriveInLanguage(void* arg) {
  auto* run = static_cast<LanguageRun*>(arg);
  HWND form = kwtest::WaitForTopWindow(GetCurrentProcessId(), L"TReportDesigner", 15000);
  if (!form) return 1;
  run->seen->formFound = true;
  kwtest::Sync(form);
  const ReportPage& p = run->tpl.pages[0];
  RectF r = ObjectRect(p, run->tpl.findBand("MasterData1"), *run->tpl.findObject("Memo4"));
  Click(kwtest::Child(form, L"DesignPage"), PagePoint(r.left + r.width / 2, r.top + r.height / 2));
  kwtest::Sync(form);
  run->seen->caption = kwtest::TextOf(form);
  wchar_t row[256] = L"";
  SendMessageW(kwtest::Child(form, L"lbProps"), LB_GETTEXT, 0, reinterpret_cast<LPARAM>(row));
  run->seen->propertyRow = row;
  run->seen->cutOff = kwtest::CutOffTexts(form);
  // Every control lies inside the window: a toolbar too long for it would hide its last
  // buttons.
  RECT client;
  GetClientRect(form, &client);
  // Visits the form's direct children only. Hidden controls are passed over, since they may lie
  // anywhere.
  for (HWND c = GetWindow(form, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    RECT r;
    GetWindowRect(c, &r);
    // GetWindowRect gives screen coordinates and the client area starts at (0, 0), so the
    // rectangle is mapped as two points into the form. The right and bottom edges are exclusive:
    // in a client area 800 wide, a control ending at 800 still fits and one ending at 801 does
    // not.
    MapWindowPoints(nullptr, form, reinterpret_cast<POINT*>(&r), 2);
    if (IsWindowVisible(c) && (r.right > client.right || r.bottom > client.bottom))
      run->seen->cutOff.push_back(kwtest::Utf8(kwtest::TextOf(c)) + ": outside the window");
  }
  kwtest::WaitPainted(form);
  CreateDirectoryW(kwtest::WinePath(EnvDir("KW_BINARY_DIR") + "/screenshots").c_str(), nullptr);
  kwtest::SaveScreenshot(form, EnvDir("KW_BINARY_DIR") + "/screenshots/designer-" + run->lang + ".bmp");
  // The expression builder (from the script's button) and the variables editor in the same
  // language: their texts fit too.
  auto cutOff = [&](const char* what, HWND dialog) {
    for (const auto& c : kwtest::CutOffTexts(dialog))
      run->seen->cutOff.push_back(std::string(what) + ": " + c);
  };
  PostMessageW(kwtest::Child(form, L"btScriptExpression"), BM_CLICK, 0, 0);
  HWND builder = kwtest::WaitForTopWindow(GetCurrentProcessId(), L"TExpressionBuilder", 8000);
  if (builder) {
    run->seen->builderCaption = kwtest::TextOf(builder);
    HWND functions = kwtest::Child(builder, L"lbBuilderFunctions");
    // Choosing a function and pressing Check come before the measuring, so that the texts these
    // two steps bring up are measured as well.
    SendMessageW(functions, LB_SETCURSEL, 0, 0);
    SendMessageW(builder, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(functions), LBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(functions));
    SendMessageW(kwtest::Child(builder, L"btBuilderCheck"), BM_CLICK, 0, 0);
    cutOff("builder", builder);
    kwtest::WaitPainted(builder);
    kwtest::SaveScreenshot(builder,
                           EnvDir("KW_BINARY_DIR") + "/screenshots/expression-builder-" + run->lang + ".bmp");
    PostMessageW(kwtest::Child(builder, L"btBuilderCancel"), BM_CLICK, 0, 0);
    kwtest::WaitFor([&] { return !IsWindow(builder); }, 5000);
  }
  PostMessageW(form, WM_COMMAND, MAKEWPARAM(kCmdVariables, 0), 0);
  HWND vars = kwtest::WaitForTopWindow(GetCurrentProcessId(), L"TVariablesEditor", 8000);
  if (vars) {
    run->seen->variablesCaption = kwtest::TextOf(vars);
    cutOff("variables", vars);
    kwtest::WaitPainted(vars);
    kwtest::SaveScreenshot(vars, EnvDir("KW_BINARY_DIR") + "/screenshots/variables-" + run->lang + ".bmp");
    PostMessageW(kwtest::Child(vars, L"btVariablesClose"), BM_CLICK, 0, 0);
    kwtest::WaitFor([&] { return !IsWindow(vars); }, 5000);
  }
  // A cross-tab and a chart from the Object menu: each one's dialog opens on it; their
  // texts fit, and the page shows their sketches.
  const std::pair<int, const wchar_t*> summaries[] = {{kCmdInsertCrossTab, L"TCrossTabEditor"},
                                                      {kCmdInsertChart, L"TChartEditor"}};
  for (const auto& [command, dialogClass] : summaries) {
    Command(form, command);
    // A dialog that does not open within 8 seconds is skipped, so the run can still reach the
    // closing of the designer. The test sees it by the missing caption.
    HWND dialog = kwtest::WaitForTopWindow(GetCurrentProcessId(), dialogClass, 8000);
    if (!dialog) continue;
    bool crossTab = command == kCmdInsertCrossTab;
    run->seen->summaryCaptions.push_back(kwtest::TextOf(dialog));
    cutOff(crossTab ? "cross-tab" : "chart", dialog);
    kwtest::WaitPainted(dialog);
    kwtest::SaveScreenshot(dialog, EnvDir("KW_BINARY_DIR") + "/screenshots/" +
                                       (crossTab ? "crosstab-dialog-" : "chart-dialog-") + run->lang + ".bmp");
    // Cancel closes the dialog but leaves the object that the command inserted, which is why its
    // sketch can be captured next.
    PostMessageW(kwtest::Child(dialog, L"btSummaryCancel"), BM_CLICK, 0, 0);
    kwtest::WaitFor([&] { return !IsWindow(dialog); }, 5000);
    kwtest::Sync(form);
    // The new object's sketch on the page.
    kwtest::WaitPainted(form);
    kwtest::SaveScreenshot(form, EnvDir("KW_BINARY_DIR") + "/screenshots/" +
                                     (crossTab ? "designer-crosstab-" : "designer-chart-") + run->lang + ".bmp");
  }
  PostMessageW(form, WM_CLOSE, 0, 0);
  HWND box = kwtest::WaitForTopWindow(GetCurrentProcessId(), L"#32770", 8000);
  if (box) kwtest::AnswerMessageBox(box, IDNO);
  return 0;
}

// Reads in binary mode, so line ends and text encoding arrive unchanged for ProfileFile::Parse. A
// file that cannot be opened gives an empty string, the same as an empty file, so the tests assert
// that the result is not empty.
std::string ReadBytes(const std::string& path) {
  std::string bytes;
  FILE* f = _wfopen(kwtest::WinePath(path).c_str(), L"rb");
  if (!f) return bytes;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
  fclose(f);
  return bytes;
}

// Runs the same session once per language, with the interface texts taken from that language's
// installed file. The designer's caption is compared as a prefix, the property row and the dialog
// captions in full, and the list of texts that do not fit must stay empty.
TEST(DesignerWindow, TextsOfEitherLanguageSetFitTheirControls) {
  ui::Application::instance().initialise(GetModuleHandleW(nullptr));
  struct Set {
    const char* lang;
    const char* dir;
    const wchar_t* caption;
    const wchar_t* nameRow;
    const wchar_t* builderCaption;
    const wchar_t* variablesCaption;
    std::vector<std::wstring> summaryCaptions;
  };
  for (const Set& set : {Set{"zh", "", L"報表設計", L"名稱 = Memo4", L"運算式產生器", L"報表變數",
                             {L"交叉表 CrossTab1", L"圖表 Chart1"}},
                         Set{"en", "en/", L"Report designer", L"Name = Memo4", L"Expression builder",
                             L"Variables of the report", {L"Cross-tab CrossTab1", L"Chart Chart1"}}}) {
    SCOPED_TRACE(set.lang);
    std::string file = EnvDir("KW_SOURCE_DIR") + "/install/Language/" + set.dir + "KWTD08_set.ini";
    std::string bytes = ReadBytes(file);
    ASSERT_FALSE(bytes.empty()) << file;
    ProfileFile texts = ProfileFile::Parse(bytes);
    // The parsed file is captured by value, so the source owns its texts for as long as it is
    // installed and does not depend on the loop's local variable.
    SetUiTextSource([texts](const std::string& key) { return texts.read("ui", key); });
    Template report = LoadTemplateFromFile(EnvDir("KW_SOURCE_DIR") + "/report/model/templates/default.fr3");
    LanguageSeen seen;
    LanguageRun run{&seen, set.lang, report};
    HANDLE driver = CreateThread(nullptr, 0, DriveInLanguage, &run, 0, nullptr);
    ASSERT_NE(driver, nullptr);
    RunDesigner(report, kFields, {"CompanyName", "Company"}, nullptr);
    EXPECT_EQ(WaitForSingleObject(driver, 60000), WAIT_OBJECT_0);
    CloseHandle(driver);
    // Put back before the results are asserted. A failing ASSERT leaves the test at once, and
    // other tests in the same process expect the built-in English texts.
    SetUiTextSource({});
    ASSERT_TRUE(seen.formFound);
    EXPECT_EQ(seen.caption.rfind(set.caption, 0), 0u) << kwtest::Utf8(seen.caption);
    EXPECT_EQ(seen.propertyRow, set.nameRow);
    EXPECT_EQ(seen.builderCaption, set.builderCaption);
    EXPECT_EQ(seen.variablesCaption, set.variablesCaption);
    EXPECT_EQ(seen.summaryCaptions, set.summaryCaptions);
    EXPECT_EQ(seen.cutOff, std::vector<std::string>{});
  }
}

// ---- objects inserted through the Object... menu's commands, their properties set in
// the list, the template saved and previewed from the saved file, in either language set.

struct ObjectsSeen {
  std::string folder;  // where the template is saved, with the picture beside it
  bool formFound = false, saveDialog = false, pictureDialog = false, previewFound = false;
  std::vector<std::wstring> pictureTypes;
  std::wstring barcodeRow, pictureRow;
  // What the preview callback prepared from the saved file.
  bool savedMatches = false;
  std::string prepareError;
  // These counts, like the two fields above, are filled by the callback given to RunDesigner and
  // not by DriveObjects. They stay 0 if the preview was never asked for or the preparation failed.
  std::size_t pictures = 0, barcodeBars = 0;
};

struct ObjectsRun {
  ObjectsSeen* seen;
  std::string lang;
};

// Selects the data tree's item of that text, as a click would.
bool ChooseTreeItem(HWND tree, const std::wstring& text) {
  // Looks at two levels: the outer loop goes through the top items, the inner one through their
  // children, and only the children are compared. An item two levels down or a top item with the
  // same text is not found.
  for (auto root = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0)); root;
       root = reinterpret_cast<HTREEITEM>(
           SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(root))))
    for (auto i = reinterpret_cast<HTREEITEM>(
             SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(root)));
         i; i = reinterpret_cast<HTREEITEM>(
                SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(i)))) {
      wchar_t buf[128] = L"";
      TVITEMW item = {};
      item.mask = TVIF_TEXT;
      item.hItem = i;
      item.pszText = buf;
      // The text is cut to fit the buffer, so an item of 128 characters or more would not compare
      // equal.
      item.cchTextMax = 128;
      SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
      // Selecting the caret item makes the tree notify its parent by itself, unlike LB_SETCURSEL,
      // so no notification is sent by hand here.
      if (text == buf)
        return SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(i)) != 0;
    }
  return false;
}

// Gives the property row that starts with `key` and " = " the value `value`, applied with
// Enter in the value box as a user would, and waits until the row shows it. The text is
// set whole once the box has the focus and the click is handled, so a caret put by the
// click cannot split it.
bool SetProperty(HWND form, const std::wstring& key, const std::wstring& value) {
  HWND props = kwtest::Child(form, L"lbProps");
  std::wstring prefix = key + L" = ";
  LRESULT i =
      SendMessageW(props, LB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(prefix.c_str()));
  // A property that is not in the list ends the call before anything is typed, so no other row
  // receives the value.
  if (i < 0) return false;
  SendMessageW(props, LB_SETCURSEL, static_cast<WPARAM>(i), 0);
  SendMessageW(form, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(props), LBN_SELCHANGE),
               reinterpret_cast<LPARAM>(props));
  HWND box = kwtest::Child(form, L"edValue");
  Click(box, POINT{4, 4});
  kwtest::WaitFor([&] { return FocusOf(form) == box; }, 5000);
  kwtest::Sync(form);
  SendMessageW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(value.c_str()));
  kwtest::PostChars(box, L"\r");
  // The row keeps its index while the value is applied, and its text must match exactly. Values
  // therefore have to be written as the list prints them: "70" is confirmed, "70.0" would wait 5
  // seconds and return false.
  return kwtest::WaitFor([&] { return Row(props, static_cast<int>(i)) == prefix + value; }, 5000);
}

DWORD WINAPI DriveObjects(void* arg) {
  auto* run = static_cast<ObjectsRun*>(arg);
  ObjectsSeen* seen = run->seen;
  HWND form = kwtest::WaitForTopWindow(GetCurrentProcessId(), L"TReportDesigner", 15000);
  if (!form) return 1;
  seen->formFound = true;
  kwtest::Sync(form);
  // Saved first into a folder of its own, so the picture beside it is named relative to it.
  PostMessageW(kwtest::Child(form, L"btSaveAs"), BM_CLICK, 0, 0);
  // If the dialog does not appear, saveDialog stays false and the driver goes on, so that the
  // designer still gets closed and the test can report the failure.
  if (HWND save = kwtest::WaitForFileDialog(GetCurrentProcessId())) {
    seen->saveDialog = kwtest::ConfirmFileDialog(save, kwtest::WinePath(seen->folder + "/objects.fr3"));
  }
  kwtest::Sync(form);

  // A barcode of the field chosen in the data tree, on the band of the selected memo.
  Template t = LoadTemplateFromFile(EnvDir("KW_SOURCE_DIR") + "/report/model/templates/default.fr3");
  // The selected memo decides the band that receives the new object, and the tree's choice decides
  // its field. Both have to be handled before the command, hence the Sync ahead of it.
  Click(kwtest::Child(form, L"DesignPage"), MiddleOf(t, "MasterData1", "Memo4"));
  ChooseTreeItem(kwtest::Child(form, L"tvData"), L"MH001");
  kwtest::Sync(form);
  Command(form, kCmdInsertBarcode);
  kwtest::Sync(form);
  // Row names in the installed language: Barcode.Kind, Left.
  std::wstring kindKey = kwtest::Wide(PropertyText("Barcode.Kind"));
  // After an insertion the new object is the selected one, so the property list already belongs to
  // it and it needs no click first.
  SetProperty(form, kindKey, L"qr");
  // Off Memo4, in sight on the page at 100 %.
  SetProperty(form, kwtest::Wide(PropertyText("Left")), L"70");
  SetProperty(form, kwtest::Wide(PropertyText("Top")), L"40");
  seen->barcodeRow = Row(kwtest::Child(form, L"lbProps"), 0);

  // A picture from the open dialog, beside the saved template.
  Click(kwtest::Child(form, L"DesignPage"), MiddleOf(t, "MasterData1", "Memo4"));
  // The barcode has been moved away by now, so the click reaches Memo4 again and the picture goes
  // onto the same band.
  kwtest::Sync(form);
  Command(form, kCmdInsertPicture);
  if (HWND open = kwtest::WaitForFileDialog(GetCurrentProcessId())) {
    // The file types must be read before the dialog is confirmed, since confirming closes it.
    seen->pictureTypes = kwtest::FileDialogTypes(open);
    seen->pictureDialog =
        kwtest::ConfirmFileDialog(open, kwtest::WinePath(seen->folder + "/half-transparent.png"));
  }
  kwtest::Sync(form);
  SetProperty(form, kwtest::Wide(PropertyText("Picture.Fit")), L"stretch");
  SetProperty(form, kwtest::Wide(PropertyText("Left")), L"120");
  SetProperty(form, kwtest::Wide(PropertyText("Top")), L"40");
  seen->pictureRow = Row(kwtest::Child(form, L"lbProps"), 0);
  kwtest::WaitPainted(form);
  kwtest::SaveScreenshot(form, ScreenshotPath("designer-objects-" + run->lang + ".bmp"));
  // The template already has its file from Save as, so this click brings up no dialog for the
  // driver to answer. It must come before the preview, whose callback reads that file.
  PostMessageW(kwtest::Child(form, L"btSave"), BM_CLICK, 0, 0);
  kwtest::Sync(form);

  // The preview of the saved template, with both objects on its pages.
  PostMessageW(kwtest::Child(form, L"btPreview"), BM_CLICK, 0, 0);
  if (HWND preview = kwtest::WaitForTopWindow(GetCurrentProcessId(), L"TReportPreview", 20000)) {
    seen->previewFound = true;
    kwtest::Sync(preview);
    kwtest::WaitPainted(preview);
    kwtest::SaveScreenshot(preview, ScreenshotPath("designer-objects-preview-" + run->lang + ".bmp"));
    kwtest::PostKey(kwtest::Child(preview, L"PreviewPages"), VK_ESCAPE);
    kwtest::WaitFor([&] { return !IsWindow(preview) || !IsWindowVisible(preview); }, 8000);
  }
  kwtest::Sync(form);
  // No box is expected afterwards, so the search for one lasts only 2 seconds. Should one appear,
  // it is answered, because RunDesigner could not return while it is open.
  PostMessageW(form, WM_CLOSE, 0, 0);
  // Saved: no question. A box would mean changes were left unsaved.
  if (HWND box = kwtest::WaitForTopWindow(GetCurrentProcessId(), L"#32770", 2000))
    kwtest::AnswerMessageBox(box, IDNO);
  return 0;
}

// The driver saves, inserts, sets properties and previews, while the callback on the other side
// loads the saved file and prepares it with two rows. The outcome is checked three ways: the
// file's objects, its equality with the caller's report, and the pages prepared from it.
TEST(DesignerWindow, BarcodeAndPictureInsertedSavedAndPreviewedInEitherLanguage) {
  ui::Application::instance().initialise(GetModuleHandleW(nullptr));
  struct Set {
    const char* lang;
    const char* dir;
    const wchar_t* pictureType;
  };
  for (const Set& set : {Set{"zh", "", L"圖片 (*.png;*.bmp)"}, Set{"en", "en/", L"Pictures (*.png;*.bmp)"}}) {
    SCOPED_TRACE(set.lang);
    std::string bytes = ReadBytes(EnvDir("KW_SOURCE_DIR") + "/install/Language/" + set.dir + "KWTD08_set.ini");
    ASSERT_FALSE(bytes.empty());
    ProfileFile texts = ProfileFile::Parse(bytes);
    SetUiTextSource([texts](const std::string& key) { return texts.read("ui", key); });

    ObjectsSeen seen;
    seen.folder = EnvDir("KW_BINARY_DIR") + "/designer-objects-" + set.lang;
    std::wstring folder = kwtest::WinePath(seen.folder);
    // A file left by an earlier run must go. It would make Save as face an existing file, and if
    // saving failed, the checks below would read the old template and could pass.
    DeleteFileW((folder + L"\\objects.fr3").c_str());
    CreateDirectoryW(folder.c_str(), nullptr);
    // The picture has to lie beside the template for its name to be stored without a folder. FALSE
    // lets the copy replace the one from an earlier run.
    ASSERT_TRUE(CopyFileW(
        kwtest::WinePath(EnvDir("KW_SOURCE_DIR") + "/tests/win_report/pictures/half-transparent.png").c_str(),
        (folder + L"\\half-transparent.png").c_str(), FALSE));
    Template report = LoadTemplateFromFile(EnvDir("KW_SOURCE_DIR") + "/report/model/templates/default.fr3");
    ObjectsRun run{&seen, set.lang};
    HANDLE driver = CreateThread(nullptr, 0, DriveObjects, &run, 0, nullptr);
    ASSERT_NE(driver, nullptr);
    // The designer's preview: the template as saved, read back from its file.
    auto preview = [&](const Template& shown) {
      Template saved = LoadTemplateFromFile(seen.folder + "/objects.fr3");
      seen.savedMatches = saved == shown;
      MemoryDataset rows(kFields);
      // The values follow the order of kFields. Two rows are enough to have the barcode drawn more
      // than once, from E001 and from E002.
      rows.addTextRow({"E001", "王小明", "W", "20190301", "生產部", "作業員", "20240501", "D", "", "", "交接"});
      rows.addTextRow({"E002", "李美玲", "W", "2020", "品管部", "檢驗員", "20240502", "N", "", "", ""});
      PrepareOptions options;
      // The options hold only the address of `rows`, so the dataset has to stay alive until
      // PrepareReport has finished.
      options.datasets = {{"frxDBDataset1", &rows}};
      // The plug-in's variables, as the host's callback answers them.
      options.getValue = [](const std::string& name, Value& out) {
        if (name != "Company" && name != "CompanyName") return false;
        out = Value::Text("KW");
        return true;
      };
      PreparedReport prepared;
      // The exception stops here and its text is kept for the test. This way it does not run on
      // through the designer that made the call, and the failure is reported with its cause.
      try {
        prepared = PrepareReport(saved, options);
      } catch (const std::exception& e) {
        seen.prepareError = e.what();
        return;
      }
      seen.pictures = prepared.pictures.size();
      // The comparison counts as 1 or 0, so the sum is the number of prepared objects drawn for
      // Barcode1 on all pages. It must be taken before ShowPreview, to which the prepared report
      // is moved.
      for (const auto& page : prepared.pages)
        for (const auto& o : page.objects) seen.barcodeBars += prepared.styleOf(o).name == "Barcode1";
      ShowPreview(std::move(prepared), "objects");
    };
    RunDesigner(report, kFields, {"CompanyName"}, preview);
    EXPECT_EQ(WaitForSingleObject(driver, 90000), WAIT_OBJECT_0);
    CloseHandle(driver);
    SetUiTextSource({});
    ASSERT_TRUE(seen.formFound);
    EXPECT_TRUE(seen.saveDialog) << "Save as asks for the file";
    EXPECT_TRUE(seen.pictureDialog) << "the picture command asks for the file";
    EXPECT_NE(std::find(seen.pictureTypes.begin(), seen.pictureTypes.end(), set.pictureType),
              seen.pictureTypes.end())
        << "the picture files' filter in the set's language";
    EXPECT_TRUE(seen.previewFound);

    // The saved template holds both objects as they were set.
    Template saved = LoadTemplateFromFile(seen.folder + "/objects.fr3");
    const ReportObject* barcode = saved.findObject("Barcode1");
    const ReportObject* picture = saved.findObject("Picture1");
    ASSERT_TRUE(barcode && picture) << SaveTemplateToText(saved);
    EXPECT_EQ(barcode->kind, ObjectKind::Barcode);
    EXPECT_EQ(barcode->barcode, BarcodeKind::Qr);
    EXPECT_EQ(barcode->dataset, "frxDBDataset1");
    EXPECT_EQ(barcode->field, "MH001") << "the field chosen in the data tree";
    // The property was entered as 70 in millimetres, while the template stores units: 70 mm is
    // about 264.57.
    EXPECT_NEAR(barcode->left, MmToUnits(70), 1e-9);
    EXPECT_NEAR(barcode->top, MmToUnits(40), 1e-9);
    EXPECT_EQ(picture->picture, "half-transparent.png") << "named relative to the template's folder";
    EXPECT_EQ(picture->fit, PictureFit::Stretch);
    EXPECT_NEAR(picture->left, MmToUnits(120), 1e-9);
    EXPECT_NE(saved.findBand("MasterData1"), nullptr);
    bool onBand = false;
    // Goes through the band's own objects, because findObject would find the picture wherever it
    // is placed and so could not show that it belongs to this band.
    for (const auto& o : saved.findBand("MasterData1")->objects) onBand = onBand || o.name == "Picture1";
    EXPECT_TRUE(onBand) << "on the selected memo's band";
    EXPECT_TRUE(report == saved) << "the caller's report is the saved one";

    EXPECT_TRUE(seen.savedMatches) << "the preview showed the template as saved";
    EXPECT_EQ(seen.prepareError, "");
    EXPECT_EQ(seen.pictures, 1u) << "the picture was found beside the template";
    EXPECT_GT(seen.barcodeBars, 40u) << "each row's QR code drawn as dark runs";
  }
}

// What the status line and the property error line show for a refused edit: our own words
// for a lack of memory (never the library's "std::bad_alloc"), a text for an error without
// one; faults of ours go on to the error boundary.
TEST(DesignerRefusal, ShowsOurOwnTextsAndPassesFaultsOn) {
  // Refusal runs the given function and turns an error into the text to show. Without an error
  // there is no text, which is why an empty optional means that the edit went through.
  EXPECT_EQ(Refusal([] {}), std::nullopt);
  EXPECT_EQ(Refusal([] { throw Error(ErrorKind::Template, "Left: \"x\" is not a number"); }),
            std::optional<std::string>("Left: \"x\" is not a number"));
  // std::bad_alloc and std::logic_error both derive from std::exception, yet they are treated
  // differently: the first becomes a text and the second is thrown on, as the last check shows.
  // Refusal must therefore not treat all standard exceptions alike.
  std::optional<std::string> memory = Refusal([] { throw std::bad_alloc(); });
  ASSERT_TRUE(memory);
  EXPECT_EQ(memory->rfind("Not enough memory", 0), 0u) << *memory;
  std::optional<std::string> blank = Refusal([] { throw Error(ErrorKind::Template, ""); });
  ASSERT_TRUE(blank);
  EXPECT_FALSE(blank->empty()) << "an error is never shown as nothing";
  EXPECT_THROW(Refusal([] { throw std::logic_error("fault"); }), std::logic_error);
}

}  // namespace
}  // namespace kw::report
