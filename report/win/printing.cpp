/*
 * Runs the system's page setup and print dialogs and sends prepared pages to the printer as one
 * document. PrintSettings holds the device mode and device names that both dialogs read and
 * replace, so a choice made in one is the starting point of the other. print() turns the dialog's
 * range into page indexes and passes the locked device mode to PrintPages, which adapts a copy of
 * it for each page. A printer fault or an exception from the progress callback travels up through
 * both, and each releases what it opened.
 */
#include "report/win/printing.h"

#include "report/win/gdi_canvas.h"  // windows.h, without its DrawText macro

#include <commdlg.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/error.h"
#include "base/text.h"
#include "base/ui_text.h"
#include "report/model/model.h"
#include "report/pages/canvas.h"
#include "report/win/gdi_canvas.h"

namespace kw::report {
namespace {

std::wstring W(const std::string& s) { return Utf8ToWide(s); }

// A copy of the chosen device mode asking for paper of the page's size and orientation: the
// chosen paper's own size code when the page is on that sheet (so the driver takes its
// tray and form as chosen), a size in tenths of a mm otherwise.
std::vector<BYTE> PaperFor(const DEVMODEW* dm, const PreparedPage& page, const PaperChoice* chosen) {
  // The driver's private data follows the public structure in memory. A copy of the structure
  // alone would lose it and leave dmDriverExtra wrong.
  std::vector<BYTE> copy(reinterpret_cast<const BYTE*>(dm),
                         reinterpret_cast<const BYTE*>(dm) + dm->dmSize + dm->dmDriverExtra);
  auto* d = reinterpret_cast<DEVMODEW*>(copy.data());
  double wmm = UnitsToMm(page.width), hmm = UnitsToMm(page.height);
  // The device mode describes the paper upright; a page wider than high is landscape.
  bool landscape = wmm > hmm;
  d->dmOrientation = landscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
  // Codes from DMPAPER_USER upwards belong to a particular driver, so such paper is asked for by
  // its measures instead.
  if (chosen && chosen->paperSize > 0 && chosen->paperSize < DMPAPER_USER && chosen->sameSheet(wmm, hmm)) {
    d->dmPaperSize = static_cast<short>(chosen->paperSize);
    // The width and length flags are cleared because a driver would let them override the size
    // code.
    d->dmFields = (d->dmFields & ~(DM_PAPERWIDTH | DM_PAPERLENGTH)) | DM_PAPERSIZE | DM_ORIENTATION;
    return copy;
  }
  d->dmPaperSize = 0;
  // A page 297 mm wide and 210 high is landscape and asks for width 2100 and length 2970: the
  // sheet upright, with the turn given by dmOrientation.
  d->dmPaperWidth = static_cast<short>(std::lround((landscape ? hmm : wmm) * 10));
  d->dmPaperLength = static_cast<short>(std::lround((landscape ? wmm : hmm) * 10));
  d->dmFields = (d->dmFields & ~DM_PAPERSIZE) | DM_PAPERWIDTH | DM_PAPERLENGTH | DM_ORIENTATION;
  return copy;
}

}  // namespace

// The dialogs allocate both blocks and leave them to the caller; this object owns them until the
// end.
PrintSettings::~PrintSettings() {
  if (devMode_) GlobalFree(devMode_);
  if (devNames_) GlobalFree(devNames_);
}

bool PrintSettings::pageSetup(HWND owner, PaperChoice* paper) {
  PAGESETUPDLGW ps = {sizeof ps};
  ps.hwndOwner = owner;
  ps.Flags = PSD_INHUNDREDTHSOFMILLIMETERS | PSD_MARGINS;
  // Without a printer chosen yet, the default printer's settings, turned to the paper of
  // the report, so that the dialog opens on what is shown.
  if (!devMode_) {
    PAGESETUPDLGW defaults = {sizeof defaults};
    // Returns the default printer's settings without showing a dialog. It requires both handles to
    // be null, which the initializer sees to.
    defaults.Flags = PSD_RETURNDEFAULT;
    if (PageSetupDlgW(&defaults)) {
      devMode_ = defaults.hDevMode;
      devNames_ = defaults.hDevNames;
      if (auto* dm = devMode_ ? static_cast<DEVMODEW*>(GlobalLock(devMode_)) : nullptr) {
        dm->dmOrientation = paper->width > paper->height ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
        dm->dmFields |= DM_ORIENTATION;
        if (paper->paperSize > 0 && paper->paperSize < DMPAPER_USER) {
          dm->dmPaperSize = static_cast<short>(paper->paperSize);
          dm->dmFields |= DM_PAPERSIZE;
        }
        GlobalUnlock(devMode_);
      }
    }
  }
  ps.hDevMode = devMode_;
  ps.hDevNames = devNames_;
  // Margins are kept in mm and passed in hundredths, as the flags say: 12.5 becomes 1250.
  ps.rtMargin = {static_cast<LONG>(std::lround(paper->marginLeft * 100)),
                 static_cast<LONG>(std::lround(paper->marginTop * 100)),
                 static_cast<LONG>(std::lround(paper->marginRight * 100)),
                 static_cast<LONG>(std::lround(paper->marginBottom * 100))};
  BOOL ok = PageSetupDlgW(&ps);
  // Taken back before the result is looked at, since the dialog may have replaced the handles even
  // when it was cancelled; the old ones might no longer be valid.
  devMode_ = ps.hDevMode;
  devNames_ = ps.hDevNames;
  if (!ok) return false;
  bool landscape = false;
  if (auto* dm = devMode_ ? static_cast<DEVMODEW*>(GlobalLock(devMode_)) : nullptr) {
    // A field of the device mode counts only when its flag in dmFields is set.
    landscape = (dm->dmFields & DM_ORIENTATION) && dm->dmOrientation == DMORIENT_LANDSCAPE;
    if (dm->dmFields & DM_PAPERSIZE) paper->paperSize = dm->dmPaperSize;
    GlobalUnlock(devMode_);
  }
  // The paper's two sides, oriented by the chosen orientation whichever way the dialog
  // reports them.
  double a = ps.ptPaperSize.x / 100.0, b = ps.ptPaperSize.y / 100.0;
  // For 210 by 297 in landscape the width becomes 297 and the height 210. When a side comes back
  // as zero the paper keeps its former size.
  if (a > 0 && b > 0) {
    paper->width = landscape ? std::max(a, b) : std::min(a, b);
    paper->height = landscape ? std::min(a, b) : std::max(a, b);
  }
  paper->marginLeft = ps.rtMargin.left / 100.0;
  paper->marginTop = ps.rtMargin.top / 100.0;
  paper->marginRight = ps.rtMargin.right / 100.0;
  paper->marginBottom = ps.rtMargin.bottom / 100.0;
  return true;
}

bool PrintSettings::print(HWND owner, const PageSource& report, const std::string& documentName,
                          const PaperChoice* paper, const PageProgress& progress) {
  if (report.pageCount() == 0) return false;
  PRINTDLGW pd = {sizeof pd};
  pd.hwndOwner = owner;
  pd.hDevMode = devMode_;
  pd.hDevNames = devNames_;
  pd.Flags = PD_RETURNDC | PD_USEDEVMODECOPIESANDCOLLATE | PD_NOSELECTION | PD_ALLPAGES;
  pd.nMinPage = 1;
  // The dialog's page numbers are 16 bits wide. A report of 70000 pages offers ranges up to 65535,
  // but without a range it prints whole, as `last` comes from pageCount().
  pd.nMaxPage = static_cast<WORD>(std::min<std::size_t>(report.pageCount(), 0xFFFF));
  pd.nFromPage = 1;
  pd.nToPage = pd.nMaxPage;
  pd.nCopies = 1;
  BOOL ok = PrintDlgW(&pd);
  devMode_ = pd.hDevMode;
  devNames_ = pd.hDevNames;
  if (!ok) return false;
  std::size_t first = 0, last = report.pageCount() - 1;
  if (pd.Flags & PD_PAGENUMS) {
    // From 1-based to 0-based: pages 3 to 5 become 2..4. A range typed backwards, 5 to 3, prints
    // just page 5.
    first = std::max<std::size_t>(pd.nFromPage, 1) - 1;
    last = std::min<std::size_t>(std::max(pd.nToPage, pd.nFromPage), report.pageCount()) - 1;
  }
  // Stays locked for the whole run, because PrintPages reads it again for each page.
  const DEVMODEW* dm = devMode_ ? static_cast<const DEVMODEW*>(GlobalLock(devMode_)) : nullptr;
  try {
    PrintPages(pd.hDC, dm, report, first, last, std::max<int>(pd.nCopies, 1), documentName, paper, progress);
  } catch (...) {
    if (dm) GlobalUnlock(devMode_);
    DeleteDC(pd.hDC);
    throw;
  }
  if (dm) GlobalUnlock(devMode_);
  DeleteDC(pd.hDC);
  return true;
}

void PrintPages(HDC dc, const DEVMODEW* devMode, const PageSource& report, std::size_t first,
                std::size_t last, int copies, const std::string& documentName, const PaperChoice* paper,
                const PageProgress& progress) {
  // Checked before the document is started, so there is no job to abort yet.
  if (!dc) throw Error(ErrorKind::Io, UiText("PrintCannotOpen", "The printer could not be opened."));
  std::wstring name = W(documentName);
  DOCINFOW di = {sizeof di};
  di.lpszDocName = name.c_str();
  if (StartDocW(dc, &di) <= 0)
    throw Error(ErrorKind::Io, UiText("PrintRefusedDocument", "The printer refused the document."));
  std::size_t done = 0;
  try {
    // Copies form the outer loop and come out collated: two copies of three pages print as 1 2 3 1
    // 2 3.
    for (int copy = 0; copy < copies; ++copy)
      for (std::size_t i = first; i <= last && i < report.pageCount(); ++i) {
        if (devMode) {
          std::vector<BYTE> mode = PaperFor(devMode, *report.page(i), paper);
          // ResetDCW is allowed between pages but not between StartPage and EndPage, hence its
          // place here. Without a device mode each page prints on the paper `dc` was set up for.
          ResetDCW(dc, reinterpret_cast<DEVMODEW*>(mode.data()));
        }
        if (StartPage(dc) <= 0)
          throw Error(ErrorKind::Io, UiText("PrintRefusedPage", "The printer refused a page."));
        {
          double sx, sy;
          DeviceScale(dc, &sx, &sy);
          // Device coordinates start at the printable area, not at the paper's edge.
          double ox = -GetDeviceCaps(dc, PHYSICALOFFSETX), oy = -GetDeviceCaps(dc, PHYSICALOFFSETY);
          GdiCanvas canvas(dc);
          RenderPage(report, i, canvas, sx, ox, oy);
        }
        if (EndPage(dc) <= 0)
          throw Error(ErrorKind::Io, UiText("PrintRefusedPage", "The printer refused a page."));
        // Counts across the copies: two copies of three pages report 1 to 6.
        if (progress) progress(++done);
      }
  } catch (...) {
    AbortDoc(dc);  // a cancelled job too: nothing of it prints
    throw;
  }
  // Outside the try block, so AbortDoc is not called on a document that EndDoc has already been
  // asked to close.
  if (EndDoc(dc) <= 0)
    throw Error(ErrorKind::Io, UiText("PrintCannotFinish", "The printer could not finish the document."));
}

}  // namespace kw::report
