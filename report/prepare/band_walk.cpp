// The walk over the template: its pages, each master band's rows with their group headers
// and footers, the outline entries of the groups, and child bands after their parents.
#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/text.h"
#include "base/ui_text.h"
#include "report/prepare/run.h"
#include "report/script/script_error.h"

namespace kw::report::prepare {

namespace {

// A text of several lines as one line for the outline: each line end a space.
std::string OneLine(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i] == '\r' || text[i] == '\n' ? ' ' : text[i];
  }
  return Trim(out);
}

}  // namespace

// Returns the number of pages.
std::size_t Run::execute() {
  try {
    engine_->runMain();
  } catch (const Error& e) {
    throw ScriptError::Within(e, ScriptScope::MainBlock);
  }
  for (auto& page : tpl_.pages) runPage(page);
  handOverOutline(sent_.pages);
  sink_.finish();
  return sent_.pages;
}

std::vector<Band*> Run::bandsOf(ReportPage& page, BandKind kind) {
  std::vector<Band*> out;
  for (auto& b : page.bands)
    if (b.kind == kind) out.push_back(&b);
  std::stable_sort(out.begin(), out.end(), [](const Band* a, const Band* b) { return a->top < b->top; });
  return out;
}

void Run::runPage(ReportPage& page) {
  page_.layout = &page;
  auto titles = bandsOf(page, BandKind::ReportTitle);
  auto groups = bandsOf(page, BandKind::GroupHeader);
  auto masters = bandsOf(page, BandKind::MasterData);
  auto footers = bandsOf(page, BandKind::GroupFooter);
  auto summaries = bandsOf(page, BandKind::ReportSummary);
  auto column_footers = bandsOf(page, BandKind::ColumnFooter);
  (void)titles;
  startPage();
  beginColumns();
  for (std::size_t m = 0; m < masters.size(); ++m) {
    master_.columnHeaders = bandsOf(page, BandKind::ColumnHeader);
    for (Band* b : master_.columnHeaders) printBand(*b);
    runMaster(*masters[m], m == 0 ? groups : std::vector<Band*>{}, m == 0 ? footers : std::vector<Band*>{});
    master_.columnHeaders.clear();
    for (Band* b : column_footers) printBand(*b);
  }
  endColumns();
  master_.dataset = nullptr;
  for (Band* b : summaries) printBand(*b);
  endPage();
}

void Run::runMaster(Band& master, const std::vector<Band*>& groups, const std::vector<Band*>& footers) {
  Dataset* ds = nullptr;
  if (!master.dataset.empty()) {
    ds = findDataset(master.dataset);
    if (!ds)
      throw Error(ErrorKind::Template,
                  FormatText(UiText("ReportDatasetMissing",
                                    "band '{1}' uses dataset '{2}', which the run does not provide"),
                             {master.name, master.dataset}));
  }
  master_.dataset = ds;
  master_.line = 0;
  master_.groups = groups;
  master_.openGroups = 0;
  std::vector<std::string> keys(groups.size());
  bool first = true;
  // Footer j closes the group of header n-1-j: the innermost footer sits highest.
  const bool holdRows = ds && !footers.empty() && !groups.empty();
  auto print_footers = [&](std::size_t from_level) {
    master_.footerRow = holdRows;
    for (std::size_t j = 0; j < footers.size(); ++j) {
      if (j >= groups.size()) break;
      std::size_t level = groups.size() - 1 - j;
      if (level >= from_level) printBand(*footers[j]);
    }
    master_.footerRow = false;
    aggregates_->groupsEnded(groups, footers, from_level);
  };
  auto one_row = [&] {
    ThrowIfCancelled(options_.cancel);
    if (options_.progress) options_.progress->rows.fetch_add(1, std::memory_order_relaxed);
    ++master_.line;
    std::size_t changed = groups.size();
    std::vector<std::string> now(groups.size());
    for (std::size_t i = 0; i < groups.size(); ++i) {
      now[i] = conditionText(*groups[i]);
      if (changed == groups.size() && (first || now[i] != keys[i])) changed = i;
    }
    if (!first && changed < groups.size()) print_footers(changed);
    if (changed < groups.size()) openGroups(changed, now);
    keys = std::move(now);
    first = false;
    printBand(master);
    if (kept_.on && !keepingTogether()) kept_.on = false;
    if (holdRows) {
      master_.lastRow.resize(static_cast<std::size_t>(ds->fieldCount()));
      for (int f = 0; f < ds->fieldCount(); ++f)
        master_.lastRow[static_cast<std::size_t>(f)] = ds->fieldValue(f);
    }
  };
  if (ds) {
    for (ds->first(); !ds->eof(); ds->next()) one_row();
  } else {
    for (int i = 0; i < master.rowCount; ++i) one_row();
  }
  if (!first) print_footers(0);
  kept_.on = false;
  master_.lastRow.clear();
  master_.groups.clear();
  master_.openGroups = 0;
}

