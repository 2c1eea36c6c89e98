#include "report/model/template_file.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include "base/error.h"
#include "base/text.h"
#include "base/ui_text.h"

namespace kw::report {
namespace {

constexpr const char* kHeader = "kw-report-template 1";
constexpr std::size_t kMaxLineBytes = 1u << 20;

// ---------------------------------------------------------------- writing

std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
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

// Shortest text that reads back as the same double.
std::string Num(double v) {
  if (v == 0) v = 0;  // no "-0"
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

std::string ColorText(Color c) {
  if (c == kNoColor) return "none";
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
  return buf;
}

std::string FontValues(const Font& f) {
  std::string font = Quote(f.name) + " " + Num(f.height);
  if (f.color != kBlack) font += " " + ColorText(f.color);
  if (f.bold) font += " bold";
  if (f.italic) font += " italic";
  return font;
}

class Writer {
 public:
  std::string out;
  void line(int indent, const std::string& s) {
    out.append(static_cast<std::size_t>(indent) * 2, ' ');
    out += s;
    out += '\n';
  }

  void object(int ind, const ReportObject& o) {
    line(ind, std::string(ObjectKindName(o.kind)) + " " + Quote(o.name));
    int in = ind + 1;
    line(in, "rect: " + Num(o.left) + " " + Num(o.top) + " " + Num(o.width) + " " + Num(o.height));
    if (!o.visible) line(in, "visible: false");
    if (o.locked) line(in, "locked: true");
    if (o.kind == ObjectKind::Barcode) {
      line(in, std::string("barcode: ") + BarcodeKindName(o.barcode) +
                   (o.barcode == BarcodeKind::Qr ? std::string(" ") + QrLevelName(o.qrLevel) : ""));
      if (!o.text.empty()) line(in, "text: " + Quote(o.text));
    }
    if (o.kind == ObjectKind::Picture) {
      if (!o.picture.empty()) line(in, "file: " + Quote(o.picture));
      if (o.fit != PictureFit::Aspect) line(in, std::string("fit: ") + PictureFitName(o.fit));
    }
    if ((o.kind == ObjectKind::Barcode || o.kind == ObjectKind::Picture) &&
        (!o.dataset.empty() || !o.field.empty()))
      line(in, "data: " + Quote(o.dataset) + " " + Quote(o.field));
    if (o.kind == ObjectKind::Memo) {
      line(in, "text: " + Quote(o.text));
      line(in, "font: " + FontValues(o.font));
      if (o.fill != kNoColor) line(in, "fill: " + ColorText(o.fill));
      if (o.halign != HAlign::Left || o.valign != VAlign::Top)
        line(in, std::string("align: ") + HAlignName(o.halign) + " " + VAlignName(o.valign));
      if (!o.wordWrap) line(in, "word-wrap: false");
      if (o.displayFormat.kind != FormatKind::None)
        line(in, std::string("display-format: ") + FormatKindName(o.displayFormat.kind) + " " +
                     Quote(o.displayFormat.format));
      if (!o.dataset.empty() || !o.field.empty())
        line(in, "data: " + Quote(o.dataset) + " " + Quote(o.field));
      if (o.canGrow) line(in, "can-grow: true");
      if (o.canShrink) line(in, "can-shrink: true");
      if (!o.highlight.condition.empty()) line(in, "highlight: " + Quote(o.highlight.condition));
      if (o.highlight.font != Font{}) line(in, "highlight-font: " + FontValues(o.highlight.font));
      if (o.highlight.fill != kNoColor) line(in, "highlight-fill: " + ColorText(o.highlight.fill));
    }
    if (o.kind == ObjectKind::Rectangle && o.fill != kNoColor) line(in, "fill: " + ColorText(o.fill));
    if (o.frame.any()) {
      std::string sides = "frame:";
      if (o.frame.left) sides += " left";
      if (o.frame.top) sides += " top";
      if (o.frame.right) sides += " right";
      if (o.frame.bottom) sides += " bottom";
      line(in, sides);
    }
    if (o.frame.width != 1 || o.frame.color != kBlack)
      line(in, "frame-style: " + Num(o.frame.width) + " " + ColorText(o.frame.color));
  }

  void bandOut(int ind, const Band& b) {
    line(ind, "band " + Quote(b.name) + " " + BandKindName(b.kind));
    int in = ind + 1;
    line(in, "top: " + Num(b.top));
    line(in, "height: " + Num(b.height));
    if (!b.visible) line(in, "visible: false");
    if (!b.dataset.empty()) line(in, "data: " + Quote(b.dataset));
    if (b.rowCount != 0) line(in, "row-count: " + std::to_string(b.rowCount));
    if (!b.condition.empty()) line(in, "condition: " + Quote(b.condition));
    if (!b.onBeforePrint.empty()) line(in, "on-before-print: " + Quote(b.onBeforePrint));
    if (!b.onAfterPrint.empty()) line(in, "on-after-print: " + Quote(b.onAfterPrint));
    if (b.startNewPage) line(in, "start-new-page: true");
    if (b.reprintOnNewPage) line(in, "reprint-on-new-page: true");
    if (b.keepTogether) line(in, "keep-together: true");
    if (!b.child.empty()) line(in, "child: " + Quote(b.child));
    if (!b.outlineText.empty()) line(in, "outline-text: " + Quote(b.outlineText));
    for (const auto& o : b.objects) object(in, o);
  }

  void pageOut(int ind, const ReportPage& p) {
    line(ind, "page " + Quote(p.name));
    int in = ind + 1;
    line(in, "paper: " + Num(p.paperWidth) + " " + Num(p.paperHeight));
    line(in, "paper-size: " + std::to_string(p.paperSize));
    line(in,
         std::string("orientation: ") + (p.orientation == Orientation::Portrait ? "portrait" : "landscape"));
    line(in, "margins: " + Num(p.marginLeft) + " " + Num(p.marginTop) + " " + Num(p.marginRight) + " " +
                 Num(p.marginBottom));
    if (p.columns > 1)
      line(in, "columns: " + std::to_string(p.columns) + " " + Num(p.columnWidth) + " " + Num(p.columnGap));
    for (const auto& o : p.objects) object(in, o);
    for (const auto& b : p.bands) bandOut(in, b);
  }
};

// ---------------------------------------------------------------- reading

struct SourceLine {
  int number;
  int indent;  // in levels of two spaces
  std::string_view content;
};

[[noreturn]] void Fail(int line, const std::string& message) {
  throw Error(ErrorKind::Template,
              FormatText(UiText("TemplateErrorAtLine", "line {1}: {2}"), {std::to_string(line), message}));
}

// One value token of a "key: values" line.
struct Token {
  bool quoted = false;
  std::string text;
};

std::vector<Token> Tokenize(std::string_view s, int line) {
  std::vector<Token> out;
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] == ' ') {
      ++i;
      continue;
    }
    Token t;
    if (s[i] == '"') {
      t.quoted = true;
      ++i;
      bool closed = false;
      while (i < s.size()) {
        char c = s[i++];
        if (c == '"') {
          closed = true;
          break;
        }
        if (c != '\\') {
          t.text += c;
          continue;
        }
        if (i >= s.size())
          Fail(line, UiText("TemplateBackslashAtEnd", "a backslash ends the line inside a quoted text"));
        char e = s[i++];
        switch (e) {
          case '"': t.text += '"'; break;
          case '\\': t.text += '\\'; break;
          case 'n': t.text += '\n'; break;
          case 'r': t.text += '\r'; break;
          case 't': t.text += '\t'; break;
          case 'x': {
            auto hexval = [&](char h) -> int {
              if (h >= '0' && h <= '9') return h - '0';
              if (h >= 'A' && h <= 'F') return h - 'A' + 10;
              if (h >= 'a' && h <= 'f') return h - 'a' + 10;
              Fail(line, UiText("TemplateBadHexEscape", "bad \\x escape in quoted text"));
            };
            if (i + 2 > s.size()) Fail(line, UiText("TemplateBadHexEscape", "bad \\x escape in quoted text"));
            t.text += static_cast<char>(hexval(s[i]) * 16 + hexval(s[i + 1]));
            i += 2;
            break;
          }
          default:
            Fail(line, FormatText(UiText("TemplateUnknownEscape", "unknown escape \\{1} in quoted text"),
                                  {std::string(1, e)}));
        }
      }
      if (!closed) Fail(line, UiText("TemplateQuoteNotClosed", "quoted text is not closed"));
      if (i < s.size() && s[i] != ' ')
        Fail(line, UiText("TemplateBlankAfterQuote", "a blank must follow a quoted text"));
    } else {
      while (i < s.size() && s[i] != ' ') {
        if (s[i] == '"') Fail(line, UiText("TemplateQuoteInWord", "unexpected '\"' inside a word"));
        t.text += s[i++];
      }
    }
    out.push_back(std::move(t));
  }
  return out;
}

