// The Win32 layer inside a test process: control identifiers, failures of the system
// reported as errors, the one boundary that every handler runs behind, and the scroll view.
#include <gtest/gtest.h>
#include <windows.h>

#include <climits>
#include <set>
#include <stdexcept>
#include <string>

#include "base/error.h"
#include "ui/win/app.h"
#include "ui/win/controls.h"
#include "ui/win/form.h"
#include "ui/win/scroll_view.h"

namespace kw::ui {
namespace {

class WindowLayer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Application::instance().initialise(GetModuleHandleW(nullptr)); }

  static FormArgs Args() {
    FormArgs a;
    a.name = "frmTest";
    a.typeName = "TfrmTest";
    a.caption = "test";
    a.clientWidth = 300;
    a.clientHeight = 200;
    a.keyPreview = true;
    return a;
  }
  static ControlArgs At(const char* name, Bounds b, int tab = -1) {
    ControlArgs a;
    a.name = name;
    a.bounds = b;
    a.tabOrder = tab;
    return a;
  }
};

// Every control gets an identifier of its own under its parent, not one derived from its
// own (empty) list of owned components, which all of them would share.
TEST_F(WindowLayer, ControlIdsAreUniquePerParent) {
  WinForm form(nullptr, Args());
  auto* top = new Panel(&form, &form, At("Panel1", {0, 0, 300, 100}));
  auto* bottom = new Panel(&form, &form, At("Panel2", {0, 100, 300, 100}));
  for (Panel* parent : {top, bottom}) {
    new Label(&form, parent, At("Label", {0, 0, 40, 16}));
    new MaskEdit(&form, parent, At("Edit", {0, 20, 40, 24}, 0));
    new BitBtn(&form, parent, At("Button", {0, 50, 40, 24}, 1), nullptr, 0);
  }
  for (HWND parent : {form.handle(), top->handle(), bottom->handle()}) {
    std::set<int> ids;
    int children = 0;
    for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
      ++children;
      ids.insert(GetDlgCtrlID(c));
    }
    EXPECT_GT(children, 1);
    EXPECT_EQ(ids.size(), static_cast<size_t>(children)) << "identifiers repeat among siblings";
  }
}

// A failed CreateWindowExW is an error with the system's text, never a control left
// without a window and no word of it.
TEST_F(WindowLayer, AWindowThatCannotBeCreatedIsAnErrorWithTheSystemsText) {
  WinForm form(nullptr, Args());
  try {
    // A child window without a parent window: the system refuses it.
    new Panel(&form, nullptr, At("Orphan", {0, 0, 10, 10}));
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    std::string text = e.what();
    std::string lead = "The window TPanel cannot be created: ";
    EXPECT_EQ(text.compare(0, lead.size(), lead), 0) << text;
    EXPECT_GT(text.size(), lead.size() + 8) << "the system's text follows: " << text;
  }
}

// Enter on a focused button runs its click handler inside the boundary: the error neither
// leaves the modal loop nor ends the window and the call.
TEST_F(WindowLayer, EnterOnAFocusedButtonRunsItsHandlerInsideTheBoundary) {
  WinForm form(nullptr, Args());
  auto* button = new BitBtn(&form, &form, At("btFails", {10, 10, 80, 30}, 0), nullptr, 0);
  int clicks = 0;
  button->onClick = [&] {
    ++clicks;
    throw std::runtime_error("server lost");
  };
  form.onKeyPress = [](wchar_t&) { throw Error(ErrorKind::Server, ""); };
  Application& app = Application::instance();
  app.terminate();  // the error box stays closed: messageBox answers at once
  struct Case {
    UINT message;
    WPARAM key;
  } cases[] = {{WM_KEYDOWN, VK_RETURN}, {WM_CHAR, L'a'}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    MSG msg = {button->handle(), c.message, c.key, 0};
    bool passed = true;
    EXPECT_NO_THROW(passed = app.preTranslate(msg));
    EXPECT_FALSE(passed) << "a failed handler consumes its message";
  }
  EXPECT_EQ(clicks, 1);
  app.clearTerminated();
}

