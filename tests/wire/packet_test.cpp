/*
 * Round-trips typed rows through PacketBuilder and DecodePacket, then feeds the decoder damaged
 * bytes. A builder gets its fields first, then rows, either whole through addRow(values) or value
 * by value after an empty addRow(), and finish() yields the byte string. The damaged packets are
 * made by cutting or patching good ones at fixed offsets, so a change to the wire layout must be
 * followed in that arithmetic.
 */
#include "wire/packet.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/datetime.h"
#include "base/error.h"
#include "wire/bytes.h"

namespace kw {
namespace {

std::vector<FieldDef> AllTypes() {
  return {{"S", FieldType::String, 20},  {"I", FieldType::Int32, 0}, {"L", FieldType::Int64, 0},
          {"F", FieldType::Double, 0},   {"B", FieldType::Bool, 0},  {"D", FieldType::Date, 0},
          {"T", FieldType::DateTime, 0}, {"M", FieldType::Memo, 0},  {"X", FieldType::Blob, 0}};
}

TEST(PacketTest, EveryFieldTypeAndNullsRoundTrip) {
  double date = EncodeDateTime({2011, 8, 23});
  double stamp = EncodeDateTime({2011, 8, 23, 13, 45, 7});
  // The values stand in the order of AllTypes(), because the checks below pair them by index. Some
  // strain the encoding: 1 << 40 needs more than 32 bits, 70000 characters exceed a 16-bit length,
  // and the blob passes its length 3 because its first byte is zero.
  std::vector<Variant> row1 = {Variant::FromText("台灣"),
                               Variant::FromInt32(-7),
                               Variant::FromInt64(1LL << 40),
                               Variant::FromDouble(1.5),
                               Variant::FromBool(true),
                               Variant::FromDate(date),
                               Variant::FromDate(stamp),
                               Variant::FromText(std::string(70000, 'm')),
                               Variant::FromBytes(std::string("\0\1\2", 3))};
  std::vector<Variant> nulls(row1.size(), Variant::Null());
  PacketBuilder b(AllTypes());
  b.addRow(row1);
  b.addRow(nulls);
  // Repeating the first row after a row of nulls shows that nulls do not shift the values behind
  // them.
  b.addRow(row1);
  PacketData d = DecodePacket(b.finish());
  ASSERT_EQ(d.rowCount, 3u);
  ASSERT_EQ(d.columns.size(), row1.size());
  for (size_t f = 0; f < row1.size(); ++f) {
    EXPECT_EQ(d.columns[f].def.name, AllTypes()[f].name);
    EXPECT_EQ(d.columns[f].def.type, AllTypes()[f].type);
    EXPECT_EQ(d.columns[f].valueAt(0), row1[f]) << f;
    EXPECT_TRUE(d.columns[f].isNull(1)) << f;
    EXPECT_EQ(d.columns[f].valueAt(2), row1[f]) << f;
  }
  EXPECT_EQ(d.columns[0].def.size, 20u);
}

TEST(PacketTest, EmptyResultKeepsItsFields) {
  PacketBuilder b({{"ML003", FieldType::String, 0}});
  PacketData d = DecodePacket(b.finish());
  EXPECT_EQ(d.rowCount, 0u);
  ASSERT_EQ(d.columns.size(), 1u);
  EXPECT_EQ(d.columns[0].def.name, "ML003");
}

TEST(PacketTest, MalformedPacketsAreRejectedBeforeAllocating) {
  PacketBuilder b({{"A", FieldType::String, 0}, {"N", FieldType::Int32, 0}});
  b.addRow({Variant::FromText("x"), Variant::FromInt32(1)});
  std::string good = b.finish();
  // Each proper prefix must fail, from the empty string up to the packet lacking just its last
  // byte.
  for (size_t n = 0; n < good.size(); ++n) EXPECT_THROW(DecodePacket(good.substr(0, n)), Error) << n;

  auto withRowCount = [&](uint32_t rows) {
    std::string p = good;
    // The row count follows a 12-byte head and two 10-byte field entries, so it starts at 12 + 20
    // = 32; the loop writes it low byte first.
    size_t pos = 4 + 2 + 2 + 4 + (4 + 1 + 1 + 4) * 2;
    for (int i = 0; i < 4; ++i) p[pos + i] = static_cast<char>((rows >> (8 * i)) & 0xFF);
    return p;
  };
  struct Case {
    const char* name;
    std::string bytes;
    const char* expect;
  } cases[] = {
      {"magic", "KWRP" + good.substr(4), "bad magic"},
      {"rows", withRowCount(0xFFFFFFF0u), "row count"},
      {"trailing", good + "x", "unexpected bytes"},
      {"fields", good.substr(0, 8) + std::string("\xff\xff\xff\x7f", 4) + good.substr(12), "field count"},
      {"type",
       [&] {
         std::string p = good;
         // Offset 17 is the first field's type byte: the 12-byte head, 4 more bytes and the
         // one-byte name "A" come before it.
         p[4 + 2 + 2 + 4 + 4 + 1] = 42;
         return p;
       }(),
       "unknown type 42"},
  };
  for (const auto& c : cases) {
    try {
      DecodePacket(c.bytes);
      ADD_FAILURE() << c.name;
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), ErrorKind::Protocol);
      EXPECT_NE(std::string(e.what()).find(c.expect), std::string::npos) << c.name << ": " << e.what();
    }
  }
}

TEST(PacketTest, BuilderConvertsToTheFieldType) {
  PacketBuilder b({{"S", FieldType::String, 0}, {"I", FieldType::Int64, 0}, {"D", FieldType::Date, 0}});
  b.addRow({Variant::FromInt32(12), Variant::FromText("34"), Variant::FromDate(40778.75)});
  PacketData d = DecodePacket(b.finish());
  EXPECT_EQ(d.columns[0].textAt(0), "12");
  EXPECT_EQ(d.columns[1].intAt(0), 34);
  EXPECT_EQ(d.columns[2].intAt(0), 40778);  // a date field keeps the day only
  PacketBuilder bad({{"I", FieldType::Int32, 0}});
  bad.addRow();
  EXPECT_THROW(bad.addText("abc"), Error);
  PacketBuilder dates({{"T", FieldType::DateTime, 0}});
  dates.addRow();
  EXPECT_THROW(dates.addDate(-3e105), Error);  // no text form: refused on both sides

  // A date-time far outside the calendar, written by hand, is refused when decoding.
  PacketBuilder one({{"T", FieldType::DateTime, 0}});
  one.addRow({Variant::FromDate(1.0)});
  std::string p = one.finish();
  double huge = -3e105;
  // The builder refuses this value, so a packet holding 1.0 is built and its last 8 bytes, the
  // lone field's double, are overwritten.
  std::memcpy(&p[p.size() - 8], &huge, 8);
  EXPECT_THROW(DecodePacket(p), Error);
}

}  // namespace
}  // namespace kw
