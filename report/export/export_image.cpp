/*
 * Draws report pages into RGB images in memory and packs them as PNG files, one per page.
 * WritePngFiles drives the work: PageRasterizer sizes a white image and has RenderPage draw
 * through a RasterCanvas, then PngEncoder filters and compresses the pixels. Text goes through a
 * layout step, and each glyph outline is flattened to segments, turned into a coverage bitmap and
 * kept in a cache that lasts as long as the rasterizer. The image and the encoder's buffers are
 * reused from page to page, so an encoded result must be written before the next one is made.
 */
#include "report/export/export_image.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <tuple>

#include "base/error.h"
#include "base/ui_text.h"
#include "report/export/export_error.h"
#include "report/export/font_face.h"
#include "report/export/text_layout.h"
#include "report/pages/canvas.h"

namespace kw::report {
namespace {

// Coverage of a glyph: alpha 0..255 over a box whose top left is (left, top) relative to
// the pen position on the baseline.
struct GlyphBitmap {
  int left = 0, top = 0, width = 0, height = 0;
  std::vector<std::uint8_t> alpha;
};

// Flattens an outline into line segments in pixels (y down).
class Flattener : public OutlineSink {
 public:
  struct Seg {
    double x0, y0, x1, y1;
  };
  std::vector<Seg> segs;
  Flattener(double scale, double slant) : scale_(scale), slant_(slant) {}

  // Closes the previous contour first: an open one would leave a row's sum different from zero and
  // smear coverage over the pixels after it.
  void moveTo(double x, double y) override {
    close();
    map(x, y, &cx_, &cy_);
    sx_ = cx_;
    sy_ = cy_;
  }
  void lineTo(double x, double y) override {
    double px, py;
    map(x, y, &px, &py);
    add(px, py);
  }
  void quadTo(double cx, double cy, double x, double y) override {
    // The start point is saved because add() moves cx_ and cy_ at every step. The last step has t
    // = 1 and lands exactly on the end point, so the exact comparison in close() works.
    double ax = cx_, ay = cy_, bx, by, ex, ey;
    map(cx, cy, &bx, &by);
    map(x, y, &ex, &ey);
    int n = Steps(std::hypot(bx - ax, by - ay) + std::hypot(ex - bx, ey - by));
    for (int i = 1; i <= n; ++i) {
      double t = static_cast<double>(i) / n, u = 1 - t;
      add(u * u * ax + 2 * u * t * bx + t * t * ex, u * u * ay + 2 * u * t * by + t * t * ey);
    }
  }
  void cubicTo(double c1x, double c1y, double c2x, double c2y, double x, double y) override {
    double ax = cx_, ay = cy_, bx, by, cx, cy, ex, ey;
    map(c1x, c1y, &bx, &by);
    map(c2x, c2y, &cx, &cy);
    map(x, y, &ex, &ey);
    int n = Steps(std::hypot(bx - ax, by - ay) + std::hypot(cx - bx, cy - by) + std::hypot(ex - cx, ey - cy));
    for (int i = 1; i <= n; ++i) {
      double t = static_cast<double>(i) / n, u = 1 - t;
      double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
      add(a * ax + b * bx + c * cx + d * ex, a * ay + b * by + c * cy + d * ey);
    }
  }
  void close() override {
    if (cx_ != sx_ || cy_ != sy_) add(sx_, sy_);
  }

