/*
 * Two modal dialogs edit the cross-tabs and charts of a report document. The shared form keeps
 * lists of entries and one set of boxes below them; choosing a row loads its entry into the boxes,
 * and each change in a box is written back to the entry and its row. The document stays untouched
 * until OK, when the entries are gathered into settings and handed over in one call. If that is
 * refused, the dialog stays open with the reason and the user's input. Each constructor makes its
 * controls first and loads the entries last, because loading fills those controls.
 */
#include "report/win/summary_dialogs.h"

#include <windows.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/text.h"
#include "base/ui_text.h"
#include "report/win/dialog_buttons.h"
#include "report/win/refusal.h"
#include "report/win/window_font.h"
#include "ui/win/activation.h"
#include "ui/win/common_controls.h"
#include "ui/win/controls.h"
#include "ui/win/form.h"

namespace kw::report {
namespace {

using ui::At;

constexpr int kMargin = 8;
constexpr int kRow = 28;  // one line of label and box

// The choices of the drop-down lists, in the order of the model's enumerations.
std::vector<std::string> OrderTexts() {
  return {UiText("DesignerOrderAscending", "Ascending"), UiText("DesignerOrderDescending", "Descending"),
          UiText("DesignerOrderNone", "As they come")};
}
std::vector<std::string> FunctionTexts() {
  std::vector<std::string> out;
  // Here and in the other choice lists a text's position is taken as the enumeration's value, both
  // when selecting and in Chosen(). A new value has to be added to both at the same place.
  for (auto f : {SummaryFunction::Sum, SummaryFunction::Count, SummaryFunction::Avg, SummaryFunction::Min,
                 SummaryFunction::Max})
    out.push_back(SummaryFunctionText(f));
  return out;
}
std::vector<std::string> FormatTexts() {
  return {UiText("DesignerFormatNone", "None"), UiText("DesignerFormatDateTime", "Date and time"),
          UiText("DesignerFormatNumber", "Number"), UiText("DesignerFormatText", "Text")};
}
std::vector<std::string> ChartTypeTexts() {
  return {UiText("DesignerChartBars", "Bars"), UiText("DesignerChartHorizontalBars", "Horizontal bars"),
          UiText("DesignerChartLine", "Line"), UiText("DesignerChartPie", "Pie")};
}

// The chosen row as a value of E: row 2 gives the enumerator with value 2. A dialog without the
// box, or a box with nothing selected, keeps `fallback`.
template <typename E>
E Chosen(const ui::ComboBox* box, E fallback) {
  int i = box ? box->selected() : -1;
  return i < 0 ? fallback : static_cast<E>(i);
}

// A row of a list: a level (its expression and order) or a value (function, expression,
// title, format; a series' colour as typed, read at OK).
struct Entry {
  // Both halves exist in every entry; the kind of its list decides which is used, and the other
  // keeps its defaults.
  SummaryLevel level;
  SummaryValue value;
  // Text rather than a colour value, so that half-typed input can be stored at each change without
  // being parsed.
  std::string color;
};

// Levels use Entry::level, the other two Entry::value. Cells add a format to it, Series a colour.
enum class ListKind { Levels, Cells, Series };

// The entries are the data and the box just mirrors them: row i shows entries[i], so a change of
// the entries needs the rows filled again.
struct EntryList {
  ListKind kind = ListKind::Levels;
  std::string title;
  ui::ListBox* box = nullptr;
  std::vector<Entry> entries;
};

// A level on Region in the first order reads `Region  (Ascending)`. A value starts with its
// function and adds the expression and the quoted title when they are not empty.
std::string EntryText(ListKind kind, const Entry& e) {
  if (kind == ListKind::Levels)
    return e.level.expression + "  (" + OrderTexts()[static_cast<std::size_t>(e.level.order)] + ")";
  std::string text = SummaryFunctionText(e.value.function);
  if (!e.value.expression.empty()) text += "  " + e.value.expression;
  if (!e.value.title.empty()) text += "  \"" + e.value.title + "\"";
  return text;
}

ui::FormArgs SummaryFormArgs(const char* name, const char* typeName, std::string caption, int width,
                             int height) {
  ui::FormArgs a;
  a.name = name;
  a.typeName = typeName;
  a.caption = std::move(caption);
  // The client size is fixed by the caller and does not follow the controls; a row added to a
  // dialog needs its height raised too.
  a.clientWidth = width;
  a.clientHeight = height;
  a.font = ReportWindowFont();
  a.keyPreview = true;
  return a;
}

// What both dialogs share: lists of entries with their buttons, the box of the chosen
// entry, the error line and the closing buttons.
class SummaryForm : public ui::WinForm {
 public:
  // `doc` and `build` are kept as references and must outlive the form; the name is copied.
  SummaryForm(const ui::FormArgs& args, Document& doc, std::string name, const ExpressionAsker& build)
      : ui::WinForm(nullptr, args), doc_(doc), name_(std::move(name)), build_(build) {}