class Reader {
 public:
  explicit Reader(std::string_view text) { split(text); }

  Template read() {
    if (lines_.empty() || lines_[0].content != kHeader || lines_[0].indent != 0) {
      int n = lines_.empty() ? 1 : lines_[0].number;
      if (!lines_.empty() && lines_[0].content.substr(0, 19) == "kw-report-template ")
        Fail(n, FormatText(UiText("TemplateUnsupportedVersion",
                                  "unsupported template version '{1}' (this engine reads {2})"),
                           {lines_[0].content.substr(19), "1"}));
      Fail(n,
           FormatText(UiText("TemplateNotATemplate", "not a report template: the first line must be \"{1}\""),
                      {kHeader}));
    }
    pos_ = 1;
    Template tpl;
    if (pos_ >= lines_.size())
      Fail(lines_[0].number, UiText("TemplateReportMissing", "the \"report\" block is missing"));
    const SourceLine& head = lines_[pos_];
    if (head.indent != 0) Fail(head.number, UiText("TemplateBadIndent", "unexpected indentation"));
    auto [word, rest] = SplitHead(head);
    if (word != "report")
      Fail(head.number,
           FormatText(UiText("TemplateExpectedReport", "expected \"report\", found \"{1}\""), {word}));
    tpl.name = singleName(head, rest);
    ++pos_;
    readReportBody(tpl);
    if (pos_ < lines_.size())
      Fail(lines_[pos_].number, UiText("TemplateTextAfterReport", "unexpected text after the report"));
    return tpl;
  }

 private:
  std::vector<SourceLine> lines_;
  std::size_t pos_ = 0;
  std::set<std::string> names_;  // bands and objects, lower case

