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

}  // namespace
}  // namespace kw::report