  // For the caller to read after the modal run: true when OK has changed the document, false after
  // Cancel or an OK that changed nothing.
  bool applied = false;

 protected:
  // A label, the list and its Add, Remove, Up and Down in a column at (x, y).
  void addList(const char* prefix, ListKind kind, const std::string& title, int x, int y, int w, int h) {
    // This pointer lasts only until the next list is added, as growing the vector may move its
    // elements. The handlers below therefore capture the index and look the list up each time.
    auto* list = &lists_.emplace_back();
    list->kind = kind;
    list->title = title;
    std::string n = prefix;
    new ui::Label(this, this, At(("lb" + n + "Title").c_str(), {x, y, w, 16}, title));
    list->box = new ui::ListBox(this, this, At(("lb" + n).c_str(), {x, y + 18, w, h}));
    std::size_t index = lists_.size() - 1;
    list->box->onSelect = [this, index] { choose(index, lists_[index].box->selected()); };
    const std::pair<const char*, std::string> buttons[] = {
        {"Add", UiText("DesignerSummaryAdd", "Add")},
        {"Remove", UiText("DesignerSummaryRemove", "Remove")},
        {"Up", UiText("DesignerSummaryUp", "Up")},
        {"Down", UiText("DesignerSummaryDown", "Down")},
    };
    // Four equal buttons with three gaps of 4: a list 219 wide gives buttons of 51.
    int bw = (w - 3 * 4) / 4, bx = x;
    for (const auto& [word, text] : buttons) {
      auto* b = new ui::BitBtn(this, this, At(("bt" + n + word).c_str(), {bx, y + 22 + h, bw, 26}, text),
                               nullptr, 0);
      // The untranslated word doubles as the command that listCommand() compares, so it must match
      // the names tested there.
      std::string what = word;
      b->onClick = [this, index, what] { listCommand(index, what); };
      bx += bw + 4;
    }
  }

  // The edit of an expression with the builder's button, from x to `right`.
  ui::Edit* expressionBox(const char* editName, const char* buttonName, int x, int y, int right,
                          std::function<void()> changed) {
    std::string text = UiText("DesignerSummaryBuilder", "Expression...");
    int bw = ui::ButtonWidth(font(), text, 80);
    // The edit takes what the button leaves: its right edge lies 4 before the button, whose width
    // depends on the language.
    auto* edit = new ui::Edit(this, this, At(editName, {x, y, right - x - bw - 4, 22}), false);
    edit->onChange = std::move(changed);
    auto* button = new ui::BitBtn(this, this, At(buttonName, {right - bw, y - 1, bw, 24}, text), nullptr, 0);
    button->onClick = [this, edit] {
      if (!build_) return;
      // When no text comes back, the edit and the entry stay as they were.
      if (auto text = build_(edit->caption())) {
        std::string line = *text;
        // The expression is kept on one line: a break between `a +` and `b` turns into a space.
        std::replace(line.begin(), line.end(), '\n', ' ');
        edit->setCaption(line);
        // Passes the new text on to the entry. The chart's category box has no handler, hence the
        // test.
        if (edit->onChange) edit->onChange();
      }
    };
    return edit;
  }