 private:
  double scale_, slant_;
  double cx_ = 0, cy_ = 0, sx_ = 0, sy_ = 0;
  // Font outlines have y upwards, images downwards, hence the minus sign. The slant pushes a point
  // right in proportion to its height above the baseline.
  void map(double x, double y, double* px, double* py) const {
    *px = (x + slant_ * y) * scale_;
    *py = -y * scale_;
  }
  void add(double x, double y) {
    segs.push_back({cx_, cy_, x, y});
    cx_ = x;
    cy_ = y;
  }
  // About one segment for every 2 pixels of the control polygon, from 1 to 24: a length of 15
  // gives 8.
  static int Steps(double length) { return std::clamp(static_cast<int>(std::ceil(length / 2)), 1, 24); }
};

// Signed-area accumulation: each segment adds its coverage to the cells it crosses; a
// running sum along each row then gives the coverage of every pixel (non-zero filling for
// outlines whose contours do not overlap, as glyphs are drawn).
void Accumulate(std::vector<float>& acc, int w, int h, double x0, double y0, double x1, double y1) {
  // A horizontal segment adds no coverage, and would divide by zero below.
  if (y0 == y1) return;
  float dir = 1;
  if (y0 > y1) {
    std::swap(x0, x1);
    std::swap(y0, y1);
    dir = -1;
  }
  double dxdy = (x1 - x0) / (y1 - y0);
  double x = x0;
  if (y0 < 0) x -= y0 * dxdy;
  int yEnd = std::min(h, static_cast<int>(std::ceil(y1)));
  for (int y = std::max(0, static_cast<int>(std::floor(y0))); y < yEnd; ++y) {
    std::size_t row = static_cast<std::size_t>(y) * w;
    // The part of this pixel row the segment spans, at most 1. Its sign is the direction, so the
    // two sides of a shape cancel out.
    double dy = std::min(y + 1.0, y1) - std::max(static_cast<double>(y), y0);
    double xnext = x + dxdy * dy;
    float d = static_cast<float>(dy) * dir;
    double a = std::min(x, xnext), b = std::max(x, xnext);
    double af = std::floor(a);
    int ai = static_cast<int>(af);
    double bc = std::ceil(b);
    int bi = static_cast<int>(bc);
    // The segment stays within one pixel column in this row. Its change is split between that cell
    // and the next: a vertical edge at x = 2.25 over a full row adds 0.75 to cell 2 and 0.25 to
    // cell 3, so the running sum reads 0.75 and then 1.
    if (bi <= ai + 1) {
      float xm = static_cast<float>(0.5 * (x + xnext) - af);
      acc[row + ai] += d - d * xm;
      acc[row + ai + 1] += d * xm;
    } else {
      // The segment crosses several columns, so its change is spread by the area it covers in
      // each. From x = 0.5 to 2.5 over a full row, cells 0 to 3 get 0.0625, 0.4375, 0.4375 and
      // 0.0625; the running sum rises through 0.5 and 0.9375 to 1.
      double s = 1.0 / (b - a);
      double a0f = a - af;
      float a0 = static_cast<float>(0.5 * s * (1 - a0f) * (1 - a0f));
      double b1f = b - bc + 1;
      float am = static_cast<float>(0.5 * s * b1f * b1f);
      acc[row + ai] += d * a0;
      if (bi == ai + 2) {
        acc[row + ai + 1] += d * (1 - a0 - am);
      } else {
        float a1 = static_cast<float>(s * (1.5 - a0f));
        acc[row + ai + 1] += d * (a1 - a0);
        for (int xi = ai + 2; xi < bi - 1; ++xi) acc[row + xi] += d * static_cast<float>(s);
        float a2 = a1 + static_cast<float>((bi - ai - 3) * s);
        acc[row + bi - 1] += d * (1 - a2 - am);
      }
      acc[row + bi] += d * am;
    }
    x = xnext;
  }
}

// Outlines the glyph at `height` pixels per em, measures it, accumulates its edges in a box
// shifted to start at 0, and sums them into alpha values. A glyph without an outline, such as a
// space, gives an empty bitmap.
GlyphBitmap RasterizeGlyph(FontFace& face, std::uint32_t gid, double height, bool embolden, bool slant) {
  Flattener f(height / face.unitsPerEm(), slant ? kSimulatedSlant : 0);
  face.outline(gid, f);
  // The last contour has no moveTo after it to close it.
  f.close();
  GlyphBitmap g;
  if (f.segs.empty()) return g;
  double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;
  for (const auto& s : f.segs) {
    minX = std::min({minX, s.x0, s.x1});
    maxX = std::max({maxX, s.x0, s.x1});
    minY = std::min({minY, s.y0, s.y1});
    maxY = std::max({maxY, s.y0, s.y1});
  }
  // The box in doubles first: a huge font from a hand-edited file must not overflow an int
  // or wrap the buffer's size.
  if (maxX - minX > kMaxGlyphSide - 4 || maxY - minY > kMaxGlyphSide - 2)
    throw Error(ErrorKind::Conversion,
                FormatText(UiText("ExportGlyphTooLarge",
                                  "a text is too large to draw as an image (at most {1} pixels a letter)"),
                           {std::to_string(kMaxGlyphSide)}));
  g.left = static_cast<int>(std::floor(minX));
  g.top = static_cast<int>(std::floor(minY));
  int extra = embolden ? 1 : 0;
  // Accumulate also writes to the cell right of an edge, hence the spare column; simulated bold
  // needs one more. With the limits above, width and height come to at most kMaxGlyphSide.
  g.width = static_cast<int>(std::ceil(maxX)) - g.left + 2 + extra;
  g.height = static_cast<int>(std::ceil(maxY)) - g.top + 1;
  std::vector<float> acc(static_cast<std::size_t>(g.width) * g.height + 2, 0.0f);
  for (const auto& s : f.segs)
    Accumulate(acc, g.width, g.height, s.x0 - g.left, s.y0 - g.top, s.x1 - g.left, s.y1 - g.top);
  g.alpha.resize(static_cast<std::size_t>(g.width) * g.height);
  float sum = 0;
  for (std::size_t i = 0; i < g.alpha.size(); ++i) {
    // The sum is not reset between rows: closed contours add as much as they take away in each
    // row, so it is back at about 0 when a row ends.
    sum += acc[i];
    // The absolute value makes the direction of the contours irrelevant, and the cap holds
    // overlapping ones at full coverage.
    float c = std::min(1.0f, std::fabs(sum));
    g.alpha[i] = static_cast<std::uint8_t>(c * 255.0f + 0.5f);
  }
  if (embolden) {
    // The system thickens simulated bold strokes by a pixel to the right.
    for (int y = 0; y < g.height; ++y)
      for (int x = g.width - 1; x > 0; --x) {
        auto& p = g.alpha[static_cast<std::size_t>(y) * g.width + x];
        p = std::max(p, g.alpha[static_cast<std::size_t>(y) * g.width + x - 1]);
      }
  }
  return g;
}

int Round(double v) { return static_cast<int>(std::lround(v)); }

std::string Whole(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.0f", v);
  return buf;
}

// Draws in image pixels and clips to the image. It holds only references, so the image, the fonts
// and the glyph cache must outlive it; render() makes one for each page.
class RasterCanvas : public Canvas {
 public:
  RasterCanvas(Image& image, FontCache& fonts,
               std::map<std::tuple<FontFace*, std::uint32_t, int, bool, bool>, GlyphBitmap>& cache)
      : img_(image), fonts_(fonts), glyphs_(cache) {}

