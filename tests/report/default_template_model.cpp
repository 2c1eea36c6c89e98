/*
 * Builds the default report template object by object, as an expected value to hold against the
 * template file. Small factories build on one another: one turns millimetres into units and sets
 * the common font, and the others centre its result, bind it to a field or frame it as a box. The
 * public function fills one page with three bands, and the bands must be complete before they are
 * copied into the page. The script alone is read from the shipped file, so that file has to be
 * readable for the build to work.
 */
#include "tests/report/default_template_model.h"

#include "report/model/template_file.h"
#include "tests/report/test_util.h"

namespace kw::report::testing {
namespace {

// Positions count from the container's top left corner, so the same numbers mean different places
// in different bands.
ReportObject Memo(const char* name, double left_mm, double top_mm, double width_mm, double height_mm,
                  const char* text) {
  ReportObject m;
  m.kind = ObjectKind::Memo;
  m.name = name;
  m.left = MmToUnits(left_mm);
  m.top = MmToUnits(top_mm);
  m.width = MmToUnits(width_mm);
  m.height = MmToUnits(height_mm);
  m.text = text;
  m.font.name = "宋体";
  m.font.height = 16;
  return m;
}

// Works on its own copy, so it can wrap a freshly built memo or one that is still needed
// unchanged.
ReportObject Centred(ReportObject m) {
  m.halign = HAlign::Center;
  m.valign = VAlign::Center;
  return m;
}

// Sets the field twice: as a bracketed expression in the text and as a dataset and field binding.
// The height is fixed at 5 mm, and a caller that needs another sets it afterwards.
ReportObject FieldMemo(const char* name, double left, double top, double width, const char* field,
                       bool centred) {
  std::string text = std::string("[frxDBDataset1.\"") + field + "\"]";
  ReportObject m = Memo(name, left, top, width, 5.0, text.c_str());
  m.dataset = "frxDBDataset1";
  m.field = field;
  return centred ? Centred(m) : m;
}

// A framed 20 x 12 mm box named by its number, with lines at the left and the top only.
ReportObject Box(int number, double left, double top) {
  std::string name = "Memo" + std::to_string(number);
  ReportObject m = Centred(Memo(name.c_str(), left, top, 20.0, 12.0, "MYDID007"));
  m.frame.left = true;
  m.frame.top = true;
  return m;
}

// Cuts an eight digit date into year, month and day with slashes between. Copy counts from 1, so
// "20260115" gives "2026", "01" and "15".
std::string DateMemoText(const char* field) {
  std::string f = std::string("<frxDBDataset1.\"") + field + "\">";
  return "[copy(trim(" + f + "),1,4)]/[copy(trim(" + f + "),5,2)]/[copy(trim(" + f + "),7,2)]";
}

}  // namespace

Template BuildDefaultTemplate() {
  Template t;
  t.name = "KWTD08";
  t.scriptLanguage = "PascalScript";
  t.datasets = {"frxDBDataset1"};
  t.dataPage = "Data";
  // The script is the shipped file's own: the script tests run it as it ships.
  t.script = LoadTemplateFromText(ReadText(SourcePath("report/model/templates/default.fr3"))).script;

  ReportPage page;
  page.name = "Page1";
  page.paperWidth = 210;
  page.paperHeight = 297;
  page.paperSize = 256;
  page.orientation = Orientation::Portrait;
  page.marginLeft = 10;
  page.marginRight = 5;
  page.marginTop = 5;
  page.marginBottom = 5;

  ReportObject company = Centred(Memo("Memo5", 86.0, 3.5, 20.0, 12.0, "[Company]"));
  company.frame.left = true;
  company.frame.top = true;
  page.objects.push_back(company);

  Band header;
  header.name = "PageHeader1";
  header.kind = BandKind::PageHeader;
  header.top = 0;
  header.height = MmToUnits(22);

  Band group;
  group.name = "GroupHeader1";
  group.kind = BandKind::GroupHeader;
  group.top = MmToUnits(22);
  group.height = MmToUnits(41);
  group.condition = "<frxDBDataset1.\"MH001\">+<frxDBDataset1.\"NC002\">";
  ReportObject date = Memo("Memo1", 157.0, 16.7, 33.0, 5.0, "[Date]");
  date.displayFormat = {FormatKind::DateTime, "yyyy/mm/dd"};
  date.font.height = 19;
  group.objects.push_back(date);
  group.objects.push_back(FieldMemo("frxDBDataset1MH002", 21.3, 28.8, 23.0, "MH002", true));
  group.objects.push_back(FieldMemo("frxDBDataset1MH001", 58.3, 28.8, 23.0, "MH001", true));
  group.objects.push_back(FieldMemo("frxDBDataset1MH013", 105.6, 28.8, 22.0, "MH013", true));
  group.objects.push_back(FieldMemo("frxDBDataset1MD002", 163.6, 28.8, 27.0, "MD002", false));
  const double group_boxes[][2] = {{84, 7},   {104, 7},  {20, 20.5}, {40, 20.5}, {60, 20.5}, {83, 20},
                                   {103, 20}, {127, 20}, {147, 20},  {0, 33},    {20, 33},   {39, 33},
                                   {59, 33},  {82, 32},  {102, 32},  {129, 31},  {149, 31}};
  // Runs parallel to group_boxes: entry i names the box at position i, so both lists must keep the
  // 17 entries the loop uses. Entry 2, for example, puts Memo6 at 20 and 20.5 mm.
  const int group_numbers[] = {37, 38, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
  for (std::size_t i = 0; i < 17; ++i)
    group.objects.push_back(Box(group_numbers[i], group_boxes[i][0], group_boxes[i][1]));

  Band master;
  master.name = "MasterData1";
  master.kind = BandKind::MasterData;
  // The bands stack without gaps: 22 mm of page header and 41 mm of group header put this one at
  // 63.
  master.top = MmToUnits(63);
  master.height = MmToUnits(102);
  master.dataset = "frxDBDataset1";
  master.rowCount = 0;
  master.onBeforePrint = "MasterData1OnBeforePrint";
  master.objects.push_back(Centred(Memo("Memo4", 21.0, 0.0, 16.0, 5.0, "")));
  master.objects.push_back(Centred(Memo("Memo3", 57.0, 0.0, 16.0, 5.0, "")));
  master.objects.push_back(Memo("Memo2", 104.0, 0.0, 24.0, 5.0, DateMemoText("MH011").c_str()));
  // Named after its field but not bound to it: a bound memo would show the raw value.
  ReportObject nc002 = Memo("frxDBDataset1NC002", 167.0, 0.0, 24.0, 5.0, DateMemoText("NC002").c_str());
  master.objects.push_back(nc002);
  ReportObject nc009 = FieldMemo("frxDBDataset1NC009", 21.0, 13.0, 170.0, "NC009", false);
  nc009.height = MmToUnits(17.0);
  master.objects.push_back(nc009);
  const double master_boxes[][2] = {{4, 7},   {24, 7},  {5, 30},   {25, 30},  {8, 55}, {28, 55},
                                    {69, 55}, {89, 55}, {143, 56}, {163, 56}, {6, 72}, {26, 72},
                                    {69, 71}, {89, 71}, {122, 72}, {142, 72}};
  // The numbers run on from the group header's, from Memo21 to Memo36. Together with the 17 boxes
  // there the template holds 33 of them.
  for (int i = 0; i < 16; ++i) master.objects.push_back(Box(21 + i, master_boxes[i][0], master_boxes[i][1]));

  // The list copies the bands, so an object added to header, group or master after this line would
  // not reach the page.
  page.bands = {header, group, master};
  t.pages.push_back(page);
  return t;
}

}  // namespace kw::report::testing
