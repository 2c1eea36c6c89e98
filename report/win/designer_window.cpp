/*
 * Builds the modal designer window, runs it on a caller's template and hands the edited template
 * back. `doc` holds the template, the selection and the undo steps; the controls are views that
 * refresh() fills again after an edit. Commands come from the toolbar, from popup menus through
 * WM_COMMAND and runCommand, from keys, and from the page through DesignPage::Editor. Many edits
 * run inside Refusal, which turns a refused one into a text for the status line or the property
 * panel. The script box is the exception to refresh(): it is filled when a template is loaded and
 * reaches the document through checkScript.
 */
#include "report/win/designer_window.h"

#include "report/win/gdi_canvas.h"

#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>

#include "base/error.h"
#include "base/text.h"
#include "base/ui_text.h"
#include "report/design/edit.h"
#include "report/design/edit_view.h"
#include "report/model/template_file.h"
#include "report/script/script.h"
#include "report/win/design_page.h"
#include "report/win/expression_dialog.h"
#include "report/win/refusal.h"
#include "report/win/summary_dialogs.h"
#include "report/win/variables_dialog.h"
#include "report/win/window_font.h"
#include "ui/win/app.h"
#include "ui/win/common_controls.h"
#include "ui/win/controls.h"
#include "ui/win/dialogs.h"
#include "ui/win/form.h"

namespace kw::report {
namespace {

// Pixels. The panel is the right-hand column with the data tree, the properties and the script;
// the page takes the rest of the width.
constexpr int kToolbarHeight = 34;
constexpr int kTabsHeight = 24;
constexpr int kPanelWidth = 300;

using ui::At;

// The owner of the property rows when they are the page's settings: never an item's name.
const char* const kPageRows = " page";

// The form is at once the window and the Editor that its page calls back, so the page's edits and
// the toolbar's go to the same `doc` and end in the same refresh().
class DesignerForm : public ui::WinForm, public DesignPage::Editor {
 public:
  DesignerForm(Template& report, std::vector<std::string> fields, std::vector<std::string> variables,
               std::function<void(const Template&)> preview);

  Document doc;

  Document& document() override { return doc; }
  // The template as it stands, with the folder it is saved in (pictures are found there).
  Template current() const;
  double zoom() const override { return zoom_; }
  bool snap() const override { return snap_; }
  // After every change: the page, the property list and the buttons' states.
  void refresh() override;
  const std::vector<std::string>& fields() const override { return fields_; }
  const std::string& fieldDataset() const override { return dataset_; }
  void status(const std::string& text) { lbStatus_->setCaption(text); }
  void copy() override;
  void paste() override;
  void zoomBy(double factor) override;
  void openObject(const std::string& name) override;
  void objectMenu(const std::string& name) override;

 protected:
  LRESULT handleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  // A toolbar button as wide as the widest of its texts.
  ui::BitBtn* button(const char* name, std::initializer_list<std::string> texts, int& x,
                     std::function<void()> action);
  void layout();
  int scriptButtonWidth(ui::BitBtn* b, int minWidth = 60) const;
  // Enables the expression builder's button for a row that holds an expression.
  void enableExpression();
  void fillTree();
  void fillProperties();
  void propertySelected();
  void valueTyped();
  void applyValue();
  void insertBandMenu();
  void insertObjectMenu();
  void arrangeMenu();
  // A command of a menu or the toolbar (DesignerCommand); unknown ones do nothing.
  void runCommand(int command);
  std::optional<std::string> askExpression(ExpressionUse use, const std::string& text);
  // The expression builder on the chosen property: a condition is replaced, a memo text
  // gets the expression as a "[...]" part at the value box's caret; the value is applied.
  void expressionForProperty();
  void expressionForScript();
  void editVariables();
  // The dialog of a cross-tab or chart; other objects have none.
  void editSummary(const std::string& name);
  // A new object of a kind at the top left of the selected band (or the first band).
  void insertObject(ObjectKind kind);
  void checkScript(bool apply);
  bool saveTo(bool askName);
  void openFile();
  void newReport();
  // Asks about unsaved changes; false when the user cancels.
  bool confirmDiscard();
  void tryClose();
  void keyPress(wchar_t& key);
  std::string targetBand() const;

  // Kept between 0.25 and 4.0 by zoomBy.
  double zoom_ = 1.0;
  bool snap_ = true;
  std::vector<std::string> fields_, variables_;
  // The one dataset whose fields the tree shows; field memos, barcodes, cross-tabs and charts made
  // here refer to it.
  std::string dataset_;
  std::function<void(const Template&)> preview_;
  // UTF-8. Empty until the template has been opened from a file or saved to one, which makes Save
  // ask for a name.
  std::string path_;
  // The rows in the property list, in the same order as its lines, so that a line's index finds
  // its row here.
  std::vector<PropertyRow> rows_;
  // The item that rows_ belongs to: an object or band name, kPageRows for the page, or empty when
  // several items are selected.
  std::string rowsOf_;
  // The chosen property, or empty. It outlasts a refresh as long as the same item stays selected,
  // and is cleared when another takes its place.
  std::string key_;

