// The expression builder's lists and check.
#include "report/design/expression_builder.h"

#include <cstdlib>

#include "base/error.h"
#include "base/text.h"
#include "base/ui_text.h"
#include "report/script/script.h"
#include "report/script/script_error.h"

namespace kw::report {
namespace {

// A function of the expression language as the builder describes it. `call` is the form the
// list shows; the parameter words are the language's, not translated.
struct FunctionText {
  const char* name;  // as written in expressions
  const char* call;
  // A function instead of a finished text, so that UiText is asked each time the list is built and
  // not once when the table is initialised.
  std::string (*description)();
};

// The list shows the functions in this order. The '(' in `call` also decides what is inserted, see
// TakesArguments, so an entry such as Date must be written without parentheses.
const FunctionText kFunctions[] = {
    {"Copy", "Copy(Text, Index, Count)",
     [] { return UiText("BuilderFnCopy", "Count characters of Text from position Index on"); }},
    {"Trim", "Trim(Text)", [] { return UiText("BuilderFnTrim", "Text without blanks at either end"); }},
    {"TrimLeft", "TrimLeft(Text)",
     [] { return UiText("BuilderFnTrimLeft", "Text without blanks at its start"); }},
    {"TrimRight", "TrimRight(Text)",
     [] { return UiText("BuilderFnTrimRight", "Text without blanks at its end"); }},
    {"Length", "Length(Text)", [] { return UiText("BuilderFnLength", "The number of characters of Text"); }},
    {"Pos", "Pos(Part, Text)",
     [] { return UiText("BuilderFnPos", "Where Part first occurs in Text (0: nowhere)"); }},
    {"UpperCase", "UpperCase(Text)", [] { return UiText("BuilderFnUpperCase", "Text in capital letters"); }},
    {"LowerCase", "LowerCase(Text)", [] { return UiText("BuilderFnLowerCase", "Text in small letters"); }},
    {"IntToStr", "IntToStr(Number)", [] { return UiText("BuilderFnIntToStr", "A whole number as text"); }},
    {"FloatToStr", "FloatToStr(Number)", [] { return UiText("BuilderFnFloatToStr", "A number as text"); }},
    {"StrToInt", "StrToInt(Text)",
     [] { return UiText("BuilderFnStrToInt", "A text read as a whole number"); }},
    {"StrToFloat", "StrToFloat(Text)",
     [] { return UiText("BuilderFnStrToFloat", "A text read as a number"); }},
    {"FormatFloat", "FormatFloat(Format, Number)",
     [] { return UiText("BuilderFnFormatFloat", "A number as text in a format such as '#,##0.00'"); }},
    {"FormatDateTime", "FormatDateTime(Format, Date)",
     [] { return UiText("BuilderFnFormatDateTime", "A date as text in a format such as 'yyyy/mm/dd'"); }},
    {"DateToStr", "DateToStr(Date)", [] { return UiText("BuilderFnDateToStr", "A date as text"); }},
    {"Date", "Date", [] { return UiText("BuilderFnDate", "The day the report run started"); }},
    {"Time", "Time", [] { return UiText("BuilderFnTime", "The time of day the report run started"); }},
    {"Now", "Now", [] { return UiText("BuilderFnNow", "The day and time the report run started"); }},
    {"Round", "Round(Number)", [] { return UiText("BuilderFnRound", "A number rounded to a whole number"); }},
    {"Trunc", "Trunc(Number)", [] { return UiText("BuilderFnTrunc", "A number without its fraction"); }},
    {"Abs", "Abs(Number)", [] { return UiText("BuilderFnAbs", "A number without its sign"); }},
    {"Chr", "Chr(Code)", [] { return UiText("BuilderFnChr", "The character of a character code"); }},
    {"IIF", "IIF(Condition, Then, Else)",
     [] { return UiText("BuilderFnIif", "Then when Condition holds, else Else"); }},
};

// The aggregates take the data band whose rows they total; a third argument True (Count:
// second) makes a running total.
const FunctionText kAggregates[] = {
    {"Sum", "Sum(Value, Band)",
     [] { return UiText("BuilderFnSum", "The total of Value over the band's rows"); }},
    {"Count", "Count(Band)", [] { return UiText("BuilderFnCount", "The number of the band's rows"); }},
    {"Avg", "Avg(Value, Band)",
     [] { return UiText("BuilderFnAvg", "The average of Value over the band's rows"); }},
    {"Min", "Min(Value, Band)",
     [] { return UiText("BuilderFnMin", "The smallest Value among the band's rows"); }},
    {"Max", "Max(Value, Band)",
     [] { return UiText("BuilderFnMax", "The largest Value among the band's rows"); }},
};

// The band offered as the aggregates' argument: the first master data band in page order. Without
// one the result is only a placeholder name, so the inserted text stays complete.
std::string FirstDataBand(const Template& tpl) {
  for (const auto& p : tpl.pages)
    for (const auto& b : p.bands)
      if (b.kind == BandKind::MasterData) return b.name;
  return "MasterData1";
}

bool TakesArguments(const FunctionText& f) { return std::string(f.call).find('(') != std::string::npos; }

}  // namespace

std::vector<BuilderItem> BuilderFields(const std::string& dataset, const std::vector<std::string>& fields) {
  std::vector<BuilderItem> items;
  for (const auto& f : fields) {
    // Orders and Amount give <Orders."Amount">; the caret goes to its end, 17 bytes on.
    std::string ref = "<" + dataset + ".\"" + f + "\">";
    items.push_back(
        {f, ref, ref.size(), FormatText(UiText("BuilderField", "Field {1} of {2}"), {f, dataset})});
  }
  return items;
}

std::vector<BuilderItem> BuilderVariables(const Template& tpl,
                                          const std::vector<std::string>& hostVariables) {
  struct System {
    const char* name;
    std::string description;
  };
  // Date and Time, which CheckedVariableName also refuses as variable names, are listed among the
  // functions instead.
  const System system[] = {
      {"Page", UiText("BuilderVarPage", "The number of the page being printed")},
      {"TotalPages", UiText("BuilderVarTotalPages", "The number of pages of the report")},
      {"Line", UiText("BuilderVarLine", "The number of the row within its data band")},
  };
  std::vector<BuilderItem> items;
  for (const System& s : system) items.push_back({s.name, s.name, std::string(s.name).size(), s.description});
  for (const auto& v : tpl.variables)
    items.push_back({v.name, v.name, v.name.size(),
                     FormatText(UiText("BuilderVarReport", "Variable of the report: {1}"), {v.expression})});
  for (const auto& v : hostVariables) {
    // A name listed already (a system variable the program also names) is listed once.
    bool listed = false;
    // The comparison ignores case and covers everything added so far, host names included, so a
    // name the host gives twice is listed once, in its first spelling.
    for (const auto& item : items) listed = listed || EqualsNoCase(item.insert, v);
    if (!listed) items.push_back({v, v, v.size(), UiText("BuilderVarHost", "Answered by the program")});
  }
  return items;
}

std::vector<BuilderItem> BuilderFunctions(const Template& tpl) {
  std::vector<BuilderItem> items;
  for (const FunctionText& f : kFunctions) {
    std::string insert = TakesArguments(f) ? std::string(f.name) + "()" : f.name;
    // The caret lands between the parentheses, ready for the first argument: Trim() has 6 bytes
    // and the caret is at 5. Without arguments it goes behind the name.
    std::size_t caret = TakesArguments(f) ? insert.size() - 1 : insert.size();
    items.push_back({f.call, insert, caret, f.description()});
  }
  std::string band = FirstDataBand(tpl);
  for (const FunctionText& f : kAggregates) {
    std::string name = f.name;
    // Count needs only the band; the others wait for their value before it.
    std::string insert = name == "Count" ? name + "(" + band + ")" : name + "(, " + band + ")";
    // For Sum(, MasterData1) the caret is at 4, right behind the opening parenthesis, where the
    // value is still to be typed. Count is complete already, so its caret goes to the end.
    std::size_t caret = name == "Count" ? insert.size() : name.size() + 1;
    items.push_back({f.call, insert, caret, f.description()});
  }
  return items;
}

std::size_t OffsetOfPlace(const std::string& text, int line, int column) {
  int l = 1, c = 1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    if ((b & 0xC0) == 0x80) continue;  // inside a character
    // Tested before the line break is handled, so the column just behind a line's last character
    // gives the offset of the '\n' itself.
    if (l == line && c == column) return i;
    if (text[i] == '\n') {
      if (l == line) return i;  // the column lies past the line's end
      ++l;
      c = 1;
    } else {
      ++c;
    }
  }
  return text.size();
}

