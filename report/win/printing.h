// Printing of prepared pages: the system print dialog (default printer preselected, page
// range, copies), then one document with a page per prepared page, each on paper of the
// page's own size and orientation: the chosen paper's size code for pages on that sheet, a
// size given by width and height for others.
#pragma once

#include <windows.h>

#include <string>

#include "report/prepare.h"
#include "report/paper.h"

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
  bool print(HWND owner, const PreparedReport& report, const std::string& documentName,
             const PaperChoice* paper = nullptr);

 private:
  HGLOBAL devMode_ = nullptr;
  HGLOBAL devNames_ = nullptr;
};

// Prints pages first..last (0-based, inclusive) on `dc`, each `copies` times when the
// driver does not make the copies itself. Throws kw::Error(ErrorKind::Io) on failure.
void PrintPages(HDC dc, const DEVMODEW* devMode, const PreparedReport& report, std::size_t first,
                std::size_t last, int copies, const std::string& documentName,
                const PaperChoice* paper = nullptr);

}  // namespace kw::report