  void fillRect(const RectF& r, Color color) override {
    if (color == kNoColor) return;
    // Rounds the edges rather than the size, so rectangles sharing an edge meet without a gap. A
    // left of 1.4 and a width of 1.2 fill pixels 1 and 2.
    fill(Round(r.left), Round(r.top), Round(r.left + r.width), Round(r.top + r.height), color);
  }

  void drawLine(double x1, double y1, double x2, double y2, double width, Color color) override {
    int w = std::max(1, Round(width));
    int ax = Round(x1), ay = Round(y1), bx = Round(x2), by = Round(y2);
    // A width of 3 at y = 10 covers rows 9 to 11, a width of 2 covers rows 10 and 11. Both end
    // points are included, so the sides of a frame join at the corners.
    int before = (w - 1) / 2;  // a pen's extra pixels sit around the line
    if (ay == by) {
      fill(std::min(ax, bx) - before, ay - before, std::max(ax, bx) - before + w, ay - before + w, color);
    } else if (ax == bx) {
      fill(ax - before, std::min(ay, by) - before, ax - before + w, std::max(ay, by) - before + w, color);
    } else {
      // Slanted lines: a dot of the pen's size at every step.
      int steps = std::max(std::abs(bx - ax), std::abs(by - ay));
      // Steps along the longer axis, so neighbouring dots leave no gap.
      for (int i = 0; i <= steps; ++i) {
        int x = ax + (bx - ax) * i / steps, y = ay + (by - ay) * i / steps;
        fill(x - before, y - before, x - before + w, y - before + w, color);
      }
    }
  }

