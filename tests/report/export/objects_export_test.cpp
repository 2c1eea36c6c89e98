// Barcodes and pictures through the exporters: the PNG export's barcodes read back by an
// independent decoder (zbarimg from Debian's zbar-tools), pictures drawn in the PNG export
// and written once per PDF file as an image that poppler draws.
#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "report/export/export_pdf.h"
#include "report/objects/picture.h"
#include "report/prepare/prepare.h"
#include "tests/report/export/export_fixture.h"

namespace kw::report {
namespace {

// The shell's exit status is 0 only when `command -v` finds the tool, so the caller can skip its
// test instead of failing where the decoder is absent.
bool HaveZbar() { return std::system("command -v zbarimg >/dev/null 2>&1") == 0; }

// The four barcodes differ in what they put to the test: three QR error correction levels with
// different kinds of text, and a Code 128 with a control character. Their rectangles don't
// overlap, since the decoder has to find each symbol separately in one image.
PreparedReport Codes() {
  Template t = LoadTemplateFromText(
      "kw-report-template 1\n"
      "report \"Codes\"\n"
      "  page \"P\"\n"
      "    paper: 100 100\n"
      "    paper-size: 256\n"
      "    orientation: portrait\n"
      "    margins: 5 5 5 5\n"
      "    barcode \"Qr\"\n"
      "      rect: 0 0 200 200\n"
      "      barcode: qr Q\n"
      "      text: \"https://example.invalid/shift?id=[Page]&week=20\"\n"
      "    barcode \"Bar\"\n"
      "      rect: 0 220 300 80\n"
      "      barcode: code128\n"
      "      text: \"KW-16 [Chr(9)]12345678\"\n"
      "    barcode \"Digits\"\n"
      "      rect: 210 0 110 110\n"
      "      barcode: qr M\n"
      "      text: \"0123456789012\"\n"
      "    barcode \"Letters\"\n"
      "      rect: 210 110 110 110\n"
      "      barcode: qr H\n"
      "      text: \"KW-16 NIGHT/$5\"\n");
  return PrepareReport(t, PrepareOptions{});
}

TEST(BarcodeExport, QrAndCode128ReadBackFromThePng) {
  if (!HaveZbar()) GTEST_SKIP() << "zbarimg (Debian's zbar-tools) is not installed";
  testing::TempDir dir;
  PreparedReport r = Codes();
  FileFontSource fonts(testing::kFixtureFont);
  // 192 dpi is twice the 96 at which one page unit is one pixel, so the 200 unit QR code gets 400
  // pixels a side.
  auto files = WritePngFiles(r, fonts, 192, dir / "codes.png");
  ASSERT_EQ(files.size(), 1u);
  // zbarimg prints a line of type and data per symbol. The checks search the whole output, so the
  // order in which it finds them doesn't matter.
  std::string out = testing::RunTool("zbarimg -q '" + files[0] + "'");
  EXPECT_NE(out.find("QR-Code:https://example.invalid/shift?id=1&week=20\n"), std::string::npos) << out;
  EXPECT_NE(out.find("CODE-128:KW-16 \t12345678\n"), std::string::npos) << out;  // a shift for the tab
  EXPECT_NE(out.find("QR-Code:0123456789012\n"), std::string::npos) << out;  // numeric mode
  EXPECT_NE(out.find("QR-Code:KW-16 NIGHT/$5\n"), std::string::npos) << out;  // alphanumeric mode
}

// Two pages showing one red picture of 2 x 1 pixels, stretched.
PreparedReport PicturePages() {
  PreparedReport r;
  std::string bmp = testing::ReadFile(testing::SourcePath("tests/report/export/red.bmp"));
  PreparedPicture pic;
  pic.bytes = bmp;
  pic.image = DecodePicture(bmp);
  r.pictures.push_back(pic);
  PreparedStyle s;
  s.kind = ObjectKind::Picture;
  s.name = "Logo";
  // The 2 x 1 picture fills an 80 x 40 box from x = 20, so its left pixel covers x 20 to 60 and
  // its right one 60 to 100. The tests below sample at x = 40 and x = 80, the middle of each half.
  s.fit = PictureFit::Stretch;
  s.picture = 0;
  r.styles.push_back(s);
  for (int i = 0; i < 2; ++i) {
    PreparedPage p;
    p.width = 200;
    p.height = 100;
    PreparedObject o;
    o.left = 20;
    o.top = 10;
    o.width = 80;
    o.height = 40;
    p.objects.push_back(o);
    r.pages.push_back(p);
  }
  return r;
}

TEST(PictureExport, OneImageObjectPerFileDrawnOnEveryPage) {
  testing::TempDir dir;
  PreparedReport r = PicturePages();
  FileFontSource fonts(testing::kFixtureFont);
  std::string pdf = dir / "pictures.pdf";
  WritePdfFile(r, fonts, PdfInfo{}, pdf);
  std::string bytes = testing::ReadFile(pdf);
  // A soft mask is an image object too, so a count of one also shows that an opaque picture gets
  // none.
  std::size_t images = 0;
  for (std::size_t at = bytes.find("/Subtype /Image"); at != std::string::npos;
       at = bytes.find("/Subtype /Image", at + 1))
    ++images;
  EXPECT_EQ(images, 1u);
  std::string list = testing::RunTool("pdfimages -list " + pdf);
  EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 4) << list;  // two header lines, one per page
  for (int page = 1; page <= 2; ++page) {
    // With -singlefile the output is page.ppm for either page, so it must be read before the next
    // round overwrites it.
    testing::RunTool("pdftoppm -r 96 -f " + std::to_string(page) + " -l " + std::to_string(page) +
                     " -singlefile " + pdf + " " + (dir / "page"));
    Image img = testing::ReadPpm(dir / "page.ppm");
    // At 96 dpi the 200 unit page is 200 pixels wide, so the coordinates sampled below are page
    // units.
    ASSERT_EQ(img.width, 200);
    const std::uint8_t* inside = img.at(40, 30);
    EXPECT_GT(inside[0], 200);
    EXPECT_LT(inside[1], 60);
    EXPECT_TRUE(testing::IsWhite(img.at(10, 5)));
  }
  // render counts pages from 0, pdftoppm from 1: this is the second page.
  Image png = PageRasterizer(fonts, 96).render(r, 1);
  EXPECT_EQ(png.at(40, 30)[0], 255);
  EXPECT_EQ(png.at(40, 30)[1], 0);
  EXPECT_TRUE(testing::IsWhite(png.at(10, 5)));
  EXPECT_TRUE(testing::IsWhite(png.at(100, 30)));  // right of the picture
}

// A transparent pixel lets the page show through: the PDF's image has a soft mask.
TEST(PictureExport, TransparencyThroughASoftMask) {
  testing::TempDir dir;
  PreparedReport r = PicturePages();
  r.pages.resize(1);
  // Only the decoded pixels change; the BMP bytes kept beside them stay opaque, so the mask must
  // come from the pixels.
  Picture& p = r.pictures[0].image;
  // Four bytes a pixel, alpha last: pixel 1 has its alpha at 1 * 4 + 3 = 7.
  p.rgba[7] = 0;  // the right pixel
  FileFontSource fonts(testing::kFixtureFont);
  std::string pdf = dir / "mask.pdf";
  WritePdfFile(r, fonts, PdfInfo{}, pdf);
  EXPECT_NE(testing::ReadFile(pdf).find("/SMask"), std::string::npos);
  testing::RunTool("pdftoppm -r 96 -singlefile " + pdf + " " + (dir / "page"));
  Image img = testing::ReadPpm(dir / "page.ppm");
  ASSERT_EQ(img.width, 200);
  EXPECT_GT(img.at(40, 30)[0], 200);
  EXPECT_LT(img.at(40, 30)[1], 60);
  EXPECT_TRUE(testing::IsWhite(img.at(80, 30)));
  Image png = PageRasterizer(fonts, 96).render(r, 0);
  EXPECT_TRUE(testing::IsWhite(png.at(80, 30)));
}

}  // namespace
}  // namespace kw::report