  // A label and a box after it; x moves past both.
  template <typename Box>
  Box* labelled(const char* labelName, const std::string& text, int& x, int y, int w,
                const std::function<Box*(int, int)>& make) {
    // With a text 40 wide and a box of 130, the box starts 46 after x and x moves on by 188, which
    // includes a gap of 12 before the next label.
    int lw = ui::TextWidth(font(), text) + 6;
    new ui::Label(this, this, At(labelName, {x, y + 3, lw, 16}, text));
    Box* box = make(x + lw, w);
    x += lw + w + 12;
    return box;
  }

  ui::ComboBox* combo(const char* name, int x, int y, int w, const std::vector<std::string>& items,
                      std::function<void()> changed) {
    auto* box = new ui::ComboBox(this, this, At(name, {x, y, w, 200}));
    // The first item is selected just until the dialog's values are loaded.
    box->setItems(items, 0);
    box->onSelect = std::move(changed);
    return box;
  }

  void fillList(std::size_t list, int selected) {
    std::vector<std::string> rows;
    // All rows are built anew, as a row's text may depend on any field of its entry. A `selected`
    // of -1 leaves no row chosen.
    for (const auto& e : lists_[list].entries) rows.push_back(EntryText(lists_[list].kind, e));
    lists_[list].box->setItems(rows, selected);
  }

  // The entry's boxes show entry `index` of `list`; those that it has no use for are off.
  void choose(std::size_t list, int index) {
    // These two name the one entry being edited across all the lists; entryChanged() writes to it.
    list_ = list;
    entry_ = index;
    // Refilling the other lists with -1 takes away their selection, so a single row in the dialog
    // is marked as the one being edited.
    for (std::size_t l = 0; l < lists_.size(); ++l)
      if (l != list) lists_[l].box->setItems(rowsOf(l), -1);
    Entry* e = current();
    ListKind kind = lists_[list].kind;
    // Setting the boxes may call their change handlers. Without this flag entryChanged() could
    // write half-loaded boxes back, for instance the previous entry's title into this one.
    loading_ = true;
    expression_->setEnabled(e != nullptr);
    // Without an entry, after the last one was removed for example, the boxes are emptied as well
    // as disabled.
    expression_->setCaption(e ? (kind == ListKind::Levels ? e->level.expression : e->value.expression) : "");
    // The chart dialog has no order box for its entries, so the pointer stays null there. The
    // format boxes and the colour box are likewise tested before use.
    if (order_) {
      order_->setEnabled(e && kind == ListKind::Levels);
      order_->select(e && kind == ListKind::Levels ? static_cast<int>(e->level.order) : -1);
    }
    function_->setEnabled(e && kind != ListKind::Levels);
    function_->select(e && kind != ListKind::Levels ? static_cast<int>(e->value.function) : -1);
    title_->setEnabled(e && kind != ListKind::Levels);
    title_->setCaption(e && kind != ListKind::Levels ? e->value.title : "");
    // format_ is made together with formatKind_, so one test covers both.
    if (formatKind_) {
      bool on = e && kind == ListKind::Cells;
      formatKind_->setEnabled(on);
      formatKind_->select(on ? static_cast<int>(e->value.format.kind) : -1);
      format_->setEnabled(on);
      format_->setCaption(on ? e->value.format.format : "");
    }
    if (color_) {
      color_->setEnabled(e && kind == ListKind::Series);
      color_->setCaption(e && kind == ListKind::Series ? e->color : "");
    }
    loading_ = false;
  }

  // The boxes' values into the chosen entry, and its row anew.
  void entryChanged() {
    Entry* e = current();
    // Nothing is stored while choose() loads the boxes or while no entry is chosen.
    if (loading_ || !e) return;
    if (lists_[list_].kind == ListKind::Levels) {
      e->level.expression = expression_->caption();
      // An order box with nothing selected leaves the entry's order as it was; the function and
      // the format kind below do the same.
      e->level.order = Chosen(order_, e->level.order);
    } else {
      e->value.expression = expression_->caption();
      e->value.function = Chosen(function_, e->value.function);
      e->value.title = title_->caption();
      if (formatKind_) {
        e->value.format.kind = Chosen(formatKind_, e->value.format.kind);
        e->value.format.format = format_->caption();
      }
      if (color_) e->color = color_->caption();
    }
    // A refusal shown earlier spoke of the old values, so it goes with the first change.
    error_->setCaption("");
    // The row's text is made from the values just stored. Passing entry_ keeps the row selected
    // through the refill.
    fillList(list_, entry_);
  }

