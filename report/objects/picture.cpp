/*
 * Decodes PNG and BMP files into RGBA pixels, 8 bits a channel with the top row first, and places
 * a picture in a box. Decode chooses the decoder by the file's first bytes, and the decoders check
 * sizes and offsets before they allocate or read pixels. Whatever they reject is thrown as a
 * BadPicture, which stays inside: DecodePicture turns it into an Error with a readable reason,
 * TryDecodePicture into false.
 */
#include "report/objects/picture.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/error.h"
#include "base/ui_text.h"

namespace kw::report {
namespace {

// Why a file is no picture we read: its text is looked up only when somebody reads it, since
// a report skips bad pictures quietly, and a lookup reads the language files.
struct BadPicture {
  // Only the pointers are kept, so both texts must outlive the throw, as string literals do; the
  // details are owned because callers build them on the spot.
  const char* key;
  const char* english;
  std::string first, second;  // details {1} and {2}
};

[[noreturn]] void Bad(const char* key, const char* english, std::string first = {}, std::string second = {}) {
  throw BadPicture{key, english, std::move(first), std::move(second)};
}

// Each byte is widened before the shift, since a byte of 128 or more shifted by 24 would not fit a
// signed int.
std::uint32_t Be32(const unsigned char* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
std::uint32_t Le32(const unsigned char* p) {
  return std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
}
std::uint16_t Le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[1] << 8 | p[0]); }

void CheckSize(long long w, long long h) {
  if (w <= 0 || h <= 0) Bad("PictureNoPixels", "no pixels");
  // The product is formed only after both sides have passed their own limit, which keeps it small.
  if (w > kMaxPictureSide || h > kMaxPictureSide ||
      static_cast<unsigned long long>(w * h) > kMaxPicturePixels)
    Bad("PictureTooLarge", "larger than {1} pixels a side or {2} pixels", std::to_string(kMaxPictureSide),
        std::to_string(kMaxPicturePixels));
}

// Picks whichever of left (a), above (b) and upper left (c) is closest to a + b - c, ties going to
// a, then b. For 10, 20 and 12 the target is 18, the distances are 8, 2 and 6, and the result is
// 20. The order of ties is part of the PNG format.
int Paeth(int a, int b, int c) {
  int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

Picture DecodePng(std::string_view bytes) {
  const auto* d = reinterpret_cast<const unsigned char*>(bytes.data());
  // Starts behind the signature that Decode has matched, so n is at least 8 and n - pos cannot
  // wrap.
  std::size_t n = bytes.size(), pos = 8;
  std::uint32_t width = 0, height = 0;
  int type = -1;
  std::string idat;
  std::vector<std::uint8_t> palette, alpha;
  bool ended = false;
  while (!ended) {
    // 12 bytes are the least a chunk takes: length, tag and checksum of 4 each, around an empty
    // body.
    if (n - pos < 12) Bad("PicturePngEndsInChunk", "the PNG file ends inside a chunk");
    std::uint32_t len = Be32(d + pos);
    // Compared by subtraction, because adding a huge length to pos could overflow. Passing this
    // also keeps pos within n after the step to the next chunk.
    if (len > n - pos - 12) Bad("PicturePngChunkPastEnd", "a PNG chunk runs past the end of the file");
    const unsigned char* tag = d + pos + 4;
    const unsigned char* body = d + pos + 8;
    // The checksum follows the body and covers the tag and the body, but not the length.
    if (Be32(body + len) != static_cast<std::uint32_t>(crc32(0, tag, len + 4)))
      Bad("PicturePngChunkDamaged", "a PNG chunk is damaged");
    std::string_view t(reinterpret_cast<const char*>(tag), 4);
    if (pos == 8 && t != "IHDR") Bad("PicturePngNoHeader", "the PNG file does not start with its header");
    if (t == "IHDR") {
      if (len != 13) Bad("PicturePngBadHeader", "bad PNG header");
      width = Be32(body);
      height = Be32(body + 4);
      int depth = body[8];
      type = body[9];
      // Done as soon as the size is known, before buffers are sized by it.
      CheckSize(width, height);
      if (depth != 8 || (type != 0 && type != 2 && type != 3 && type != 4 && type != 6))
        Bad("PicturePngDepth",
            "only PNG with 8 bits per sample (gray, RGB, palette, with or without alpha) is read");
      if (body[10] != 0 || body[11] != 0) Bad("PicturePngMethod", "unknown PNG compression or filter method");
      if (body[12] != 0) Bad("PicturePngInterlaced", "interlaced PNG is not read");
    } else if (t == "PLTE") {
      if (len % 3 != 0 || len > 768) Bad("PicturePngBadPalette", "bad PNG palette");
      palette.assign(body, body + len);
    } else if (t == "tRNS") {
      // One alpha per palette entry, read only for palette pictures; a pixel's index is a byte, so
      // more than 256 could not be used.
      alpha.assign(body, body + std::min<std::uint32_t>(len, 256));
    } else if (t == "IDAT") {
      // The image data may be split over several chunks at arbitrary places; joined, they form one
      // zlib stream.
      idat.append(reinterpret_cast<const char*>(body), len);
    } else if (t == "IEND") {
      ended = true;
    } else if (!(tag[0] & 0x20)) {
      // A capital first letter (bit 0x20 clear) marks a chunk that a reader must understand;
      // others are skipped.
      Bad("PicturePngUnknownChunk", "unknown critical PNG chunk");
    }
    pos += 12 + static_cast<std::size_t>(len);
  }
  if (type < 0 || idat.empty()) Bad("PicturePngNoData", "the PNG file has no image data");
  if (type == 3 && palette.empty()) Bad("PicturePngNoPalette", "the PNG file has no palette");
  int channels = type == 0 ? 1 : type == 2 ? 3 : type == 3 ? 1 : type == 4 ? 2 : 4;
  std::size_t stride = static_cast<std::size_t>(width) * channels;
  // Each row has a filter byte before its pixels: 2 rows of 3 RGB pixels take (9 + 1) * 2 = 20
  // bytes.
  std::size_t expected = (stride + 1) * height;
  std::vector<std::uint8_t> raw(expected);
  z_stream z{};
  if (inflateInit(&z) != Z_OK) Bad("PictureCannotInflate", "cannot inflate");
  z.next_in = reinterpret_cast<Bytef*>(idat.data());
  z.avail_in = static_cast<uInt>(idat.size());
  z.next_out = raw.data();
  z.avail_out = static_cast<uInt>(raw.size());
  int rc = inflate(&z, Z_FINISH);
  std::size_t got = raw.size() - z.avail_out;
  // Released before the checks, since Bad throws and would leave the inflate state behind.
  inflateEnd(&z);
  // The byte count decides. Z_BUF_ERROR comes both from a stream that ends early and from one that
  // has more to give than the full buffer takes; only the first leaves got below expected.
  if ((rc != Z_STREAM_END && rc != Z_BUF_ERROR && rc != Z_OK) || got != expected)
    Bad("PicturePngDataDamaged", "the PNG image data is damaged or short");
  Picture pic;
  pic.width = static_cast<int>(width);
  pic.height = static_cast<int>(height);
  pic.rgba.resize(static_cast<std::size_t>(width) * height * 4);
  // The row above the first one counts as zeros, as the filters require.
  std::vector<std::uint8_t> prev(stride, 0), cur(stride);
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* line = raw.data() + y * (stride + 1);
    int filter = line[0];
    if (filter > 4) Bad("PicturePngRowFilter", "unknown PNG row filter");
    for (std::size_t i = 0; i < stride; ++i) {
      // The same channel of the pixel to the left, already decoded; 0 for the row's first pixel.
      int a = i >= static_cast<std::size_t>(channels) ? cur[i - channels] : 0;
      int b = prev[i];
      int c = i >= static_cast<std::size_t>(channels) ? prev[i - channels] : 0;
      int pred = filter == 0   ? 0
                 : filter == 1 ? a
                 : filter == 2 ? b
                 : filter == 3 ? (a + b) / 2
                               : Paeth(a, b, c);
      // The sum wraps at 256 on purpose: 200 + 100 gives 44.
      cur[i] = static_cast<std::uint8_t>(line[1 + i] + pred);
    }
    std::uint8_t* out = pic.rgba.data() + static_cast<std::size_t>(y) * width * 4;
    for (std::uint32_t x = 0; x < width; ++x, out += 4) {
      const std::uint8_t* s = cur.data() + static_cast<std::size_t>(x) * channels;
      switch (type) {
        case 0: out[0] = out[1] = out[2] = s[0], out[3] = 255; break;
        case 4: out[0] = out[1] = out[2] = s[0], out[3] = s[1]; break;
        case 2: out[0] = s[0], out[1] = s[1], out[2] = s[2], out[3] = 255; break;
        case 6: std::memcpy(out, s, 4); break;
        default: {
          std::size_t i = s[0];
          // Tests the last of the entry's three bytes: index 5 needs bytes 15 to 17, so a palette
          // of at least 18.
          if (i * 3 + 2 >= palette.size())
            Bad("PicturePngBeyondPalette", "a PNG pixel names a colour beyond the palette");
          out[0] = palette[i * 3], out[1] = palette[i * 3 + 1], out[2] = palette[i * 3 + 2];
          // Entries past the end of the alpha list are opaque.
          out[3] = i < alpha.size() ? alpha[i] : 255;
        }
      }
    }
    std::swap(prev, cur);
  }
  return pic;
}

Picture DecodeBmp(std::string_view bytes) {
  const auto* d = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size();
  // 14 bytes of file header and 40 of information header, which the fixed offsets below read.
  if (n < 54) Bad("PictureBmpShort", "the BMP file is too short");
  std::uint32_t offset = Le32(d + 10), header = Le32(d + 14);
  if (header < 40)
    Bad("PictureBmpHeader", "only BMP files with an information header of 40 bytes or more are read");
  long long width = static_cast<std::int32_t>(Le32(d + 18));
  // Read as signed, since a negative height means that the top row comes first; widened so that
  // negating the lowest 32-bit value cannot overflow.
  long long height = static_cast<std::int32_t>(Le32(d + 22));
  bool top_down = height < 0;
  if (top_down) height = -height;
  int bpp = Le16(d + 28);
  std::uint32_t compression = Le32(d + 30);
  CheckSize(width, height);
  if (bpp != 24 && bpp != 32) Bad("PictureBmpDepth", "only BMP with 24 or 32 bits per pixel is read");
  // Bit masks are accepted only when they describe the blue, green, red byte order that the copy
  // loop expects anyway.
  bool masks_plain = compression == 3 && bpp == 32 && n >= 66 && Le32(d + 54) == 0xFF0000 &&
                     Le32(d + 58) == 0xFF00 && Le32(d + 62) == 0xFF;
  if (compression != 0 && !masks_plain) Bad("PictureBmpCompressed", "compressed BMP is not read");
  // Rows are padded to a multiple of 4 bytes: 3 pixels of 24 bits take (72 + 31) / 32 * 4 = 12
  // bytes, not 9.
  std::size_t stride = (static_cast<std::size_t>(width) * bpp + 31) / 32 * 4;
  // Divides instead of multiplying, so a large height cannot overflow; stride is above 0 because
  // CheckSize refused a width of 0.
  if (offset > n || (n - offset) / stride < static_cast<std::size_t>(height))
    Bad("PictureBmpPastEnd", "the BMP pixels run past the end");
  Picture pic;
  pic.width = static_cast<int>(width);
  pic.height = static_cast<int>(height);
  pic.rgba.resize(static_cast<std::size_t>(width * height * 4));
  int step = bpp / 8;
  for (long long y = 0; y < height; ++y) {
    // Without a negative height the file stores the bottom row first, so output row 0 comes from
    // the last stored row.
    const unsigned char* row = d + offset + stride * static_cast<std::size_t>(top_down ? y : height - 1 - y);
    std::uint8_t* out = pic.rgba.data() + static_cast<std::size_t>(y * width * 4);
    for (long long x = 0; x < width; ++x, out += 4, row += step) {
      out[0] = row[2], out[1] = row[1], out[2] = row[0];
      out[3] = 255;  // the fourth byte of plain 32-bit pixels is unused by most writers
    }
  }
  return pic;
}

Picture Decode(std::string_view bytes) {
  if (bytes.size() > kMaxPictureBytes)
    Bad("PictureFileTooLarge", "the file is larger than {1} MiB", std::to_string(kMaxPictureBytes >> 20));
  if (bytes.size() >= 8 && bytes.substr(0, 8) == std::string_view("\x89PNG\r\n\x1A\n", 8))
    return DecodePng(bytes);
  if (bytes.size() >= 2 && bytes.substr(0, 2) == "BM") return DecodeBmp(bytes);
  Bad("PictureNotPngOrBmp", "not a PNG or BMP file");
}

}  // namespace

