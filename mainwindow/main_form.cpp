/*
 * Builds the condition window, starts its session with the server and loads the rows that the
 * preview and the export work on. The constructor creates the controls, wires their handlers and
 * runs FormCreate, which opens the data module, fills the caption and status bar, and looks for a
 * report template on disk. From then on the work is driven by clicks: btDataBringClick collects
 * the six range texts and BringData turns them into a query whose rows replace those in
 * DM->cdsResu1. The handlers reach the data module through the global DM, while dm_ records that
 * this window has to free it.
 */
#include "mainwindow/main_form.h"

#include "base/datetime.h"
#include "base/error.h"
#include "base/text.h"
#include "mainwindow/res/resource.h"
#include "server/dm_unit.h"
#include "server/report_query.h"
#include "session/context.h"
#include "session/lang.h"
#include "ui/win/app.h"

namespace kw {

namespace {

using ui::At;

// Loaded without LR_SHARED, so each call yields a handle of its own, or null when the icon cannot
// be loaded.
HICON Picture(int id, int size) {
  return static_cast<HICON>(
      LoadImageW(ui::Application::instance().module(), MAKEINTRESOURCEW(id), IMAGE_ICON, size, size, 0));
}

// The window's font: "新宋体", GB2312, 16 pixels (12 points at 96 pixels per inch).
ui::FontSpec WindowFont() {
  ui::FontSpec f;
  f.name = "新宋体";
  f.charset = 134;  // GB2312_CHARSET
  f.sizePoints = 12;
  f.color = GetSysColor(COLOR_WINDOWTEXT);
  return f;
}

ui::FormArgs MainFormArgs() {
  ui::FormArgs a;
  a.name = "frmMain";
  a.typeName = "TfrmMain";
  a.caption = "frmMain";
  a.clientWidth = 488;
  a.clientHeight = 341;
  a.font = WindowFont();
  // FormKeyPress depends on this: the form sees a character before the focused control does, so
  // Enter works from every edit.
  a.keyPreview = true;
  a.iconSmall = Picture(IDI_GEAR, 16);
  a.iconLarge = Picture(IDI_GEAR, 32);
  return a;
}

const char16_t kDateMask[] = u"!0000/00/00;0; ";

}  // namespace

// The order matters: connectHandlers dereferences the buttons that createComponents makes, and
// FormCreate writes to the status bar.
TfrmMain::TfrmMain(ui::Component* owner) : ui::WinForm(owner, MainFormArgs()) {
  createComponents();
  connectHandlers();
  FormCreate();
}

// The report goes first because it works over cdsResu1, which belongs to the data module.
TfrmMain::~TfrmMain() {
  destroyReport();
  releaseDataModule();
}

// Rectangles are left, top, width and height within the parent. The three bands fill the client
// height of 341 exactly: PageControl1 takes 274, Panel1 48 and StatusBar1 19, so a change to one
// has to be balanced in the others.
void TfrmMain::createComponents() {
  using namespace ui;
  StatusBar1 = new StatusBar(this, this, At("StatusBar1", {0, 322, 488, 19}), {40, 400, 50});
  StatusBar1->setPanelText(0, "Brow");

  PageControl1 = new PageControl(this, this, At("PageControl1", {0, 0, 488, 274}, "", 1));
  tsBaseOption = new TabSheet(this, PageControl1, At("tsBaseOption", {}, "基本選項"));

  // Shows the progress of an export. It spans 110 to 142 and so overlaps GroupBox1, which ends at
  // 122, and GroupBox3, which starts at 128; setExportRunning therefore raises it above them.
  Panel2 = new Panel(this, tsBaseOption, At("Panel2", {16, 110, 417, 32}, "輸出到Excel中....", 0, false));
  FontSpec panelFont = WindowFont();
  panelFont.color = RGB(255, 0, 0);
  Panel2->setOwnFont(panelFont);

  HICON tree = Picture(IDI_TREE, 16);

  GroupBox1 = new GroupBox(this, tsBaseOption, At("GroupBox1", {16, 12, 199, 110}, "2.選擇部門 :", 1));
  Label1 = new Label(this, GroupBox1, At("Label1", {24, 32, 24, 16}, "起:"));
  Label2 = new Label(this, GroupBox1, At("Label2", {24, 73, 24, 16}, "止:"));
  SpeedButton1 = new SpeedButton(this, GroupBox1, At("SpeedButton1", {163, 32, 23, 24}), tree);
  SpeedButton2 = new SpeedButton(this, GroupBox1, At("SpeedButton2", {163, 68, 23, 24}), tree);
  me1b = new MaskEdit(this, GroupBox1, At("me1b", {56, 68, 95, 24}, "", 0));
  Me1a = new MaskEdit(this, GroupBox1, At("Me1a", {56, 29, 95, 24}, "", 1));

  GroupBox2 = new GroupBox(this, tsBaseOption, At("GroupBox2", {229, 12, 204, 110}, "2.選擇部門 :", 2));
  Label3 = new Label(this, GroupBox2, At("Label3", {24, 32, 24, 16}, "起:"));
  Label4 = new Label(this, GroupBox2, At("Label4", {24, 73, 24, 16}, "止:"));
  SpeedButton3 = new SpeedButton(this, GroupBox2, At("SpeedButton3", {163, 29, 23, 24}), tree);
  SpeedButton4 = new SpeedButton(this, GroupBox2, At("SpeedButton4", {163, 68, 23, 24}), tree);
  me2b = new MaskEdit(this, GroupBox2, At("me2b", {56, 68, 95, 24}, "", 0));
  me2a = new MaskEdit(this, GroupBox2, At("me2a", {56, 29, 95, 24}, "", 1));

  GroupBox3 = new GroupBox(this, tsBaseOption, At("GroupBox3", {16, 128, 199, 113}, "2.選擇部門 :", 3));
  Label5 = new Label(this, GroupBox3, At("Label5", {24, 32, 24, 16}, "起:"));
  Label6 = new Label(this, GroupBox3, At("Label6", {24, 75, 24, 16}, "止:"));
  SpeedButton5 = new SpeedButton(this, GroupBox3, At("SpeedButton5", {163, 32, 23, 24}), tree);
  SpeedButton6 = new SpeedButton(this, GroupBox3, At("SpeedButton6", {163, 70, 23, 24}), tree);
  me3b = new MaskEdit(this, GroupBox3, At("me3b", {56, 70, 94, 24}, "", 0), kDateMask, 10);
  me3a = new MaskEdit(this, GroupBox3, At("me3a", {56, 32, 92, 24}, "", 1), kDateMask, 10);

  tsAdvancedOption = new TabSheet(this, PageControl1, At("tsAdvancedOption", {}, "進階選項"));
  // Sits on a page of PageControl1, so setExportRunning blocks a second export by disabling the
  // page control.
  btExportExcel = new BitBtn(this, tsAdvancedOption, At("btExportExcel", {164, 92, 95, 35}, "導出Excel", 0),
                             Picture(IDI_EXPORT, 18), 18);

  Panel1 = new Panel(this, this, At("Panel1", {0, 274, 488, 48}, "", 2));
  btClose = new BitBtn(this, Panel1, At("btClose", {363, 7, 95, 35}, "Quit", 3), Picture(IDI_CLOSE, 16), 16);
  btDesign =
      new BitBtn(this, Panel1, At("btDesign", {253, 7, 95, 35}, "格式設計", 2), Picture(IDI_DESIGN, 18), 18);
  btPreview = new BitBtn(this, Panel1, At("btPreview", {143, 7, 95, 35}, "預覽列印", 1),
                         Picture(IDI_PREVIEW, 18), 18);
  btDataBring = new BitBtn(this, Panel1, At("btDataBring", {33, 7, 95, 35}, "資料產生", 0),
                           Picture(IDI_DATABRING, 18), 18);
  createReport();
}

void TfrmMain::connectHandlers() {
  onKeyPress = [this](wchar_t& key) { FormKeyPress(key); };
  btClose->onClick = [this] { btCloseClick(); };
  btDataBring->onClick = [this] { btDataBringClick(); };
  btPreview->onClick = [this] { btPreviewClick(); };
  btDesign->onClick = [this] { btDesignClick(); };
  btExportExcel->onClick = [this] { btExportExcelClick(); };
  SpeedButton1->onClick = [this] { SpeedButton1Click(); };
  SpeedButton2->onClick = [this] { SpeedButton2Click(); };
  SpeedButton3->onClick = [this] { SpeedButton3Click(); };
  SpeedButton4->onClick = [this] { SpeedButton4Click(); };
  SpeedButton5->onClick = [this] { SpeedButton5Click(); };
  SpeedButton6->onClick = [this] { SpeedButton6Click(); };
  for (ui::GroupBox* box : {GroupBox1, GroupBox2, GroupBox3}) box->onExit = [this] { GroupBox1Exit(); };
}

void TfrmMain::FormCreate() {
  InitAppPath();
  SetShortDateFormat("YYYYMMDD");
  sProgramId = kProgramId;
  // The texts of our own windows come from the same files from now on.
  InstallUiTextSource();
  // Any failure from here on ends the start-up quietly; the window then closes as soon as
  // it is shown, and so does every modal window of this call.
  try {
    // dm_ is set before any request is made, so the module is still freed by the destructor when a
    // later step fails.
    dm_ = new TDM(nullptr);
    DM = dm_;
    DM->GetLevel();
    // Has to come before the first GetMyDataSet, so that the company query already goes out with
    // this request type.
    SetConditionVariable();
    DM->cdsTmp->close();
    DM->setOperationText(sProgramId + GetMessageText("ID0007"));
    DM->cdsTmp->appendData(DM->GetMyDataSet(CompanyQuery(sDatabaseName), "", ""));
    Field& company = DM->cdsTmp->fieldByName("ML003");
    // Copied out before the close below drops the rows; without a row the name is empty and the
    // caption shows "[]".
    sCompanyName = DM->cdsTmp->recordCount() > 0 ? Trim(company.asString()) : std::string();
    DM->cdsTmp->close();
    TranslateObject(this, "", "formcharset");
    // Appends to the caption that TranslateObject left, so it has to follow that call.
    setCaption(caption() + "(" + sProgramId + ")" + "[" + sCompanyName + "]" + sHostParam4);
    StatusBar1->setPanelText(2, Trim(DM->sc1->address()) + "-" + std::to_string(DM->sc1->port()));
    // Replaces the initial width of 400 to bring panel 2 into view: with an outer width of 500,
    // panel 1 gets 300 and panel 2 starts near 340 instead of 440.
    StatusBar1->setPanelWidth(1, outerWidth() - 200);
    // No separator is added, so sAppPath has to end in one.
    std::string templatePath = sAppPath + "c_rpt\\" + sProgramId + ".fr3";
    // Only a file counts: a folder of that name leaves the built-in template.
    DWORD attributes = GetFileAttributesW(ui::Wide(templatePath).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
      loadReportTemplate(templatePath);
  } catch (...) {
    // The exception stops here, so the constructor completes and the destructor later runs as
    // usual.
    ui::Application::instance().terminate();
  }
}

void TfrmMain::SetConditionVariable() { DM->iTypeSql = 1; }

// The qualifier is needed: an unqualified call would find this member again and recurse without
// end.
std::string TfrmMain::MainQuery(const std::string& d, const std::string bounds[6]) {
  return kw::MainQuery(d, bounds);
}

int TfrmMain::BringData(const Variant& vExp) {
  std::string bounds[6];
  if (!vExp.isArray()) throw Error(ErrorKind::Conversion, "The condition array is not an array.");
  // Checking both ends is enough, as the indexes are contiguous: 1 to 6 fails at 0, 0 to 4 fails
  // at 5, and 0 to 7 passes with its last two elements ignored.
  for (int i : {0, 5}) {
    if (i < vExp.lowBound() || i > vExp.highBound()) {
      throw Error(ErrorKind::Index, "The condition array has no element " + std::to_string(i) +
                                        " (its indexes run from " + std::to_string(vExp.lowBound()) + " to " +
                                        std::to_string(vExp.highBound()) + ").");
    }
  }
  for (int i = 0; i < 6; ++i) bounds[i] = vExp.at(i).isNull() ? std::string() : vExp.at(i).toText();
  // Closed before the request, so old and new rows never mix. If the request throws, cdsResu1
  // stays closed and btExportExcelClick returns at once; a rejected array, by contrast, leaves the
  // previous rows in place.
  DM->cdsResu1->close();
  Variant packet = DM->GetMyDataSet(MainQuery(sDatabaseName, bounds), "", "");
  DM->cdsResu1->appendData(packet);
  return static_cast<int>(DM->cdsResu1->recordCount());
}

void TfrmMain::btDataBringClick() {
  ui::Application& app = ui::Application::instance();
  if (app.messageBox(GetMessageText("ID0016"), MB_ICONQUESTION | MB_YESNO) != IDYES) return;
  std::vector<std::string> texts;
  // The order fixes the indexes that MainQuery receives: start before end for each range, from
  // Me1a at 0 to me3b at 5.
  for (ui::MaskEdit* edit : {Me1a, me1b, me2a, me2b, me3a, me3b}) texts.push_back(Trim(edit->caption()));
  if (BringData(Variant::TextArray(texts)) > 0)
    app.messageBox(GetMessageText("ID0018"), MB_ICONINFORMATION | MB_OK);
  else app.messageBox(GetMessageText("ID0017"), MB_ICONERROR | MB_OK);
}

void TfrmMain::FormKeyPress(wchar_t& key) {
  // Enter moves on as Tab would; the character still reaches the focused control. The
  // window holds no multi-line edit, which would keep its Enter.
  if (key == L'\r') SendMessageW(handle(), WM_NEXTDLGCTL, 0, 0);
}

void TfrmMain::btCloseClick() { close(); }

// Can be called more than once, since dm_ is null after the first time. DM is cleared only while
// it still points to this window's module, and before the delete, so it never refers to a freed
// one.
void TfrmMain::releaseDataModule() {
  if (!dm_) return;
  if (DM == dm_) DM = nullptr;
  delete dm_;
  dm_ = nullptr;
}

}  // namespace kw
