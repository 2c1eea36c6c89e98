// The condition window built inside the test process (its start-up finds no server and
// ends quietly): the fonts of the window and of Panel2 as the real windows carry them.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "mainwindow/main_form.h"
#include "ui/win/app.h"

namespace kw {
namespace {

LOGFONTW FontOf(HWND window) {
  LOGFONTW lf = {};
  auto font = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
  EXPECT_NE(font, nullptr);
  if (font) GetObjectW(font, sizeof lf, &lf);
  return lf;
}

TEST(MainFormLayout, WindowFontAndPanel2sOwnRedFont) {
  ui::Application& app = ui::Application::instance();
  app.initialise(GetModuleHandleW(nullptr));
  app.terminate();  // no message box of the failing start-up waits for an answer
  TfrmMain form(nullptr);
  app.clearTerminated();

  EXPECT_EQ(form.font().name, "新宋体");
  EXPECT_EQ(form.font().charset, 134) << "GB2312";
  EXPECT_EQ(form.font().heightPixels(), 16);
  // The font the controls' windows were given.
  for (ui::Control* control :
       {static_cast<ui::Control*>(form.btDataBring), static_cast<ui::Control*>(form.me3a)}) {
    SCOPED_TRACE(control->name());
    LOGFONTW lf = FontOf(control->handle());
    EXPECT_EQ(std::wstring(lf.lfFaceName), L"新宋体");
    EXPECT_EQ(lf.lfHeight, -16);
    EXPECT_EQ(lf.lfCharSet, 134);
    EXPECT_EQ(control->textColor(), GetSysColor(COLOR_WINDOWTEXT));
  }
  // Panel2 has a font of its own: the same face, in red, whatever the window's font becomes.
  EXPECT_EQ(form.Panel2->textColor(), RGB(255, 0, 0));
  EXPECT_EQ(form.Panel2->effectiveFont().name, "新宋体");
  EXPECT_EQ(form.Panel2->effectiveFont().heightPixels(), 16);
  ui::FontSpec other = form.font();
  other.sizePoints = 20;
  form.setFont(other);
  EXPECT_EQ(form.Panel2->effectiveFont().heightPixels(), 16) << "Panel2 keeps its own font";
  EXPECT_EQ(FontOf(form.btDataBring->handle()).lfHeight, -other.heightPixels());
  form.releaseDataModule();
}

}  // namespace
}  // namespace kw
