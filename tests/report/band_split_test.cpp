// A band cut over pages without a run: pieces fed to the cut, pages that record what lands
// on them. Every page after the first has its headers down to 20 and its foot at 120 (room
// for 100 units, ten lines of 10); positions worked out by hand.
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "report/prepare/band_split.h"

namespace kw::report::prepare {
namespace {

// Records each piece placed as "name top height text" (lines joined by '|') and each break;
// a band that never ends stops at the tenth break.
class RecordedPages : public SplitPages {
 public:
  std::vector<std::string> log;

  void place(const BandPiece& piece) override {
    std::string text = piece.text;
    for (char& c : text)
      if (c == '\n') c = '|';
    char numbers[64];
    std::snprintf(numbers, sizeof numbers, " %.9g %.9g", piece.top, piece.height);
    log.push_back(piece.object->name + numbers + (text.empty() ? "" : " " + text));
  }
  PageCursor breakPage() override {
    log.push_back("break");
    if (++breaks_ == 10) throw std::runtime_error("the band never ends");
    return {20, 20, 120};
  }

 private:
  int breaks_ = 0;
};

// A piece of the band: a memo of `lines` lines "1", "2", ... that grows (lines > 0), or an
// object of fixed height.
struct PieceSpec {
  const char* name;
  double top, height;
  int lines;
  double lineHeight;
};

TEST(BandSplit, CutsTheBandOverPagesBetweenLines) {
  struct Case {
    const char* what;
    PageCursor at;  // where the band starts
    double height;  // the band's
    std::vector<PieceSpec> pieces;
    std::vector<std::string> log;
    double end;  // the band's height on the page where it ends
  };
  const Case cases[] = {
      {"fits the room left", {50, 20, 120}, 50, {{"M", 0, 50, 5, 10}}, {"M 0 50 1|2|3|4|5"}, 50},
      {"cut once: what fits stays, the memo splits after the lines that fit",
       {80, 20, 120},
       60,
       {{"Box", 0, 10, 0, 0}, {"M", 0, 60, 6, 10}},
       {"Box 0 10", "M 0 40 1|2|3|4", "break", "M 0 20 5|6"},
       20},
      {"cut over three pages, a full page between",
       {80, 20, 120},
       160,
       {{"M", 0, 160, 16, 10}},
       {"M 0 40 1|2|3|4", "break", "M 0 100 5|6|7|8|9|10|11|12|13|14", "break", "M 0 20 15|16"},
       20},
      {"an object below the cut moves up by the room it leaves",
       {80, 20, 120},
       70,
       {{"M", 0, 30, 3, 10}, {"Low", 50, 20, 0, 0}},
       {"M 0 30 1|2|3", "break", "Low 10 20"},
       30},
      // Not at a page's top it waits for the next page; there it prints whole, past the foot,
      // and the band ends that far down the page after.
      {"an object taller than a page",
       {80, 20, 120},
       150,
       {{"Picture", 0, 150, 0, 0}},
       {"break", "Picture 0 150", "break"},
       50},
      {"a line taller than the page: one a page",
       {20, 20, 120},
       300,
       {{"M", 0, 300, 2, 150}},
       {"M 0 100 1", "break", "M 0 200 2", "break"},
       100},
      {"nothing to cut: a band of no height at the foot",
       {120, 20, 120},
       0,
       {{"Line", 0, 0, 0, 0}},
       {"Line 0 0"},
       0},
      {"the headers leave no room: the band prints as it comes",
       {120, 120, 120},
       30,
       {{"M", 0, 30, 3, 10}},
       {"M 0 30 1|2|3"},
       30},
      {"ending within the layout slack past the foot is ending at the foot",
       {80, 20, 120},
       40.0000005,
       {{"M", 0, 40.0000005, 4, 10}},
       {"M 0 40.0000005 1|2|3|4"},
       40.0000005},
      {"past the slack a memo whose lines all fit moves on whole; a box within it stays",
       {80, 20, 120},
       40.00001,
       {{"Box", 0, 40.0000005, 0, 0}, {"M", 0, 40.00001, 4, 10}},
       {"Box 0 40.0000005", "break", "M 0 40.00001 1|2|3|4"},
       40.00001},
  };
  for (const auto& c : cases) {
    std::deque<ReportObject> objects;
    std::vector<BandPiece> pieces;
    for (const PieceSpec& s : c.pieces) {
      ReportObject& o = objects.emplace_back();
      o.kind = s.lines > 0 ? ObjectKind::Memo : ObjectKind::Rectangle;
      o.name = s.name;
      o.top = s.top;
      o.height = s.height;
      o.font.height = s.lineHeight;
      BandPiece p{&o, s.top, s.height, {}, {}, s.lines > 0};
      for (int i = 1; i <= s.lines; ++i) p.lines.push_back(std::to_string(i));
      for (std::size_t i = 0; i < p.lines.size(); ++i) p.text += (i ? "\n" : "") + p.lines[i];
      pieces.push_back(std::move(p));
    }
    RecordedPages pages;
    try {
      double end = SplitBand(std::move(pieces), c.height, c.at, pages);
      EXPECT_EQ(pages.log, c.log) << c.what;
      EXPECT_DOUBLE_EQ(end, c.end) << c.what;
    } catch (const std::runtime_error& e) {
      ADD_FAILURE() << c.what << ": " << e.what();
    }
  }
}

}  // namespace
}  // namespace kw::report::prepare