  DesignPage* page_ = nullptr;
  ui::TreeView* tree_ = nullptr;
  ui::TabStrip* tabs_ = nullptr;
  ui::ListBox* props_ = nullptr;
  ui::Edit* value_ = nullptr;
  ui::Label* propError_ = nullptr;
  ui::Edit* script_ = nullptr;
  ui::Label* scriptStatus_ = nullptr;
  ui::Label* lbStatus_ = nullptr;
  ui::BitBtn* btUndo_ = nullptr;
  ui::BitBtn* btRedo_ = nullptr;
  ui::BitBtn* btGrid_ = nullptr;
  ui::BitBtn* btCheck_ = nullptr;
  ui::BitBtn* btApply_ = nullptr;
  ui::BitBtn* btScriptExpression_ = nullptr;
  ui::BitBtn* btVariables_ = nullptr;
  ui::BitBtn* btExpression_ = nullptr;
  ui::BitBtn* btClose_ = nullptr;
  ui::BitBtn* btAddPage_ = nullptr;
  ui::BitBtn* btDeletePage_ = nullptr;
  std::vector<ui::BitBtn*> toolbar_;
};

// ---- DesignerForm

ui::FormArgs DesignerArgs() {
  ui::FormArgs a;
  a.name = "DesignerForm";
  a.typeName = "TReportDesigner";
  a.caption = UiText("DesignerCaption", "Report designer");
  RECT work;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  // Nine tenths of the screen without the taskbar, but no less than 900 by 600. A work area of
  // 1920 by 1040 gives 1728 by 896; one 960 wide gives 900.
  a.clientWidth = std::max<int>(900, (work.right - work.left) * 9 / 10);
  a.clientHeight = std::max<int>(600, (work.bottom - work.top) * 9 / 10 - 40);
  a.font = ReportWindowFont();
  // keyPress has to see Ctrl+S and Ctrl+O while a child control has the focus.
  a.keyPreview = true;
  return a;
}

// All controls are made before the final layout() and refresh(), because both reach into nearly
// all of them.
DesignerForm::DesignerForm(Template& report, std::vector<std::string> fields,
                           std::vector<std::string> variables, std::function<void(const Template&)> preview)
    : ui::WinForm(nullptr, DesignerArgs()),
      doc(report),
      fields_(std::move(fields)),
      variables_(std::move(variables)),
      preview_(std::move(preview)) {
  // This name holds if the template lists it or lists no dataset at all; otherwise the first
  // listed one is taken. A template with "Orders" and "Lines" gets "Orders".
  dataset_ = "frxDBDataset1";
  bool listed = false;
  for (const auto& d : doc.model().datasets) listed = listed || d == dataset_;
  if (!listed && !doc.model().datasets.empty()) dataset_ = doc.model().datasets.front();
  LONG_PTR style = GetWindowLongPtrW(handle(), GWL_STYLE);
  SetWindowLongPtrW(handle(), GWL_STYLE, style | WS_THICKFRAME | WS_SYSMENU | WS_MAXIMIZEBOX);
  // Windows takes the changed frame styles into account when SWP_FRAMECHANGED asks for it; the
  // other flags leave place, size and focus alone.
  SetWindowPos(handle(), nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  // The left edge of the next toolbar button. button() moves it on, and the extra 6 pixels further
  // down separate the groups.
  int x = 4;
  button("btNew", {UiText("DesignerNew", "New")}, x, [this] { newReport(); });
  button("btOpen", {UiText("DesignerOpen", "Open")}, x, [this] { openFile(); });
  button("btSave", {UiText("DesignerSave", "Save")}, x, [this] { saveTo(false); });
  button("btSaveAs", {UiText("DesignerSaveAs", "Save as")}, x, [this] { saveTo(true); });
  x += 6;
  btUndo_ = button("btUndo", {UiText("DesignerUndo", "Undo")}, x, [this] {
    doc.undo();
    refresh();
  });
  btRedo_ = button("btRedo", {UiText("DesignerRedo", "Redo")}, x, [this] {
    doc.redo();
    refresh();
  });
  x += 6;
  button("btInsertMemo", {UiText("DesignerInsertMemo", "Memo")}, x,
         [this] { insertObject(ObjectKind::Memo); });
  button("btInsertObject", {UiText("DesignerInsertObject", "Object...")}, x, [this] { insertObjectMenu(); });
  button("btInsertBand", {UiText("DesignerInsertBand", "Band...")}, x, [this] { insertBandMenu(); });
  button("btDelete", {UiText("DesignerDelete", "Delete")}, x, [this] {
    doc.deleteSelection();
    refresh();
  });
  button("btArrange", {UiText("DesignerArrange", "Arrange...")}, x, [this] { arrangeMenu(); });
  // The page buttons sit at the end of the page tabs' row (layout): the toolbar has no room
  // left for them in a window of 900 pixels.
  btAddPage_ = new ui::BitBtn(
      this, this, At("btAddPage", {0, 0, 40, kTabsHeight}, UiText("DesignerAddPage", "+Page")), nullptr, 0);
  btAddPage_->onClick = [this] {
    doc.addPage();
    refresh();
  };
  btDeletePage_ = new ui::BitBtn(
      this, this, At("btDeletePage", {0, 0, 40, kTabsHeight}, UiText("DesignerDeletePage", "-Page")), nullptr,
      0);
  btDeletePage_->onClick = [this] {
    // A refused deletion leaves the pages as they were, so the reason is shown and the refresh
    // skipped; refresh() would overwrite the status line.
    if (auto refused = Refusal([&] { doc.deletePage(); })) return status(*refused);
    refresh();
  };
  x += 6;
  // Both captions are given so that the button is wide enough for either, since refresh() swaps
  // them without resizing it.
  btGrid_ = button("btGrid", {UiText("DesignerSnapOn", "Snap on"), UiText("DesignerSnapOff", "Snap off")}, x,
                   [this] {
                     snap_ = !snap_;
                     refresh();
                   });
  button("btZoomIn", {"+"}, x, [this] { zoomBy(1.25); });
  button("btZoomOut", {"-"}, x, [this] { zoomBy(0.8); });
  x += 6;
  // Previews the template as edited so far, saved or not. current() adds the file's folder, from
  // which pictures are found.
  button("btPreview", {UiText("DesignerPreview", "Preview")}, x, [this] {
    if (preview_) preview_(current());
  });
  btClose_ = button("btCloseDesigner", {UiText("DesignerClose", "Close")}, x, [this] { tryClose(); });

  tabs_ = new ui::TabStrip(this, this, At("tcPages", {0, kToolbarHeight, 100, kTabsHeight}));
  tabs_->onSelect = [this](int i) {
    if (i >= 0) doc.setPage(static_cast<std::size_t>(i));
    refresh();
  };
  // The form is passed as owner, as parent and, last, as the Editor.
  page_ = new DesignPage(this, this, At("DesignPage", {0, kToolbarHeight + kTabsHeight, 100, 100}), this);
  tree_ = new ui::TreeView(this, this, At("tvData", {0, 0, 100, 100}));
  props_ = new ui::ListBox(this, this, At("lbProps", {0, 0, 100, 100}));
  value_ = new ui::Edit(this, this, At("edValue", {0, 0, 100, 22}), false);
  propError_ = new ui::Label(this, this, At("lbPropError", {0, 0, 280, 16}));
  propError_->setTextColor(RGB(192, 0, 0));
  script_ = new ui::Edit(this, this, At("meScript", {0, 0, 100, 100}), true);
  btCheck_ = new ui::BitBtn(
      this, this, At("btCheckScript", {0, 0, 60, 24}, UiText("DesignerCheckScript", "Check")), nullptr, 0);
  btCheck_->onClick = [this] { checkScript(false); };
  btApply_ = new ui::BitBtn(
      this, this, At("btApplyScript", {0, 0, 60, 24}, UiText("DesignerApplyScript", "Apply")), nullptr, 0);
  btApply_->onClick = [this] { checkScript(true); };
  btScriptExpression_ = new ui::BitBtn(
      this, this,
      At("btScriptExpression", {0, 0, 60, 24}, UiText("DesignerScriptExpression", "Expression...")), nullptr,
      0);
  btScriptExpression_->onClick = [this] { expressionForScript(); };
  // Beside the script rather than on the toolbar, which has no room left in a window of
  // 900 pixels.
  btVariables_ = new ui::BitBtn(
      this, this, At("btVariables", {0, 0, 60, 24}, UiText("DesignerVariablesButton", "Variables...")),
      nullptr, 0);
  btVariables_->onClick = [this] { editVariables(); };
  btExpression_ = new ui::BitBtn(
      this, this, At("btExpression", {0, 0, 30, 24}, UiText("DesignerExpressionButton", "f(x)")), nullptr, 0);
  btExpression_->onClick = [this] { expressionForProperty(); };
  scriptStatus_ = new ui::Label(this, this, At("lbScriptStatus", {0, 0, 280, 16}));
  lbStatus_ = new ui::Label(this, this, At("lbStatus", {0, 0, 400, 16}));
  // A fixed-width font keeps the script's indentation in columns.
  SendMessageW(script_->handle(), WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(ANSI_FIXED_FONT)),
               TRUE);

  props_->onSelect = [this] { propertySelected(); };
  value_->onChange = [this] { valueTyped(); };
  script_->setCaption(doc.model().script);
  // The data is an index into fields_; the headings and the variables carry -1 and cannot be
  // dragged.
  tree_->onBeginDrag = [this](LPARAM data) {
    if (data >= 0) page_->beginFieldDrag(static_cast<int>(data));
  };
  // The keyless way to place a field: it goes to the top left of the band that the selection
  // points to. Without such a band it asks for one instead of guessing, unlike insertObject, which
  // falls back to the first band.
  tree_->onDoubleClick = [this](LPARAM data) {
    if (data < 0) return;
    std::string band = targetBand();
    if (band.empty()) {
      status(UiText("DesignerSelectBandFirst", "Select a band first, or drag the field onto one."));
      return;
    }
    RectF r = *doc.itemRect(band);
    doc.addFieldMemo(r.left, r.top, dataset_, fields_[static_cast<std::size_t>(data)]);
    refresh();
  };
  fillTree();
  onKeyPress = [this](wchar_t& key) { keyPress(key); };
  // The controls get their real sizes before the first refresh, which sets the page's scroll bars.
  layout();
  refresh();
  page_->setFocus();
}

// Makes a toolbar button at `x` showing the first text, then moves `x` past it with a gap of 2: a
// button 60 wide at 4 puts the next at 66. `texts` must hold at least one entry.
ui::BitBtn* DesignerForm::button(const char* name, std::initializer_list<std::string> texts, int& x,
                                 std::function<void()> action) {
  // Wide enough for each of the texts it may show.
  int width = 0;
  for (const std::string& t : texts) width = std::max(width, ui::ButtonWidth(font(), t));
  auto* b = new ui::BitBtn(this, this, At(name, {x, 4, width, 26}, *texts.begin()), nullptr, 0);
  b->onClick = std::move(action);
  x += width + 2;
  toolbar_.push_back(b);
  return b;
}

int DesignerForm::scriptButtonWidth(ui::BitBtn* b, int minWidth) const {
  return ui::ButtonWidth(font(), b->caption(), minWidth);
}

// Places all controls from the client size alone, so it can run again at each WM_SIZE. A client
// width of 1000 puts the panel at 700 and leaves the page 696 pixels.
void DesignerForm::layout() {
  RECT rc;
  GetClientRect(handle(), &rc);
  int w = rc.right, h = rc.bottom;
  int px = std::max(0, w - kPanelWidth);
  // Sizes are held at 0 or more, because in a small window the subtractions below can go negative.
  auto place = [](ui::Control* c, int x, int y, int cw, int ch) {
    if (c && c->handle())
      SetWindowPos(c->handle(), nullptr, x, y, std::max(0, cw), std::max(0, ch),
                   SWP_NOZORDER | SWP_NOACTIVATE);
  };
  int addW = scriptButtonWidth(btAddPage_, 40), deleteW = scriptButtonWidth(btDeletePage_, 40);
  // The tabs get what the two page buttons leave. With px at 700 and buttons of 40 each, the tabs
  // are 612 wide, the buttons stand at 614 and 656, and the row ends at 696, level with the page.
  int tabsW = std::max(0, px - 4 - addW - deleteW - 4);
  place(tabs_, 0, kToolbarHeight, tabsW, kTabsHeight);
  place(btAddPage_, tabsW + 2, kToolbarHeight, addW, kTabsHeight);
  place(btDeletePage_, tabsW + addW + 4, kToolbarHeight, deleteW, kTabsHeight);
  place(page_, 0, kToolbarHeight + kTabsHeight, px - 4, h - kToolbarHeight - kTabsHeight - 22);
  place(lbStatus_, 4, h - 19, px - 8, 16);
  int y = kToolbarHeight;
  int avail = h - kToolbarHeight;
  // Whole-number shares of the height under the toolbar: 600 pixels give 144 to the tree and 180
  // to the property list. The script gets what remains.
  int treeH = avail * 24 / 100, propH = avail * 30 / 100;
  place(tree_, px, y, kPanelWidth - 4, treeH);
  y += treeH + 4;
  place(props_, px, y, kPanelWidth - 4, propH);
  y += propH + 2;
  int exprW = scriptButtonWidth(btExpression_, 30);
  // The box gives way to the button's width: a button of 30 leaves it 262 pixels, and the button
  // then ends 4 pixels short of the panel's right edge.
  place(value_, px, y, kPanelWidth - 8 - exprW, 22);
  place(btExpression_, px + kPanelWidth - 4 - exprW, y - 1, exprW, 24);
  y += 24;
  place(propError_, px, y, kPanelWidth - 4, 16);
  y += 20;
  // The 52 pixels kept free hold a gap of 2, the button row with its spacing (28) and the status
  // line (16), which leaves 6 at the bottom.
  int scriptH = h - y - 52;
  place(script_, px, y, kPanelWidth - 4, scriptH);
  y += scriptH + 2;
  int checkW = scriptButtonWidth(btCheck_), applyW = scriptButtonWidth(btApply_);
  place(btCheck_, px, y, checkW, 24);
  place(btApply_, px + checkW + 4, y, applyW, 24);
  int exprScriptW = scriptButtonWidth(btScriptExpression_);
  place(btScriptExpression_, px + checkW + applyW + 8, y, exprScriptW, 24);
  place(btVariables_, px + checkW + applyW + exprScriptW + 12, y, scriptButtonWidth(btVariables_), 24);
  place(scriptStatus_, px, y + 28, kPanelWidth - 4, 16);
  // The page window may have changed size, and with it the part of the page that fits.
  if (page_) page_->updateScrollBars();
}

// Called once, from the constructor. A field's entry carries its index in fields_ as data;
// headings and variables carry -1, which the drag, double click and insert code take as "no
// field".
void DesignerForm::fillTree() {
  HTREEITEM ds = tree_->add(TVI_ROOT, dataset_, -1);
  for (std::size_t i = 0; i < fields_.size(); ++i) tree_->add(ds, fields_[i], static_cast<LPARAM>(i));
  tree_->expand(ds);
  HTREEITEM vars = tree_->add(TVI_ROOT, UiText("DesignerVariables", "Variables"), -1);
  for (const auto& v : variables_) tree_->add(vars, v, -1);
  tree_->expand(vars);
}

// Brings the controls in line with `doc`, the zoom and the snap setting. It rewrites the status
// line from the selection, so a caller with a message of its own must call status() after
// refresh(), as applyValue and saveTo do.
void DesignerForm::refresh() {
  const auto& sel = doc.selection();
  std::string item = sel.size() == 1 ? sel[0] : "";
  fillProperties();
  std::vector<std::string> pages;
  for (const auto& p : doc.model().pages) pages.push_back(p.name);
  tabs_->setTabs(pages, static_cast<int>(doc.pageIndex()));
  EnableWindow(btUndo_->handle(), doc.canUndo());
  EnableWindow(btRedo_->handle(), doc.canRedo());
  btGrid_->setCaption(snap_ ? UiText("DesignerSnapOn", "Snap on") : UiText("DesignerSnapOff", "Snap off"));
  int percent = static_cast<int>(std::lround(zoom_ * 100));
  std::string title = UiText("DesignerCaption", "Report designer");
  // The caption is built in the order name, file, star for unsaved changes, zoom: "Report designer
  // - a.fr3 * (125%)".
  if (!path_.empty()) title += " - " + path_;
  if (doc.dirty()) title += " *";
  setCaption(title + " (" + std::to_string(percent) + "%)");
  if (sel.empty()) status("");
  else if (sel.size() == 1 && doc.isBand(item))
    status(FormatText(UiText("DesignerBandSelected", "{1} (band)"), {item}));
  else if (sel.size() == 1) status(item);
  else
    status(
        FormatText(UiText("DesignerObjectsSelected", "{1} objects selected"), {std::to_string(sel.size())}));
  // The zoom or the paper size may have changed the extent of the content. The repaint needs no
  // erasing, since the page fills its whole background itself.
  page_->updateScrollBars();
  InvalidateRect(page_->handle(), nullptr, FALSE);
}

// Loads the rows of the page, of the one selected item, or none for several, and keeps the chosen
// property if the item is still the same. The value box is filled again from the document, so text
// typed but not applied is lost here.
void DesignerForm::fillProperties() {
  const auto& sel = doc.selection();
  // With nothing selected the list shows the page's settings.
  std::string item = sel.empty() ? kPageRows : sel.size() == 1 ? sel[0] : "";
  rows_ = item == kPageRows ? doc.pageProperties()
          : item.empty()    ? std::vector<PropertyRow>{}
                            : doc.properties(item);
  std::vector<std::string> lines;
  int selected = -1;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    std::string v = rows_[i].value;
    // For the list alone, where a row is one line; rows_ keeps the value with its line breaks, and
    // the value box gets that one.
    for (auto& c : v)
      if (c == '\n' || c == '\r') c = ' ';
    lines.push_back(PropertyText(rows_[i].key) + " = " + v);
    // The same key on another item does not count, so rowsOf_ still has to hold the previous item
    // at this point; it is replaced after the loop.
    if (rows_[i].key == key_ && EqualsNoCase(item, rowsOf_)) selected = static_cast<int>(i);
  }
  // Without this, a value typed next would go to a property of the new item that nobody has
  // chosen.
  if (!EqualsNoCase(item, rowsOf_)) key_.clear();
  rowsOf_ = item;
  props_->setItems(lines, selected);
  if (selected >= 0) value_->setCaption(rows_[static_cast<std::size_t>(selected)].value);
  else value_->setCaption("");
  propError_->setCaption("");
  enableExpression();
}

void DesignerForm::enableExpression() {
  // The order matters: expressionUse is asked about a real item and a chosen key, not about the
  // page's settings or an empty name.
  bool on = !key_.empty() && !rowsOf_.empty() && rowsOf_ != kPageRows &&
            doc.expressionUse(rowsOf_, key_) != ExpressionUse::None;
  EnableWindow(btExpression_->handle(), on);
}

// Makes the row chosen in the list the current property. Esc in the value box calls it as well, to
// put the stored value back over what was typed.
void DesignerForm::propertySelected() {
  int i = props_->selected();
  if (i < 0 || i >= static_cast<int>(rows_.size())) return;
  key_ = rows_[static_cast<std::size_t>(i)].key;
  value_->setCaption(rows_[static_cast<std::size_t>(i)].value);
  propError_->setCaption("");
  enableExpression();
}

// Tries the text without changing the document, so the reason for a refusal shows while typing.
// applyValue makes the change.
void DesignerForm::valueTyped() {
  if (key_.empty() || rowsOf_.empty()) return;
  auto refused = Refusal([&] {
    if (rowsOf_ == kPageRows) doc.checkPageProperty(key_, value_->caption());
    else doc.checkProperty(rowsOf_, key_, value_->caption());
  });
  propError_->setCaption(refused.value_or(""));
}

// Stores the value box's text in the chosen property. On a refusal the text stays in the box to be
// corrected, and nothing is refreshed.
void DesignerForm::applyValue() {
  if (key_.empty() || rowsOf_.empty()) return;
  auto refused = Refusal([&] {
    if (rowsOf_ == kPageRows) doc.setPageProperty(key_, value_->caption());
    else doc.setProperty(rowsOf_, key_, value_->caption());
  });
  if (refused) return propError_->setCaption(*refused);
  // After a rename rowsOf_ has to follow at once; otherwise refresh() would take the renamed item
  // for a different one and drop the chosen property.
  if (key_ == "Name" && rowsOf_ != kPageRows) rowsOf_ = Trim(value_->caption());
  refresh();
  status(FormatText(UiText("DesignerPropertyChanged", "{1} changed"), {PropertyText(key_)}));
}

// The band itself if one is selected, or else the band on the current page that holds a selected
// object. The first selected name that leads to a band decides. An empty result means none, and
// each caller has its own answer to that.
std::string DesignerForm::targetBand() const {
  for (const auto& n : doc.selection()) {
    if (doc.isBand(n)) return n;
    for (const auto& b : doc.page().bands)
      for (const auto& o : b.objects)
        if (EqualsNoCase(o.name, n)) return b.name;
  }
  return "";
}

Template DesignerForm::current() const {
  Template t = doc.model();
  // A template never saved or opened here keeps the folder it came with.
  if (!path_.empty()) t.folder = std::filesystem::u8path(path_).parent_path().u8string();
  return t;
}

// The picture dialog's filter in the installed language.
std::wstring PictureFilter() {
  return ui::FileFilter({{UiText("DesignerPictureFiles", "Pictures (*.png;*.bmp)"), "*.png;*.bmp"},
                         {UiText("DesignerAllFiles", "All files (*.*)"), "*.*"}});
}

// Picks the band, then makes the object through `insert`. When the page has no band the name stays
// empty and is passed on as it is.
void DesignerForm::insertObject(ObjectKind kind) {
  std::string band = targetBand();
  if (band.empty() && !doc.page().bands.empty()) band = doc.page().bands.front().name;
  // Runs one edit: a refusal goes to the status line, and a success refreshes the designer.
  auto insert = [&](auto&& edit) {
    if (auto refused = Refusal(edit)) return status(*refused);
    refresh();
  };
  // New objects start at the band's top left, or below and right of one already there.
  auto at = [&](double width, double height) { return doc.freePlace(band, {0, 0, width, height}); };
  switch (kind) {
    // `at` is called inside the edit rather than before it, so that a refusal while looking for a
    // free place is reported in the same way.
    case ObjectKind::Memo: return insert([&] { doc.insertMemo(band, at(MmToUnits(25), MmToUnits(5))); });
    case ObjectKind::Line: return insert([&] { doc.insertLine(band, at(MmToUnits(50), 0)); });
    case ObjectKind::Rectangle:
      return insert([&] { doc.insertRectangle(band, at(MmToUnits(30), MmToUnits(15))); });
    case ObjectKind::Barcode: {
      // A barcode may stand without a field: if the tree's choice is not a field, both dataset and
      // field name are left empty.
      LPARAM field = tree_->selectedData();
      bool chosen = field >= 0 && static_cast<std::size_t>(field) < fields_.size();
      std::string name = chosen ? fields_[static_cast<std::size_t>(field)] : "";
      return insert(
          [&] { doc.insertBarcode(band, at(MmToUnits(45), MmToUnits(12)), chosen ? dataset_ : "", name); });
    }
    case ObjectKind::CrossTab:
    case ObjectKind::Chart: {
      LPARAM field = tree_->selectedData();
      bool chosen = field >= 0 && static_cast<std::size_t>(field) < fields_.size();
      // A cross-tab or chart starts from a field where there is one: the chosen one, or else the
      // first in the list.
      std::string name = chosen            ? fields_[static_cast<std::size_t>(field)]
                         : fields_.empty() ? ""
                                           : fields_[0];
      // Stays empty if the insertion is refused, and then no dialog opens.
      std::string inserted;
      insert([&] {
        inserted = kind == ObjectKind::CrossTab
                       ? doc.insertCrossTab(band, at(MmToUnits(80), MmToUnits(20)), dataset_, name)
                       : doc.insertChart(band, at(MmToUnits(100), MmToUnits(60)), dataset_, name);
      });
      // The new object's dialog at once: what it totals is the first thing to choose.
      if (!inserted.empty()) editSummary(inserted);
      return;
    }
    case ObjectKind::Picture: {
      std::wstring filter = PictureFilter();
      std::wstring title = ui::Wide(UiText("DesignerPictureTitle", "Choose the picture"));
      std::string file = ui::AskFileName(handle(), {false, filter.c_str(), L"png", title.c_str()});
      // The file is asked for before the edit begins, so cancelling leaves the document untouched.
      if (file.empty()) return;
      // The picture's name is worked out against the template's folder, the same folder that
      // saveTo passes to moveFolder when the template moves.
      return insert([&] {
        doc.insertPicture(band, at(MmToUnits(30), MmToUnits(30)), PictureFileName(current().folder, file));
      });
    }
  }
}

// The cross-tab or chart `name` of the page being edited; null for anything else.
const ReportObject* SummaryObject(const Document& doc, const std::string& name) {
  const ReportObject* o = doc.object(name);
  return o && (o->kind == ObjectKind::CrossTab || o->kind == ObjectKind::Chart) ? o : nullptr;
}

// Opens the dialog that fits the object's kind and refreshes if it reports a change. Names of
// other objects are ignored, so openObject can pass on whatever was double clicked.
void DesignerForm::editSummary(const std::string& name) {
  const ReportObject* o = SummaryObject(doc, name);
  if (!o) return;
  ExpressionAsker build = [this](const std::string& text) {
    return askExpression(ExpressionUse::Expression, text);
  };
  // `o` points into the document that the dialog edits, so it is not used again afterwards.
  bool changed = o->kind == ObjectKind::CrossTab ? EditCrossTab(doc, name, build)
                                                 : EditChart(doc, name, build);
  if (changed) refresh();
}

void DesignerForm::openObject(const std::string& name) { editSummary(name); }

// The band kinds in the Band... menu's order.
const BandKind kMenuBandKinds[] = {BandKind::ReportTitle, BandKind::PageHeader,   BandKind::GroupHeader,
                                   BandKind::MasterData,  BandKind::GroupFooter,  BandKind::ReportSummary,
                                   BandKind::PageFooter,  BandKind::ColumnHeader, BandKind::ColumnFooter,
                                   BandKind::Child,       BandKind::Overlay};

// Shows a popup menu at the mouse; the chosen entry comes back as its command (WM_COMMAND).
void ShowMenu(HWND owner, const std::vector<std::pair<int, std::string>>& entries) {
  HMENU menu = CreatePopupMenu();
  for (const auto& [command, text] : entries)
    AppendMenuW(menu, MF_STRING, static_cast<UINT_PTR>(command), ui::Wide(text).c_str());
  POINT pt;
  GetCursorPos(&pt);
  // Without TPM_RETURNCMD the choice is posted to the owner as WM_COMMAND, so this function
  // returns before the command runs. Dismissing the menu sends no command.
  TrackPopupMenu(menu, 0, pt.x, pt.y, 0, owner, nullptr);
  DestroyMenu(menu);
}

void DesignerForm::insertBandMenu() {
  std::vector<std::pair<int, std::string>> entries;
  // A band's command is kCmdInsertBand plus the kind's number, so the kind numbered 3 gets
  // kCmdInsertBand + 3. runCommand tests the same sums, and they must not meet another command's
  // number.
  for (BandKind kind : kMenuBandKinds)
    entries.push_back({kCmdInsertBand + static_cast<int>(kind), BandKindText(kind)});
  ShowMenu(handle(), entries);
}

void DesignerForm::objectMenu(const std::string& name) {
  // Objects other than cross-tabs and charts get no menu. The command carries no name; runCommand
  // takes the object from the front of the selection.
  if (const ReportObject* o = SummaryObject(doc, name))
    ShowMenu(handle(), {{kCmdEditObject, FormatText(UiText("DesignerEditSummary", "Edit {1}..."),
                                                    {ObjectKindText(o->kind)})}});
}

void DesignerForm::insertObjectMenu() {
  ShowMenu(handle(), {
                         {kCmdInsertLine, UiText("DesignerInsertLine", "Line")},
                         {kCmdInsertRectangle, UiText("DesignerInsertRectangle", "Rectangle")},
                         {kCmdInsertBarcode, UiText("DesignerInsertBarcode", "Barcode")},
                         {kCmdInsertPicture, UiText("DesignerInsertPicture", "Picture...")},
                         {kCmdInsertCrossTab, UiText("DesignerInsertCrossTab", "Cross-tab...")},
                         {kCmdInsertChart, UiText("DesignerInsertChart", "Chart...")},
                     });
}

// The alignment tools on the selection, the first selected object leading.
void DesignerForm::arrangeMenu() {
  ShowMenu(handle(), {
                         {kCmdAlignLeft, UiText("DesignerAlignLeft", "Align left edges")},
                         {kCmdAlignRight, UiText("DesignerAlignRight", "Align right edges")},
                         {kCmdAlignTop, UiText("DesignerAlignTop", "Align top edges")},
                         {kCmdAlignBottom, UiText("DesignerAlignBottom", "Align bottom edges")},
                         {kCmdAlignCentersX, UiText("DesignerAlignCentersX", "Align centres across")},
                         {kCmdAlignCentersY, UiText("DesignerAlignCentersY", "Align centres down")},
                         {kCmdSameWidth, UiText("DesignerSameWidth", "Same width")},
                         {kCmdSameHeight, UiText("DesignerSameHeight", "Same height")},
                         {kCmdSpaceAcross, UiText("DesignerSpaceAcross", "Space evenly across")},
                         {kCmdSpaceDown, UiText("DesignerSpaceDown", "Space evenly down")},
                         {kCmdBringToFront, UiText("DesignerBringToFront", "Bring to front")},
                         {kCmdSendToBack, UiText("DesignerSendToBack", "Send to back")},
                         {kCmdLock, UiText("DesignerLock", "Lock")},
                         {kCmdUnlock, UiText("DesignerUnlock", "Unlock")},
                     });
}

// Cases that end in break share the refresh at the bottom. Those that return call methods that
// refresh by themselves when something has changed.
void DesignerForm::runCommand(int command) {
  switch (command) {
    case kCmdAlignLeft: doc.alignSelection(AlignEdge::Left); break;
    case kCmdAlignRight: doc.alignSelection(AlignEdge::Right); break;
    case kCmdAlignTop: doc.alignSelection(AlignEdge::Top); break;
    case kCmdAlignBottom: doc.alignSelection(AlignEdge::Bottom); break;
    case kCmdAlignCentersX: doc.alignSelection(AlignEdge::CenterX); break;
    case kCmdAlignCentersY: doc.alignSelection(AlignEdge::CenterY); break;
    case kCmdSameWidth: doc.sizeSelection(true, false); break;
    case kCmdSameHeight: doc.sizeSelection(false, true); break;
    case kCmdSpaceAcross: doc.spaceEvenly(true); break;
    case kCmdSpaceDown: doc.spaceEvenly(false); break;
    case kCmdBringToFront: doc.bringToFront(); break;
    case kCmdSendToBack: doc.sendToBack(); break;
    case kCmdLock: doc.lockSelection(true); break;
    case kCmdUnlock: doc.lockSelection(false); break;
    case kCmdVariables: editVariables(); return;
    case kCmdExpressionBuilder: expressionForProperty(); return;
    case kCmdInsertLine: insertObject(ObjectKind::Line); return;
    case kCmdInsertRectangle: insertObject(ObjectKind::Rectangle); return;
    case kCmdInsertBarcode: insertObject(ObjectKind::Barcode); return;
    case kCmdInsertPicture: insertObject(ObjectKind::Picture); return;
    case kCmdInsertCrossTab: insertObject(ObjectKind::CrossTab); return;
    case kCmdInsertChart: insertObject(ObjectKind::Chart); return;
    case kCmdEditObject:
      if (!doc.selection().empty()) editSummary(doc.selection().front());
      return;
    default: {
      bool band = false;
      // Compares with the listed kinds instead of a range of numbers, so that an unknown command
      // inserts nothing and skips the refresh.
      for (BandKind kind : kMenuBandKinds)
        if (command == kCmdInsertBand + static_cast<int>(kind)) {
          doc.insertBand(kind, MmToUnits(20));
          band = true;
        }
      if (!band) return;
    }
  }
  refresh();
}

// Opens the expression builder with the dataset, fields and variables of this designer. No value
// means that the user gave up, which callers must tell apart from an empty text.
std::optional<std::string> DesignerForm::askExpression(ExpressionUse use, const std::string& text) {
  ExpressionBuilderArgs args;
  // Points at the live model, not a copy, so the document must not be replaced while the dialog is
  // open.
  args.report = &doc.model();
  args.dataset = dataset_;
  args.fields = fields_;
  args.hostVariables = variables_;
  args.use = use;
  args.text = text;
  return AskExpression(args);
}

// Takes one of three ways by the kind of property: a field reference is split into dataset and
// field, a memo text gets a part inserted, and another expression is replaced whole. The last two
// then go through applyValue, as if typed.
void DesignerForm::expressionForProperty() {
  if (key_.empty() || rowsOf_.empty() || rowsOf_ == kPageRows) return;
  ExpressionUse use = doc.expressionUse(rowsOf_, key_);
  if (use == ExpressionUse::None) return;
  // The value box holds one line: the builder's line breaks become blanks.
  auto oneLine = [](std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
  };
  if (use == ExpressionUse::Field) {
    // The memo's field as a reference, and back: DataSet and DataField in one step.
    std::string dataset, field;
    for (const auto& r : rows_) {
      if (r.key == "DataSet") dataset = r.value;
      if (r.key == "DataField") field = r.value;
    }
    // With dataset "Orders" and field "Price" the builder starts from <Orders."Price">; with no
    // field it starts empty.
    auto e = askExpression(use, field.empty() ? "" : "<" + dataset + ".\"" + field + "\">");
    // An answer that cannot be read as a field reference is dropped, as is a cancelled dialog.
    if (!e || !FieldOfExpression(*e, &dataset, &field)) return;
    // Both properties change in a single call, so the memo is not left with a new dataset and an
    // old field.
    if (auto refused = Refusal([&] { doc.setField(rowsOf_, dataset, field); }))
      return propError_->setCaption(*refused);
    refresh();
    status(FormatText(UiText("DesignerPropertyChanged", "{1} changed"), {PropertyText(key_)}));
    return;
  }
  if (use == ExpressionUse::MemoText) {
    // The builder starts empty, because its result joins the text instead of replacing it.
    auto e = askExpression(ExpressionUse::Expression, "");
    if (!e) return;
    std::wstring part = ui::Wide("[" + oneLine(*e) + "]");
    // EM_REPLACESEL overwrites the box's selection or, without one, inserts at the caret. TRUE
    // lets the box's own undo take it back.
    SendMessageW(value_->handle(), EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(part.c_str()));
  } else {
    auto e = askExpression(use, value_->caption());
    if (!e) return;
    value_->setCaption(oneLine(*e));
  }
  // The value passes the same checks as a typed one, and a refusal shows under the box.
  applyValue();
}

// Inserts the built expression at the script's caret. This changes the box and not the document;
// the Apply button does that.
void DesignerForm::expressionForScript() {
  auto e = askExpression(ExpressionUse::Expression, "");
  if (!e) return;
  std::string text;
  for (char c : *e) {
    // A multi-line edit control needs CR LF to break a line, while the builder's text has LF
    // alone. checkScript converts the other way.
    if (c == '\n') text += '\r';
    text += c;
  }
  std::wstring w = ui::Wide(text);
  SendMessageW(script_->handle(), EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(w.c_str()));
  script_->setFocus();
}

void DesignerForm::editVariables() {
  EditVariables(doc,
                [this](const std::string& text) { return askExpression(ExpressionUse::Expression, text); });
  refresh();
}

// Checks the box's text and, if `apply` is set and the script is correct, stores it in the
// document. A faulty script is never stored.
void DesignerForm::checkScript(bool apply) {
  std::string text = script_->caption();
  // The edit control ends its lines in CR LF; the template keeps LF.
  std::string lf;
  // Drops a CR that stands directly before an LF and keeps a lone one: "a", CR, LF, "b" becomes
  // "a", LF, "b".
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lf += text[i];
  ScriptCheck c = CheckScriptText(lf);
  if (!c.ok) {
    scriptStatus_->setCaption(
        apply ? FormatText(UiText("DesignerScriptNotApplied", "Not applied: {1}"), {c.message}) : c.message);
    if (c.line > 0) {
      // Put the caret at the fault.
      LRESULT start = SendMessageW(script_->handle(), EM_LINEINDEX, static_cast<WPARAM>(c.line - 1), 0);
      if (start >= 0) {
        WPARAM at = static_cast<WPARAM>(start + std::max(0, c.column - 1));
        // Equal start and end set the caret without selecting text; EM_SCROLLCARET then brings it
        // into view.
        SendMessageW(script_->handle(), EM_SETSEL, at, static_cast<LPARAM>(at));
        SendMessageW(script_->handle(), EM_SCROLLCARET, 0, 0);
      }
    }
    return;
  }
  if (!apply) {
    scriptStatus_->setCaption(UiText("DesignerScriptCorrect", "The script is correct."));
    return;
  }
  // Until this call, saving and previewing use the script that was applied last.
  doc.setScript(lf);
  scriptStatus_->setCaption(UiText("DesignerScriptApplied", "The script is applied."));
  refresh();
}

// The file dialogs' filter in the installed language: "Name\0*.ext\0...\0".
std::wstring TemplateFilter() {
  return ui::FileFilter({{UiText("DesignerTemplateFiles", "Report template (*.fr3)"), "*.fr3"},
                         {UiText("DesignerAllFiles", "All files (*.*)"), "*.*"}});
}

// Saves under the known name, or asks for one if `askName` is set or there is none yet. True means
// that the file has been written, which confirmDiscard relies on before it lets the document go.
bool DesignerForm::saveTo(bool askName) {
  std::string path = path_;
  if (askName || path.empty()) {
    std::wstring filter = TemplateFilter();
    std::wstring title = ui::Wide(UiText("DesignerSaveTitle", "Save the report template"));
    path = ui::AskFileName(handle(), {true, filter.c_str(), L"fr3", title.c_str()});
    if (path.empty()) return false;
  }
  // Pictures named relative to the old folder are named again for the new one.
  doc.moveFolder(current().folder, std::filesystem::u8path(path).parent_path().u8string());
  // path_ and the saved mark follow the writing; if it throws, neither is touched.
  SaveTemplateToFile(doc.model(), path);
  path_ = path;
  doc.markSaved();
  refresh();
  // After refresh(), which would otherwise replace the message with the selection.
  status(FormatText(UiText("DesignerSaved", "Saved {1}"), {path}));
  return true;
}

// Yes goes on if the file is really saved, so cancelling the file dialog counts as a cancel here
// too. No goes on without saving.
bool DesignerForm::confirmDiscard() {
  if (!doc.dirty()) return true;
  int answer = ui::Application::instance().messageBox(
      UiText("DesignerSaveChanges", "The template has changed. Save the changes to a file?"),
      MB_YESNOCANCEL | MB_ICONQUESTION);
  if (answer == IDYES) return saveTo(false);
  return answer == IDNO;
}

void DesignerForm::openFile() {
  if (!confirmDiscard()) return;
  std::wstring filter = TemplateFilter();
  std::wstring title = ui::Wide(UiText("DesignerOpenTitle", "Open a report template"));
  std::string file = ui::AskFileName(handle(), {false, filter.c_str(), L"fr3", title.c_str()});
  if (file.empty()) return;
  // Read completely before the document is replaced, so a bad file changes nothing.
  Template loaded = LoadTemplateFromFile(file);
  doc.reset(std::move(loaded));
  path_ = file;
  // refresh() does not fill the script box, so a replaced document needs this line; newReport does
  // the same.
  script_->setCaption(doc.model().script);
  refresh();
}

void DesignerForm::newReport() {
  if (!confirmDiscard()) return;
  // Copied before reset() replaces the model. The new report keeps the old one's datasets, so the
  // fields in the tree still fit it.
  std::vector<std::string> datasets = doc.model().datasets;
  if (datasets.empty()) datasets.push_back(dataset_);
  doc.reset(NewReport(datasets));
  // The new report must not be saved over the file of the old one, so the next Save asks for a
  // name.
  path_.clear();
  script_->setCaption(doc.model().script);
  refresh();
}

void DesignerForm::tryClose() {
  // When the application is already ending there is no question about unsaved changes.
  if (ui::Application::instance().terminated() || confirmDiscard()) close();
}

// Puts the selection on the clipboard as Unicode text. With nothing to copy the clipboard is
// neither opened nor emptied.
void DesignerForm::copy() {
  std::string text = doc.copySelection();
  if (text.empty() || !OpenClipboard(handle())) return;
  EmptyClipboard();
  std::wstring w = ui::Wide(text);
  // One character more for the closing zero, which CF_UNICODETEXT requires: 10 characters take 22
  // bytes.
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, (w.size() + 1) * sizeof(wchar_t));
  if (mem) {
    std::copy(w.c_str(), w.c_str() + w.size() + 1, static_cast<wchar_t*>(GlobalLock(mem)));
    GlobalUnlock(mem);
    // Once SetClipboardData succeeds the system owns the memory and it must not be freed here;
    // after a failure it is still ours.
    if (!SetClipboardData(CF_UNICODETEXT, mem)) GlobalFree(mem);
  }
  CloseClipboard();
  status(
      FormatText(UiText("DesignerCopied", "Copied {1} item(s)"), {std::to_string(doc.selection().size())}));
}

