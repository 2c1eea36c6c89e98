/*
 * Turns a report template into indented text and back again. Loading splits the text into numbered
 * lines, checks the header, then descends from report to page to band to object, two blanks of
 * indentation for each level; each block reader takes the lines at its own level and leaves the
 * first shallower one to its caller. Saving walks the same tree in the other direction. Object
 * attributes are not spelled out in either direction: both sides go through one list drawn from
 * the property table, while band, page and report attributes are coded by hand in the writer and
 * the reader and must be kept in step. Errors found in a line are reported with its number.
 */
#include "report/model/template_file.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include "base/error.h"
#include "base/text.h"
#include "base/ui_text.h"
#include "report/model/properties.h"
#include "report/model/template_values.h"

namespace kw::report {
namespace {

// The reader compares the first kept line with this exact text. Its prefix of 19 characters, up to
// and including the blank, and the version "1" are repeated in Reader::read and have to change
// together with it.
constexpr const char* kHeader = "kw-report-template 1";
// 1048576 bytes, measured with the indentation included but without the line ending. It also
// bounds the indentation, so the level fits an int.
constexpr std::size_t kMaxLineBytes = 1u << 20;

// ---------------------------------------------------------------- writing

// The file side of the property table's rows that have an attribute, with the values an
// object at its defaults writes.
struct FileRow {
  // Holds the key, the kinds that have it and the functions that read and write it.
  ObjectAttribute attribute;
  // Empty for a row that has no `write`; such a row is never compared with it.
  std::string atDefault;
};

// Built on the first call and not changed afterwards, so the pointers FindFileRow gives out stay
// valid.
const std::vector<FileRow>& FileRows() {
  static const std::vector<FileRow> rows = [] {
    std::vector<FileRow> out;
    // The trailing `auto...` swallows the row's other columns, which play no part in the file. A
    // row without a key is left out here and so is neither written nor accepted. The default text
    // comes from one plain ReportObject, whatever kinds the row serves; the reader starts from the
    // same plain object, so an attribute left out on saving comes back with the value it had.
    ForEachPropertyRow([&](auto, const ObjectAttribute& a, auto...) {
      if (a.key) out.push_back({a, a.write ? a.write(ReportObject{}) : std::string()});
    });
    return out;
  }();
  return rows;
}

// The row of `key` that objects of `kind` have; else another of that key, or none.
const FileRow* FindFileRow(const std::string& key, ObjectKind kind) {
  // Several rows may share a key for different kinds. Remembering a row that does not fit lets
  // readObject tell an attribute of another kind from a key that nobody knows.
  const FileRow* other = nullptr;
  for (const FileRow& r : FileRows()) {
    if (key != r.attribute.key) continue;
    if (r.attribute.has(kind)) return &r;
    other = &r;
  }
  return other;
}

// Collects the whole text in `out`; the callers pass the level, and nesting is simply a call with
// the level plus one.
class Writer {
 public:
  std::string out;
  // `indent` counts levels, so level 2 gives four blanks, which Reader::split turns back into 2.
  void line(int indent, const std::string& s) {
    out.append(static_cast<std::size_t>(indent) * 2, ' ');
    out += s;
    out += '\n';
  }

  // Each row of the property table that the object's kind has, in the table's order.
  void object(int ind, const ReportObject& o) {
    line(ind, std::string(ObjectKindName(o.kind)) + " " + QuotedText(o.name));
    for (const FileRow& r : FileRows()) {
      if (!r.attribute.has(o.kind)) continue;
      // A row with `writeEach` yields one line per entry, for example one for each series of a
      // chart. There is no comparison with a default: an empty list just writes nothing. Its key
      // must also be in the repeatable list in readObject, or a second line would be refused on
      // loading.
      if (r.attribute.writeEach) {
        for (const std::string& values : r.attribute.writeEach(o))
          line(ind + 1, std::string(r.attribute.key) + ": " + values);
        continue;
      }
      std::string values = r.attribute.write(o);
      // A value at its default is left out, unless the row lists this kind under `always`.
      if (values != r.atDefault || KindsHave(r.attribute.always, o.kind))
        line(ind + 1, std::string(r.attribute.key) + ": " + values);
    }
  }

