#include <gtest/gtest.h>

#include <cstdlib>

#include "session/ansi.h"

namespace kw {
namespace {

class Ansi : public ::testing::Test {
 protected:
  void SetUp() override { unsetenv("KW_ANSI_CODEPAGE"); }  // the default, CP950
};

// "員工排班報表" in code page 950.
const char kBig5[] = "\xAD\xFB\xA4\x75\xB1\xC6\xAF\x5A\xB3\xF8\xAA\xED";

TEST_F(Ansi, ChineseRoundTrips) {
  EXPECT_EQ(Utf8ToAnsi("員工排班報表"), kBig5);
  EXPECT_EQ(AnsiToUtf8(kBig5), "員工排班報表");
  EXPECT_EQ(AnsiToUtf8("MH001=a b\tc"), "MH001=a b\tc");
  EXPECT_EQ(Utf8ToAnsi(""), "");
}

TEST_F(Ansi, WhatDoesNotMapBecomesAQuestionMark) {
  struct Case {
    const char* utf8;
    const char* ansi;
  } toAnsi[] = {
      {"a\xF0\x9F\x98\x80z", "a?z"},          // outside the code page, one '?' per character
      {"\xC3\xA9\xE5\x93\xA1", "?\xAD\xFB"},  // é, then 員
      {"x\xFFy", "x?y"},                      // invalid UTF-8
      {"x\xE5\x93", "x?"},                    // cut sequence at the end
  };
  for (const auto& c : toAnsi) EXPECT_EQ(Utf8ToAnsi(c.utf8), c.ansi) << c.utf8;
  EXPECT_EQ(AnsiToUtf8("A\xFF"
                       "B"),
            "A?B");                      // no character of code page 950
  EXPECT_EQ(AnsiToUtf8("A\xAD"), "A?");  // lead byte without its trail byte
}

TEST_F(Ansi, CodePageFromTheEnvironment) {
  setenv("KW_ANSI_CODEPAGE", "CP1252", 1);
  EXPECT_EQ(AnsiToUtf8("caf\xE9"), "café");
  EXPECT_EQ(Utf8ToAnsi("café 員"), "caf\xE9 ?");
  unsetenv("KW_ANSI_CODEPAGE");
}

}  // namespace
}  // namespace kw
