/*
 * Shows the document's variables in a modal form where add, change and delete go straight to the
 * document, so there is a Close button but no OK or Cancel. The three edits share one checked
 * path, which shows a refusal in the error label or rebuilds the list from the model. A row's
 * number is also the index of its variable in the model, which is how a selection finds its name
 * and expression.
 */
#include "report/win/variables_dialog.h"

#include <windows.h>

#include <algorithm>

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

constexpr int kWidth = 460;
constexpr int kMargin = 8;

ui::FormArgs VariablesFormArgs() {
  ui::FormArgs a;
  a.name = "VariablesForm";
  a.typeName = "TVariablesEditor";
  a.caption = UiText("VariablesCaption", "Variables of the report");
  a.clientWidth = kWidth;
  a.clientHeight = 306;
  a.font = ReportWindowFont();
  a.keyPreview = true;
  return a;
}

class VariablesForm : public ui::WinForm {
 public:
  VariablesForm(Document& doc, const std::function<std::optional<std::string>(const std::string&)>& build)
      : ui::WinForm(nullptr, VariablesFormArgs()), doc_(doc), build_(build) {
    int inner = kWidth - 2 * kMargin;
    list_ = new ui::ListBox(this, this, At("lbVariables", {kMargin, kMargin, inner, 170}));
    list_->onSelect = [this] { chosen(); };
    // Top of the next row, moved down as rows are added: the list ends at 8 + 170 = 178, so the
    // name row starts at 184. The button row comes to 184 + 28 + 30 + 26 = 268 and ends at 296,
    // within the client height of 306.
    int y = kMargin + 176;
    std::string nameText = UiText("VariablesName", "Name"),
                exprText = UiText("VariablesExpression", "Expression");
    // The wider of the two translated captions sets the column, so both edits start at the same x.
    int labelW = std::max(ui::TextWidth(font(), nameText), ui::TextWidth(font(), exprText)) + 8;
    new ui::Label(this, this, At("lbVariableNameTitle", {kMargin, y + 3, labelW, 16}, nameText));
    name_ = new ui::Edit(this, this, At("edVariableName", {kMargin + labelW, y, inner - labelW, 22}), false);
    y += 28;
    new ui::Label(this, this, At("lbVariableExpressionTitle", {kMargin, y + 3, labelW, 16}, exprText));
    std::string builderText = UiText("VariablesBuilder", "Expression...");
    int bw = ui::ButtonWidth(font(), builderText, 80);
    expression_ = new ui::Edit(
        this, this, At("edVariableExpression", {kMargin + labelW, y, inner - labelW - bw - 4, 22}), false);
    auto* builder = new ui::BitBtn(
        this, this, At("btVariableExpression", {kWidth - kMargin - bw, y - 1, bw, 24}, builderText), nullptr,
        0);
    builder->onClick = [this] { buildExpression(); };
    y += 30;
    error_ = new ui::Label(this, this, At("lbVariableError", {kMargin, y, inner, 16}));
    error_->setTextColor(RGB(192, 0, 0));
    y += 26;
    int x = kMargin;
    // Places buttons from left to right in the order of the calls by advancing x. It captures
    // locals by reference, so it may run only inside the constructor; the stored actions capture
    // just this.
    auto button = [&](const char* name, const std::string& text, std::function<void()> action) {
      int w = ui::ButtonWidth(font(), text, 80);
      auto* b = new ui::BitBtn(this, this, At(name, {x, y, w, 28}, text), nullptr, 0);
      b->onClick = std::move(action);
      x += w + 6;
      return b;
    };
    button("btVariableAdd", UiText("VariablesAdd", "Add"), [this] {
      edit([this] { doc_.addVariable(name_->caption(), expression_->caption()); }, name_->caption());
    });
    button("btVariableChange", UiText("VariablesChange", "Change"), [this] {
      // The old name comes from the selected row and the new one from the edit, so a variable can
      // be renamed.
      std::string was = chosenName();
      if (was.empty()) return;
      edit([&] { doc_.changeVariable(was, name_->caption(), expression_->caption()); }, name_->caption());
    });
    button("btVariableDelete", UiText("VariablesDelete", "Delete"), [this] {
      std::string was = chosenName();
      if (was.empty()) return;
      // The empty name asks for no row to be chosen after the delete.
      edit([&] { doc_.deleteVariable(was); }, "");
    });
    AddDialogButtons(*this, kWidth - kMargin, y,
                     {{"btVariablesClose", UiText("VariablesClose", "Close"), [this] { close(); }}});
    fill("");
  }

 private:
  // Empty when no row is chosen, which Change and Delete take as nothing to do.
  std::string chosenName() const {
    int i = list_->selected();
    const auto& vars = doc_.model().variables;
    return i >= 0 && i < static_cast<int>(vars.size()) ? vars[static_cast<std::size_t>(i)].name : "";
  }

  void chosen() {
    int i = list_->selected();
    const auto& vars = doc_.model().variables;
    // With no valid row the edits keep what was typed.
    if (i < 0 || i >= static_cast<int>(vars.size())) return;
    name_->setCaption(vars[static_cast<std::size_t>(i)].name);
    expression_->setCaption(vars[static_cast<std::size_t>(i)].expression);
    error_->setCaption("");
  }

  // The rows, with the variable named `select` chosen.
  void fill(const std::string& select) {
    std::vector<std::string> rows;
    int selected = -1;
    for (const auto& v : doc_.model().variables) {
      // Matches typed text such as " total " to a variable named "Total", ignoring case and outer
      // blanks; without a match the selection stays -1.
      if (EqualsNoCase(v.name, Trim(select))) selected = static_cast<int>(rows.size());
      rows.push_back(v.name + " = " + v.expression);
    }
    list_->setItems(rows, selected);
  }

  // One checked edit of the document; its error shows and changes nothing.
  void edit(const std::function<void()>& change, const std::string& select) {
    // On a refusal the list is not refilled and the edits keep their text, so the user can correct
    // it and try again.
    if (auto refused = Refusal(change)) return error_->setCaption(*refused);
    error_->setCaption("");
    fill(select);
  }

  void buildExpression() {
    // The builder is optional. Its result goes only into the edit; the document changes when Add
    // or Change is pressed.
    if (!build_) return;
    // The box holds one line: the builder's line breaks become blanks.
    if (auto text = build_(expression_->caption())) {
      std::string line = *text;
      std::replace(line.begin(), line.end(), '\n', ' ');
      expression_->setCaption(line);
    }
  }

  // Both references must outlive the form, which holds because EditVariables keeps the form on its
  // stack while the caller's arguments live.
  Document& doc_;
  const std::function<std::optional<std::string>(const std::string&)>& build_;
  ui::ListBox* list_ = nullptr;
  ui::Edit* name_ = nullptr;
  ui::Edit* expression_ = nullptr;
  ui::Label* error_ = nullptr;
};

}  // namespace

void EditVariables(Document& doc,
                   const std::function<std::optional<std::string>(const std::string&)>& buildExpression) {
  ui::ActivationScope scope;
  VariablesForm form(doc, buildExpression);
  form.showModal();
}

}  // namespace kw::report
