// Preparation of a report: runs a template over its datasets and lays the bands out on
// pages. The result is a list of pages of positioned objects whose texts are final, ready
// for any renderer (see canvas.h) and for text dumps in tests.
//
// Layout: page-level objects and page headers on every page, the report title first on
// the first page, a group header whenever the text of its condition changes, one master
// band per dataset row (its OnBeforePrint event first, with the dataset on that row),
// group footers when a group ends, the report summary after the last row, page footers
// at the bottom of every page. A band that does not fit the rest of the page starts a new
// page. Bands have fixed heights. Changes that the script makes to objects persist until
// the script changes them again. TotalPages, when used, costs a second pass.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "report/dataset.h"
#include "report/model.h"
#include "report/value.h"

namespace kw::report {

// The host's variable callback: fills `out` and returns true, or returns false to leave
// the name to the template's own variables.
using VariableCallback = std::function<bool(const std::string& name, Value& out)>;

struct NamedDataset {
  std::string name;  // the name templates use, e.g. "frxDBDataset1"
  Dataset* dataset = nullptr;
};

struct PrepareOptions {
  std::vector<NamedDataset> datasets;
  VariableCallback get_value;
  double run_start = 0;  // automation date of the run (Date, Time, Now); 0 = the clock now
  std::size_t max_pages = 1000000;  // a larger result is an error, not an exhausted memory
};

// What renderers need of an object besides its position and text. Prepared objects share
// styles: an object keeps one style until the script changes its appearance.
struct PreparedStyle {
  ObjectKind kind = ObjectKind::Memo;
  std::string name;
  Font font;
  Frame frame;
  Color fill = kNoColor;
  HAlign halign = HAlign::Left;
  VAlign valign = VAlign::Top;
  bool word_wrap = true;
};

struct PreparedObject {
  std::uint32_t style = 0;                          // index into PreparedReport::styles
  double left = 0, top = 0, width = 0, height = 0;  // units, from the paper's top left
  std::string text;                                 // memos: the final text
};

struct PreparedPage {
  double width = 0, height = 0;  // units
  std::vector<PreparedObject> objects;
};

struct PreparedReport {
  std::vector<PreparedStyle> styles;
  std::vector<PreparedPage> pages;
  const PreparedStyle& StyleOf(const PreparedObject& o) const { return styles[o.style]; }
};

// Prepares the report. Errors: Template (a band names a dataset the run lacks, too many
// pages), Script (script or expression errors, with the object or line they concern).
PreparedReport PrepareReport(const Template& tpl, const PrepareOptions& options);

// Readable text of prepared pages for golden-file tests: one line per object with its
// rectangle rounded to 0.1 unit and its text.
std::string DumpPreparedReport(const PreparedReport& report);

}  // namespace kw::report
