// The report template model: a report with its script and datasets, a data page, report
// pages with paper and margins, bands in a fixed set of kinds, and the objects (memos and
// lines) placed on bands or directly on a page.
//
// Positions and sizes of bands and objects are in screen units of 1/96 inch, kept as
// doubles; paper size and margins are in millimetres. Every type is a plain value: copy it
// to snapshot (undo), compare it with == (the designer's "modified" check).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kw::report {

// Screen units of 1/96 inch <-> millimetres.
constexpr double kUnitsPerMm = 96.0 / 25.4;
constexpr double MmToUnits(double mm) { return mm * kUnitsPerMm; }
constexpr double UnitsToMm(double units) { return units / kUnitsPerMm; }

// Colours are GDI colour references: 0x00BBGGRR.
using Color = std::uint32_t;
constexpr Color kBlack = 0x000000;
constexpr Color kNoColor = 0x1FFFFFFF;  // "transparent": nothing is filled

constexpr Color Rgb(int r, int g, int b) {
  return static_cast<Color>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}

struct Font {
  std::string name = "Arial";
  double height = 13;  // pixels at 96 per inch (characters' cell height)
  Color color = kBlack;
  bool bold = false;
  bool italic = false;
  bool operator==(const Font& o) const {
    return name == o.name && height == o.height && color == o.color && bold == o.bold && italic == o.italic;
  }
  bool operator!=(const Font& o) const { return !(*this == o); }
};

struct Frame {
  bool left = false, top = false, right = false, bottom = false;
  double width = 1;  // pixels
  Color color = kBlack;
  bool any() const { return left || top || right || bottom; }
  bool operator==(const Frame& o) const {
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom && width == o.width &&
           color == o.color;
  }
  bool operator!=(const Frame& o) const { return !(*this == o); }
};

enum class HAlign { Left, Center, Right, Justify };
enum class VAlign { Top, Center, Bottom };

// How a memo shows the values of its "[...]" expressions. Text: values as they are.
enum class FormatKind { None, DateTime, Number, Text };

struct DisplayFormat {
  FormatKind kind = FormatKind::None;
  std::string format;  // FormatDateTime / FormatFloat pattern
  bool operator==(const DisplayFormat& o) const { return kind == o.kind && format == o.format; }
};

// The words for alignments and display-format kinds, as the template file, the designer's
// properties and the page dumps write them. Parse* take the exact lower-case word.
const char* HAlignName(HAlign a);
const char* VAlignName(VAlign a);
const char* FormatKindName(FormatKind k);
bool ParseHAlign(std::string_view word, HAlign* out);
bool ParseVAlign(std::string_view word, VAlign* out);
bool ParseFormatKind(std::string_view word, FormatKind* out);

// A rectangle is drawn like a memo without text: its fill, then its framed sides. A
// barcode is drawn by preparation as filled rectangles; a picture shows an image. A
// cross-tab prints as framed cells (memos); a chart as the shapes it keeps.
enum class ObjectKind { Memo, Line, Rectangle, Barcode, Picture, CrossTab, Chart };
// The template file's word for a kind: "memo", "line", "rectangle", "barcode", "picture",
// "crosstab", "chart".
const char* ObjectKindName(ObjectKind kind);

// Barcode symbologies; QR error correction levels (recovering about 7, 15, 25, 30 %).
enum class BarcodeKind { Code128, Qr };
enum class QrLevel { L, M, Q, H };
// How a picture fills its object: stretched to it, as large as fits with its aspect ratio
// (centred), or at its own size (96 per inch) centred and clipped.
enum class PictureFit { Stretch, Aspect, Center };
const char* BarcodeKindName(BarcodeKind k);
const char* QrLevelName(QrLevel l);
const char* PictureFitName(PictureFit f);
bool ParseBarcodeKind(std::string_view word, BarcodeKind* out);
bool ParseQrLevel(std::string_view word, QrLevel* out);
bool ParsePictureFit(std::string_view word, PictureFit* out);

// Cross-tabs and charts total the rows of a dataset that their band sees, as the
// aggregates do: a group footer's its group's, the report summary all rows.
enum class SummaryFunction { Sum, Count, Avg, Min, Max };
// How the values of a row, column or category expression follow each other; None keeps
// the order in which they first came.
enum class ValueOrder { Ascending, Descending, None };
enum class ChartType { Bars, HorizontalBars, Line, Pie };
const char* SummaryFunctionName(SummaryFunction f);  // "sum", "count", "avg", "min", "max"
const char* ValueOrderName(ValueOrder o);            // "ascending", "descending", "none"
const char* ChartTypeName(ChartType t);              // "bars", "horizontal-bars", "line", "pie"
bool ParseSummaryFunction(std::string_view word, SummaryFunction* out);
bool ParseValueOrder(std::string_view word, ValueOrder* out);
bool ParseChartType(std::string_view word, ChartType* out);

