// The Win32 layer inside a test process: control identifiers, failures of the system
// reported as errors, and the one boundary that every handler runs behind.
#include <gtest/gtest.h>
#include <windows.h>

#include <set>
#include <stdexcept>
#include <string>

#include "base/error.h"
#include "ui/win/app.h"
#include "ui/win/controls.h"
#include "ui/win/form.h"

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

// Every control used to get the identifier 1000 + the size of its own (empty) list of
// owned components, so all of them shared one.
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

// A failed CreateWindowExW used to leave a control without a window and no word of it.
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

// Enter on a focused button used to run its click handler outside the boundary: the error
// left the modal loop and ended the window and the call.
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

}  // namespace
}  // namespace kw::ui
