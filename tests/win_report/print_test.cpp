// Printing from the preview through the system print dialog to the default printer. On a
// machine with the project's PDF printer (scripts/test.sh sets one up) the printed job lands
// as a PDF in KW_PRINT_DIR; without a printer the test is skipped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "driver.h"

#include <winspool.h>

namespace kwtest {
namespace {

TEST(Printing, PreviewPrintsEveryPageToTheDefaultPrinter) {
  if (!RunningAppServer().available) GTEST_SKIP() << "no reference server";
  wchar_t printer[256];
  DWORD size = 256;
  const char* dir = std::getenv("KW_PRINT_DIR");
  if (!GetDefaultPrinterW(printer, &size) || !dir || !*dir) GTEST_SKIP() << "no default printer";
  int before = CountPdfs(dir);

  InstallTree tree("print");
  tree.copyLanguage("zh");
  Host host(tree, L"");
  HWND form = host.waitForForm();
  ASSERT_NE(form, nullptr) << host.log();
  SetFirstRange(form, L"B0002", L"B0002");
  ASSERT_EQ(GenerateData(host, form), L"報表資料已產生完成！");

  PostMessageW(Child(form, L"btPreview"), BM_CLICK, 0, 0);
  HWND preview = WaitForTopWindow(host.processId(), L"TReportPreview", 20000);
  ASSERT_NE(preview, nullptr);
  Sync(preview);
  PostMessageW(Child(preview, L"btPrint"), BM_CLICK, 0, 0);
  HWND dialog = host.waitForMessageBox(15000);  // the print dialog is a dialog-class window
  ASSERT_NE(dialog, nullptr) << "the print dialog opens";
  // Its modal loop runs (it dispatches the mark posted to the preview on the same thread)
  // and it has listed the printers (combo box cmb4) when OK is pressed.
  Sync(preview);
  ASSERT_TRUE(WaitFor([&] {
    HWND printers = GetDlgItem(dialog, 0x473);
    return printers && SendMessageW(printers, CB_GETCOUNT, 0, 0) > 0;
  })) << "the print dialog lists the printers";
  PostMessageW(dialog, WM_COMMAND, IDOK, 0);
  ASSERT_TRUE(WaitFor([&] { return !IsWindow(dialog) || !IsWindowVisible(dialog); }, 15000));
  Sync(preview);
  PostKey(Child(preview, L"PreviewPages"), VK_ESCAPE);
  WaitFor([&] { return !IsWindow(preview) || !IsWindowVisible(preview); });
  PostMessageW(Child(form, L"btClose"), BM_CLICK, 0, 0);
  EXPECT_EQ(host.wait(), 0) << host.log();
  EXPECT_TRUE(WaitFor([&] { return CountPdfs(dir) > before; }, 60000))
      << "a printed PDF appears in " << dir << " (printer " << Utf8(printer) << ")";
}

}  // namespace
}  // namespace kwtest
