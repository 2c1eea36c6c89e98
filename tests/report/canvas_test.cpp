/*
 * Renders a one-page report into a canvas that logs each drawing call as a line of text, then
 * compares the log with expected lines. Each test prepares its own page from the same inline
 * template, so the tests share no state.
 */
#include "report/pages/canvas.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "report/model/template_file.h"
#include "report/prepare/prepare.h"

namespace kw::report {
namespace {

PreparedReport OnePage() {
  // Paper is given in millimetres and rects in units of 1/96 inch: 25.4 by 50.8 becomes 96 by 192.
  Template t = LoadTemplateFromText(
      "kw-report-template 1\nreport \"T\"\n  page \"P\"\n    paper: 25.4 50.8\n"
      "    margins: 0 0 0 0\n"
      "    memo \"Box\"\n      rect: 10 20 30 40\n      text: \"hi\"\n"
      "      font: \"宋体\" 16 #FF0000 bold\n      fill: #00FF00\n      align: center bottom\n"
      "      frame: left bottom\n"
      "    memo \"Empty\"\n      rect: 0 0 5 5\n      text: \"\"\n      font: \"A\" 10\n"
      "      word-wrap: false\n"
      "    line \"L\"\n      rect: 1 2 3 4\n      frame-style: 2 #0000FF\n");
  PrepareOptions opt;
  opt.runStart = 45000;
  return PrepareReport(t, opt);
}

TEST(Canvas, DrawsPaperFillTextFrameAndLines) {
  RecordingCanvas c;
  RenderPage(OnePage(), 0, c);
  // Order matters, as later calls paint over earlier ones: paper, then the box's fill, text and
  // frame. Its bottom edge lies at 20 + 40 = 60.
  const std::vector<std::string> expected = {
      "fill 0.0,0.0 96.0x192.0 #FFFFFF",
      "fill 10.0,20.0 30.0x40.0 #00FF00",
      "text 10.0,20.0 30.0x40.0 \"hi\" 宋体 16.0 #FF0000 bold center/bottom wrap",
      "line 10.0,20.0 10.0,60.0 1.0 #000000",
      "line 10.0,60.0 40.0,60.0 1.0 #000000",
      "line 1.0,2.0 4.0,6.0 2.0 #0000FF",
  };
  EXPECT_EQ(c.calls, expected);  // an empty memo draws nothing
}

TEST(Canvas, ScaleAndOffsetApplyToEverything) {
  RecordingCanvas c;
  RenderPage(OnePage(), 0, c, 2.0, 100, 10);
  ASSERT_GE(c.calls.size(), 3u);
  EXPECT_EQ(c.calls[0], "fill 100.0,10.0 192.0x384.0 #FFFFFF");
  // Scaling comes before the offset: x is 10 * 2 + 100 = 120, y is 20 * 2 + 10 = 50. Font height
  // doubles too.
  EXPECT_EQ(c.calls[2], "text 120.0,50.0 60.0x80.0 \"hi\" 宋体 32.0 #FF0000 bold center/bottom wrap");
  EXPECT_EQ(c.calls.back(), "line 102.0,14.0 108.0,22.0 4.0 #0000FF");
}

TEST(Canvas, BadPageIndexIsAnError) {
  RecordingCanvas c;
  // Pages count from 0, so 1 is just past the only page.
  EXPECT_THROW(RenderPage(OnePage(), 1, c), Error);
}

}  // namespace
}  // namespace kw::report