// A view of a given content size that counts the scrolls the user made.
class ContentView : public ScrollView {
 public:
  ContentView(WinForm* form, long long width, long long height)
      : ScrollView(form, form, At("View", {0, 0, 300, 200}), {"TContentView", "TWinControl"}),
        width(width),
        height(height) {
    RegisterWindowClass(Application::instance().module(), L"TContentView", nullptr);
    create(L"TContentView", WS_VSCROLL | WS_HSCROLL);
    updateScrollBars();
  }
  long long width, height;
  int scrolls = 0;
  using ScrollView::setScrollPosition;

 protected:
  long long contentWidth() const override { return width; }
  long long contentHeight() const override { return height; }
  void paint(HDC, int, int) override {}
  void scrolled() override { ++scrolls; }
};

TEST_F(WindowLayer, AScrollViewScrollsByLinesAndPagesInsideItsContent) {
  WinForm form(nullptr, Args());
  ContentView view(&form, 1000, 5000);
  const long long w = view.viewWidth(), h = view.viewHeight(), step = ScrollView::kLineStep;
  ASSERT_GT(h, step);
  struct Case {
    UINT message;
    WPARAM command;
    long long fromX, fromY, toX, toY;
  } cases[] = {
      {WM_VSCROLL, SB_LINEDOWN, 0, 0, 0, step},
      {WM_VSCROLL, SB_LINEUP, 0, 10, 0, 0},  // never before the start
      {WM_VSCROLL, SB_PAGEDOWN, 0, 100, 0, 100 + h},
      {WM_VSCROLL, SB_PAGEUP, 0, 100, 0, 0},
      {WM_VSCROLL, SB_BOTTOM, 7, 0, 7, 5000 - h},  // the last view ends with the content
      {WM_VSCROLL, SB_PAGEDOWN, 0, 4990 - h, 0, 5000 - h},
      {WM_VSCROLL, SB_TOP, 0, 900, 0, 0},
      {WM_HSCROLL, SB_LINEDOWN, 0, 30, step, 30},
      {WM_HSCROLL, SB_PAGEDOWN, 990 - w, 0, 1000 - w, 0},
      {WM_KEYDOWN, VK_DOWN, 0, 0, 0, step},
      {WM_KEYDOWN, VK_LEFT, 20, 0, 0, 0},
      {WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), 0, 0, 0, 3 * step},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.message << " " << c.command << " from " << c.fromY);
    view.setScrollPosition(c.fromX, c.fromY);
    view.scrolls = 0;
    SendMessageW(view.handle(), c.message, c.command, 0);
    EXPECT_EQ(view.scrollX(), c.toX);
    EXPECT_EQ(view.scrollY(), c.toY);
    EXPECT_EQ(view.scrolls, 1);
    SCROLLINFO si = {sizeof si, SIF_ALL};
    GetScrollInfo(view.handle(), SB_VERT, &si);
    EXPECT_EQ(si.nPos, c.toY);
    EXPECT_EQ(si.nPage, static_cast<UINT>(h));
  }
  // Content that shrinks takes the position along; placing the view is not a scroll.
  view.scrolls = 0;
  view.setScrollPosition(600, 4000);
  view.width = 500;
  view.height = 1000;
  view.updateScrollBars();
  EXPECT_EQ(view.scrollX(), 500 - view.viewWidth());
  EXPECT_EQ(view.scrollY(), 1000 - view.viewHeight());
  EXPECT_EQ(view.scrolls, 0);
}

// A scroll bar counts in int: a report of a hundred thousand pages is taller than that.
TEST_F(WindowLayer, AScrollViewTallerThanAScrollBarCountsStillReachesItsEnd) {
  WinForm form(nullptr, Args());
  const long long tall = 40LL * INT_MAX;
  ContentView view(&form, 1000, tall);
  SendMessageW(view.handle(), WM_VSCROLL, SB_BOTTOM, 0);
  EXPECT_EQ(view.scrollY(), tall - view.viewHeight());
  SCROLLINFO si = {sizeof si, SIF_ALL};
  GetScrollInfo(view.handle(), SB_VERT, &si);
  EXPECT_GT(si.nMax, 0);
  EXPECT_LE(si.nMax, INT_MAX);
  EXPECT_GT(si.nPos, si.nMax / 2);
  SendMessageW(view.handle(), WM_VSCROLL, SB_LINEUP, 0);
  EXPECT_EQ(view.scrollY(), tall - view.viewHeight() - ScrollView::kLineStep) << "a line is still a line";
}

}  // namespace
}  // namespace kw::ui
