// The GDI canvas drawing into a bitmap: what reaches the pixels for each alignment.
#include <gtest/gtest.h>

#include "report/win/gdi_canvas.h"

#include <cstdint>
#include <string>

namespace kw::report {
namespace {

// A white 32-bit bitmap selected into a memory device context.
class Bitmap {
 public:
  Bitmap(int width, int height) : width_(width), height_(height) {
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = -height;  // top-down
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    dc_ = CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    bmp_ = CreateDIBSection(dc_, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    bits_ = static_cast<std::uint32_t*>(bits);
    old_ = SelectObject(dc_, bmp_);
    for (int i = 0; i < width * height; ++i) bits_[i] = 0xFFFFFF;
  }
  ~Bitmap() {
    SelectObject(dc_, old_);
    DeleteObject(bmp_);
    DeleteDC(dc_);
  }
  HDC dc() const { return dc_; }
  // The rightmost column with a dark pixel in rows [top, bottom), or -1.
  int rightmostInk(int top, int bottom) const {
    GdiFlush();
    int right = -1;
    for (int y = top; y < bottom && y < height_; ++y)
      for (int x = 0; x < width_; ++x)
        if ((bits_[y * width_ + x] & 0xFF) < 0x80 && x > right) right = x;
    return right;
  }

 private:
  int width_, height_;
  HDC dc_;
  HBITMAP bmp_;
  HGDIOBJ old_;
  std::uint32_t* bits_ = nullptr;
};

// Justify used to be drawn left-aligned: every line but the last of a paragraph now
// reaches the box's right edge, with blanks widened or, without blanks, the characters
// spread; the last line keeps its natural width.
TEST(GdiCanvas, JustifiedLinesFillTheBoxButTheLastOfAParagraph) {
  // Wrapped lines of words and of Chinese characters, and a paragraph of its own.
  const char* const texts[] = {
      "ab cd ef gh ij kl mn op qr st uv wx yz ab cd ef gh ij kl mn op qr st uv wx yz",
      "一二三四五六七八九十一二三四五六七八九十",
      "ab cd ef gh ij kl mn op qr st uv wx yz ab cd ef gh ij kl mn op qr st uv wx\nlast",
  };
  const int left = 10, width = 318, lineHeight = 16;
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    Font font;
    font.name = "宋体";
    font.height = lineHeight;
    Bitmap bitmap(400, 200);
    {
      GdiCanvas canvas(bitmap.dc());
      canvas.drawText({left, 0, width, 200}, text, font, HAlign::Justify, VAlign::Top, true);
    }
    TEXTMETRICW tm;
    HFONT f = CreateFontW(-lineHeight, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"宋体");
    HGDIOBJ old = SelectObject(bitmap.dc(), f);
    GetTextMetricsW(bitmap.dc(), &tm);
    SelectObject(bitmap.dc(), old);
    DeleteObject(f);
    EXPECT_GE(bitmap.rightmostInk(0, tm.tmHeight), left + width - 6)
        << "the first line reaches the right edge";
    int second = bitmap.rightmostInk(tm.tmHeight, 2 * tm.tmHeight);
    EXPECT_GT(second, left) << "a second line is drawn";
    EXPECT_LT(second, left + width - 6) << "the last line of a paragraph keeps its natural width";
  }
}

}  // namespace
}  // namespace kw::report
