// Bands that grow and shrink with their memos' texts, and split over pages when taller
// than the room left.
#include <algorithm>
#include <cmath>
#include <cstddef>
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

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
  return out;
}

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
double Run::layOut(const Band& band, std::vector<Piece>& pieces) {
  pieces.clear();
  for (const auto& o : band.objects) {
    if (!o.visible) continue;
    Piece p{&o, o.top, o.height, {}, {}, false};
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
      const Piece& q = pieces[order[j]];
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

void Run::printSizedBand(Band& band, bool may_break) {
  std::vector<Piece> pieces;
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
  if (aggregates_->countsRows(band)) height = layOut(band, pieces);
  double left = bandLeft(band);
  // Taller than the room left: what fits stays, a memo that crosses the page's foot
  // splits between its lines, and the rest goes on below the next page's headers.
  while (may_break && cursor_.y + height > cursor_.bottom + kLayoutSlack) {
    double room = std::max(0.0, cursor_.bottom - cursor_.y);
    bool fresh = cursor_.y <= cursor_.contentTop + kLayoutSlack;
    if (fresh && room <= kLayoutSlack) break;  // the headers leave no room: print it as it comes
    std::vector<Piece> rest;
    for (auto& p : pieces) {
      if (p.top + p.height <= room + kLayoutSlack) {
        place(p, left);
        continue;
      }
      if (p.top >= room - kLayoutSlack) {
        p.top -= room;
        rest.push_back(std::move(p));
        continue;
      }
      double lineHeight = p.object->font.height;
      std::size_t fit = p.sized && lineHeight > 0 ? static_cast<std::size_t>(std::max(
                                                        0.0, std::floor((room - p.top) / lineHeight + 1e-9)))
                                                  : 0;
      // At a page's top even a line taller than the room goes here, so that each page
      // takes some of the band.
      if (fit == 0 && p.top <= kLayoutSlack && fresh) fit = p.sized ? 1 : p.lines.size();
      if (fit >= p.lines.size() && p.top <= kLayoutSlack && fresh) {
        place(p, left);
        continue;
      }
      if (fit == 0 || fit >= p.lines.size()) {
        p.top = 0;  // whole on the next page
        rest.push_back(std::move(p));
        continue;
      }
      Piece head = p;
      head.lines.assign(p.lines.begin(), p.lines.begin() + static_cast<std::ptrdiff_t>(fit));
      head.text = JoinLines(head.lines);
      head.height = room - p.top;
      place(head, left);
      p.lines.erase(p.lines.begin(), p.lines.begin() + static_cast<std::ptrdiff_t>(fit));
      p.text = JoinLines(p.lines);
      p.height = std::max(0.0, p.height - head.height);
      p.top = 0;
      rest.push_back(std::move(p));
    }
    double left_over = height - room;
    for (const auto& p : rest) left_over = std::max(left_over, p.top + p.height);
    pieces = std::move(rest);
    height = left_over;
    breakPage();
  }
  for (auto& p : pieces) place(p, left);
  cursor_.y += height;
}

}  // namespace kw::report::prepare
