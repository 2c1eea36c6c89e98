#include "data/dataset.h"

#include <gtest/gtest.h>

#include "base/datetime.h"
#include "base/error.h"

namespace kw {
namespace {

std::string Packet(const std::vector<std::vector<Variant>>& rows) {
  PacketBuilder b({{"MH001", FieldType::String, 10},
                   {"NC002", FieldType::Date, 0},
                   {"Amount", FieldType::Double, 0},
                   {"Cnt", FieldType::Int32, 0},
                   {"Ok", FieldType::Bool, 0},
                   {"Stamp", FieldType::DateTime, 0}});
  for (const auto& r : rows) b.addRow(r);
  return b.finish();
}

std::vector<Variant> Row(const std::string& code, double date, double amount) {
  return {Variant::FromText(code),     Variant::FromDate(date),
          Variant::FromDouble(amount), Variant::FromInt32(-3),
          Variant::FromBool(false),    Variant::FromDate(EncodeDateTime({2011, 8, 23, 8, 5, 0}))};
}

class DataSetTest : public ::testing::Test {
 protected:
  void SetUp() override { SetShortDateFormat("YYYYMMDD"); }
  ClientDataSet cds{"cdsResu1"};
};

TEST_F(DataSetTest, ClosedUntilLoadedAndLoadingOpensWithExactlyThoseRows) {
  EXPECT_FALSE(cds.active());
  EXPECT_THROW(cds.recordCount(), Error);
  EXPECT_EQ(cds.fieldCount(), 0u);
  double d = EncodeDateTime({2011, 8, 23});
  cds.appendData(Variant::FromBytes(Packet({Row("A01", d, 1.5), Row("台灣", d, 100)})));
  EXPECT_TRUE(cds.active());
  EXPECT_EQ(cds.recordCount(), 2u);
  cds.appendData(Packet({Row("A03", d, 2)}));  // open: rows are added
  EXPECT_EQ(cds.recordCount(), 3u);
  cds.close();
  EXPECT_FALSE(cds.active());
  cds.appendData(Packet({Row("B", d, 0)}));
  EXPECT_EQ(cds.recordCount(), 1u);
  EXPECT_EQ(cds.fieldByName("mh001").asString(), "B");
}

TEST_F(DataSetTest, TextFormsOfEveryType) {
  double d = EncodeDateTime({2011, 8, 23});
  cds.appendData(
      Packet({Row("台灣範例", d, 1.5), Row("x", d, 100), std::vector<Variant>(6, Variant::Null())}));
  cds.first();
  EXPECT_EQ(cds.fieldByName("MH001").asString(), "台灣範例");
  EXPECT_EQ(cds.fieldByName("NC002").asString(), "20110823");
  EXPECT_EQ(cds.fieldByName("Amount").asString(), "1.5");
  EXPECT_EQ(cds.fieldByName("CNT").asString(), "-3");
  EXPECT_EQ(cds.fieldByName("ok").asString(), "False");
  EXPECT_EQ(cds.fieldByName("Stamp").asString(), "20110823 08:05:00");
  cds.next();
  EXPECT_EQ(cds.field(2).asString(), "100");
  cds.next();
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_TRUE(cds.field(i).isNull());
    EXPECT_EQ(cds.field(i).asString(), "");
  }
  cds.next();
  EXPECT_TRUE(cds.eof());
}

TEST_F(DataSetTest, EmptyPacketOpensWithFieldsAndNoRows) {
  cds.appendData(Packet({}));
  EXPECT_TRUE(cds.active());
  EXPECT_EQ(cds.recordCount(), 0u);
  EXPECT_TRUE(cds.eof());
  EXPECT_EQ(cds.fieldByName("MH001").fieldName(), "MH001");
}

TEST_F(DataSetTest, BadInputLeavesTheDatasetAsItWas) {
  EXPECT_THROW(cds.appendData(Variant::FromText("not a packet")), Error);
  EXPECT_THROW(cds.appendData(Variant::FromBytes("KWDP garbage")), Error);
  EXPECT_FALSE(cds.active());
  cds.appendData(Packet({Row("A", 1, 1)}));
  PacketBuilder other({{"Z", FieldType::String, 0}});
  EXPECT_THROW(cds.appendData(other.finish()), Error);
  EXPECT_EQ(cds.recordCount(), 1u);
  try {
    cds.fieldByName("MISSING");
    FAIL();
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("MISSING"), std::string::npos);
  }
}

TEST_F(DataSetTest, DisplayLabelsDefaultToNameAndAreSetThroughFieldLabels) {
  cds.appendData(Packet({}));
  FieldLabels& labels = cds;
  ASSERT_EQ(labels.fieldCount(), 6u);
  EXPECT_EQ(labels.fieldFullName(1), "NC002");
  EXPECT_EQ(cds.field(1).displayLabel(), "NC002");
  labels.setDisplayLabel(1, "日期");
  EXPECT_EQ(cds.field(1).displayLabel(), "日期");
  cds.close();  // fields are those of the packet last loaded: labels go with them
  cds.appendData(Packet({}));
  EXPECT_EQ(cds.field(1).displayLabel(), "NC002");
}

TEST_F(DataSetTest, LargeResultStaysCompact) {
  const size_t kRows = 100000;
  std::vector<FieldDef> defs;
  for (int f = 0; f < 11; ++f) defs.push_back({"F" + std::to_string(f), FieldType::String, 0});
  PacketBuilder b(defs);
  for (size_t r = 0; r < kRows; ++r) {
    b.addRow();
    for (int f = 0; f < 11; ++f) b.addText("value0001");
  }
  cds.appendData(b.finish());
  size_t bytes = 0;
  for (size_t f = 0; f < 11; ++f) {
    const Column& c = cds.column(f);
    bytes += c.arena.capacity() + c.ends.capacity() * 4 + c.nulls.capacity();
  }
  // 9 text bytes + 4 offset bytes + 1 null byte per cell.
  EXPECT_LE(bytes, kRows * 11 * 14 + 11 * 4096);
  cds.moveTo(kRows - 1);
  EXPECT_EQ(cds.field(10).asString(), "value0001");
}

}  // namespace
}  // namespace kw
