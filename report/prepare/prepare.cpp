#include "report/prepare/prepare.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string_view>
#include <type_traits>
#include <unordered_map>

#include "base/datetime.h"
#include "base/digest.h"
#include "base/error.h"
#include "base/text.h"
#include "base/ui_text.h"
#include "report/model/properties.h"
#include "report/model/template_file.h"
#include "report/objects/barcode.h"
#include "report/script/script.h"
#include "report/script/script_aggregates.h"

namespace kw::report {

// A long report holds millions of objects: keep them small.
static_assert(sizeof(PreparedObject) <= 32, "prepared objects grew");

namespace {

// Positions and heights are sums of doubles: what ends within this of a limit is at the limit.
constexpr double kLayoutSlack = 1e-6;

// Counts one level of a nesting (variables through variables, child bands) for as long as
// it lives.
class DepthGuard {
 public:
  explicit DepthGuard(int& depth) : depth_(depth) { ++depth_; }
  ~DepthGuard() { --depth_; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;

 private:
  int& depth_;
};

double ClockNow() {
  std::time_t t = std::time(nullptr);
  std::tm tm = *std::localtime(&t);  // the plug-in runs one report at a time on one thread
  DateParts p;
  p.year = tm.tm_year + 1900;
  p.month = tm.tm_mon + 1;
  p.day = tm.tm_mday;
  p.hour = tm.tm_hour;
  p.minute = tm.tm_min;
  p.second = tm.tm_sec;
  return EncodeDateTime(p);
}

bool ContainsNoCase(const std::string& haystack, const std::string& lower_needle) {
  return AsciiLower(haystack).find(lower_needle) != std::string::npos;
}

bool UsesTotalPages(const Template& t) {
  const std::string key = "totalpages";
  if (ContainsNoCase(t.script, key)) return true;
  for (const auto& v : t.variables)
    if (ContainsNoCase(v.expression, key)) return true;
  for (const auto& p : t.pages) {
    for (const auto& o : p.objects)
      if (ContainsNoCase(o.text, key)) return true;
    for (const auto& b : p.bands) {
      if (ContainsNoCase(b.condition, key)) return true;
      for (const auto& o : b.objects)
        if (ContainsNoCase(o.text, key)) return true;
    }
  }
  return false;
}

// A prepared style holds the styled rows of the property table, and its object's kind.
bool SameStyle(const PreparedStyle& s, const ReportObject& o) {
  bool same = s.kind == o.kind;
  ForEachObjectProperty([&](auto styled, const PropertyInfo&, auto field) {
    if constexpr (decltype(styled)::value) same = same && field(s) == field(o);
  });
  return same;
}

std::size_t HashOf(const std::string& v) { return std::hash<std::string>()(v); }
std::size_t HashOf(double v) { return std::hash<double>()(v); }
std::size_t HashOf(const Frame& f) {
  return std::size_t(f.left) | std::size_t(f.top) << 1 | std::size_t(f.right) << 2 |
         std::size_t(f.bottom) << 3;
}
template <typename T>
std::size_t HashOf(T v) {
  static_assert(std::is_integral_v<T> || std::is_enum_v<T>);
  return static_cast<std::size_t>(v);
}

std::size_t HashStyle(const ReportObject& o) {
  std::size_t h = static_cast<std::size_t>(o.kind);
  ForEachObjectProperty([&](auto styled, const PropertyInfo&, auto field) {
    if constexpr (decltype(styled)::value) h ^= HashOf(field(o)) + 0x9e3779b9u + (h << 6) + (h >> 2);
  });
  return h;
}

PreparedStyle StyleFrom(const ReportObject& o) {
  PreparedStyle s;
  s.kind = o.kind;
  ForEachObjectProperty([&](auto styled, const PropertyInfo&, auto field) {
    if constexpr (decltype(styled)::value) field(s) = field(o);
  });
  return s;
}

std::string Lower(const std::string& s) { return AsciiLower(s); }

// Widths of characters for laying out growing memos, without the printer's font at hand:
// a Latin character takes half the font's height, any other (CJK) a full square. Lines
// are the font's height apart. Renderers draw the same text within the measured height.
double CharWidth(char32_t c, double height) { return c < 0x80 ? height * 0.5 : height; }

// The memo's text as the lines it takes in `width`: breaks at "\n", and with word wrap at
// the last blank that fits, or inside a word longer than the line. The empty text takes
// no line.
std::vector<std::string> WrapText(const std::string& text, double height, double width, bool wrap) {
  std::vector<std::string> lines;
  if (text.empty()) return lines;
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find('\n', start);
    std::string para = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!para.empty() && para.back() == '\r') para.pop_back();
    if (!wrap) {
      lines.push_back(para);
    } else {
      // Walk the code points; remember the last blank as the preferred break.
      std::size_t line_start = 0, i = 0, blank = std::string::npos;
      double x = 0;
      while (i < para.size()) {
        unsigned char b = static_cast<unsigned char>(para[i]);
        std::size_t len = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        len = std::min(len, para.size() - i);
        char32_t c = b < 0x80 ? b : 0x100;
        double w = CharWidth(c, height);
        if (x + w > width + 1e-9 && i > line_start) {
          std::size_t cut = blank != std::string::npos && blank > line_start ? blank : i;
          lines.push_back(para.substr(line_start, cut - line_start));
          line_start = cut;
          while (line_start < para.size() && para[line_start] == ' ') ++line_start;
          i = line_start;
          x = 0;
          blank = std::string::npos;
          continue;
        }
        if (para[i] == ' ') blank = i;
        x += w;
        i += len;
      }
      if (line_start < para.size() || para.empty()) lines.push_back(para.substr(line_start));
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
  return out;
}

// The bytes of a picture file named relative to `folder` (or absolute); false when it
// cannot be read or is larger than a picture may be.
bool ReadPictureFile(const std::string& folder, const std::string& name, std::string* bytes) {
  std::filesystem::path path = std::filesystem::u8path(name);
  if (path.is_relative() && !folder.empty()) path = std::filesystem::u8path(folder) / path;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  char buf[65536];
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    bytes->append(buf, static_cast<std::size_t>(in.gcount()));
    if (bytes->size() > kMaxPictureBytes) return false;
  }
  return true;
}

// One pass over the template.
class Run : public ScriptHost {
 public:
  Run(const Template& tpl, const PrepareOptions& options, double run_start, int total_pages,
      AggregateFinals& finals, PageSink& sink)
      : tpl_(tpl), options_(options), runStart_(run_start), totalPages_(total_pages), sink_(sink) {
    for (auto& page : tpl_.pages) {
      for (auto& o : page.objects) objects_.emplace(Lower(o.name), &o);
      for (auto& b : page.bands) {
        bands_.emplace(Lower(b.name), &b);
        for (auto& o : b.objects) objects_.emplace(Lower(o.name), &o);
      }
    }
    try {
      program_ = ParseScript(tpl_.script);
    } catch (const Error& e) {
      throw ScriptError::Within(e, ScriptScope::Script);
    }
    engine_ = std::make_unique<ScriptEngine>(program_, *this, runStart_);
    aggregates_ = std::make_unique<ReportAggregates>(tpl_, program_, *engine_, finals);
    engine_->useAggregates(aggregates_.get());
  }

