// The condition window's picker buttons and the range check.
#include <array>

#include "base/text.h"
#include "mainwindow/main_form.h"
#include "mainwindow/pickers.h"
#include "session/context.h"
#include "session/lang.h"

namespace kw {

namespace {

struct LookupQuery {
  const char* table;  // behind the database qualifier
  const char* columns;
  const char* keyField;
  const char* where;
  const char* titleKeys[2];
};

const LookupQuery kCodes = {".dbo.WYTMH", "MH001,MH002", "MH001", "WHERE MH017='Y'", {"MYID001", "MYID002"}};
const LookupQuery kDepartments = {
    ".dbo.KOVMA", "MA001,MA002", "MA001", "WHERE MA003<>'C'", {"MYID003", "MYID004"}};

// Fills `edit` with the key chosen in the lookup picker; a blank choice leaves it alone.
void PickCode(ui::MaskEdit* edit, const LookupQuery& q) {
  std::string sql = std::string("select distinct TOP 10 ") + q.columns + " FROM " + sDatabaseName + q.table;
  std::array<std::string, 2> titles = {GetMessageText(q.titleKeys[0]), GetMessageText(q.titleKeys[1])};
  std::string chosen = ShowLookupPicker(sql, q.keyField, Trim(edit->caption()), q.where, titles);
  if (!IsBlank(chosen)) edit->setCaption(chosen);
}

// The date picker's text goes into `edit` whatever it is, the empty text included.
void PickDate(ui::MaskEdit* edit) { edit->setCaption(ShowDatePicker(Trim(edit->caption()), 1)); }

}  // namespace

void TfrmMain::SpeedButton1Click() { PickCode(Me1a, kCodes); }

// Buttons 2 to 4 first move the focus into the edit they fill: leaving a group box runs
// the range check before the picker opens.
void TfrmMain::SpeedButton2Click() {
  me1b->setFocus();
  PickCode(me1b, kCodes);
}

void TfrmMain::SpeedButton3Click() {
  me2a->setFocus();
  PickCode(me2a, kDepartments);
}

void TfrmMain::SpeedButton4Click() {
  me2b->setFocus();
  PickCode(me2b, kDepartments);
}

void TfrmMain::SpeedButton5Click() { PickDate(me3a); }
void TfrmMain::SpeedButton6Click() { PickDate(me3b); }

// Runs when the focus leaves any of the three group boxes; only the first range is put in
// order. Ordinal over UTF-16 code units, so "9" > "10" and "" is the smallest.
void TfrmMain::GroupBox1Exit() {
  std::string start = Me1a->caption();
  std::string end = me1b->caption();
  if (Utf8ToUtf16(start) > Utf8ToUtf16(end)) {
    Me1a->setCaption(end);
    me1b->setCaption(start);
  }
}

}  // namespace kw
