// How an error reads when it is reported: an allocation failure as our own text, the
// errors without a message as texts of their own, all through the language files.
#include "base/error.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "base/ui_text.h"

namespace kw {
namespace {

struct SourceScope {
  explicit SourceScope(UiTextSource s) { SetUiTextSource(std::move(s)); }
  ~SourceScope() { SetUiTextSource({}); }
};

std::exception_ptr OutOfMemory() {
  try {
    throw std::bad_alloc();
  } catch (...) {
    return std::current_exception();
  }
}

// An allocation failure reaches the user in our own words, never as the library's
// "std::bad_alloc".
TEST(ErrorText, AnAllocationFailureReadsAsOurOwnText) {
  std::string plain = ErrorText(OutOfMemory());
  EXPECT_EQ(plain.find("bad_alloc"), std::string::npos) << plain;
  EXPECT_EQ(plain.rfind("Not enough memory", 0), 0u) << plain;

  std::string named = ErrorText(OutOfMemory(), "the report of 1000000 rows");
  EXPECT_NE(named.find("the report of 1000000 rows"), std::string::npos) << named;
  EXPECT_EQ(named.rfind("Not enough memory", 0), 0u) << named;

  // The work is named only for an allocation failure; any other error keeps its message.
  EXPECT_EQ(ErrorText(std::make_exception_ptr(Error(ErrorKind::Io, "disk full")), "the report"), "disk full");
  EXPECT_EQ(ErrorText(std::make_exception_ptr(std::bad_array_new_length())).rfind("Not enough memory", 0), 0u);
}

TEST(ErrorText, TextsOfOurOwnComeFromTheLanguageFiles) {
  SourceScope scope([](const std::string& key) -> std::string {
    if (key == "OutOfMemory") return "記憶體不足。";
    if (key == "OutOfMemoryFor") return "記憶體不足，無法處理{1}。";
    if (key == "ErrorWithoutText") return "沒有說明的錯誤（{1}）。";
    if (key == "ErrorUnexpected") return "非預期的錯誤。";
    return "";
  });
  EXPECT_EQ(ErrorText(OutOfMemory()), "記憶體不足。");
  EXPECT_EQ(ErrorText(OutOfMemory(), "報表"), "記憶體不足，無法處理報表。");
  EXPECT_EQ(ErrorText(std::make_exception_ptr(Error(ErrorKind::Conversion, ""))), "沒有說明的錯誤（conversion）。");
  EXPECT_EQ(ErrorText(std::make_exception_ptr(42)), "非預期的錯誤。");
}

// With memory exhausted, reading the language files fails as well: the built-in text
// stands in, and the reporter itself raises nothing.
TEST(ErrorText, OutOfMemoryWhileTranslatingGivesTheBuiltInText) {
  SourceScope scope([](const std::string&) -> std::string { throw std::bad_alloc(); });
  std::string text;
  ASSERT_NO_THROW(text = ErrorText(OutOfMemory(), "the report"));
  EXPECT_EQ(text.rfind("Not enough memory", 0), 0u) << text;
}

}  // namespace
}  // namespace kw