// The most row or column levels, values and series a cross-tab or chart takes.
constexpr std::size_t kMaxSummaryItems = 16;

// A row, column or category: an expression over the dataset's row and its order.
struct SummaryLevel {
  std::string expression;
  ValueOrder order = ValueOrder::Ascending;
  bool operator==(const SummaryLevel& o) const { return expression == o.expression && order == o.order; }
  bool operator!=(const SummaryLevel& o) const { return !(*this == o); }
};

// A cross-tab's cell value or a chart's series: a total of an expression. `title` heads
// the value's column (several values in a cross-tab) or names the series; `format` shows
// the value; `color` is a series' colour (kNoColor: the palette's).
struct SummaryValue {
  SummaryFunction function = SummaryFunction::Sum;
  std::string expression;
  std::string title;
  DisplayFormat format;
  Color color = kNoColor;
  bool operator==(const SummaryValue& o) const {
    return function == o.function && expression == o.expression && title == o.title && format == o.format &&
           color == o.color;
  }
  bool operator!=(const SummaryValue& o) const { return !(*this == o); }
};

// Data cells take the object's font, fill, alignment and frame; headers and totals their
// own font and fill. An empty total text reads "Total" in the installation's language.
struct CrossTabSettings {
  std::vector<SummaryLevel> rows;     // outermost first; one at least
  std::vector<SummaryLevel> columns;  // none: one column of each value
  std::vector<SummaryValue> cells;    // one at least
  bool rowTotals = true;              // a total row, and a subtotal row per outer row value
  bool columnTotals = true;           // a total column, and a subtotal column per outer one
  std::string totalText;
  Font headerFont;
  Color headerFill = kNoColor;
  Font totalFont;
  Color totalFill = kNoColor;
  bool operator==(const CrossTabSettings& o) const {
    return rows == o.rows && columns == o.columns && cells == o.cells && rowTotals == o.rowTotals &&
           columnTotals == o.columnTotals && totalText == o.totalText && headerFont == o.headerFont &&
           headerFill == o.headerFill && totalFont == o.totalFont && totalFill == o.totalFill;
  }
};

// A chart's values by category: each series a total per category value. The object's font
// writes its texts; its display format the value axis.
struct ChartSettings {
  ChartType type = ChartType::Bars;
  std::string title;
  SummaryLevel category;
  std::vector<SummaryValue> series;  // one at least; a pie shows the first
  bool legend = true;
  std::string categoryTitle, valueTitle;
  bool operator==(const ChartSettings& o) const {
    return type == o.type && title == o.title && category == o.category && series == o.series &&
           legend == o.legend && categoryTitle == o.categoryTitle && valueTitle == o.valueTitle;
  }
};

// A memo's other look while an expression holds (night shift rows in another colour):
// its font and fill replace the memo's for that print. No condition: never.
struct Highlight {
  std::string condition;  // expression; true (or a non-zero number) applies the look
  Font font;
  Color fill = kNoColor;
  bool operator==(const Highlight& o) const {
    return condition == o.condition && font == o.font && fill == o.fill;
  }
};

// One object on a band or a page. A line runs from (left, top) to (left + width,
// top + height) and is drawn with the frame's width and colour; the memo settings are
// unused for it. A rectangle uses the frame and the fill.
struct ReportObject {
  ObjectKind kind = ObjectKind::Memo;
  std::string name;
  double left = 0, top = 0, width = 0, height = 0;  // units, relative to band or page
  bool visible = true;
  bool locked = false;  // the designer neither moves nor resizes it
  Frame frame;
  // Memo settings.
  std::string text;  // literal text with "[expression]" segments
  Font font;
  Color fill = kNoColor;
  HAlign halign = HAlign::Left;
  VAlign valign = VAlign::Top;
  bool wordWrap = true;
  DisplayFormat displayFormat;
  std::string dataset;  // DataSet and DataField: the field that the memo shows
  std::string field;
  // Growing: the memo is as tall as its text needs (never less than its height), its band
  // grows with it and the objects below it move down. Shrinking: an empty memo takes no
  // room, a short text no more than it needs.
  bool canGrow = false;
  bool canShrink = false;
  Highlight highlight;
  // Barcodes: the data is the text (or the bound field), as for a memo.
  BarcodeKind barcode = BarcodeKind::Code128;
  QrLevel qrLevel = QrLevel::M;
  // Pictures: an image file (relative to the template's folder, or absolute), or the bytes
  // of the bound field.
  std::string picture;
  PictureFit fit = PictureFit::Aspect;
  // Cross-tabs and charts: the rows of `dataset` they total.
  CrossTabSettings crossTab;
  ChartSettings chart;

