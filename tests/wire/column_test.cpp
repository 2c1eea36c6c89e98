#include "wire/column.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "base/error.h"

namespace kw {
namespace {

// Values that force every widening, in both directions from the base, and the extremes
// whose differences wrap around.
TEST(ColumnTest, PackedIntegersReadBackExactlyAcrossEveryWidth) {
  const std::vector<int64_t> values = {40000, 40001, 39990, 40127, 39872, 40000 + 32767, 40000 - 32768,
                                       -7,    1LL << 40, INT64_MIN, INT64_MAX, 0, 40000};
  PackedInts p;
  for (size_t i = 0; i < values.size(); ++i) {
    p.push(values[i]);
    for (size_t j = 0; j <= i; ++j) ASSERT_EQ(p.at(j), values[j]) << "after " << i << ", value " << j;
  }
  EXPECT_EQ(p.width(), 8u);

  PackedInts dates;  // a year of days from its first stays within two bytes
  for (int d = 0; d < 366; ++d) dates.push(45292 + d);
  EXPECT_EQ(dates.width(), 2u);
  dates.truncate(100);
  EXPECT_EQ(dates.size(), 100u);
  EXPECT_EQ(dates.at(99), 45292 + 99);
}

TEST(ColumnTest, RepeatedTextsAreKeptOnceAndNullsApart) {
  Column c({"MH013", FieldType::String, 0});
  const char* depts[] = {"生產一部", "品質管理部", "", "Engineering"};
  const size_t rows = 10000;
  for (size_t r = 0; r < rows; ++r) {
    if (r % 7 == 3) c.addNull();
    else c.addText(depts[r % 4]);
  }
  c.seal();
  ASSERT_EQ(c.size(), rows);
  EXPECT_EQ(c.distinctTexts(), 4u);  // a null cell reads as the empty text
  for (size_t r = 0; r < rows; ++r) {
    ASSERT_EQ(c.isNull(r), r % 7 == 3) << r;
    ASSERT_EQ(c.textAt(r), r % 7 == 3 ? "" : depts[r % 4]) << r;
  }
  EXPECT_LT(c.memoryBytes(), rows + rows / 8 + 1024);  // a byte per row, a bit per null
}

// Many distinct texts widen the numbers past one and two bytes; taking rows back drops
// the texts first seen in them, and adding again finds the texts that are left.
TEST(ColumnTest, ManyDistinctTextsThenTruncateAndAddAgain) {
  Column c({"NC009", FieldType::Memo, 0});
  const size_t rows = 70000;
  for (size_t r = 0; r < rows; ++r) c.addText(r % 2 ? "same" : "note " + std::to_string(r));
  c.seal();
  for (size_t r = 0; r < rows; r += 997) ASSERT_EQ(c.textAt(r), r % 2 ? "same" : "note " + std::to_string(r));
  c.truncate(1000);
  EXPECT_EQ(c.size(), 1000u);
  EXPECT_EQ(c.distinctTexts(), 501u);
  c.addText("note 998");  // still there: found, not added
  c.addText("note 1000");  // taken back: added anew
  EXPECT_EQ(c.distinctTexts(), 502u);
  EXPECT_EQ(c.textAt(1000), "note 998");
  EXPECT_EQ(c.textAt(1001), "note 1000");
  EXPECT_EQ(c.textAt(999), "same");
}

TEST(ColumnTest, TruncateClearsTheNullBitsOfTheRowsTakenBack) {
  Column c({"N", FieldType::Int32, 0});
  for (int r = 0; r < 130; ++r) c.addNull();
  c.truncate(65);
  c.addInt(5);
  EXPECT_TRUE(c.isNull(64));
  EXPECT_FALSE(c.isNull(65));
  EXPECT_EQ(c.valueAt(65), Variant::FromInt32(5));
}

}  // namespace
}  // namespace kw
