// The one table of an object's properties. Each row is one attribute of the template file
// (its key, the kinds of object that have it, how many values follow it, how they are read
// and written) with the designer's properties it holds (key, value type, accessor), and says
// whether a prepared object keeps it in its shared style. The template reader and writer, the
// designer's property list and the preparation's styles all walk it, so a new property is
// one row here (with the designer's text for its key in the language files, and for a
// styled row its member in PreparedStyle and its column in the prepared file).
//
// ForEachPropertyRow(f) calls f(styled, attribute, shown...) for each row in the table's
// order, which is the order the template writer writes the attributes in and the designer
// lists the properties in: `styled` is std::true_type for the rows of a prepared style,
// `attribute` the row's ObjectAttribute, each `shown` a ShownProperty whose `field` is a
// generic accessor returning a reference to the member, for a ReportObject and (for styled
// rows) a PreparedStyle alike. ForEachObjectProperty(f) calls f(styled, info, field) for each
// shown property of the rows. The keys are stable: templates name the attributes by theirs,
// the designer window translates the properties by theirs.
#pragma once

#include <cstddef>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/ui_text.h"
#include "report/model/model.h"
#include "report/model/template_values.h"

namespace kw::report {

// How the designer shows and checks a property's text.
enum class PropertyType {
  Name,         // an identifier, unique in the template
  Position,     // millimetres, any sign
  Size,         // millimetres, not negative for memos (a line runs either way)
  Bool,         // true or false
  MemoText,     // literal text with "[expression]" parts
  FontName,     // 1 to 31 characters
  FontHeight,   // 1 to 1000 pixels
  Color,        // #RRGGBB
  ColorOrNone,  // #RRGGBB or none
  HAlign,       // the alignment words of the model
  VAlign,
  FrameSides,   // left top right bottom, all, none
  FrameWidth,   // 0 to 100 pixels
  FormatKind,   // none resets the pattern
  FormatText,   // needs a kind
  DataSet,      // one of the template's datasets; empty clears the field
  DataField,    // needs a dataset
  Condition,    // an expression, or empty for none
  BarcodeKind,  // the symbology words of the model
  QrLevel,      // L, M, Q or H
  PictureFit,   // stretch, aspect or center
  ChartType,    // the chart type words of the model
  PlainText,    // any text of one line, printed as it stands
  FilePath,     // a picture file, relative to the template's folder or absolute; may be empty
};

// Which kinds of object have a property.
enum PropertyKinds : unsigned {
  kMemos = 1,
  kLines = 2,
  kRectangles = 4,
  kBarcodes = 8,
  kPictures = 16,
  kCrossTabs = 32,
  kCharts = 64,
  kFilled = kMemos | kRectangles | kCrossTabs | kCharts,
  kDataBound = kMemos | kBarcodes | kPictures,  // their content may come from a field
  kSummaries = kCrossTabs | kCharts,            // they total a dataset's rows
  kAll = 127
};

constexpr bool KindsHave(unsigned kinds, ObjectKind k) {
  return (kinds & (1u << static_cast<unsigned>(k))) != 0;
}

struct PropertyInfo {
  const char* key;
  PropertyType type;
  unsigned kinds;  // PropertyKinds
  bool has(ObjectKind k) const { return KindsHave(kinds, k); }
};

// A row's attribute in the template file. The reader takes it only on the kinds of object
// that have it, checks a fixed count of values itself (a row that takes a range of counts
// checks them in `read`, with its own words) and hands the values to `read`; the writer
// writes `key: ` and what `write` gives, unless that is what an object at its defaults gives
// and the object's kind is not in `always`.
struct ObjectAttribute {
  const char* key;      // null: no attribute of its own (the name heads the object's block)
  unsigned kinds;       // PropertyKinds
  unsigned always = 0;  // kinds that write it also at its default
  std::size_t minValues = 1, maxValues = 1;
  void (*read)(const AttributeValues& values, ReportObject& o) = nullptr;
  std::string (*write)(const ReportObject& o) = nullptr;
  // A repeated attribute (a cross-tab's rows, a chart's series): each line's values are
  // read in turn by `read`, and `writeEach` gives one line's values per item, in order.
  std::vector<std::string> (*writeEach)(const ReportObject& o) = nullptr;
  bool has(ObjectKind k) const { return KindsHave(kinds, k); }
};

constexpr std::size_t kAnyCount = static_cast<std::size_t>(-1);

template <typename Field>
struct ShownProperty {
  const char* key;
  PropertyType type;
  Field field;
};

template <typename Field>
ShownProperty<Field> Shown(const char* key, PropertyType type, Field field) {
  return {key, type, field};
}

// The rows are laid out by hand, one block each: the attribute with its read and write,
// then the properties the designer shows.
// clang-format off
template <typename F>
void ForEachPropertyRow(F&& f) {
  using Styled = std::true_type;
  using Plain = std::false_type;
  using T = PropertyType;
  using In = const AttributeValues&;
  using Obj = ReportObject&;
  using Out = const ReportObject&;
  f(Styled{}, ObjectAttribute{nullptr, kAll},
    Shown("Name", T::Name, [](auto& o) -> auto& { return o.name; }));
  f(Plain{},
    ObjectAttribute{"rect", kAll, kAll, 4, 4,
      [](In v, Obj o) {
        o.left = v.number(0);
        o.top = v.number(1);
        o.width = v.number(2);
        o.height = v.number(3);
        if (o.kind != ObjectKind::Line && (o.width < 0 || o.height < 0))
          v.fail(FormatText(UiText("TemplateNegativeSize", "{1} width and height must not be negative"),
                            {ObjectKindName(o.kind)}));
      },
      [](Out o) {
        return NumberText(o.left) + " " + NumberText(o.top) + " " + NumberText(o.width) + " " +
               NumberText(o.height);
      }},
    Shown("Left", T::Position, [](auto& o) -> auto& { return o.left; }),
    Shown("Top", T::Position, [](auto& o) -> auto& { return o.top; }),
    Shown("Width", T::Size, [](auto& o) -> auto& { return o.width; }),
    Shown("Height", T::Size, [](auto& o) -> auto& { return o.height; }));
  f(Plain{},
    ObjectAttribute{"visible", kAll, 0, 1, 1,
      [](In v, Obj o) { o.visible = v.flag(0); },
      [](Out o) { return FlagText(o.visible); }},
    Shown("Visible", T::Bool, [](auto& o) -> auto& { return o.visible; }));
  f(Plain{},
    ObjectAttribute{"locked", kAll, 0, 1, 1,
      [](In v, Obj o) { o.locked = v.flag(0); },
      [](Out o) { return FlagText(o.locked); }},
    Shown("Locked", T::Bool, [](auto& o) -> auto& { return o.locked; }));
  f(Plain{},
    ObjectAttribute{"barcode", kBarcodes, kBarcodes, 1, 2,
      [](In v, Obj o) {
        if (v.empty() || v.size() > 2 || v[0].quoted || !ParseBarcodeKind(v[0].text, &o.barcode))
          v.fail(UiText("TemplateBarcodeKind",
                        "\"barcode\" expects code128, or qr and a level L, M, Q or H"));
        if (v.size() == 2 &&
            (o.barcode != BarcodeKind::Qr || v[1].quoted || !ParseQrLevel(v[1].text, &o.qrLevel)))
          v.fail(FormatText(UiText("TemplateBarcodeLevel",
                                   "unknown barcode level \"{1}\" (qr takes L, M, Q or H)"),
                            {v[1].text}));
      },
      [](Out o) {
        std::string s = BarcodeKindName(o.barcode);
        if (o.barcode == BarcodeKind::Qr) s += std::string(" ") + QrLevelName(o.qrLevel);
        return s;
      }},
    Shown("Barcode.Kind", T::BarcodeKind, [](auto& o) -> auto& { return o.barcode; }),
    Shown("Barcode.Level", T::QrLevel, [](auto& o) -> auto& { return o.qrLevel; }));
  f(Plain{},
    ObjectAttribute{"file", kPictures, 0, 1, 1,
      [](In v, Obj o) { o.picture = v.quoted(0); },
      [](Out o) { return QuotedText(o.picture); }},
    Shown("Picture.File", T::FilePath, [](auto& o) -> auto& { return o.picture; }));
  f(Styled{},
    ObjectAttribute{"fit", kPictures, 0, 1, 1,
      [](In v, Obj o) {
        if (v[0].quoted || !ParsePictureFit(v[0].text, &o.fit))
          v.fail(FormatText(UiText("TemplatePictureFit", "\"fit\" is stretch, aspect or center, not \"{1}\""),
                            {v[0].text}));
      },
      [](Out o) { return std::string(PictureFitName(o.fit)); }},
    Shown("Picture.Fit", T::PictureFit, [](auto& o) -> auto& { return o.fit; }));
  f(Plain{},
    ObjectAttribute{"text", kMemos | kBarcodes, kMemos, 1, 1,
      [](In v, Obj o) { o.text = v.quoted(0); },
      [](Out o) { return QuotedText(o.text); }},
    Shown("Text", T::MemoText, [](auto& o) -> auto& { return o.text; }));
  f(Styled{},
    ObjectAttribute{"font", kMemos | kSummaries, kMemos | kSummaries, 2, 5,
      [](In v, Obj o) { o.font = v.font(); },
      [](Out o) { return FontText(o.font); }},
    Shown("Font.Name", T::FontName, [](auto& o) -> auto& { return o.font.name; }),
    Shown("Font.Height", T::FontHeight, [](auto& o) -> auto& { return o.font.height; }),
    Shown("Font.Color", T::Color, [](auto& o) -> auto& { return o.font.color; }),
    Shown("Font.Bold", T::Bool, [](auto& o) -> auto& { return o.font.bold; }),
    Shown("Font.Italic", T::Bool, [](auto& o) -> auto& { return o.font.italic; }));
  f(Styled{},
    ObjectAttribute{"fill", kFilled, 0, 1, 1,
      [](In v, Obj o) { o.fill = v.color(0); },
      [](Out o) { return ColorText(o.fill); }},
    Shown("Fill", T::ColorOrNone, [](auto& o) -> auto& { return o.fill; }));
  f(Styled{},
    ObjectAttribute{"align", kMemos | kCrossTabs, 0, 2, 2,
      [](In v, Obj o) {
        if (!ParseHAlign(v[0].text, &o.halign))
          v.fail(FormatText(UiText("TemplateUnknownHAlign", "unknown horizontal alignment \"{1}\""),
                            {v[0].text}));
        if (!ParseVAlign(v[1].text, &o.valign))
          v.fail(FormatText(UiText("TemplateUnknownVAlign", "unknown vertical alignment \"{1}\""),
                            {v[1].text}));
      },
      [](Out o) { return std::string(HAlignName(o.halign)) + " " + VAlignName(o.valign); }},
    Shown("HAlign", T::HAlign, [](auto& o) -> auto& { return o.halign; }),
    Shown("VAlign", T::VAlign, [](auto& o) -> auto& { return o.valign; }));
  f(Styled{},
    ObjectAttribute{"word-wrap", kMemos, 0, 1, 1,
      [](In v, Obj o) { o.wordWrap = v.flag(0); },
      [](Out o) { return FlagText(o.wordWrap); }},
    Shown("WordWrap", T::Bool, [](auto& o) -> auto& { return o.wordWrap; }));
  f(Plain{},
    ObjectAttribute{"display-format", kMemos | kCharts, 0, 2, 2,
      [](In v, Obj o) {
        if (!ParseFormatKind(v[0].text, &o.displayFormat.kind))
          v.fail(FormatText(UiText("TemplateUnknownFormatKind", "unknown display format kind \"{1}\""),
                            {v[0].text}));
        o.displayFormat.format = v.quoted(1);
      },
      [](Out o) {
        return FormatKindName(o.displayFormat.kind) + (" " + QuotedText(o.displayFormat.format));
      }},
    Shown("DisplayFormat.Kind", T::FormatKind, [](auto& o) -> auto& { return o.displayFormat.kind; }),
    Shown("DisplayFormat.Format", T::FormatText, [](auto& o) -> auto& { return o.displayFormat.format; }));
  f(Plain{},
    ObjectAttribute{"data", kDataBound, 0, 2, 2,
      [](In v, Obj o) {
        o.dataset = v.quoted(0);
        o.field = v.quoted(1);
      },
      [](Out o) { return QuotedText(o.dataset) + " " + QuotedText(o.field); }},
    Shown("DataSet", T::DataSet, [](auto& o) -> auto& { return o.dataset; }),
    Shown("DataField", T::DataField, [](auto& o) -> auto& { return o.field; }));
  f(Plain{},
    ObjectAttribute{"can-grow", kMemos, 0, 1, 1,
      [](In v, Obj o) { o.canGrow = v.flag(0); },
      [](Out o) { return FlagText(o.canGrow); }},
    Shown("CanGrow", T::Bool, [](auto& o) -> auto& { return o.canGrow; }));
  f(Plain{},
    ObjectAttribute{"can-shrink", kMemos, 0, 1, 1,
      [](In v, Obj o) { o.canShrink = v.flag(0); },
      [](Out o) { return FlagText(o.canShrink); }},
    Shown("CanShrink", T::Bool, [](auto& o) -> auto& { return o.canShrink; }));
  f(Plain{},
    ObjectAttribute{"highlight", kMemos, 0, 1, 1,
      [](In v, Obj o) {
        o.highlight.condition = v.quoted(0);
        if (o.highlight.condition.empty())
          v.fail(UiText("TemplateHighlightCondition", "\"highlight\" expects a condition"));
      },
      [](Out o) { return QuotedText(o.highlight.condition); }},
    Shown("Highlight.Condition", T::Condition, [](auto& o) -> auto& { return o.highlight.condition; }));
  // The file keeps the highlight's whole font; the designer changes its colour and weight.
  f(Plain{},
    ObjectAttribute{"highlight-font", kMemos, 0, 2, 5,
      [](In v, Obj o) { o.highlight.font = v.font(); },
      [](Out o) { return FontText(o.highlight.font); }},
    Shown("Highlight.Font.Color", T::Color, [](auto& o) -> auto& { return o.highlight.font.color; }),
    Shown("Highlight.Font.Bold", T::Bool, [](auto& o) -> auto& { return o.highlight.font.bold; }));
  f(Plain{},
    ObjectAttribute{"highlight-fill", kMemos, 0, 1, 1,
      [](In v, Obj o) { o.highlight.fill = v.color(0); },
      [](Out o) { return ColorText(o.highlight.fill); }},
    Shown("Highlight.Fill", T::ColorOrNone, [](auto& o) -> auto& { return o.highlight.fill; }));
  // Cross-tabs and charts: the dataset whose rows they total, and what they total.
  f(Plain{},
    ObjectAttribute{"data", kSummaries, 0, 1, 1,
      [](In v, Obj o) { o.dataset = v.quoted(0); },
      [](Out o) { return QuotedText(o.dataset); }},
    Shown("DataSet", T::DataSet, [](auto& o) -> auto& { return o.dataset; }));
  f(Plain{},
    ObjectAttribute{"chart", kCharts, kCharts, 1, 1,
      [](In v, Obj o) {
        if (v[0].quoted || !ParseChartType(v[0].text, &o.chart.type))
          v.fail(FormatText(UiText("TemplateChartType",
                                   "\"chart\" is bars, horizontal-bars, line or pie, not \"{1}\""),
                            {v[0].text}));
      },
      [](Out o) { return std::string(ChartTypeName(o.chart.type)); }},
    Shown("Chart.Type", T::ChartType, [](auto& o) -> auto& { return o.chart.type; }));
  f(Plain{},
    ObjectAttribute{"title", kCharts, 0, 1, 1,
      [](In v, Obj o) { o.chart.title = v.quoted(0); },
      [](Out o) { return QuotedText(o.chart.title); }},
    Shown("Chart.Title", T::MemoText, [](auto& o) -> auto& { return o.chart.title; }));
  f(Plain{},
    ObjectAttribute{"row", kCrossTabs, 0, 1, 2,
      [](In v, Obj o) { v.addLevel(o.crossTab.rows); }, nullptr,
      [](Out o) { return LevelTexts(o.crossTab.rows); }});
  f(Plain{},
    ObjectAttribute{"column", kCrossTabs, 0, 1, 2,
      [](In v, Obj o) { v.addLevel(o.crossTab.columns); }, nullptr,
      [](Out o) { return LevelTexts(o.crossTab.columns); }});
  f(Plain{},
    ObjectAttribute{"cell", kCrossTabs, 0, 2, 5,
      [](In v, Obj o) { v.addValue(o.crossTab.cells, false); }, nullptr,
      [](Out o) { return ValueTexts(o.crossTab.cells, false); }});
  f(Plain{},
    ObjectAttribute{"category", kCharts, 0, 1, 2,
      [](In v, Obj o) {
        std::vector<SummaryLevel> one;
        v.addLevel(one);
        o.chart.category = one.front();
      },
      [](Out o) { return LevelTexts({o.chart.category}).front(); }});
  f(Plain{},
    ObjectAttribute{"series", kCharts, 0, 2, 4,
      [](In v, Obj o) { v.addValue(o.chart.series, true); }, nullptr,
      [](Out o) { return ValueTexts(o.chart.series, true); }});
  f(Plain{},
    ObjectAttribute{"totals", kCrossTabs, 0, 1, 2,
      [](In v, Obj o) {
        o.crossTab.rowTotals = o.crossTab.columnTotals = false;
        if (v.empty()) v.fail(UiText("TemplateCrossTabTotals", "\"totals\" is rows, columns, both or none"));
        for (const Token& t : v) {
          bool none = !t.quoted && t.text == "none" && v.size() == 1;
          bool* which = t.quoted ? nullptr
                        : t.text == "rows" ? &o.crossTab.rowTotals
                        : t.text == "columns" ? &o.crossTab.columnTotals
                        : nullptr;
          if (!which && !none)
            v.fail(UiText("TemplateCrossTabTotals", "\"totals\" is rows, columns, both or none"));
          if (which) *which = true;
        }
      },
      [](Out o) {
        std::string s = o.crossTab.rowTotals ? "rows" : "";
        if (o.crossTab.columnTotals) s += s.empty() ? "columns" : " columns";
        return s.empty() ? std::string("none") : s;
      }},
    Shown("CrossTab.RowTotals", T::Bool, [](auto& o) -> auto& { return o.crossTab.rowTotals; }),
    Shown("CrossTab.ColumnTotals", T::Bool, [](auto& o) -> auto& { return o.crossTab.columnTotals; }));
  f(Plain{},
    ObjectAttribute{"total-text", kCrossTabs, 0, 1, 1,
      [](In v, Obj o) { o.crossTab.totalText = v.quoted(0); },
      [](Out o) { return QuotedText(o.crossTab.totalText); }},
    Shown("CrossTab.TotalText", T::PlainText, [](auto& o) -> auto& { return o.crossTab.totalText; }));
  f(Plain{},
    ObjectAttribute{"header-font", kCrossTabs, 0, 2, 5,
      [](In v, Obj o) { o.crossTab.headerFont = v.font(); },
      [](Out o) { return FontText(o.crossTab.headerFont); }},
    Shown("CrossTab.HeaderFont.Bold", T::Bool, [](auto& o) -> auto& { return o.crossTab.headerFont.bold; }));
  f(Plain{},
    ObjectAttribute{"header-fill", kCrossTabs, 0, 1, 1,
      [](In v, Obj o) { o.crossTab.headerFill = v.color(0); },
      [](Out o) { return ColorText(o.crossTab.headerFill); }},
    Shown("CrossTab.HeaderFill", T::ColorOrNone, [](auto& o) -> auto& { return o.crossTab.headerFill; }));
  f(Plain{},
    ObjectAttribute{"total-font", kCrossTabs, 0, 2, 5,
      [](In v, Obj o) { o.crossTab.totalFont = v.font(); },
      [](Out o) { return FontText(o.crossTab.totalFont); }},
    Shown("CrossTab.TotalFont.Bold", T::Bool, [](auto& o) -> auto& { return o.crossTab.totalFont.bold; }));
  f(Plain{},
    ObjectAttribute{"total-fill", kCrossTabs, 0, 1, 1,
      [](In v, Obj o) { o.crossTab.totalFill = v.color(0); },
      [](Out o) { return ColorText(o.crossTab.totalFill); }},
    Shown("CrossTab.TotalFill", T::ColorOrNone, [](auto& o) -> auto& { return o.crossTab.totalFill; }));
  f(Plain{},
    ObjectAttribute{"legend", kCharts, 0, 1, 1,
      [](In v, Obj o) { o.chart.legend = v.flag(0); },
      [](Out o) { return FlagText(o.chart.legend); }},
    Shown("Chart.Legend", T::Bool, [](auto& o) -> auto& { return o.chart.legend; }));
  f(Plain{},
    ObjectAttribute{"axis-titles", kCharts, 0, 2, 2,
      [](In v, Obj o) {
        o.chart.categoryTitle = v.quoted(0);
        o.chart.valueTitle = v.quoted(1);
      },
      [](Out o) { return QuotedText(o.chart.categoryTitle) + " " + QuotedText(o.chart.valueTitle); }},
    Shown("Chart.CategoryTitle", T::PlainText, [](auto& o) -> auto& { return o.chart.categoryTitle; }),
    Shown("Chart.ValueTitle", T::PlainText, [](auto& o) -> auto& { return o.chart.valueTitle; }));
  // Every kind keeps its framed sides, a line too, which draws none: the reader has always
  // taken them on any object, so templates that have them go on loading.
  f(Styled{},
    ObjectAttribute{"frame", kAll, 0, 1, kAnyCount,
      [](In v, Obj o) {
        if (v.empty())
          v.fail(UiText("TemplateFrameSides", "\"frame\" expects one or more of left top right bottom"));
        for (const Token& s : v) {
          bool* side = s.quoted             ? nullptr
                       : s.text == "left"   ? &o.frame.left
                       : s.text == "top"    ? &o.frame.top
                       : s.text == "right"  ? &o.frame.right
                       : s.text == "bottom" ? &o.frame.bottom
                                            : nullptr;
          if (!side)
            v.fail(FormatText(UiText("TemplateUnknownFrameSide", "unknown frame side \"{1}\""), {s.text}));
          *side = true;
        }
      },
      [](Out o) {
        std::string s;
        for (auto [on, word] : {std::pair{o.frame.left, "left"}, std::pair{o.frame.top, "top"},
                                std::pair{o.frame.right, "right"}, std::pair{o.frame.bottom, "bottom"}})
          if (on) s += (s.empty() ? "" : " ") + std::string(word);
        return s;
      }},
    Shown("Frame", T::FrameSides, [](auto& o) -> auto& { return o.frame; }));
  f(Styled{},
    ObjectAttribute{"frame-style", kAll, 0, 2, 2,
      [](In v, Obj o) {
        o.frame.width = v.number(0);
        o.frame.color = v.color(1);
      },
      [](Out o) { return NumberText(o.frame.width) + " " + ColorText(o.frame.color); }},
    Shown("Frame.Width", T::FrameWidth, [](auto& o) -> auto& { return o.frame.width; }),
    Shown("Frame.Color", T::Color, [](auto& o) -> auto& { return o.frame.color; }));
}
// clang-format on

template <typename F>
void ForEachObjectProperty(F&& f) {
  ForEachPropertyRow([&](auto styled, const ObjectAttribute& a, auto... shown) {
    (void)styled;  // rows the designer does not show (a cross-tab's levels) pass none
    (f(styled, PropertyInfo{shown.key, shown.type, a.kinds}, shown.field), ...);
  });
}

}  // namespace kw::report
