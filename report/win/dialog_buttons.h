// The row of closing buttons that the report's small dialogs share (OK and Cancel, Export
// and Cancel, Close): alike in size and spacing in either language, with Esc as the last.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ui/win/controls.h"
#include "ui/win/form.h"

namespace kw::report {

struct DialogButton {
  const char* name;  // the window name, for tools and tests
  std::string text;
  std::function<void()> onClick;
};

// Puts `buttons` in a row at `top` whose last one ends at `right`: each as wide as the
// widest text needs (at least 80 pixels), 28 high, 8 apart, in the tab order from
// `firstTab` on (-1: the order of creation). Esc in the form does what the last one does.
std::vector<ui::BitBtn*> AddDialogButtons(ui::WinForm& form, int right, int top,
                                          std::vector<DialogButton> buttons, int firstTab = -1);

}  // namespace kw::report
