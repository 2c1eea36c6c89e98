// The GDI canvas: draws prepared pages on a screen or printer device context. Callers
// choose the scale through RenderPage (zoom on screen; device dots per 1/96 inch on a
// printer, see DeviceScale); fonts are created per face, height and style and kept for
// the canvas's lifetime.
#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "report/pages/canvas.h"

namespace kw::report {

class GdiCanvas : public Canvas {
 public:
  explicit GdiCanvas(HDC dc);
  ~GdiCanvas() override;
  GdiCanvas(const GdiCanvas&) = delete;
  GdiCanvas& operator=(const GdiCanvas&) = delete;

  void fillRect(const RectF& r, Color color) override;
  void drawLine(double x1, double y1, double x2, double y2, double width, Color color) override;
  void drawPolygon(const std::vector<PointF>& points, Color fill, double width, Color stroke) override;
  void drawText(const RectF& r, const std::string& text, const Font& font, HAlign h, VAlign v,
                bool word_wrap) override;
  // A picture's transparent pixels show what lies under them where the device blends per
  // pixel (screens, and printers that say so); elsewhere they are laid over white.
  void drawPicture(const RectF& dest, const RectF& clip, const Picture& picture, std::uint32_t id) override;

  // Fonts created so far (for tests of the cache).
  std::size_t fontCount() const { return fonts_.size(); }

 private:
  HFONT fontFor(const Font& font);
  // Justified text: every line but the last of a paragraph spread to the box's full width.
  void drawJustified(const RECT& box, const std::u16string& text, VAlign v, bool wrap);
  HDC dc_;
  int savedDc_;
  std::map<std::tuple<std::string, int, bool, bool>, HFONT> fonts_;
  // A picture as the device takes it, by id: BGRA rows, premultiplied where it blends.
  struct DevicePicture {
    bool blended = false;  // drawn with its alpha
    std::vector<std::uint8_t> bgra;
  };
  const DevicePicture& devicePicture(const Picture& picture, std::uint32_t id);
  std::map<std::uint32_t, DevicePicture> pictures_;
  int blends_ = -1;  // whether dc_ blends per pixel; -1 until asked
};

// Device pixels per unit of 1/96 inch on `dc`, horizontally and vertically.
void DeviceScale(HDC dc, double* sx, double* sy);

}  // namespace kw::report