  // What is left out here is not seen by readBand and keeps the value a fresh Band has, so each
  // condition must match that initial value. A new band attribute needs a line here and a branch
  // in readBand.
  void bandOut(int ind, const Band& b) {
    line(ind, "band " + QuotedText(b.name) + " " + BandKindName(b.kind));
    int in = ind + 1;
    line(in, "top: " + NumberText(b.top));
    line(in, "height: " + NumberText(b.height));
    if (!b.visible) line(in, "visible: false");
    if (!b.dataset.empty()) line(in, "data: " + QuotedText(b.dataset));
    if (b.rowCount != 0) line(in, "row-count: " + std::to_string(b.rowCount));
    if (!b.condition.empty()) line(in, "condition: " + QuotedText(b.condition));
    if (!b.onBeforePrint.empty()) line(in, "on-before-print: " + QuotedText(b.onBeforePrint));
    if (!b.onAfterPrint.empty()) line(in, "on-after-print: " + QuotedText(b.onAfterPrint));
    if (b.startNewPage) line(in, "start-new-page: true");
    if (b.reprintOnNewPage) line(in, "reprint-on-new-page: true");
    if (b.keepTogether) line(in, "keep-together: true");
    if (!b.child.empty()) line(in, "child: " + QuotedText(b.child));
    if (!b.outlineText.empty()) line(in, "outline-text: " + QuotedText(b.outlineText));
    for (const auto& o : b.objects) object(in, o);
  }