  // Returns the number of pages.
  std::size_t execute() {
    try {
      engine_->runMain();
    } catch (const Error& e) {
      throw ScriptError::Within(e, ScriptScope::MainBlock);
    }
    for (auto& page : tpl_.pages) runPage(page);
    handOverOutline(pagesSent_);
    sink_.finish();
    return pagesSent_;
  }

  // ---- ScriptHost

  bool getVariable(const std::string& name, Value& out) override {
    if (Dataset* ds = currentDs_ ? currentDs_ : firstDataset()) {
      int idx = ds->fieldIndex(name);
      if (idx >= 0) {
        out = ds->eof() ? Value() : ds->fieldValue(idx);
        return true;
      }
    }
    if (EqualsNoCase(name, "Date")) return out = Value::DateTime(std::floor(runStart_)), true;
    if (EqualsNoCase(name, "Time")) return out = Value::DateTime(runStart_ - std::floor(runStart_)), true;
    if (EqualsNoCase(name, "Page")) return out = Value::Int(pageNo_), true;
    if (EqualsNoCase(name, "TotalPages")) return out = Value::Int(totalPages_), true;
    if (EqualsNoCase(name, "Line")) return out = Value::Int(line_), true;
    if (options_.getValue) {
      Value v;
      if (options_.getValue(name, v)) {
        out = std::move(v);
        return true;
      }
    }
    for (const auto& var : tpl_.variables) {
      if (!EqualsNoCase(var.name, name)) continue;
      if (varDepth_ > 16)
        throw Error(ErrorKind::Script,
                    FormatText(UiText("ReportVariableLoop", "variable '{1}' refers to itself"), {name}));
      auto& cached = variableExprs_[Lower(var.name)];
      if (cached.empty()) {
        try {
          cached = ParseExpression(var.expression);
        } catch (const Error& e) {
          throw ScriptError::Within(e, ScriptScope::Variable, var.name);
        }
      }
      DepthGuard nested(varDepth_);
      out = engine_->evaluate(cached);
      return true;
    }
    return false;
  }

  Value getField(const std::string& dataset, const std::string& field) override {
    Dataset* ds = findDataset(dataset);
    if (!ds)
      throw Error(ErrorKind::Script,
                  FormatText(UiText("ReportUnknownDataset", "unknown dataset '{1}'"), {dataset}));
    int idx = ds->fieldIndex(field);
    if (idx < 0)
      throw Error(
          ErrorKind::Script,
          FormatText(UiText("ReportUnknownField", "dataset '{1}' has no field '{2}'"), {dataset, field}));
    return ds->eof() ? Value() : ds->fieldValue(idx);
  }

  bool getProperty(const std::vector<std::string>& path, Value& out) override {
    std::string prop = PropertyName(path);
    auto it = objects_.find(Lower(path[0]));
    if (it != objects_.end()) {
      ReportObject& o = *it->second;
      if (prop == "text" || prop == "memo" || prop == "memo.text") return out = Value::Text(o.text), true;
      if (prop == "visible") return out = Value::Bool(o.visible), true;
      if (prop == "name") return out = Value::Text(o.name), true;
      if (prop == "left") return out = Value::Float(o.left), true;
      if (prop == "top") return out = Value::Float(o.top), true;
      if (prop == "width") return out = Value::Float(o.width), true;
      if (prop == "height") return out = Value::Float(o.height), true;
      if (prop == "font.color") return out = Value::Int(o.font.color), true;
      if (prop == "font.name") return out = Value::Text(o.font.name), true;
      if (prop == "font.size") return out = Value::Float(o.font.height * 72.0 / 96.0), true;
      if (prop == "font.height") return out = Value::Float(o.font.height), true;
      if (prop == "font.bold") return out = Value::Bool(o.font.bold), true;
      if (prop == "font.italic") return out = Value::Bool(o.font.italic), true;
      if (prop == "color" || prop == "fill.color") return out = Value::Int(o.fill), true;
      if (prop == "frame.color") return out = Value::Int(o.frame.color), true;
      if (prop == "frame.width") return out = Value::Float(o.frame.width), true;
      if (prop == "halign") return out = Value::Int(static_cast<int>(o.halign)), true;
      if (prop == "valign") return out = Value::Int(static_cast<int>(o.valign)), true;
      if (prop == "wordwrap") return out = Value::Bool(o.wordWrap), true;
      if (prop == "datafield") return out = Value::Text(o.field), true;
      throw UnknownProperty(path);
    }
    auto bt = bands_.find(Lower(path[0]));
    if (bt == bands_.end()) return false;
    Band& b = *bt->second;
    if (prop == "visible") return out = Value::Bool(b.visible), true;
    if (prop == "height") return out = Value::Float(b.height), true;
    if (prop == "name") return out = Value::Text(b.name), true;
    throw UnknownProperty(path);
  }

