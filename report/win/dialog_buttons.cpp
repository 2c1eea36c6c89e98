/*
 * Lays out a dialog's closing buttons as a right-aligned row of equal widths and routes Esc to the
 * last one.
 */
#include "report/win/dialog_buttons.h"

#include <algorithm>

#include "ui/win/window.h"

namespace kw::report {

std::vector<ui::BitBtn*> AddDialogButtons(ui::WinForm& form, int right, int top,
                                          std::vector<DialogButton> buttons, int firstTab) {
  constexpr int kMinWidth = 80, kGap = 8, kHeight = 28;
  int width = kMinWidth;
  for (const auto& b : buttons) width = std::max(width, ui::TextWidth(form.font(), b.text) + 24);
  int n = static_cast<int>(buttons.size());
  // Works back from the right edge: two buttons 80 wide with right at 450 start at 282 and 370, so
  // the last ends at 450.
  int x = right - n * width - (n - 1) * kGap;
  std::vector<ui::BitBtn*> made;
  for (int i = 0; i < n; ++i) {
    auto& b = buttons[static_cast<std::size_t>(i)];
    int tab = firstTab < 0 ? -1 : firstTab + i;
    auto* button =
        new ui::BitBtn(&form, &form, ui::At(b.name, {x, top, width, kHeight}, b.text, tab), nullptr, 0);
    button->onClick = std::move(b.onClick);
    made.push_back(button);
    x += width + kGap;
  }
  if (!made.empty()) {
    ui::BitBtn* last = made.back();
    // Takes the form's single key handler, replacing one set earlier. Zeroing the key marks it as
    // handled.
    form.onKeyPress = [last](wchar_t& key) {
      if (key != 0x1B) return;
      key = 0;
      last->click();
    };
  }
  return made;
}

}  // namespace kw::report