// Prints the headers of the groups from `level` in, which begin with the current row.
void Run::openGroups(std::size_t level, const std::vector<std::string>& values) {
  master_.openGroups = level;
  // A group kept together that is still open keeps its span; otherwise the span starts
  // at the first new header.
  if (!(kept_.on && kept_.level < level)) kept_.on = false;
  for (std::size_t i = level; i < master_.groups.size(); ++i) {
    Band& header = *master_.groups[i];
    if (header.startNewPage && header.visible &&
        (cursor_.y > cursor_.contentTop + kLayoutSlack || columns_.index > 0)) {
      kept_.on = false;
      breakPage(true);
    }
    if (!kept_.on)
      kept_ = KeptSpan{
          true,     i, pageIndex(), out_.pages.back().objects.size(), sent_.outline + out_.outline.size(),
          cursor_.y};
    std::size_t page = pageIndex(), from = out_.pages.back().objects.size();
    if (printBand(header)) {
      std::string label = header.outlineText.empty()
                              ? outlineLabel(header, page == pageIndex() ? from : 0, values[i])
                              : outlineText(header);
      out_.outline.push_back({std::move(label), static_cast<int>(i), pageIndex(), cursor_.y - bandPrinted_});
    }
    master_.openGroups = i + 1;
  }
}

// The outline's text the template gives a group header, on one line.
std::string Run::outlineText(const Band& header) {
  std::string text;
  try {
    text = evaluatedText(header.outlineText, DisplayFormat{});
  } catch (const Error& e) {
    throw ScriptError::Within(e, ScriptScope::OutlineText, header.name);
  }
  return OneLine(text);
}

// The outline's text for a header just printed from object `from` of the last page: what
// its first memo (top, then left) shows, a memo of a data field before any other, since
// captions and dates in a header read the same in every group; the group's joined key
// when the header shows no text.
std::string Run::outlineLabel(const Band& header, std::size_t from, const std::string& key) const {
  const auto& objects = out_.pages.back().objects;
  const PreparedObject* best = nullptr;
  bool bestData = false;
  std::vector<std::string> shown;  // the texts of the header's data fields
  for (std::size_t i = from; i < objects.size(); ++i) {
    const PreparedObject& o = objects[i];
    const PreparedStyle& style = out_.styles[o.style];
    if (style.kind != ObjectKind::Memo || IsBlank(o.text.str())) continue;
    auto t = std::find_if(header.objects.begin(), header.objects.end(),
                          [&](const ReportObject& r) { return r.name == style.name; });
    if (t == header.objects.end()) continue;  // a child band's
    bool data = !t->field.empty();
    if (data) shown.push_back(o.text.str());
    if (!best || data > bestData ||
        (data == bestData && (o.top < best->top || (o.top == best->top && o.left < best->left)))) {
      best = &o;
      bestData = data;
    }
  }
  if (!best) return key;
  std::string text = OneLine(best->text.str());
  // A key joined from more than the header shows (an employee and a date, with only the
  // employee printed) would give neighbouring groups one label: what is left of the key
  // after the shown data fields that begin it follows the label.
  std::string rest = key;
  for (bool cut = true; cut;) {
    cut = false;
    for (const std::string& part : shown)
      if (!rest.empty() && rest.compare(0, part.size(), part) == 0) {
        rest.erase(0, part.size());
        cut = true;
      }
  }
  rest = Trim(rest);
  if (rest.size() < key.size() && !rest.empty() && text.find(rest) == std::string::npos) text += " " + rest;
  return text;
}

bool Run::keepingTogether() const {
  for (std::size_t i = 0; i < master_.openGroups && i < master_.groups.size(); ++i)
    if (master_.groups[i]->keepTogether) return true;
  return false;
}

Value Run::evaluate(const std::string& expression) {
  auto& e = parsed_.expressions[expression];
  if (e.empty()) e = ParseExpression(expression);
  return engine_->evaluate(e);
}

std::string Run::conditionText(const Band& group) {
  if (group.condition.empty()) return {};
  try {
    return evaluate(group.condition).asText();
  } catch (const Error& err) {
    throw ScriptError::Within(err, ScriptScope::Condition, group.name);
  }
}

// True when the band was printed (it may hide itself in its OnBeforePrint event).
bool Run::printBand(Band& band, bool may_break) {
  if (!band.onBeforePrint.empty()) runEvent(band.onBeforePrint, band.name);
  if (!band.visible) return false;
  double top = cursor_.y;
  if (HasCrossTab(band)) {
    printCrossTabBand(band, may_break);
  } else if (Sizes(band)) {
    printSizedBand(band, may_break);
  } else {
    if (may_break && cursor_.y + band.height > cursor_.bottom + kLayoutSlack &&
        cursor_.y > cursor_.contentTop + kLayoutSlack)
      breakPage();
    top = cursor_.y;
    double left = bandLeft(band);
    aggregates_->bandPlaced(band);  // after the break: the row counts on the page it prints on
    summariesPlaced(band);
    for (const auto& o : band.objects) emit(o, left, cursor_.y);
    cursor_.y += band.height;
  }
  aggregates_->bandPrinted(band);
  summariesPrinted(band);
  bandPrinted_ = cursor_.y - top;
  if (!band.onAfterPrint.empty()) runEvent(band.onAfterPrint, band.name);
  printChild(band, may_break);
  return true;
}

// A child band follows its parent wherever the parent prints. The template file rules
// out cycles; the depth bound keeps a template built in code from recursing forever.
void Run::printChild(const Band& parent, bool may_break) {
  if (parent.child.empty() || childDepth_ > 64) return;
  auto it = bands_.find(Lower(parent.child));
  if (it == bands_.end() || it->second->kind != BandKind::Child) return;
  DepthGuard nested(childDepth_);
  double parent_height = bandPrinted_;
  printBand(*it->second, may_break);
  bandPrinted_ = parent_height;  // the outline points at the parent
}

}  // namespace kw::report::prepare