  void pageOut(int ind, const ReportPage& p) {
    line(ind, "page " + QuotedText(p.name));
    int in = ind + 1;
    line(in, "paper: " + NumberText(p.paperWidth) + " " + NumberText(p.paperHeight));
    line(in, "paper-size: " + std::to_string(p.paperSize));
    line(in,
         std::string("orientation: ") + (p.orientation == Orientation::Portrait ? "portrait" : "landscape"));
    // The order is left, top, right, bottom, and the reader takes the four numbers by position.
    line(in, "margins: " + NumberText(p.marginLeft) + " " + NumberText(p.marginTop) + " " +
                 NumberText(p.marginRight) + " " + NumberText(p.marginBottom));
    // With a single column the width and the gap are not saved either; they come back as a fresh
    // ReportPage has them.
    if (p.columns > 1)
      line(in, "columns: " + std::to_string(p.columns) + " " + NumberText(p.columnWidth) + " " +
                   NumberText(p.columnGap));
    for (const auto& o : p.objects) object(in, o);
    for (const auto& b : p.bands) bandOut(in, b);
  }
};

// ---------------------------------------------------------------- reading

struct SourceLine {
  // Counted from 1 over the physical lines, skipped blank and comment lines included, so that
  // messages match what an editor shows.
  int number;
  int indent;  // in levels of two spaces
  // A view into the text given to Reader, without the indentation. That text has to outlive the
  // Reader.
  std::string_view content;
};

// Being noreturn matters to callers: the hex digit lambda in Tokenize, for one, ends in this call
// without returning a value.
[[noreturn]] void Fail(int line, const std::string& message) { FailAtLine(line, message); }

// Splits at blanks and keeps for each token whether it was quoted, since names must be quoted and
// words such as a band kind must not be. For example, "a b" left, with the quotes around a b,
// gives the quoted token a b and the plain token left. An empty pair of quotes still gives a
// token; an empty input gives none.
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
          // Takes exactly two hex digits and yields one byte, not a character code: \x41 becomes 4
          // * 16 + 1 = 65, the letter A.
          case 'x': {
            auto hexval = [&](char h) -> int {
              if (h >= '0' && h <= '9') return h - '0';
              if (h >= 'A' && h <= 'F') return h - 'A' + 10;
              if (h >= 'a' && h <= 'f') return h - 'a' + 10;
              Fail(line, UiText("TemplateBadHexEscape", "bad \\x escape in quoted text"));
            };
            // `i` already stands behind the x, so both digits must lie at i and i + 1. If the
            // closing quote comes too early, hexval refuses it as a digit.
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
      // Without this check, text glued to a closing quote would silently become a token of its
      // own.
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

// The constructor splits the whole text first, so a tab or an odd indentation anywhere is reported
// even before the header is looked at. After that `lines_` does not change, which is why
// references to its elements survive while `pos_` moves on. One Reader serves one read(), because
// the claimed names are not cleared.
class Reader {
 public:
  explicit Reader(std::string_view text) { split(text); }

  Template read() {
    // Blank lines and comments are already gone, so the header may stand below them.
    if (lines_.empty() || lines_[0].content != kHeader || lines_[0].indent != 0) {
      int n = lines_.empty() ? 1 : lines_[0].number;
      // Text that has the right prefix but another version gets a message of its own, naming the
      // version found.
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
    // The report body stops only at a line of level 0, so anything left over, such as a second
    // report, ends up here.
    if (pos_ < lines_.size())
      Fail(lines_[pos_].number, UiText("TemplateTextAfterReport", "unexpected text after the report"));
    return tpl;
  }

 private:
  std::vector<SourceLine> lines_;
  // Index of the next line not yet consumed. A block method leaves it on the first line that is
  // not its own.
  std::size_t pos_ = 0;
  // One set for the whole report, so a name may not return on another page either. Page names are
  // not entered.
  std::set<std::string> names_;  // bands and objects, lower case

  // The script addresses bands and objects by name, without regard to case.
  void claimName(const std::string& name, int line) {
    if (name.empty()) Fail(line, UiText("TemplateNameMissing", "a band or object needs a name"));
    // "Title" and "TITLE" fold to the same entry; the second insert then reports false.
    if (!names_.insert(AsciiLower(name)).second)
      Fail(line, FormatText(UiText("TemplateNameTwice", "the name \"{1}\" is used twice"), {name}));
  }

  void split(std::string_view text) {
    if (text.size() > kMaxTemplateBytes)
      throw Error(ErrorKind::Template,
                  FormatText(UiText("TemplateTooLarge", "template is larger than the limit of {1} bytes"),
                             {std::to_string(kMaxTemplateBytes)}));
    // Left in place, the mark would keep the first line from matching the header.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // byte order mark
    // The first line tells the file's line ending. In a CR LF file every line's CR is part
    // of its ending; in an LF file (the writer's) a CR that ends a script line belongs to
    // the script, so that a saved script comes back unchanged.
    std::size_t first_end = text.find('\n');
    bool crlf_file = first_end != std::string_view::npos && first_end > 0 && text[first_end - 1] == '\r';
    int number = 0;
    std::size_t start = 0;
    // Start may equal the size: a text that ends in a line feed has one more, empty line after it,
    // which is then dropped as blank.
    while (start <= text.size()) {
      std::size_t end = text.find('\n', start);
      bool last = end == std::string_view::npos;
      if (last) end = text.size();
      std::string_view line = text.substr(start, end - start);
      ++number;
      start = end + 1;
      bool ends_in_cr = !line.empty() && line.back() == '\r';
      // The flag is cleared because this CR was only part of the line ending. In an LF file it
      // stays set, and the code below decides by the type of line.
      if (ends_in_cr && crlf_file) {
        line.remove_suffix(1);
        ends_in_cr = false;
      }
      if (line.size() > kMaxLineBytes) Fail(number, UiText("TemplateLineTooLong", "line is too long"));
      std::size_t sp = 0;
      while (sp < line.size() && line[sp] == ' ') ++sp;
      // Only a tab directly behind the leading blanks is refused. Tabs further on, such as those
      // in a script line after its '|', are kept.
      if (sp < line.size() && line[sp] == '\t')
        Fail(number, UiText("TemplateTabs", "tabs are not allowed; indent with two blanks"));
      std::string_view content = line.substr(sp);
      // Script lines go into the list untouched: trailing blanks, a '#' after the bar and a final
      // CR are all part of the script. An empty script line still has its '|', so it is not
      // dropped as blank.
      bool block_line = !content.empty() && content[0] == '|';
      if (!block_line) {
        if (ends_in_cr) content.remove_suffix(1);
        while (!content.empty() && content.back() == ' ') content.remove_suffix(1);
        // A comment takes a whole line; a '#' behind other content is ordinary text. Skipping
        // comes before the check of the indentation, so comments may be indented by any number of
        // blanks, and they may stand between script lines without ending the block.
        if (content.empty() || content[0] == '#') {
          if (last) break;
          continue;
        }
      }
      // Four blanks are level 2; three fail here.
      if (sp % 2 != 0)
        Fail(number, UiText("TemplateOddIndent", "indentation must be a multiple of two blanks"));
      lines_.push_back({number, static_cast<int>(sp / 2), content});
      if (last) break;
    }
  }

  // Keep this list in step with the chain in readObject, where a word that is accepted here but
  // not handled there would become a memo.
  static bool IsObjectWord(const std::string& w) {
    return w == "memo" || w == "line" || w == "rectangle" || w == "barcode" || w == "picture" ||
           w == "crosstab" || w == "chart";
  }

  // Cuts at the first blank: band "Head" child gives the word band and, as the rest, "Head" child
  // with its quotes. The rest is a view into the source text, empty if there is no blank.
  static std::pair<std::string, std::string_view> SplitHead(const SourceLine& l) {
    std::size_t sp = l.content.find(' ');
    if (sp == std::string_view::npos) return {std::string(l.content), {}};
    return {std::string(l.content.substr(0, sp)), l.content.substr(sp + 1)};
  }

  // An empty quoted name passes here, which a report or a page may have; bands and objects are
  // stopped by claimName.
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
    // The first colon counts only if no blank comes before it. So text: "x" is an attribute, while
    // memo "a:b" is an item, its colon being inside the name.
    if (colon == std::string_view::npos || (sp != std::string_view::npos && sp < colon)) return false;
    *key = std::string(l.content.substr(0, colon));
    std::string_view v = l.content.substr(colon + 1);
    // A key with nothing after the colon is allowed and gives no values, which is the form
    // "script:" needs.
    if (!v.empty() && v[0] != ' ')
      Fail(l.number, FormatText(UiText("TemplateBlankAfterColon", "a blank must follow \"{1}:\""), {*key}));
    if (!v.empty()) v.remove_prefix(1);
    *values = v;
    return true;
  }

  // ---- blocks

  // The one loop over a block's lines at `indent`: a "key: values" line goes to `attribute`
  // (each key once, but for the `repeatable` ones), any other line to `item`, which reads
  // it with what belongs to it, or fails.
  template <typename Attribute, typename Item>
  void readBlock(int indent, Attribute&& attribute, Item&& item,
                 std::initializer_list<std::string_view> repeatable = {}) {
    std::vector<std::string> seen;
    // A shallower line ends the block and stays for the caller. A deeper one is a line that no
    // item or attribute has consumed, and it fails just below.
    while (pos_ < lines_.size() && lines_[pos_].indent >= indent) {
      const SourceLine& l = lines_[pos_];
      if (l.indent != indent) Fail(l.number, UiText("TemplateBadIndent", "unexpected indentation"));
      std::string key;
      std::string_view values;
      if (!SplitAttr(l, &key, &values)) {
        // `pos_` still points at this line, because readObject and readBand fetch their head line
        // themselves. An `item` must move `pos_` on or fail; otherwise this loop would not end.
        item(l);
        continue;
      }
      // Moved on before `attribute` runs, because the script attribute goes on to read the lines
      // that follow its key.
      ++pos_;
      if (std::find(repeatable.begin(), repeatable.end(), key) == repeatable.end()) {
        if (std::find(seen.begin(), seen.end(), key) != seen.end())
          Fail(l.number, FormatText(UiText("TemplateGivenTwice", "\"{1}\" is given twice"), {key}));
        seen.push_back(key);
      }
      attribute(AttributeValues(key, Tokenize(values, l.number), l.number));
    }
  }

  // Attributes and pages may come in any order; datasets, variables and pages keep the order of
  // the file.
  void readReportBody(Template& tpl) {
    readBlock(
        1,
        [&](const AttributeValues& v) {
          const std::string& key = v.key();
          if (key == "dataset") {
            v.expect(1);
            if (tpl.datasets.size() >= kMaxListEntries)
              v.fail(UiText("TemplateTooManyDatasets", "too many datasets"));
            tpl.datasets.push_back(v.quoted(0));
          } else if (key == "variable") {
            v.expect(2);
            if (tpl.variables.size() >= kMaxListEntries)
              v.fail(UiText("TemplateTooManyVariables", "too many variables"));
            tpl.variables.push_back({v.quoted(0), v.quoted(1)});
          } else if (key == "script-language") {
            v.expect(1);
            tpl.scriptLanguage = v.quoted(0);
          } else if (key == "data-page") {
            v.expect(1);
            tpl.dataPage = v.quoted(0);
          } else if (key == "script") {
            v.expect(0);
            // The script lines stand at level 2, one below the key at level 1.
            tpl.script = readBlockText(2, v.line());
          } else {
            v.fail(FormatText(UiText("TemplateUnknownAttribute", "unknown {1} attribute \"{2}\""),
                              {"report", key}));
          }
        },
        [&](const SourceLine& l) {
          auto [word, rest] = SplitHead(l);
          if (word != "page")
            Fail(l.number, FormatText(UiText("TemplateExpectedReportItem",
                                             "expected a report attribute or \"page\", found \"{1}\""),
                                      {word}));
          if (tpl.pages.size() >= kMaxPages) Fail(l.number, UiText("TemplateTooManyPages", "too many pages"));
          // Steps over the page line, so that readPageBody begins with the first line of the body;
          // `l` remains valid for the name.
          ++pos_;
          ReportPage page;
          page.name = singleName(l, rest);
          readPageBody(page);
          tpl.pages.push_back(std::move(page));
        },
        {"dataset", "variable"});
  }

  // Joins the lines with a line feed between them and none at the end: |a, | and |b give "a", an
  // empty line and "b". This is the reverse of the script loop in SaveTemplateToText.
  std::string readBlockText(int indent, int key_line) {
    std::string text;
    bool first = true;
    while (pos_ < lines_.size() && lines_[pos_].indent >= indent && !lines_[pos_].content.empty() &&
           lines_[pos_].content[0] == '|') {
      const SourceLine& l = lines_[pos_];
      if (l.indent != indent)
        Fail(l.number,
             UiText("TemplateBlockIndent", "block lines must be indented one level under their key"));
      // An empty text does not tell whether a line was read: after a lone '|' the text is still
      // empty, yet the next line needs its line feed. Hence the separate flag.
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

  // Values are checked alone as they are read, but whatever depends on several lines waits until
  // the block is finished, since those lines may come in any order.
  void readPageBody(ReportPage& page) {
    readBlock(
        2,
        [&](const AttributeValues& v) {
          const std::string& key = v.key();
          if (key == "paper") {
            v.expect(2);
            page.paperWidth = v.number(0);
            page.paperHeight = v.number(1);
            if (page.paperWidth <= 0 || page.paperHeight <= 0)
              v.fail(UiText("TemplatePaperSize", "paper width and height must be above 0"));
          } else if (key == "paper-size") {
            v.expect(1);
            page.paperSize = v.whole(0);
          } else if (key == "orientation") {
            v.expect(1);
            // The word must be unquoted; "portrait" in quotes is refused.
            if (v[0].text == "portrait" && !v[0].quoted) page.orientation = Orientation::Portrait;
            else if (v[0].text == "landscape" && !v[0].quoted) page.orientation = Orientation::Landscape;
            else
              v.fail(FormatText(
                  UiText("TemplateOrientation", "orientation is portrait or landscape, not \"{1}\""),
                  {v[0].text}));
          } else if (key == "margins") {
            v.expect(4);
            page.marginLeft = v.number(0);
            page.marginTop = v.number(1);
            page.marginRight = v.number(2);
            page.marginBottom = v.number(3);
          } else if (key == "columns") {
            // A count alone leaves width and gap as they are. A width of 0 is accepted and skips
            // the check of the total width further down.
            if (v.size() != 1 && v.size() != 3)
              v.fail(UiText("TemplateColumnsValues",
                            "\"columns\" expects a count, or a count, a width and a gap"));
            page.columns = v.whole(0);
            if (page.columns < 1 || page.columns > kMaxColumns)
              v.fail(FormatText(UiText("TemplateColumnCount", "the column count must be 1 to {1}"),
                                {std::to_string(kMaxColumns)}));
            if (v.size() == 3) {
              page.columnWidth = v.number(1);
              page.columnGap = v.number(2);
              if (page.columnWidth < 0 || page.columnGap < 0)
                v.fail(UiText("TemplateColumnNegative", "column width and gap must not be negative"));
            }
          } else {
            v.fail(FormatText(UiText("TemplateUnknownAttribute", "unknown {1} attribute \"{2}\""),
                              {"page", key}));
          }
        },
        [&](const SourceLine& l) {
          auto [word, rest] = SplitHead(l);
          if (IsObjectWord(word)) {
            if (page.objects.size() >= kMaxObjectsPerContainer)
              Fail(l.number, UiText("TemplateTooManyPageObjects", "too many objects on the page"));
            // Page items stand at level 2, so the attributes of an object on the page stand at
            // level 3. Inside a band both are one level deeper.
            page.objects.push_back(readObject(3));
          } else if (word == "band") {
            if (page.bands.size() >= kMaxBandsPerPage)
              Fail(l.number, UiText("TemplateTooManyBands", "too many bands on the page"));
            page.bands.push_back(readBand());
          } else {
            Fail(l.number,
                 FormatText(UiText("TemplateExpectedPageItem",
                                   "expected a page attribute, an object or \"band\", found \"{1}\""),
                            {word}));
          }
        });
    // A child is a band of kind child on the same page, and no band is its own descendant.
    for (const auto& b : page.bands) {
      // Follows the child links from each band in turn. This has to wait for the whole page,
      // because a band may name a child that is defined after it.
      const Band* at = &b;
      for (std::size_t depth = 0; !at->child.empty(); ++depth) {
        const Band* next = nullptr;
        // Compares without regard to case, as claimName does, so no more than one band can match.
        for (const auto& c : page.bands)
          if (EqualsNoCase(c.name, at->child) && c.kind == BandKind::Child) next = &c;
        if (!next)
          Fail(lines_[pos_ - 1].number,
               FormatText(UiText("TemplateChildNotChild",
                                 "band \"{1}\": its child \"{2}\" is no child band of the page"),
                          {at->name, at->child}));
        // A chain without a loop cannot have as many links as the page has bands. With two bands
        // where A leads to B and B to A, depth 0 and 1 follow the links and depth 2 fails; without
        // this the walk would not end.
        if (depth >= page.bands.size())
          Fail(lines_[pos_ - 1].number,
               FormatText(UiText("TemplateChildLoop", "band \"{1}\": its children lead back to it"),
                          {b.name}));
        at = next;
      }
    }
    // There is one gap less than there are columns. Three columns of 60 with a gap of 5 need 3 *
    // 60 + 2 * 5 = 190, which just fits paper of 210 with side margins of 10 each. The small
    // tolerance keeps rounding in fractional sizes from refusing an exact fit.
    if (page.columns > 1 && page.columnWidth > 0 &&
        page.columns * page.columnWidth + (page.columns - 1) * page.columnGap >
            page.paperWidth - page.marginLeft - page.marginRight + 1e-6)
      Fail(lines_[pos_ - 1].number,
           FormatText(UiText("TemplateColumnsTooWide", "page \"{1}\": the columns are wider than the page"),
                      {page.name}));
    // Margins that use up the paper exactly are refused as well: 100 and 110 on a width of 210
    // leave nothing.
    if (page.marginLeft + page.marginRight >= page.paperWidth ||
        page.marginTop + page.marginBottom >= page.paperHeight)
      Fail(lines_[pos_ - 1].number,
           FormatText(UiText("TemplateNoRoom", "page \"{1}\": the margins leave no room"), {page.name}));
  }

  Band readBand() {
    // Consumes the head line, so that readBlock below starts with the band's body.
    const SourceLine& head = lines_[pos_++];
    auto [word, rest] = SplitHead(head);
    auto toks = Tokenize(rest, head.number);
    if (toks.size() != 2 || !toks[0].quoted || toks[1].quoted)
      Fail(head.number, UiText("TemplateExpectedBand", "expected: band \"Name\" kind"));
    Band band;
    band.name = toks[0].text;
    claimName(band.name, head.number);
    // A kind can only be loaded if it is listed here; its word is the one BandKindName gives,
    // which is also what the writer puts out, and case counts.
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
    // The kind is known before the body is read, and must be, because some attributes below are
    // accepted or refused by `band.kind`.
    readBlock(
        3,
        [&](const AttributeValues& v) {
          const std::string& key = v.key();
          if (key == "top") {
            v.expect(1);
            band.top = v.number(0);
          } else if (key == "height") {
            v.expect(1);
            band.height = v.number(0);
            if (band.height < 0) v.fail(UiText("TemplateBandHeight", "band height must not be negative"));
          } else if (key == "visible") {
            v.expect(1);
            band.visible = v.flag(0);
          } else if (key == "data") {
            v.expect(1);
            band.dataset = v.quoted(0);
          } else if (key == "row-count") {
            v.expect(1);
            band.rowCount = v.whole(0);
            // Both ends are allowed: 0 and 1000000 pass. The writer leaves out a 0.
            if (band.rowCount < 0 || band.rowCount > 1000000)
              v.fail(UiText("TemplateRowCount", "row-count out of range"));
          } else if (key == "condition") {
            v.expect(1);
            band.condition = v.quoted(0);
          } else if (key == "on-before-print") {
            v.expect(1);
            band.onBeforePrint = v.quoted(0);
          } else if (key == "child") {
            v.expect(1);
            band.child = v.quoted(0);
          } else if (key == "on-after-print") {
            v.expect(1);
            band.onAfterPrint = v.quoted(0);
          } else if (key == "outline-text") {
            if (band.kind != BandKind::GroupHeader)
              v.fail(FormatText(UiText("TemplateGroupHeaderOnly", "\"{1}\" is an attribute of group headers"),
                                {key}));
            v.expect(1);
            band.outlineText = v.quoted(0);
          } else if (key == "start-new-page" || key == "reprint-on-new-page" || key == "keep-together") {
            // These three belong to group headers, except that a column header may have
            // reprint-on-new-page too.
            bool column = band.kind == BandKind::ColumnHeader && key == "reprint-on-new-page";
            if (band.kind != BandKind::GroupHeader && !column)
              v.fail(FormatText(UiText("TemplateGroupHeaderOnly", "\"{1}\" is an attribute of group headers"),
                                {key}));
            v.expect(1);
            // Read once, then assigned to whichever field the key selects; the conditional below
            // yields the field itself, not a copy.
            bool on = v.flag(0);
            (key == "start-new-page"  ? band.startNewPage
             : key == "keep-together" ? band.keepTogether
                                      : band.reprintOnNewPage) = on;
          } else {
            v.fail(FormatText(UiText("TemplateUnknownAttribute", "unknown {1} attribute \"{2}\""),
                              {"band", key}));
          }
        },
        [&](const SourceLine& l) {
          auto [w, r] = SplitHead(l);
          if (!IsObjectWord(w))
            Fail(l.number, FormatText(UiText("TemplateExpectedBandItem",
                                             "expected a band attribute or an object, found \"{1}\""),
                                      {w}));
          if (band.objects.size() >= kMaxObjectsPerContainer)
            Fail(l.number, UiText("TemplateTooManyBandObjects", "too many objects in the band"));
          band.objects.push_back(readObject(4));
        });
    return band;
  }

  // An object's attributes are the rows of the property table.
  ReportObject readObject(int indent) {
    const SourceLine& head = lines_[pos_++];
    auto [headWord, rest] = SplitHead(head);
    const std::string word(headWord);  // lambdas below name it; a structured binding they cannot
    ReportObject o;
    // Callers let only the words of IsObjectWord through, so what remains at the end of this chain
    // is "memo".
    o.kind = word == "line"        ? ObjectKind::Line
             : word == "rectangle" ? ObjectKind::Rectangle
             : word == "barcode"   ? ObjectKind::Barcode
             : word == "picture"   ? ObjectKind::Picture
             : word == "crosstab"  ? ObjectKind::CrossTab
             : word == "chart"     ? ObjectKind::Chart
                                   : ObjectKind::Memo;
    o.name = singleName(head, rest);
    // Objects and bands draw on the same set of names, so an object cannot be called like a band.
    claimName(o.name, head.number);
    bool have_rect = false;
    // The keys listed at the end of this call may come several times and hold for every kind;
    // whether the kind has the key at all is decided by the row.
    readBlock(
        indent,
        [&](const AttributeValues& v) {
          // Three outcomes: no row means the key is unknown, a row without this kind means it
          // belongs to other objects, and a fitting row is used to read the values.
          const FileRow* row = FindFileRow(v.key(), o.kind);
          if (!row)
            v.fail(FormatText(UiText("TemplateUnknownAttribute", "unknown {1} attribute \"{2}\""),
                              {word, v.key()}));
          const ObjectAttribute& a = row->attribute;
          if (!a.has(o.kind))
            v.fail(FormatText(UiText("TemplateNotAnAttribute", "\"{1}\" is not an attribute of a {2}"),
                              {v.key(), word}));
          // Only a fixed number of values is checked here. Where a row allows a range, its `read`
          // is called without a check of the count.
          if (a.minValues == a.maxValues) v.expect(a.minValues);
          a.read(v, o);
          have_rect = have_rect || v.key() == "rect";
        },
        [&](const SourceLine& l) {
          // Objects do not nest, so any line in the body that is not an attribute is an error.
          Fail(l.number,
               FormatText(UiText("TemplateExpectedAttribute", "expected an attribute of {1} \"{2}\""),
                          {word, o.name}));
        },
        {"row", "column", "cell", "series"});
    // Reported at the object's head line, because there is no line of its own for something that
    // is absent.
    if (!have_rect)
      Fail(head.number, FormatText(UiText("TemplateNoRect", "{1} \"{2}\" has no \"rect\""), {word, o.name}));
    // An empty dataset text counts as missing. Columns are not required, only rows and cells.
    if (o.kind == ObjectKind::CrossTab &&
        (o.dataset.empty() || o.crossTab.rows.empty() || o.crossTab.cells.empty()))
      Fail(head.number, FormatText(UiText("TemplateCrossTabIncomplete",
                                          "crosstab \"{1}\" needs \"data\", a \"row\" and a \"cell\""),
                                   {o.name}));
    if (o.kind == ObjectKind::Chart &&
        (o.dataset.empty() || o.chart.category.expression.empty() || o.chart.series.empty()))
      Fail(head.number, FormatText(UiText("TemplateChartIncomplete",
                                          "chart \"{1}\" needs \"data\", a \"category\" and a \"series\""),
                                   {o.name}));
    return o;
  }
};

}  // namespace

// The Reader exists only within this expression and looks into `text` without copying it, so the
// text must stay unchanged until read() is done.
Template LoadTemplateFromText(std::string_view text) { return Reader(text).read(); }

// Writes from the Template alone, so comments and blank lines of a loaded file are not kept. The
// folder that LoadTemplateFromFile sets is not written either.
std::string SaveTemplateToText(const Template& tpl) {
  Writer w;
  w.line(0, kHeader);
  w.line(0, "report " + QuotedText(tpl.name));
  w.line(1, "script-language: " + QuotedText(tpl.scriptLanguage));
  for (const auto& d : tpl.datasets) w.line(1, "dataset: " + QuotedText(d));
  for (const auto& v : tpl.variables)
    w.line(1, "variable: " + QuotedText(v.name) + " " + QuotedText(v.expression));
  // Left out when empty, unlike script-language, which is written even then.
  if (!tpl.dataPage.empty()) w.line(1, "data-page: " + QuotedText(tpl.dataPage));
  if (!tpl.script.empty()) {
    w.line(1, "script:");
    std::size_t start = 0;
    // The piece after the last line feed is written too, even if it is empty. A script of "a" and
    // a line feed gives the lines |a and |, which readBlockText joins to the same text again.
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
  // The path is taken as UTF-8. Binary mode passes CR bytes through, which the reader needs to
  // tell the file's line ending.
  std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
  if (!in)
    throw Error(ErrorKind::Io,
                FormatText(UiText("TemplateCannotOpen", "cannot open report template \"{1}\""), {path}));
  std::string text;
  char buf[65536];
  // The last, shorter chunk makes read() report failure although bytes have arrived; gcount() lets
  // them in. The next attempt brings 0 bytes and ends the loop.
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    text.append(buf, static_cast<std::size_t>(in.gcount()));
    // Checked chunk by chunk, so that a huge file is given up after at most one buffer beyond the
    // limit instead of being read to its end.
    if (text.size() > kMaxTemplateBytes)
      throw Error(ErrorKind::Template,
                  FormatText(UiText("TemplateFileTooLarge", "report template \"{1}\" is too large"), {path}));
  }
  try {
    Template tpl = LoadTemplateFromText(text);
    // Known only when loading from a file; LoadTemplateFromText does not set it.
    tpl.folder = std::filesystem::u8path(path).parent_path().u8string();
    return tpl;
  } catch (const Error& e) {
    // Keeps the kind of the error and puts the path in front of the original message. Exceptions
    // of other types pass through unchanged.
    throw Error(e.kind(),
                FormatText(UiText("TemplateMalformed", "The report template \"{1}\" is malformed: {2}"),
                           {path, e.what()}));
  }
}

void SaveTemplateToFile(const Template& tpl, const std::string& path) {
  // Done before the file is opened, because opening empties an existing file; if building the text
  // throws, the old file is still whole.
  std::string text = SaveTemplateToText(tpl);
  // Binary mode keeps the LF endings as they are on Windows too, where text mode would turn them
  // into CR LF and a CR at the end of a script line could no longer be told apart.
  std::ofstream out(std::filesystem::u8path(path), std::ios::binary | std::ios::trunc);
  if (!out)
    throw Error(ErrorKind::Io,
                FormatText(UiText("TemplateCannotWrite", "cannot write report template \"{1}\""), {path}));
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Pushes out the buffered bytes now, so that a failed write, for example on a full disk, shows
  // in the check below; the destructor would not report it.
  out.flush();
  if (!out)
    throw Error(ErrorKind::Io,
                FormatText(UiText("TemplateCannotWrite", "cannot write report template \"{1}\""), {path}));
}

}  // namespace kw::report
