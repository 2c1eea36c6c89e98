/*
 * Turns a prepared report into tab-separated text and back. Saving walks a PageSource and appends
 * pictures, styles and pages to one string. Loading pulls lines through a Reader, whose parsers
 * throw with the current line number at the first bad field. The order of the sections matters:
 * styles name pictures by index and objects name styles, so the loader can check an index against
 * what it has already read. Both directions walk one column table for styles, which keeps their
 * order the same. The file forms wrap the text forms and add the path to errors.
 */
#include "report/pages/prepared_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "base/error.h"
#include "base/file_replace.h"
#include "base/ui_text.h"

namespace kw::report {
namespace {

// Keeps a record on one line: a raw tab or line feed in a text would otherwise be taken as the end
// of a field or record. Reader::text reverses it.
void Escape(std::string& out, std::string_view s) {
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
}

// Four decimals keep positions exact to far below a printer dot; no trailing zeros.
std::string Decimal(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.4f", v);
  std::string s = buf;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  // A tiny negative such as -0.00001 prints as "-0.0000" and is trimmed to "-0".
  if (s == "-0") s = "0";
  return s;
}

void Number(std::string& out, double v) { out += Decimal(v); }

[[noreturn]] void CannotWrite(const std::string& path) {
  throw Error(ErrorKind::Io,
              FormatText(UiText("PreparedCannotWrite", "cannot write prepared report \"{1}\""), {path}));
}

// Walks the text line by line without copying it. The fields it hands out are views into that
// text, which must outlive both them and the reader.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // Next line split at tabs; false at the end of the text.
  bool next(std::vector<std::string_view>& fields) {
    // A line feed at the very end of the text starts no further line, so no empty record follows
    // it.
    if (pos_ >= text_.size()) return false;
    ++line_;
    std::size_t end = text_.find('\n', pos_);
    std::string_view l = text_.substr(pos_, end == std::string_view::npos ? end : end - pos_);
    pos_ = end == std::string_view::npos ? text_.size() : end + 1;
    // Accepts CRLF line ends too. A carriage return that belongs to a text is written escaped, so
    // the one dropped here is not data.
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    fields.clear();
    std::size_t start = 0;
    for (;;) {
      std::size_t tab = l.find('\t', start);
      // Runs at least once, so even an empty line gives one empty field and callers may read
      // fields[0] whenever next() returned true.
      fields.push_back(l.substr(start, tab == std::string_view::npos ? tab : tab - start));
      if (tab == std::string_view::npos) break;
      start = tab + 1;
    }
    return true;
  }

  // `count` includes the tag itself, while the error names only the fields after it. Once it
  // returns, f[0] to f[count - 1] exist.
  void expect(std::vector<std::string_view>& f, std::string_view tag, std::size_t count) {
    if (!next(f)) failEnd(tag);
    if (f[0] != tag) failExpected(tag);
    if (f.size() != count) failFields(tag, count - 1);
  }

  // line_ counts the lines taken by next(), so the error names the line whose fields are being
  // parsed, starting at 1.
  [[noreturn]] void fail(const std::string& what) const {
    throw Error(ErrorKind::Template,
                FormatText(UiText("PreparedErrorAtLine", "prepared report, line {1}: {2}"),
                           {std::to_string(line_), what}));
  }
  [[noreturn]] void failEnd(std::string_view tag) const {
    fail(FormatText(UiText("PreparedUnexpectedEnd", "unexpected end of file, \"{1}\" expected"), {tag}));
  }
  [[noreturn]] void failExpected(std::string_view tag) const {
    fail(FormatText(UiText("PreparedExpected", "\"{1}\" expected"), {tag}));
  }
  [[noreturn]] void failFields(std::string_view tag, std::size_t fields) const {
    fail(FormatText(UiText("PreparedFieldCount", "\"{1}\" needs {2} fields"), {tag, std::to_string(fields)}));
  }

