/*
 * Edits a report template in memory, with a current page, a selection and snapshots for undo and
 * redo. An edit copies the model, changes the copy and passes it to commit, so an exception on the
 * way leaves the document as it was. The selection holds names, not pointers; Locate resolves them
 * against whichever copy is being changed. The insert methods for single objects build an object
 * and leave naming, settings and the commit to insertObject. Object positions are relative to
 * their band, or to the page's margins, and become page coordinates through ObjectRect.
 */
#include "report/design/edit.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <set>

#include "base/error.h"
#include "base/text.h"
#include "base/ui_text.h"
#include "report/design/edit_internal.h"
#include "report/model/paper.h"
#include "report/model/properties.h"
#include "report/model/template_file.h"
#include "report/script/script.h"

namespace kw::report {
namespace detail {

// Callers rely on this not returning: after a failed check they go straight on to use pointers
// that would be null.
[[noreturn]] void Invalid(const std::string& message) { throw Error(ErrorKind::Template, message); }

[[noreturn]] void InvalidFormat(std::string_view pattern, std::initializer_list<std::string_view> details) {
  Invalid(FormatText(pattern, details));
}

// The two pointers together tell what was found: an object alone lies on the page itself, a band
// alone is the band, both mean an object inside that band, and neither means no match. They point
// into the page's vectors, so adding or erasing an entry there makes them stale. Page objects are
// searched first, then each band ahead of its own objects.
Found Locate(ReportPage& page, const std::string& name) {
  Found f;
  if (name.empty()) return f;
  for (auto& o : page.objects)
    if (EqualsNoCase(o.name, name)) {
      f.object = &o;
      return f;
    }
  for (auto& b : page.bands) {
    if (EqualsNoCase(b.name, name)) {
      f.band = &b;
      return f;
    }
    for (auto& o : b.objects)
      if (EqualsNoCase(o.name, name)) {
        f.band = &b;
        f.object = &o;
        return f;
      }
  }
  return f;
}

// Covers all pages, so a new name is unique in the whole report and not just on its page. Names
// are stored in lower case because lookups ignore case.
std::set<std::string> TakenNames(const Template& t) {
  std::set<std::string> names;
  for (const auto& p : t.pages) {
    for (const auto& o : p.objects) names.insert(AsciiLower(o.name));
    for (const auto& b : p.bands) {
      names.insert(AsciiLower(b.name));
      for (const auto& o : b.objects) names.insert(AsciiLower(o.name));
    }
  }
  return names;
}

// Trailing digits go first, so a second "Memo7" becomes "Memo1" if that is free, not "Memo71". A
// base that is empty or no identifier after that falls back to "Memo".
std::string FreeName(std::set<std::string>& taken, std::string base) {
  while (!base.empty() && base.back() >= '0' && base.back() <= '9') base.pop_back();
  if (!IsValidIdentifier(base)) base = "Memo";
  for (long n = 1;; ++n) {
    std::string name = base + std::to_string(n);
    // The insert both tests the name and reserves it, so repeated calls with the same set give
    // different names.
    if (taken.insert(AsciiLower(name)).second) return name;
  }
}

void ShiftBandsBelow(ReportPage& page, const Band* except, double from, double by) {
  // The comparison below allows for rounding: a band whose top should equal the edge may come out
  // a hair above it after sums of fractions, and must still move.
  if (by == 0) return;
  for (auto& b : page.bands)
    if (&b != except && b.top >= from - 1e-9) b.top += by;
}
}  // namespace detail

using namespace detail;

namespace {

// Printing order of band kinds, for where an inserted band goes.
int KindRank(BandKind k) {
  switch (k) {
    case BandKind::ReportTitle: return 0;
    case BandKind::PageHeader: return 1;
    case BandKind::ColumnHeader: return 2;
    case BandKind::GroupHeader: return 3;
    case BandKind::MasterData: return 4;
    case BandKind::GroupFooter: return 5;
    case BandKind::ColumnFooter: return 6;
    case BandKind::ReportSummary: return 7;
    case BandKind::PageFooter: return 8;
    case BandKind::Child: return 9;
    case BandKind::Overlay: return 10;
  }
  return 10;
}

const char* BandBaseName(BandKind k) {
  switch (k) {
    case BandKind::ReportTitle: return "ReportTitle";
    case BandKind::PageHeader: return "PageHeader";
    case BandKind::GroupHeader: return "GroupHeader";
    case BandKind::MasterData: return "MasterData";
    case BandKind::GroupFooter: return "GroupFooter";
    case BandKind::ReportSummary: return "ReportSummary";
    case BandKind::PageFooter: return "PageFooter";
    case BandKind::ColumnHeader: return "ColumnHeader";
    case BandKind::ColumnFooter: return "ColumnFooter";
    case BandKind::Child: return "Child";
    case BandKind::Overlay: return "Overlay";
  }
  return "Band";
}

// On a grid of 5, 13 becomes 15 and 12 becomes 10. A grid of zero or less switches snapping off.
double SnapTo(double v, double grid) { return grid > 0 ? std::round(v / grid) * grid : v; }

// Width and height may be negative, as with a line drawn leftwards or upwards, so the edges are
// put in order first. Rectangles that merely touch count as meeting.
bool Meets(const RectF& a, const RectF& b) {
  double al = std::min(a.left, a.left + a.width), ar = std::max(a.left, a.left + a.width);
  double at = std::min(a.top, a.top + a.height), ab = std::max(a.top, a.top + a.height);
  double bl = std::min(b.left, b.left + b.width), br = std::max(b.left, b.left + b.width);
  double bt = std::min(b.top, b.top + b.height), bb = std::max(b.top, b.top + b.height);
  return al <= br && bl <= ar && at <= bb && bt <= ab;
}

bool Contains(const RectF& r, double x, double y, double slack = 0) {
  // Edges are ordered as in Meets; the slack widens the rectangle on all four sides, so an object
  // without height can still contain a point.
  double l = std::min(r.left, r.left + r.width) - slack, rr = std::max(r.left, r.left + r.width) + slack;
  double t = std::min(r.top, r.top + r.height) - slack, b = std::max(r.top, r.top + r.height) + slack;
  return x >= l && x <= rr && y >= t && y <= b;
}

}  // namespace

// ======================================================================== free functions

Template NewReport(const std::vector<std::string>& datasets, const NewReportDefaults& d) {
  Template t;
  t.name = "Report";
  t.scriptLanguage = d.scriptLanguage;
  t.script = "begin\n\nend.";
  t.datasets = datasets;
  ReportPage page;
  page.name = "Page1";
  page.paperWidth = d.paperWidthMm;
  page.paperHeight = d.paperHeightMm;
  page.paperSize = d.paperSize;
  page.orientation = Orientation::Portrait;
  page.marginLeft = page.marginTop = page.marginRight = page.marginBottom = d.marginMm;
  t.pages.push_back(page);
  return t;
}

bool IsValidIdentifier(const std::string& name) {
  // Only ASCII letters, digits and underscores pass, whatever the locale, and the first character
  // may not be a digit.
  if (name.empty() || name.size() > 255) return false;
  auto alpha = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  if (!alpha(name[0])) return false;
  for (char c : name)
    if (!alpha(c) && !(c >= '0' && c <= '9')) return false;
  return true;
}

RectF BandRect(const ReportPage& page, const Band& band) {
  // A band's top is counted from the top margin, so the margin is added to get page coordinates.
  return RectF{MmToUnits(page.marginLeft), MmToUnits(page.marginTop) + band.top, page.bandWidthUnits(),
               band.height};
}

RectF ObjectRect(const ReportPage& page, const Band* band, const ReportObject& o) {
  double ox = MmToUnits(page.marginLeft);
  // With a top margin worth 40 units, a band at 100 and an object at 5 in it, the object starts at
  // 145 on the page. Without a band only the margin is added.
  double oy = MmToUnits(page.marginTop) + (band ? band->top : 0);
  return RectF{ox + o.left, oy + o.top, o.width, o.height};
}

ScriptCheck CheckScriptText(const std::string& script) {
  ScriptCheck c;
  try {
    // Parsed only to see whether it throws; the result is dropped. Exceptions other than
    // ScriptError pass on to the caller.
    ParseScript(script);
  } catch (const ScriptError& e) {
    c.ok = false;
    c.message = e.what();
    c.line = e.line();
    c.column = e.column();
  }
  return c;
}

// ======================================================================== Document

Document::Document(Template tpl, NewReportDefaults defaults)
    : model_(std::move(tpl)), saved_(model_), defaults_(std::move(defaults)) {
  // At least one page must exist: page() indexes the list unchecked, and undo and redo subtract
  // one from its size.
  if (model_.pages.empty()) InvalidFormat(UiText("DesignerErrNoPage", "The report has no page to design"));
}

void Document::reset(Template tpl) {
  // Checked before any member changes, so a refused template leaves the open document and its
  // history intact.
  if (tpl.pages.empty()) InvalidFormat(UiText("DesignerErrNoPage", "The report has no page to design"));
  model_ = std::move(tpl);
  saved_ = model_;
  page_ = 0;
  selection_.clear();
  undo_.clear();
  redo_.clear();
}

void Document::setPage(std::size_t index) {
  if (index >= model_.pages.size()) throw Error(ErrorKind::Index, "no page " + std::to_string(index + 1));
  // Selected names are looked up on the current page only, so they would mean nothing on another
  // one.
  if (index != page_) selection_.clear();
  page_ = index;
}

const ReportPage& Document::page() const { return model_.pages[page_]; }
// Applies the current page index to a working copy, which therefore must still have the model's
// page list when this is called.
ReportPage& Document::pageOf(Template& t) const { return t.pages[page_]; }

void Document::addPage() {
  Template next = model_;
  const ReportPage& current = page();
  ReportPage p;
  PutOnPaper(p, PaperOf(current));
  p.orientation = current.orientation;  // a square sheet keeps its own
  for (int n = 1;; ++n) {
    p.name = "Page" + std::to_string(n);
    // The name in dataPage is kept apart from the page list, so it is compared separately.
    bool taken = EqualsNoCase(p.name, next.dataPage);
    for (const auto& q : next.pages) taken = taken || EqualsNoCase(p.name, q.name);
    if (!taken) break;
  }
  next.pages.push_back(std::move(p));
  commit(std::move(next), {});
  // Set after the commit, so that the undo snapshot remembers the page shown before.
  page_ = model_.pages.size() - 1;
}

void Document::deletePage() {
  if (model_.pages.size() < 2)
    InvalidFormat(UiText("DesignerErrOnlyPage", "The only page of the report cannot be deleted"));
  Template next = model_;
  next.pages.erase(next.pages.begin() + static_cast<std::ptrdiff_t>(page_));
  // The page before the deleted one is shown next, or the new first page when the first is
  // deleted. The index changes only after the commit, for the snapshot's sake.
  std::size_t shown = page_ > 0 ? page_ - 1 : 0;
  commit(std::move(next), {});
  page_ = shown;
}

// The one way an edit enters the history. Both parameters are taken by value, so callers can pass
// selection_ itself without it changing under them.
void Document::commit(Template next, std::vector<std::string> selection) {
  // An edit that changes nothing, such as moving by zero, only updates the selection: it adds no
  // undo step and keeps the redo steps.
  if (next == model_) {
    selection_ = std::move(selection);
    return;
  }
  // The old model is moved into the snapshot together with the selection and page that belong to
  // it; model_ is refilled below.
  undo_.push_back(Snapshot{std::move(model_), selection_, page_});
  // Beyond the limit the oldest step is forgotten.
  if (undo_.size() > kUndoLimit) undo_.erase(undo_.begin());
  // Redo steps lead on from the state just left, so a new edit makes them meaningless.
  redo_.clear();
  model_ = std::move(next);
  selection_ = std::move(selection);
}

void Document::undo() {
  if (undo_.empty()) return;
  // The current state goes to the redo list before the snapshot replaces it, so redo can return to
  // exactly this point.
  redo_.push_back(Snapshot{std::move(model_), selection_, page_});
  Snapshot s = std::move(undo_.back());
  undo_.pop_back();
  model_ = std::move(s.model);
  selection_ = std::move(s.selection);
  // The stored index is held within the restored page list, which may be shorter.
  page_ = std::min(s.page, model_.pages.size() - 1);
}

void Document::redo() {
  if (redo_.empty()) return;
  // Does not go through commit, which would clear the remaining redo steps. The undo limit needs
  // no check, since each redo only gives back a step that undo took away.
  undo_.push_back(Snapshot{std::move(model_), selection_, page_});
  Snapshot s = std::move(redo_.back());
  redo_.pop_back();
  model_ = std::move(s.model);
  selection_ = std::move(s.selection);
  page_ = std::min(s.page, model_.pages.size() - 1);
}

// ---- selection

bool Document::isSelected(const std::string& name) const {
  for (const auto& s : selection_)
    if (EqualsNoCase(s, name)) return true;
  return false;
}

void Document::select(const std::string& name) {
  selection_.clear();
  // A name not on the current page leaves nothing selected.
  if (!name.empty() && itemRect(name)) selection_.push_back(name);
}

void Document::toggleSelected(const std::string& name) {
  for (auto it = selection_.begin(); it != selection_.end(); ++it)
    if (EqualsNoCase(*it, name)) {
      selection_.erase(it);
      return;
    }
  // Added at the end. The order matters: the first selected object is the reference for the grid,
  // snapping and aligning.
  if (itemRect(name)) selection_.push_back(name);
}

void Document::selectInRect(const RectF& r, bool add) {
  if (!add) selection_.clear();
  const ReportPage& p = page();
  auto take = [&](const Band* b, const ReportObject& o) {
    // Only objects are taken, never bands. With `add` set, objects already selected are kept and
    // not listed twice.
    if (Meets(r, ObjectRect(p, b, o)) && !isSelected(o.name)) selection_.push_back(o.name);
  };
  for (const auto& o : p.objects) take(nullptr, o);
  for (const auto& b : p.bands)
    for (const auto& o : b.objects) take(&b, o);
}

std::string Document::hitTest(double x, double y) const {
  const ReportPage& p = page();
  const double slack = 2;  // thin lines can still be hit
  // Searched backwards because later objects lie in front, the order that bringToFront produces.
  // Page objects win over band objects, and a band is hit only where no object is.
  for (auto it = p.objects.rbegin(); it != p.objects.rend(); ++it)
    if (Contains(ObjectRect(p, nullptr, *it), x, y, slack)) return it->name;
  for (auto b = p.bands.rbegin(); b != p.bands.rend(); ++b)
    for (auto it = b->objects.rbegin(); it != b->objects.rend(); ++it)
      if (Contains(ObjectRect(p, &*b, *it), x, y, slack)) return it->name;
  return bandAt(x, y);
}

std::string Document::bandAt(double x, double y) const {
  const ReportPage& p = page();
  for (auto b = p.bands.rbegin(); b != p.bands.rend(); ++b)
    if (Contains(BandRect(p, *b), x, y)) return b->name;
  return "";
}

std::optional<RectF> Document::itemRect(const std::string& name) const {
  // Locate wants a mutable page, but nothing is changed through the pointers here.
  ReportPage& p = const_cast<ReportPage&>(page());
  Found f = Locate(p, name);
  if (f.object) return ObjectRect(p, f.band, *f.object);
  if (f.band) return BandRect(p, *f.band);
  return std::nullopt;
}

bool Document::isBand(const std::string& name) const {
  Found f = Locate(const_cast<ReportPage&>(page()), name);
  // An object inside a band sets both pointers, so the band pointer alone would not tell.
  return f.band && !f.object;
}

// ---- edits

void Document::moveSelection(double dx, double dy, double grid) {
  Template next = model_;
  ReportPage& p = pageOf(next);
  bool first = true;
  // Names are gathered rather than pointers, because an object changing bands shifts the vectors.
  // Locked objects and selected bands are left out here.
  std::vector<std::string> objects;
  for (const auto& n : selection_) {
    Found f = Locate(p, n);
    if (f.object && !f.object->locked) objects.push_back(f.object->name);
  }
  for (const auto& n : objects) {
    Found f = Locate(p, n);
    if (first && grid > 0) {
      // The first object's corner lands on the grid (in band coordinates); the rest follow.
      double nl = SnapTo(f.object->left + dx, grid), nt = SnapTo(f.object->top + dy, grid);
      // Replaces the offset for all objects that follow. With the first object at 13, a move of 4
      // and a grid of 5, the corner lands on 15 and the offset becomes 2; an object at 30 then
      // goes to 32, and the distance between them stays.
      dx = nl - f.object->left;
      dy = nt - f.object->top;
    }
    first = false;
    double nl = f.object->left + dx, nt = f.object->top + dy;
    // Throwing here discards the whole move, including objects already shifted in the copy.
    if (std::fabs(nl) > kMaxCoordinate || std::fabs(nt) > kMaxCoordinate)
      InvalidFormat(UiText("DesignerErrMoveTooFar", "The objects cannot move that far"));
    f.object->left = nl;
    f.object->top = nt;
    if (!f.band) continue;
    // Leaving the band through its top or bottom edge: into the band now under its top.
    if (nt >= 0 && nt < f.band->height) continue;
    // If no other band covers this height, the object stays in its band with a position outside
    // it.
    double pageY = MmToUnits(p.marginTop) + f.band->top + nt;
    for (auto& b : p.bands) {
      if (&b == f.band) continue;
      double bt = MmToUnits(p.marginTop) + b.top;
      if (pageY >= bt && pageY < bt + b.height) {
        // Copied before the erase, since f.object points into the list being shortened.
        ReportObject moved = *f.object;
        // The position is restated for the new band: from a band at 100 an offset of 60 means 160,
        // which is 10 in a band that starts at 150.
        moved.top = pageY - bt;
        auto& from = f.band->objects;
        from.erase(from.begin() + (f.object - from.data()));
        b.objects.push_back(std::move(moved));
        // Both pointers in `f` may be stale now, so the search must not go on.
        break;
      }
    }
  }
  commit(std::move(next), selection_);
}

void Document::resizeSelection(Handle h, double dx, double dy, double grid) {
  Template next = model_;
  ReportPage& p = pageOf(next);
  for (const auto& n : selection_) {
    Found f = Locate(p, n);
    if (!f.object || f.object->locked) continue;
    ReportObject& o = *f.object;
    // Works on edges, not on position and size, so the opposite edge stays put. An object at 10
    // with width 33 whose right edge is dragged by 4 on a grid of 5 ends at 45, giving width 35.
    // Each object snaps by itself, in its own band's coordinates.
    double l = o.left, t = o.top, r = o.left + o.width, b = o.top + o.height;
    bool moveL = h == Handle::TopLeft || h == Handle::Left || h == Handle::BottomLeft;
    bool moveR = h == Handle::TopRight || h == Handle::Right || h == Handle::BottomRight;
    bool moveT = h == Handle::TopLeft || h == Handle::Top || h == Handle::TopRight;
    bool moveB = h == Handle::BottomLeft || h == Handle::Bottom || h == Handle::BottomRight;
    if (moveL) l = SnapTo(l + dx, grid);
    if (moveR) r = SnapTo(r + dx, grid);
    if (moveT) t = SnapTo(t + dy, grid);
    if (moveB) b = SnapTo(b + dy, grid);
    if (o.kind == ObjectKind::Memo) {
      // A memo never turns inside out: the dragged edge stops at the other one.
      if (moveL) l = std::min(l, r);
      if (moveR) r = std::max(r, l);
      if (moveT) t = std::min(t, b);
      if (moveB) b = std::max(b, t);
    }
    for (double v : {l, t, r, b})
      if (std::fabs(v) > kMaxCoordinate)
        InvalidFormat(UiText("DesignerErrGrowTooFar", "The object cannot grow that far"));
    o.left = l;
    o.top = t;
    // Negative for kinds other than memos when an edge was dragged past its opposite.
    o.width = r - l;
    o.height = b - t;
  }
  commit(std::move(next), selection_);
}

// ---- designer tools

std::pair<double, double> Document::snapToObjects(double dx, double dy, double distance, double grid) const {
  // Adjusts a proposed move so that the first selected object meets an edge or centre of an
  // unselected one, or else the grid. The other selected objects play no part. If the first
  // selected item is a band, the move comes back unchanged.
  std::pair<double, double> out{dx, dy};
  if (selection_.empty()) return out;
  ReportPage& p = const_cast<ReportPage&>(page());
  Found first = Locate(p, selection_[0]);
  if (!first.object) return out;
  // The grid's move of each axis, as moveSelection would make it (band coordinates).
  double gridX = grid > 0 ? SnapTo(first.object->left + dx, grid) - first.object->left : dx;
  double gridY = grid > 0 ? SnapTo(first.object->top + dy, grid) - first.object->top : dy;
  if (!(distance > 0)) return {gridX, gridY};
  RectF r = ObjectRect(p, first.band, *first.object);
  // The lines that may meet others, at the proposed place: both edges and the middle, for each
  // axis.
  double xs[] = {r.left + dx, r.left + r.width / 2 + dx, r.left + r.width + dx};
  double ys[] = {r.top + dy, r.top + r.height / 2 + dy, r.top + r.height + dy};
  // Starts just beyond the reach, so a gap of exactly `distance` still counts, while finding
  // nothing fails the test below. The values keep their sign, as they are added to the move.
  double bestX = distance + 1e-9, bestY = distance + 1e-9;
  auto consider = [&](const Band* b, const ReportObject& o) {
    if (isSelected(o.name)) return;
    RectF t = ObjectRect(p, b, o);
    for (double tx : {t.left, t.left + t.width / 2, t.left + t.width})
      for (double x : xs)
        if (std::fabs(tx - x) < std::fabs(bestX)) bestX = tx - x;
    for (double ty : {t.top, t.top + t.height / 2, t.top + t.height})
      for (double y : ys)
        if (std::fabs(ty - y) < std::fabs(bestY)) bestY = ty - y;
  };
  for (const auto& o : p.objects) consider(nullptr, o);
  for (const auto& b : p.bands)
    for (const auto& o : b.objects) consider(&b, o);
  // An edge wins over the grid only when it needs the smaller correction. For an object at 0 moved
  // by 7 on a grid of 10, the grid corrects by 3; an edge 2 units back is nearer, so the move
  // becomes 5. The axes are decided separately.
  bool edgeX = std::fabs(bestX) <= distance && (grid <= 0 || std::fabs(bestX) < std::fabs(gridX - dx));
  bool edgeY = std::fabs(bestY) <= distance && (grid <= 0 || std::fabs(bestY) < std::fabs(gridY - dy));
  out.first = edgeX ? dx + bestX : gridX;
  out.second = edgeY ? dy + bestY : gridY;
  return out;
}

// The selected objects that the tools may change, in selection order, as pointers into `t`.
std::vector<std::pair<Band*, ReportObject*>> Document::editableSelection(Template& t) const {
  // The pointers hold only while no object or band is added or removed, which is why the callers
  // change nothing but positions and sizes.
  std::vector<std::pair<Band*, ReportObject*>> out;
  ReportPage& p = pageOf(t);
  for (const auto& n : selection_) {
    Found f = Locate(p, n);
    if (f.object && !f.object->locked) out.push_back({f.band, f.object});
  }
  return out;
}

void Document::alignSelection(AlignEdge edge) {
  Template next = model_;
  ReportPage& p = pageOf(next);
  auto items = editableSelection(next);
  if (items.size() < 2) return;
  // The first editable object stands still and the others line up with it. A locked object is
  // skipped, so the next in selection order takes this role.
  RectF a = ObjectRect(p, items[0].first, *items[0].second);
  for (std::size_t i = 1; i < items.size(); ++i) {
    ReportObject& o = *items[i].second;
    RectF r = ObjectRect(p, items[i].first, o);
    switch (edge) {
      // The difference is measured in page coordinates but added to the band position. That works
      // across bands because the two differ by a constant offset. With centres, a reference at 20
      // of width 100 has its middle at 70; an object at 10 of width 40 has its at 30 and moves by
      // 40.
      case AlignEdge::Left: o.left += a.left - r.left; break;
      case AlignEdge::Right: o.left += (a.left + a.width) - (r.left + r.width); break;
      case AlignEdge::CenterX: o.left += (a.left + a.width / 2) - (r.left + r.width / 2); break;
      case AlignEdge::Top: o.top += a.top - r.top; break;
      case AlignEdge::Bottom: o.top += (a.top + a.height) - (r.top + r.height); break;
      case AlignEdge::CenterY: o.top += (a.top + a.height / 2) - (r.top + r.height / 2); break;
    }
  }
  commit(std::move(next), selection_);
}

void Document::sizeSelection(bool width, bool height) {
  Template next = model_;
  auto items = editableSelection(next);
  // With nothing to compare against, no commit is made.
  if (items.size() < 2) return;
  const ReportObject& a = *items[0].second;
  for (std::size_t i = 1; i < items.size(); ++i) {
    if (width) items[i].second->width = a.width;
    if (height) items[i].second->height = a.height;
  }
  commit(std::move(next), selection_);
}

void Document::spaceEvenly(bool horizontal) {
  Template next = model_;
  ReportPage& p = pageOf(next);
  auto items = editableSelection(next);
  // The outer two define the span, so there must be at least one between them to move.
  if (items.size() < 3) return;
  struct Item {
    ReportObject* object;
    double start, size;
  };
  std::vector<Item> list;
  for (auto [band, o] : items) {
    RectF r = ObjectRect(p, band, *o);
    list.push_back({o, horizontal ? r.left : r.top, horizontal ? r.width : r.height});
  }
  // Sorted by position, since the selection order says nothing about it. Objects starting at the
  // same place keep their selection order.
  std::stable_sort(list.begin(), list.end(), [](const Item& a, const Item& b) { return a.start < b.start; });
  double sizes = 0;
  for (const auto& i : list) sizes += i.size;
  double span = list.back().start + list.back().size - list.front().start;
  // Objects of size 20 at 0, 30 and 100 span 120, of which 60 is filled; the two gaps become 30
  // and the middle object moves to 50. When the sizes exceed the span the gap is negative and the
  // objects overlap evenly.
  double gap = (span - sizes) / static_cast<double>(list.size() - 1);
  double at = list.front().start;
  for (auto& i : list) {
    (horizontal ? i.object->left : i.object->top) += at - i.start;
    at += i.size + gap;
  }
  commit(std::move(next), selection_);
}

void Document::bringToFront() { restack(true); }
void Document::sendToBack() { restack(false); }

// Moves the selected objects to the end of their list for the front, or to its start for the back.
// Each list is handled by itself, so no object leaves its band, and relative order is kept on both
// sides: A B C D with A and C selected becomes B D A C at the front. Locked objects are restacked
// as well.
void Document::restack(bool front) {
  Template next = model_;
  ReportPage& p = pageOf(next);
  auto move = [&](std::vector<ReportObject>& list) {
    std::vector<ReportObject> picked, rest;
    for (auto& o : list) (isSelected(o.name) ? picked : rest).push_back(std::move(o));
    // The objects were moved out above, so the list holds only empty shells and is rebuilt from
    // the two parts.
    list.clear();
    auto& first = front ? rest : picked;
    auto& second = front ? picked : rest;
    for (auto& o : first) list.push_back(std::move(o));
    for (auto& o : second) list.push_back(std::move(o));
  };
  move(p.objects);
  for (auto& b : p.bands) move(b.objects);
  commit(std::move(next), selection_);
}

void Document::lockSelection(bool locked) {
  Template next = model_;
  ReportPage& p = pageOf(next);
  for (const auto& n : selection_) {
    // Does not use editableSelection, which leaves out locked objects and so could never unlock
    // one.
    Found f = Locate(p, n);
    if (f.object) f.object->locked = locked;
  }
  commit(std::move(next), selection_);
}

void Document::deleteSelection() {
  if (selection_.empty()) return;
  Template next = model_;
  ReportPage& p = pageOf(next);
  for (const auto& n : selection_) {
    // Looked up anew for each name, as earlier erasures shift the vectors. An object whose band
    // has already gone is simply not found. Locked objects are deleted too.
    Found f = Locate(p, n);
    if (f.object) {
      auto& list = f.band ? f.band->objects : p.objects;
      list.erase(list.begin() + (f.object - list.data()));
    } else if (f.band) {
      // Read before the erase, after which f.band no longer points at this band.
      double bottom = f.band->top + f.band->height, height = f.band->height;
      p.bands.erase(p.bands.begin() + (f.band - p.bands.data()));
      // Closes the gap: after a band at 100 with height 50 goes, one at 150 moves up to 100.
      ShiftBandsBelow(p, nullptr, bottom, -height);
    }
  }
  commit(std::move(next), {});
}

std::string Document::copySelection() const {
  if (selection_.empty()) return "";
  Template clip;
  clip.name = "clipboard";
  clip.datasets = model_.datasets;
  // The clipboard text is a template with a single page, which keeps the current page's settings
  // but only the selected items.
  ReportPage cp = page();
  cp.bands.clear();
  cp.objects.clear();
  ReportPage& p = const_cast<ReportPage&>(page());
  for (const auto& n : selection_) {
    Found f = Locate(p, n);
    if (f.object) {
      // An object from a band is stored without it, its position still relative to that band, so
      // pasting into a band puts it at the same offset there.
      cp.objects.push_back(*f.object);
    } else if (f.band) {
      cp.bands.push_back(*f.band);
    }
  }
  // An object selected along with its band is already in the band.
  for (const auto& b : cp.bands)
    for (const auto& o : b.objects)
      cp.objects.erase(std::remove_if(cp.objects.begin(), cp.objects.end(),
                                      [&](const ReportObject& x) { return EqualsNoCase(x.name, o.name); }),
                       cp.objects.end());
  clip.pages.push_back(std::move(cp));
  return SaveTemplateToText(clip);
}

void Document::paste(const std::string& text, const std::string& band,
                     std::optional<std::pair<double, double>> at) {
  Template clip = LoadTemplateFromText(text);
  if (clip.pages.size() != 1)
    InvalidFormat(UiText("DesignerErrClipboard", "The clipboard holds no report objects"));
  Template next = model_;
  ReportPage& p = pageOf(next);
  // An empty band name finds nothing and means the page itself. An object's name is refused below,
  // even if the object lies in a band.
  Found target = Locate(p, band);
  if (!band.empty() && (!target.band || target.object))
    InvalidFormat(UiText("DesignerErrNoBand", "There is no band \"{1}\""), {band});
  std::set<std::string> taken = TakenNames(next);
  std::vector<std::string> pasted;
  auto rename = [&](std::string& name) {
    // A name that is still free is kept; only a clash leads to a new number.
    if (!taken.insert(AsciiLower(name)).second) name = FreeName(taken, name);
    pasted.push_back(name);
  };
  std::vector<ReportObject> objects = clip.pages[0].objects;
  // Shifts the objects as a group, so that the top left corner of them all lands on `at`. Objects
  // at (10, 5) and (30, 25) pasted at (100, 50) go to (100, 50) and (120, 70). Pasted bands ignore
  // this point.
  if (at && !objects.empty()) {
    double minL = objects[0].left, minT = objects[0].top;
    for (const auto& o : objects) {
      minL = std::min(minL, o.left);
      minT = std::min(minT, o.top);
    }
    for (auto& o : objects) {
      o.left += at->first - minL;
      o.top += at->second - minT;
    }
  }
  // This reference may point into one of the page's bands, so the objects must go in before the
  // loop below adds bands and possibly moves the list.
  auto& dest = target.band ? target.band->objects : p.objects;
  for (auto& o : objects) {
    rename(o.name);
    dest.push_back(std::move(o));
  }
  for (auto& b : clip.pages[0].bands) {
    rename(b.name);
    for (auto& o : b.objects) {
      // Renamed on a clash like the rest but not added to `pasted`, so the band ends up selected
      // and its contents do not.
      if (!taken.insert(AsciiLower(o.name)).second) o.name = FreeName(taken, o.name);
    }
    // Worked out again for each band, so that several pasted bands stack below one another.
    double bottom = 0;
    for (const auto& x : p.bands) bottom = std::max(bottom, x.top + x.height);
    b.top = bottom;
    p.bands.push_back(std::move(b));
  }
  if (pasted.empty()) return;
  commit(std::move(next), pasted);
}

RectF Document::freePlace(const std::string& band, RectF r) const {
  // Starts with the page's own objects, which also serve when no band has the given name.
  const std::vector<ReportObject>* objects = &page().objects;
  for (const auto& b : page().bands)
    if (!band.empty() && EqualsNoCase(b.name, band)) objects = &b.objects;
  auto taken = [&] {
    for (const auto& o : *objects)
      if (std::abs(o.left - r.left) < 0.5 && std::abs(o.top - r.top) < 0.5) return true;
    return false;
  };
  // Steps diagonally by 4 mm until no object has its corner within half a unit, so repeated
  // insertions do not hide one another. It gives up after 100 steps and returns the last place,
  // taken or not.
  for (int i = 0; i < 100 && taken(); ++i) {
    r.left += MmToUnits(4);
    r.top += MmToUnits(4);
  }
  return r;
}

std::string Document::insertObject(const std::string& band, ReportObject o, const std::string& baseName,
                                   const std::vector<PropertyRow>& settings) {
  Template next = model_;
  ReportPage& p = pageOf(next);
  Found target = Locate(p, band);
  if (!band.empty() && (!target.band || target.object))
    InvalidFormat(UiText("DesignerErrNoBand", "There is no band \"{1}\""), {band});
  std::set<std::string> taken = TakenNames(next);
  o.name = FreeName(taken, baseName);
  std::string name = o.name;
  (target.band ? target.band->objects : p.objects).push_back(std::move(o));
  // Settings are applied to the named object in the copy, so they form one undo step with the
  // insertion, and a setting that throws leaves no half-made object behind.
  for (const auto& s : settings) applyProperty(next, name, s.key, s.value);
  commit(std::move(next), {name});
  return name;
}

namespace {

// The report's spelling of `dataset`, which must be given, with `field` a plain field name.
std::string BoundDataset(const Template& t, const std::string& dataset, const std::string& field) {
  std::string ds = CanonicalDataset(t, "DataSet", dataset);
  if (ds.empty())
    InvalidFormat(UiText("DesignerErrNoDatasetGiven", "{1}: no dataset given"), {PropertyText("DataSet")});
  // The name is later put between double quotes in an expression, so it must not contain one
  // itself.
  if (Trim(field).empty() || field.find('"') != std::string::npos)
    InvalidFormat(UiText("DesignerErrFieldName", "{1}: \"{2}\" is not a field name"),
                  {PropertyText("DataField"), field});
  return ds;
}

// A new object of `kind` at `r`; a size below zero is none.
ReportObject Placed(ObjectKind kind, const RectF& r) {
  ReportObject o;
  o.kind = kind;
  o.left = r.left;
  o.top = r.top;
  o.width = std::max(0.0, r.width);
  o.height = std::max(0.0, r.height);
  return o;
}

}  // namespace

std::string Document::insertMemo(const std::string& band, const RectF& r, const std::string& text) {
  // Only checked here: the result is dropped, and an exception stops the insertion early.
  if (!text.empty()) ParseMemoText(text);
  ReportObject o = Placed(ObjectKind::Memo, r);
  o.font = defaults_.font;
  o.text = text;
  return insertObject(band, std::move(o), "Memo");
}

std::string Document::insertLine(const std::string& band, const RectF& r) {
  // Not built with Placed, which would cut negative sizes to zero; for a line the sign of width
  // and height carries its direction.
  ReportObject o;
  o.kind = ObjectKind::Line;
  o.left = r.left;
  o.top = r.top;
  o.width = r.width;
  o.height = r.height;
  o.frame.left = o.frame.top = o.frame.right = o.frame.bottom = false;
  return insertObject(band, std::move(o), "Line");
}

std::string Document::insertRectangle(const std::string& band, const RectF& r) {
  ReportObject o = Placed(ObjectKind::Rectangle, r);
  o.frame.left = o.frame.top = o.frame.right = o.frame.bottom = true;
  return insertObject(band, std::move(o), "Rectangle");
}

std::string Document::insertBarcode(const std::string& band, const RectF& r, const std::string& dataset,
                                    const std::string& field) {
  ReportObject o = Placed(ObjectKind::Barcode, r);
  o.barcode = BarcodeKind::Code128;
  // Without a field the barcode shows a fixed sample text.
  if (field.empty()) return insertObject(band, std::move(o), "Barcode", {{"Text", "12345678"}});
  return insertObject(band, std::move(o), "Barcode", {{"DataSet", dataset}, {"DataField", field}});
}

std::string Document::insertPicture(const std::string& band, const RectF& r, const std::string& file) {
  ReportObject o = Placed(ObjectKind::Picture, r);
  o.fit = PictureFit::Aspect;
  return insertObject(band, std::move(o), "Picture", {{"Picture.File", file}});
}

namespace {

// A field of a dataset as the expression language refers to it.
std::string FieldReference(const Template& t, const std::string& dataset, const std::string& field) {
  // Dataset Orders and field Price give <Orders."Price">.
  return "<" + BoundDataset(t, dataset, field) + ".\"" + field + "\">";
}

void CheckSummaryExpression(const std::string& what, const std::string& expression, bool mayBeEmpty) {
  if (Trim(expression).empty()) {
    // Allowed for counts, which CheckValues accepts without an expression.
    if (mayBeEmpty) return;
    InvalidFormat(UiText("DesignerErrSummaryNoExpression", "{1}: an expression is needed"), {what});
  }
  // Checked as a bare expression; the message gets the name of the list in front, so the user can
  // tell which one is at fault.
  ExpressionCheck c = CheckExpression(expression, ExpressionUse::Expression);
  if (!c.ok) InvalidFormat("{1}: {2}", {what, c.message});
}

// A list of levels or values: between `least` and kMaxSummaryItems entries.
void CheckSummaryCount(const std::string& what, std::size_t count, std::size_t least) {
  // `least` is 0 for lists that may be left out, such as the cross table's columns.
  if (count < least) InvalidFormat(UiText("DesignerErrSummaryNone", "{1}: at least one is needed"), {what});
  if (count > kMaxSummaryItems)
    InvalidFormat(UiText("DesignerErrSummaryTooMany", "{1}: at most {2}"),
                  {what, std::to_string(kMaxSummaryItems)});
}

void CheckLevels(const std::string& what, const std::vector<SummaryLevel>& levels, std::size_t least) {
  CheckSummaryCount(what, levels.size(), least);
  for (const auto& l : levels) CheckSummaryExpression(what, l.expression, false);
}

void CheckValues(const std::string& what, const std::vector<SummaryValue>& values) {
  CheckSummaryCount(what, values.size(), 1);
  for (const auto& v : values)
    CheckSummaryExpression(what, v.expression, v.function == SummaryFunction::Count);
}

}  // namespace

std::string Document::insertCrossTab(const std::string& band, const RectF& r, const std::string& dataset,
                                     const std::string& field) {
  // Comes first because it also rejects a missing dataset or a bad field name.
  std::string ref = FieldReference(model_, dataset, field);
  ReportObject o = Placed(ObjectKind::CrossTab, r);
  o.dataset = CanonicalDataset(model_, "DataSet", dataset);
  o.font = defaults_.font;
  o.halign = HAlign::Right;
  o.valign = VAlign::Center;
  o.frame.left = o.frame.top = o.frame.right = o.frame.bottom = true;
  // One row level and one count cell, with no columns, are the least that setCrossTab accepts, so
  // the new object is complete from the start.
  o.crossTab.rows = {{ref, ValueOrder::Ascending}};
  SummaryValue count;
  count.function = SummaryFunction::Count;
  o.crossTab.cells = {count};
  o.crossTab.headerFont = defaults_.font;
  o.crossTab.headerFont.bold = true;
  o.crossTab.headerFill = Rgb(0xE8, 0xEE, 0xF4);
  // Copied after bold is set, so totals are bold too.
  o.crossTab.totalFont = o.crossTab.headerFont;
  return insertObject(band, std::move(o), "CrossTab");
}

std::string Document::insertChart(const std::string& band, const RectF& r, const std::string& dataset,
                                  const std::string& field) {
  std::string ref = FieldReference(model_, dataset, field);
  ReportObject o = Placed(ObjectKind::Chart, r);
  o.dataset = CanonicalDataset(model_, "DataSet", dataset);
  o.font = defaults_.font;
  o.chart.type = ChartType::Bars;
  // One category and one count series, again the least that setChart accepts.
  o.chart.category = {ref, ValueOrder::Ascending};
  SummaryValue count;
  count.function = SummaryFunction::Count;
  o.chart.series = {count};
  return insertObject(band, std::move(o), "Chart");
}

const ReportObject* Document::object(const std::string& name) const {
  Found f = Locate(const_cast<ReportPage&>(page()), name);
  // Points into the model, so it must not be kept across an edit, an undo or a redo. A band's name
  // gives null.
  return f.object;
}

ReportObject& Document::summaryObject(Template& t, const std::string& name, ObjectKind kind) const {
  Found f = Locate(pageOf(t), name);
  // Also refuses an object of another kind, so settings never land on one that does not use them.
  if (!f.object || f.object->kind != kind)
    InvalidFormat(UiText("DesignerErrNoSummaryObject", "There is no {1} \"{2}\""),
                  {ObjectKindText(kind), name});
  return *f.object;
}

void Document::setCrossTab(const std::string& name, const CrossTabSettings& settings) {
  // All lists are checked before the model is copied. Rows need at least one level, while columns
  // may be empty.
  CheckLevels(UiText("DesignerCrossTabRows", "Rows"), settings.rows, 1);
  CheckLevels(UiText("DesignerCrossTabColumns", "Columns"), settings.columns, 0);
  CheckValues(UiText("DesignerCrossTabCells", "Cells"), settings.cells);
  Template next = model_;
  summaryObject(next, name, ObjectKind::CrossTab).crossTab = settings;
  commit(std::move(next), selection_);
}

void Document::setChart(const std::string& name, const ChartSettings& settings) {
  CheckSummaryExpression(UiText("DesignerChartCategory", "Category"), settings.category.expression, false);
  CheckValues(UiText("DesignerChartSeries", "Series"), settings.series);
  Template next = model_;
  summaryObject(next, name, ObjectKind::Chart).chart = settings;
  commit(std::move(next), selection_);
}

// Shortens a path to its part below `folder`, or returns it unchanged if it lies elsewhere. Both
// separators count alike, doubled ones are ignored and case does not matter: for folder
// "C:\Reports", "c:/reports/img/logo.png" gives "img/logo.png".
std::string PictureFileName(const std::string& folder, const std::string& path) {
  auto parts = [](const std::string& s) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
      if (c == '/' || c == '\\') {
        if (!cur.empty()) out.push_back(cur);
        cur.clear();
      } else {
        cur += c;
      }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
  };
  std::vector<std::string> base = parts(folder), file = parts(path);
  if (base.empty() || file.size() <= base.size()) return path;
  // Both absolute or neither: "/a" is not under "a".
  auto rooted = [](const std::string& s) { return !s.empty() && (s[0] == '/' || s[0] == '\\'); };
  if (rooted(folder) != rooted(path)) return path;
  // Whole parts are compared, so "C:\Rep" is not taken for a parent of "C:\Reports\a.png".
  for (std::size_t i = 0; i < base.size(); ++i)
    if (!EqualsNoCase(base[i], file[i])) return path;
  // The result uses the path's own kind of separator, the backslash if both occur.
  char sep = path.find('\\') != std::string::npos ? '\\' : '/';
  std::string rel;
  for (std::size_t i = base.size(); i < file.size(); ++i) {
    if (!rel.empty()) rel += sep;
    rel += file[i];
  }
  return rel;
}

