/*
 * Pins down how a Variant turns into text, integers, array elements and comparison results, and
 * how a Guid is parsed and printed. Tables of inputs run through one loop per rule, with the
 * failing value streamed into the report. Failures are expected as Error, and where the kind
 * matters the test catches the exception to check it. The last test swaps in other message texts
 * and reads conversion failures back through what().
 */
#include "wire/variant.h"

#include <gtest/gtest.h>

#include <functional>

#include "base/datetime.h"
#include "base/error.h"
#include "tests/support/ui_texts.h"
#include "wire/guid.h"

namespace kw {
namespace {

TEST(VariantTest, ToTextFollowsAutomationRules) {
  SetShortDateFormat("YYYYMMDD");
  // Two numeric cases mark edges: 9007199254740993 is 2^53 + 1, which a double cannot hold, and
  // 0.1 + 0.2 is 0.30000000000000004 as a double yet must print as 0.3.
  struct Case {
    Variant v;
    const char* text;
  } cases[] = {
      {Variant(), ""},
      {Variant::FromBool(true), "True"},
      {Variant::FromBool(false), "False"},
      {Variant::FromInt32(-42), "-42"},
      {Variant::FromInt64(9007199254740993LL), "9007199254740993"},
      {Variant::FromDouble(1.5), "1.5"},
      {Variant::FromDouble(100), "100"},
      {Variant::FromDouble(0.1 + 0.2), "0.3"},
      {Variant::FromDouble(-0.00001), "-0.00001"},
      {Variant::FromDouble(1e20), "1E20"},
      {Variant::FromDouble(1.25e-7), "1.25E-7"},
      {Variant::FromDate(EncodeDateTime({2011, 8, 23})), "20110823"},
      {Variant::FromText("台灣 "), "台灣 "},
  };
  for (const auto& c : cases) EXPECT_EQ(c.v.toText(), c.text) << c.v.debugString();
}

TEST(VariantTest, NullArrayBytesAndImpossibleDatesHaveNoText) {
  // Day 2958465 is 31 December 9999, so 2958466.0 is the first day past the calendar, while
  // 2958465.5, checked after the loop, is noon on the last day and still has a text.
  for (const Variant& v : {Variant::Null(), Variant::TextArray({"a"}), Variant::FromBytes("x"),
                           Variant::FromDate(-3e105), Variant::FromDate(2958466.0)}) {
    try {
      v.toText();
      FAIL() << v.debugString();
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), ErrorKind::Conversion);
    }
    if (v.kind() != VariantKind::Date) {
      EXPECT_THROW(v.toInt64(), Error);
    }
  }
  EXPECT_EQ(Variant::FromDate(2958465.5).toText(), "99991231 12:00:00");
}

TEST(VariantTest, ToInt64AcceptsNumbersInText) {
  // An unset Variant counts as 0, yet an empty text is refused further down.
  EXPECT_EQ(Variant().toInt64(), 0);
  EXPECT_EQ(Variant::FromText(" 211 ").toInt64(), 211);
  EXPECT_EQ(Variant::FromText("-7").toInt64(), -7);
  EXPECT_EQ(Variant::FromText("2.5").toInt64(), 2);  // banker's rounding
  // Halves go to the even neighbour, so 3.5 gives 4 where 2.5 gave 2.
  EXPECT_EQ(Variant::FromDouble(3.5).toInt64(), 4);
  EXPECT_EQ(Variant::FromBool(true).toInt64(), -1);
  // The refused texts include trailing letters, hexadecimal notation and 1e999, which is too large
  // for a double.
  for (const char* bad : {"", "abc", "12x", "0xD3", "1e999"})
    EXPECT_THROW(Variant::FromText(bad).toInt64(), Error) << bad;
}

