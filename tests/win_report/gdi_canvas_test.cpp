// The GDI canvas drawing into a bitmap: what reaches the pixels for each alignment, and
// pictures of a prepared template.
#include <gtest/gtest.h>

#include "report/win/gdi_canvas.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "report/model/template_file.h"
#include "report/prepare/prepare.h"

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
  // The pixel at (x, y) as 0xRRGGBB.
  std::uint32_t at(int x, int y) const {
    GdiFlush();
    return bits_[y * width_ + x] & 0xFFFFFF;
  }
  // Writes the bitmap as a BMP file (top-down, 32 bits), for a look at what was drawn.
  bool save(const std::string& path) const {
    GdiFlush();
    std::uint32_t size = static_cast<std::uint32_t>(width_) * height_ * 4;
    BITMAPFILEHEADER fh = {};
    fh.bfType = 0x4D42;
    fh.bfOffBits = sizeof fh + sizeof(BITMAPINFOHEADER);
    fh.bfSize = fh.bfOffBits + size;
    BITMAPINFOHEADER ih = {};
    ih.biSize = sizeof ih;
    ih.biWidth = width_;
    ih.biHeight = -height_;
    ih.biPlanes = 1;
    ih.biBitCount = 32;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(&fh, sizeof fh, 1, f) == 1 && std::fwrite(&ih, sizeof ih, 1, f) == 1 &&
              std::fwrite(bits_, size, 1, f) == 1;
    return std::fclose(f) == 0 && ok;
  }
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

// Justified text is not drawn left-aligned: every line but the last of a paragraph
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

// The default template's 20 x 12 mm boxes hold "MYDID007" in 宋体 16 pixels: on Windows a
// fixed-pitch face whose Latin characters are half its height wide, 64 of the box's 75
// pixels, as the engine measures a growing memo. The face drawn in its place here (the font
// map's, through the prefix's font replacements) must keep those widths: the text is one
// run of ink on one line, never "MYDID00" over "7".
TEST(GdiCanvas, FixedTextOfTheNarrowBoxesStaysOnOneLine) {
  const int lineHeight = 16;
  struct Face {
    const wchar_t* wide;
    const char* name;
  };
  for (Face face : {Face{L"宋体", "宋体"}, Face{L"新宋体", "新宋体"}}) {
    SCOPED_TRACE(face.name);
    HFONT f = CreateFontW(-lineHeight, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, face.wide);
    Bitmap measure(10, 10);
    HGDIOBJ old = SelectObject(measure.dc(), f);
    SIZE size = {};
    GetTextExtentPoint32W(measure.dc(), L"MYDID007", 8, &size);
    TEXTMETRICW tm;
    GetTextMetricsW(measure.dc(), &tm);
    SelectObject(measure.dc(), old);
    DeleteObject(f);
    EXPECT_NEAR(size.cx, 8 * lineHeight / 2, 1) << "the drawn width agrees with the engine's measure";

    Font font;
    font.name = face.name;
    font.height = lineHeight;
    const double width = MmToUnits(20), height = MmToUnits(12);  // one unit is one pixel here
    Bitmap bitmap(100, 60);
    {
      GdiCanvas canvas(bitmap.dc());
      canvas.drawText({0, 0, width, height}, "MYDID007", font, HAlign::Left, VAlign::Top, true);
    }
    EXPECT_GT(bitmap.rightmostInk(0, tm.tmHeight), 50) << "the whole word on the first line";
    EXPECT_EQ(bitmap.rightmostInk(tm.tmHeight, 60), -1) << "nothing on a second line";
  }
}

std::string EnvDir(const char* name) {
  const char* d = std::getenv(name);
  return d ? d : ".";
}

// A PNG with transparency and a BMP, from files beside a template, drawn through the GDI
// canvas as the preview draws them: the picture's colour where it is opaque, what lies under
// it where it is transparent (the paper's white, a filled rectangle's yellow), never the
// colour its transparent pixels carry.
TEST(GdiCanvas, PicturesOfATemplateReachThePixelsWithTransparencyShowingWhatIsUnder) {
  // half-transparent.png: 40 x 20, the left half opaque red, the right half transparent
  // blue; green.bmp: 20 x 20 green (0, 160, 0). Stretched, one unit is one pixel at 96 dpi.
  Template t = LoadTemplateFromText(R"(kw-report-template 1
report "Pictures"
  script-language: "PascalScript"
  page "P"
    paper: 100 60
    paper-size: 256
    orientation: portrait
    margins: 0 0 0 0
    band "M" master-data
      top: 0
      height: 150
      row-count: 1
      rectangle "Under"
        rect: 100 60 80 40
        fill: #FFFF00
      picture "Logo"
        rect: 10 10 160 80
        file: "half-transparent.png"
        fit: stretch
      picture "Mark"
        rect: 200 10 80 80
        file: "green.bmp"
        fit: stretch
        frame: left top right bottom
)");
  PrepareOptions options;
  options.folder = EnvDir("KW_SOURCE_DIR") + "/tests/win_report/pictures";
  PreparedReport r = PrepareReport(t, options);
  ASSERT_EQ(r.pages.size(), 1u);
  ASSERT_EQ(r.pictures.size(), 2u) << "both files read";

  Bitmap bitmap(380, 227);  // 100 x 60 mm
  {
    GdiCanvas canvas(bitmap.dc());
    RenderPage(r, 0, canvas);
  }
  CreateDirectoryA((EnvDir("KW_BINARY_DIR") + "/screenshots").c_str(), nullptr);
  EXPECT_TRUE(bitmap.save(EnvDir("KW_BINARY_DIR") + "/screenshots/canvas-pictures.bmp"));

  struct Spot {
    const char* what;
    int x, y;
    std::uint32_t rgb;
  };
  const Spot spots[] = {
      {"the PNG's opaque half", 30, 50, 0xFF0000},
      {"the PNG's opaque half, near its edge", 85, 15, 0xFF0000},
      {"the PNG's transparent half", 130, 50, 0xFFFFFF},
      {"the PNG's transparent half over the yellow rectangle", 130, 75, 0xFFFF00},
      {"the PNG's transparent half, near its edge, over the rectangle", 165, 85, 0xFFFF00},
      {"the PNG's transparent half above the rectangle", 165, 40, 0xFFFFFF},
      {"the rectangle beside the PNG", 175, 75, 0xFFFF00},
      {"the BMP's middle", 240, 50, 0x00A000},
      {"the BMP's corner inside the frame", 204, 14, 0x00A000},
      {"between the pictures", 185, 50, 0xFFFFFF},
      {"below them", 100, 120, 0xFFFFFF},
  };
  for (const auto& s : spots) {
    char seen[16];
    std::snprintf(seen, sizeof seen, "%06X", static_cast<unsigned>(bitmap.at(s.x, s.y)));
    EXPECT_EQ(bitmap.at(s.x, s.y), s.rgb) << s.what << " at " << s.x << "," << s.y << ": " << seen;
  }
  // The BMP's frame: black on its left edge.
  EXPECT_EQ(bitmap.at(200, 50), 0x000000u);
}

}  // namespace
}  // namespace kw::report
