// The one table of an object's properties: the designer's property rows (key, value type,
// which objects have it) and the preparation's style (the properties a prepared object
// keeps in its shared style) both walk it, so a new property is one line here.
//
// ForEachObjectProperty(f) calls f(styled, info, field) for each row in the designer's
// order: `styled` is std::true_type for the properties of a prepared style, `field` a
// generic accessor returning a reference to the member, for a ReportObject and (for
// styled rows) a PreparedStyle alike. The keys are stable: the designer window translates
// them by key.
#pragma once

#include <type_traits>

#include "report/model/model.h"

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
  FilePath,     // a picture file, relative to the template's folder or absolute; may be empty
};

// Which kinds of object have a property.
enum PropertyKinds : unsigned {
  kMemos = 1,
  kLines = 2,
  kRectangles = 4,
  kBarcodes = 8,
  kPictures = 16,
  kFilled = kMemos | kRectangles,
  kFramed = kFilled | kBarcodes | kPictures,
  kDataBound = kMemos | kBarcodes | kPictures,  // their content may come from a field
  kAll = 31
};

struct PropertyInfo {
  const char* key;
  PropertyType type;
  unsigned kinds;  // PropertyKinds
  bool has(ObjectKind k) const { return (kinds & (1u << static_cast<unsigned>(k))) != 0; }
};

template <typename F>
void ForEachObjectProperty(F&& f) {
  using Styled = std::true_type;
  using Plain = std::false_type;
  using T = PropertyType;
  f(
      Styled{}, PropertyInfo{"Name", T::Name, kAll}, [](auto& o) -> auto& { return o.name; });
  f(
      Plain{}, PropertyInfo{"Left", T::Position, kAll}, [](auto& o) -> auto& { return o.left; });
  f(
      Plain{}, PropertyInfo{"Top", T::Position, kAll}, [](auto& o) -> auto& { return o.top; });
  f(
      Plain{}, PropertyInfo{"Width", T::Size, kAll}, [](auto& o) -> auto& { return o.width; });
  f(
      Plain{}, PropertyInfo{"Height", T::Size, kAll}, [](auto& o) -> auto& { return o.height; });
  f(
      Plain{}, PropertyInfo{"Visible", T::Bool, kAll}, [](auto& o) -> auto& { return o.visible; });
  f(
      Plain{}, PropertyInfo{"Locked", T::Bool, kAll}, [](auto& o) -> auto& { return o.locked; });
  f(
      Plain{}, PropertyInfo{"Text", T::MemoText, kMemos | kBarcodes},
      [](auto& o) -> auto& { return o.text; });
  f(
      Styled{}, PropertyInfo{"Font.Name", T::FontName, kMemos}, [](auto& o) -> auto& { return o.font.name; });
  f(
      Styled{}, PropertyInfo{"Font.Height", T::FontHeight, kMemos},
      [](auto& o) -> auto& { return o.font.height; });
  f(
      Styled{}, PropertyInfo{"Font.Color", T::Color, kMemos}, [](auto& o) -> auto& { return o.font.color; });
  f(
      Styled{}, PropertyInfo{"Font.Bold", T::Bool, kMemos}, [](auto& o) -> auto& { return o.font.bold; });
  f(
      Styled{}, PropertyInfo{"Font.Italic", T::Bool, kMemos}, [](auto& o) -> auto& { return o.font.italic; });
  f(
      Styled{}, PropertyInfo{"Fill", T::ColorOrNone, kFilled}, [](auto& o) -> auto& { return o.fill; });
  f(
      Styled{}, PropertyInfo{"HAlign", T::HAlign, kMemos}, [](auto& o) -> auto& { return o.halign; });
  f(
      Styled{}, PropertyInfo{"VAlign", T::VAlign, kMemos}, [](auto& o) -> auto& { return o.valign; });
  f(
      Styled{}, PropertyInfo{"WordWrap", T::Bool, kMemos}, [](auto& o) -> auto& { return o.wordWrap; });
  f(
      Styled{}, PropertyInfo{"Frame", T::FrameSides, kFramed}, [](auto& o) -> auto& { return o.frame; });
  f(
      Plain{}, PropertyInfo{"DisplayFormat.Kind", T::FormatKind, kMemos},
      [](auto& o) -> auto& { return o.displayFormat.kind; });
  f(
      Plain{}, PropertyInfo{"DisplayFormat.Format", T::FormatText, kMemos},
      [](auto& o) -> auto& { return o.displayFormat.format; });
  f(
      Plain{}, PropertyInfo{"DataSet", T::DataSet, kDataBound}, [](auto& o) -> auto& { return o.dataset; });
  f(
      Plain{}, PropertyInfo{"DataField", T::DataField, kDataBound}, [](auto& o) -> auto& { return o.field; });
  f(
      Plain{}, PropertyInfo{"CanGrow", T::Bool, kMemos}, [](auto& o) -> auto& { return o.canGrow; });
  f(
      Plain{}, PropertyInfo{"CanShrink", T::Bool, kMemos}, [](auto& o) -> auto& { return o.canShrink; });
  f(
      Plain{}, PropertyInfo{"Highlight.Condition", T::Condition, kMemos},
      [](auto& o) -> auto& { return o.highlight.condition; });
  f(
      Plain{}, PropertyInfo{"Highlight.Font.Color", T::Color, kMemos},
      [](auto& o) -> auto& { return o.highlight.font.color; });
  f(
      Plain{}, PropertyInfo{"Highlight.Font.Bold", T::Bool, kMemos},
      [](auto& o) -> auto& { return o.highlight.font.bold; });
  f(
      Plain{}, PropertyInfo{"Highlight.Fill", T::ColorOrNone, kMemos},
      [](auto& o) -> auto& { return o.highlight.fill; });
  f(
      Plain{}, PropertyInfo{"Barcode.Kind", T::BarcodeKind, kBarcodes},
      [](auto& o) -> auto& { return o.barcode; });
  f(
      Plain{}, PropertyInfo{"Barcode.Level", T::QrLevel, kBarcodes},
      [](auto& o) -> auto& { return o.qrLevel; });
  f(
      Plain{}, PropertyInfo{"Picture.File", T::FilePath, kPictures},
      [](auto& o) -> auto& { return o.picture; });
  f(
      Styled{}, PropertyInfo{"Picture.Fit", T::PictureFit, kPictures},
      [](auto& o) -> auto& { return o.fit; });
  f(
      Styled{}, PropertyInfo{"Frame.Width", T::FrameWidth, kAll},
      [](auto& o) -> auto& { return o.frame.width; });
  f(
      Styled{}, PropertyInfo{"Frame.Color", T::Color, kAll}, [](auto& o) -> auto& { return o.frame.color; });
}

}  // namespace kw::report
