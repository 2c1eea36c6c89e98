// The result dataset as the export reads it: the export over a client dataset loaded from
// a packet, with the logging target, so that positions, text forms, the skip rule, the
// record count and the cursor are seen together.
#include "data/export_source.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/datetime.h"
#include "base/error.h"
#include "data/dataset.h"
#include "tests/output/recording_target.h"
#include "wire/packet.h"

namespace kw {
namespace {

const char* const kNames[11] = {"MH001", "MH002", "MH003", "MH011", "MH013", "MD002",
                                "NC002", "NC008", "NC004", "NC005", "NC009"};

std::string Packet(const std::vector<std::vector<Variant>>& rows) {
  std::vector<FieldDef> fields;
  for (const char* n : kNames) fields.push_back({n, FieldType::String, 20});
  fields[3].type = FieldType::Date;  // MH011 as a date: its text is the library's date form
  PacketBuilder b(fields);
  for (const auto& r : rows) b.addRow(r);
  return b.finish();
}

std::vector<Variant> Row(const std::string& code, const Variant& nc004, const Variant& nc005) {
  return {Variant::FromText(code),
          Variant::FromText("名"),
          Variant::FromText("W "),
          Variant::FromDate(EncodeDateTime({2010, 1, 1})),
          Variant(),
          Variant::FromText("組長"),
          Variant::FromText("20110823"),
          Variant::FromText(" N "),
          nc004,
          nc005,
          Variant::FromText("夜班")};
}

TEST(DataSetExportSource, ExportsByPositionInTheDatasetsTextFormsAndSkipsBlankTimes) {
  SetShortDateFormat("YYYYMMDD");
  ClientDataSet cds("cdsResu1");
  const Variant blank = Variant::FromText("   ");
  cds.appendData(Packet({Row("A1", Variant::FromText("08:00"), Variant()),
                         Row("A2", Variant(), blank),  // both blank: skipped
                         Row("A3", Variant::FromText(""), Variant::FromText("x"))}));
  cds.next();  // the export starts from the first record wherever the cursor is
  DataSetExportSource source(cds);
  EXPECT_EQ(source.recordCount(), 3);
  EXPECT_EQ(source.fieldCount(), 11);

  std::vector<std::string> log;
  test::RecordingTarget target(log);
  std::vector<std::string> progress;
  ExportHooks hooks;
  hooks.setProgressCaption = [&](const std::string& t) { progress.push_back(t); };
  ExportToSpreadsheet(
      source, target, "f.xls", [](const std::string& k) { return k; }, hooks);

  EXPECT_EQ(progress, (std::vector<std::string>{"ID00241/3", "ID00242/3"}));
  std::vector<std::string> row4;
  for (const std::string& e : log)
    if (e.rfind("text(4,", 0) == 0 || e.rfind("int(4,", 0) == 0) row4.push_back(e);
  EXPECT_EQ(row4, (std::vector<std::string>{"int(4,1,2)", "text(4,2,A3)", "text(4,3,名)", "text(4,4,W )",
                                            "text(4,5,20100101)", "text(4,6,)", "text(4,7,組長)",
                                            "text(4,8,20110823)", "text(4,9, N )", "text(4,10,)",
                                            "text(4,11,x)", "text(4,12,夜班)"}));
  EXPECT_TRUE(cds.eof()) << "left past the last record";
  EXPECT_THROW(source.fieldText(11), Error);
  EXPECT_THROW(source.fieldText(-1), Error);
}

}  // namespace
}  // namespace kw
