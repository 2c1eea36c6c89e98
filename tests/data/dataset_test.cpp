#include "data/dataset.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <new>

#include "base/datetime.h"
#include "base/error.h"

// Allocations larger than this fail, to show what running out of memory does. The
// replaced pair allocates with malloc and frees with free, which the compiler cannot see.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
static size_t gFailAllocationsAbove = SIZE_MAX;

void* operator new(size_t size) {
  if (size > gFailAllocationsAbove) throw std::bad_alloc();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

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
    for (int f = 0; f < 10; ++f) b.addText("value000" + std::to_string((r / 7 + f) % 9));
    b.addText("unique" + std::to_string(r));
  }
  cds.appendData(b.finish());
  // Ten repeating columns: a byte and a null bit per cell; the unique one: its text, an
  // end offset and a number per cell.
  EXPECT_LE(cds.memoryBytes(), kRows * (10 * 1 + 2 + 12 + 4 + 4) + 11 * 4096);
  cds.moveTo(kRows - 1);
  EXPECT_EQ(cds.field(9).asString(), "value000" + std::to_string(((kRows - 1) / 7 + 9) % 9));
  EXPECT_EQ(cds.field(10).asString(), "unique" + std::to_string(kRows - 1));
}

// Rows that do not fit in memory: a clear error naming their count, and the rows already
// there stay as they were.
TEST_F(DataSetTest, RowsThatDoNotFitInMemoryGiveAnErrorNamingTheirCount) {
  double d = EncodeDateTime({2011, 8, 23});
  cds.appendData(Packet({Row("A01", d, 1.5)}));
  std::vector<std::vector<Variant>> rows(200000, Row("B", d, 2));
  const std::string big = Packet(rows);
  gFailAllocationsAbove = 1 << 20;  // the reply's columns need more than that
  try {
    cds.appendData(big);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::State);
    EXPECT_NE(std::string(e.what()).find("200000 rows"), std::string::npos) << e.what();
  }
  gFailAllocationsAbove = SIZE_MAX;
  ASSERT_EQ(cds.recordCount(), 1u);
  cds.first();
  EXPECT_EQ(cds.field(0).asString(), "A01");
  EXPECT_EQ(cds.field(2).value(), Variant::FromDouble(1.5));
}

// A packet that breaks off in its rows leaves an open dataset with exactly its rows, and
// the texts first seen in the broken packet are gone again for the next one.
TEST_F(DataSetTest, PacketBrokenInItsRowsLeavesTheRowsAsTheyWere) {
  double d = EncodeDateTime({2011, 8, 23});
  cds.appendData(Packet({Row("A01", d, 1.5), Row("A02", d, 2)}));
  std::string bad = Packet({Row("A02", d, 3), Row("NEW", d, 4), Row("A01", d, 5)});
  bad[bad.size() - 8 - 1] = 7;  // the last row's Boolean, before its date-time
  EXPECT_THROW(cds.appendData(bad), Error);
  EXPECT_EQ(cds.recordCount(), 2u);
  EXPECT_EQ(cds.column(0).distinctTexts(), 2u);
  cds.appendData(Packet({Row("NEW", d, 6), Row("A01", d, 7)}));
  ASSERT_EQ(cds.recordCount(), 4u);
  const char* codes[] = {"A01", "A02", "NEW", "A01"};
  const double amounts[] = {1.5, 2, 6, 7};
  for (size_t r = 0; r < 4; ++r) {
    cds.moveTo(r);
    EXPECT_EQ(cds.field(0).asString(), codes[r]);
    EXPECT_EQ(cds.field(2).value(), Variant::FromDouble(amounts[r]));
    EXPECT_EQ(cds.field(3).value(), Variant::FromInt32(-3));
  }
}

}  // namespace
}  // namespace kw
