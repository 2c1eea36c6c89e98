#include "report/prepare/band_split.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

namespace kw::report::prepare {

namespace {

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
  return out;
}

// Places on the page what of `p` fits above its foot, `room` below the band's top (`fresh`:
// the band starts the page); returns whether some of it is left for the next page, in `p`
// with its top below the band's top there.
bool CutPiece(BandPiece& p, double room, bool fresh, SplitPages& pages) {
  if (p.top + p.height <= room + kLayoutSlack) {
    pages.place(p);
    return false;
  }
  if (p.top >= room - kLayoutSlack) {
    p.top -= room;
    return true;
  }
  double lineHeight = p.object->font.height;
  std::size_t fit = p.sized && lineHeight > 0 ? static_cast<std::size_t>(std::max(
                                                    0.0, std::floor((room - p.top) / lineHeight + 1e-9)))
                                              : 0;
  // At a page's top even a line taller than the room goes here, so that each page
  // takes some of the band.
  if (fit == 0 && p.top <= kLayoutSlack && fresh) fit = p.sized ? 1 : p.lines.size();
  if (fit >= p.lines.size() && p.top <= kLayoutSlack && fresh) {
    pages.place(p);
    return false;
  }
  if (fit == 0 || fit >= p.lines.size()) {
    p.top = 0;  // whole on the next page
    return true;
  }
  BandPiece head = p;
  head.lines.assign(p.lines.begin(), p.lines.begin() + static_cast<std::ptrdiff_t>(fit));
  head.text = JoinLines(head.lines);
  head.height = room - p.top;
  pages.place(head);
  p.lines.erase(p.lines.begin(), p.lines.begin() + static_cast<std::ptrdiff_t>(fit));
  p.text = JoinLines(p.lines);
  p.height = std::max(0.0, p.height - head.height);
  p.top = 0;
  return true;
}

}  // namespace

double SplitBand(std::vector<BandPiece> pieces, double height, PageCursor at, SplitPages& pages) {
  while (at.y + height > at.bottom + kLayoutSlack) {
    double room = std::max(0.0, at.bottom - at.y);
    bool fresh = at.y <= at.contentTop + kLayoutSlack;
    if (fresh && room <= kLayoutSlack) break;  // the headers leave no room: print it as it comes
    std::vector<BandPiece> rest;
    for (auto& p : pieces)
      if (CutPiece(p, room, fresh, pages)) rest.push_back(std::move(p));
    double left_over = height - room;
    for (const auto& p : rest) left_over = std::max(left_over, p.top + p.height);
    pieces = std::move(rest);
    height = left_over;
    at = pages.breakPage();
  }
  for (auto& p : pieces) pages.place(p);
  return height;
}

}  // namespace kw::report::prepare