namespace {

// The 1-based line and column (in characters) of a byte of `text`.
void PlaceOfOffset(const std::string& text, std::size_t offset, int* line, int* column) {
  *line = 1;
  *column = 1;
  // Only the bytes before the offset are counted, and an offset beyond the text gives the place of
  // its end.
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++*line;
      *column = 1;
    } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      // Continuation bytes are not counted, so the column moves on once per character.
      ++*column;
    }
  }
}

// Where in a memo text its error lies: a part's error has its place within the part, an
// unclosed bracket its byte position. False when the error tells neither.
bool MemoTextErrorOffset(const std::string& text, const ScriptError& e, std::size_t* offset) {
  if (e.fault() == ScriptFault::BracketNotClosed && !e.details().empty()) {
    // The detail is a 1-based position in decimal. strtoul gives 0 for a text that is no number,
    // which the range check below rejects together with positions past the end.
    std::size_t at = std::strtoul(e.details()[0].c_str(), nullptr, 10);
    if (at < 1 || at > text.size()) return false;
    *offset = at - 1;
    return true;
  }
  for (const auto& place : e.places()) {
    // A place without a line cannot be turned into an offset, so the search goes on to the next
    // one.
    if (place.scope != ScriptScope::MemoPart || e.line() < 1) continue;
    // Parts are parsed in order, so the first part of this text is the one that failed.
    std::size_t base = text.find("[" + place.name + "]");
    if (base == std::string::npos) return false;
    *offset = base + 1 + OffsetOfPlace(place.name, e.line(), e.column());
    return true;
  }
  return false;
}

}  // namespace