  // OK: the dialog's settings through the document, or its refusal shown.
  void finish(const std::function<void()>& apply) {
    // A copy of the whole model, since the comparison after a successful `apply` is what tells a
    // real change from an OK on unaltered settings.
    Template before = doc_.model();
    // Covers the reading of the boxes too, as `apply` gathers the settings before it calls the
    // document. After a refusal the form stays open with the entries as typed.
    if (auto refused = Refusal(apply)) return error_->setCaption(*refused);
    applied = !(doc_.model() == before);
    close();
  }

  void addErrorAndButtons(int width, int y) {
    int inner = width - 2 * kMargin;
    error_ = new ui::Label(this, this, At("lbSummaryError", {kMargin, y, inner, 32}));
    error_->setTextColor(RGB(192, 0, 0));
    AddDialogButtons(*this, width - kMargin, y + 36,
                     {{"btSummaryOk", UiText("DesignerSummaryOk", "OK"), [this] { ok(); }},
                      {"btSummaryCancel", UiText("DesignerSummaryCancel", "Cancel"), [this] { close(); }}});
  }

  // A dialog gathers its settings here and passes them to finish() as one action.
  virtual void ok() = 0;

  std::vector<SummaryLevel> levels(std::size_t list) const {
    std::vector<SummaryLevel> out;
    // The order of the rows is the order of the levels, which is what Up and Down change.
    for (const auto& e : lists_[list].entries) out.push_back(e.level);
    return out;
  }
  // The values of a list; a series' colour read as typed (empty: the palette's).
  std::vector<SummaryValue> values(std::size_t list) const {
    std::vector<SummaryValue> out;
    for (const auto& e : lists_[list].entries) {
      out.push_back(e.value);
      // The entry's text replaces the stored colour in series alone; cells keep the colour they
      // came with. An Error from the parsing is caught in finish() and shown.
      if (lists_[list].kind == ListKind::Series)
        out.back().color =
            Trim(e.color).empty()
                ? kNoColor
                : ParseColorText(UiText("DesignerSummaryColor", "Colour (#RRGGBB)"), e.color, false);
    }
    return out;
  }
  void setLevels(std::size_t list, const std::vector<SummaryLevel>& levels) {
    // Appends without clearing, so it is meant to run once for each list.
    for (const auto& l : levels) lists_[list].entries.push_back({l, {}, {}});
  }
  // The counterpart of values(): a value without a colour is shown as an empty text, which is read
  // back as kNoColor.
  void setValues(std::size_t list, const std::vector<SummaryValue>& values) {
    for (const auto& v : values)
      lists_[list].entries.push_back({{}, v, v.color == kNoColor ? "" : FormatColor(v.color)});
  }
  void fillAll() {
    // Needs at least one list, its entries and the shared boxes in place, so the constructors call
    // it last.
    for (std::size_t l = 0; l < lists_.size(); ++l) fillList(l, -1);
    choose(0, lists_[0].entries.empty() ? -1 : 0);
    // choose() refills just the other lists, so the first one is filled again to mark its selected
    // row.
    fillList(0, entry_);
  }

  Document& doc_;
  const std::string name_;
  const ExpressionAsker& build_;
  std::vector<EntryList> lists_;
  ui::Edit* expression_ = nullptr;
  ui::ComboBox* order_ = nullptr;
  ui::ComboBox* function_ = nullptr;
  ui::Edit* title_ = nullptr;
  ui::ComboBox* formatKind_ = nullptr;
  ui::Edit* format_ = nullptr;
  ui::Edit* color_ = nullptr;
  ui::Label* error_ = nullptr;

