// The condition window frmMain: three ranges on its first page, the export on its second,
// the action buttons below, and a status bar.
#pragma once

#include <string>

#include "ui/win/controls.h"
#include "ui/win/form.h"
#include "wire/variant.h"

namespace kw {

class TDM;
namespace report {
struct Template;
}

class TfrmMain : public ui::WinForm {
 public:
  // Creates the window and its components, then runs FormCreate.
  explicit TfrmMain(ui::Component* owner);
  ~TfrmMain() override;

  // Components, in creation order per parent.
  ui::StatusBar* StatusBar1;
  ui::PageControl* PageControl1;
  ui::TabSheet* tsBaseOption;
  ui::Panel* Panel2;
  ui::GroupBox* GroupBox1;
  ui::Label* Label1;
  ui::Label* Label2;
  ui::SpeedButton* SpeedButton1;
  ui::SpeedButton* SpeedButton2;
  ui::MaskEdit* me1b;
  ui::MaskEdit* Me1a;
  ui::GroupBox* GroupBox2;
  ui::Label* Label3;
  ui::Label* Label4;
  ui::SpeedButton* SpeedButton3;
  ui::SpeedButton* SpeedButton4;
  ui::MaskEdit* me2b;
  ui::MaskEdit* me2a;
  ui::GroupBox* GroupBox3;
  ui::Label* Label5;
  ui::Label* Label6;
  ui::SpeedButton* SpeedButton5;
  ui::SpeedButton* SpeedButton6;
  ui::MaskEdit* me3b;
  ui::MaskEdit* me3a;
  ui::TabSheet* tsAdvancedOption;
  ui::BitBtn* btExportExcel;
  ui::Panel* Panel1;
  ui::BitBtn* btClose;
  ui::BitBtn* btDesign;
  ui::BitBtn* btPreview;
  ui::BitBtn* btDataBring;

  // Frees the data module that this window's start-up created, if any.
  void releaseDataModule();

  // Event handlers.
  void FormCreate();
  void FormKeyPress(wchar_t& key);
  void btCloseClick();
  void btDataBringClick();
  void btPreviewClick();
  void btDesignClick();
  void btExportExcelClick();
  void SpeedButton1Click();
  void SpeedButton2Click();
  void SpeedButton3Click();
  void SpeedButton4Click();
  void SpeedButton5Click();
  void SpeedButton6Click();
  void GroupBox1Exit();

  // Loads the rows for the six bounds of vExp (an array with indexes 0 to 5; an empty
  // text is no bound) into DM->cdsResu1 and returns their number.
  int BringData(const Variant& vExp);
  // Every later request of this window is sent with request type 1.
  void SetConditionVariable();
  // The main query for the six bounds, piece by piece, each bound an SQL string literal.
  static std::string MainQuery(const std::string& database, const std::string bounds[6]);

 private:
  void createComponents();
  void connectHandlers();
  // Loads a report template file into the window's report (start-up, last step).
  void loadReportTemplate(const std::string& path);

  TDM* dm_ = nullptr;  // the data module that this window's start-up created

  // --- report: frxReport1, frxDBDataset1, frxDesigner1 (main_form_report.cpp) ---
  struct ReportParts;
  ReportParts* report_ = nullptr;
  void createReport();
  void destroyReport();
  // Prepares `layout` over cdsResu1 with the window's variables and shows the preview.
  void previewTemplate(const report::Template& layout);

 public:
  // The report's variable callback: fills Value (handed over empty) for the names that the
  // plug-in answers, and leaves it empty for the engine to resolve.
  void frxReport1GetValue(const std::string& VarName, Variant& Value);

 private:
  // --- end of report ---

  // --- spreadsheet export (main_form_export.cpp) ---
  // SaveDialog1: the file name that the user confirmed, or the empty text. `builtIn`: the
  // built-in writer saves, so the dialog offers its file type.
  std::string executeSaveDialog(bool builtIn);
  // Panel2, PageControl1 and the bottom buttons while an export runs (true) and after.
  void setExportRunning(bool running);
  // --- end of spreadsheet export ---
};

}  // namespace kw