  bool setProperty(const std::vector<std::string>& path, const Value& v) override {
    std::string prop = PropertyName(path);
    auto it = objects_.find(Lower(path[0]));
    if (it != objects_.end()) {
      ReportObject& o = *it->second;
      if (prop == "text" || prop == "memo" || prop == "memo.text") return o.text = v.asText(), true;
      if (prop == "visible") return o.visible = v.asBool(), true;
      if (prop == "left") return o.left = Coordinate(v), true;
      if (prop == "top") return o.top = Coordinate(v), true;
      if (prop == "width") return o.width = Coordinate(v), true;
      if (prop == "height") return o.height = Coordinate(v), true;
      if (prop == "font.color") return o.font.color = ColorOf(v), true;
      if (prop == "font.name") return o.font.name = v.asText(), true;
      if (prop == "font.size") return o.font.height = Positive(v.asFloat() * 96.0 / 72.0), true;
      if (prop == "font.height") return o.font.height = Positive(v.asFloat()), true;
      if (prop == "font.bold") return o.font.bold = v.asBool(), true;
      if (prop == "font.italic") return o.font.italic = v.asBool(), true;
      if (prop == "color" || prop == "fill.color") return o.fill = ColorOf(v), true;
      if (prop == "frame.color") return o.frame.color = ColorOf(v), true;
      if (prop == "frame.width") return o.frame.width = Positive(v.asFloat()), true;
      if (prop == "halign") {
        std::int64_t a = v.asInt();
        if (a < 0 || a > 3)
          throw Error(ErrorKind::Script,
                      FormatText(UiText("ReportAlignRange", "{1} out of range"), {"HAlign"}));
        o.halign = static_cast<HAlign>(a);
        return true;
      }
      if (prop == "valign") {
        std::int64_t a = v.asInt();
        if (a < 0 || a > 2)
          throw Error(ErrorKind::Script,
                      FormatText(UiText("ReportAlignRange", "{1} out of range"), {"VAlign"}));
        o.valign = static_cast<VAlign>(a);
        return true;
      }
      if (prop == "wordwrap") return o.wordWrap = v.asBool(), true;
      throw UnknownProperty(path);
    }
    auto bt = bands_.find(Lower(path[0]));
    if (bt == bands_.end()) return false;
    Band& b = *bt->second;
    if (prop == "visible") return b.visible = v.asBool(), true;
    if (prop == "height") return b.height = Coordinate(v), true;
    throw UnknownProperty(path);
  }

 private:
  Template tpl_;  // the run's own copy: the script changes it
  const PrepareOptions& options_;
  double runStart_;
  int totalPages_;
  ScriptProgram program_;
  std::unique_ptr<ScriptEngine> engine_;
  std::unique_ptr<ReportAggregates> aggregates_;
  std::unordered_map<std::string, ReportObject*> objects_;
  std::unordered_map<std::string, Band*> bands_;
  std::unordered_map<std::string, Expression> variableExprs_;
  std::unordered_map<std::string, MemoText> memoTexts_;
  std::unordered_map<std::string, Expression> conditions_;
  std::unordered_map<const void*, std::uint32_t> lastStyle_;
  std::unordered_multimap<std::size_t, std::uint32_t> stylesByHash_;
  PreparedTextPool texts_;
  std::unordered_map<std::string, std::uint32_t> pictureFiles_;
  // Every distinct picture bytes seen, by digest: its index, or kNoPicture for one that
  // prints as its frame. Only the sink holds a kept picture's bytes.
  std::map<Sha256Digest, std::uint32_t> picturesByDigest_;
  std::size_t picturePixels_ = 0;  // of the pictures kept so far
  int varDepth_ = 0;               // nesting of variables evaluated through other variables
  double bandPrinted_ = 0;         // height of the last band printed on its (last) page
  int childDepth_ = 0;             // nesting of child bands printed after their parents

  // The page being laid out (pages hands over each finished page), every style (few, and
  // needed to share them), and the outline entries not yet handed over.
  PreparedReport out_;
  PageSink& sink_;
  std::size_t pagesSent_ = 0, stylesSent_ = 0, outlineSent_ = 0, picturesSent_ = 0;
  Dataset* currentDs_ = nullptr;
  int pageNo_ = 0;
  int line_ = 0;
  double y_ = 0;           // next band's top, units from the paper's top
  double contentTop_ = 0;  // y_ right after the page's headers
  double bottom_ = 0;      // lowest y_ that bands may reach (above the page footer)
  ReportPage* page_ = nullptr;
  bool firstPageOfReport_ = true;
  // Group headers of the master band being run, and how many of their groups are open:
  // the headers that a new page prints again.
  std::vector<Band*> groups_;
  std::vector<Band*> columnHeaders_;  // of the master band being run
  std::size_t openGroups_ = 0;
  // Columns: while the data bands run, they flow down column `column_` from `columnTop_`;
  // `columnsBottom_` is the lowest any column of the page reached.
  bool inColumns_ = false;
  int column_ = 0;
  double columnTop_ = 0, columnsBottom_ = 0;
  // Printed output that a page break moves along to the next page instead of leaving it
  // at this page's foot: from a group header to its first row, or a whole group kept
  // together. Moved at most once.
  struct KeptSpan {
    bool on = false;
    std::size_t level = 0;  // the group whose header starts it
    std::size_t page = 0, object = 0, outline = 0;
    double top = 0;
  } kept_;

  static std::string PropertyName(const std::vector<std::string>& path) {
    std::string p;
    for (std::size_t i = 1; i < path.size(); ++i) p += (i > 1 ? "." : "") + Lower(path[i]);
    return p;
  }
  static Error UnknownProperty(const std::vector<std::string>& path) {
    std::string joined;
    for (std::size_t i = 1; i < path.size(); ++i) joined += (i > 1 ? "." : "") + path[i];
    return Error(ErrorKind::Script, FormatText(UiText("ReportUnknownProperty", "'{1}' has no property '{2}'"),
                                               {path[0], joined}));
  }
  static double Coordinate(const Value& v) {
    double d = v.asFloat();
    if (!(std::fabs(d) <= 1e6))
      throw Error(ErrorKind::Script, UiText("ReportPositionRange", "position or size out of range"));
    return d;
  }
  static double Positive(double d) {
    if (!(d > 0 && d <= 1e4)) throw Error(ErrorKind::Script, UiText("ReportSizeRange", "size out of range"));
    return d;
  }
  static Color ColorOf(const Value& v) {
    std::int64_t c = v.asInt();
    if (c < 0 || c > 0x1FFFFFFF)
      throw Error(ErrorKind::Script, UiText("ReportColourRange", "colour out of range"));
    return static_cast<Color>(c);
  }

  Dataset* findDataset(const std::string& name) const {
    for (const auto& d : options_.datasets)
      if (d.dataset && EqualsNoCase(d.name, name)) return d.dataset;
    return nullptr;
  }
  Dataset* firstDataset() const {
    for (const auto& d : options_.datasets)
      if (d.dataset) return d.dataset;
    return nullptr;
  }

  std::vector<Band*> bandsOf(ReportPage& page, BandKind kind) {
    std::vector<Band*> out;
    for (auto& b : page.bands)
      if (b.kind == kind) out.push_back(&b);
    std::stable_sort(out.begin(), out.end(), [](const Band* a, const Band* b) { return a->top < b->top; });
    return out;
  }

  // ---- layout