 private:
  std::vector<std::string> rowsOf(std::size_t list) const {
    std::vector<std::string> rows;
    for (const auto& e : lists_[list].entries) rows.push_back(EntryText(lists_[list].kind, e));
    return rows;
  }

  // The pointer is good until the entries are next added to, erased or moved. The bounds test
  // turns -1, no entry chosen, into nullptr.
  Entry* current() {
    auto& entries = lists_[list_].entries;
    return entry_ >= 0 && entry_ < static_cast<int>(entries.size())
               ? &entries[static_cast<std::size_t>(entry_)]
               : nullptr;
  }

  void listCommand(std::size_t list, const std::string& what) {
    auto& entries = lists_[list].entries;
    // A list that does not hold the edited entry counts as having no selection: its Add works,
    // while its other buttons do nothing.
    int i = list == list_ ? entry_ : -1;
    int n = static_cast<int>(entries.size());
    if (what == "Add") {
      // At the limit the click is dropped before anything changes.
      if (entries.size() >= kMaxSummaryItems) return;
      Entry e;
      e.value.function = SummaryFunction::Count;  // a count needs no expression yet
      entries.push_back(e);
      // `n` is the size before the addition and so the index of the new entry.
      i = n;
    } else if (i < 0 || i >= n) {
      return;
    } else if (what == "Remove") {
      entries.erase(entries.begin() + i);
      // `n` is still the old size, so n - 2 is the new last index. Removing the last of three
      // selects index 1; removing a single entry gives -1, no selection.
      i = std::min(i, n - 2);
    } else if (what == "Up" && i > 0) {
      // Up on the first row and Down on the last match no branch; the list is then just filled
      // again with the same selection.
      std::swap(entries[static_cast<std::size_t>(i)], entries[static_cast<std::size_t>(i - 1)]);
      --i;
    } else if (what == "Down" && i + 1 < n) {
      std::swap(entries[static_cast<std::size_t>(i)], entries[static_cast<std::size_t>(i + 1)]);
      ++i;
    }
    // The rows come before choose(), which refreshes the other lists but leaves this one to its
    // caller.
    fillList(list, i);
    choose(list, i);
    // The new entry can be typed into at once; choose() has enabled the box by now.
    if (what == "Add") expression_->setFocus();
  }

