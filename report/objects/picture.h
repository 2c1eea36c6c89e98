// Pictures of picture objects: a small decoder of our own for PNG (8 bits per sample: gray,
// gray with alpha, RGB, RGBA, palette; not interlaced) and BMP (24 and 32 bits, not
// compressed), with limits on the file's size, the dimensions and the decoded bytes.
// Decoding takes bytes and does no I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "report/model/model.h"

namespace kw::report {

constexpr std::size_t kMaxPictureBytes = 32u << 20;   // the file
constexpr int kMaxPictureSide = 16384;                // pixels, either way
constexpr std::size_t kMaxPicturePixels = 16u << 20;  // 64 MiB decoded
// All the distinct pictures of one prepared report together (photos from a field, one per
// employee): within a 32-bit host's memory, and what a saved prepared report may hold.
constexpr std::size_t kMaxReportPictures = 10000;
constexpr std::size_t kMaxReportPicturePixels = 64u << 20;  // 256 MiB decoded

// Decoded pixels: 8-bit RGBA, rows from the top, not premultiplied.
struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};

// A picture a prepared report keeps once: the file's bytes as read (saved with prepared
// reports) and the decoded pixels (drawn).
struct PreparedPicture {
  std::string bytes;
  Picture image;
};

// Throws kw::Error(ErrorKind::Conversion) with a readable reason for anything that is not
// a supported, intact PNG or BMP within the limits.
Picture DecodePicture(std::string_view bytes);
// The same without the reason, for a caller that skips what it cannot read: false for a file
// DecodePicture refuses (running out of memory still throws).
bool TryDecodePicture(std::string_view bytes, Picture* out);

// Where a picture of `pw` x `ph` pixels lands in an object's box at (x, y) of `w` x `h`
// units (a pixel is one unit at its own size), for the three fits of the model.
struct PictureBox {
  double left = 0, top = 0, width = 0, height = 0;
};
PictureBox FitPicture(PictureFit fit, int pw, int ph, double x, double y, double w, double h);

}  // namespace kw::report