// Rewrites relative picture names so that they still lead to the same files once the report lies
// in `to` instead of `from`. Going from "C:\A" to "C:\A\B", the picture "B\x.png" is first
// completed to "C:\A\B\x.png" and then shortened to "x.png". A file outside `to` ends up with its
// completed path.
bool MovePictureFiles(Template& tpl, const std::string& from, const std::string& to) {
  auto absolute = [](const std::string& s) {
    return !s.empty() && (s[0] == '/' || s[0] == '\\' || (s.size() > 1 && s[1] == ':'));
  };
  if (from.empty() || from == to) return false;
  bool changed = false;
  auto move = [&](ReportObject& o) {
    // Empty names and those starting with a separator or a drive do not depend on the report's
    // folder.
    if (o.kind != ObjectKind::Picture || o.picture.empty() || absolute(o.picture)) return;
    char sep = from.find('\\') != std::string::npos ? '\\' : '/';
    std::string whole = from + (from.back() == '/' || from.back() == '\\' ? "" : std::string(1, sep)) +
                        o.picture;
    std::string named = PictureFileName(to, whole);
    if (named != o.picture) {
      o.picture = named;
      changed = true;
    }
  };
  for (auto& page : tpl.pages) {
    for (auto& o : page.objects) move(o);
    for (auto& band : page.bands)
      for (auto& o : band.objects) move(o);
  }
  return changed;
}

