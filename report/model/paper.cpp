/*
 * Copies paper settings between report pages and a PaperChoice, and looks up known paper codes.
 * Orientation is not carried along: it is derived again from the sides when a page is written.
 */
#include "report/model/paper.h"

#include <cmath>

namespace kw::report {

namespace {
// Portrait sizes in millimetres; kCustomPaper has no row, so looking it up gives null.
constexpr PaperKind kPaperKinds[] = {{1, 215.9, 279.4}, {5, 215.9, 355.6}, {8, 297, 420},
                                     {9, 210, 297},     {11, 148, 210},    {13, 182, 257}};
}  // namespace

const PaperKind* FindPaperKind(int code) {
  for (const auto& k : kPaperKinds)
    if (k.code == code) return &k;
  return nullptr;
}

bool PaperChoice::sameSheet(double widthMm, double heightMm) const {
  auto near = [](double a, double b) { return std::fabs(a - b) <= 0.5; };
  // Both sides must match in one orientation: 297 x 210 matches 210 x 297 through the swapped
  // test.
  return (near(width, widthMm) && near(height, heightMm)) || (near(width, heightMm) && near(height, widthMm));
}

PaperChoice PaperOf(const ReportPage& p) {
  PaperChoice paper;
  paper.width = p.paperWidth;
  paper.height = p.paperHeight;
  paper.paperSize = p.paperSize;
  paper.marginLeft = p.marginLeft;
  paper.marginTop = p.marginTop;
  paper.marginRight = p.marginRight;
  paper.marginBottom = p.marginBottom;
  return paper;
}

PaperChoice PaperOf(const Template& layout) {
  return layout.pages.empty() ? PaperChoice{} : PaperOf(layout.pages.front());
}

void PutOnPaper(ReportPage& p, const PaperChoice& paper) {
  p.paperWidth = paper.width;
  p.paperHeight = paper.height;
  p.paperSize = paper.paperSize;
  // A square sheet becomes portrait, as landscape() needs width strictly greater than height.
  p.orientation = paper.landscape() ? Orientation::Landscape : Orientation::Portrait;
  p.marginLeft = paper.marginLeft;
  p.marginTop = paper.marginTop;
  p.marginRight = paper.marginRight;
  p.marginBottom = paper.marginBottom;
}

void ApplyPaperChoice(Template& layout, const PaperChoice& paper) {
  // Margins are overwritten too, so pages lose any differences between them.
  for (ReportPage& p : layout.pages) PutOnPaper(p, paper);
}

}  // namespace kw::report