  void runPage(ReportPage& page) {
    page_ = &page;
    auto titles = bandsOf(page, BandKind::ReportTitle);
    auto groups = bandsOf(page, BandKind::GroupHeader);
    auto masters = bandsOf(page, BandKind::MasterData);
    auto footers = bandsOf(page, BandKind::GroupFooter);
    auto summaries = bandsOf(page, BandKind::ReportSummary);
    auto column_footers = bandsOf(page, BandKind::ColumnFooter);
    (void)titles;
    startPage();
    beginColumns();
    for (std::size_t m = 0; m < masters.size(); ++m) {
      columnHeaders_ = bandsOf(page, BandKind::ColumnHeader);
      for (Band* b : columnHeaders_) printBand(*b);
      runMaster(*masters[m], m == 0 ? groups : std::vector<Band*>{}, m == 0 ? footers : std::vector<Band*>{});
      columnHeaders_.clear();
      for (Band* b : column_footers) printBand(*b);
    }
    endColumns();
    currentDs_ = nullptr;
    for (Band* b : summaries) printBand(*b);
    endPage();
  }

  void runMaster(Band& master, const std::vector<Band*>& groups, const std::vector<Band*>& footers) {
    Dataset* ds = nullptr;
    if (!master.dataset.empty()) {
      ds = findDataset(master.dataset);
      if (!ds)
        throw Error(ErrorKind::Template,
                    FormatText(UiText("ReportDatasetMissing",
                                      "band '{1}' uses dataset '{2}', which the run does not provide"),
                               {master.name, master.dataset}));
    }
    currentDs_ = ds;
    line_ = 0;
    groups_ = groups;
    openGroups_ = 0;
    std::vector<std::string> keys(groups.size());
    bool first = true;
    // Footer j closes the group of header n-1-j: the innermost footer sits highest.
    auto print_footers = [&](std::size_t from_level) {
      for (std::size_t j = 0; j < footers.size(); ++j) {
        if (j >= groups.size()) break;
        std::size_t level = groups.size() - 1 - j;
        if (level >= from_level) printBand(*footers[j]);
      }
      aggregates_->groupsEnded(groups, footers, from_level);
    };
    auto one_row = [&] {
      ThrowIfCancelled(options_.cancel);
      if (options_.progress) options_.progress->rows.fetch_add(1, std::memory_order_relaxed);
      ++line_;
      std::size_t changed = groups.size();
      std::vector<std::string> now(groups.size());
      for (std::size_t i = 0; i < groups.size(); ++i) {
        now[i] = conditionText(*groups[i]);
        if (changed == groups.size() && (first || now[i] != keys[i])) changed = i;
      }
      if (!first && changed < groups.size()) print_footers(changed);
      if (changed < groups.size()) openGroups(changed, now);
      keys = std::move(now);
      first = false;
      printBand(master);
      if (kept_.on && !keepingTogether()) kept_.on = false;
    };
    if (ds) {
      for (ds->first(); !ds->eof(); ds->next()) one_row();
    } else {
      for (int i = 0; i < master.rowCount; ++i) one_row();
    }
    if (!first) print_footers(0);
    kept_.on = false;
    groups_.clear();
    openGroups_ = 0;
  }

  // Prints the headers of the groups from `level` in, which begin with the current row.
  void openGroups(std::size_t level, const std::vector<std::string>& values) {
    openGroups_ = level;
    // A group kept together that is still open keeps its span; otherwise the span starts
    // at the first new header.
    if (!(kept_.on && kept_.level < level)) kept_.on = false;
    for (std::size_t i = level; i < groups_.size(); ++i) {
      Band& header = *groups_[i];
      if (header.startNewPage && header.visible && (y_ > contentTop_ + kLayoutSlack || column_ > 0)) {
        kept_.on = false;
        breakPage(true);
      }
      if (!kept_.on)
        kept_ = KeptSpan{
            true, i, pageIndex(), out_.pages.back().objects.size(), outlineSent_ + out_.outline.size(), y_};
      std::size_t page = pageIndex(), from = out_.pages.back().objects.size();
      if (printBand(header)) {
        std::string label = header.outlineText.empty()
                                ? outlineLabel(header, page == pageIndex() ? from : 0, values[i])
                                : outlineText(header);
        out_.outline.push_back({std::move(label), static_cast<int>(i), pageIndex(), y_ - bandPrinted_});
      }
      openGroups_ = i + 1;
    }
  }

  // The outline's text the template gives a group header, on one line.
  std::string outlineText(const Band& header) {
    std::string text;
    try {
      text = evaluatedText(header.outlineText, DisplayFormat{});
    } catch (const Error& e) {
      throw ScriptError::Within(e, ScriptScope::OutlineText, header.name);
    }
    return OneLine(text);
  }

  // A text of several lines as one line for the outline: each line end a space.
  static std::string OneLine(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
      out += text[i] == '\r' || text[i] == '\n' ? ' ' : text[i];
    }
    return Trim(out);
  }

  // The outline's text for a header just printed from object `from` of the last page: what
  // its first memo (top, then left) shows, a memo of a data field before any other, since
  // captions and dates in a header read the same in every group; the group's joined key
  // when the header shows no text.
  std::string outlineLabel(const Band& header, std::size_t from, const std::string& key) const {
    const auto& objects = out_.pages.back().objects;
    const PreparedObject* best = nullptr;
    bool bestData = false;
    std::vector<std::string> shown;  // the texts of the header's data fields
    for (std::size_t i = from; i < objects.size(); ++i) {
      const PreparedObject& o = objects[i];
      const PreparedStyle& style = out_.styles[o.style];
      if (style.kind != ObjectKind::Memo || IsBlank(o.text.str())) continue;
      auto t = std::find_if(header.objects.begin(), header.objects.end(),
                            [&](const ReportObject& r) { return r.name == style.name; });
      if (t == header.objects.end()) continue;  // a child band's
      bool data = !t->field.empty();
      if (data) shown.push_back(o.text.str());
      if (!best || data > bestData ||
          (data == bestData && (o.top < best->top || (o.top == best->top && o.left < best->left)))) {
        best = &o;
        bestData = data;
      }
    }
    if (!best) return key;
    std::string text = OneLine(best->text.str());
    // A key joined from more than the header shows (an employee and a date, with only the
    // employee printed) would give neighbouring groups one label: what is left of the key
    // after the shown data fields that begin it follows the label.
    std::string rest = key;
    for (bool cut = true; cut;) {
      cut = false;
      for (const std::string& part : shown)
        if (!rest.empty() && rest.compare(0, part.size(), part) == 0) {
          rest.erase(0, part.size());
          cut = true;
        }
    }
    rest = Trim(rest);
    if (rest.size() < key.size() && !rest.empty() && text.find(rest) == std::string::npos) text += " " + rest;
    return text;
  }