  std::size_t list_ = 0;
  int entry_ = -1;
  bool loading_ = false;
};

constexpr int kCrossTabWidth = 690;

// Its lists are known by the order of the addList() calls: 0 rows, 1 columns, 2 cells. Loading and
// ok() use these numbers, so the order of the calls must not change alone.
class CrossTabForm : public SummaryForm {
 public:
  CrossTabForm(Document& doc, const ReportObject& o, const ExpressionAsker& build)
      : SummaryForm(SummaryFormArgs("CrossTabForm", "TCrossTabEditor",
                                    FormatText(UiText("DesignerCrossTabCaption", "Cross-tab {1}"), {o.name}),
                                    kCrossTabWidth, 392),
                    doc, o.name, build) {
    // Three columns with four margins: (690 - 32) / 3 gives 219 for each.
    int colW = (kCrossTabWidth - 4 * kMargin) / 3, listH = 110;
    addList("CrossTabRows", ListKind::Levels, UiText("DesignerCrossTabRows", "Rows"), kMargin, kMargin, colW,
            listH);
    addList("CrossTabColumns", ListKind::Levels, UiText("DesignerCrossTabColumns", "Columns"),
            2 * kMargin + colW, kMargin, colW, listH);
    addList("CrossTabCells", ListKind::Cells, UiText("DesignerCrossTabCells", "Cells"),
            3 * kMargin + 2 * colW, kMargin, colW, listH);
    const int right = kCrossTabWidth - kMargin;
    // The top of the entry's boxes, below the list's title, the list and its buttons: 8 + 18 + 110
    // + 4 + 26 + 14 = 180.
    int y = kMargin + 18 + listH + 4 + 26 + 14;
    auto changed = [this] { entryChanged(); };
    int x = kMargin;
    std::string exprText = UiText("DesignerSummaryExpression", "Expression");
    int lw = ui::TextWidth(font(), exprText) + 6;
    new ui::Label(this, this, At("lbSummaryExpressionTitle", {x, y + 3, lw, 16}, exprText));
    expression_ = expressionBox("edSummaryExpression", "btSummaryExpression", x + lw, y, right, changed);
    y += kRow;
    // The lambda that makes the box captures locals by reference, which holds because labelled()
    // calls it before returning. `changed` is copied into the box's handler and outlives this
    // constructor.
    order_ = labelled<ui::ComboBox>(
        "lbSummaryOrderTitle", UiText("DesignerSummaryOrder", "Order"), x, y, 130,
        [&](int bx, int w) { return combo("cbSummaryOrder", bx, y, w, OrderTexts(), changed); });
    function_ = labelled<ui::ComboBox>(
        "lbSummaryFunctionTitle", UiText("DesignerSummaryFunction", "Function"), x, y, 110,
        [&](int bx, int w) { return combo("cbSummaryFunction", bx, y, w, FunctionTexts(), changed); });
    // The title takes the rest of the line, but at least 60 when long labels in another language
    // leave little room.
    title_ = labelled<ui::Edit>(
        "lbSummaryTitleTitle", UiText("DesignerSummaryTitle", "Title"), x, y,
        std::max(60, right - x - ui::TextWidth(font(), UiText("DesignerSummaryTitle", "Title")) - 6),
        [&](int bx, int w) {
          auto* e = new ui::Edit(this, this, At("edSummaryTitle", {bx, y, w, 22}), false);
          e->onChange = changed;
          return e;
        });
    y += kRow;
    x = kMargin;
    formatKind_ = labelled<ui::ComboBox>(
        "lbSummaryFormatTitle", UiText("DesignerSummaryFormat", "Format"), x, y, 130,
        [&](int bx, int w) { return combo("cbSummaryFormat", bx, y, w, FormatTexts(), changed); });
    // labelled() left a gap of 12; moving back by 8 sets the format text 4 after the kind it
    // belongs to.
    x -= 8;
    format_ = new ui::Edit(this, this, At("edSummaryFormat", {x, y, 140, 22}), false);
    format_->onChange = changed;
    y += kRow + 10;

    rowTotals_ = new ui::CheckBox(
        this, this,
        At("chCrossTabRowTotals", {kMargin, y, 150, 22}, UiText("DesignerCrossTabRowTotals", "Row totals")));
    columnTotals_ = new ui::CheckBox(this, this,
                                     At("chCrossTabColumnTotals", {kMargin + 160, y, 150, 22},
                                        UiText("DesignerCrossTabColumnTotals", "Column totals")));
    x = kMargin + 320;
    totalText_ = labelled<ui::Edit>(
        "lbCrossTabTotalTextTitle", UiText("DesignerCrossTabTotalText", "Total text"), x, y, 180,
        [&](int bx, int w) {
          return new ui::Edit(this, this, At("edCrossTabTotalText", {bx, y, w, 22}), false);
        });
    rowTotals_->setChecked(o.crossTab.rowTotals);
    columnTotals_->setChecked(o.crossTab.columnTotals);
    totalText_->setCaption(o.crossTab.totalText);
    y += kRow + 6;
    addErrorAndButtons(kCrossTabWidth, y);

    // Kept whole as the base for ok(), so settings that have no box in this dialog pass through
    // unchanged.
    settings_ = o.crossTab;
    setLevels(0, o.crossTab.rows);
    setLevels(1, o.crossTab.columns);
    setValues(2, o.crossTab.cells);
    fillAll();
  }

 private:
  void ok() override {
    finish([this] {
      // Works on a copy, so after a refusal the next OK starts again from the settings as they
      // were opened.
      CrossTabSettings s = settings_;
      s.rows = levels(0);
      s.columns = levels(1);
      s.cells = values(2);
      s.rowTotals = rowTotals_->checked();
      s.columnTotals = columnTotals_->checked();
      s.totalText = totalText_->caption();
      doc_.setCrossTab(name_, s);
    });
  }