  // The script addresses bands and objects by name, without regard to case.
  void claimName(const std::string& name, int line) {
    if (name.empty()) Fail(line, UiText("TemplateNameMissing", "a band or object needs a name"));
    if (!names_.insert(AsciiLower(name)).second)
      Fail(line, FormatText(UiText("TemplateNameTwice", "the name \"{1}\" is used twice"), {name}));
  }

  void split(std::string_view text) {
    if (text.size() > kMaxTemplateBytes)
      throw Error(ErrorKind::Template,
                  FormatText(UiText("TemplateTooLarge", "template is larger than the limit of {1} bytes"),
                             {std::to_string(kMaxTemplateBytes)}));
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // byte order mark
    // The first line tells the file's line ending. In a CR LF file every line's CR is part
    // of its ending; in an LF file (the writer's) a CR that ends a script line belongs to
    // the script, so that a saved script comes back unchanged.
    std::size_t first_end = text.find('\n');
    bool crlf_file = first_end != std::string_view::npos && first_end > 0 && text[first_end - 1] == '\r';
    int number = 0;
    std::size_t start = 0;
    while (start <= text.size()) {
      std::size_t end = text.find('\n', start);
      bool last = end == std::string_view::npos;
      if (last) end = text.size();
      std::string_view line = text.substr(start, end - start);
      ++number;
      start = end + 1;
      bool ends_in_cr = !line.empty() && line.back() == '\r';
      if (ends_in_cr && crlf_file) {
        line.remove_suffix(1);
        ends_in_cr = false;
      }
      if (line.size() > kMaxLineBytes) Fail(number, UiText("TemplateLineTooLong", "line is too long"));
      std::size_t sp = 0;
      while (sp < line.size() && line[sp] == ' ') ++sp;
      if (sp < line.size() && line[sp] == '\t')
        Fail(number, UiText("TemplateTabs", "tabs are not allowed; indent with two blanks"));
      std::string_view content = line.substr(sp);
      bool block_line = !content.empty() && content[0] == '|';
      if (!block_line) {
        if (ends_in_cr) content.remove_suffix(1);
        while (!content.empty() && content.back() == ' ') content.remove_suffix(1);
        if (content.empty() || content[0] == '#') {
          if (last) break;
          continue;
        }
      }
      if (sp % 2 != 0)
        Fail(number, UiText("TemplateOddIndent", "indentation must be a multiple of two blanks"));
      lines_.push_back({number, static_cast<int>(sp / 2), content});
      if (last) break;
    }
  }

  static bool IsObjectWord(const std::string& w) {
    return w == "memo" || w == "line" || w == "rectangle" || w == "barcode" || w == "picture";
  }

  static std::pair<std::string, std::string_view> SplitHead(const SourceLine& l) {
    std::size_t sp = l.content.find(' ');
    if (sp == std::string_view::npos) return {std::string(l.content), {}};
    return {std::string(l.content.substr(0, sp)), l.content.substr(sp + 1)};
  }

  std::string singleName(const SourceLine& l, std::string_view rest) {
    auto toks = Tokenize(rest, l.number);
    if (toks.size() != 1 || !toks[0].quoted)
      Fail(l.number, UiText("TemplateExpectedName", "expected one quoted name"));
    return toks[0].text;
  }

  // Splits "key: values"; false when the line is no attribute line.
  static bool SplitAttr(const SourceLine& l, std::string* key, std::string_view* values) {
    std::size_t colon = l.content.find(':');
    std::size_t sp = l.content.find(' ');
    if (colon == std::string_view::npos || (sp != std::string_view::npos && sp < colon)) return false;
    *key = std::string(l.content.substr(0, colon));
    std::string_view v = l.content.substr(colon + 1);
    if (!v.empty() && v[0] != ' ')
      Fail(l.number, FormatText(UiText("TemplateBlankAfterColon", "a blank must follow \"{1}:\""), {*key}));
    if (!v.empty()) v.remove_prefix(1);
    *values = v;
    return true;
  }

  // ---- value helpers

  static double NumberOf(const Token& t, int line, const std::string& key) {
    double v = 0;
    const char* b = t.text.data();
    const char* e = b + t.text.size();
    auto res = std::from_chars(b, e, v);
    if (t.quoted || t.text.empty() || res.ec != std::errc() || res.ptr != e || !std::isfinite(v))
      Fail(line,
           FormatText(UiText("TemplateBadNumber", "\"{1}\" expects a number, found \"{2}\""), {key, t.text}));
    if (std::fabs(v) > kMaxCoordinate)
      Fail(line, FormatText(UiText("TemplateNumberOutOfRange", "number {1} is out of range"), {t.text}));
    return v;
  }

  static int IntOf(const Token& t, int line, const std::string& key) {
    int v = 0;
    const char* b = t.text.data();
    const char* e = b + t.text.size();
    auto res = std::from_chars(b, e, v);
    if (t.quoted || t.text.empty() || res.ec != std::errc() || res.ptr != e)
      Fail(line, FormatText(UiText("TemplateBadWholeNumber", "\"{1}\" expects a whole number, found \"{2}\""),
                            {key, t.text}));
    return v;
  }