void DesignerForm::paste() {
  if (!OpenClipboard(handle())) return;
  std::wstring w;
  if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
    if (auto* p = static_cast<const wchar_t*>(GlobalLock(h))) {
      // The text is copied before the clipboard closes, since the handle belongs to the clipboard
      // and may not be used afterwards.
      w = p;
      GlobalUnlock(h);
    }
  }
  CloseClipboard();
  if (w.empty()) return;
  // The pasted objects go to the selection's band or, without one, to the page's first band, as in
  // insertObject.
  std::string band = targetBand();
  if (band.empty() && !doc.page().bands.empty()) band = doc.page().bands.front().name;
  // The clipboard format is plain text, so text copied in another program reaches this call as
  // well.
  doc.paste(ui::Narrow(w), band);
  refresh();
}

void DesignerForm::zoomBy(double factor) {
  // At 3.5 a step in would give 4.375 and is held at 4.0. A result within 0.02 of 1.0 becomes
  // exactly 1.0, which removes the rounding left by repeated factors.
  zoom_ = std::clamp(zoom_ * factor, 0.25, 4.0);
  if (std::fabs(zoom_ - 1.0) < 0.02) zoom_ = 1.0;
  refresh();
}

// Setting `key` to 0 marks it as used, so the focused control does not get it too. Ctrl+S and
// Ctrl+O work from any control.
void DesignerForm::keyPress(wchar_t& key) {
  ui::Control* active = activeControl();
  switch (key) {
    case 0x13:
      key = 0;
      saveTo(false);
      break;  // Ctrl+S
    case 0x0F:
      key = 0;
      openFile();
      break;  // Ctrl+O
    case L'\r':
      // Elsewhere Enter passes through, so that it can still break a line in the script box.
      if (active == value_) {
        key = 0;
        applyValue();
      }
      break;
    case 0x1B:
      if (active == value_) {  // Esc: back to the value as it is
        key = 0;
        propertySelected();
      }
      break;
  }
}