void Document::moveFolder(const std::string& from, const std::string& to) {
  Template next = model_;
  // Without a changed name there is no commit, and so no change to the history.
  if (MovePictureFiles(next, from, to)) commit(std::move(next), selection_);
}

std::string Document::insertBand(BandKind kind, double height) {
  // Written as a negation so that a value that is not a number is refused too.
  if (!(height >= 0) || height > kMaxCoordinate)
    InvalidFormat(UiText("DesignerErrBandHeight", "{1}: out of range"), {PropertyText("Height")});
  Template next = model_;
  ReportPage& p = pageOf(next);
  std::set<std::string> taken = TakenNames(next);
  Band b;
  b.kind = kind;
  b.name = FreeName(taken, BandBaseName(kind));
  b.height = height;
  if (kind == BandKind::MasterData && !next.datasets.empty()) b.dataset = next.datasets[0];
  // After the last band whose kind prints before or with this one.
  std::size_t pos = 0;
  double top = 0;
  for (std::size_t i = 0; i < p.bands.size(); ++i)
    if (KindRank(p.bands[i].kind) <= KindRank(kind)) {
      // Of a page header, master data and page footer, only the header ranks at or below a group
      // header, so a new group header goes second. `top` becomes the lowest bottom edge among the
      // bands passed.
      pos = i + 1;
      top = std::max(top, p.bands[i].top + p.bands[i].height);
    }
  b.top = top;
  // Makes room before the new band joins the list, since its own top equals the edge and it would
  // be pushed down as well.
  ShiftBandsBelow(p, nullptr, top, height);
  std::string name = b.name;
  p.bands.insert(p.bands.begin() + static_cast<std::ptrdiff_t>(pos), std::move(b));
  commit(std::move(next), {name});
  return name;
}

