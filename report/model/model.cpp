/*
 * Holds the word tables that turn the model's enums into text and back, and the value comparison,
 * lookups and column width of a template. Each enum in the tables has one table that serves both
 * directions, so a name it gives parses back to the same value. Equality works downwards from
 * template to page, band and object, so a nested difference makes whole templates unequal. The
 * lookups return pointers into the template itself, not copies.
 */
#include "report/model/model.h"

#include <algorithm>

#include "base/text.h"

namespace kw::report {

namespace {

// One row of a table: an enum value and its word. The tables are constexpr, so the words have
// static lifetime and the Name functions can return them as bare pointers.
template <typename E>
struct Word {
  E value;
  const char* word;
};

// The first row of each table has a second role: NameOf gives its word for a value the table
// lacks. Reordering the rows after it changes no result.
constexpr Word<HAlign> kHAligns[] = {{HAlign::Left, "left"},
                                     {HAlign::Center, "center"},
                                     {HAlign::Right, "right"},
                                     {HAlign::Justify, "justify"}};
// "center" stands in the tables of HAlign, VAlign and PictureFit alike; they do not clash, because
// each Parse function reads only its own table.
constexpr Word<VAlign> kVAligns[] = {
    {VAlign::Top, "top"}, {VAlign::Center, "center"}, {VAlign::Bottom, "bottom"}};
constexpr Word<FormatKind> kFormatKinds[] = {{FormatKind::None, "none"},
                                             {FormatKind::DateTime, "date-time"},
                                             {FormatKind::Number, "number"},
                                             {FormatKind::Text, "text"}};

constexpr Word<BarcodeKind> kBarcodeKinds[] = {{BarcodeKind::Code128, "code128"}, {BarcodeKind::Qr, "qr"}};
// These words are capitals, unlike those of the other tables, and the comparison minds case: "l"
// does not parse.
constexpr Word<QrLevel> kQrLevels[] = {
    {QrLevel::L, "L"}, {QrLevel::M, "M"}, {QrLevel::Q, "Q"}, {QrLevel::H, "H"}};
constexpr Word<PictureFit> kPictureFits[] = {
    {PictureFit::Stretch, "stretch"}, {PictureFit::Aspect, "aspect"}, {PictureFit::Center, "center"}};

constexpr Word<SummaryFunction> kSummaryFunctions[] = {{SummaryFunction::Sum, "sum"},
                                                       {SummaryFunction::Count, "count"},
                                                       {SummaryFunction::Avg, "avg"},
                                                       {SummaryFunction::Min, "min"},
                                                       {SummaryFunction::Max, "max"}};
// "none" is a word for a real value here, so parsing it succeeds and sets ValueOrder::None.
constexpr Word<ValueOrder> kValueOrders[] = {
    {ValueOrder::Ascending, "ascending"}, {ValueOrder::Descending, "descending"}, {ValueOrder::None, "none"}};
constexpr Word<ChartType> kChartTypes[] = {{ChartType::Bars, "bars"},
                                           {ChartType::HorizontalBars, "horizontal-bars"},
                                           {ChartType::Line, "line"},
                                           {ChartType::Pie, "pie"}};

// Searches the table in order; N is deduced from the array, so a new row needs no count changed.
// An enum value without a row comes out as the first word, for example "left" for HAlign, and then
// parses back as that first value, so a new enum value needs its row here.
template <typename E, std::size_t N>
const char* NameOf(const Word<E> (&words)[N], E value) {
  for (const auto& w : words)
    if (w.value == value) return w.word;
  return words[0].word;
}

// Compares the whole word, with case: "center" matches, "Center" does not. On a match the comma
// expression first stores the value and then returns true; otherwise *out is left untouched, so a
// caller's preset default survives an unknown word. The view need not end in a null character.
template <typename E, std::size_t N>
bool Parse(const Word<E> (&words)[N], std::string_view word, E* out) {
  for (const auto& w : words)
    if (word == w.word) return *out = w.value, true;
  return false;
}

}  // namespace

// These wrappers tie each enum to its table; a new enum needs a table and one function of each
// direction.
const char* HAlignName(HAlign a) { return NameOf(kHAligns, a); }
const char* VAlignName(VAlign a) { return NameOf(kVAligns, a); }
const char* FormatKindName(FormatKind k) { return NameOf(kFormatKinds, k); }
bool ParseHAlign(std::string_view word, HAlign* out) { return Parse(kHAligns, word, out); }
bool ParseVAlign(std::string_view word, VAlign* out) { return Parse(kVAligns, word, out); }
bool ParseFormatKind(std::string_view word, FormatKind* out) { return Parse(kFormatKinds, word, out); }
const char* BarcodeKindName(BarcodeKind k) { return NameOf(kBarcodeKinds, k); }
const char* QrLevelName(QrLevel l) { return NameOf(kQrLevels, l); }
const char* PictureFitName(PictureFit f) { return NameOf(kPictureFits, f); }
bool ParseBarcodeKind(std::string_view word, BarcodeKind* out) { return Parse(kBarcodeKinds, word, out); }
bool ParseQrLevel(std::string_view word, QrLevel* out) { return Parse(kQrLevels, word, out); }
bool ParsePictureFit(std::string_view word, PictureFit* out) { return Parse(kPictureFits, word, out); }
const char* SummaryFunctionName(SummaryFunction f) { return NameOf(kSummaryFunctions, f); }
const char* ValueOrderName(ValueOrder o) { return NameOf(kValueOrders, o); }
const char* ChartTypeName(ChartType t) { return NameOf(kChartTypes, t); }
bool ParseSummaryFunction(std::string_view word, SummaryFunction* out) {
  return Parse(kSummaryFunctions, word, out);
}
bool ParseValueOrder(std::string_view word, ValueOrder* out) { return Parse(kValueOrders, word, out); }
bool ParseChartType(std::string_view word, ChartType* out) { return Parse(kChartTypes, word, out); }

// Only the fields listed count, so a new field must be added here too, or objects that differ in
// nothing else compare equal. The type-specific ones, such as barcode, crossTab and chart, are
// compared whatever the kind, so two memos with different chart settings are unequal.
bool ReportObject::operator==(const ReportObject& o) const {
  return kind == o.kind && name == o.name && left == o.left && top == o.top && width == o.width &&
         height == o.height && visible == o.visible && locked == o.locked && frame == o.frame &&
         text == o.text && font == o.font && fill == o.fill && halign == o.halign && valign == o.valign &&
         wordWrap == o.wordWrap && displayFormat == o.displayFormat && dataset == o.dataset &&
         field == o.field && canGrow == o.canGrow && canShrink == o.canShrink && highlight == o.highlight &&
         barcode == o.barcode && qrLevel == o.qrLevel && picture == o.picture && fit == o.fit &&
         crossTab == o.crossTab && chart == o.chart;
}

// The objects come last, so a difference in the band's own fields settles the result without
// comparing them.
bool Band::operator==(const Band& o) const {
  return name == o.name && kind == o.kind && top == o.top && height == o.height && visible == o.visible &&
         dataset == o.dataset && rowCount == o.rowCount && condition == o.condition &&
         onBeforePrint == o.onBeforePrint && onAfterPrint == o.onAfterPrint &&
         startNewPage == o.startNewPage && reprintOnNewPage == o.reprintOnNewPage &&
         keepTogether == o.keepTogether && child == o.child && outlineText == o.outlineText &&
         objects == o.objects;
}

// Compares the column settings as stored, not the width worked out from them: a page with an
// explicit width differs from one whose computed width happens to be equal.
bool ReportPage::operator==(const ReportPage& o) const {
  return name == o.name && paperWidth == o.paperWidth && paperHeight == o.paperHeight &&
         paperSize == o.paperSize && orientation == o.orientation && marginLeft == o.marginLeft &&
         marginTop == o.marginTop && marginRight == o.marginRight && marginBottom == o.marginBottom &&
         columns == o.columns && columnWidth == o.columnWidth && columnGap == o.columnGap &&
         bands == o.bands && objects == o.objects;
}

bool Template::operator==(const Template& o) const {
  return name == o.name && scriptLanguage == o.scriptLanguage && script == o.script &&
         datasets == o.datasets && variables == o.variables && dataPage == o.dataPage && pages == o.pages;
}

// The width of one column, by three rules in order. A page with one column or fewer uses the whole
// band width, which also keeps the division below from a zero count. A positive columnWidth, in
// millimetres, is taken as given. Otherwise the band width less the gaps is shared evenly: with
// 700 units, 3 columns and gaps of 20 units, (700 - 2 * 20) / 3 = 220. Gaps wider than the band
// would give a negative width, so the result stops at 0.
double ReportPage::columnWidthUnits() const {
  if (columns <= 1) return bandWidthUnits();
  if (columnWidth > 0) return MmToUnits(columnWidth);
  return std::max(0.0, (bandWidthUnits() - MmToUnits(columnGap) * (columns - 1)) / columns);
}

// The first match wins: page by page, a page's own objects before those in its bands. Only pages
// is searched, not dataPage; nullptr means no match.
ReportObject* Template::findObject(const std::string& object_name) {
  for (auto& page : pages) {
    for (auto& obj : page.objects)
      if (EqualsNoCase(obj.name, object_name)) return &obj;
    for (auto& band : page.bands)
      for (auto& obj : band.objects)
        if (EqualsNoCase(obj.name, object_name)) return &obj;
  }
  return nullptr;
}

// Of bands with the same name the earliest in page order is returned, so a later one cannot be
// reached by name.
Band* Template::findBand(const std::string& band_name) {
  for (auto& page : pages)
    for (auto& band : page.bands)
      if (EqualsNoCase(band.name, band_name)) return &band;
  return nullptr;
}

// Unlike NameOf, this gives "?" for a value without a case rather than the word of another kind.
const char* ObjectKindName(ObjectKind kind) {
  switch (kind) {
    case ObjectKind::Memo: return "memo";
    case ObjectKind::Line: return "line";
    case ObjectKind::Rectangle: return "rectangle";
    case ObjectKind::Barcode: return "barcode";
    case ObjectKind::Picture: return "picture";
    case ObjectKind::CrossTab: return "crosstab";
    case ObjectKind::Chart: return "chart";
  }
  return "?";
}

// A new band kind needs its case here, or it is named "?" like any unknown value.
const char* BandKindName(BandKind kind) {
  switch (kind) {
    case BandKind::ReportTitle: return "report-title";
    case BandKind::PageHeader: return "page-header";
    case BandKind::GroupHeader: return "group-header";
    case BandKind::MasterData: return "master-data";
    case BandKind::GroupFooter: return "group-footer";
    case BandKind::ReportSummary: return "report-summary";
    case BandKind::PageFooter: return "page-footer";
    case BandKind::ColumnHeader: return "column-header";
    case BandKind::ColumnFooter: return "column-footer";
    case BandKind::Child: return "child";
    case BandKind::Overlay: return "overlay";
  }
  return "?";
}

}  // namespace kw::report