  bool operator==(const ReportObject& o) const;
  bool operator!=(const ReportObject& o) const { return !(*this == o); }
};

enum class BandKind {
  ReportTitle,
  PageHeader,
  GroupHeader,
  MasterData,
  GroupFooter,
  ReportSummary,
  PageFooter,
  // Above the data (after the report title and page header, before the first group
  // header) and below it (after the last group footer): printed once per master band run,
  // the header again on each new page of the run when it reprints on new pages.
  ColumnHeader,
  ColumnFooter,
  // Printed only right after the band that names it as its child.
  Child,
  // Printed on every page behind everything else, from the top of the printable area
  // (a watermark, a logo).
  Overlay,
};

struct Band {
  std::string name;
  BandKind kind = BandKind::MasterData;
  double top = 0, height = 0;  // units; top is the position in the designer only
  bool visible = true;
  std::string dataset;        // master data: the dataset whose rows it prints
  int rowCount = 0;           // master data without a dataset: prints this many times
  std::string condition;      // group header: expression whose text starts a new group
  std::string onBeforePrint;  // names of script procedures
  std::string onAfterPrint;
  // Group headers: the group begins on a new page; the header is printed again at the top
  // of each page its group continues on (column headers: each page the data continues
  // on); the whole group moves to the next page when it would otherwise break (unless it
  // starts at a page's top already).
  bool startNewPage = false;
  bool reprintOnNewPage = false;
  bool keepTogether = false;
  std::string child;  // a band of kind Child printed right after this one; empty = none
  // Group headers: the preview outline's text for each group, written as a memo's text
  // ("[<D.\"Name\">] [<D.\"Date\">]"); empty = what the header shows.
  std::string outlineText;
  std::vector<ReportObject> objects;

  bool operator==(const Band& o) const;
  bool operator!=(const Band& o) const { return !(*this == o); }
};

enum class Orientation { Portrait, Landscape };

struct ReportPage {
  std::string name;
  double paperWidth = 210, paperHeight = 297;  // millimetres, as oriented
  int paperSize = 9;                           // paper size code; 256 = custom
  Orientation orientation = Orientation::Portrait;
  double marginLeft = 10, marginTop = 10, marginRight = 10, marginBottom = 10;  // mm
  // Columns: master data bands with their group headers and footers (and column headers
  // and footers) flow down the first column, then the next; the other bands span the page.
  // Column width 0: the band width shared evenly after the gaps.
  int columns = 1;
  double columnWidth = 0, columnGap = 0;  // mm
  std::vector<Band> bands;
  // Objects placed on the page outside bands: printed on every page, positioned from the
  // top left corner of the printable area (inside the margins).
  std::vector<ReportObject> objects;

  double widthUnits() const { return MmToUnits(paperWidth); }
  double heightUnits() const { return MmToUnits(paperHeight); }
  // Width of the bands: paper width without the left and right margins.
  double bandWidthUnits() const { return MmToUnits(paperWidth - marginLeft - marginRight); }
  // Width of one column and the distance from one column's left edge to the next one's.
  double columnWidthUnits() const;
  double columnStepUnits() const { return columnWidthUnits() + MmToUnits(columnGap); }

  bool operator==(const ReportPage& o) const;
  bool operator!=(const ReportPage& o) const { return !(*this == o); }
};

// The largest column count a page may have.
constexpr int kMaxColumns = 32;

// The report's own variables: a name and an expression, consulted after the host's
// variable callback.
struct Variable {
  std::string name;
  std::string expression;
  bool operator==(const Variable& o) const { return name == o.name && expression == o.expression; }
};

struct Template {
  std::string name;
  std::string scriptLanguage = "PascalScript";
  std::string script;                 // whole script text, lines separated by "\n"
  std::vector<std::string> datasets;  // names of the datasets the template may use
  std::vector<Variable> variables;
  std::string dataPage;  // name of the (empty) data page; empty = none
  std::vector<ReportPage> pages;
  // The folder the template was loaded from, which picture files are named relative to;
  // neither saved nor compared.
  std::string folder;

  bool operator==(const Template& o) const;
  bool operator!=(const Template& o) const { return !(*this == o); }

  // Lookups by name (case-insensitive, like the script's names). Null when absent.
  ReportObject* findObject(const std::string& name);
  Band* findBand(const std::string& name);
};

const char* BandKindName(BandKind kind);

}  // namespace kw::report
