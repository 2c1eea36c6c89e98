// The paper of a report page, in one struct for everyone who chooses or copies paper: the
// preview's page setup, the designer's new page, printing. Sizes in millimetres as
// oriented: a landscape sheet is wider than high.
#pragma once

#include "report/model/model.h"

namespace kw::report {

struct PaperChoice {
  double width = 210, height = 297;
  int paperSize = 9;  // the printer's paper size code; 256 = custom
  double marginLeft = 10, marginTop = 10, marginRight = 10, marginBottom = 10;

  bool landscape() const { return width > height; }
  // The same sheet within half a millimetre, in either orientation.
  bool sameSheet(double widthMm, double heightMm) const;
};

// A paper size code whose portrait size (mm) is known; other codes keep the page's size.
struct PaperKind {
  int code;
  double width, height;
};
constexpr int kCustomPaper = 256;
// The known kind of `code`, or null.
const PaperKind* FindPaperKind(int code);

PaperChoice PaperOf(const ReportPage& page);
// The paper of the template's first page (the defaults when it has none).
PaperChoice PaperOf(const Template& layout);
// Puts a page on that paper: size, size code, margins, and the orientation its sides give.
void PutOnPaper(ReportPage& page, const PaperChoice& paper);
// Puts every page of `layout` on that paper; preparing the result lays the report out anew.
void ApplyPaperChoice(Template& layout, const PaperChoice& paper);

}  // namespace kw::report
