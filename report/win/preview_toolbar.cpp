/*
 * Builds the preview's row of buttons and boxes from a table and later moves them to fit the
 * window. The constructor adds one placed_ entry for each table line, and the other methods pair
 * the two by index, so both must keep the same length and order. The places stored are those of
 * the single row made at the start; layout() works from them afresh at each call and moves just
 * the windows.
 */
#include "report/win/preview_toolbar.h"

#include <windows.h>

#include <string>

#include "base/ui_text.h"

namespace kw::report {

using C = PreviewCommand;
constexpr WhilePreparing kWaits = WhilePreparing::Disabled;
constexpr WhilePreparing kOn = WhilePreparing::Enabled;

// clang-format off
const std::vector<PreviewTool> kPreviewTools = {
    // name             text key              text            width  command         while preparing  group
    {"btPrint",         "PreviewPrint",       "Print",        44,    C::Print,       kWaits},
    {"btPageSetup",     "PreviewSetup",       "Setup",        44,    C::PageSetup,   kWaits},
    {"btExport",        "PreviewExport",      "Export",       44,    C::Export,      kWaits},
    {"btQuickExport",   "PreviewQuickExport", "Quick export", 44,    C::QuickExport, kWaits},
    {"btZoomIn",        nullptr,              "+",            26,    C::ZoomIn,      kOn,             true},
    {"btZoomOut",       nullptr,              "-",            26,    C::ZoomOut},
    {"btWholePage",     "PreviewPage",        "Page",         40,    C::WholePage},
    {"btPageWidth",     "PreviewWidth",       "Width",        40,    C::PageWidth},
    {"btZoom100",       nullptr,              "100%",         40,    C::Zoom100},
    {"btFirst",         nullptr,              "|<",           28,    C::First,       kOn,             true},
    {"btPrior",         nullptr,              "<",            28,    C::Prior},
    {"edPage",          nullptr,              nullptr,        56,    C::None,        kOn,             false, ToolKind::PageBox},
    {"lbPageCount",     nullptr,              nullptr,        0,     C::None,        kOn,             false, ToolKind::PageCount},
    {"btNext",          nullptr,              ">",            28,    C::Next},
    {"btLast",          nullptr,              ">|",           28,    C::Last},
    {"edFind",          nullptr,              nullptr,        120,   C::None,        kOn,             true,  ToolKind::FindBox},
    {"btFind",          "PreviewFind",        "Find",         40,    C::Find},
    {"btOutline",       "PreviewOutline",     "Outline",      44,    C::Outline,     kOn,             true},
    {"btTools",         "PreviewTools",       "Tools",        44,    C::Tools},
    {"btSave",          "PreviewSave",        "Save",         40,    C::Save,        kWaits,          true},
    {"btOpen",          "PreviewOpen",        "Open",         40,    C::Open,        kWaits},
    {"btClosePreview",  "PreviewClose",       "Close",        44,    C::Close,       kOn,             true},
};
// clang-format on

namespace {

using ui::At;

// Spacing in a row: after a button, after a box or the count, and the extra gap between
// groups (layout() tells groups apart by it).
constexpr int kButtonSpacing = 2, kBoxSpacing = 4, kGroupGap = 6;

}  // namespace

// `x` runs along the row as the left edge of the next tool. Labels are measured with the form's
// font, so that font has to be set before the toolbar is made.
PreviewToolbar::PreviewToolbar(ui::WinForm* form, std::function<void(PreviewCommand)> run) {
  int x = 4;
  for (const PreviewTool& t : kPreviewTools) {
    if (t.groupStart) x += kGroupGap;
    ui::Control* control = nullptr;
    ui::Bounds bounds;
    switch (t.kind) {
      case ToolKind::Button: {
        // The test for a null key comes first because signs such as "+" have no translation to
        // look up.
        std::string text = t.textKey ? UiText(t.textKey, t.text) : t.text;
        int width = ui::ButtonWidth(form->font(), text, t.width);
        auto* b = new ui::BitBtn(form, form, At(t.name, {x, 4, width, 26}, text), nullptr, 0);
        // Both captures are copies: the handler is called long after the parameter `run` is gone.
        b->onClick = [run, command = t.command] { run(command); };
        control = b;
        bounds = b->bounds();
        break;
      }
      case ToolKind::PageBox:
      case ToolKind::FindBox: {
        // The page box and the find box differ just in the table's width and in the member that
        // remembers them.
        auto* e = new ui::MaskEdit(form, form, At(t.name, {x, 6, t.width, 22}));
        (t.kind == ToolKind::PageBox ? pageBox_ : findBox_) = e;
        control = e;
        bounds = e->bounds();
        break;
      }
      case ToolKind::PageCount: {
        // Room for the widest count the label shows: "of" and seven digits in this
        // language, and the mark of a count still growing.
        std::string widest = FormatText(UiText("PreviewPageOfSoFar", "of {1}…"), {"8888888"});
        // The table's width of 0 is not used for this tool. The place is reserved once for the
        // longest text, so a growing count moves nothing after it.
        int width = ui::TextWidth(form->font(), widest) + 4;
        pageCount_ = new ui::Label(
            form, form, At(t.name, {x, 9, width, 16}, FormatText(UiText("PreviewPageOf", "of {1}"), {"0"})));
        control = pageCount_;
        bounds = {x, 9, width, 16};
        break;
      }
    }
    // Runs for every kind of tool, boxes and label included; leaving one out would shift the index
    // that ties placed_ to the table.
    placed_.push_back({control, bounds});
    x += bounds.width + (t.kind == ToolKind::Button ? kButtonSpacing : kBoxSpacing);
  }
}

// Each button's command stands once in the table. None stands for several tools, and asking for it
// gives the first of them, the page box; a command without a tool gives nullptr.
ui::Control* PreviewToolbar::tool(PreviewCommand command) const {
  for (std::size_t i = 0; i < kPreviewTools.size(); ++i)
    if (kPreviewTools[i].command == command) return placed_[i].control;
  return nullptr;
}

// Tools that do not wait are left untouched, so an enabled state set on them elsewhere survives.
void PreviewToolbar::setPreparing(bool preparing) {
  for (std::size_t i = 0; i < kPreviewTools.size(); ++i)
    if (kPreviewTools[i].whilePreparing == WhilePreparing::Disabled)
      placed_[i].control->setEnabled(!preparing);
}

// Takes one group at a time, from `i` up to the next groupStart. `x` is the right edge of what the
// current row holds so far, and 4 means the row is still empty.
int PreviewToolbar::layout(int width) {
  int row = 0, x = 4;
  for (std::size_t i = 0; i < placed_.size();) {
    std::size_t end = i + 1;
    while (end < placed_.size() && !kPreviewTools[end].groupStart) ++end;
    int span = placed_[end - 1].row.left + placed_[end - 1].row.width - placed_[i].row.left;
    // The space before the group in the original row, 8 after a button (2 of spacing and 6 between
    // groups). The first group has none.
    int gap = i ? placed_[i].row.left - (placed_[i - 1].row.left + placed_[i - 1].row.width) : 0;
    // In a width of 400, a group of 100 after x = 300 would end at 408, past 396, and so wraps. A
    // group too wide for any row stays on an empty one, which avoids blank rows.
    if (x > 4 && x + gap + span > width - 4) {
      ++row;
      x = 4;
      gap = 0;
    }
    // One shift for the whole group keeps its inner spacing: a group made at 500 that starts a new
    // row moves by -496.
    int shift = x + gap - placed_[i].row.left;
    for (; i < end; ++i) {
      const ui::Bounds& b = placed_[i].row;
      SetWindowPos(placed_[i].control->handle(), nullptr, b.left + shift, b.top + row * kRowStep, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    x = placed_[end - 1].row.left + placed_[end - 1].row.width + shift;
  }
  // One row gives 34, two rows 64.
  return kHeight + row * kRowStep;
}

}  // namespace kw::report