  CrossTabSettings settings_;
  ui::CheckBox* rowTotals_ = nullptr;
  ui::CheckBox* columnTotals_ = nullptr;
  ui::Edit* totalText_ = nullptr;
};

constexpr int kChartWidth = 560;

// Has one list, the series, at index 0. The category is a level too but has boxes of its own
// outside the list; they have no change handler and are read at OK.
class ChartForm : public SummaryForm {
 public:
  ChartForm(Document& doc, const ReportObject& o, const ExpressionAsker& build)
      : SummaryForm(SummaryFormArgs("ChartForm", "TChartEditor",
                                    FormatText(UiText("DesignerChartCaption", "Chart {1}"), {o.name}),
                                    kChartWidth, 454),
                    doc, o.name, build) {
    const int right = kChartWidth - kMargin;
    int x = kMargin, y = kMargin;
    type_ = labelled<ui::ComboBox>(
        "lbChartTypeTitle", UiText("DesignerChartType", "Type"), x, y, 140,
        [&](int bx, int w) { return combo("cbChartType", bx, y, w, ChartTypeTexts(), nullptr); });
    std::string titleText = UiText("DesignerSummaryTitle", "Title");
    chartTitle_ =
        labelled<ui::Edit>("lbChartTitleTitle", titleText, x, y,
                           right - x - ui::TextWidth(font(), titleText) - 6, [&](int bx, int w) {
                             return new ui::Edit(this, this, At("edChartTitle", {bx, y, w, 22}), false);
                           });
    y += kRow;
    x = kMargin;
    std::string categoryText = UiText("DesignerChartCategory", "Category");
    int lw = ui::TextWidth(font(), categoryText) + 6;
    new ui::Label(this, this, At("lbChartCategoryTitle", {x, y + 3, lw, 16}, categoryText));
    std::string orderText = UiText("DesignerSummaryOrder", "Order");
    // Room at the right for the order's label and its box of 130, the same width that labelled()
    // will use. The category's edit and button end 12 before it.
    int orderW = ui::TextWidth(font(), orderText) + 6 + 130;
    category_ = expressionBox("edChartCategory", "btChartCategory", x + lw, y, right - orderW - 12, nullptr);
    x = right - orderW;
    categoryOrder_ = labelled<ui::ComboBox>(
        "lbChartCategoryOrderTitle", orderText, x, y, 130,
        [&](int bx, int w) { return combo("cbChartCategoryOrder", bx, y, w, OrderTexts(), nullptr); });
    y += kRow + 6;
    addList("ChartSeries", ListKind::Series, UiText("DesignerChartSeries", "Series"), kMargin, y,
            kChartWidth - 2 * kMargin, 100);
    // Past the list's title (18), the list (100), a gap (4), the buttons (26) and 12 of space, 160
    // in all.
    y += 18 + 100 + 4 + 26 + 12;
    auto changed = [this] { entryChanged(); };
    x = kMargin;
    // These boxes serve the selected series. order_, formatKind_ and format_ stay null in this
    // dialog, and the shared code passes over them.
    function_ = labelled<ui::ComboBox>(
        "lbSummaryFunctionTitle", UiText("DesignerSummaryFunction", "Function"), x, y, 110,
        [&](int bx, int w) { return combo("cbSummaryFunction", bx, y, w, FunctionTexts(), changed); });
    std::string exprText = UiText("DesignerSummaryExpression", "Expression");
    lw = ui::TextWidth(font(), exprText) + 6;
    new ui::Label(this, this, At("lbSummaryExpressionTitle", {x, y + 3, lw, 16}, exprText));
    expression_ = expressionBox("edSummaryExpression", "btSummaryExpression", x + lw, y, right, changed);
    y += kRow;
    x = kMargin;
    title_ = labelled<ui::Edit>("lbSummaryTitleTitle", titleText, x, y, 200, [&](int bx, int w) {
      auto* e = new ui::Edit(this, this, At("edSummaryTitle", {bx, y, w, 22}), false);
      e->onChange = changed;
      return e;
    });
    color_ =
        labelled<ui::Edit>("lbSummaryColorTitle", UiText("DesignerSummaryColor", "Colour (#RRGGBB)"), x, y,
                           90, [&](int bx, int w) {
                             auto* e = new ui::Edit(this, this, At("edSummaryColor", {bx, y, w, 22}), false);
                             e->onChange = changed;
                             return e;
                           });
    y += kRow + 10;
    legend_ = new ui::CheckBox(
        this, this, At("chChartLegend", {kMargin, y, 200, 22}, UiText("DesignerChartLegend", "Legend")));
    y += kRow;
    std::string catAxis = UiText("DesignerChartCategoryTitle", "Category axis title"),
                valAxis = UiText("DesignerChartValueTitle", "Value axis title");
    // Both axis labels get the width of the longer one, so their edits line up in any language.
    int axisW = std::max(ui::TextWidth(font(), catAxis), ui::TextWidth(font(), valAxis)) + 6;
    new ui::Label(this, this, At("lbChartCategoryAxisTitle", {kMargin, y + 3, axisW, 16}, catAxis));
    categoryTitle_ =
        new ui::Edit(this, this, At("edChartCategoryTitle", {kMargin + axisW, y, 240, 22}), false);
    y += kRow;
    new ui::Label(this, this, At("lbChartValueAxisTitle", {kMargin, y + 3, axisW, 16}, valAxis));
    valueTitle_ = new ui::Edit(this, this, At("edChartValueTitle", {kMargin + axisW, y, 240, 22}), false);
    y += kRow + 6;
    addErrorAndButtons(kChartWidth, y);

    // The base for ok(), as in the cross-tab dialog: fields without a box keep their values.
    settings_ = o.chart;
    type_->select(static_cast<int>(o.chart.type));
    chartTitle_->setCaption(o.chart.title);
    category_->setCaption(o.chart.category.expression);
    categoryOrder_->select(static_cast<int>(o.chart.category.order));
    legend_->setChecked(o.chart.legend);
    categoryTitle_->setCaption(o.chart.categoryTitle);
    valueTitle_->setCaption(o.chart.valueTitle);
    setValues(0, o.chart.series);
    fillAll();
  }

