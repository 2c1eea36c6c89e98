// Printing of prepared pages: the system print dialog (default printer preselected, page
// range, copies), then one document with a page per prepared page, each on paper of the
// page's own size and orientation: the chosen paper's size code for pages on that sheet, a
// size given by width and height for others.
#pragma once

#include <windows.h>

#include <string>

#include "report/model/paper.h"
#include "report/pages/prepared_report.h"

namespace kw::report {

// Printer choice kept between page setup and printing within one preview.
class PrintSettings {
 public:
  PrintSettings() = default;
  ~PrintSettings();
  PrintSettings(const PrintSettings&) = delete;
  PrintSettings& operator=(const PrintSettings&) = delete;

  // The system page setup dialog, opened on `paper` (size, orientation, margins) and
  // filling it with the choice; false when cancelled.
  bool pageSetup(HWND owner, PaperChoice* paper);
  // The print dialog and the print run; false when cancelled. Errors of the printer
  // raise kw::Error(ErrorKind::Io). `paper`: the paper the pages were laid out on, if known.
  // `progress` after each page printed; its Cancelled aborts the job and leaves print().
  bool print(HWND owner, const PageSource& report, const std::string& documentName,
             const PaperChoice* paper = nullptr, const PageProgress& progress = {});

 private:
  HGLOBAL devMode_ = nullptr;
  HGLOBAL devNames_ = nullptr;
};

// Prints pages first..last (0-based, inclusive) on `dc`, each `copies` times when the
// driver does not make the copies itself. Throws kw::Error(ErrorKind::Io) on failure; a
// failed or cancelled (`progress` throwing Cancelled) job is aborted.
void PrintPages(HDC dc, const DEVMODEW* devMode, const PageSource& report, std::size_t first,
                std::size_t last, int copies, const std::string& documentName,
                const PaperChoice* paper = nullptr, const PageProgress& progress = {});

}  // namespace kw::report
