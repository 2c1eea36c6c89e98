// The preview's toolbar as one table: each tool's window name, text (a language key with its
// built-in English, or a sign alike in every language), width, command and whether it waits
// for the pages being prepared. The tools are created from the table in one row, disabled
// and enabled by walking it, and wrapped into rows by layout().
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "ui/win/controls.h"
#include "ui/win/form.h"

namespace kw::report {

enum class PreviewCommand {
  None,  // the boxes and the page count: Enter in a box is the window's key
  Print,
  PageSetup,
  Export,
  QuickExport,
  ZoomIn,
  ZoomOut,
  WholePage,
  PageWidth,
  Zoom100,
  First,
  Prior,
  Next,
  Last,
  Find,
  Outline,
  Tools,
  Save,
  Open,
  Close,
};

enum class ToolKind { Button, PageBox, PageCount, FindBox };

// While the pages are being prepared: a tool that must wait for the end is disabled.
enum class WhilePreparing { Enabled, Disabled };

struct PreviewTool {
  const char* name;
  const char* textKey;  // nullptr: `text` is a sign, shown as it is
  const char* text;     // the built-in English text
  int width;            // a button's least width (it grows with its text); a box's width
  PreviewCommand command;
  WhilePreparing whilePreparing = WhilePreparing::Enabled;
  bool groupStart = false;  // a wider gap before it; rows wrap only between groups
  ToolKind kind = ToolKind::Button;
};

extern const std::vector<PreviewTool> kPreviewTools;

class PreviewToolbar {
 public:
  // The height of the toolbar on one row, and what each further row adds.
  static constexpr int kHeight = 34;
  static constexpr int kRowStep = 30;

  // Creates the tools on `form` in one row; a button's click runs `run` with its command.
  PreviewToolbar(ui::WinForm* form, std::function<void(PreviewCommand)> run);

  ui::MaskEdit* pageBox() const { return pageBox_; }
  ui::Label* pageCount() const { return pageCount_; }
  ui::MaskEdit* findBox() const { return findBox_; }
  ui::Control* tool(PreviewCommand command) const;

  // Disables the tools that wait for the pages, or enables them again.
  void setPreparing(bool preparing);
  // Wraps the groups into as many rows as a client `width` wide needs, so that longer texts
  // of another language never push a tool out of reach; returns the toolbar's height.
  int layout(int width);

 private:
  // The tools as created in one row, in the table's order.
  struct Placed {
    ui::Control* control;
    ui::Bounds row;
  };
  std::vector<Placed> placed_;
  ui::MaskEdit* pageBox_ = nullptr;
  ui::Label* pageCount_ = nullptr;
  ui::MaskEdit* findBox_ = nullptr;
};

}  // namespace kw::report
