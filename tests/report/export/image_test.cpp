#include "report/export/export_image.h"

#include "base/error.h"
#include "tests/report/export/export_fixture.h"

namespace kw::report {
namespace {

// Every page as a PNG that an independent decoder reads back pixel for pixel.
TEST(ImageExport, PngFilesPerPageDecodeToTheRenderedPages) {
  testing::TempDir dir;
  PreparedReport r = testing::SampleReport();
  FileFontSource fonts(testing::kFixtureFont);
  auto files = WritePngFiles(r, fonts, 72, dir / "班表.png");
  ASSERT_EQ(files.size(), r.pages.size());
  EXPECT_EQ(files[1], dir / "班表-2.png");
  PageRasterizer raster(fonts, 72);
  for (std::size_t i = 0; i < files.size(); ++i) {
    testing::RunTool("convert '" + files[i] + "' '" + (dir / "back.ppm") + "'");
    Image back = testing::ReadPpm(dir / "back.ppm");
    Image want = raster.render(r, i);
    ASSERT_EQ(back.width, 595);  // A4 at 72 dpi
    ASSERT_EQ(back.height, 842);
    EXPECT_TRUE(back.rgb == want.rgb) << "page " << i + 1;
  }
}

// Fills and frames land on the pixels the screen canvas gives them; text ink stays in
// its object.
TEST(ImageExport, FillsFramesAndClipping) {
  PreparedReport r;
  PreparedStyle s;
  s.fill = Rgb(255, 0, 0);
  s.frame = Frame{true, true, true, true, 1, Rgb(0, 0, 255)};
  s.wordWrap = false;
  r.styles.push_back(s);
  PreparedPage p;
  p.width = 200;
  p.height = 100;
  PreparedObject o;
  o.left = 10;
  o.top = 20;
  o.width = 50;
  o.height = 30;
  o.text = "很長很長很長很長很長很長";
  p.objects.push_back(o);
  r.pages.push_back(p);
  FileFontSource fonts(testing::kFixtureFont);
  Image img = PageRasterizer(fonts, 96).render(r, 0);
  auto rgb = [&](int x, int y) {
    const std::uint8_t* q = img.at(x, y);
    return (q[0] << 16) | (q[1] << 8) | q[2];
  };
  struct Case {
    int x, y, want;
  };
  const Case cases[] = {
      {9, 35, 0xFFFFFF},  {10, 35, 0x0000FF},  // left frame on column 10
      {30, 20, 0x0000FF}, {30, 50, 0x0000FF},  // top and bottom frames on rows 20 and 50
      {60, 35, 0x0000FF}, {61, 35, 0xFFFFFF},  // right frame on column 60
      {59, 49, 0xFF0000}, {11, 21, 0xFF0000},  // fill inside
      {30, 51, 0xFFFFFF},
  };
  for (const Case& c : cases) EXPECT_EQ(rgb(c.x, c.y), c.want) << c.x << "," << c.y;
  for (int y = 0; y < img.height; ++y)
    for (int x = 62; x < img.width; ++x) ASSERT_EQ(rgb(x, y), 0xFFFFFF) << x << "," << y;
  int dark = 0;
  for (int y = 21; y < 50; ++y)
    for (int x = 11; x < 60; ++x) dark += img.at(x, y)[0] < 128;
  EXPECT_GT(dark, 20) << "no text drawn";
}

TEST(ImageExport, BadResolutionAndPage) {
  FileFontSource fonts(testing::kFixtureFont);
  EXPECT_THROW(PageRasterizer(fonts, 0), Error);
  PageRasterizer raster(fonts, 96);
  PreparedReport empty;
  EXPECT_THROW(raster.render(empty, 0), Error);
}

// A page's image is sized in 64 bits and refused past the bound, the same on every build: a
// 32-bit size once wrapped (24216.5 units square at 150 dpi asked for 4,295,142,732 bytes and
// got 175,436) and the page was drawn past the buffer.
TEST(ImageExport, PageImageSizeAtTheBoundAndPastIt) {
  struct Case {
    const char* what;
    double width, height, dpi;
    int wantWidth, wantHeight;  // 0: refused
  } cases[] = {
      {"a side at the bound", kMaxImageSide, 1, 96, kMaxImageSide, 1},
      {"a side past it", kMaxImageSide + 1, 1, 96, 0, 0},
      {"pixels at the bound", 16000, 10000, 96, 16000, 10000},
      {"pixels past it", 16000, 10001, 96, 0, 0},
      {"A4 at 1200 dpi", 793.7008, 1122.5197, 1200, 9921, 14031},
      {"wrapping 32 bits", 24216.5, 24216.5, 150, 0, 0},
      {"the largest page a file may hold", 1e7, 1e7, 1200, 0, 0},
      {"a tiny page", 0.01, 0.01, 96, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int w = -1, h = -1;
    if (c.wantWidth == 0) {
      try {
        PageImageSize(c.width, c.height, c.dpi, &w, &h);
        ADD_FAILURE() << "accepted " << w << " x " << h;
      } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::Conversion);
        EXPECT_NE(std::string(e.what()).find("too large for an image"), std::string::npos) << e.what();
      }
    } else {
      PageImageSize(c.width, c.height, c.dpi, &w, &h);
      EXPECT_EQ(w, c.wantWidth);
      EXPECT_EQ(h, c.wantHeight);
    }
  }
}

// Rendering takes the same bound: a page at it is drawn, one past it is refused before any
// memory is taken; a glyph past its own bound is refused rather than overflowing its box.
TEST(ImageExport, RenderingRefusesPagesAndGlyphsPastTheBound) {
  FileFontSource fonts(testing::kFixtureFont);
  PageRasterizer raster(fonts, 96);
  PreparedReport r;
  PreparedStyle memo;
  memo.font.height = 16;
  r.styles.push_back(memo);
  PreparedPage strip;
  strip.width = kMaxImageSide;
  strip.height = 1;
  r.pages.push_back(strip);
  strip.width = kMaxImageSide + 1;
  r.pages.push_back(strip);
  PreparedPage square;
  square.width = square.height = 24216.5 * 150 / 96;
  r.pages.push_back(square);
  Image img = raster.render(r, 0);
  EXPECT_EQ(img.width, kMaxImageSide);
  EXPECT_EQ(img.rgb.size(), static_cast<std::size_t>(kMaxImageSide) * 3);
  EXPECT_THROW(raster.render(r, 1), Error);
  EXPECT_THROW(raster.render(r, 2), Error);

  struct Case {
    const char* what;
    double fontHeight;
    bool drawn;
  } cases[] = {
      {"a large letter", 2000, true},
      {"a letter past the bound", 10000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PreparedReport t;
    PreparedStyle big;
    big.font.height = c.fontHeight;
    big.wordWrap = false;
    t.styles.push_back(big);
    PreparedPage p;
    p.width = 600;
    p.height = 600;
    p.objects.push_back({0, 0, 0, 600, 600, "W"});
    t.pages.push_back(p);
    if (c.drawn) {
      EXPECT_NO_THROW(raster.render(t, 0));
    } else {
      try {
        raster.render(t, 0);
        ADD_FAILURE() << "drawn";
      } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::Conversion);
        EXPECT_NE(std::string(e.what()).find("too large to draw"), std::string::npos) << e.what();
      }
    }
  }
}

}  // namespace
}  // namespace kw::report
