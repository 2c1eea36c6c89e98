/*
 * Pins how numbers turn into text, by a pattern or in plain form, and how a Value converts between
 * text, numbers and booleans. The tests share no state; a new formatting case is one more table
 * row.
 */
#include "report/script/value.h"

#include <gtest/gtest.h>

#include "base/error.h"

namespace kw::report {
namespace {

TEST(FormatFloat, Patterns) {
  struct Case {
    const char* pattern;
    double value;
    const char* expected;
  };
  // Semicolons split a pattern into sections for positive, negative and zero values. With
  // "0.00;(0.00)", -3 takes the second section without its minus sign and gives "(3.00)". A '#'
  // prints no padding zero, so "#.##" turns 0.5 into ".5".
  const Case cases[] = {
      {"0", 12.5, "13"},  // halves away from zero
      {"0", -12.5, "-13"},
      {"0.00", 0.125, "0.13"},
      {"0", 9.5, "10"},
      {"0.0", 99.96, "100.0"},
      {"0.00", 3.14159, "3.14"},
      {"0.00", 0.5, "0.50"},
      {"#.##", 0.5, ".5"},
      {"#.##", 2, "2"},
      {"#,##0.00", 1234567.891, "1,234,567.89"},
      {"#,##0", 999, "999"},
      {"000", 7, "007"},
      {"0.0", -0.04, "0.0"},  // no "-0"
      {"0.0", -1.25, "-1.3"},
      {"0.00;(0.00)", -3, "(3.00)"},
      {"0;-0;'zero'", 0, "zero"},
      {"'$'0.00' net'", 5, "$5.00 net"},
      {"", 0.1, "0.1"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatFloat(c.pattern, c.value), c.expected) << c.pattern << " " << c.value;
}

// The pattern decides how many decimals are written, far beyond what a fixed buffer holds.
TEST(FormatFloat, EveryDecimalThePatternAsksFor) {
  const std::string zeros(100, '0');
  struct Case {
    std::string pattern;
    double value;
    std::string expected;
  };
  // In the second case the 5 fills the first of the 100 decimals, leaving 99 zeros. Optional '#'
  // places add none.
  const Case cases[] = {
      {"0." + zeros, 2, "2." + zeros},
      {"0." + zeros, -2.5, "-2.5" + zeros.substr(1)},
      {"#,##0." + std::string(300, '0'), 1234567, "1,234,567." + std::string(300, '0')},
      {"0." + std::string(200, '#'), 0.5, "0.5"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatFloat(c.pattern, c.value), c.expected) << c.pattern.size() << " " << c.value;
}

TEST(FloatToStr, FifteenDigitsWithoutExponentInTheUsualRange) {
  // The sum is slightly above 0.3 as a double; fifteen digits round that away.
  EXPECT_EQ(FloatToStr(0.1 + 0.2), "0.3");
  EXPECT_EQ(FloatToStr(1.5), "1.5");
  EXPECT_EQ(FloatToStr(-2), "-2");
  EXPECT_EQ(FloatToStr(123456789012345.0), "123456789012345");
  EXPECT_EQ(FloatToStr(1e20), "1E20");
  EXPECT_EQ(FloatToStr(1.5e-7), "1.5E-7");
}

TEST(Value, ConversionsAndErrors) {
  EXPECT_EQ(Value::Text(" 42 ").asInt(), 42);
  // Halves go to the even neighbour here, 2.5 to 2 and 3.5 to 4, unlike in FormatFloat, where 12.5
  // gives 13.
  EXPECT_EQ(Value::Float(2.5).asInt(), 2);
  EXPECT_EQ(Value::Float(3.5).asInt(), 4);
  EXPECT_EQ(Value().asText(), "");
  EXPECT_EQ(Value::Bool(true).asText(), "True");
  EXPECT_TRUE(Value::Text("TRUE").asBool());
  EXPECT_THROW(Value::Text("abc").asFloat(), Error);
  EXPECT_THROW(Value::Text("1e999").asFloat(), Error);
  EXPECT_THROW(Value::Float(1e30).asInt(), Error);
}

}  // namespace
}  // namespace kw::report
