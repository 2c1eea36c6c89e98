// Preparation of a report: runs a template over its datasets and lays the bands out on
// pages. The result is a list of pages of positioned objects whose texts are final, ready
// for any renderer (see canvas.h) and for text dumps in tests.
//
// Layout: page-level objects and page headers on every page, the report title first on
// the first page, column headers above and column footers below each master band's rows,
// a child band right after the band that names it, a group header whenever the text of
// its condition changes, one master
// band per dataset row (its OnBeforePrint event first, with the dataset on that row),
// group footers when a group ends, the report summary after the last row, page footers
// at the bottom of every page. A band that does not fit the rest of the page starts a new
// page; a group header is never left alone at a page's foot (it moves on with its first
// row). Bands grow and shrink with their growing and shrinking memos, and a grown band
// taller than the room left splits across pages. Changes that the script makes to
// objects persist until the script changes them again. TotalPages, when used, costs a
// second pass.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "report/model/model.h"
#include "report/pages/prepared_report.h"
#include "report/prepare/dataset.h"
#include "report/script/value.h"

namespace kw::report {

// The host's variable callback: fills `out` and returns true, or returns false to leave
// the name to the template's own variables.
using VariableCallback = std::function<bool(const std::string& name, Value& out)>;

struct NamedDataset {
  std::string name;  // the name templates use, e.g. "frxDBDataset1"
  Dataset* dataset = nullptr;
};

// How far a preparation has come, for a progress display on another thread. A report
// that uses TotalPages (or prints group totals ahead) runs twice: `pass` 1 counts, 2 keeps.
struct PrepareProgress {
  std::atomic<std::uint64_t> rows{0};   // rows run in this pass
  std::atomic<std::uint64_t> pages{0};  // pages finished in this pass
  std::atomic<int> pass{1};
  std::atomic<int> passes{1};
};

struct PrepareOptions {
  std::vector<NamedDataset> datasets;
  VariableCallback getValue;
  double runStart = 0;             // automation date of the run (Date, Time, Now); 0 = the clock now
  std::size_t maxPages = 1000000;  // a larger result is an error, not an exhausted memory
  // Both optional and owned by the caller; read and written by the preparing thread only
  // through atomics. A set `cancel` ends the run with `Cancelled` at the next row or page.
  PrepareProgress* progress = nullptr;
  const std::atomic<bool>* cancel = nullptr;
  std::string folder;  // picture files are named relative to it; empty: the template's own
};

// Prepares the report into `sink`, page by page. Errors: Template (a band names a dataset
// the run lacks, too many pages), Script (script or expression errors, with the object or
// line they concern), Cancelled. A report that uses TotalPages or prints group totals
// ahead is run once without keeping pages, to count, and then into the sink.
void PrepareReport(const Template& tpl, const PrepareOptions& options, PageSink& sink);

// The same into memory.
PreparedReport PrepareReport(const Template& tpl, const PrepareOptions& options);

}  // namespace kw::report
