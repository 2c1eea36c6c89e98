/*
 * Runs a modal form around one multi-line edit and hands its text back through the caller's
 * string. The text is converted to the edit's line format on the way in and back on the way out.
 * The OK handler stores the result before it closes the form, and AskText reads it once showModal
 * returns.
 */
#include "report/win/text_dialog.h"

#include <windows.h>

#include <algorithm>

#include "base/ui_text.h"
#include "report/win/dialog_buttons.h"
#include "report/win/window_font.h"
#include "ui/win/activation.h"
#include "ui/win/common_controls.h"
#include "ui/win/controls.h"
#include "ui/win/form.h"

namespace kw::report {
namespace {

using ui::At;

ui::FormArgs TextArgs(const std::string& caption) {
  ui::FormArgs a;
  a.name = "EditTextForm";
  a.typeName = "TEditTextDialog";
  a.caption = caption;
  a.clientWidth = 400;
  a.clientHeight = 200;
  a.font = ReportWindowFont();
  a.keyPreview = true;
  return a;
}

class TextForm : public ui::WinForm {
 public:
  TextForm(const std::string& caption, const std::string& text) : ui::WinForm(nullptr, TextArgs(caption)) {
    edit_ = new ui::Edit(this, this, At("edObjectText", {10, 10, 380, 136}, "", 0), true);
    edit_->setCaption(ui::ToEditLines(text));
    AddDialogButtons(*this, 390, 160,
                     {{"btEditOk", UiText("PreviewEditOk", "OK"),
                       [this] {
                         result = ui::FromEditLines(edit_->caption());
                         accepted = true;
                         close();
                       }},
                      {"btEditCancel", UiText("PreviewEditCancel", "Cancel"), [this] { close(); }}},
                     1);
  }

  // Set only by the OK handler, so closing the form in another way counts as a cancel.
  bool accepted = false;
  std::string result;

 private:
  ui::Edit* edit_;
};

}  // namespace

bool AskText(const std::string& caption, std::string* text) {
  ui::ActivationScope scope;
  TextForm form(caption, *text);
  form.showModal();
  // The caller's string is written only past this point; a cancel leaves it as it was.
  if (!form.accepted) return false;
  *text = form.result;
  return true;
}

}  // namespace kw::report
