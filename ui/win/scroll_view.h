// A control whose content is larger than its window: the scroll bars, the wheel, scrolling
// by lines and pages, and the position kept inside the content. A derived view says how
// large its content is and paints it shifted by the scroll position, double-buffered.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "ui/win/window.h"

namespace kw::ui {

class ScrollView : public Control {
 public:
  // Pixels per line: a scroll bar arrow, an arrow key; a wheel notch scrolls three.
  static constexpr int kLineStep = 40;

  ScrollView(Component* owner, Window* parent, const ControlArgs& args, std::vector<std::string> typeChain);
  bool isTabStop() const override { return true; }

  // The content point at the view's top left, in pixels.
  long long scrollX() const { return x_; }
  long long scrollY() const { return y_; }
  int viewWidth() const;
  int viewHeight() const;

  // Scrolls as the user does: the position is clamped to the content, scrolled() follows.
  void scrollTo(long long x, long long y);
  // Re-reads the content's size and clamps the position to it; after the content changed.
  void updateScrollBars();

 protected:
  virtual long long contentWidth() const = 0;
  virtual long long contentHeight() const = 0;
  // Paints the whole view into `dc` (a memory bitmap of width x height pixels).
  virtual void paint(HDC dc, int width, int height) = 0;
  // After the user scrolled.
  virtual void scrolled() {}
  // The wheel with Ctrl held (delta as the wheel message gives it); scrolls unless a view
  // zooms instead.
  virtual void wheelWithControl(int delta) { wheel(delta); }
  // Moves to a position the program chose, clamped to the content, without scrolled().
  void setScrollPosition(long long x, long long y);
  void wheel(int delta);
  LRESULT handleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  void scrollBar(int bar, WPARAM wParam);
  long long x_ = 0, y_ = 0;
  // Content pixels per scroll bar unit on each axis: a scroll bar counts in int, a very
  // long report does not fit.
  long long divX_ = 1, divY_ = 1;
};

}  // namespace kw::ui