std::string Document::addFieldMemo(double x, double y, const std::string& dataset, const std::string& field) {
  // The point is in page coordinates; the band under it becomes the field's home.
  std::string band = bandAt(x, y);
  if (band.empty()) InvalidFormat(UiText("DesignerErrDropOnBand", "A field can only be dropped on a band"));
  std::string ds = BoundDataset(model_, dataset, field);
  Template next = model_;
  ReportPage& p = pageOf(next);
  Found target = Locate(p, band);
  std::set<std::string> taken = TakenNames(next);
  ReportObject o;
  o.kind = ObjectKind::Memo;
  std::string preferred = ds + field;
  // The name is reserved only if it is valid, as the second test is not reached otherwise. A field
  // name with a space, or a second memo for the same field, leads to a numbered "Memo" name.
  if (IsValidIdentifier(preferred) && taken.insert(AsciiLower(preferred)).second) o.name = preferred;
  else o.name = FreeName(taken, "Memo");
  RectF br = BandRect(p, *target.band);
  // Turns the page point into a position within the band, so the memo's corner lies where the
  // field was dropped.
  o.left = x - br.left;
  o.top = y - br.top;
  o.width = MmToUnits(25);
  o.height = MmToUnits(5);
  o.font = defaults_.font;
  // For dataset Orders and field Price the text is [Orders."Price"]; the binding is also kept in
  // the two members below.
  o.text = "[" + ds + ".\"" + field + "\"]";
  o.dataset = ds;
  o.field = field;
  std::string name = o.name;
  target.band->objects.push_back(std::move(o));
  commit(std::move(next), {name});
  return name;
}

