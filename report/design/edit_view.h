// The designer's drawing of a template page (not of prepared pages): paper, margins, the
// bands with a caption strip each ("Name: kind, height mm"), every object with its template
// text (or the field it is bound to, a picture its file), outlines for frameless objects,
// guides where the page's columns lie, and the selection with its handles. Drawn through the
// abstract canvas, so it can be checked natively with the recording canvas.
#pragma once

#include <optional>

#include "report/design/edit.h"
#include "report/pages/canvas.h"

namespace kw::report {

struct DesignViewOptions {
  double scale = 1.0;  // device pixels per unit (zoom)
  double offsetX = 0, offsetY = 0;
  double grid = 0;        // units between grid dots; 0 = no grid
  double handleSize = 5;  // device pixels
};

// A band's caption strip: "MasterData1: master-data, 102.0 mm" in the installed language.
std::string BandCaption(const Band& band);

void RenderDesignPage(const Document& doc, Canvas& canvas, const DesignViewOptions& options);

// The handle of a selected object under a device point, within the handle's size.
struct HandleHit {
  std::string name;
  Handle handle = Handle::BottomRight;
};
std::optional<HandleHit> HandleAt(const Document& doc, const DesignViewOptions& options, double device_x,
                                  double device_y);

// Device point <-> page units under the options.
inline double ToUnitsX(const DesignViewOptions& o, double x) { return (x - o.offsetX) / o.scale; }
inline double ToUnitsY(const DesignViewOptions& o, double y) { return (y - o.offsetY) / o.scale; }

// The page point of each handle of a rectangle.
void HandlePoint(const RectF& r, Handle h, double* x, double* y);

}  // namespace kw::report
