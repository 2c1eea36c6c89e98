#include "report/win/printing.h"

#include "report/win/gdi_canvas.h"  // windows.h, without its DrawText macro

#include <commdlg.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/error.h"
#include "base/text.h"
#include "report/canvas.h"
#include "report/model.h"
#include "report/win/gdi_canvas.h"

namespace kw::report {
namespace {

std::wstring W(const std::string& s) {
  std::u16string u = Utf8ToUtf16(s);
  return std::wstring(u.begin(), u.end());
}

// A copy of the chosen device mode asking for paper of the page's size (tenths of a mm).
std::vector<BYTE> PaperFor(const DEVMODEW* dm, const PreparedPage& page) {
  std::vector<BYTE> copy(reinterpret_cast<const BYTE*>(dm),
                         reinterpret_cast<const BYTE*>(dm) + dm->dmSize + dm->dmDriverExtra);
  auto* d = reinterpret_cast<DEVMODEW*>(copy.data());
  double wmm = UnitsToMm(page.width), hmm = UnitsToMm(page.height);
  d->dmOrientation = DMORIENT_PORTRAIT;
  d->dmPaperSize = 0;
  d->dmPaperWidth = static_cast<short>(std::lround(wmm * 10));
  d->dmPaperLength = static_cast<short>(std::lround(hmm * 10));
  d->dmFields = (d->dmFields & ~DM_PAPERSIZE) | DM_PAPERWIDTH | DM_PAPERLENGTH | DM_ORIENTATION;
  return copy;
}

}  // namespace

PrintSettings::~PrintSettings() {
  if (devMode_) GlobalFree(devMode_);
  if (devNames_) GlobalFree(devNames_);
}

bool PrintSettings::pageSetup(HWND owner) {
  PAGESETUPDLGW ps = {sizeof ps};
  ps.hwndOwner = owner;
  ps.hDevMode = devMode_;
  ps.hDevNames = devNames_;
  ps.Flags = PSD_DISABLEMARGINS | PSD_INHUNDREDTHSOFMILLIMETERS;
  BOOL ok = PageSetupDlgW(&ps);
  devMode_ = ps.hDevMode;
  devNames_ = ps.hDevNames;
  return ok != FALSE;
}

bool PrintSettings::print(HWND owner, const PreparedReport& report, const std::string& documentName) {
  if (report.pages.empty()) return false;
  PRINTDLGW pd = {sizeof pd};
  pd.hwndOwner = owner;
  pd.hDevMode = devMode_;
  pd.hDevNames = devNames_;
  pd.Flags = PD_RETURNDC | PD_USEDEVMODECOPIESANDCOLLATE | PD_NOSELECTION | PD_ALLPAGES;
  pd.nMinPage = 1;
  pd.nMaxPage = static_cast<WORD>(std::min<std::size_t>(report.pages.size(), 0xFFFF));
  pd.nFromPage = 1;
  pd.nToPage = pd.nMaxPage;
  pd.nCopies = 1;
  BOOL ok = PrintDlgW(&pd);
  devMode_ = pd.hDevMode;
  devNames_ = pd.hDevNames;
  if (!ok) return false;
  std::size_t first = 0, last = report.pages.size() - 1;
  if (pd.Flags & PD_PAGENUMS) {
    first = std::max<std::size_t>(pd.nFromPage, 1) - 1;
    last = std::min<std::size_t>(std::max(pd.nToPage, pd.nFromPage), report.pages.size()) - 1;
  }
  const DEVMODEW* dm = devMode_ ? static_cast<const DEVMODEW*>(GlobalLock(devMode_)) : nullptr;
  try {
    PrintPages(pd.hDC, dm, report, first, last, std::max<int>(pd.nCopies, 1), documentName);
  } catch (...) {
    if (dm) GlobalUnlock(devMode_);
    DeleteDC(pd.hDC);
    throw;
  }
  if (dm) GlobalUnlock(devMode_);
  DeleteDC(pd.hDC);
  return true;
}

void PrintPages(HDC dc, const DEVMODEW* devMode, const PreparedReport& report, std::size_t first,
                std::size_t last, int copies, const std::string& documentName) {
  if (!dc) throw Error(ErrorKind::Io, "the printer could not be opened");
  std::wstring name = W(documentName);
  DOCINFOW di = {sizeof di};
  di.lpszDocName = name.c_str();
  if (StartDocW(dc, &di) <= 0) throw Error(ErrorKind::Io, "the printer refused the document");
  try {
    for (int copy = 0; copy < copies; ++copy)
      for (std::size_t i = first; i <= last && i < report.pages.size(); ++i) {
        if (devMode) {
          std::vector<BYTE> paper = PaperFor(devMode, report.pages[i]);
          ResetDCW(dc, reinterpret_cast<DEVMODEW*>(paper.data()));
        }
        if (StartPage(dc) <= 0) throw Error(ErrorKind::Io, "the printer refused a page");
        {
          double sx, sy;
          DeviceScale(dc, &sx, &sy);
          // Device coordinates start at the printable area, not at the paper's edge.
          double ox = -GetDeviceCaps(dc, PHYSICALOFFSETX), oy = -GetDeviceCaps(dc, PHYSICALOFFSETY);
          GdiCanvas canvas(dc);
          RenderPage(report, i, canvas, sx, ox, oy);
        }
        if (EndPage(dc) <= 0) throw Error(ErrorKind::Io, "the printer refused a page");
      }
  } catch (...) {
    AbortDoc(dc);
    throw;
  }
  if (EndDoc(dc) <= 0) throw Error(ErrorKind::Io, "the printer could not finish the document");
}

}  // namespace kw::report
