// Rectangles and points in units or device pixels, shared by the canvas, the drawn objects
// and the designer's view.
#pragma once

namespace kw::report {

struct RectF {
  double left = 0, top = 0, width = 0, height = 0;
};

struct PointF {
  double x = 0, y = 0;
};

}  // namespace kw::report