  static Color ColorOf(const Token& t, int line) {
    if (!t.quoted && t.text == "none") return kNoColor;
    if (t.quoted || t.text.size() != 7 || t.text[0] != '#')
      Fail(line, FormatText(UiText("TemplateBadColour", "expected a colour #RRGGBB or none, found \"{1}\""),
                            {t.text}));
    unsigned v = 0;
    for (std::size_t i = 1; i < 7; ++i) {
      char c = t.text[i];
      int d = c >= '0' && c <= '9'   ? c - '0'
              : c >= 'A' && c <= 'F' ? c - 'A' + 10
              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                     : -1;
      if (d < 0)
        Fail(line, FormatText(UiText("TemplateBadColour", "expected a colour #RRGGBB or none, found \"{1}\""),
                              {t.text}));
      v = v * 16 + static_cast<unsigned>(d);
    }
    return Rgb((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
  }

  static bool BoolOf(const Token& t, int line, const std::string& key) {
    if (!t.quoted && t.text == "true") return true;
    if (!t.quoted && t.text == "false") return false;
    Fail(line, FormatText(UiText("TemplateBadBool", "\"{1}\" expects true or false, found \"{2}\""),
                          {key, t.text}));
  }

  static void Count(const std::vector<Token>& toks, std::size_t n, int line, const std::string& key) {
    if (toks.size() != n)
      Fail(line, n == 1 ? FormatText(UiText("TemplateOneValue", "\"{1}\" expects 1 value, found {2}"),
                                     {key, std::to_string(toks.size())})
                        : FormatText(UiText("TemplateValueCount", "\"{1}\" expects {2} values, found {3}"),
                                     {key, std::to_string(n), std::to_string(toks.size())}));
  }

  static const std::string& Quoted(const Token& t, int line, const std::string& key) {
    if (!t.quoted)
      Fail(line, FormatText(UiText("TemplateExpectedQuoted", "\"{1}\" expects a quoted text, found \"{2}\""),
                            {key, t.text}));
    return t.text;
  }

  // "Name" height [#RRGGBB] [bold] [italic]
  static Font FontOf(const std::vector<Token>& t, int line, const std::string& key) {
    Font f;
    if (t.size() < 2)
      Fail(line,
           FormatText(UiText("TemplateFontValues", "\"{1}\" expects a quoted name and a height"), {key}));
    f.name = Quoted(t[0], line, key);
    f.height = NumberOf(t[1], line, key);
    if (f.height <= 0) Fail(line, UiText("TemplateFontHeight", "font height must be above 0"));
    std::size_t i = 2;
    if (i < t.size() && !t[i].quoted && !t[i].text.empty() && t[i].text[0] == '#')
      f.color = ColorOf(t[i++], line);
    if (i < t.size() && !t[i].quoted && t[i].text == "bold") f.bold = true, ++i;
    if (i < t.size() && !t[i].quoted && t[i].text == "italic") f.italic = true, ++i;
    if (i < t.size())
      Fail(line, FormatText(UiText("TemplateUnexpectedInFont", "unexpected \"{1}\" in font"), {t[i].text}));
    return f;
  }

  // Each attribute may appear once per block.
  struct Seen {
    std::vector<std::string> keys;
    void mark(const std::string& key, int line) {
      for (const auto& k : keys)
        if (k == key) Fail(line, FormatText(UiText("TemplateGivenTwice", "\"{1}\" is given twice"), {key}));
      keys.push_back(key);
    }
  };

  // ---- blocks

  void readReportBody(Template& tpl) {
    Seen seen;
    while (pos_ < lines_.size() && lines_[pos_].indent >= 1) {
      const SourceLine& l = lines_[pos_];
      if (l.indent != 1) Fail(l.number, UiText("TemplateBadIndent", "unexpected indentation"));
      std::string key;
      std::string_view values;
      if (SplitAttr(l, &key, &values)) {
        ++pos_;
        auto toks = Tokenize(values, l.number);
        if (key == "dataset") {
          Count(toks, 1, l.number, key);
          if (tpl.datasets.size() >= kMaxListEntries)
            Fail(l.number, UiText("TemplateTooManyDatasets", "too many datasets"));
          tpl.datasets.push_back(Quoted(toks[0], l.number, key));
          continue;
        }
        if (key == "variable") {
          Count(toks, 2, l.number, key);
          if (tpl.variables.size() >= kMaxListEntries)
            Fail(l.number, UiText("TemplateTooManyVariables", "too many variables"));
          tpl.variables.push_back({Quoted(toks[0], l.number, key), Quoted(toks[1], l.number, key)});
          continue;
        }
        seen.mark(key, l.number);
        if (key == "script-language") {
          Count(toks, 1, l.number, key);
          tpl.scriptLanguage = Quoted(toks[0], l.number, key);
        } else if (key == "data-page") {
          Count(toks, 1, l.number, key);
          tpl.dataPage = Quoted(toks[0], l.number, key);
        } else if (key == "script") {
          Count(toks, 0, l.number, key);
          tpl.script = readBlockText(2, l.number);
        } else {
          Fail(l.number, FormatText(UiText("TemplateUnknownAttribute", "unknown {1} attribute \"{2}\""),
                                    {"report", key}));
        }
        continue;
      }
      auto [word, rest] = SplitHead(l);
      if (word != "page")
        Fail(l.number, FormatText(UiText("TemplateExpectedReportItem",
                                         "expected a report attribute or \"page\", found \"{1}\""),
                                  {word}));
      if (tpl.pages.size() >= kMaxPages) Fail(l.number, UiText("TemplateTooManyPages", "too many pages"));
      ++pos_;
      ReportPage page;
      page.name = singleName(l, rest);
      readPageBody(page);
      tpl.pages.push_back(std::move(page));
    }
  }

  std::string readBlockText(int indent, int key_line) {
    std::string text;
    bool first = true;
    while (pos_ < lines_.size() && lines_[pos_].indent >= indent && !lines_[pos_].content.empty() &&
           lines_[pos_].content[0] == '|') {
      const SourceLine& l = lines_[pos_];
      if (l.indent != indent)
        Fail(l.number,
             UiText("TemplateBlockIndent", "block lines must be indented one level under their key"));
      if (!first) text += '\n';
      text.append(l.content.substr(1));
      first = false;
      ++pos_;
    }
    if (first)
      Fail(key_line,
           UiText("TemplateScriptLines", "\"script:\" must be followed by lines starting with '|'"));
    return text;
  }

  void readPageBody(ReportPage& page) {
    Seen seen;
    while (pos_ < lines_.size() && lines_[pos_].indent >= 2) {
      const SourceLine& l = lines_[pos_];
      if (l.indent != 2) Fail(l.number, UiText("TemplateBadIndent", "unexpected indentation"));
      std::string key;
      std::string_view values;
      if (SplitAttr(l, &key, &values)) {
        ++pos_;
        seen.mark(key, l.number);
        auto toks = Tokenize(values, l.number);
        if (key == "paper") {
          Count(toks, 2, l.number, key);
          page.paperWidth = NumberOf(toks[0], l.number, key);
          page.paperHeight = NumberOf(toks[1], l.number, key);
          if (page.paperWidth <= 0 || page.paperHeight <= 0)
            Fail(l.number, UiText("TemplatePaperSize", "paper width and height must be above 0"));
        } else if (key == "paper-size") {
          Count(toks, 1, l.number, key);
          page.paperSize = IntOf(toks[0], l.number, key);
        } else if (key == "orientation") {
          Count(toks, 1, l.number, key);
          if (toks[0].text == "portrait" && !toks[0].quoted) page.orientation = Orientation::Portrait;
          else if (toks[0].text == "landscape" && !toks[0].quoted) page.orientation = Orientation::Landscape;
          else
            Fail(l.number, FormatText(UiText("TemplateOrientation",
                                             "orientation is portrait or landscape, not \"{1}\""),
                                      {toks[0].text}));
        } else if (key == "margins") {
          Count(toks, 4, l.number, key);
          page.marginLeft = NumberOf(toks[0], l.number, key);
          page.marginTop = NumberOf(toks[1], l.number, key);
          page.marginRight = NumberOf(toks[2], l.number, key);
          page.marginBottom = NumberOf(toks[3], l.number, key);
        } else if (key == "columns") {
          if (toks.size() != 1 && toks.size() != 3)
            Fail(l.number, UiText("TemplateColumnsValues",
                                  "\"columns\" expects a count, or a count, a width and a gap"));
          page.columns = IntOf(toks[0], l.number, key);
          if (page.columns < 1 || page.columns > kMaxColumns)
            Fail(l.number, FormatText(UiText("TemplateColumnCount", "the column count must be 1 to {1}"),
                                      {std::to_string(kMaxColumns)}));
          if (toks.size() == 3) {
            page.columnWidth = NumberOf(toks[1], l.number, key);
            page.columnGap = NumberOf(toks[2], l.number, key);
            if (page.columnWidth < 0 || page.columnGap < 0)
              Fail(l.number, UiText("TemplateColumnNegative", "column width and gap must not be negative"));
          }
        } else {
          Fail(l.number, FormatText(UiText("TemplateUnknownAttribute", "unknown {1} attribute \"{2}\""),
                                    {"page", key}));
        }
        continue;
      }
      auto [word, rest] = SplitHead(l);
      if (IsObjectWord(word)) {
        if (page.objects.size() >= kMaxObjectsPerContainer)
          Fail(l.number, UiText("TemplateTooManyPageObjects", "too many objects on the page"));
        page.objects.push_back(readObject(3));
      } else if (word == "band") {
        if (page.bands.size() >= kMaxBandsPerPage)
          Fail(l.number, UiText("TemplateTooManyBands", "too many bands on the page"));
        page.bands.push_back(readBand());
      } else {
        Fail(l.number, FormatText(UiText("TemplateExpectedPageItem",
                                         "expected a page attribute, an object or \"band\", found \"{1}\""),
                                  {word}));
      }
    }
    // A child is a band of kind child on the same page, and no band is its own descendant.
    for (const auto& b : page.bands) {
      const Band* at = &b;
      for (std::size_t depth = 0; !at->child.empty(); ++depth) {
        const Band* next = nullptr;
        for (const auto& c : page.bands)
          if (EqualsNoCase(c.name, at->child) && c.kind == BandKind::Child) next = &c;
        if (!next)
          Fail(lines_[pos_ - 1].number,
               FormatText(UiText("TemplateChildNotChild",
                                 "band \"{1}\": its child \"{2}\" is no child band of the page"),
                          {at->name, at->child}));
        if (depth >= page.bands.size())
          Fail(lines_[pos_ - 1].number,
               FormatText(UiText("TemplateChildLoop", "band \"{1}\": its children lead back to it"),
                          {b.name}));
        at = next;
      }
    }
    if (page.columns > 1 && page.columnWidth > 0 &&
        page.columns * page.columnWidth + (page.columns - 1) * page.columnGap >
            page.paperWidth - page.marginLeft - page.marginRight + 1e-6)
      Fail(lines_[pos_ - 1].number,
           FormatText(UiText("TemplateColumnsTooWide", "page \"{1}\": the columns are wider than the page"),
                      {page.name}));
    if (page.marginLeft + page.marginRight >= page.paperWidth ||
        page.marginTop + page.marginBottom >= page.paperHeight)
      Fail(lines_[pos_ - 1].number,
           FormatText(UiText("TemplateNoRoom", "page \"{1}\": the margins leave no room"), {page.name}));
  }

  Band readBand() {
    const SourceLine& head = lines_[pos_++];
    auto [word, rest] = SplitHead(head);
    auto toks = Tokenize(rest, head.number);
    if (toks.size() != 2 || !toks[0].quoted || toks[1].quoted)
      Fail(head.number, UiText("TemplateExpectedBand", "expected: band \"Name\" kind"));
    Band band;
    band.name = toks[0].text;
    claimName(band.name, head.number);
    static const BandKind kinds[] = {BandKind::ReportTitle, BandKind::PageHeader,   BandKind::GroupHeader,
                                     BandKind::MasterData,  BandKind::GroupFooter,  BandKind::ReportSummary,
                                     BandKind::PageFooter,  BandKind::ColumnHeader, BandKind::ColumnFooter,
                                     BandKind::Child,       BandKind::Overlay};
    bool found = false;
    for (BandKind k : kinds)
      if (toks[1].text == BandKindName(k)) {
        band.kind = k;
        found = true;
      }
    if (!found)
      Fail(head.number,
           FormatText(UiText("TemplateUnknownBandKind", "unknown band kind \"{1}\""), {toks[1].text}));
    Seen seen;
    while (pos_ < lines_.size() && lines_[pos_].indent >= 3) {
      const SourceLine& l = lines_[pos_];
      if (l.indent != 3) Fail(l.number, UiText("TemplateBadIndent", "unexpected indentation"));
      std::string key;
      std::string_view values;
      if (!SplitAttr(l, &key, &values)) {
        auto [w, r] = SplitHead(l);
        if (!IsObjectWord(w))
          Fail(l.number, FormatText(UiText("TemplateExpectedBandItem",
                                           "expected a band attribute or an object, found \"{1}\""),
                                    {w}));
        if (band.objects.size() >= kMaxObjectsPerContainer)
          Fail(l.number, UiText("TemplateTooManyBandObjects", "too many objects in the band"));
        band.objects.push_back(readObject(4));
        continue;
      }
      ++pos_;
      seen.mark(key, l.number);
      auto vt = Tokenize(values, l.number);
      if (key == "top") {
        Count(vt, 1, l.number, key);
        band.top = NumberOf(vt[0], l.number, key);
      } else if (key == "height") {
        Count(vt, 1, l.number, key);
        band.height = NumberOf(vt[0], l.number, key);
        if (band.height < 0) Fail(l.number, UiText("TemplateBandHeight", "band height must not be negative"));
      } else if (key == "visible") {
        Count(vt, 1, l.number, key);
        band.visible = BoolOf(vt[0], l.number, key);
      } else if (key == "data") {
        Count(vt, 1, l.number, key);
        band.dataset = Quoted(vt[0], l.number, key);
      } else if (key == "row-count") {
        Count(vt, 1, l.number, key);
        band.rowCount = IntOf(vt[0], l.number, key);
        if (band.rowCount < 0 || band.rowCount > 1000000)
          Fail(l.number, UiText("TemplateRowCount", "row-count out of range"));
      } else if (key == "condition") {
        Count(vt, 1, l.number, key);
        band.condition = Quoted(vt[0], l.number, key);
      } else if (key == "on-before-print") {
        Count(vt, 1, l.number, key);
        band.onBeforePrint = Quoted(vt[0], l.number, key);
      } else if (key == "child") {
        Count(vt, 1, l.number, key);
        band.child = Quoted(vt[0], l.number, key);
      } else if (key == "on-after-print") {
        Count(vt, 1, l.number, key);
        band.onAfterPrint = Quoted(vt[0], l.number, key);
      } else if (key == "outline-text") {
        if (band.kind != BandKind::GroupHeader)
          Fail(l.number,
               FormatText(UiText("TemplateGroupHeaderOnly", "\"{1}\" is an attribute of group headers"),
                          {key}));
        Count(vt, 1, l.number, key);
        band.outlineText = Quoted(vt[0], l.number, key);
      } else if (key == "start-new-page" || key == "reprint-on-new-page" || key == "keep-together") {
        bool column = band.kind == BandKind::ColumnHeader && key == "reprint-on-new-page";
        if (band.kind != BandKind::GroupHeader && !column)
          Fail(l.number,
               FormatText(UiText("TemplateGroupHeaderOnly", "\"{1}\" is an attribute of group headers"),
                          {key}));
        Count(vt, 1, l.number, key);
        bool on = BoolOf(vt[0], l.number, key);
        (key == "start-new-page"  ? band.startNewPage
         : key == "keep-together" ? band.keepTogether
                                  : band.reprintOnNewPage) = on;
      } else {
        Fail(l.number,
             FormatText(UiText("TemplateUnknownAttribute", "unknown {1} attribute \"{2}\""), {"band", key}));
      }
    }
    return band;
  }

  ReportObject readObject(int indent) {
    const SourceLine& head = lines_[pos_++];
    auto [headWord, rest] = SplitHead(head);
    const std::string word(headWord);  // lambdas below name it; a structured binding they cannot
    ReportObject o;
    o.kind = word == "line"        ? ObjectKind::Line
             : word == "rectangle" ? ObjectKind::Rectangle
             : word == "barcode"   ? ObjectKind::Barcode
             : word == "picture"   ? ObjectKind::Picture
                                   : ObjectKind::Memo;
    o.name = singleName(head, rest);
    claimName(o.name, head.number);
    bool have_rect = false;
    Seen seen;
    while (pos_ < lines_.size() && lines_[pos_].indent >= indent) {
      const SourceLine& l = lines_[pos_];
      if (l.indent != indent) Fail(l.number, UiText("TemplateBadIndent", "unexpected indentation"));
      std::string key;
      std::string_view values;
      if (!SplitAttr(l, &key, &values))
        Fail(l.number, FormatText(UiText("TemplateExpectedAttribute", "expected an attribute of {1} \"{2}\""),
                                  {word, o.name}));
      ++pos_;
      seen.mark(key, l.number);
      auto t = Tokenize(values, l.number);
      auto only = [&](std::initializer_list<ObjectKind> kinds) {
        for (ObjectKind k : kinds)
          if (o.kind == k) return;
        Fail(l.number, FormatText(UiText("TemplateNotAnAttribute", "\"{1}\" is not an attribute of a {2}"),
                                  {key, word}));
      };
      auto memo_only = [&] { only({ObjectKind::Memo}); };
      if (key == "rect") {
        Count(t, 4, l.number, key);
        o.left = NumberOf(t[0], l.number, key);
        o.top = NumberOf(t[1], l.number, key);
        o.width = NumberOf(t[2], l.number, key);
        o.height = NumberOf(t[3], l.number, key);
        if (o.kind != ObjectKind::Line && (o.width < 0 || o.height < 0))
          Fail(l.number,
               FormatText(UiText("TemplateNegativeSize", "{1} width and height must not be negative"),
                          {word}));
        have_rect = true;
      } else if (key == "visible") {
        Count(t, 1, l.number, key);
        o.visible = BoolOf(t[0], l.number, key);
      } else if (key == "locked") {
        Count(t, 1, l.number, key);
        o.locked = BoolOf(t[0], l.number, key);
      } else if (key == "frame") {
        if (t.empty())
          Fail(l.number,
               UiText("TemplateFrameSides", "\"frame\" expects one or more of left top right bottom"));
        for (const auto& s : t) {
          bool* side = s.quoted             ? nullptr
                       : s.text == "left"   ? &o.frame.left
                       : s.text == "top"    ? &o.frame.top
                       : s.text == "right"  ? &o.frame.right
                       : s.text == "bottom" ? &o.frame.bottom
                                            : nullptr;
          if (!side)
            Fail(l.number,
                 FormatText(UiText("TemplateUnknownFrameSide", "unknown frame side \"{1}\""), {s.text}));
          *side = true;
        }
      } else if (key == "frame-style") {
        Count(t, 2, l.number, key);
        o.frame.width = NumberOf(t[0], l.number, key);
        o.frame.color = ColorOf(t[1], l.number);
      } else if (key == "text") {
        only({ObjectKind::Memo, ObjectKind::Barcode});
        Count(t, 1, l.number, key);
        o.text = Quoted(t[0], l.number, key);
      } else if (key == "font") {
        memo_only();
        if (t.size() < 2)
          Fail(l.number,
               FormatText(UiText("TemplateFontValues", "\"{1}\" expects a quoted name and a height"), {key}));
        o.font = FontOf(t, l.number, key);
      } else if (key == "fill") {
        only({ObjectKind::Memo, ObjectKind::Rectangle});
        Count(t, 1, l.number, key);
        o.fill = ColorOf(t[0], l.number);
      } else if (key == "align") {
        memo_only();
        Count(t, 2, l.number, key);
        const std::string& h = t[0].text;
        const std::string& v = t[1].text;
        if (!ParseHAlign(h, &o.halign))
          Fail(l.number,
               FormatText(UiText("TemplateUnknownHAlign", "unknown horizontal alignment \"{1}\""), {h}));
        if (!ParseVAlign(v, &o.valign))
          Fail(l.number,
               FormatText(UiText("TemplateUnknownVAlign", "unknown vertical alignment \"{1}\""), {v}));
      } else if (key == "word-wrap") {
        memo_only();
        Count(t, 1, l.number, key);
        o.wordWrap = BoolOf(t[0], l.number, key);
      } else if (key == "display-format") {
        memo_only();
        Count(t, 2, l.number, key);
        const std::string& k = t[0].text;
        if (!ParseFormatKind(k, &o.displayFormat.kind))
          Fail(l.number,
               FormatText(UiText("TemplateUnknownFormatKind", "unknown display format kind \"{1}\""), {k}));
        o.displayFormat.format = Quoted(t[1], l.number, key);
      } else if (key == "data") {
        only({ObjectKind::Memo, ObjectKind::Barcode, ObjectKind::Picture});
        Count(t, 2, l.number, key);
        o.dataset = Quoted(t[0], l.number, key);
        o.field = Quoted(t[1], l.number, key);
      } else if (key == "can-grow" || key == "can-shrink") {
        memo_only();
        Count(t, 1, l.number, key);
        (key == "can-grow" ? o.canGrow : o.canShrink) = BoolOf(t[0], l.number, key);
      } else if (key == "highlight") {
        memo_only();
        Count(t, 1, l.number, key);
        o.highlight.condition = Quoted(t[0], l.number, key);
        if (o.highlight.condition.empty())
          Fail(l.number, UiText("TemplateHighlightCondition", "\"highlight\" expects a condition"));
      } else if (key == "highlight-font") {
        memo_only();
        o.highlight.font = FontOf(t, l.number, key);
      } else if (key == "highlight-fill") {
        memo_only();
        Count(t, 1, l.number, key);
        o.highlight.fill = ColorOf(t[0], l.number);
      } else if (key == "barcode") {
        only({ObjectKind::Barcode});
        if (t.empty() || t.size() > 2 || !ParseBarcodeKind(t[0].text, &o.barcode) || t[0].quoted)
          Fail(l.number,
               UiText("TemplateBarcodeKind", "\"barcode\" expects code128, or qr and a level L, M, Q or H"));
        if (t.size() == 2 &&
            (o.barcode != BarcodeKind::Qr || t[1].quoted || !ParseQrLevel(t[1].text, &o.qrLevel)))
          Fail(l.number, FormatText(UiText("TemplateBarcodeLevel",
                                           "unknown barcode level \"{1}\" (qr takes L, M, Q or H)"),
                                    {t[1].text}));
      } else if (key == "file") {
        only({ObjectKind::Picture});
        Count(t, 1, l.number, key);
        o.picture = Quoted(t[0], l.number, key);
      } else if (key == "fit") {
        only({ObjectKind::Picture});
        Count(t, 1, l.number, key);
        if (t[0].quoted || !ParsePictureFit(t[0].text, &o.fit))
          Fail(l.number,
               FormatText(UiText("TemplatePictureFit", "\"fit\" is stretch, aspect or center, not \"{1}\""),
                          {t[0].text}));
      } else {
        Fail(l.number,
             FormatText(UiText("TemplateUnknownAttribute", "unknown {1} attribute \"{2}\""), {word, key}));
      }
    }
    if (!have_rect)
      Fail(head.number, FormatText(UiText("TemplateNoRect", "{1} \"{2}\" has no \"rect\""), {word, o.name}));
    return o;
  }
};

}  // namespace

Template LoadTemplateFromText(std::string_view text) { return Reader(text).read(); }

std::string SaveTemplateToText(const Template& tpl) {
  Writer w;
  w.line(0, kHeader);
  w.line(0, "report " + Quote(tpl.name));
  w.line(1, "script-language: " + Quote(tpl.scriptLanguage));
  for (const auto& d : tpl.datasets) w.line(1, "dataset: " + Quote(d));
  for (const auto& v : tpl.variables) w.line(1, "variable: " + Quote(v.name) + " " + Quote(v.expression));
  if (!tpl.dataPage.empty()) w.line(1, "data-page: " + Quote(tpl.dataPage));
  if (!tpl.script.empty()) {
    w.line(1, "script:");
    std::size_t start = 0;
    while (true) {
      std::size_t end = tpl.script.find('\n', start);
      std::string_view line = std::string_view(tpl.script)
                                  .substr(start, end == std::string::npos ? std::string::npos : end - start);
      // Written as is, a final CR included: the file's LF endings keep it apart.
      w.line(2, "|" + std::string(line));
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  for (const auto& p : tpl.pages) w.pageOut(1, p);
  return w.out;
}

Template LoadTemplateFromFile(const std::string& path) {
  std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
  if (!in)
    throw Error(ErrorKind::Io,
                FormatText(UiText("TemplateCannotOpen", "cannot open report template \"{1}\""), {path}));
  std::string text;
  char buf[65536];
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    text.append(buf, static_cast<std::size_t>(in.gcount()));
    if (text.size() > kMaxTemplateBytes)
      throw Error(ErrorKind::Template,
                  FormatText(UiText("TemplateFileTooLarge", "report template \"{1}\" is too large"), {path}));
  }
  try {
    Template tpl = LoadTemplateFromText(text);
    tpl.folder = std::filesystem::u8path(path).parent_path().u8string();
    return tpl;
  } catch (const Error& e) {
    throw Error(e.kind(),
                FormatText(UiText("TemplateMalformed", "The report template \"{1}\" is malformed: {2}"),
                           {path, e.what()}));
  }
}

void SaveTemplateToFile(const Template& tpl, const std::string& path) {
  std::string text = SaveTemplateToText(tpl);
  std::ofstream out(std::filesystem::u8path(path), std::ios::binary | std::ios::trunc);
  if (!out)
    throw Error(ErrorKind::Io,
                FormatText(UiText("TemplateCannotWrite", "cannot write report template \"{1}\""), {path}));
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.flush();
  if (!out)
    throw Error(ErrorKind::Io,
                FormatText(UiText("TemplateCannotWrite", "cannot write report template \"{1}\""), {path}));
}

}  // namespace kw::report