  bool keepingTogether() const {
    for (std::size_t i = 0; i < openGroups_ && i < groups_.size(); ++i)
      if (groups_[i]->keepTogether) return true;
    return false;
  }

  std::string conditionText(const Band& group) {
    if (group.condition.empty()) return {};
    auto& e = conditions_[group.condition];
    try {
      if (e.empty()) e = ParseExpression(group.condition);
      return engine_->evaluate(e).asText();
    } catch (const Error& err) {
      throw ScriptError::Within(err, ScriptScope::Condition, group.name);
    }
  }

  void startPage(std::size_t reprint = 0) {
    ThrowIfCancelled(options_.cancel);
    if (pagesSent_ + out_.pages.size() >= options_.maxPages)
      throw Error(ErrorKind::Template,
                  FormatText(UiText("ReportTooManyPages", "the report has more than {1} pages"),
                             {std::to_string(options_.maxPages)}));
    ++pageNo_;
    PreparedPage p;
    p.width = page_->widthUnits();
    p.height = page_->heightUnits();
    out_.pages.push_back(std::move(p));
    double footer = 0;
    for (const auto& b : page_->bands)
      if (b.kind == BandKind::PageFooter && b.visible) footer += b.height;
    bottom_ = page_->heightUnits() - MmToUnits(page_->marginBottom) - footer;
    y_ = MmToUnits(page_->marginTop);
    contentTop_ = y_;
    column_ = 0;
    columnsBottom_ = 0;
    printOverlays();
    double left = MmToUnits(page_->marginLeft);
    for (const auto& o : page_->objects) emit(o, left, y_);
    // The report title comes first, above the first page header. Neither may break the
    // page it starts.
    if (firstPageOfReport_) {
      firstPageOfReport_ = false;
      for (Band* b : bandsOf(*page_, BandKind::ReportTitle)) printBand(*b, false);
    }
    for (Band* b : bandsOf(*page_, BandKind::PageHeader)) printBand(*b, false);
    for (Band* b : columnHeaders_)
      if (b->reprintOnNewPage) printBand(*b, false);
    for (std::size_t i = 0; i < reprint && i < groups_.size(); ++i)
      if (groups_[i]->reprintOnNewPage) printBand(*groups_[i], false);
    contentTop_ = y_;
    columnTop_ = y_;
  }

  // Ends the page (or, with columns, the column) and starts the next; a kept span that
  // does not start the page moves along, below the headers that the new page prints again.
  void breakPage(bool new_page = false) {
    if (!new_page && nextColumn()) return;
    if (!kept_.on || kept_.page != pageIndex() || kept_.top <= contentTop_ + kLayoutSlack) {
      endPage();
      startPage(openGroups_);
      return;
    }
    kept_.on = false;
    auto& objects = out_.pages.back().objects;
    std::vector<PreparedObject> moved(std::make_move_iterator(objects.begin() + kept_.object),
                                      std::make_move_iterator(objects.end()));
    objects.erase(objects.begin() + kept_.object, objects.end());
    double height = y_ - kept_.top;
    double dx = -columnLeft();  // from its column to the new page's first
    endPage();
    startPage(std::min(openGroups_, kept_.level));
    double dy = y_ - kept_.top;
    for (auto& o : moved) {
      o.left = static_cast<float>(o.left + dx);
      o.top = static_cast<float>(o.top + dy);
      out_.pages.back().objects.push_back(std::move(o));
    }
    for (std::size_t i = kept_.outline - outlineSent_; i < out_.outline.size(); ++i) {
      out_.outline[i].page = pageIndex();
      out_.outline[i].top += dy;
    }
    y_ += height;
  }

  void endPage() {
    y_ = bottom_;
    for (Band* b : bandsOf(*page_, BandKind::PageFooter)) printBand(*b, false);
    handOverPage();
  }

  // ---- handing pages over

  std::size_t pageIndex() const { return pagesSent_ + out_.pages.size() - 1; }

  // The page just ended can no longer change (a kept span moves only off the page being
  // laid out): to the sink, with the styles it may use and the outline of earlier pages.
  void handOverPage() {
    // The run finds a picture again by its digest; the sink takes its bytes and image.
    for (; picturesSent_ < out_.pictures.size(); ++picturesSent_)
      sink_.addPicture(std::move(out_.pictures[picturesSent_]));
    for (; stylesSent_ < out_.styles.size(); ++stylesSent_) sink_.addStyle(out_.styles[stylesSent_]);
    std::size_t index = pageIndex();
    PreparedPage& page = out_.pages.back();
    page.objects.shrink_to_fit();  // in-memory reports keep many finished pages
    sink_.addPage(std::move(page));
    out_.pages.clear();
    ++pagesSent_;
    if (options_.progress) options_.progress->pages.store(pagesSent_, std::memory_order_relaxed);
    // Entries on the page just ended may still move with a kept span onto the next one.
    handOverOutline(index);
  }

  // Hands over the outline entries on pages before `page`.
  void handOverOutline(std::size_t page) {
    std::size_t n = 0;
    while (n < out_.outline.size() && out_.outline[n].page < page) sink_.addOutline(out_.outline[n++]);
    out_.outline.erase(out_.outline.begin(), out_.outline.begin() + static_cast<std::ptrdiff_t>(n));
    outlineSent_ += n;
  }

  // True when the band was printed (it may hide itself in its OnBeforePrint event).
  bool printBand(Band& band, bool may_break = true) {
    if (!band.onBeforePrint.empty()) runEvent(band.onBeforePrint, band.name);
    if (!band.visible) return false;
    double top = y_;
    if (Sizes(band)) {
      printSizedBand(band, may_break);
    } else {
      if (may_break && y_ + band.height > bottom_ + kLayoutSlack && y_ > contentTop_ + kLayoutSlack)
        breakPage();
      top = y_;
      double left = bandLeft(band);
      aggregates_->bandPlaced(band);  // after the break: the row counts on the page it prints on
      for (const auto& o : band.objects) emit(o, left, y_);
      y_ += band.height;
    }
    aggregates_->bandPrinted(band);
    bandPrinted_ = y_ - top;
    if (!band.onAfterPrint.empty()) runEvent(band.onAfterPrint, band.name);
    printChild(band, may_break);
    return true;
  }

  // A child band follows its parent wherever the parent prints. The template file rules
  // out cycles; the depth bound keeps a template built in code from recursing forever.
  void printChild(const Band& parent, bool may_break) {
    if (parent.child.empty() || childDepth_ > 64) return;
    auto it = bands_.find(Lower(parent.child));
    if (it == bands_.end() || it->second->kind != BandKind::Child) return;
    DepthGuard nested(childDepth_);
    double parent_height = bandPrinted_;
    printBand(*it->second, may_break);
    bandPrinted_ = parent_height;  // the outline points at the parent
  }

