// Bands that grow and shrink with their memos' texts; one taller than the room left is cut
// over pages (band_split.h).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>
#include <string>
#include <vector>

#include "report/model/template_file.h"
#include "report/prepare/run.h"

namespace kw::report::prepare {

namespace {

// Widths of characters for laying out growing memos, without the printer's font at hand:
// a Latin character takes half the font's height, any other (CJK) a full square. Lines
// are the font's height apart. Renderers draw the same text within the measured height.
double CharWidth(char32_t c, double height) { return c < 0x80 ? height * 0.5 : height; }

// The memo's text as the lines it takes in `width`: breaks at "\n", and with word wrap at
// the last blank that fits, or inside a word longer than the line. The empty text takes
// no line.
std::vector<std::string> WrapText(const std::string& text, double height, double width, bool wrap) {
  std::vector<std::string> lines;
  if (text.empty()) return lines;
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find('\n', start);
    std::string para = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!para.empty() && para.back() == '\r') para.pop_back();
    if (!wrap) {
      lines.push_back(para);
    } else {
      // Walk the code points; remember the last blank as the preferred break.
      std::size_t line_start = 0, i = 0, blank = std::string::npos;
      double x = 0;
      while (i < para.size()) {
        unsigned char b = static_cast<unsigned char>(para[i]);
        std::size_t len = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        len = std::min(len, para.size() - i);
        char32_t c = b < 0x80 ? b : 0x100;
        double w = CharWidth(c, height);
        if (x + w > width + 1e-9 && i > line_start) {
          std::size_t cut = blank != std::string::npos && blank > line_start ? blank : i;
          lines.push_back(para.substr(line_start, cut - line_start));
          line_start = cut;
          while (line_start < para.size() && para[line_start] == ' ') ++line_start;
          i = line_start;
          x = 0;
          blank = std::string::npos;
          continue;
        }
        if (para[i] == ' ') blank = i;
        x += w;
        i += len;
      }
      if (line_start < para.size() || para.empty()) lines.push_back(para.substr(line_start));
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

}  // namespace

double TextWidth(const std::string& text, double fontHeight) {
  double w = 0;
  for (unsigned char b : text)
    if (b < 0x80 || b >= 0xC0) w += CharWidth(b < 0x80 ? b : 0x100, fontHeight);  // a code point's first byte
  return w;
}

namespace {

// Whether two objects share some of their horizontal extent (a vertical line counts
// where it stands).
bool Across(const ReportObject& a, const ReportObject& b) {
  double al = std::min(a.left, a.left + a.width), ar = std::max(a.left, a.left + a.width);
  double bl = std::min(b.left, b.left + b.width), br = std::max(b.left, b.left + b.width);
  if (ar - al < kLayoutSlack || br - bl < kLayoutSlack) return al <= br && bl <= ar;
  return std::max(al, bl) < std::min(ar, br) - kLayoutSlack;
}

}  // namespace

// Whether the band's height follows its memos' texts.
bool Run::Sizes(const Band& band) {
  for (const auto& o : band.objects)
    if (o.kind == ObjectKind::Memo && (o.canGrow || o.canShrink)) return true;
  return false;
}

// Texts evaluated, sized memos measured, and the objects below a memo that changed
// its height moved by the change: an object moves by the largest move among the objects
// that end above it and share some of its width (so it moves up only when all of them
// do). Returns the band's height.
double Run::layOut(const Band& band, std::vector<BandPiece>& pieces) {
  pieces.clear();
  for (const auto& o : band.objects) {
    if (!o.visible) continue;
    BandPiece p{&o, o.top, o.height, {}, {}, false};
    if (o.kind == ObjectKind::Memo) {
      p.text = objectText(o);
      if (o.canGrow || o.canShrink) {
        p.sized = true;
        p.lines = WrapText(p.text, o.font.height, o.width, o.wordWrap);
        double needed = static_cast<double>(p.lines.size()) * o.font.height;
        if (o.canGrow) p.height = std::max(p.height, needed);
        if (o.canShrink) p.height = std::min(p.height, needed);
      }
    }
    pieces.push_back(std::move(p));
  }
  std::vector<double> shift(pieces.size(), 0);
  std::vector<std::size_t> order(pieces.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return pieces[a].object->top < pieces[b].object->top;
  });
  if (pieces.empty()) return band.height;
  double old_bottom = -kMaxCoordinate, new_bottom = -kMaxCoordinate;
  for (std::size_t k = 0; k < order.size(); ++k) {
    const ReportObject& o = *pieces[order[k]].object;
    bool above_any = false;
    double by = 0;
    for (std::size_t j = 0; j < k; ++j) {
      const BandPiece& q = pieces[order[j]];
      if (q.object->top + q.object->height > o.top + kLayoutSlack || !Across(*q.object, o)) continue;
      double move = shift[order[j]] + (q.height - q.object->height);
      by = above_any ? std::max(by, move) : move;
      above_any = true;
    }
    shift[order[k]] = by;
    pieces[order[k]].top += by;
    old_bottom = std::max(old_bottom, o.top + o.height);
    new_bottom = std::max(new_bottom, pieces[order[k]].top + pieces[order[k]].height);
  }
  // The room below the lowest object stays as designed.
  return std::max(0.0, new_bottom + (band.height - old_bottom));
}

// The run's pages as a band cut over them fills them: the pieces at the band's left in the
// current column, the breaks through the page flow (next column, kept span, headers printed
// again).
class Run::BandPages : public SplitPages {
 public:
  BandPages(Run& run, const Band& band) : run_(run), band_(band), left_(run.bandLeft(band)) {}
  void place(const BandPiece& piece) override { run_.place(piece, left_); }
  PageCursor breakPage() override {
    run_.breakPage();
    left_ = run_.bandLeft(band_);  // the next column's
    return run_.cursor_;
  }

 private:
  Run& run_;
  const Band& band_;
  double left_;
};

void Run::printSizedBand(Band& band, bool may_break) {
  std::vector<BandPiece> pieces;
  aggregates_->bandMeasured(band);
  double height = layOut(band, pieces);
  if (may_break && cursor_.y + height > cursor_.bottom + kLayoutSlack &&
      cursor_.y > cursor_.contentTop + kLayoutSlack) {
    breakPage();
    aggregates_->bandMeasured(band);
    height = layOut(band, pieces);  // texts again, for the page they now print on
  }
  // A counted row counts once its page is settled, and its texts see it counted.
  aggregates_->bandPlaced(band);
  summariesPlaced(band);
  if (aggregates_->countsRows(band)) height = layOut(band, pieces);
  // Taller than the room left: cut over pages; a band that may not break its page prints
  // as it comes.
  PageCursor at = cursor_;
  if (!may_break) at.bottom = std::numeric_limits<double>::infinity();
  BandPages pages(*this, band);
  double end = SplitBand(std::move(pieces), height, at, pages);
  cursor_.y += end;
}

}  // namespace kw::report::prepare