  // Even-odd scanlines through the pixels' centres, then the outline as lines.
  void drawPolygon(const std::vector<PointF>& points, Color inside, double width, Color stroke) override {
    if (points.size() < 3) return;
    if (inside != kNoColor) {
      double top = points[0].y, bottom = points[0].y;
      for (const PointF& p : points) top = std::min(top, p.y), bottom = std::max(bottom, p.y);
      int y0 = std::max(0, static_cast<int>(std::floor(std::max(top, -1.0))));
      int y1 = std::min(img_.height, static_cast<int>(std::ceil(std::min(bottom, double(img_.height)))));
      std::vector<double> crossings;
      for (int y = y0; y < y1; ++y) {
        const double cy = y + 0.5;
        crossings.clear();
        for (std::size_t i = 0; i < points.size(); ++i) {
          const PointF& a = points[i];
          const PointF& b = points[(i + 1) % points.size()];
          // Each edge counts one end as on the scanline and the other as past it, so a corner
          // lying exactly on the line is not counted twice where the outline passes through.
          // Horizontal edges never qualify, which rules out a division by zero.
          if ((a.y <= cy) != (b.y <= cy)) crossings.push_back(a.x + (cy - a.y) * (b.x - a.x) / (b.y - a.y));
        }
        std::sort(crossings.begin(), crossings.end());
        for (std::size_t i = 0; i + 1 < crossings.size(); i += 2) {
          // Pixels whose centre lies inside [from, to).
          double from = std::clamp(crossings[i] - 0.5, -1.0, double(img_.width));
          // Crossings at 2.3 and 5.5 become 1.8 and 5.0, rounded up to 2 and 5, so pixels 2 to 4
          // are filled. Clamping before the conversion keeps far-off points within an int.
          double to = std::clamp(crossings[i + 1] - 0.5, -1.0, double(img_.width));
          fill(static_cast<int>(std::ceil(from)), y, static_cast<int>(std::ceil(to)), y + 1, inside);
        }
      }
    }
    if (stroke != kNoColor)
      for (std::size_t i = 0; i < points.size(); ++i) {
        const PointF& a = points[i];
        const PointF& b = points[(i + 1) % points.size()];
        drawLine(a.x, a.y, b.x, b.y, width, stroke);
      }
  }

