// The report designer's page: the template's current page at the designer's zoom, with
// rulers in millimetres, the grid and the selection, and the mouse and the keys that edit it
// (see designer_window.h for what they do).
#pragma once

#include <string>
#include <vector>

#include "report/design/edit.h"
#include "report/design/edit_view.h"
#include "ui/win/scroll_view.h"

namespace kw::report {

// The rulers' breadth and the margin around the page, in pixels.
constexpr int kDesignRuler = 20;
constexpr int kDesignPad = 10;

class DesignPage : public ui::ScrollView {
 public:
  // What the page asks of the designer around it.
  class Editor {
   public:
    virtual Document& document() = 0;
    virtual double zoom() const = 0;
    virtual bool snap() const = 0;
    // The fields that the data tree lists, and the dataset they belong to.
    virtual const std::vector<std::string>& fields() const = 0;
    virtual const std::string& fieldDataset() const = 0;
    // After every change of the document or its selection.
    virtual void refresh() = 0;
    virtual void copy() = 0;
    virtual void paste() = 0;
    virtual void zoomBy(double factor) = 0;
    // A double click on an object, and the right button on one (it is selected first).
    virtual void openObject(const std::string& name) = 0;
    virtual void objectMenu(const std::string& name) = 0;

   protected:
    ~Editor() = default;
  };

  DesignPage(ui::Component* owner, ui::Window* parent, const ui::ControlArgs& args, Editor* editor);
  DesignViewOptions options() const;
  // Starts dragging a data tree field; the drop ends with the left button's release.
  void beginFieldDrag(int field);

 protected:
  long long contentWidth() const override;
  long long contentHeight() const override;
  void paint(HDC dc, int width, int height) override;
  void wheelWithControl(int delta) override;
  LRESULT handleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  enum class Mode { None, Move, Resize, BandHeight, Rubber, Field };
  void paintRulers(HDC dc, int w, int h);
  void mouseDown(int x, int y, bool shift);
  void mouseMove(int x, int y);
  void mouseUp(int x, int y);
  void keyDown(WPARAM vk);
  // The edit that the current drag would make, applied to `doc`.
  void applyDrag(Document& doc, double ux, double uy) const;

  Editor* editor_;
  Mode mode_ = Mode::None;
  double startX_ = 0, startY_ = 0, curX_ = 0, curY_ = 0;  // page units
  Handle handle_ = Handle::BottomRight;
  std::string band_;  // BandHeight
  int field_ = -1;
};

}  // namespace kw::report