  void runEvent(const std::string& routine, const std::string& sender) {
    try {
      engine_->callEvent(routine, sender);
    } catch (const Error& e) {
      throw ScriptError::Within(e, ScriptScope::Routine, routine);
    }
  }

  void emit(const ReportObject& o, double x, double y) {
    if (!o.visible) return;
    if (o.kind == ObjectKind::Barcode) return emitBarcode(o, x + o.left, y + o.top, o.height);
    if (o.kind == ObjectKind::Picture) return emitPicture(o, x + o.left, y + o.top, o.height);
    PreparedObject p;
    p.left = static_cast<float>(x + o.left);
    p.top = static_cast<float>(y + o.top);
    p.width = static_cast<float>(o.width);
    p.height = static_cast<float>(o.height);
    if (o.kind == ObjectKind::Memo) p.text = texts_.intern(objectText(o));
    p.style = styleOf(o);
    out_.pages.back().objects.push_back(std::move(p));
  }

  std::string objectText(const ReportObject& o) {
    try {
      return memoValue(o);
    } catch (const Error& e) {
      throw ScriptError::Within(e, ScriptScope::Object, o.name);
    }
  }

  // The object's style, in its highlighted look while its condition holds.
  std::uint32_t styleOf(const ReportObject& o) {
    if (o.kind != ObjectKind::Memo || o.highlight.condition.empty() || !highlighted(o))
      return styleIndex(&o, o);
    ReportObject look = o;
    look.font = o.highlight.font;
    look.fill = o.highlight.fill;
    return styleIndex(&o.highlight, look);
  }

  bool highlighted(const ReportObject& o) {
    auto& e = conditions_[o.highlight.condition];
    try {
      if (e.empty()) e = ParseExpression(o.highlight.condition);
      return engine_->evaluate(e).asBool();
    } catch (const Error& err) {
      throw ScriptError::Within(err, ScriptScope::Highlight, o.name);
    }
  }

  // ---- overlays and columns

  // Overlay bands print first on every page, so that everything else draws over them;
  // they take no room from the other bands.
  void printOverlays() {
    double y = y_;
    for (Band* b : bandsOf(*page_, BandKind::Overlay)) {
      if (!b->onBeforePrint.empty()) runEvent(b->onBeforePrint, b->name);
      if (!b->visible) continue;
      for (const auto& o : b->objects) emit(o, MmToUnits(page_->marginLeft), y);
      if (!b->onAfterPrint.empty()) runEvent(b->onAfterPrint, b->name);
    }
    y_ = y;
  }

  void beginColumns() {
    inColumns_ = page_->columns > 1;
    columnTop_ = y_;
  }

  // The bands after the columns span the page again, below the lowest column.
  void endColumns() {
    if (inColumns_) y_ = std::max(y_, columnsBottom_);
    inColumns_ = false;
    column_ = 0;
  }

  // Data bands, their group and column bands and their children print in the current
  // column; the page's own bands span the page.
  double bandLeft(const Band& band) const {
    double left = MmToUnits(page_->marginLeft);
    bool spans = band.kind == BandKind::PageHeader || band.kind == BandKind::PageFooter ||
                 band.kind == BandKind::ReportTitle || band.kind == BandKind::ReportSummary;
    return spans ? left : left + columnLeft();
  }

  // The current column's distance from the first one.
  double columnLeft() const { return inColumns_ ? column_ * page_->columnStepUnits() : 0; }

  // A band that does not fit its column goes on at the top of the next column while the
  // page has one; output kept with it (a group header and its first row) moves along.
  bool nextColumn() {
    if (!inColumns_ || column_ + 1 >= page_->columns) return false;
    ++column_;
    double dx = page_->columnStepUnits();
    if (kept_.on && kept_.page == pageIndex() && kept_.top > columnTop_ + kLayoutSlack) {
      kept_.on = false;
      columnsBottom_ = std::max(columnsBottom_, kept_.top);
      double dy = columnTop_ - kept_.top;
      auto& objects = out_.pages.back().objects;
      for (std::size_t i = kept_.object; i < objects.size(); ++i) {
        objects[i].left = static_cast<float>(objects[i].left + dx);
        objects[i].top = static_cast<float>(objects[i].top + dy);
      }
      for (std::size_t i = kept_.outline - outlineSent_; i < out_.outline.size(); ++i)
        out_.outline[i].top += dy;
      y_ += dy;
      return true;
    }
    columnsBottom_ = std::max(columnsBottom_, y_);
    y_ = columnTop_;
    return true;
  }

  // ---- barcodes

  // A barcode prints as its dark areas, each a black filled rectangle under the barcode's
  // name, then its frame: every renderer draws it as it draws rectangles.
  void emitBarcode(const ReportObject& o, double x, double y, double height) {
    std::vector<BarRect> bars;
    try {
      bars = BarcodeRects(o.barcode, o.qrLevel, memoValue(o), o.width, height);
    } catch (const Error& e) {
      throw ScriptError::Within(e, ScriptScope::Object, o.name);
    }
    ReportObject look;
    look.kind = ObjectKind::Rectangle;
    look.name = o.name;
    look.fill = kBlack;
    std::uint32_t bar_style = styleIndex(&o.barcode, look);
    auto& objects = out_.pages.back().objects;
    for (const BarRect& b : bars) {
      PreparedObject p;
      p.style = bar_style;
      p.left = static_cast<float>(x + b.left);
      p.top = static_cast<float>(y + b.top);
      p.width = static_cast<float>(b.width);
      p.height = static_cast<float>(b.height);
      objects.push_back(std::move(p));
    }
    if (!o.frame.any()) return;
    look.fill = kNoColor;
    look.frame = o.frame;
    PreparedObject box;
    box.style = styleIndex(&o.qrLevel, look);
    box.left = static_cast<float>(x);
    box.top = static_cast<float>(y);
    box.width = static_cast<float>(o.width);
    box.height = static_cast<float>(height);
    objects.push_back(std::move(box));
  }

  // ---- pictures

  // A picture that cannot be read (no file, no bytes, a damaged or unknown image) prints
  // as its empty frame: a missing logo must not cost the whole report.
  void emitPicture(const ReportObject& o, double x, double y, double height) {
    PreparedObject p;
    p.left = static_cast<float>(x);
    p.top = static_cast<float>(y);
    p.width = static_cast<float>(o.width);
    p.height = static_cast<float>(height);
    p.style = styleIndex(&o, o, pictureOf(o));
    out_.pages.back().objects.push_back(std::move(p));
  }