Picture DecodePicture(std::string_view bytes) {
  try {
    return Decode(bytes);
  } catch (const BadPicture& bad) {
    std::string reason = FormatText(UiText(bad.key, bad.english), {bad.first, bad.second});
    throw Error(ErrorKind::Conversion, FormatText(UiText("PictureError", "picture: {1}"), {reason}));
  }
}

// `out` changes only on success, since Decode returns before the assignment. Other exceptions,
// such as running out of memory, pass through.
bool TryDecodePicture(std::string_view bytes, Picture* out) {
  try {
    *out = Decode(bytes);
    return true;
  } catch (const BadPicture&) {
    return false;
  }
}

// Aspect takes the largest scale at which both sides fit: 200 x 100 pixels in a 100 x 100 box at
// 0, 0 become 100 x 50 at 0, 25. Without scaling a pixel is one unit, and a picture larger than
// the box sticks out equally on opposite sides. A picture without pixels gets the whole box, which
// avoids dividing by 0.
PictureBox FitPicture(PictureFit fit, int pw, int ph, double x, double y, double w, double h) {
  if (fit == PictureFit::Stretch || pw <= 0 || ph <= 0) return {x, y, w, h};
  double scale = fit == PictureFit::Aspect ? std::min(w / pw, h / ph) : 1.0;
  double dw = pw * scale, dh = ph * scale;
  return {x + (w - dw) / 2, y + (h - dh) / 2, dw, dh};
}

}  // namespace kw::report
