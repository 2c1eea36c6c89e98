// The modal preview of prepared pages: a toolbar, the pages stacked and scrolled in a view
// below it, and the keys
//   Ctrl+P print, Ctrl+F find, Ctrl+S save, Ctrl+O open, Esc close,
//   Home / End first / last page, PgUp / PgDn previous / next page, + / - zoom,
//   Enter in the page box: go to that page; Enter in the find box: find next.
// It opens at 100 % on page 1 and draws only the pages in view, double-buffered.
//
// Window names for tools and tests: the form "PreviewForm" (class TReportPreview), the
// view "PreviewPages", the page box "edPage", the page count label "lbPageCount"
// ("of N"), the find box "edFind", and buttons btPrint, btPageSetup, btZoomIn, btZoomOut,
// btWholePage, btPageWidth, btZoom100, btFirst, btPrior, btNext, btLast, btFind, btSave,
// btOpen, btClosePreview.
#pragma once

#include <functional>
#include <string>

#include "report/prepare.h"
#include "report/preview_model.h"

namespace kw::report {

// Where the previewed pages come from, so that the page setup can lay them out anew: the
// template's paper, and a preparation of the template on another paper.
struct PreviewSource {
  PaperChoice paper;
  std::function<PreparedReport(const PaperChoice&)> prepare;
};

// Shows `report` modally and returns when the preview closes (or at once when the
// application is terminated). Errors of its commands are reported in the standard error
// box while the preview stays open. With a source, a paper chosen in the page setup
// prepares the pages anew and shows them; without one (a loaded prepared report) it only
// selects the printer.
void ShowPreview(PreparedReport report, const std::string& caption, PreviewSource source = {});

}  // namespace kw::report