  double number(std::string_view s, double lo, double hi) const {
    // strtod needs a terminated string, which a view into the middle of the text is not.
    std::string t(s);
    char* end = nullptr;
    double v = t.empty() ? NAN : std::strtod(t.c_str(), &end);
    // Empty is tested first because `end` is still null then. Leftover characters as in "12px"
    // fail, and isfinite refuses the "inf" and "nan" that strtod accepts.
    if (t.empty() || *end != '\0' || !std::isfinite(v) || v < lo || v > hi)
      fail(FormatText(UiText("PreparedBadNumber", "\"{1}\" is no number between {2} and {3}"),
                      {t, Decimal(lo), Decimal(hi)}));
    return v;
  }

  // Takes plain digits only, so a sign, a blank or a fraction fails. `max` itself is allowed; a
  // caller that uses the result as an index must still compare it with the size of its list.
  std::size_t count(std::string_view s, std::size_t max) const {
    auto bad = [&] { fail(FormatText(UiText("PreparedBadCount", "bad count \"{1}\""), {s})); };
    if (s.empty() || s.size() > 10) bad();
    // Ten digits fit 64 bits; a 32-bit size_t would wrap before the bound is checked.
    std::uint64_t v = 0;
    for (char c : s) {
      if (c < '0' || c > '9') bad();
      v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (v > max)
      fail(FormatText(UiText("PreparedCountAboveLimit", "count {1} is above the limit {2}"),
                      {std::to_string(v), std::to_string(max)}));
    return static_cast<std::size_t>(v);
  }

  bool flag(std::string_view s) const {
    if (s != "0" && s != "1") fail(UiText("PreparedBadFlag", "0 or 1 expected"));
    return s == "1";
  }

  Color color(std::string_view s) const {
    // A double holds each 32-bit integer exactly, so the way through number() loses no bit of a
    // colour.
    return static_cast<Color>(number(s, 0, static_cast<double>(0xFFFFFFFFu)));
  }

  std::string text(std::string_view s) const {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (s[i] != '\\') {
        out += s[i];
        continue;
      }
      // Steps onto the character after the backslash; the loop's own increment then moves past the
      // pair, so an escaped backslash cannot start another escape.
      if (++i >= s.size()) fail(UiText("PreparedBackslashAtEnd", "backslash at the end of a text"));
      switch (s[i]) {
        case '\\': out += '\\'; break;
        case 't': out += '\t'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        default: fail(FormatText(UiText("PreparedUnknownEscape", "unknown escape \\{1}"), {s.substr(i, 1)}));
      }
    }
    return out;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t line_ = 0;
};

constexpr double kMaxCoord = 1e7;  // units; far beyond any paper

// Style kinds: memo, line, rectangle (barcodes are prepared as rectangles), picture, chart
// (its object's text holds its shapes; a cross-tab is prepared as memos).
char KindChar(ObjectKind k) {
  switch (k) {
    case ObjectKind::Line: return 'L';
    case ObjectKind::Rectangle:
    case ObjectKind::Barcode: return 'R';
    case ObjectKind::Picture: return 'P';
    case ObjectKind::Chart: return 'C';
    case ObjectKind::Memo:
    case ObjectKind::CrossTab: break;
  }
  return 'M';
}

// Leaves *k alone and returns false for an unknown letter.
bool ParseKindChar(char c, ObjectKind* k) {
  switch (c) {
    case 'M': *k = ObjectKind::Memo; return true;
    case 'L': *k = ObjectKind::Line; return true;
    case 'R': *k = ObjectKind::Rectangle; return true;
    case 'P': *k = ObjectKind::Picture; return true;
    case 'C': *k = ObjectKind::Chart; return true;
  }
  return false;
}

// A style line's columns after its kind, in their order in the file: the one list that the
// writer and the reader both walk. A picture's style adds its fit and picture after them.
struct StyleColumn {
  // Appends the bare field; the caller puts the tab before it.
  void (*write)(std::string& out, const PreparedStyle& s);
  // Gets the reader for its parsers and for errors that name the line. Both members are plain
  // function pointers, so the lambdas in the table cannot capture anything.
  void (*read)(const Reader& r, std::string_view field, PreparedStyle& s);
};

// The writer indexes these strings by the enum's value and LetterOf casts the position back, so
// the letters must stay in the order of the enumerators.
constexpr std::string_view kHAlignChars = "LCRJ";  // by HAlign
constexpr std::string_view kVAlignChars = "TCB";   // by VAlign

// The value whose letter the field is, by its place in `letters`.
template <typename E>
bool LetterOf(std::string_view letters, std::string_view field, E* out) {
  // The size test comes first, so field[0] is not read from an empty field. "R" in "LCRJ" is found
  // at 2 and becomes the enumerator with value 2.
  std::size_t i = field.size() == 1 ? letters.find(field[0]) : std::string_view::npos;
  if (i != std::string_view::npos) *out = static_cast<E>(i);
  return i != std::string_view::npos;
}

void Flag(std::string& out, bool v) { out += v ? '1' : '0'; }

// The order here is the file format: moving or inserting an entry changes what saved reports mean.
// Each pair must write and read the same member.
const StyleColumn kStyleColumns[] = {
    {[](std::string& out, const PreparedStyle& s) { Escape(out, s.name); },
     [](const Reader& r, std::string_view f, PreparedStyle& s) { s.name = r.text(f); }},
    {[](std::string& out, const PreparedStyle& s) {
       out += kHAlignChars[static_cast<std::size_t>(s.halign)];
     },
     [](const Reader& r, std::string_view f, PreparedStyle& s) {
       if (!LetterOf(kHAlignChars, f, &s.halign))
         r.fail(UiText("PreparedBadHAlign", "horizontal alignment L, C, R or J expected"));
     }},
    {[](std::string& out, const PreparedStyle& s) {
       out += kVAlignChars[static_cast<std::size_t>(s.valign)];
     },
     [](const Reader& r, std::string_view f, PreparedStyle& s) {
       if (!LetterOf(kVAlignChars, f, &s.valign))
         r.fail(UiText("PreparedBadVAlign", "vertical alignment T, C or B expected"));
     }},
    {[](std::string& out, const PreparedStyle& s) { Flag(out, s.wordWrap); },
     [](const Reader& r, std::string_view f, PreparedStyle& s) { s.wordWrap = r.flag(f); }},
    {[](std::string& out, const PreparedStyle& s) { out += std::to_string(s.fill); },
     [](const Reader& r, std::string_view f, PreparedStyle& s) { s.fill = r.color(f); }},
    {[](std::string& out, const PreparedStyle& s) {
       // Left, top, right, bottom: a frame with only left and top lines gives "1100".
       for (bool side : {s.frame.left, s.frame.top, s.frame.right, s.frame.bottom}) Flag(out, side);
     },
     [](const Reader& r, std::string_view f, PreparedStyle& s) {
       // Checked before the digits are taken, since substr throws its own exception for a start
       // beyond the end.
       if (f.size() != 4) r.fail(UiText("PreparedBadFrame", "four frame digits expected"));
       s.frame.left = r.flag(f.substr(0, 1));
       s.frame.top = r.flag(f.substr(1, 1));
       s.frame.right = r.flag(f.substr(2, 1));
       s.frame.bottom = r.flag(f.substr(3, 1));
     }},
    {[](std::string& out, const PreparedStyle& s) { Number(out, s.frame.width); },
     [](const Reader& r, std::string_view f, PreparedStyle& s) { s.frame.width = r.number(f, 0, 1000); }},
    {[](std::string& out, const PreparedStyle& s) { out += std::to_string(s.frame.color); },
     [](const Reader& r, std::string_view f, PreparedStyle& s) { s.frame.color = r.color(f); }},
    {[](std::string& out, const PreparedStyle& s) { Escape(out, s.font.name); },
     [](const Reader& r, std::string_view f, PreparedStyle& s) {
       s.font.name = r.text(f);
       // The limit holds for the name after its escapes are resolved, in bytes.
       if (s.font.name.size() > 255) r.fail(UiText("PreparedFontNameTooLong", "font name too long"));
     }},
    {[](std::string& out, const PreparedStyle& s) { Number(out, s.font.height); },
     [](const Reader& r, std::string_view f, PreparedStyle& s) { s.font.height = r.number(f, 0, 10000); }},
    {[](std::string& out, const PreparedStyle& s) { out += std::to_string(s.font.color); },
     [](const Reader& r, std::string_view f, PreparedStyle& s) { s.font.color = r.color(f); }},
    {[](std::string& out, const PreparedStyle& s) { Flag(out, s.font.bold); },
     [](const Reader& r, std::string_view f, PreparedStyle& s) { s.font.bold = r.flag(f); }},
    {[](std::string& out, const PreparedStyle& s) { Flag(out, s.font.italic); },
     [](const Reader& r, std::string_view f, PreparedStyle& s) { s.font.italic = r.flag(f); }},
};
// With the 13 columns above this is 15, so a picture's two extra fields are at 15 and 16.
constexpr std::size_t kStyleFields = 2 + std::size(kStyleColumns);  // "s", the kind, the columns

// Pictures are kept as their file's bytes in hex and decoded again, within the decoder's
// limits and a limit on all pixels together.
void readPictures(Reader& r, std::size_t count, PreparedReport& rep) {
  std::vector<std::string_view> f;
  std::uint64_t pixels = 0;
  for (std::size_t i = 0; i < count; ++i) {
    r.expect(f, "i", 2);
    std::string_view hex = f[1];
    // Two digits make a byte, so an odd length is cut off or damaged. The size is checked before
    // memory is reserved for it.
    if (hex.size() % 2 != 0 || hex.size() / 2 > kMaxPictureBytes)
      r.fail(UiText("PreparedBadPictureBytes", "bad picture bytes"));
    std::string bytes;
    bytes.reserve(hex.size() / 2);
    // Only lower-case digits count, as the writer produces them. Since fail() does not return, no
    // value is needed after it.
    auto digit = [&](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      r.fail(UiText("PreparedBadPictureBytes", "bad picture bytes"));
    };
    // "4d" gives 4 * 16 + 13 = 77. The even length checked above keeps k + 1 in range.
    for (std::size_t k = 0; k < hex.size(); k += 2)
      bytes += static_cast<char>(digit(hex[k]) * 16 + digit(hex[k + 1]));
    PreparedPicture p;
    try {
      p.image = DecodePicture(bytes);
    } catch (const Error& e) {
      // Thrown again through the reader so that a decoder's error also names the line.
      r.fail(e.what());
    }
    // Widened before multiplying, so the product is formed in 64 bits. The sum runs over all
    // pictures so far, and the load stops at the first that takes it over the limit.
    pixels += static_cast<std::uint64_t>(p.image.width) * static_cast<std::uint64_t>(p.image.height);
    if (pixels > kMaxPreparedPicturePixels)
      r.fail(UiText("PreparedTooManyPixels", "the pictures hold more pixels than the limit"));
    // The encoded bytes stay beside the decoded image because saving writes them out again
    // unchanged.
    p.bytes = std::move(bytes);
    rep.pictures.push_back(std::move(p));
  }
}

}  // namespace

std::string SavePreparedToText(const PageSource& report) {
  std::string out = "KWPREPARED\t1\n";
  // Left out when empty; the loader takes either "pictures" or "styles" after the first line.
  if (report.pictureCount() > 0) {
    out += "pictures\t" + std::to_string(report.pictureCount()) + "\n";
    static const char hex[] = "0123456789abcdef";
    for (std::uint32_t pi = 0; pi < report.pictureCount(); ++pi) {
      out += "i\t";
      // Read as unsigned, so a byte of 0x80 or more does not become a negative index into the
      // digits.
      for (unsigned char c : report.picture(pi).bytes) {
        out += hex[c >> 4];
        out += hex[c & 15];
      }
      out += '\n';
    }
  }
  out += "styles\t" + std::to_string(report.styleCount()) + "\n";
  for (std::uint32_t si = 0; si < report.styleCount(); ++si) {
    const PreparedStyle& s = report.style(si);
    out += "s\t";
    out += KindChar(s.kind);
    for (const StyleColumn& c : kStyleColumns) {
      out += '\t';
      c.write(out, s);
    }
    // Must follow the shared columns and match the loader's picture branch: fit first, then the
    // index, or "-" for none.
    if (s.kind == ObjectKind::Picture) {
      out += std::string("\t") + PictureFitName(s.fit) + "\t";
      out += s.picture == kNoPicture ? std::string("-") : std::to_string(s.picture);
    }
    out += '\n';
  }
  out += "pages\t" + std::to_string(report.pageCount()) + "\n";
  for (std::size_t pi = 0; pi < report.pageCount(); ++pi) {
    // Holding the shared pointer keeps the page alive while its objects are written, even if the
    // source drops it from a cache meanwhile.
    std::shared_ptr<const PreparedPage> kept = report.page(pi);
    const PreparedPage& p = *kept;
    out += "p\t";
    Number(out, p.width);
    out += '\t';
    Number(out, p.height);
    out += "\t" + std::to_string(p.objects.size()) + "\n";
    for (const PreparedObject& o : p.objects) {
      out += "o\t" + std::to_string(o.style);
      for (double v : {o.left, o.top, o.width, o.height}) {
        out += '\t';
        Number(out, v);
      }
      out += '\t';
      Escape(out, o.text.str());
      out += '\n';
    }
  }
  // Marks the text as complete; a file cut off after its last object would otherwise pass for a
  // whole one.
  out += "end\n";
  return out;
}

PreparedReport LoadPreparedFromText(std::string_view text) {
  if (text.size() > kMaxPreparedBytes)
    throw Error(ErrorKind::Template, UiText("PreparedTooLarge", "prepared report is too large"));
  Reader r(text);
  std::vector<std::string_view> f;
  if (!r.next(f) || f.size() != 2 || f[0] != "KWPREPARED")
    r.fail(UiText("PreparedNotAReport", "not a prepared report"));
  if (f[1] != "1")
    r.fail(FormatText(UiText("PreparedUnsupportedVersion", "unsupported version {1}"), {f[1]}));
  PreparedReport rep;
  PreparedTextPool texts;  // a loaded report shares its equal texts as a prepared one does
  // Reads one line ahead to see whether the optional pictures section is there. On both paths `f`
  // holds the "styles" line afterwards.
  if (!r.next(f)) r.failEnd("styles");
  if (f[0] == "pictures") {
    if (f.size() != 2) r.failFields("pictures", 1);
    readPictures(r, r.count(f[1], kMaxPreparedPictures), rep);
    if (!r.next(f)) r.failEnd("styles");
  }
  if (f[0] != "styles") r.failExpected("styles");
  if (f.size() != 2) r.failFields("styles", 1);
  std::size_t styles = r.count(f[1], kMaxPreparedStyles);
  rep.styles.reserve(styles);
  for (std::size_t i = 0; i < styles; ++i) {
    if (!r.next(f)) r.failEnd("s");
    if (f[0] != "s") r.failExpected("s");
    PreparedStyle s;
    // The kind is parsed before the field count is checked because the count depends on it: 15
    // fields, or 17 for a picture.
    if (f.size() < 2 || f[1].size() != 1 || !ParseKindChar(f[1][0], &s.kind))
      r.fail(UiText("PreparedBadKind", "object kind M, L, R or P expected"));
    std::size_t fields = s.kind == ObjectKind::Picture ? kStyleFields + 2 : kStyleFields;
    if (f.size() != fields) r.failFields("s", fields - 1);
    if (s.kind == ObjectKind::Picture) {
      if (!ParsePictureFit(f[kStyleFields], &s.fit))
        r.fail(UiText("PreparedBadFit", "picture fit stretch, aspect or center expected"));
      // For "-" the style keeps its default, kNoPicture.
      if (f[kStyleFields + 1] != "-") {
        std::size_t pic = r.count(f[kStyleFields + 1], kMaxPreparedPictures);
        if (pic >= rep.pictures.size())
          r.fail(FormatText(UiText("PreparedNoSuchPicture", "picture {1} does not exist"),
                            {std::to_string(pic)}));
        s.picture = static_cast<std::uint32_t>(pic);
      }
    }
    // Column c sits behind the tag and the kind, at 2 + c. The count check above guarantees that
    // each of these fields exists.
    for (std::size_t c = 0; c < std::size(kStyleColumns); ++c) kStyleColumns[c].read(r, f[2 + c], s);
    rep.styles.push_back(std::move(s));
  }
  r.expect(f, "pages", 2);
  std::size_t pages = r.count(f[1], kMaxPreparedPages);
  // The count is only a claim until the lines are read, so at most 4096 entries are reserved up
  // front; the vector grows beyond that as pages really arrive.
  rep.pages.reserve(std::min<std::size_t>(pages, 4096));
  for (std::size_t i = 0; i < pages; ++i) {
    r.expect(f, "p", 4);
    PreparedPage p;
    p.width = r.number(f[1], 1, kMaxCoord);
    p.height = r.number(f[2], 1, kMaxCoord);
    std::size_t objects = r.count(f[3], kMaxPreparedObjectsPerPage);
    p.objects.reserve(std::min<std::size_t>(objects, 4096));
    for (std::size_t k = 0; k < objects; ++k) {
      r.expect(f, "o", 7);
      PreparedObject o;
      std::size_t style = r.count(f[1], kMaxPreparedStyles);
      // With three styles, 0 to 2 pass. PreparedReport::styleOf indexes without a check, so a bad
      // index has to be stopped here.
      if (style >= rep.styles.size())
        r.fail(
            FormatText(UiText("PreparedNoSuchStyle", "style {1} does not exist"), {std::to_string(style)}));
      o.style = static_cast<std::uint32_t>(style);
      // Positions and sizes may be negative, unlike the page size, which is at least 1.
      o.left = r.number(f[2], -kMaxCoord, kMaxCoord);
      o.top = r.number(f[3], -kMaxCoord, kMaxCoord);
      o.width = r.number(f[4], -kMaxCoord, kMaxCoord);
      o.height = r.number(f[5], -kMaxCoord, kMaxCoord);
      // Escapes are resolved first, so the pool compares real texts. The objects share ownership
      // of the buffers and keep them after the pool is gone.
      o.text = texts.intern(r.text(f[6]));
      p.objects.push_back(std::move(o));
    }
    rep.pages.push_back(std::move(p));
  }
  if (!r.next(f) || f.size() != 1 || f[0] != "end") r.failExpected("end");
  return rep;
}

void SavePreparedToFile(const PageSource& report, const std::string& path) {
  // Beside the file and renamed over it: a failed write keeps the earlier report.
  std::error_code ec;
  // The whole text is built before the write starts, so an error while reading the pages leaves
  // the file at `path` untouched.
  if (!WriteFileReplacing(std::filesystem::u8path(path), SavePreparedToText(report), ec)) CannotWrite(path);
}

PreparedReport LoadPreparedFromFile(const std::string& path) {
  // Binary mode keeps the bytes as they are on Windows too; the reader deals with CRLF itself.
  std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
  if (!in)
    throw Error(ErrorKind::Io,
                FormatText(UiText("PreparedCannotOpen", "cannot open prepared report \"{1}\""), {path}));
  std::string text;
  char buf[65536];
  // The last, partly filled read reports failure, yet its bytes count. A file of 70000 bytes gives
  // 65536, then 4464, then 0, which ends the loop.
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    text.append(buf, static_cast<std::size_t>(in.gcount()));
    // Tested after each block, so an oversized file is given up at most one block past the limit
    // instead of being read whole.
    if (text.size() > kMaxPreparedBytes)
      throw Error(ErrorKind::Template,
                  FormatText(UiText("PreparedFileTooLarge", "prepared report \"{1}\" is too large"), {path}));
  }
  try {
    return LoadPreparedFromText(text);
  } catch (const Error& e) {
    // Keeps the kind of the error and puts the path before its message, which already names the
    // line.
    throw Error(e.kind(), FormatText(UiText("PreparedErrorInFile", "{1}: {2}"), {path, e.what()}));
  }
}

}  // namespace kw::report