  std::uint32_t pictureOf(const ReportObject& o) {
    std::string bytes;
    if (!o.picture.empty()) {
      auto it = pictureFiles_.find(o.picture);
      if (it != pictureFiles_.end()) return it->second;
      std::uint32_t index = kNoPicture;
      const std::string& folder = options_.folder.empty() ? tpl_.folder : options_.folder;
      if (ReadPictureFile(folder, o.picture, &bytes)) index = keepPicture(std::move(bytes));
      pictureFiles_.emplace(o.picture, index);
      return index;
    }
    if (o.field.empty()) return kNoPicture;
    try {
      Value v = getField(o.dataset, o.field);
      if (!v.isText()) return kNoPicture;  // an empty field, or no bytes
      bytes = v.text();
    } catch (const Error& e) {
      throw ScriptError::Within(e, ScriptScope::Object, o.name);
    }
    return keepPicture(std::move(bytes));
  }

  // Each distinct picture is kept once; rows that show the same bytes share it. Past the
  // report's bound on pictures a new one prints as its empty frame, as a damaged one does.
  // Bytes seen before are known by their digest alone: a photo per row that cannot be
  // read (a JPEG) costs 32 bytes, not the photo.
  std::uint32_t keepPicture(std::string&& bytes) {
    if (bytes.empty()) return kNoPicture;
    Sha256Digest digest = Sha256(bytes);
    auto seen = picturesByDigest_.find(digest);
    if (seen != picturesByDigest_.end()) return seen->second;
    std::uint32_t index = kNoPicture;
    Picture image;
    if (TryDecodePicture(bytes, &image)) {
      std::size_t pixels = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
      if (out_.pictures.size() < kMaxReportPictures && pixels <= kMaxReportPicturePixels - picturePixels_) {
        picturePixels_ += pixels;
        out_.pictures.push_back({std::move(bytes), std::move(image)});
        index = static_cast<std::uint32_t>(out_.pictures.size() - 1);
      }
    }
    picturesByDigest_.emplace(digest, index);
    return index;
  }

  // ---- growing and shrinking

  // Whether the band's height follows its memos' texts.
  static bool Sizes(const Band& band) {
    for (const auto& o : band.objects)
      if (o.kind == ObjectKind::Memo && (o.canGrow || o.canShrink)) return true;
    return false;
  }

  // One object of a sized band: its place in the band, and its text as wrapped lines
  // when the memo grows or shrinks (so that a page break can split it between lines).
  struct Piece {
    const ReportObject* object;
    double top, height;
    std::string text;
    std::vector<std::string> lines;
    bool sized = false;
  };

  // Whether two objects share some of their horizontal extent (a vertical line counts
  // where it stands).
  static bool Across(const ReportObject& a, const ReportObject& b) {
    double al = std::min(a.left, a.left + a.width), ar = std::max(a.left, a.left + a.width);
    double bl = std::min(b.left, b.left + b.width), br = std::max(b.left, b.left + b.width);
    if (ar - al < kLayoutSlack || br - bl < kLayoutSlack) return al <= br && bl <= ar;
    return std::max(al, bl) < std::min(ar, br) - kLayoutSlack;
  }

  // Texts evaluated, sized memos measured, and the objects below a memo that changed
  // its height moved by the change: an object moves by the largest move among the objects
  // that end above it and share some of its width (so it moves up only when all of them
  // do). Returns the band's height.
  double layOut(const Band& band, std::vector<Piece>& pieces) {
    pieces.clear();
    for (const auto& o : band.objects) {
      if (!o.visible) continue;
      Piece p{&o, o.top, o.height, {}, {}, false};
      if (o.kind == ObjectKind::Memo) {
        p.text = objectText(o);
        if (o.canGrow || o.canShrink) {
          p.sized = true;
          p.lines = WrapText(p.text, o.font.height, o.width, o.wordWrap);
          double needed = static_cast<double>(p.lines.size()) * o.font.height;
          if (o.canGrow) p.height = std::max(p.height, needed);
          if (o.canShrink) p.height = std::min(p.height, needed);
        }
      }
      pieces.push_back(std::move(p));
    }
    std::vector<double> shift(pieces.size(), 0);
    std::vector<std::size_t> order(pieces.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return pieces[a].object->top < pieces[b].object->top;
    });
    if (pieces.empty()) return band.height;
    double old_bottom = -kMaxCoordinate, new_bottom = -kMaxCoordinate;
    for (std::size_t k = 0; k < order.size(); ++k) {
      const ReportObject& o = *pieces[order[k]].object;
      bool above_any = false;
      double by = 0;
      for (std::size_t j = 0; j < k; ++j) {
        const Piece& q = pieces[order[j]];
        if (q.object->top + q.object->height > o.top + kLayoutSlack || !Across(*q.object, o)) continue;
        double move = shift[order[j]] + (q.height - q.object->height);
        by = above_any ? std::max(by, move) : move;
        above_any = true;
      }
      shift[order[k]] = by;
      pieces[order[k]].top += by;
      old_bottom = std::max(old_bottom, o.top + o.height);
      new_bottom = std::max(new_bottom, pieces[order[k]].top + pieces[order[k]].height);
    }
    // The room below the lowest object stays as designed.
    return std::max(0.0, new_bottom + (band.height - old_bottom));
  }

