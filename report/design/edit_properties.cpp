// The designer's property list: every item's properties as rows of text, and the checked
// change of one property as one undo step.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <set>

#include "base/error.h"
#include "base/text.h"
#include "base/ui_text.h"
#include "report/design/edit.h"
#include "report/design/edit_internal.h"
#include "report/model/paper.h"
#include "report/model/properties.h"
#include "report/model/template_file.h"
#include "report/script/script.h"

namespace kw::report {

namespace {

// Turns the properties of bands, objects and the page into rows of text and turns edited text back
// into checked values. Object properties run through ForEachObjectProperty, where the member's
// type picks the FormatProperty or ParseProperty overload; band and page properties are listed and
// parsed key by key. The set methods apply a change to a copy of model_ and commit it afterwards,
// so a refused text never reaches the document; the check methods drop the copy. InvalidFormat
// does not return, which is why parsers have no failure result. Object positions, sizes and band
// heights are held in units and shown in millimetres; page measures are held in millimetres.
std::string TextOfWord(const char* prefix, const std::string& word) {
  std::string key = prefix;
  bool upper = true;
  for (char c : word) {
    // Plain ASCII ranges keep the key independent of the locale. Any other byte, such as a dot,
    // hyphen or space, is dropped and makes the next letter a capital.
    bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum) {
      upper = true;
      continue;
    }
    // "Margin.Left" with the prefix "DesignerProperty" thus gives "DesignerPropertyMarginLeft".
    // Capitals inside a word stay, so "RowCount" remains "RowCount".
    key += upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    upper = false;
  }
  return UiText(key, word);
}

}  // namespace

// Takes the property's key as the rows carry it, such as "Paper.Width", and not a text that is
// already translated.
std::string PropertyText(const std::string& key) { return TextOfWord("DesignerProperty", key); }
std::string BandKindText(BandKind kind) { return TextOfWord("DesignerBandKind", BandKindName(kind)); }
// The switch has no default, so a compiler that checks enum switches can warn when a new kind
// lacks a text here.
std::string ObjectKindText(ObjectKind kind) {
  switch (kind) {
    case ObjectKind::Memo: return UiText("DesignerObjectKindMemo", "memo");
    case ObjectKind::Line: return UiText("DesignerObjectKindLine", "line");
    case ObjectKind::Rectangle: return UiText("DesignerObjectKindRectangle", "rectangle");
    case ObjectKind::Barcode: return UiText("DesignerObjectKindBarcode", "barcode");
    case ObjectKind::Picture: return UiText("DesignerObjectKindPicture", "picture");
    case ObjectKind::CrossTab: return UiText("DesignerObjectKindCrossTab", "cross-tab");
    case ObjectKind::Chart: return UiText("DesignerObjectKindChart", "chart");
  }
  // Reached only by a value outside the cases above; the untranslated kind name stands in for the
  // missing text.
  return ObjectKindName(kind);
}

// Built like ObjectKindText: a fixed text key for each listed function, and the plain function
// name for a value that is not listed.
std::string SummaryFunctionText(SummaryFunction f) {
  switch (f) {
    case SummaryFunction::Sum: return UiText("DesignerFunctionSum", "Sum");
    case SummaryFunction::Count: return UiText("DesignerFunctionCount", "Count");
    case SummaryFunction::Avg: return UiText("DesignerFunctionAvg", "Average");
    case SummaryFunction::Min: return UiText("DesignerFunctionMin", "Minimum");
    case SummaryFunction::Max: return UiText("DesignerFunctionMax", "Maximum");
  }
  return SummaryFunctionName(f);
}

std::string detail::CanonicalDataset(const Template& t, const std::string& key, const std::string& text) {
  // Trimming comes first, so a text of nothing but spaces also means "no dataset" and is returned
  // empty instead of being refused.
  std::string d = Trim(text);
  if (d.empty()) return d;
  // The match ignores case but the report's own spelling is returned: with a dataset "Orders", the
  // text " orders " gives "Orders". Storing that spelling keeps later exact comparisons of the
  // name meaningful.
  for (const auto& name : t.datasets)
    if (EqualsNoCase(name, d)) return name;
  InvalidFormat(UiText("DesignerErrNoDataset", "{1}: the report has no dataset \"{2}\""),
                {PropertyText(key), d});
}

using namespace detail;

namespace {

// Shared by applyProperty, for a key that the object's kind does not have, and by the string
// parser, for a property type it does not handle. The key is shown as it stands, not through
// PropertyText.
[[noreturn]] void NoProperty(const ReportObject& o, const std::string& key) {
  InvalidFormat(UiText("DesignerErrNoObjectProperty", "A {1} has no property {2}"),
                {ObjectKindText(o.kind), key});
}

// ---- property texts

std::string FormatMillimetres(double mm) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", mm);
  std::string s = buf;
  while (!s.empty() && s.back() == '0') s.pop_back();
  // "%.2f" writes a decimal point, so the loop above stops there at the latest and cannot eat the
  // zeros of a whole number: "100.00" becomes "100." and then "100".
  if (!s.empty() && s.back() == '.') s.pop_back();
  // A tiny negative value such as -0.001 is printed as "-0.00", which the trimming turns into
  // "-0".
  if (s == "-0") s = "0";
  return s;
}

