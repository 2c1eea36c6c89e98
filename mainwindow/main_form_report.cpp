// The condition window's report: the template (embedded, or the installation's file), the
// dataset adapter over DM.dsResu1, the variable callback, and the preview and design
// buttons.
#include <windows.h>

#include <atomic>
#include <map>
#include <optional>

#include "base/error.h"
#include "base/text.h"
#include "base/ui_text.h"
#include "data/client_dataset_adapter.h"
#include "mainwindow/main_form.h"
#include "output/report_values.h"
#include "report/model/template_file.h"
#include "report/prepare/prepare.h"
#include "report/win/designer.h"
#include "report/win/preview.h"
#include "report/win/report_resource.h"
#include "server/dm_unit.h"
#include "session/context.h"
#include "session/lang.h"
#include "ui/win/app.h"

namespace kw {

namespace {

// Settings of the designer for reports created in it.
struct DesignerSettings {
  std::string defaultScriptLanguage = "PascalScript";
  std::string defaultFontName = "Arial";
  double defaultFontHeight = 13;
  double defaultMargin = 10;  // mm, all four sides
  int defaultPaperSize = 9;   // A4
  report::Orientation defaultOrientation = report::Orientation::Portrait;
  std::string templatesExt = "fr3";
  bool rtlLanguage = false;
  bool memoParentFont = false;
  COLORREF gradientStart = GetSysColor(COLOR_WINDOW);
  COLORREF gradientEnd = 11982554;
};

report::Template EmbeddedTemplate() {
  HMODULE module = ui::Application::instance().module();
  HRSRC res = FindResourceW(module, MAKEINTRESOURCEW(IDR_DEFAULT_TEMPLATE), MAKEINTRESOURCEW(10));
  HGLOBAL data = res ? LoadResource(module, res) : nullptr;
  const void* bytes = data ? LockResource(data) : nullptr;
  // Only a module built without the resource lacks it; it then starts with no pages.
  if (!bytes) return report::Template();
  return report::LoadTemplateFromText(
      std::string_view(static_cast<const char*>(bytes), SizeofResource(module, res)));
}

}  // namespace

struct TfrmMain::ReportParts {
  report::Template frxReport1;
  report::ClientDataSetAdapter frxDBDataset1;
  DesignerSettings frxDesigner1;
  static constexpr const char* kDatasetName = "frxDBDataset1";
};

void TfrmMain::createReport() {
  report_ = new ReportParts;
  report_->frxReport1 = EmbeddedTemplate();
  // DM.dsResu1, followed at each read: the data module comes later in the start-up.
  report_->frxDBDataset1.setSource(nullptr);
}

void TfrmMain::destroyReport() {
  delete report_;
  report_ = nullptr;
}

void TfrmMain::loadReportTemplate(const std::string& path) {
  // Parsed completely first: a malformed file raises and leaves the current template.
  report_->frxReport1 = report::LoadTemplateFromFile(path);
}

void TfrmMain::frxReport1GetValue(const std::string& VarName, Variant& Value) {
  if (std::optional<std::string> text = ReportVariableText(VarName)) Value = Variant::FromText(*text);
}

namespace {

// cdsResu1 when it is open and holds rows.
ClientDataSet* ReportRows() {
  if (!DM || !DM->cdsResu1) return nullptr;
  ClientDataSet* rows = DM->cdsResu1.get();
  return rows->active() && rows->recordCount() > 0 ? rows : nullptr;
}

}  // namespace

void TfrmMain::btPreviewClick() {
  ClientDataSet* rows = ReportRows();
  if (!rows) return;
  report_->frxDBDataset1.setDataSet(rows);
  previewTemplate(report_->frxReport1);
}

void TfrmMain::previewTemplate(const report::Template& layout) {
  // Each preparation over cdsResu1 with the window's variables: the first one, and one
  // for each paper that the preview's page setup chooses. The preview runs them on its
  // worker thread while this window waits modally: nothing else reads the rows meanwhile.
  auto prepare = [this](const report::Template& pages, report::PageSink& sink,
                        report::PrepareProgress* progress, const std::atomic<bool>* cancel) {
    report::PrepareOptions options;
    options.progress = progress;
    options.cancel = cancel;
    options.datasets = {{ReportParts::kDatasetName, &report_->frxDBDataset1}};
    // The engine asks for "[Company]" on every page, and each message lookup reads both
    // language files anew; the answers are kept for this one preparation only, so a new
    // preview sees edited language files.
    std::map<std::string, std::optional<std::string>> answers;
    options.getValue = [this, &answers](const std::string& name, report::Value& out) {
      auto it = answers.find(name);
      if (it == answers.end()) {
        Variant v;
        frxReport1GetValue(name, v);
        it = answers.emplace(name, v.isEmpty() ? std::nullopt : std::optional<std::string>(v.text())).first;
      }
      if (!it->second) return false;
      out = report::Value::Text(*it->second);
      return true;
    };
    report::PrepareReport(pages, options, sink);
  };
  // Errors of the run (script, expressions) are shown in the standard error box.
  report::PreviewSource source;
  source.paper = report::PaperOf(layout);
  source.prepare = [&layout, prepare](const report::PaperChoice& paper, report::PageSink& sink,
                                      report::PrepareProgress* progress, const std::atomic<bool>* cancel) {
    report::Template onPaper = layout;
    report::ApplyPaperChoice(onPaper, paper);
    prepare(onPaper, sink, progress, cancel);
  };
  report::ShowPreview(UiText("PreviewCaption", "Preview"), std::move(source));
}

void TfrmMain::btDesignClick() {
  ClientDataSet* rows = ReportRows();
  if (!rows) return;
  report_->frxDBDataset1.setDataSet(rows);
  // The designer edits the window's own template, so later previews use the changes; its
  // preview runs over the same rows with the same variables.
  report::ShowReportDesigner(report_->frxReport1, {ReportParts::kDatasetName, &report_->frxDBDataset1},
                             [this](const report::Template& layout) { previewTemplate(layout); });
}

}  // namespace kw