// Checks by parsing and throwing the result away; a ScriptError or Error ends up in the returned
// message instead of reaching the caller. No path sets ok to true, so ExpressionCheck has to start
// out that way.
ExpressionCheck CheckExpression(const std::string& text, ExpressionUse use) {
  ExpressionCheck r;
  try {
    if (use == ExpressionUse::MemoText) ParseMemoText(text);
    else ParseExpression(text);
  } catch (const ScriptError& e) {
    // ScriptError is handled ahead of Error because only it is asked for a place; the other
    // handler has just a message to pass on.
    r.ok = false;
    r.message = e.what();
    if (use == ExpressionUse::MemoText) {
      // The place is filled in only when the offset is known; otherwise offset, line and column
      // keep their defaults and the message stands alone.
      if (MemoTextErrorOffset(text, e, &r.offset)) PlaceOfOffset(text, r.offset, &r.line, &r.column);
    } else if (e.line() > 0) {
      // The parser's line and column are kept as reported, and the byte offset is derived from
      // them.
      r.line = e.line();
      r.column = e.column();
      r.offset = OffsetOfPlace(text, e.line(), e.column());
    }
    return r;
  } catch (const Error& e) {
    r.ok = false;
    r.message = e.what();
    return r;
  }
  // Reached only when the text parses, so a syntax error is reported before the demand for a
  // single field. The two null arguments leave just the yes or no of the answer in use.
  if (use == ExpressionUse::Field && !FieldOfExpression(text, nullptr, nullptr)) {
    r.ok = false;
    r.message = UiText("BuilderNotAField", "Choose one field, <Dataset.\"Field\">, and nothing else");
    return r;
  }
  // Success has a message too, so a caller can show r.message whatever the outcome.
  r.message = UiText("BuilderCorrect", "The expression is correct.");
  return r;
}

}  // namespace kw::report
