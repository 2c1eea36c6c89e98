// The exporters in the Windows build, run under Wine: the cross-built font library opens
// the fixture font, subsets it and the PDF embeds the subset; a PNG page comes out.
#include <sstream>

#include <gtest/gtest.h>

#include "report/export/export_image.h"
#include "report/export/export_pdf.h"

namespace kw::report {
namespace {

// Wine maps the Linux root to drive Z:.
constexpr const char* kFont = "Z:/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

PreparedReport OnePage() {
  PreparedReport r;
  PreparedStyle s;
  s.font.name = "宋体";
  s.font.height = 16;
  r.styles.push_back(s);
  PreparedPage p;
  p.width = 793.7;
  p.height = 1122.5;
  PreparedObject o;
  o.left = 40;
  o.top = 40;
  o.width = 300;
  o.height = 40;
  o.text = "員工班別 E001";
  p.objects.push_back(o);
  r.pages.push_back(p);
  return r;
}

TEST(ExportOnWindows, PdfEmbedsASubsetAndImagesRender) {
  FileFontSource fonts(kFont);
  std::ostringstream out;
  WritePdf(OnePage(), fonts, PdfInfo{}, out);
  std::string pdf = out.str();
  EXPECT_EQ(pdf.rfind("%PDF-1.4", 0), 0u);
  EXPECT_NE(pdf.find("/FontFile2"), std::string::npos);
  EXPECT_NE(pdf.find("/ToUnicode"), std::string::npos);
  EXPECT_LT(pdf.size(), 100000u) << "the whole font was embedded";

  Image img = PageRasterizer(fonts, 96).render(OnePage(), 0);
  int dark = 0;
  for (int y = 40; y < 80; ++y)
    for (int x = 40; x < 340; ++x) dark += img.at(x, y)[0] < 128;
  EXPECT_GT(dark, 50);
}

}  // namespace
}  // namespace kw::report