LRESULT DesignerForm::handleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_SIZE: layout(); return 0;
    // Notifications from controls carry the sender's window in lParam and are left to WinForm.
    case WM_COMMAND:
      // A menu's command: no control sent it.
      if (lParam == 0 && HIWORD(wParam) == 0) {
        runCommand(LOWORD(wParam));
        return 0;
      }
      break;
    // The window's close box asks about unsaved changes just as the Close button does. Returning 0
    // keeps the default handling from destroying the window first.
    case WM_CLOSE: tryClose(); return 0;
    case WM_GETMINMAXINFO: {
      auto* mm = reinterpret_cast<MINMAXINFO*>(lParam);
      // The smallest size of the whole window, frame included, that dragging its border allows.
      mm->ptMinTrackSize = {700, 480};
      return 0;
    }
  }
  return WinForm::handleMessage(msg, wParam, lParam);
}

}  // namespace

// Returns whether the template differs from what it was when the window opened; false at once if
// the application is ending.
bool RunDesigner(Template& report, const std::vector<std::string>& fieldNames,
                 const std::vector<std::string>& variableNames,
                 std::function<void(const Template&)> previewCallback) {
  ui::Application& app = ui::Application::instance();
  if (app.terminated()) return false;
  // A template without pages has nothing to show, so it is replaced by a new report that keeps its
  // datasets.
  if (report.pages.empty())
    report = NewReport(report.datasets.empty() ? std::vector<std::string>{"frxDBDataset1"} : report.datasets);
  ui::ActivationScope scope;
  // Taken after an empty template has been filled in, so opening and closing the designer on one
  // does not by itself count as a change.
  Template before = report;
  auto form = std::make_unique<DesignerForm>(report, fieldNames, variableNames, std::move(previewCallback));
  // Blocks until the designer is closed. The form must still exist afterwards, because the result
  // is read from it before it is destroyed.
  form->showModal();
  // The caller's report object takes every change, saved to a file or not.
  report = form->current();
  form.reset();
  return !(report == before);
}

}  // namespace kw::report