TEST(VariantTest, ArrayIndexingUsesLowerBound) {
  Variant a = Variant::FromArray({Variant::FromText("x"), Variant::FromInt32(2)}, 5);
  EXPECT_EQ(a.lowBound(), 5);
  EXPECT_EQ(a.highBound(), 6);
  EXPECT_EQ(a.at(5).text(), "x");
  a.at(6) = Variant::FromText("changed");
  EXPECT_EQ(a.at(6).text(), "changed");
  try {
    a.at(7);
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Index);
  }
  EXPECT_THROW(a.at(4), Error);
  // The high bound is low + count - 1, as in 5 + 2 - 1 = 6 above, so an empty array from 0 ends at
  // -1.
  EXPECT_EQ(Variant::FromArray({}, 0).highBound(), -1);
}

TEST(VariantTest, ComparingWithTextFailsForNumbersDatesAndBooleans) {
  EXPECT_TRUE(VariantEqualsText(Variant::FromText("Y"), "Y"));
  EXPECT_FALSE(VariantEqualsText(Variant::FromText("N"), "Y"));
  EXPECT_FALSE(VariantEqualsText(Variant(), "Y"));
  EXPECT_FALSE(VariantEqualsText(Variant::Null(), "Y"));
  for (const Variant& v :
       {Variant::FromInt32(1), Variant::FromDouble(1), Variant::FromDate(1), Variant::FromBool(true)})
    EXPECT_THROW(VariantEqualsText(v, "Y"), Error) << v.debugString();
}

TEST(GuidTest, ParsesBracedFormOnly) {
  Guid g = Guid::Parse("{0a1b2c3d-4E5F-6789-abcd-ef0123456789}");
  EXPECT_EQ(g.toString(), "{0A1B2C3D-4E5F-6789-ABCD-EF0123456789}");
  EXPECT_EQ(g.bytes[0], 0x0A);
  EXPECT_FALSE(g.isNull());
  EXPECT_TRUE(Guid().isNull());
  Guid out;
  // Apart from the empty text, each entry spoils the valid form in one way: no braces, a digit
  // short, a non-hex Z, a wrong separator or a trailing character.
  for (const char* bad : {"", "0A1B2C3D-4E5F-6789-ABCD-EF0123456789", "{0A1B2C3D-4E5F-6789-ABCD-EF012345678}",
                          "{0A1B2C3D-4E5F-6789-ABCD-EF012345678Z}", "{0A1B2C3D+4E5F-6789-ABCD-EF0123456789}",
                          "{0A1B2C3D-4E5F-6789-ABCD-EF0123456789}x"})
    EXPECT_FALSE(Guid::TryParse(bad, &out)) << bad;
  try {
    Guid::Parse("not-a-guid");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Conversion);
    EXPECT_NE(std::string(e.what()).find("not-a-guid"), std::string::npos);
  }
}

// A conversion the plug-in cannot make (a server's reply element, the settings file's
// server GUID) is told in the installation's language, the value put in by position.
TEST(VariantTest, ConversionErrorsComeFromTheLanguageTexts) {
  kw::testing::ScopedUiTexts texts({
      {"VariantConversion", "{1} 型別的變體無法轉換為 {2}"},
      {"VariantNotInteger", "「{1}」不是有效的整數值"},
      {"WireBadGuid", "「{1}」不是有效的 GUID 值"},
  });
  auto message = [](const std::function<void()>& f) -> std::string {
    try {
      f();
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), ErrorKind::Conversion) << e.what();
      return e.what();
    }
    // Reached when nothing was thrown; these words then fail the comparison and show up in its
    // report.
    return "no error";
  };
  EXPECT_EQ(message([] { (void)Variant::Null().toText(); }), "null 型別的變體無法轉換為 text");
  EXPECT_EQ(message([] { (void)Variant::FromText("12a").toInt64(); }), "「12a」不是有效的整數值");
  EXPECT_EQ(message([] { Guid::Parse("{not-a-guid}"); }), "「{not-a-guid}」不是有效的 GUID 值");
}

}  // namespace
}  // namespace kw
