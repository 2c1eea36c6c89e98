// The preview's side panel: tabs over the outline (the group headers, indented by level;
// a choice shows its place) and the thumbnails (every page small, drawn as the view draws
// it, the current one framed; a click shows that page). Also the drawing of pages that the
// view and the thumbnails share.
#pragma once

#include "report/win/gdi_canvas.h"  // windows.h, without its DrawText macro

#include <cstddef>
#include <functional>

#include "report/preview/preview_model.h"
#include "ui/win/common_controls.h"
#include "ui/win/form.h"

namespace kw::report {

inline constexpr COLORREF kPreviewBackground = RGB(128, 128, 128);
inline constexpr COLORREF kPreviewHighlight = RGB(255, 0, 0);

// Draws the pages of `model` that a view scrolled to (sx, sy) shows, each with a shadow.
// `mark`: a page framed in the highlight colour (thumbnails: the current one), or none.
void PaintPages(HDC mem, int w, int h, const PreviewModel& model, long long sx, long long sy,
                std::size_t mark = static_cast<std::size_t>(-1));

class ThumbnailView;

class PreviewPanel {
 public:
  static constexpr int kWidth = 220;
  static constexpr int kTabsHeight = 24;

  // Creates the panel's controls on `form`, hidden, below a toolbar `top` high; they show
  // `pages` (which outlives the panel). `showPage`: a thumbnail was clicked; `showPlace`: an outline entry was chosen
  // (its page and its top on the page, in units).
  PreviewPanel(ui::WinForm* form, int top, const PageSource* pages, std::function<void(std::size_t)> showPage,
               std::function<void(std::size_t, double)> showPlace);

  bool visible() const { return visible_; }
  void setVisible(bool visible) { visible_ = visible; }
  // Lays the panel out at the left of a client `clientWidth` wide, from `top` down
  // `height`; returns the width it takes (0 while hidden).
  int layout(int top, int height, int clientWidth);
  // Other pages in `pages`: the thumbnails from the first, the outline filled when
  // `complete`.
  void reset(bool complete);
  // The pages that a preparation added; `complete`: it ended, so the outline is filled.
  void grow(bool complete);
  void currentChanged(std::size_t page);
  // Draws the thumbnails again (a text on a page changed).
  void redraw();

  // Another tab was chosen: the form lays the panel out anew.
  std::function<void()> onTabChanged;

 private:
  void showTab(int tab);
  void fillOutline(bool complete);
  void outlineSelected();

  const PageSource* pages_;
  std::function<void(std::size_t, double)> showPlace_;
  ui::TabStrip* tabs_ = nullptr;
  ui::ListBox* outline_ = nullptr;
  ThumbnailView* thumbnails_ = nullptr;
  bool visible_ = false;
  int tab_ = 0;
};

}  // namespace kw::report