 private:
  void ok() override {
    finish([this] {
      ChartSettings s = settings_;
      s.type = Chosen(type_, s.type);
      s.title = chartTitle_->caption();
      s.category.expression = category_->caption();
      s.category.order = Chosen(categoryOrder_, s.category.order);
      // May throw on a colour's text; that happens before setChart(), so the document has not been
      // touched.
      s.series = values(0);
      s.legend = legend_->checked();
      s.categoryTitle = categoryTitle_->caption();
      s.valueTitle = valueTitle_->caption();
      doc_.setChart(name_, s);
    });
  }

  ChartSettings settings_;
  ui::ComboBox* type_ = nullptr;
  ui::Edit* chartTitle_ = nullptr;
  ui::Edit* category_ = nullptr;
  ui::ComboBox* categoryOrder_ = nullptr;
  ui::CheckBox* legend_ = nullptr;
  ui::Edit* categoryTitle_ = nullptr;
  ui::Edit* valueTitle_ = nullptr;
};

}  // namespace

// Returns false for an unknown name or an object of another kind as well as for an edit that
// changed nothing. `o` is read just while the form is constructed; later the form works by name,
// so it does not matter if applying the settings moves the object.
bool EditCrossTab(Document& doc, const std::string& name, const ExpressionAsker& build) {
  const ReportObject* o = doc.object(name);
  if (!o || o->kind != ObjectKind::CrossTab) return false;
  ui::ActivationScope scope;
  CrossTabForm form(doc, *o, build);
  form.showModal();
  return form.applied;
}

// The same path for a chart: the kind is checked first, because the form reads o->chart without a
// test of its own.
bool EditChart(Document& doc, const std::string& name, const ExpressionAsker& build) {
  const ReportObject* o = doc.object(name);
  if (!o || o->kind != ObjectKind::Chart) return false;
  ui::ActivationScope scope;
  ChartForm form(doc, *o, build);
  form.showModal();
  return form.applied;
}

}  // namespace kw::report