  void drawText(const RectF& r, const std::string& text, const Font& font, HAlign h, VAlign v,
                bool word_wrap) override {
    // The text's rectangle cut to the image. Glyph pixels outside it are not drawn, even when the
    // layout runs over.
    int cl = std::max(0, Round(r.left)), ct = std::max(0, Round(r.top));
    int cr = std::min(img_.width, Round(r.left + r.width));
    int cb = std::min(img_.height, Round(r.top + r.height));
    if (cr <= cl || cb <= ct || text.empty() || font.height <= 0) return;
    FontCache::Resolved f = fonts_.resolve(font);
    // A whole size lets the cache serve every text of that size; layout uses the same number, so
    // advances and bitmaps agree.
    int size = std::max(1, Round(font.height));
    for (const auto& line : LayoutText(*f.face, size, r, text, h, v, word_wrap)) {
      // Rounded once for the line, so its glyphs share one baseline and do not jump up and down.
      int base = Round(line.baseline);
      for (const auto& g : line.glyphs) {
        const GlyphBitmap& bm = glyph(*f.face, g.gid, size, f.embolden, f.slant);
        int ox = Round(line.x + g.x) + bm.left, oy = base + bm.top;
        int x0 = std::max(cl, ox), x1 = std::min(cr, ox + bm.width);
        int y0 = std::max(ct, oy), y1 = std::min(cb, oy + bm.height);
        for (int y = y0; y < y1; ++y)
          for (int x = x0; x < x1; ++x) {
            // The alpha index is relative to the bitmap's own corner, which may lie outside the
            // clipped area.
            unsigned a = bm.alpha[static_cast<std::size_t>(y - oy) * bm.width + (x - ox)];
            if (a) Blend(img_.at(x, y), font.color, a);
          }
      }
    }
  }

  // Nearest pixel of the picture for each image pixel's centre, laid over the page by its alpha.
  void drawPicture(const RectF& dest, const RectF& clip, const Picture& picture, std::uint32_t) override {
    if (picture.width <= 0 || picture.height <= 0 || dest.width <= 0 || dest.height <= 0) return;
    int x0 = std::max({0, Round(dest.left), Round(clip.left)});
    int y0 = std::max({0, Round(dest.top), Round(clip.top)});
    int x1 = std::min({img_.width, Round(dest.left + dest.width), Round(clip.left + clip.width)});
    int y1 = std::min({img_.height, Round(dest.top + dest.height), Round(clip.top + clip.height)});
    // With a destination from 0 to 2.5 the rounded area has 3 pixels, and the centre of the last
    // one, at 2.5, maps one past the picture's last row. The clamp brings it back; columns work
    // the same way.
    for (int y = y0; y < y1; ++y) {
      int sy = std::clamp(static_cast<int>((y + 0.5 - dest.top) * picture.height / dest.height), 0,
                          picture.height - 1);
      for (int x = x0; x < x1; ++x) {
        int sx = std::clamp(static_cast<int>((x + 0.5 - dest.left) * picture.width / dest.width), 0,
                            picture.width - 1);
        const std::uint8_t* s = &picture.rgba[(static_cast<std::size_t>(sy) * picture.width + sx) * 4];
        if (s[3]) Blend(img_.at(x, y), Rgb(s[0], s[1], s[2]), s[3]);
      }
    }
  }

 private:
  Image& img_;
  FontCache& fonts_;
  std::map<std::tuple<FontFace*, std::uint32_t, int, bool, bool>, GlyphBitmap>& glyphs_;