  void printSizedBand(Band& band, bool may_break) {
    std::vector<Piece> pieces;
    aggregates_->bandMeasured(band);
    double height = layOut(band, pieces);
    if (may_break && y_ + height > bottom_ + kLayoutSlack && y_ > contentTop_ + kLayoutSlack) {
      breakPage();
      aggregates_->bandMeasured(band);
      height = layOut(band, pieces);  // texts again, for the page they now print on
    }
    // A counted row counts once its page is settled, and its texts see it counted.
    aggregates_->bandPlaced(band);
    if (aggregates_->countsRows(band)) height = layOut(band, pieces);
    double left = bandLeft(band);
    // Taller than the room left: what fits stays, a memo that crosses the page's foot
    // splits between its lines, and the rest goes on below the next page's headers.
    while (may_break && y_ + height > bottom_ + kLayoutSlack) {
      double room = std::max(0.0, bottom_ - y_);
      bool fresh = y_ <= contentTop_ + kLayoutSlack;
      if (fresh && room <= kLayoutSlack) break;  // the headers leave no room: print it as it comes
      std::vector<Piece> rest;
      for (auto& p : pieces) {
        if (p.top + p.height <= room + kLayoutSlack) {
          place(p, left);
          continue;
        }
        if (p.top >= room - kLayoutSlack) {
          p.top -= room;
          rest.push_back(std::move(p));
          continue;
        }
        double lineHeight = p.object->font.height;
        std::size_t fit =
            p.sized && lineHeight > 0
                ? static_cast<std::size_t>(std::max(0.0, std::floor((room - p.top) / lineHeight + 1e-9)))
                : 0;
        // At a page's top even a line taller than the room goes here, so that each page
        // takes some of the band.
        if (fit == 0 && p.top <= kLayoutSlack && fresh) fit = p.sized ? 1 : p.lines.size();
        if (fit >= p.lines.size() && p.top <= kLayoutSlack && fresh) {
          place(p, left);
          continue;
        }
        if (fit == 0 || fit >= p.lines.size()) {
          p.top = 0;  // whole on the next page
          rest.push_back(std::move(p));
          continue;
        }
        Piece head = p;
        head.lines.assign(p.lines.begin(), p.lines.begin() + static_cast<std::ptrdiff_t>(fit));
        head.text = JoinLines(head.lines);
        head.height = room - p.top;
        place(head, left);
        p.lines.erase(p.lines.begin(), p.lines.begin() + static_cast<std::ptrdiff_t>(fit));
        p.text = JoinLines(p.lines);
        p.height = std::max(0.0, p.height - head.height);
        p.top = 0;
        rest.push_back(std::move(p));
      }
      double left_over = height - room;
      for (const auto& p : rest) left_over = std::max(left_over, p.top + p.height);
      pieces = std::move(rest);
      height = left_over;
      breakPage();
    }
    for (auto& p : pieces) place(p, left);
    y_ += height;
  }

  void place(const Piece& p, double left) {
    const ReportObject& o = *p.object;
    if (o.kind == ObjectKind::Barcode) return emitBarcode(o, left + o.left, y_ + p.top, p.height);
    if (o.kind == ObjectKind::Picture) return emitPicture(o, left + o.left, y_ + p.top, p.height);
    PreparedObject out;
    out.left = static_cast<float>(left + o.left);
    out.top = static_cast<float>(y_ + p.top);
    out.width = static_cast<float>(o.width);
    out.height = static_cast<float>(p.height);
    if (o.kind == ObjectKind::Memo) out.text = texts_.intern(std::string(p.text));
    out.style = styleOf(o);
    out_.pages.back().objects.push_back(std::move(out));
  }

  // Equal styles share one entry, also when a script switches an object between styles.
  // `key` stands for the object's look (the object itself, or its highlight).
  // A picture object's style also names its picture.
  std::uint32_t styleIndex(const void* key, const ReportObject& o, std::uint32_t picture = kNoPicture) {
    auto same = [&](std::uint32_t i) {
      return SameStyle(out_.styles[i], o) && out_.styles[i].picture == picture;
    };
    auto it = lastStyle_.find(key);
    if (it != lastStyle_.end() && same(it->second)) return it->second;
    std::size_t hash = HashStyle(o) ^ picture;
    std::uint32_t index = 0;
    bool found = false;
    for (auto [b, e] = stylesByHash_.equal_range(hash); b != e && !found; ++b)
      if (same(b->second)) index = b->second, found = true;
    if (!found) {
      out_.styles.push_back(StyleFrom(o));
      out_.styles.back().picture = picture;
      index = static_cast<std::uint32_t>(out_.styles.size() - 1);
      stylesByHash_.emplace(hash, index);
    }
    lastStyle_[key] = index;
    return index;
  }

  std::string memoValue(const ReportObject& o) {
    const std::string* text = &o.text;
    std::string implied;
    if (o.text.empty() && !o.field.empty()) {
      implied = "[" + o.dataset + ".\"" + o.field + "\"]";
      text = &implied;
    }
    return evaluatedText(*text, o.displayFormat);
  }

  // A memo's text form: the literal parts as they stand, each "[...]" part evaluated and
  // shown in `format`.
  std::string evaluatedText(const std::string& text, const DisplayFormat& format) {
    if (text.find('[') == std::string::npos) return text;
    auto it = memoTexts_.find(text);
    if (it == memoTexts_.end()) it = memoTexts_.emplace(text, ParseMemoText(text)).first;
    const MemoText& mt = it->second;
    std::string out;
    for (const auto& part : mt.parts) {
      if (part.expression.empty()) {
        out += part.literal;
        continue;
      }
      out += Display(engine_->evaluate(part.expression), format);
    }
    return out;
  }

  static std::string Display(const Value& v, const DisplayFormat& f) {
    switch (f.kind) {
      case FormatKind::DateTime:
        if (v.isNumeric()) return FormatDateTime(f.format, v.asFloat());
        break;
      case FormatKind::Number: {
        if (v.isNumeric()) return FormatFloat(f.format, v.asFloat());
        double d = 0;
        bool integer = false;
        if (v.isText() && ParseNumber(v.text(), &d, &integer)) return FormatFloat(f.format, d);
        break;
      }
      case FormatKind::None:
      case FormatKind::Text: break;
    }
    return v.asText();
  }
};

}  // namespace

namespace {

// The counting pass keeps nothing.
class DiscardingSink : public PageSink {
 public:
  void addPicture(PreparedPicture&&) override {}
  void addStyle(const PreparedStyle&) override {}
  void addPage(PreparedPage&&) override {}
  void addOutline(const OutlineEntry&) override {}
};

}  // namespace

void PrepareReport(const Template& tpl, const PrepareOptions& options, PageSink& sink) {
  double start = options.runStart != 0 ? options.runStart : ClockNow();
  AggregateFinals finals;  // group totals that headers print before their rows: the first pass's
  PrepareProgress* progress = options.progress;
  if (!UsesTotalPages(tpl) && !ReportAggregates::PrintedAhead(tpl)) {
    Run(tpl, options, start, 0, finals, sink).execute();
    return;
  }
  if (progress) progress->passes = 2;
  DiscardingSink counter;
  int total = static_cast<int>(Run(tpl, options, start, 0, finals, counter).execute());
  if (progress) {
    progress->pass = 2;
    progress->rows = 0;
    progress->pages = 0;
  }
  Run(tpl, options, start, total, finals, sink).execute();
}

PreparedReport PrepareReport(const Template& tpl, const PrepareOptions& options) {
  PreparedReport report;
  MemoryPageSink sink(report);
  PrepareReport(tpl, options, sink);
  return report;
}

}  // namespace kw::report
