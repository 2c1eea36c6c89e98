/*
 * Shows a modal form with three lists, an edit box and a checker, and hands back the text once it
 * parses. AskExpression builds the form, runs it and reads `result`, which the OK handler sets
 * after check() passes. Selecting a row goes through chosen(), which records the list in list_;
 * chosenItem() turns that and the box's row into the entry that the help line and insertChosen()
 * use. The edit box holds CR LF text while the checker and the caller use "\n", so text is
 * converted on each crossing, and an error's byte offset has to be mapped to a caret position.
 */
#include "report/win/expression_dialog.h"

#include <windows.h>

#include <algorithm>

#include "base/ui_text.h"
#include "report/win/dialog_buttons.h"
#include "report/win/window_font.h"
#include "ui/win/activation.h"
#include "ui/win/app.h"
#include "ui/win/common_controls.h"
#include "ui/win/controls.h"
#include "ui/win/form.h"

namespace kw::report {
namespace {

using ui::At;

constexpr int kMargin = 8;
constexpr int kListHeight = 190;
constexpr int kListGap = 6;
const int kListWidths[] = {170, 170, 250};

// The edit control's position (UTF-16 units of its CR LF text) of a byte of `text`.
int EditPosition(const std::string& text, std::size_t byte) {
  // The part before the byte is converted just as the whole text is, so its length is the
  // position: in "a\nb", byte 2 follows "a\r\n" and gives 3. An offset past the end gives the end.
  return static_cast<int>(ui::Wide(ui::ToEditLines(text.substr(0, std::min(byte, text.size())))).size());
}

// Each list adds its width and a gap, and the gap after the last one is taken off again: 16 + 176
// + 176 + 256 - 6 = 618.
int ClientWidth() {
  int w = 2 * kMargin;
  for (int lw : kListWidths) w += lw + kListGap;
  return w - kListGap;
}

ui::FormArgs BuilderFormArgs() {
  ui::FormArgs a;
  a.name = "ExpressionBuilderForm";
  a.typeName = "TExpressionBuilder";
  a.caption = UiText("BuilderCaption", "Expression builder");
  a.clientWidth = ClientWidth();
  a.clientHeight = 440;
  a.font = ReportWindowFont();
  a.keyPreview = true;
  return a;
}

class BuilderForm : public ui::WinForm {
 public:
  explicit BuilderForm(const ExpressionBuilderArgs& args)
      : ui::WinForm(nullptr, BuilderFormArgs()), use_(args.use) {
    // A null report is replaced by an empty template, which lives until the constructor ends.
    const Template empty;
    const Template& tpl = args.report ? *args.report : empty;
    lists_[0].items = BuilderFields(args.dataset, args.fields);
    lists_[1].items = BuilderVariables(tpl, args.hostVariables);
    lists_[2].items = BuilderFunctions(tpl);
    const char* names[] = {"lbBuilderFields", "lbBuilderVariables", "lbBuilderFunctions"};
    const char* titleNames[] = {"lbBuilderFieldsTitle", "lbBuilderVariablesTitle", "lbBuilderFunctionsTitle"};
    const std::string titles[] = {UiText("BuilderFields", "Fields"), UiText("BuilderVariables", "Variables"),
                                  UiText("BuilderFunctions", "Functions")};
    int x = kMargin;
    for (int i = 0; i < 3; ++i) {
      new ui::Label(this, this, At(titleNames[i], {x, kMargin, kListWidths[i], 16}, titles[i]));
      List& l = lists_[i];
      l.box = new ui::ListBox(this, this, At(names[i], {x, kMargin + 18, kListWidths[i], kListHeight}));
      // The labels keep the order of `items`, because chosenItem() uses the selected row as the
      // index into it.
      std::vector<std::string> labels;
      for (const auto& item : l.items) labels.push_back(item.label);
      l.box->setItems(labels, -1);
      // `i` is captured by value, so each box reports its own list.
      l.box->onSelect = [this, i] { chosen(i); };
      x += kListWidths[i] + kListGap;
    }
    int y = kMargin + 18 + kListHeight + 4;
    help_ = new ui::Label(this, this, At("lbBuilderHelp", {kMargin, y, ClientWidth() - 2 * kMargin, 16}));
    y += 22;
    std::string insertText = UiText("BuilderInsert", "Insert");
    auto* insert = new ui::BitBtn(
        this, this,
        At("btBuilderInsert", {kMargin, y, ui::ButtonWidth(font(), insertText, 80), 26}, insertText), nullptr,
        0);
    insert->onClick = [this] { insertChosen(); };
    y += 34;
    new ui::Label(
        this, this,
        At("lbBuilderExpression", {kMargin, y, 200, 16}, UiText("BuilderExpression", "Expression")));
    y += 18;
    edit_ = new ui::Edit(this, this, At("edExpression", {kMargin, y, ClientWidth() - 2 * kMargin, 80}), true);
    edit_->setCaption(ui::ToEditLines(args.text));
    // A verdict holds only for the text it was given for, so an edit clears it. The handler is set
    // after the starting text, while status_ is still null.
    edit_->onChange = [this] { status_->setCaption(""); };
    y += 86;
    status_ = new ui::Label(this, this, At("lbBuilderStatus", {kMargin, y, ClientWidth() - 2 * kMargin, 16}));
    y += 24;
    std::string checkText = UiText("BuilderCheck", "Check");
    int cw = ui::ButtonWidth(font(), checkText, 80);
    auto* check =
        new ui::BitBtn(this, this, At("btBuilderCheck", {kMargin, y, cw, 28}, checkText), nullptr, 0);
    check->onClick = [this] { this->check(); };
    AddDialogButtons(*this, ClientWidth() - kMargin, y,
                     {{"btBuilderOk", UiText("BuilderOk", "OK"),
                       [this] {
                         // The text may have changed since the last Check, so it is parsed again;
                         // on an error the form stays open with the message shown.
                         if (!this->check()) return;
                         result = ui::FromEditLines(edit_->caption());
                         close();
                       }},
                      {"btBuilderCancel", UiText("BuilderCancel", "Cancel"), [this] { close(); }}});
    edit_->setFocus();
  }