  // The reference stays good while more glyphs are added, since a std::map does not move its
  // entries.
  const GlyphBitmap& glyph(FontFace& face, std::uint32_t gid, int size, bool bold, bool slant) {
    auto key = std::make_tuple(&face, gid, size, bold, slant);
    auto it = glyphs_.find(key);
    if (it == glyphs_.end()) it = glyphs_.emplace(key, RasterizeGlyph(face, gid, size, bold, slant)).first;
    return it->second;
  }
  // Adding 127 before dividing rounds to the nearest value. An alpha of 255 gives the colour
  // exactly; black at alpha 128 over white gives 127.
  static void Blend(std::uint8_t* p, Color c, unsigned a) {
    unsigned rgb[3] = {c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF};
    for (int i = 0; i < 3; ++i) p[i] = static_cast<std::uint8_t>((p[i] * (255 - a) + rgb[i] * a + 127) / 255);
  }
  // Right and bottom are exclusive. The early return matters because an empty width would
  // otherwise turn into a huge size in memset.
  void fill(int l, int t, int r, int b, Color c) {
    l = std::max(l, 0);
    t = std::max(t, 0);
    r = std::min(r, img_.width);
    b = std::min(b, img_.height);
    if (r <= l) return;
    std::uint8_t px[3] = {static_cast<std::uint8_t>(c & 0xFF), static_cast<std::uint8_t>((c >> 8) & 0xFF),
                          static_cast<std::uint8_t>((c >> 16) & 0xFF)};
    for (int y = t; y < b; ++y) {
      std::uint8_t* p = img_.at(l, y);
      // Greys, with black and white among them, have three equal bytes, so a row can be set in one
      // call.
      if (px[0] == px[1] && px[1] == px[2]) {
        std::memset(p, px[0], static_cast<std::size_t>(r - l) * 3);
        continue;
      }
      for (int x = l; x < r; ++x, p += 3) std::memcpy(p, px, 3);
    }
  }
};

// PNG stores its numbers with the highest byte first.
void PutU32(std::string& s, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The length counts only the data, while the checksum covers the type and the data. IEND therefore
// has length 0 but still a checksum over its four letters.
void Chunk(std::string& png, const char* type, const std::string& data) {
  PutU32(png, static_cast<std::uint32_t>(data.size()));
  std::string body = std::string(type, 4) + data;
  png += body;
  PutU32(png, static_cast<std::uint32_t>(
                  crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

}  // namespace

struct PageRasterizer::State {
  explicit State(FontSource& source) : fonts(source) {}
  FontCache fonts;
  double dpi = 96;
  std::map<std::tuple<FontFace*, std::uint32_t, int, bool, bool>, GlyphBitmap> glyphs;
};

// Page sizes are in units of 1/96 inch: a width of 800 at 144 dpi gives 1200 pixels, and nothing
// comes out below 1. The limits are tested in doubles before the conversion to int, and the
// outputs are set only when the size fits.
void PageImageSize(double width, double height, double dpi, int* pixel_width, int* pixel_height) {
  double scale = dpi / 96.0;
  double w = std::max(1.0, std::round(width * scale)), h = std::max(1.0, std::round(height * scale));
  if (!(w <= kMaxImageSide && h <= kMaxImageSide && w * h <= static_cast<double>(kMaxImagePixels)))
    throw Error(
        ErrorKind::Conversion,
        FormatText(UiText("ExportImageTooLarge",
                          "the page is too large for an image: {1} x {2} pixels (at most {3} a side "
                          "and {4} in all; choose a lower resolution)"),
                   {Whole(w), Whole(h), std::to_string(kMaxImageSide), std::to_string(kMaxImagePixels)}));
  *pixel_width = static_cast<int>(w);
  *pixel_height = static_cast<int>(h);
}

PageRasterizer::PageRasterizer(FontSource& fonts, double dpi) : s_(std::make_unique<State>(fonts)) {
  // Written as a negated range so that a NaN is refused as well.
  if (!(dpi > 0 && dpi <= 1200))
    throw Error(ErrorKind::Index, UiText("ExportResolutionRange", "resolution out of range"));
  s_->dpi = dpi;
}

PageRasterizer::~PageRasterizer() = default;

Image PageRasterizer::render(const PageSource& report, std::size_t index) {
  Image img;
  render(report, index, img);
  return img;
}

void PageRasterizer::render(const PageSource& report, std::size_t index, Image& img) {
  // `page` below refers into this object, so the shared pointer has to stay alive as long as it is
  // used.
  std::shared_ptr<const PreparedPage> kept = report.page(index);  // throws Index for a bad index
  double scale = s_->dpi / 96.0;
  const PreparedPage& page = *kept;
  int width = 0, height = 0;
  PageImageSize(page.width, page.height, s_->dpi, &width, &height);
  img.width = width;
  img.height = height;
  // 255 in all three bytes starts the page as white paper. A reused image keeps its memory when
  // the new page needs no more.
  img.rgb.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3, 255);
  RasterCanvas canvas(img, s_->fonts, s_->glyphs);
  RenderPage(report, index, canvas, scale);
}

// Returns a reference to the encoder's own buffer, which the next call overwrites. The raw and
// packed buffers are members too, so pages of similar size need few allocations.
const std::string& PngEncoder::encode(const Image& image) {
  std::string& png = png_;
  png.assign("\x89PNG\r\n\x1a\n");
  std::string ihdr;
  PutU32(ihdr, static_cast<std::uint32_t>(image.width));
  PutU32(ihdr, static_cast<std::uint32_t>(image.height));
  // The length is given because the string contains zero bytes, which would end it early.
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no interlace
  Chunk(png, "IHDR", ihdr);
  // Each row filtered "up": pages are mostly rows like the one above.
  std::size_t stride = static_cast<std::size_t>(image.width) * 3;
  std::string& raw = raw_;
  raw.resize((stride + 1) * static_cast<std::size_t>(image.height));
  for (int y = 0; y < image.height; ++y) {
    char* out = &raw[(stride + 1) * static_cast<std::size_t>(y)];
    *out++ = '\x02';
    const std::uint8_t* row = image.rgb.data() + y * stride;
    // The first row has nothing above it, which the filter treats as zeros, so the bytes are
    // copied as they are.
    if (y == 0) {
      std::memcpy(out, row, stride);
      continue;
    }
    const std::uint8_t* up = row - stride;
    // The difference wraps at 256: 10 below 250 is stored as 16, and a reader adding 250 gets 266,
    // which is 10 again.
    for (std::size_t i = 0; i < stride; ++i)
      out[i] = static_cast<char>(static_cast<std::uint8_t>(row[i] - up[i]));
  }
  // Goes in as the room available, the worst case for this input, and comes back as the bytes
  // actually used; the buffer is then cut to that.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string& packed = packed_;
  packed.resize(size);
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                static_cast<uLong>(raw.size()), Z_BEST_SPEED) != Z_OK)
    throw Error(ErrorKind::Internal, InternalErrorText("PNG", "compression failed"));
  packed.resize(size);
  Chunk(png, "IDAT", packed);
  Chunk(png, "IEND", "");
  return png;
}

// Names the files after the stem of `first_path`, with the page number from 1: "out/list.png"
// gives list-1.png and list-2.png in "out". A resolution out of range throws before any file is
// made.
std::vector<std::string> WritePngFiles(const PageSource& report, FontSource& fonts, double dpi,
                                       const std::string& first_path, const PageProgress& progress) {
  std::filesystem::path p = std::filesystem::u8path(first_path);
  std::filesystem::path dir = p.parent_path();
  std::string stem = p.stem().u8string();
  PageRasterizer raster(fonts, dpi);
  PngEncoder encoder;
  Image image;
  std::vector<std::string> written;
  try {
    for (std::size_t i = 0; i < report.pageCount(); ++i) {
      std::filesystem::path file = dir / std::filesystem::u8path(stem + "-" + std::to_string(i + 1) + ".png");
      raster.render(report, i, image);
      const std::string& png = encoder.encode(image);
      // Recorded before the file is opened, so that a half-written one is removed too.
      written.push_back(file.u8string());
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      out.write(png.data(), static_cast<std::streamsize>(png.size()));
      // Closing flushes the last bytes, so a full disk shows up in the check below.
      out.close();
      if (!out)
        throw Error(ErrorKind::Io,
                    FormatText(UiText("ExportCannotWrite", "cannot write {1}"), {file.u8string()}));
      // Called inside the try block, so an exception from the callback also removes the files
      // written so far.
      if (progress) progress(i + 1);
    }
  } catch (...) {
    // The set of images is whole or not there.
    for (const auto& f : written) {
      // A file that cannot be removed is passed over, so the first error is the one that reaches
      // the caller.
      std::error_code ec;
      std::filesystem::remove(std::filesystem::u8path(f), ec);
    }
    throw;
  }
  return written;
}

}  // namespace kw::report
