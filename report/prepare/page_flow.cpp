// The flow of pages: starting one (overlays, page objects, headers printed again), breaking
// to the next column or page with the kept span, ending one, and handing finished pages over.
#include <algorithm>
#include <atomic>
#include <iterator>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/ui_text.h"
#include "report/prepare/run.h"

namespace kw::report::prepare {

void Run::startPage(std::size_t reprint) {
  ThrowIfCancelled(options_.cancel);
  if (sent_.pages + out_.pages.size() >= options_.maxPages)
    throw Error(ErrorKind::Template,
                FormatText(UiText("ReportTooManyPages", "the report has more than {1} pages"),
                           {std::to_string(options_.maxPages)}));
  ++page_.number;
  PreparedPage p;
  p.width = page_.layout->widthUnits();
  p.height = page_.layout->heightUnits();
  out_.pages.push_back(std::move(p));
  double footer = 0;
  for (const auto& b : page_.layout->bands)
    if (b.kind == BandKind::PageFooter && b.visible) footer += b.height;
  cursor_.bottom = page_.layout->heightUnits() - MmToUnits(page_.layout->marginBottom) - footer;
  cursor_.y = MmToUnits(page_.layout->marginTop);
  cursor_.contentTop = cursor_.y;
  columns_.index = 0;
  columns_.bottom = 0;
  printOverlays();
  double left = MmToUnits(page_.layout->marginLeft);
  for (const auto& o : page_.layout->objects) emit(o, left, cursor_.y);
  // The report title comes first, above the first page header. Neither may break the
  // page it starts.
  if (page_.firstOfReport) {
    page_.firstOfReport = false;
    for (Band* b : bandsOf(*page_.layout, BandKind::ReportTitle)) printBand(*b, false);
  }
  for (Band* b : bandsOf(*page_.layout, BandKind::PageHeader)) printBand(*b, false);
  for (Band* b : master_.columnHeaders)
    if (b->reprintOnNewPage) printBand(*b, false);
  for (std::size_t i = 0; i < reprint && i < master_.groups.size(); ++i)
    if (master_.groups[i]->reprintOnNewPage) printBand(*master_.groups[i], false);
  cursor_.contentTop = cursor_.y;
  columns_.top = cursor_.y;
}

// Ends the page (or, with columns, the column) and starts the next; a kept span that
// does not start the page moves along, below the headers that the new page prints again.
void Run::breakPage(bool new_page) {
  if (!new_page && nextColumn()) return;
  if (!kept_.on || kept_.page != pageIndex() || kept_.top <= cursor_.contentTop + kLayoutSlack) {
    endPage();
    startPage(master_.openGroups);
    return;
  }
  kept_.on = false;
  auto& objects = out_.pages.back().objects;
  std::vector<PreparedObject> moved(std::make_move_iterator(objects.begin() + kept_.object),
                                    std::make_move_iterator(objects.end()));
  objects.erase(objects.begin() + kept_.object, objects.end());
  double height = cursor_.y - kept_.top;
  double dx = -columnLeft();  // from its column to the new page's first
  endPage();
  startPage(std::min(master_.openGroups, kept_.level));
  double dy = cursor_.y - kept_.top;
  for (auto& o : moved) {
    o.left = static_cast<float>(o.left + dx);
    o.top = static_cast<float>(o.top + dy);
    out_.pages.back().objects.push_back(std::move(o));
  }
  for (std::size_t i = kept_.outline - sent_.outline; i < out_.outline.size(); ++i) {
    out_.outline[i].page = pageIndex();
    out_.outline[i].top += dy;
  }
  cursor_.y += height;
}

void Run::endPage() {
  cursor_.y = cursor_.bottom;
  for (Band* b : bandsOf(*page_.layout, BandKind::PageFooter)) printBand(*b, false);
  handOverPage();
}

std::size_t Run::pageIndex() const { return sent_.pages + out_.pages.size() - 1; }

// The page just ended can no longer change (a kept span moves only off the page being
// laid out): to the sink, with the styles it may use and the outline of earlier pages.
void Run::handOverPage() {
  // The run finds a picture again by its digest; the sink takes its bytes and image.
  for (; sent_.pictures < out_.pictures.size(); ++sent_.pictures)
    sink_.addPicture(std::move(out_.pictures[sent_.pictures]));
  for (; sent_.styles < out_.styles.size(); ++sent_.styles) sink_.addStyle(out_.styles[sent_.styles]);
  std::size_t index = pageIndex();
  PreparedPage& page = out_.pages.back();
  page.objects.shrink_to_fit();  // in-memory reports keep many finished pages
  sink_.addPage(std::move(page));
  out_.pages.clear();
  ++sent_.pages;
  if (options_.progress) options_.progress->pages.store(sent_.pages, std::memory_order_relaxed);
  // Entries on the page just ended may still move with a kept span onto the next one.
  handOverOutline(index);
}

// Hands over the outline entries on pages before `page`.
void Run::handOverOutline(std::size_t page) {
  std::size_t n = 0;
  while (n < out_.outline.size() && out_.outline[n].page < page) sink_.addOutline(out_.outline[n++]);
  out_.outline.erase(out_.outline.begin(), out_.outline.begin() + static_cast<std::ptrdiff_t>(n));
  sent_.outline += n;
}

// Overlay bands print first on every page, so that everything else draws over them;
// they take no room from the other bands.
void Run::printOverlays() {
  double y = cursor_.y;
  for (Band* b : bandsOf(*page_.layout, BandKind::Overlay)) {
    if (!b->onBeforePrint.empty()) runEvent(b->onBeforePrint, b->name);
    if (!b->visible) continue;
    for (const auto& o : b->objects) emit(o, MmToUnits(page_.layout->marginLeft), y);
    if (!b->onAfterPrint.empty()) runEvent(b->onAfterPrint, b->name);
  }
  cursor_.y = y;
}

void Run::beginColumns() {
  columns_.on = page_.layout->columns > 1;
  columns_.top = cursor_.y;
}

// The bands after the columns span the page again, below the lowest column.
void Run::endColumns() {
  if (columns_.on) cursor_.y = std::max(cursor_.y, columns_.bottom);
  columns_.on = false;
  columns_.index = 0;
}

// Data bands, their group and column bands and their children print in the current
// column; the page's own bands span the page.
namespace {

// Bands that span the page; the others flow down its columns.
bool SpansPage(const Band& band) {
  return band.kind == BandKind::PageHeader || band.kind == BandKind::PageFooter ||
         band.kind == BandKind::ReportTitle || band.kind == BandKind::ReportSummary;
}

}  // namespace

double Run::bandLeft(const Band& band) const {
  double left = MmToUnits(page_.layout->marginLeft);
  return SpansPage(band) ? left : left + columnLeft();
}

// The current column's distance from the first one.
// The width a band's objects may take from its left: the page's between the margins, or a
// column's.
double Run::bandWidth(const Band& band) const {
  return SpansPage(band) || !columns_.on ? page_.layout->bandWidthUnits() : page_.layout->columnWidthUnits();
}

double Run::columnLeft() const { return columns_.on ? columns_.index * page_.layout->columnStepUnits() : 0; }

// A band that does not fit its column goes on at the top of the next column while the
// page has one; output kept with it (a group header and its first row) moves along.
bool Run::nextColumn() {
  if (!columns_.on || columns_.index + 1 >= page_.layout->columns) return false;
  ++columns_.index;
  double dx = page_.layout->columnStepUnits();
  if (kept_.on && kept_.page == pageIndex() && kept_.top > columns_.top + kLayoutSlack) {
    kept_.on = false;
    columns_.bottom = std::max(columns_.bottom, kept_.top);
    double dy = columns_.top - kept_.top;
    auto& objects = out_.pages.back().objects;
    for (std::size_t i = kept_.object; i < objects.size(); ++i) {
      objects[i].left = static_cast<float>(objects[i].left + dx);
      objects[i].top = static_cast<float>(objects[i].top + dy);
    }
    for (std::size_t i = kept_.outline - sent_.outline; i < out_.outline.size(); ++i)
      out_.outline[i].top += dy;
    cursor_.y += dy;
    return true;
  }
  columns_.bottom = std::max(columns_.bottom, cursor_.y);
  cursor_.y = columns_.top;
  return true;
}

}  // namespace kw::report::prepare