// For values held in units. Page measures are already in millimetres and go straight to
// FormatMillimetres; converting them here would scale them wrongly.
std::string FormatMm(double units) { return FormatMillimetres(UnitsToMm(units)); }

// Fifteen significant digits are few enough to hide binary rounding, so 0.1 shows as "0.1", and
// enough to give back a decimal text of up to fifteen digits unchanged.
std::string FormatNumber(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  return buf;
}

// Returns false for empty text, trailing characters, overflow, infinity and NaN. *out may already
// be written when the result is false ("12x" stores 12 first), so callers parse into a local
// variable and assign the member only after the check.
bool ParseDouble(const std::string& text, double* out) {
  std::string t = Trim(text);
  if (t.empty()) return false;
  const char* b = t.data();
  const char* e = b + t.size();
  // std::from_chars does not accept a leading plus sign, so it is stepped over here.
  if (*b == '+') ++b;
  auto r = std::from_chars(b, e, *out);
  // The pointer test demands that the whole text was used. The isfinite test is needed because
  // from_chars also reads "inf" and "nan", and a NaN would slip through range checks of the form v
  // < low || v > high.
  return r.ec == std::errc() && r.ptr == e && std::isfinite(*out);
}

// Reads millimetres and returns units. The limit kMaxCoordinate applies to the converted value and
// to both signs; non_negative additionally refuses values below zero, while zero itself passes.
double ParseLength(const std::string& key, const std::string& text, bool non_negative) {
  double mm = 0;
  if (!ParseDouble(text, &mm))
    InvalidFormat(UiText("DesignerErrNotMillimetres", "{1}: \"{2}\" is not a number of millimetres"),
                  {PropertyText(key), text});
  double units = MmToUnits(mm);
  if (std::fabs(units) > kMaxCoordinate)
    InvalidFormat(UiText("DesignerErrLengthRange", "{1}: {2} mm is out of range"),
                  {PropertyText(key), Trim(text)});
  if (non_negative && units < 0)
    InvalidFormat(UiText("DesignerErrNegative", "{1} cannot be negative"), {PropertyText(key)});
  return units;
}

// Accepts more spellings than FormatProperty writes: yes, no, 1 and 0 in any case are read, but
// the list shows only "true" and "false".
bool ParseBool(const std::string& key, const std::string& text) {
  std::string t = AsciiLower(Trim(text));
  if (t == "true" || t == "yes" || t == "1") return true;
  if (t == "false" || t == "no" || t == "0") return false;
  InvalidFormat(UiText("DesignerErrNotBool", "{1}: \"{2}\" is not true or false"), {PropertyText(key), text});
}

}  // namespace

std::string FormatColor(Color c) {
  // kNoColor must be tested before the bytes are split, or it would be printed as if it were an
  // ordinary colour.
  if (c == kNoColor) return "none";
  char buf[16];
  // Red sits in the lowest byte, so the bytes are written from low to high: 0x0000FF is pure red
  // and gives "#FF0000".
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X", static_cast<unsigned>(c & 0xFF),
                static_cast<unsigned>((c >> 8) & 0xFF), static_cast<unsigned>((c >> 16) & 0xFF));
  return buf;
}

// Takes the name to show in the message ready made, so a caller may pass a text that is not a
// property key; ParseColor passes the translated property name.
Color ParseColorText(const std::string& shownName, const std::string& text, bool allowNone) {
  std::string t = Trim(text);
  if (allowNone && EqualsNoCase(t, "none")) return kNoColor;
  auto hex = [](char ch) -> int {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
  };
  // The length is checked first and the loop below stops at the first bad digit, so t[1] to t[6]
  // are read only when they exist.
  bool ok = t.size() == 7 && t[0] == '#';
  for (std::size_t i = 1; ok && i < 7; ++i) ok = hex(t[i]) >= 0;
  if (!ok && allowNone)
    InvalidFormat(UiText("DesignerErrNotColourOrNone", "{1}: \"{2}\" is not a colour #RRGGBB or none"),
                  {shownName, text});
  if (!ok)
    InvalidFormat(UiText("DesignerErrNotColour", "{1}: \"{2}\" is not a colour #RRGGBB"), {shownName, text});
  // Two hex digits make one channel: "#1A0000" has a red of 1 * 16 + 10 = 26.
  return Rgb(hex(t[1]) * 16 + hex(t[2]), hex(t[3]) * 16 + hex(t[4]), hex(t[5]) * 16 + hex(t[6]));
}