  // Empty unless OK was accepted, so closing the form in another way counts as cancelling.
  std::optional<std::string> result;

 protected:
  LRESULT handleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override {
    // A double click in a list inserts its entry.
    if (msg == WM_COMMAND && HIWORD(wParam) == LBN_DBLCLK) {
      for (int i = 0; i < 3; ++i)
        if (reinterpret_cast<HWND>(lParam) == lists_[i].box->handle()) {
          chosen(i);
          insertChosen();
          return 0;
        }
    }
    return WinForm::handleMessage(msg, wParam, lParam);
  }

 private:
  struct List {
    ui::ListBox* box = nullptr;
    std::vector<BuilderItem> items;
  };

  // Null until a list was chosen, or when its box has no selected row. The pointer goes into
  // `items`, which is filled only in the constructor.
  const BuilderItem* chosenItem() const {
    if (list_ < 0) return nullptr;
    const List& l = lists_[list_];
    int i = l.box->selected();
    return i >= 0 && i < static_cast<int>(l.items.size()) ? &l.items[static_cast<std::size_t>(i)] : nullptr;
  }

  // One entry is chosen at a time: the others' selections go.
  void chosen(int list) {
    list_ = list;
    // LB_SETCURSEL with -1 clears a selection and sends no LBN_SELCHANGE, so this does not come
    // back into chosen().
    for (int i = 0; i < 3; ++i)
      if (i != list) SendMessageW(lists_[i].box->handle(), LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    const BuilderItem* item = chosenItem();
    help_->setCaption(item ? item->description : "");
  }

  void insertChosen() {
    const BuilderItem* item = chosenItem();
    if (!item) return;
    // The start is read before the replacement, which moves the selection behind the new text.
    DWORD start = 0;
    SendMessageW(edit_->handle(), EM_GETSEL, reinterpret_cast<WPARAM>(&start), 0);
    std::wstring text = ui::Wide(item->insert);
    SendMessageW(edit_->handle(), EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(text.c_str()));
    // `caret` counts bytes of the inserted text and is converted to UTF-16 units: "Sum()" with
    // caret 4, inserted at 5, leaves the caret at 9, between the parentheses.
    int caret = static_cast<int>(start) +
                static_cast<int>(ui::Wide(item->insert.substr(0, item->caret)).size());
    SendMessageW(edit_->handle(), EM_SETSEL, static_cast<WPARAM>(caret), static_cast<LPARAM>(caret));
    edit_->setFocus();
  }

  // Says whether the expression is right; on an error the caret goes to its place.
  bool check() {
    std::string text = ui::FromEditLines(edit_->caption());
    ExpressionCheck c = CheckExpression(text, use_);
    status_->setTextColor(c.ok ? RGB(0, 110, 0) : RGB(192, 0, 0));
    status_->setCaption(c.message);
    // An error without a line has no place to show, so the caret stays where the user left it.
    if (!c.ok && c.line > 0) {
      int at = EditPosition(text, c.offset);
      edit_->setFocus();
      SendMessageW(edit_->handle(), EM_SETSEL, static_cast<WPARAM>(at), static_cast<LPARAM>(at));
      // EM_SETSEL does not scroll by itself, and the error may lie outside the visible lines.
      SendMessageW(edit_->handle(), EM_SCROLLCARET, 0, 0);
    }
    return c.ok;
  }

  ExpressionUse use_;
  List lists_[3];
  int list_ = -1;
  ui::Label* help_ = nullptr;
  ui::Label* status_ = nullptr;
  ui::Edit* edit_ = nullptr;
};

}  // namespace

std::optional<std::string> AskExpression(const ExpressionBuilderArgs& args) {
  // Declared before the form, so that it is still there while the form is destroyed.
  ui::ActivationScope scope;
  BuilderForm form(args);
  form.showModal();
  return form.result;
}

}  // namespace kw::report
