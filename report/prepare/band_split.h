// Cutting a band that does not fit the rest of its page over as many pages as it takes: what
// fits stays, a growing or shrinking memo that crosses the page's foot splits between its
// lines, and the rest goes on below the next page's headers. Free of the run: the pages it
// fills come through a small interface (the run's page flow, or a list of pages in tests).
#pragma once

#include <string>
#include <vector>

#include "report/model/model.h"

namespace kw::report::prepare {

// Positions and heights are sums of doubles: what ends within this of a limit is at the limit.
constexpr double kLayoutSlack = 1e-6;

// Where the page being laid out stands.
struct PageCursor {
  double y = 0;           // next band's top, units from the paper's top
  double contentTop = 0;  // y right after the page's headers
  double bottom = 0;      // lowest y that bands may reach (above the page footer)
};

// One object of a sized band: its place in the band, and its text as wrapped lines when
// the memo grows or shrinks (`sized`), so that a page's foot can fall between lines, each
// the height of the object's font.
struct BandPiece {
  const ReportObject* object;
  double top, height;
  std::string text;
  std::vector<std::string> lines;
  bool sized = false;
};

// The pages a band is cut over.
class SplitPages {
 public:
  virtual ~SplitPages() = default;
  // Puts `piece` on the page being laid out, `piece.top` below the band's top.
  virtual void place(const BandPiece& piece) = 0;
  // Ends the page (or column) and starts the next: the band goes on at the cursor returned.
  virtual PageCursor breakPage() = 0;
};

// Lays out a band of `height` made of `pieces` at `at`, breaking the page while the rest
// does not fit. A page that starts with the band takes at least a piece of it (a line of a
// memo, or an object taller than the page whole), so that the band always comes to an end;
// a page whose headers leave no room takes the rest as it comes. Returns the height the
// band takes on the page where it ends.
double SplitBand(std::vector<BandPiece> pieces, double height, PageCursor at, SplitPages& pages);

}  // namespace kw::report::prepare
