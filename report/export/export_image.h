// Pages as images: a portable rasteriser draws prepared pages through RenderPage, glyphs
// from the same faces the PDF embeds (outlines filled with anti-aliasing, cached per size),
// so images need no window system. PNG files are written by a small encoder over zlib.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "report/export/font_source.h"
#include "report/pages/prepared_report.h"

namespace kw::report {

// The largest image a page becomes, the same on every build: sizes are worked out in 64
// bits and checked before any memory is taken, so that a page from a hand-edited prepared
// report cannot wrap a 32-bit size. A4 and Letter pages fit at 1200 dpi (3 bytes a pixel).
constexpr int kMaxImageSide = 32768;
constexpr std::int64_t kMaxImagePixels = 160000000;
// The largest glyph drawn, pixels a side: larger text could not be seen whole on a page
// image, and each glyph is kept while the export runs.
constexpr int kMaxGlyphSide = 4096;

// The pixels of a page of `width` x `height` units (1/96 inch) at `dpi`, at least one each
// way. Throws Conversion, in the installation's language, for an image past the bound.
void PageImageSize(double width, double height, double dpi, int* pixel_width, int* pixel_height);

// 8-bit RGB, rows top to bottom.
struct Image {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  std::uint8_t* at(int x, int y) { return &rgb[(static_cast<std::size_t>(y) * width + x) * 3]; }
  const std::uint8_t* at(int x, int y) const { return &rgb[(static_cast<std::size_t>(y) * width + x) * 3]; }
};

// Draws pages at a resolution; keeps the fonts and rendered glyphs between pages.
class PageRasterizer {
 public:
  PageRasterizer(FontSource& fonts, double dpi);
  ~PageRasterizer();
  PageRasterizer(const PageRasterizer&) = delete;
  PageRasterizer& operator=(const PageRasterizer&) = delete;
  // Throws Index for a bad page, Io for fonts that cannot be read, Conversion for a page or
  // a glyph past the bounds above.
  Image render(const PageSource& report, std::size_t index);
  // The same into `image`, reusing its memory (a page is megabytes; fresh memory for each
  // page costs more than drawing it).
  void render(const PageSource& report, std::size_t index, Image& image);

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// PNG files of images; keeps its buffers from one image to the next.
class PngEncoder {
 public:
  const std::string& encode(const Image& image);

 private:
  std::string raw_, packed_, png_;
};

// Writes every page as "<stem>-<n>.png" (n from 1) beside `first_path`'s folder:
// `first_path` names the stem, e.g. "out/report.png" gives out/report-1.png, ... Returns
// the paths written. Throws Io when a file cannot be written; a failed or cancelled export
// removes the files it wrote (files of those names from before are replaced as it goes).
std::vector<std::string> WritePngFiles(const PageSource& report, FontSource& fonts, double dpi,
                                       const std::string& first_path, const PageProgress& progress = {});

}  // namespace kw::report
