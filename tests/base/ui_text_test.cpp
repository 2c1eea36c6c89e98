/*
 * Checks the lookup of interface texts by key, with a built-in fallback, and the filling of
 * numbered placeholders.
 */
#include "base/ui_text.h"

#include <gtest/gtest.h>

namespace kw {
namespace {

// The source is shared by the whole process; clearing it on scope exit keeps one test's texts out
// of the next.
struct SourceScope {
  explicit SourceScope(UiTextSource s) { SetUiTextSource(std::move(s)); }
  ~SourceScope() { SetUiTextSource({}); }
};

TEST(UiText, TakesTheSourcesTextElseTheBuiltInOne) {
  EXPECT_EQ(UiText("PreviewPrint", "Print"), "Print");
  SourceScope scope([](const std::string& key) -> std::string {
    if (key == "PreviewPrint") return "列印";
    if (key == "Blank") return "  ";
    return "";
  });
  EXPECT_EQ(UiText("PreviewPrint", "Print"), "列印");
  // A text of blanks alone counts as missing, like an empty one.
  EXPECT_EQ(UiText("Blank", "Close"), "Close");
  EXPECT_EQ(UiText("Missing", "Find"), "Find");
}

// Only {1} and {2} have details here; other numbers stay as written, even one too large for 64
// bits. A doubled opening brace gives one literal brace.
TEST(UiText, FormatTextPutsDetailsByPosition) {
  struct Case {
    const char* pattern;
    const char* expected;
  } cases[] = {
      {"line {1}, column {2}", "line 7, column 12"},
      {"第 {2} 欄，第 {1} 行", "第 12 欄，第 7 行"},
      {"{3} and {0} stay", "{3} and {0} stay"},
      {"{{1}} is literal", "{1}} is literal"},
      {"open {", "open {"},
      {"{1", "{1"},
      {"{99999999999999999999}", "{99999999999999999999}"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatText(c.pattern, {"7", "12"}), c.expected) << c.pattern;
}

}  // namespace
}  // namespace kw