namespace {

Color ParseColor(const std::string& key, const std::string& text, bool allow_none) {
  return ParseColorText(PropertyText(key), text, allow_none);
}

// The words come out in a fixed order and separated by one space, so a frame with its left and
// bottom sides on gives "left bottom". ParseFrameWords reads this form back.
std::string FrameWords(const Frame& f) {
  std::string s;
  auto add = [&](bool on, const char* w) {
    if (!on) return;
    if (!s.empty()) s += ' ';
    s += w;
  };
  add(f.left, "left");
  add(f.top, "top");
  add(f.right, "right");
  add(f.bottom, "bottom");
  return s.empty() ? "none" : s;
}

void ParseFrameWords(const std::string& text, Frame& f) {
  // Starting from a copy keeps the frame's members other than the four sides. The caller's frame
  // is written only at the end, so a bad word leaves it unchanged.
  Frame out = f;
  out.left = out.top = out.right = out.bottom = false;
  std::string t = AsciiLower(Trim(text));
  // "none" counts only when it is the whole text; inside a list, as in "left none", it is refused
  // like any unknown word. Empty text also clears the four sides.
  if (t != "none" && !t.empty()) {
    std::size_t i = 0;
    while (i < t.size()) {
      while (i < t.size() && (t[i] == ' ' || t[i] == ',')) ++i;
      std::size_t j = i;
      while (j < t.size() && t[j] != ' ' && t[j] != ',') ++j;
      std::string w = t.substr(i, j - i);
      i = j;
      // A trailing comma, as in "left,", leaves an empty word at the end of the text.
      if (w.empty()) continue;
      if (w == "left") out.left = true;
      else if (w == "top") out.top = true;
      else if (w == "right") out.right = true;
      else if (w == "bottom") out.bottom = true;
      else if (w == "all") out.left = out.top = out.right = out.bottom = true;
      else
        InvalidFormat(
            UiText("DesignerErrFrameWord", "{1}: \"{2}\" is not one of left, top, right, bottom, all, none"),
            {PropertyText("Frame"), w});
    }
  }
  f = out;
}

// Empty text passes and clears the name, unlike a band's or object's own name, which applyProperty
// requires to be an identifier.
std::string CheckedName(const std::string& key, const std::string& text) {
  std::string t = Trim(text);
  if (!t.empty() && !IsValidIdentifier(t))
    InvalidFormat(UiText("DesignerErrBadName",
                         "{1}: \"{2}\" is not a valid name (a letter or _, then letters, digits or _)"),
                  {PropertyText(key), text});
  return t;
}

// ---- the property table's texts, by the member's type and the property's type

std::string FormatProperty(const PropertyInfo& p, double v) {
  if (p.type == PropertyType::Position || p.type == PropertyType::Size) return FormatMm(v);
  return FormatNumber(v);
}
std::string FormatProperty(const PropertyInfo&, const std::string& v) { return v; }
std::string FormatProperty(const PropertyInfo&, bool v) { return v ? "true" : "false"; }
std::string FormatProperty(const PropertyInfo&, Color v) { return FormatColor(v); }
std::string FormatProperty(const PropertyInfo&, HAlign v) { return HAlignName(v); }
std::string FormatProperty(const PropertyInfo&, VAlign v) { return VAlignName(v); }
std::string FormatProperty(const PropertyInfo&, FormatKind v) { return FormatKindName(v); }
std::string FormatProperty(const PropertyInfo&, const Frame& v) { return FrameWords(v); }
std::string FormatProperty(const PropertyInfo&, BarcodeKind v) { return BarcodeKindName(v); }
std::string FormatProperty(const PropertyInfo&, QrLevel v) { return QrLevelName(v); }
std::string FormatProperty(const PropertyInfo&, PictureFit v) { return PictureFitName(v); }
std::string FormatProperty(const PropertyInfo&, ChartType v) { return ChartTypeName(v); }

// The counterpart of FormatProperty for doubles. The first two cases convert millimetres to units,
// the others store the number as typed, so both functions must agree on which types are lengths.
// The member is assigned only after its check.
void ParseProperty(const Template&, const PropertyInfo& p, ReportObject& o, double& v,
                   const std::string& value) {
  std::string key = p.key;
  switch (p.type) {
    case PropertyType::Position: v = ParseLength(key, value, false); break;
    // A line may run left or up, so its width and height may be negative; other objects need sizes
    // of zero or more.
    case PropertyType::Size: v = ParseLength(key, value, o.kind != ObjectKind::Line); break;
    case PropertyType::FontHeight: {
      double h = 0;
      if (!ParseDouble(value, &h) || h < 1 || h > 1000)
        InvalidFormat(UiText("DesignerErrFontHeight", "{1}: \"{2}\" is not a height of 1 to 1000 pixels"),
                      {PropertyText(key), value});
      v = h;
      break;
    }
    default: {
      double w = 0;
      if (!ParseDouble(value, &w) || w < 0 || w > 100)
        InvalidFormat(UiText("DesignerErrFrameWidth", "{1}: \"{2}\" is not a width of 0 to 100 pixels"),
                      {PropertyText(key), value});
      v = w;
    }
  }
}

// Works on the whole object and not just on v, because some texts depend on other members or
// change them: a format text needs a kind, a field needs a dataset, and clearing the dataset
// clears the field.
void ParseProperty(const Template& t, const PropertyInfo& p, ReportObject& o, std::string& v,
                   const std::string& value) {
  std::string key = p.key;
  switch (p.type) {
    // The parse result is dropped; the call only finds errors, whose text goes into the message.
    // The value is stored untrimmed, so leading and trailing blanks of the memo survive.
    case PropertyType::MemoText: try { ParseMemoText(value);
      } catch (const Error& e) {
        InvalidFormat(UiText("DesignerErrExpression", "{1}: {2}"), {PropertyText(key), e.what()});
      }
      v = value;
      break;
    case PropertyType::FontName: {
      std::string n = Trim(value);
      if (n.empty() || n.size() > 31 || n.find('"') != std::string::npos)
        InvalidFormat(UiText("DesignerErrFontName", "{1}: \"{2}\" is not a font name"),
                      {PropertyText(key), value});
      v = n;
      break;
    }
    case PropertyType::FormatText:
      // Empty text passes even without a format kind, so clearing the text is never refused.
      if (o.displayFormat.kind == FormatKind::None && !value.empty())
        InvalidFormat(UiText("DesignerErrFormatKindFirst", "{1}: choose the kind of format first"),
                      {PropertyText(key)});
      v = value;
      break;
    case PropertyType::DataSet:
      v = CanonicalDataset(t, key, value);
      // A field without a dataset would break the rule that the DataField case enforces, so it
      // goes along with its dataset.
      if (v.empty()) o.field.clear();
      break;
    case PropertyType::DataField: {
      std::string fld = Trim(value);
      if (fld.find('"') != std::string::npos)
        InvalidFormat(UiText("DesignerErrFieldName", "{1}: \"{2}\" is not a field name"),
                      {PropertyText(key), value});
      // The dataset must already be in place, which is why setField applies DataSet before
      // DataField. An empty field is accepted with or without a dataset.
      if (!fld.empty() && o.dataset.empty())
        InvalidFormat(UiText("DesignerErrDataSetFirst", "{1}: choose the {2} first"),
                      {PropertyText(key), PropertyText("DataSet")});
      v = fld;
      break;
    }
    case PropertyType::Condition: {
      std::string c = Trim(value);
      // An empty condition skips the parser and simply clears the member.
      if (!c.empty()) try {
          ParseExpression(c);
        } catch (const Error& e) {
          InvalidFormat(UiText("DesignerErrExpression", "{1}: {2}"), {PropertyText(key), e.what()});
        }
      // A new highlight starts from the memo's own font, so that only what the user
      // changes differs.
      if (v.empty() && !c.empty() && o.highlight.font == Font{}) o.highlight.font = o.font;
      // Assigned last: the test above needs the old value to see that the condition goes from
      // empty to filled. Changing an existing condition does not touch the highlight's font.
      v = c;
      break;
    }
    case PropertyType::PlainText:
      // Line breaks are refused, not removed, and the text is otherwise stored as typed, blanks
      // included.
      if (value.find_first_of("\r\n") != std::string::npos || value.size() > 1024)
        InvalidFormat(UiText("DesignerErrPlainText", "{1}: one line of at most 1,024 characters"),
                      {PropertyText(key)});
      v = value;
      break;
    case PropertyType::FilePath: {
      std::string path = Trim(value);
      if (path.find('"') != std::string::npos || path.size() > 1024)
        InvalidFormat(UiText("DesignerErrFileName", "{1}: \"{2}\" is not a file name"),
                      {PropertyText(key), value});
      v = path;
      break;
    }
    default: NoProperty(o, key);  // Name is the document's to change
  }
}

void ParseProperty(const Template&, const PropertyInfo& p, ReportObject&, bool& v, const std::string& value) {
  v = ParseBool(p.key, value);
}
void ParseProperty(const Template&, const PropertyInfo& p, ReportObject&, Color& v,
                   const std::string& value) {
  // "none" is accepted only for the type ColorOrNone; other colour properties refuse it with a
  // message that does not offer it.
  v = ParseColor(p.key, value, p.type == PropertyType::ColorOrNone);
}
void ParseProperty(const Template&, const PropertyInfo& p, ReportObject&, HAlign& v,
                   const std::string& value) {
  // Lowering and trimming first lets "Center" or " center " match the names, which are compared in
  // lower case. The overloads below do the same, except QrLevel, whose names are capitals.
  if (!ParseHAlign(AsciiLower(Trim(value)), &v))
    InvalidFormat(UiText("DesignerErrHAlign", "{1}: \"{2}\" is not left, center, right or justify"),
                  {PropertyText(p.key), value});
}
void ParseProperty(const Template&, const PropertyInfo& p, ReportObject&, VAlign& v,
                   const std::string& value) {
  if (!ParseVAlign(AsciiLower(Trim(value)), &v))
    InvalidFormat(UiText("DesignerErrVAlign", "{1}: \"{2}\" is not top, center or bottom"),
                  {PropertyText(p.key), value});
}
void ParseProperty(const Template&, const PropertyInfo& p, ReportObject& o, FormatKind& v,
                   const std::string& value) {
  // Parsed into a local variable because None is not stored through v: it replaces the whole
  // display format with a default one, so nothing of the old format stays behind.
  FormatKind kind = FormatKind::None;
  if (!ParseFormatKind(AsciiLower(Trim(value)), &kind))
    InvalidFormat(UiText("DesignerErrFormatKind", "{1}: \"{2}\" is not none, date-time, number or text"),
                  {PropertyText(p.key), value});
  if (kind == FormatKind::None) o.displayFormat = DisplayFormat{};
  else v = kind;
}
void ParseProperty(const Template&, const PropertyInfo&, ReportObject&, Frame& v, const std::string& value) {
  ParseFrameWords(value, v);
}
void ParseProperty(const Template&, const PropertyInfo& p, ReportObject&, BarcodeKind& v,
                   const std::string& value) {
  if (!ParseBarcodeKind(AsciiLower(Trim(value)), &v))
    InvalidFormat(UiText("DesignerErrBarcodeKind", "{1}: \"{2}\" is not code128 or qr"),
                  {PropertyText(p.key), value});
}
void ParseProperty(const Template&, const PropertyInfo& p, ReportObject&, QrLevel& v,
                   const std::string& value) {
  std::string t = Trim(value);
  // std::toupper is undefined for negative values other than EOF, and a char above 127 may be
  // negative, hence the cast to unsigned char.
  for (char& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (!ParseQrLevel(t, &v))
    InvalidFormat(UiText("DesignerErrQrLevel", "{1}: \"{2}\" is not L, M, Q or H"),
                  {PropertyText(p.key), value});
}
void ParseProperty(const Template&, const PropertyInfo& p, ReportObject&, PictureFit& v,
                   const std::string& value) {
  if (!ParsePictureFit(AsciiLower(Trim(value)), &v))
    InvalidFormat(UiText("DesignerErrPictureFit", "{1}: \"{2}\" is not stretch, aspect or center"),
                  {PropertyText(p.key), value});
}
void ParseProperty(const Template&, const PropertyInfo& p, ReportObject&, ChartType& v,
                   const std::string& value) {
  if (!ParseChartType(AsciiLower(Trim(value)), &v))
    InvalidFormat(UiText("DesignerErrChartType", "{1}: \"{2}\" is not bars, horizontal-bars, line or pie"),
                  {PropertyText(p.key), value});
}

constexpr double kMaxPaperMm = 5000;

// The page's width and height for a portrait size under its orientation.
void SetPaperSize(ReportPage& p, double portraitWidth, double portraitHeight) {
  // Known papers are given upright. For 210 by 297 mm, landscape stores a width of 297 and a
  // height of 210, so paperWidth is the width as the page lies.
  bool landscape = p.orientation == Orientation::Landscape;
  p.paperWidth = landscape ? portraitHeight : portraitWidth;
  p.paperHeight = landscape ? portraitWidth : portraitHeight;
}

// Zero is refused here, unlike in ParseMarginMm, since a page needs an extent in both directions.
// Both return millimetres without converting to units.
double ParsePaperMm(const std::string& key, const std::string& text) {
  double mm = 0;
  if (!ParseDouble(text, &mm) || mm <= 0 || mm > kMaxPaperMm)
    InvalidFormat(
        UiText("DesignerErrPaperLength", "{1}: \"{2}\" is not a length of more than 0 and at most {3} mm"),
        {PropertyText(key), text, FormatMillimetres(kMaxPaperMm)});
  return mm;
}

double ParseMarginMm(const std::string& key, const std::string& text) {
  double mm = 0;
  if (!ParseDouble(text, &mm) || mm < 0 || mm > kMaxPaperMm)
    InvalidFormat(UiText("DesignerErrMargin", "{1}: \"{2}\" is not a margin of 0 to {3} mm"),
                  {PropertyText(key), text, FormatMillimetres(kMaxPaperMm)});
  return mm;
}

}  // namespace

std::vector<PropertyRow> Document::properties(const std::string& name) const {
  // Locate takes a page it may change, so the const is cast away; the result is only read here. A
  // name that is not found gives an empty list and no error.
  Found f = Locate(const_cast<ReportPage&>(page()), name);
  std::vector<PropertyRow> rows;
  // The object is tested before the band, because for an object Found also carries the band it
  // lies in. Testing the band first would list the wrong item.
  if (f.object) {
    const ReportObject& o = *f.object;
    ForEachObjectProperty([&](auto, const PropertyInfo& p, auto field) {
      // The kind decides which rows appear, and applyProperty uses the same p.has test, so a row
      // shown for an object is also found when it is edited.
      if (p.has(o.kind)) rows.push_back({p.key, FormatProperty(p, field(o))});
    });
  } else if (f.band) {
    const Band& b = *f.band;
    // Rows that depend on the band's kind must match the branches in applyProperty. "Kind" is for
    // display only: applyProperty has no branch for it and refuses a change.
    rows = {{"Name", b.name},
            {"Kind", BandKindName(b.kind)},
            {"Height", FormatMm(b.height)},
            {"Visible", b.visible ? "true" : "false"}};
    if (b.kind == BandKind::MasterData) {
      rows.push_back({"DataSet", b.dataset});
      rows.push_back({"RowCount", std::to_string(b.rowCount)});
    }
    if (b.kind == BandKind::ColumnHeader)
      rows.push_back({"ReprintOnNewPage", b.reprintOnNewPage ? "true" : "false"});
    if (b.kind == BandKind::GroupHeader) {
      rows.push_back({"Condition", b.condition});
      rows.push_back({"StartNewPage", b.startNewPage ? "true" : "false"});
      rows.push_back({"ReprintOnNewPage", b.reprintOnNewPage ? "true" : "false"});
      rows.push_back({"KeepTogether", b.keepTogether ? "true" : "false"});
      rows.push_back({"OutlineText", b.outlineText});
    }
    rows.push_back({"Child", b.child});
    rows.push_back({"OnBeforePrint", b.onBeforePrint});
    rows.push_back({"OnAfterPrint", b.onAfterPrint});
  }
  return rows;
}

// Tells an editor how a property's text is to be read: as memo text, as a single expression or as
// a field name. An unknown item, a key the item's kind lacks and a plain property all give None.
ExpressionUse Document::expressionUse(const std::string& name, const std::string& key) const {
  Found f = Locate(const_cast<ReportPage&>(page()), name);
  ExpressionUse use = ExpressionUse::None;
  if (f.object) {
    ForEachObjectProperty([&](auto, const PropertyInfo& p, auto) {
      // The same test as in applyProperty, so a key that this object does not show has no
      // expression use either.
      if (key != p.key || !p.has(f.object->kind)) return;
      if (p.type == PropertyType::MemoText) use = ExpressionUse::MemoText;
      if (p.type == PropertyType::Condition) use = ExpressionUse::Expression;
      if (p.type == PropertyType::DataField) use = ExpressionUse::Field;
    });
  } else if (f.band && f.band->kind == BandKind::GroupHeader && key == "Condition") {
    use = ExpressionUse::Expression;
  } else if (f.band && f.band->kind == BandKind::GroupHeader && key == "OutlineText") {
    use = ExpressionUse::MemoText;
  }
  return use;
}

// Both changes go into one copy and one commit, so they form a single step. If the field is
// refused, the new dataset is not kept either.
void Document::setField(const std::string& name, const std::string& dataset, const std::string& field) {
  Template next = model_;
  applyProperty(next, name, "DataSet", dataset);
  applyProperty(next, name, "DataField", field);
  commit(std::move(next), selection_);
}

// A trial run of setProperty: the same checks on a copy that is then dropped, so neither the model
// nor the selection changes.
void Document::checkProperty(const std::string& name, const std::string& key,
                             const std::string& value) const {
  Template copy = model_;
  applyProperty(copy, name, key, value);
}

void Document::setProperty(const std::string& name, const std::string& key, const std::string& value) {
  Template next = model_;
  applyProperty(next, name, key, value);
  // A renamed item stays selected under its new name.
  std::vector<std::string> sel = selection_;
  // The selection holds names, so the old one would no longer find the item. The value is trimmed
  // just as applyProperty trims the stored name, and the comparison ignores case.
  if (key == "Name")
    for (auto& s : sel)
      if (EqualsNoCase(s, name)) s = Trim(value);
  commit(std::move(next), sel);
}

// Changes t in place without committing, so callers hand in a copy. The name is handled first for
// bands and objects alike, then the object's property table, then the band's keys.
void Document::applyProperty(Template& t, const std::string& name, const std::string& key,
                             const std::string& value) const {
  ReportPage& p = pageOf(t);
  Found f = Locate(p, name);
  if (!f.any()) InvalidFormat(UiText("DesignerErrNoItem", "no object or band \"{1}\""), {name});
  if (key == "Name") {
    std::string n = Trim(value);
    if (!IsValidIdentifier(n))
      InvalidFormat(UiText("DesignerErrBadName",
                           "{1}: \"{2}\" is not a valid name (a letter or _, then letters, digits or _)"),
                    {PropertyText(key), value});
    // Names are unique in the whole template regardless of case. The item's own name is in the set
    // too, so a change of case only, "memo1" to "Memo1", has to be let through before the lookup.
    if (!EqualsNoCase(n, name) && TakenNames(t).count(AsciiLower(n)))
      InvalidFormat(UiText("DesignerErrNameTaken", "{1}: \"{2}\" is already used by another object or band"),
                    {PropertyText(key), n});
    (f.object ? f.object->name : f.band->name) = n;
    return;
  }
  if (f.object) {
    ReportObject& o = *f.object;
    bool known = false;
    ForEachObjectProperty([&](auto, const PropertyInfo& p, auto field) {
      // ForEachObjectProperty goes on after a match, and known makes the later visits do nothing.
      // It also tells afterwards whether the key was found. Inside this lambda p is the property,
      // not the page.
      if (known || key != p.key || !p.has(o.kind)) return;
      known = true;
      ParseProperty(t, p, o, field(o), value);
    });
    if (!known) NoProperty(o, key);
    return;
  }
  Band& b = *f.band;
  if (key == "Height") {
    double h = ParseLength(key, value, true);
    // The old bottom edge and the difference are taken before the height is overwritten. For a
    // band at 100 with height 50 that becomes 80, bands whose top is at 150 or below move by 30.
    // The band itself is excepted, because at an old height of 0 its top equals its bottom and it
    // would move too.
    double bottom = b.top + b.height;
    double by = h - b.height;
    b.height = h;
    ShiftBandsBelow(p, &b, bottom, by);
  } else if (key == "Visible") b.visible = ParseBool(key, value);
  else if (key == "DataSet" && b.kind == BandKind::MasterData) b.dataset = CanonicalDataset(t, key, value);
  else if (key == "RowCount" && b.kind == BandKind::MasterData) {
    double n = 0;
    // The test against floor refuses fractions such as 2.5 before the cast to int would silently
    // cut them off.
    if (!ParseDouble(value, &n) || n < 0 || n > 1000000 || n != std::floor(n))
      InvalidFormat(UiText("DesignerErrRowCount", "{1}: \"{2}\" is not a whole number of 0 to 1000000"),
                    {PropertyText(key), value});
    b.rowCount = static_cast<int>(n);
  } else if (key == "Condition" && b.kind == BandKind::GroupHeader) {
    std::string c = Trim(value);
    // Unlike an object's condition, a group header's may not be cleared.
    if (c.empty())
      InvalidFormat(UiText("DesignerErrNeedsCondition", "{1}: a group header needs a condition"),
                    {PropertyText(key)});
    try {
      ParseExpression(c);
    } catch (const Error& e) {
      InvalidFormat(UiText("DesignerErrExpression", "{1}: {2}"), {PropertyText(key), e.what()});
    }
    b.condition = c;
  } else if (key == "StartNewPage" && b.kind == BandKind::GroupHeader) b.startNewPage = ParseBool(key, value);
  else if (key == "ReprintOnNewPage" && (b.kind == BandKind::GroupHeader || b.kind == BandKind::ColumnHeader))
    b.reprintOnNewPage = ParseBool(key, value);
  else if (key == "KeepTogether" && b.kind == BandKind::GroupHeader) b.keepTogether = ParseBool(key, value);
  else if (key == "OutlineText" && b.kind == BandKind::GroupHeader) {
    // Parsed only to find errors; the text is stored as typed, since blanks may be part of it.
    try {
      ParseMemoText(value);
    } catch (const Error& e) {
      InvalidFormat(UiText("DesignerErrExpression", "{1}: {2}"), {PropertyText(key), e.what()});
    }
    b.outlineText = value;
  } else if (key == "Child") {
    std::string c = Trim(value);
    const Band* child = nullptr;
    // Only bands of kind Child on this page qualify. The pointer stays null for an unknown name,
    // which is an error unless the text is empty; empty text removes the link.
    for (const auto& x : p.bands)
      if (EqualsNoCase(x.name, c) && x.kind == BandKind::Child) child = &x;
    if (!c.empty() && !child)
      InvalidFormat(UiText("DesignerErrNoChildBand", "{1}: \"{2}\" is no child band of this page"),
                    {PropertyText(key), value});
    // Follows the links from the chosen band and refuses a chain that comes back to this one. If A
    // already has the child B, giving B the child A starts at A, finds its link to B and stops
    // with the error. A band without a child, or a link to a name not on the page, ends the walk.
    for (const Band* at = child; at && !at->child.empty();) {
      if (at == &b || EqualsNoCase(at->child, b.name))
        InvalidFormat(UiText("DesignerErrChildCycle", "{1}: \"{2}\" leads back to this band"),
                      {PropertyText(key), c});
      const Band* next = nullptr;
      for (const auto& x : p.bands)
        if (EqualsNoCase(x.name, at->child)) next = &x;
      at = next;
    }
    // Needed besides the loop: a band that names itself and has no child yet never enters the
    // loop.
    if (child == &b)
      InvalidFormat(UiText("DesignerErrOwnChild", "{1}: a band cannot be its own child"),
                    {PropertyText(key)});
    // Stores the child's own spelling, not the typed one.
    b.child = child ? child->name : "";
  } else if (key == "OnBeforePrint") b.onBeforePrint = CheckedName(key, value);
  else if (key == "OnAfterPrint") b.onAfterPrint = CheckedName(key, value);
  else
    InvalidFormat(UiText("DesignerErrNoBandProperty", "A band of kind {1} has no property {2}"),
                  {BandKindText(b.kind), key});
}

// ---- page settings

std::vector<PropertyRow> Document::pageProperties() const {
  const ReportPage& p = page();
  // These values are already in millimetres, so FormatMm would be wrong here. The keys are those
  // that applyPageProperty accepts.
  return {{"Paper.Width", FormatMillimetres(p.paperWidth)},
          {"Paper.Height", FormatMillimetres(p.paperHeight)},
          {"PaperSize", std::to_string(p.paperSize)},
          {"Orientation", p.orientation == Orientation::Portrait ? "portrait" : "landscape"},
          {"Margin.Left", FormatMillimetres(p.marginLeft)},
          {"Margin.Top", FormatMillimetres(p.marginTop)},
          {"Margin.Right", FormatMillimetres(p.marginRight)},
          {"Margin.Bottom", FormatMillimetres(p.marginBottom)},
          {"Columns", std::to_string(p.columns)},
          {"Column.Width", FormatMillimetres(p.columnWidth)},
          {"Column.Gap", FormatMillimetres(p.columnGap)}};
}

// Runs the same checks as setPageProperty, including the final ones on margins and columns, on a
// copy that is dropped.
void Document::checkPageProperty(const std::string& key, const std::string& value) const {
  Template copy = model_;
  applyPageProperty(copy, key, value);
}

void Document::setPageProperty(const std::string& key, const std::string& value) {
  Template next = model_;
  applyPageProperty(next, key, value);
  commit(std::move(next), selection_);
}

// The key's value is stored first and the page as a whole is checked at the end, so a refusal can
// leave t already changed. Hand in a copy, as both callers do.
void Document::applyPageProperty(Template& t, const std::string& key, const std::string& value) const {
  ReportPage& p = pageOf(t);
  // A size typed by hand that no longer fits a known paper code makes the paper custom.
  auto customUnlessFits = [&p] {
    const PaperKind* k = FindPaperKind(p.paperSize);
    // A code without a known paper has no size to compare with, so it stays as it is.
    if (!k) return;
    // The paper's upright size is turned to match the page before comparing. On a 210 by 297 mm
    // landscape page, a typed width of 297 keeps the code and 290 makes it custom.
    double w = p.orientation == Orientation::Landscape ? k->height : k->width;
    double h = p.orientation == Orientation::Landscape ? k->width : k->height;
    if (std::fabs(w - p.paperWidth) > 1e-6 || std::fabs(h - p.paperHeight) > 1e-6) p.paperSize = kCustomPaper;
  };
  if (key == "Paper.Width") {
    p.paperWidth = ParsePaperMm(key, value);
    customUnlessFits();
  } else if (key == "Paper.Height") {
    p.paperHeight = ParsePaperMm(key, value);
    customUnlessFits();
  } else if (key == "PaperSize") {
    double n = 0;
    if (!ParseDouble(value, &n) || n < 1 || n > kCustomPaper || n != std::floor(n))
      InvalidFormat(UiText("DesignerErrPaperSize", "{1}: \"{2}\" is not a paper size code of 1 to 256"),
                    {PropertyText(key), value});
    p.paperSize = static_cast<int>(n);
    // A known code sets both measures under the current orientation. A code without a known paper
    // leaves the measures alone.
    if (const PaperKind* k = FindPaperKind(p.paperSize)) SetPaperSize(p, k->width, k->height);
  } else if (key == "Orientation") {
    std::string w = AsciiLower(Trim(value));
    Orientation o = p.orientation;
    if (w == "portrait") o = Orientation::Portrait;
    else if (w == "landscape") o = Orientation::Landscape;
    else
      InvalidFormat(UiText("DesignerErrOrientation", "{1}: \"{2}\" is not portrait or landscape"),
                    {PropertyText(key), value});
    // The measures are swapped only on a real change; choosing "landscape" twice would otherwise
    // turn the page back. The margins keep their sides and are checked against the new size below.
    if (o != p.orientation) {
      p.orientation = o;
      std::swap(p.paperWidth, p.paperHeight);
    }
  } else if (key == "Margin.Left") p.marginLeft = ParseMarginMm(key, value);
  else if (key == "Margin.Top") p.marginTop = ParseMarginMm(key, value);
  else if (key == "Margin.Right") p.marginRight = ParseMarginMm(key, value);
  else if (key == "Margin.Bottom") p.marginBottom = ParseMarginMm(key, value);
  else if (key == "Columns") {
    double n = 0;
    if (!ParseDouble(value, &n) || n < 1 || n > kMaxColumns || n != std::floor(n))
      InvalidFormat(UiText("DesignerErrColumnCount", "{1}: \"{2}\" is not a whole number of 1 to {3}"),
                    {PropertyText(key), value, std::to_string(kMaxColumns)});
    p.columns = static_cast<int>(n);
    // One column has neither width nor gap (a template keeps none for it).
    if (p.columns == 1) p.columnWidth = p.columnGap = 0;
  } else if (key == "Column.Width" || key == "Column.Gap") {
    double mm = 0;
    if (!ParseDouble(value, &mm) || mm < 0 || mm > kMaxPaperMm)
      InvalidFormat(UiText("DesignerErrColumnLength", "{1}: \"{2}\" is not a length of 0 to {3} mm"),
                    {PropertyText(key), value, FormatMillimetres(kMaxPaperMm)});
    // Zero is accepted even with one column, because that is the value such a page already has.
    if (p.columns == 1 && mm != 0)
      InvalidFormat(UiText("DesignerErrColumnsFirst", "{1}: give the page more than one column first"),
                    {PropertyText(key)});
    (key == "Column.Width" ? p.columnWidth : p.columnGap) = mm;
  } else InvalidFormat(UiText("DesignerErrNoPageProperty", "A page has no property {1}"), {key});
  // The same rule as a template file's: the margins must leave room to print.
  if (p.marginLeft + p.marginRight >= p.paperWidth)
    InvalidFormat(
        UiText("DesignerErrMarginsWidth",
               "{1}: the left and right margins ({2} + {3} mm) leave no room on a page {4} mm wide"),
        {PropertyText(key), FormatMillimetres(p.marginLeft), FormatMillimetres(p.marginRight),
         FormatMillimetres(p.paperWidth)});
  // Equal is refused as well: margins of 100 and 197 mm on a height of 297 mm would leave nothing.
  // Like the width, this is checked after any key, since a new paper size or orientation can break
  // margins that fitted before.
  if (p.marginTop + p.marginBottom >= p.paperHeight)
    InvalidFormat(
        UiText("DesignerErrMarginsHeight",
               "{1}: the top and bottom margins ({2} + {3} mm) leave no room on a page {4} mm high"),
        {PropertyText(key), FormatMillimetres(p.marginTop), FormatMillimetres(p.marginBottom),
         FormatMillimetres(p.paperHeight)});
  // The same rule as a template file's: columns of a given width fit between the margins;
  // shared evenly, the gaps leave room for them.
  double room = p.paperWidth - p.marginLeft - p.marginRight;
  // There is one gap fewer than columns: three columns of 60 mm with gaps of 5 mm need 180 + 10 =
  // 190 mm.
  double needed = p.columnWidth * p.columns + p.columnGap * (p.columns - 1);
  // A width of 0 means shared evenly, so needed is then the gaps alone and must stay below room,
  // or the columns would have no width. With a given width, filling the room exactly is allowed,
  // and the 1e-6 absorbs rounding.
  if (p.columns > 1 && (p.columnWidth > 0 ? needed > room + 1e-6 : needed >= room))
    InvalidFormat(
        UiText("DesignerErrColumnsWidth",
               "{1}: {2} columns of {3} mm with gaps of {4} mm do not fit a band {5} mm wide"),
        {PropertyText(key), std::to_string(p.columns), FormatMillimetres(UnitsToMm(p.columnWidthUnits())),
         FormatMillimetres(p.columnGap), FormatMillimetres(room)});
}

}  // namespace kw::report
