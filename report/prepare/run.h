// One pass of preparation over a template: the class `Run` and what its files share.
// Private to report/prepare/: only the files of this folder include it. The run's work is
// split by concern, one file each:
//   prepare.cpp      the entry point: one pass, or a counting pass and a keeping one
//   script_host.cpp  the script's host: variables, fields, object and band properties, events
//   band_walk.cpp    pages, master bands, groups and their outline, child bands
//   page_flow.cpp    starting, breaking and ending pages, columns, handing pages over
//   band_sizing.cpp  bands that grow and shrink with their memos
//   band_split.cpp   a band cut over pages (band_split.h: free of the run)
//   output.cpp       objects into the prepared page: texts, styles, barcodes, pictures
//   styles.cpp       what a prepared style holds of an object (styles.h)
//   summaries.cpp    cross-tabs and charts: the rows they total, their cells and shapes
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/digest.h"
#include "base/text.h"
#include "report/model/model.h"
#include "report/objects/crosstab.h"
#include "report/pages/prepared_report.h"
#include "report/prepare/band_split.h"
#include "report/prepare/dataset.h"
#include "report/prepare/prepare.h"
#include "report/script/script.h"
#include "report/script/script_aggregates.h"

namespace kw::report::prepare {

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

// Names of objects, bands and properties match without regard to case.
inline std::string Lower(const std::string& s) { return AsciiLower(s); }

// A value as a memo shows it under a display format (output.cpp).
std::string Display(const Value& v, const DisplayFormat& f);
// The width of a text on one line, as growing memos measure it (band_sizing.cpp).
double TextWidth(const std::string& text, double fontHeight);

// One pass over the template.
class Run : public ScriptHost {
 public:
  Run(const Template& tpl, const PrepareOptions& options, double run_start, int total_pages,
      AggregateFinals& finals, PageSink& sink);

  // A cross-tab's or chart's totals so far, its expressions, and the looks of its cells
  // (summaries.cpp).
  struct Summary {
    enum Look { kColumnHeaderLook, kRowHeaderLook, kDataLook, kTotalLook, kTotalHeaderLook, kLooks };
    const ReportObject* object = nullptr;
    CrossTabShape shape;
    CrossTabData data;
    std::vector<std::string> rows, columns, values;  // expressions
    std::vector<SummaryFunction> functions;
    std::vector<DisplayFormat> formats;
    ReportObject looks[kLooks];
    explicit Summary(const CrossTabShape& s) : shape(s), data(s) {}
  };

  // Returns the number of pages.
  std::size_t execute();

  // ---- the script's host (script_host.cpp)
  bool getVariable(const std::string& name, Value& out) override;
  Value getField(const std::string& dataset, const std::string& field) override;
  bool getProperty(const std::vector<std::string>& path, Value& out) override;
  bool setProperty(const std::vector<std::string>& path, const Value& v) override;

 private:
  // The page being laid out: the template page it follows and its number.
  struct CurrentPage {
    ReportPage* layout = nullptr;
    int number = 0;
    bool firstOfReport = true;
  };
  // Columns: while the data bands run, they flow down column `index` from `top`; `bottom` is
  // the lowest any column of the page reached.
  struct Columns {
    bool on = false;
    int index = 0;
    double top = 0, bottom = 0;
  };
  // The master band being run: its dataset (the one a bare field name reads), its row number,
  // its column headers, and its group headers with how many of their groups are open (the
  // headers that a new page prints again).
  struct MasterWalk {
    Dataset* dataset = nullptr;
    int line = 0;
    std::vector<Band*> groups;
    std::vector<Band*> columnHeaders;
    std::size_t openGroups = 0;
    // The group's last row, for its footers: they print once the next row is current (or
    // the rows have ended), yet their fields are of the group they close.
    std::vector<Value> lastRow;
    bool footerRow = false;  // fields of `dataset` read `lastRow`
    // The current row's value of field `index` of `ds`, or null to read the dataset itself.
    const Value* held(const Dataset* ds, int index) const {
      return footerRow && ds == dataset && index >= 0 && static_cast<std::size_t>(index) < lastRow.size()
                 ? &lastRow[static_cast<std::size_t>(index)]
                 : nullptr;
    }
  };
  // Printed output that a page break moves along to the next page instead of leaving it
  // at this page's foot: from a group header to its first row, or a whole group kept
  // together. Moved at most once.
  struct KeptSpan {
    bool on = false;
    std::size_t level = 0;  // the group whose header starts it
    std::size_t page = 0, object = 0, outline = 0;
    double top = 0;
  };
  // How much of the output the sink has been handed.
  struct HandedOver {
    std::size_t pages = 0, styles = 0, outline = 0, pictures = 0;
  };
  // Equal styles share one entry: the last style of each look, and every style by its hash.
  struct StyleIndex {
    std::unordered_map<const void*, std::uint32_t> last;
    std::unordered_multimap<std::size_t, std::uint32_t> byHash;
  };
  // Pictures read once: by file name, and every distinct picture bytes seen by digest (its
  // index, or kNoPicture for one that prints as its frame). Only the sink holds a kept
  // picture's bytes.
  struct PictureIndex {
    std::unordered_map<std::string, std::uint32_t> byFile;
    std::map<Sha256Digest, std::uint32_t> byDigest;
    std::size_t pixels = 0;  // of the pictures kept so far
  };
  // Expressions parsed once, by their text (variables by lower-case name).
  struct Parsed {
    std::unordered_map<std::string, Expression> variables;
    std::unordered_map<std::string, MemoText> memoTexts;
    std::unordered_map<std::string, Expression>
        expressions;  // conditions, cross-tab and chart levels and values
  };
  // The pages a band is cut over, as the run lays them out.
  class BandPages;