void Document::setBandHeight(const std::string& band, double height) {
  if (!(height >= 0) || height > kMaxCoordinate)
    InvalidFormat(UiText("DesignerErrBandHeight", "{1}: out of range"), {PropertyText("Height")});
  Template next = model_;
  ReportPage& p = pageOf(next);
  Found f = Locate(p, band);
  if (!f.band || f.object) InvalidFormat(UiText("DesignerErrNoBand", "There is no band \"{1}\""), {band});
  // The old bottom edge, needed before the height changes, decides which bands lie below.
  double bottom = f.band->top + f.band->height;
  double by = height - f.band->height;
  f.band->height = height;
  // The band itself is left out: with a former height of zero its top equals the old bottom, and
  // it would shift too. A band at 100 growing from 50 to 80 pushes one at 150 to 180.
  ShiftBandsBelow(p, f.band, bottom, by);
  commit(std::move(next), selection_);
}

// ---- properties

void Document::setScript(const std::string& script) {
  ScriptCheck c = CheckScriptText(script);
  // A script that does not parse never reaches the model. The exception carries the message alone;
  // CheckScriptText gives the line and column as well.
  if (!c.ok) throw Error(ErrorKind::Script, c.message);
  Template next = model_;
  next.script = script;
  commit(std::move(next), selection_);
}

}  // namespace kw::report
