/*
 * Turns the tokens of one "key: values" line into typed values and writes such values back as
 * text. The single-value readers take an index they don't check, so callers compare size() first;
 * the compound readers do that and then build on the single ones. Rejections pass through fail(),
 * which adds the line number given to the constructor. The writers put optional parts in the order
 * the readers expect and leave out those that need no text, so a change to one side needs the
 * matching change on the other.
 */
#include "report/model/template_values.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "base/error.h"
#include "base/text.h"
#include "base/ui_text.h"
#include "report/model/template_file.h"

namespace kw::report {

void FailAtLine(int line, const std::string& message) {
  throw Error(ErrorKind::Template,
              FormatText(UiText("TemplateErrorAtLine", "line {1}: {2}"), {std::to_string(line), message}));
}

// ---------------------------------------------------------------- reading

void AttributeValues::expect(std::size_t n) const {
  // A mismatch doesn't return, because fail() throws, so code after this call may index the first
  // n tokens.
  if (size() != n)
    fail(n == 1 ? FormatText(UiText("TemplateOneValue", "\"{1}\" expects 1 value, found {2}"),
                             {key_, std::to_string(size())})
                : FormatText(UiText("TemplateValueCount", "\"{1}\" expects {2} values, found {3}"),
                             {key_, std::to_string(n), std::to_string(size())}));
}

void AttributeValues::expectBetween(std::size_t least, std::size_t most) const {
  if (size() < least || size() > most)
    fail(FormatText(UiText("TemplateValueRange", "\"{1}\" expects {2} to {3} values, found {4}"),
                    {key_, std::to_string(least), std::to_string(most), std::to_string(size())}));
}

// Whether the token is a word that is all one number of type T.
template <typename T>
bool WordIsNumber(const Token& t, T* v) {
  // from_chars ignores the locale and skips no leading space. It also stops quietly at the first
  // character that doesn't fit, so the end pointer is compared too: "12mm" stops after 12 and is
  // refused, as is "1.5" for an int.
  const char* b = t.text.data();
  const char* e = b + t.text.size();
  auto res = std::from_chars(b, e, *v);
  return !t.quoted && !t.text.empty() && res.ec == std::errc() && res.ptr == e;
}

double AttributeValues::number(std::size_t i) const {
  const Token& t = tokens_[i];
  double v = 0;
  // from_chars accepts "inf" and "nan" for a double, hence the isfinite test.
  if (!WordIsNumber(t, &v) || !std::isfinite(v))
    fail(FormatText(UiText("TemplateBadNumber", "\"{1}\" expects a number, found \"{2}\""), {key_, t.text}));
  if (std::fabs(v) > kMaxCoordinate)
    fail(FormatText(UiText("TemplateNumberOutOfRange", "number {1} is out of range"), {t.text}));
  return v;
}

// A number too large for int fails in from_chars and gets the same message as a non-number.
// Negative values pass; limits on the meaning are left to the caller.
int AttributeValues::whole(std::size_t i) const {
  const Token& t = tokens_[i];
  int v = 0;
  if (!WordIsNumber(t, &v))
    fail(FormatText(UiText("TemplateBadWholeNumber", "\"{1}\" expects a whole number, found \"{2}\""),
                    {key_, t.text}));
  return v;
}

Color AttributeValues::color(std::size_t i) const {
  const Token& t = tokens_[i];
  if (!t.quoted && t.text == "none") return kNoColor;
  if (t.quoted || t.text.size() != 7 || t.text[0] != '#')
    fail(FormatText(UiText("TemplateBadColour", "expected a colour #RRGGBB or none, found \"{1}\""),
                    {t.text}));
  // The digits are gathered with red highest: #FF8000 becomes 0xFF8000, which is split into 255,
  // 128 and 0. Lower-case digits are read as well, though ColorText writes capitals.
  unsigned v = 0;
  for (std::size_t k = 1; k < 7; ++k) {
    char c = t.text[k];
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                   : -1;
    if (d < 0)
      fail(FormatText(UiText("TemplateBadColour", "expected a colour #RRGGBB or none, found \"{1}\""),
                      {t.text}));
    v = v * 16 + static_cast<unsigned>(d);
  }
  return Rgb((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
}

bool AttributeValues::flag(std::size_t i) const {
  const Token& t = tokens_[i];
  if (!t.quoted && t.text == "true") return true;
  if (!t.quoted && t.text == "false") return false;
  fail(FormatText(UiText("TemplateBadBool", "\"{1}\" expects true or false, found \"{2}\""), {key_, t.text}));
}

// The result refers into this object's tokens, so it must not outlive the AttributeValues.
const std::string& AttributeValues::quoted(std::size_t i) const {
  const Token& t = tokens_[i];
  if (!t.quoted)
    fail(FormatText(UiText("TemplateExpectedQuoted", "\"{1}\" expects a quoted text, found \"{2}\""),
                    {key_, t.text}));
  return t.text;
}

namespace {

// `count` is how many items are already held, so this has to run before the push: with
// kMaxSummaryItems held, one more is refused.
void CheckRoom(const AttributeValues& v, std::size_t count) {
  if (count >= kMaxSummaryItems)
    v.fail(FormatText(UiText("TemplateTooManyItems", "\"{1}\" is given more than {2} times"),
                      {v.key(), std::to_string(kMaxSummaryItems)}));
}

}  // namespace

// The level is built aside and added last, so a line that fails leaves `levels` unchanged.
void AttributeValues::addLevel(std::vector<SummaryLevel>& levels) const {
  expectBetween(1, 2);
  CheckRoom(*this, levels.size());
  SummaryLevel l;
  l.expression = quoted(0);
  if (l.expression.empty())
    fail(FormatText(UiText("TemplateNeedsExpression", "\"{1}\" needs an expression"), {key_}));
  // Without a second value the order keeps SummaryLevel's default. LevelTexts leaves out only
  // Ascending, so the round trip relies on that being the default.
  if (size() == 2 && (tokens_[1].quoted || !ParseValueOrder(tokens_[1].text, &l.order)))
    fail(FormatText(UiText("TemplateValueOrder", "\"{1}\" is ascending, descending or none, not \"{2}\""),
                    {key_, tokens_[1].text}));
  levels.push_back(std::move(l));
}

void AttributeValues::addValue(std::vector<SummaryValue>& values, bool series) const {
  expectBetween(2, series ? 4 : 5);
  CheckRoom(*this, values.size());
  SummaryValue v;
  if (tokens_[0].quoted || !ParseSummaryFunction(tokens_[0].text, &v.function))
    fail(FormatText(
        UiText("TemplateSummaryFunction", "\"{1}\" expects sum, count, avg, min or max, then an expression"),
        {key_}));
  v.expression = quoted(1);
  // Only count may have an empty expression, but its quotes must still be there, since position 1
  // is read as a quoted text.
  if (v.expression.empty() && v.function != SummaryFunction::Count)
    fail(FormatText(UiText("TemplateNeedsExpression", "\"{1}\" needs an expression"), {key_}));
  // From here `i` points at the first value not yet used. A title is told from a colour or a
  // format kind only by its quotes.
  std::size_t i = 2;
  if (i < size() && tokens_[i].quoted) v.title = tokens_[i++].text;
  if (series) {
    if (i < size()) v.color = color(i++);
  } else if (i < size()) {
    if (tokens_[i].quoted || !ParseFormatKind(tokens_[i].text, &v.format.kind))
      fail(FormatText(UiText("TemplateUnknownFormatKind", "unknown display format kind \"{1}\""),
                      {tokens_[i].text}));
    // A kind needs its pattern. For sum "x" number, `i` becomes 3, which equals size(), so
    // expect(4) throws and reports 4 values expected, 3 found.
    if (++i >= size()) expect(i + 1);
    v.format.format = quoted(i++);
  }
  // Anything left over is an error: a series with two colours after its expression stops at i = 3
  // with 4 values, and expect(3) throws.
  if (i != size()) expect(i);
  values.push_back(std::move(v));
}

Font AttributeValues::font() const {
  Font f;
  if (size() < 2)
    fail(FormatText(UiText("TemplateFontValues", "\"{1}\" expects a quoted name and a height"), {key_}));
  f.name = quoted(0);
  f.height = number(1);
  if (f.height <= 0) fail(UiText("TemplateFontHeight", "font height must be above 0"));
  std::size_t i = 2;
  const auto& t = tokens_;
  // The optional parts are tried once each in a fixed order, so "italic bold" takes italic and
  // then fails on "bold" below.
  if (i < t.size() && !t[i].quoted && !t[i].text.empty() && t[i].text[0] == '#') f.color = color(i++);
  if (i < t.size() && !t[i].quoted && t[i].text == "bold") f.bold = true, ++i;
  if (i < t.size() && !t[i].quoted && t[i].text == "italic") f.italic = true, ++i;
  if (i < t.size())
    fail(FormatText(UiText("TemplateUnexpectedInFont", "unexpected \"{1}\" in font"), {t[i].text}));
  return f;
}

// ---------------------------------------------------------------- writing

std::string QuotedText(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // The cast matters where char is signed: bytes above 127 would be negative there and be
        // escaped, while now they pass through unchanged. Byte 1 is written as \x01.
        if (static_cast<unsigned char>(c) < 32) {
          static const char hex[] = "0123456789ABCDEF";
          out += "\\x";
          out += hex[(c >> 4) & 0xF];
          out += hex[c & 0xF];
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

std::string NumberText(double v) {
  if (v == 0) v = 0;  // no "-0"
  char buf[64];
  // Without a precision, to_chars gives the shortest text that reads back as the same double. It
  // adds no terminating zero, so the string is cut at res.ptr; 64 characters hold any double in
  // this form.
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

std::string ColorText(Color c) {
  if (c == kNoColor) return "none";
  char buf[8];
  // Color keeps red in the lowest byte, the reverse of the text's order: 0x0080FF is written as
  // #FF8000. The buffer fits exactly seven characters and the zero.
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
  return buf;
}

std::string FlagText(bool v) { return v ? "true" : "false"; }

// font() accepts the parts in this order only. Black is left out, so reading it back relies on
// Font's default colour.
std::string FontText(const Font& f) {
  std::string font = QuotedText(f.name) + " " + NumberText(f.height);
  if (f.color != kBlack) font += " " + ColorText(f.color);
  if (f.bold) font += " bold";
  if (f.italic) font += " italic";
  return font;
}

std::vector<std::string> LevelTexts(const std::vector<SummaryLevel>& levels) {
  std::vector<std::string> out;
  for (const SummaryLevel& l : levels)
    out.push_back(QuotedText(l.expression) +
                  (l.order == ValueOrder::Ascending ? "" : std::string(" ") + ValueOrderName(l.order)));
  return out;
}

std::vector<std::string> ValueTexts(const std::vector<SummaryValue>& values, bool series) {
  std::vector<std::string> out;
  for (const SummaryValue& v : values) {
    // The expression is written even when empty, as in count "", because addValue expects it in
    // second place.
    std::string s = std::string(SummaryFunctionName(v.function)) + " " + QuotedText(v.expression);
    if (!v.title.empty()) s += " " + QuotedText(v.title);
    if (series && v.color != kNoColor) s += " " + ColorText(v.color);
    // The pattern follows the kind even when it is empty, since addValue refuses a kind alone.
    if (!series && v.format.kind != FormatKind::None)
      s += std::string(" ") + FormatKindName(v.format.kind) + " " + QuotedText(v.format.format);
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace kw::report