  // ---- the script's host (script_host.cpp)
  Dataset* findDataset(const std::string& name) const;
  Dataset* firstDataset() const;
  void runEvent(const std::string& routine, const std::string& sender);

  // ---- bands and the outline (band_walk.cpp)
  std::vector<Band*> bandsOf(ReportPage& page, BandKind kind);
  void runPage(ReportPage& page);
  void runMaster(Band& master, const std::vector<Band*>& groups, const std::vector<Band*>& footers);
  void openGroups(std::size_t level, const std::vector<std::string>& values);
  std::string outlineText(const Band& header);
  std::string outlineLabel(const Band& header, std::size_t from, const std::string& key) const;
  bool keepingTogether() const;
  std::string conditionText(const Band& group);
  // An expression of the template, parsed on its first use.
  Value evaluate(const std::string& expression);
  bool printBand(Band& band, bool may_break = true);
  void printChild(const Band& parent, bool may_break);

  // ---- pages, columns and handing over (page_flow.cpp)
  void startPage(std::size_t reprint = 0);
  void breakPage(bool new_page = false);
  void endPage();
  std::size_t pageIndex() const;
  void handOverPage();
  void handOverOutline(std::size_t page);
  void printOverlays();
  void beginColumns();
  void endColumns();
  double bandLeft(const Band& band) const;
  double bandWidth(const Band& band) const;
  double columnLeft() const;
  bool nextColumn();

  // ---- growing, shrinking and splitting (band_sizing.cpp)
  static bool Sizes(const Band& band);
  double layOut(const Band& band, std::vector<BandPiece>& pieces);
  void printSizedBand(Band& band, bool may_break);

  // ---- output into the prepared page (output.cpp)
  void emit(const ReportObject& o, double x, double y);
  void place(const BandPiece& p, double left);
  std::string objectText(const ReportObject& o);
  std::uint32_t styleOf(const ReportObject& o);
  bool highlighted(const ReportObject& o);
  std::uint32_t styleIndex(const void* key, const ReportObject& o, std::uint32_t picture = kNoPicture);
  std::string memoValue(const ReportObject& o);
  std::string evaluatedText(const std::string& text, const DisplayFormat& format);
  void emitBarcode(const ReportObject& o, double x, double y, double height);
  void emitPicture(const ReportObject& o, double x, double y, double height);
  std::uint32_t pictureOf(const ReportObject& o);
  std::uint32_t keepPicture(std::string&& bytes);

  // ---- cross-tabs and charts (summaries.cpp)
  Summary& summaryOf(const ReportObject& o);
  void summariesPlaced(const Band& band);
  void summariesPrinted(const Band& band);
  static bool HasCrossTab(const Band& band);
  void printCrossTabBand(Band& band, bool may_break);
  double printCrossTab(const ReportObject& o, const Band* band, double x, double y, double right,
                       bool may_break);
  void emitChart(const ReportObject& o, double x, double y, double height);

  // ---- the run's state
  Template tpl_;  // the run's own copy: the script changes it
  const PrepareOptions& options_;
  double runStart_;
  int totalPages_;
  ScriptProgram program_;
  std::unique_ptr<ScriptEngine> engine_;
  std::unique_ptr<ReportAggregates> aggregates_;
  std::unordered_map<std::string, ReportObject*> objects_;  // by lower-case name
  std::unordered_map<std::string, Band*> bands_;            // by lower-case name
  Parsed parsed_;
  int varDepth_ = 0;        // nesting of variables evaluated through other variables
  int childDepth_ = 0;      // nesting of child bands printed after their parents
  double bandPrinted_ = 0;  // height of the last band printed on its (last) page

  CurrentPage page_;
  PageCursor cursor_;
  Columns columns_;
  MasterWalk master_;
  KeptSpan kept_;

  // The page being laid out (handOverPage hands over each finished page), every style (few,
  // and needed to share them), and the outline entries not yet handed over.
  PreparedReport out_;
  PageSink& sink_;
  HandedOver sent_;
  StyleIndex styles_;
  PreparedTextPool texts_;
  PictureIndex pictures_;
  std::unordered_map<const ReportObject*, std::unique_ptr<Summary>> summaries_;
  bool summariesFound_ = false;
};

}  // namespace kw::report::prepare
