// The modal preview of prepared pages: a toolbar, the pages stacked and scrolled in a view
// below it, a side panel with the outline (the group headers) and the pages' thumbnails,
// and the keys
//   Ctrl+P print, Ctrl+F find, Ctrl+S save, Ctrl+O open, Esc close, F3 / Shift+F3 find
//   next / previous, Home / End first / last page, PgUp / PgDn previous / next page,
//   + / - zoom, Enter in the page box: go to that page; Enter in the find box: find next;
//   Esc while the pages are being prepared: stop preparing (the pages so far stay);
//   a double click on a text: edit it on the prepared page (printed and exported so; the
//   template stays as it is).
// The export writes PDF (the fonts the screen uses, embedded), a sheet, PNG images or
// text; quick export repeats the last format into the last folder. The zoom, the window's
// place, the panel and the last export are kept for the user (preview_store.h) and read
// at the next preview. It draws only the pages in view, double-buffered.
//
// A preview of a template prepares its pages on a worker thread into a page store on disk
// (page_store.h) and shows them as they come: the page count label reads "of 1,234…" and
// the caption says how far preparation is. Printing, export, page setup, saving and
// opening wait for the end (their buttons are disabled meanwhile). Only the worker touches
// the preparation's inputs (the dataset's cursor, the variable callback) while it runs; its
// error is shown in the standard error box, and the thread has always ended when the
// preview returns. Printing and export show their progress in the caption and stop on Esc
// (a cancelled export leaves no partial file, a cancelled print job is aborted).
//
// Window names for tools and tests: the form "PreviewForm" (class TReportPreview), the
// view "PreviewPages", the page box "edPage", the page count label "lbPageCount"
// ("of N"), the find box "edFind", the panel's tabs "tsPreviewPanel", the outline list
// "lbOutline", the thumbnails "PreviewThumbnails", and buttons btPrint, btPageSetup,
// btExport, btQuickExport, btZoomIn, btZoomOut, btWholePage, btPageWidth, btZoom100,
// btFirst, btPrior, btNext, btLast, btFind, btOutline, btTools, btSave, btOpen,
// btClosePreview.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "report/model/paper.h"
#include "report/prepare/prepare.h"

namespace kw::report {

// Where the previewed pages come from, so that the page setup can lay them out anew: the
// template's paper, and a preparation of the template on a paper into a sink, with the
// run's progress and cancel flag for its PrepareOptions. The preview calls it on its
// worker thread.
struct PreviewSource {
  PaperChoice paper;
  std::function<void(const PaperChoice&, PageSink&, PrepareProgress*, const std::atomic<bool>*)> prepare;
};

// Shows `report` modally and returns when the preview closes (or at once when the
// application is terminated). Errors of its commands are reported in the standard error
// box while the preview stays open. With a source, a paper chosen in the page setup
// prepares the pages anew and shows them; without one (a loaded prepared report) it only
// selects the printer.
void ShowPreview(PreparedReport report, const std::string& caption, PreviewSource source = {});

// Prepares `source` on its paper while the preview shows the pages so far (see above).
void ShowPreview(const std::string& caption, PreviewSource source);

}  // namespace kw::report
