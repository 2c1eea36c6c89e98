/*
 * Drives a spreadsheet application through late-bound IDispatch calls. A method of the target
 * packs its values into Args, then Put, Call, Get or CallForObject hands them to Invoke, which
 * resolves the member name, makes the call and turns a failure into an Error. Objects that come
 * back are held in Disp, so intermediate ones are released when the method ends; just the
 * application and the current range outlive a call. The range methods work on what takeRange last
 * stored, so it has to run before them. After release() both references are empty, which Invoke
 * reports as a State error.
 */
#include "output/automation_win.h"

#include <windows.h>
#include <oleauto.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "base/error.h"
#include "base/text.h"
#include "base/ui_text.h"

namespace kw {

namespace {

std::wstring WideText(const std::string& utf8) { return Utf8ToWide(utf8); }

std::string NarrowText(const wchar_t* w) { return w ? WideToUtf8(w) : std::string(); }

// Gives the code in hexadecimal and adds the system's message when there is one, so 0x80004005
// becomes "error 0x80004005: ..." or just "error 0x80004005".
std::string HresultText(HRESULT hr) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
  std::string text = std::string("error ") + code;
  std::string message = SystemMessage(static_cast<unsigned long>(hr));
  if (!message.empty()) text += ": " + message;
  return text;
}

// An owned IDispatch reference.
class Disp {
 public:
  Disp() = default;
  // Takes over the reference the caller already holds, without AddRef; passing a borrowed pointer
  // here would release it once too often.
  explicit Disp(IDispatch* p) : p_(p) {}
  ~Disp() { reset(); }
  // The source is emptied so that the one reference is released once, by the new holder.
  Disp(Disp&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  Disp& operator=(Disp&& o) noexcept {
    if (this != &o) {
      reset();
      p_ = o.p_;
      o.p_ = nullptr;
    }
    return *this;
  }
  Disp(const Disp&) = delete;
  Disp& operator=(const Disp&) = delete;
  // The pointer is only lent: it stays valid as long as this Disp keeps it.
  IDispatch* get() const { return p_; }
  void reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }

 private:
  IDispatch* p_ = nullptr;
};

// Arguments of one call in reading order; owns the values.
class Args {
 public:
  Args() = default;
  ~Args() {
    for (VARIANT& v : values_) VariantClear(&v);
  }
  Args(const Args&) = delete;
  Args& operator=(const Args&) = delete;

  Args& integer(int value) {
    VARIANT& v = add();
    v.vt = VT_I4;
    v.lVal = value;
    return *this;
  }
  Args& boolean(bool value) {
    VARIANT& v = add();
    v.vt = VT_BOOL;
    // Automation's true is VARIANT_TRUE, which is -1, not 1.
    v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return *this;
  }
  // Whole numbers go as integers, as the application expects for sizes and heights.
  Args& number(double value) {
    // 20.0 goes as the integer 20 and 13.5 as a double. The bound keeps the cast within int;
    // infinity and NaN fail the test and go as doubles.
    if (value == std::floor(value) && std::fabs(value) < 2147483647.0)
      return integer(static_cast<int>(value));
    VARIANT& v = add();
    v.vt = VT_R8;
    v.dblVal = value;
    return *this;
  }
  Args& text(const std::string& utf8) {
    std::wstring w = WideText(utf8);
    BSTR b = SysAllocStringLen(w.data(), static_cast<UINT>(w.size()));
    // Checked before add(), so a failed allocation leaves no half-filled slot for the destructor
    // to clear.
    if (!b)
      throw Error(ErrorKind::Automation,
                  UiText("AutomationArgumentMemory", "Out of memory for an automation argument."));
    VARIANT& v = add();
    v.vt = VT_BSTR;
    v.bstrVal = b;
    return *this;
  }
  Args& object(const Disp& d) {
    VARIANT& v = add();
    v.vt = VT_DISPATCH;
    v.pdispVal = d.get();
    // The argument needs a reference of its own, because the destructor's VariantClear releases
    // one; the caller's Disp keeps its own.
    if (d.get()) d.get()->AddRef();
    return *this;
  }

  // The values in the order that DISPPARAMS wants: last argument first.
  std::vector<VARIANT> reversed() const { return {values_.rbegin(), values_.rend()}; }
  // Counts the arguments added so far, including the value of a put.
  size_t size() const { return values_.size(); }

 private:
  // The returned reference holds only until the next add(), which may move the vector's storage.
  // The slot starts as VT_EMPTY, so clearing it is harmless even if it is never filled.
  VARIANT& add() {
    values_.emplace_back();
    VariantInit(&values_.back());
    return values_.back();
  }
  std::vector<VARIANT> values_;
};

enum class Kind { Get, Put, Call };

// One late-bound call. With `namedArg`, the last argument is passed by that name; for a
// put, the last argument is the value. Returns the result when `result` is given.
void Invoke(IDispatch* object, const wchar_t* member, Kind kind, const Args& args, VARIANT* result,
            const wchar_t* namedArg = nullptr) {
  const std::string name = NarrowText(member);
  // An empty Disp arrives here as null: after release(), or for a range method called before
  // takeRange.
  if (!object)
    throw Error(ErrorKind::State, FormatText(UiText("AutomationReleased",
                                                    "The spreadsheet application has been released ({1})."),
                                             {name}));
  LPOLESTR names[2] = {const_cast<LPOLESTR>(member), const_cast<LPOLESTR>(namedArg)};
  DISPID ids[2] = {DISPID_UNKNOWN, DISPID_UNKNOWN};
  // Looks up the member and, if given, the parameter name in one request: ids[0] is the member,
  // ids[1] the parameter. The ids are fetched anew for each call, and an unknown parameter name
  // also ends in the error below.
  HRESULT hr = object->GetIDsOfNames(IID_NULL, names, namedArg ? 2 : 1, LOCALE_USER_DEFAULT, ids);
  if (FAILED(hr))
    throw Error(ErrorKind::Automation,
                FormatText(UiText("AutomationUnknownMember",
                                  "The spreadsheet application does not know \"{1}\" ({2})."),
                           {name, HresultText(hr)}));

  // These are shallow copies: strings and objects still belong to args, which must outlive the
  // call, and the copies must not be cleared.
  std::vector<VARIANT> values = args.reversed();
  DISPID putId = DISPID_PROPERTYPUT;
  DISPPARAMS params = {values.empty() ? nullptr : values.data(), nullptr, static_cast<UINT>(values.size()),
                       0};
  WORD flags = DISPATCH_METHOD;
  if (kind == Kind::Put) {
    flags = DISPATCH_PROPERTYPUT;
    // A property put has to mark its value with DISPID_PROPERTYPUT. Named arguments come first in
    // the array, and reversing puts the value there: cells(3, 2) = "x" is sent as "x", 2, 3, with
    // the name applying to "x".
    params.rgdispidNamedArgs = &putId;
    params.cNamedArgs = 1;
  } else if (kind == Kind::Get) {
    flags = DISPATCH_PROPERTYGET;
  } else if (result) {
    // A call whose result is used may be a property read without arguments, as servers
    // that cannot tell the two apart expect.
    flags = DISPATCH_METHOD | DISPATCH_PROPERTYGET;
  }
  if (namedArg && kind != Kind::Put) {
    // The named argument is the last one added, hence first after reversing, where its id is
    // expected. For a put that single place is already taken by the value.
    params.rgdispidNamedArgs = &ids[1];
    params.cNamedArgs = 1;
  }

  EXCEPINFO ex = {};
  UINT argError = 0;
  // Initialised only now, so if an earlier check throws, the caller's variant is still unset and
  // must not be read or cleared.
  if (result) VariantInit(result);
  hr = object->Invoke(ids[0], IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, &ex, &argError);
  if (SUCCEEDED(hr)) return;

  std::string reason;
  if (hr == DISP_E_EXCEPTION) {
    // A server may postpone filling in the details; the strings can be read only after this
    // callback.
    if (ex.pfnDeferredFillIn) ex.pfnDeferredFillIn(&ex);
    reason = Trim(NarrowText(ex.bstrDescription));
    // Falls back step by step: description, then source, then the text of the server's code, or of
    // hr if that code is zero.
    if (reason.empty()) reason = Trim(NarrowText(ex.bstrSource));
    if (reason.empty()) reason = HresultText(ex.scode ? ex.scode : hr);
    // The three strings belong to the caller once the call has failed with an exception;
    // SysFreeString accepts null.
    SysFreeString(ex.bstrDescription);
    SysFreeString(ex.bstrSource);
    SysFreeString(ex.bstrHelpFile);
  } else {
    reason = HresultText(hr);
  }
  // Cleared here because callers skip their own clean-up when this throws.
  if (result) VariantClear(result);
  throw Error(
      ErrorKind::Automation,
      FormatText(UiText("AutomationCallFailed", "Spreadsheet application, \"{1}\": {2}"), {name, reason}));
}

void Put(const Disp& object, const wchar_t* member, const Args& args) {
  Invoke(object.get(), member, Kind::Put, args, nullptr);
}

void Call(const Disp& object, const wchar_t* member, const Args& args = Args()) {
  Invoke(object.get(), member, Kind::Call, args, nullptr);
}

// A get or call that must give an object.
Disp ObjectOf(const Disp& object, const wchar_t* member, Kind kind, const Args& args = Args()) {
  VARIANT result;
  Invoke(object.get(), member, kind, args, &result);
  IDispatch* d = nullptr;
  if (result.vt == VT_DISPATCH && result.pdispVal) {
    // The extra reference survives the VariantClear below, which drops the variant's own; the Disp
    // then owns exactly one.
    d = result.pdispVal;
    d->AddRef();
  } else if (result.vt == VT_UNKNOWN && result.punkVal) {
    // QueryInterface adds the reference itself. If the object has no IDispatch, d stays null and
    // the error below is raised.
    result.punkVal->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d));
  }
  VariantClear(&result);
  if (!d)
    throw Error(
        ErrorKind::Automation,
        FormatText(UiText("AutomationNoObject", "Spreadsheet application, \"{1}\": no object returned."),
                   {NarrowText(member)}));
  return Disp(d);
}

Disp Get(const Disp& object, const wchar_t* member, const Args& args) {
  return ObjectOf(object, member, Kind::Get, args);
}
// Goes as a call with a result, so the flags also allow a property read; that suits members such
// as "workbooks" or "font", which are properties.
Disp CallForObject(const Disp& object, const wchar_t* member) { return ObjectOf(object, member, Kind::Call); }

}  // namespace

struct AutomationTarget::Objects {
  Disp app;
  Disp range;  // the range that the range calls act on
};

bool AutomationServerRegistered(const wchar_t* progId) {
  CLSID clsid;
  return SUCCEEDED(CLSIDFromProgID(progId, &clsid));
}

AutomationTarget::AutomationTarget(const wchar_t* progId) : o_(new Objects) {
  const std::string name = NarrowText(progId);
  CLSID clsid;
  HRESULT hr = CLSIDFromProgID(progId, &clsid);
  if (FAILED(hr)) {
    // The destructor does not run when a constructor throws, so o_ is freed by hand here and in
    // the failure below.
    delete o_;
    throw Error(ErrorKind::Automation,
                FormatText(UiText("AutomationNotInstalled",
                                  "The spreadsheet application ({1}) is not installed or not registered."),
                           {name}));
  }
  IDispatch* app = nullptr;
  hr = CoCreateInstance(clsid, nullptr, CLSCTX_SERVER, IID_IDispatch, reinterpret_cast<void**>(&app));
  if (FAILED(hr) || !app) {
    delete o_;
    throw Error(ErrorKind::Automation,
                FormatText(UiText("AutomationCannotStart",
                                  "The spreadsheet application ({1}) cannot be started ({2})."),
                           {name, HresultText(hr)}));
  }
  // Hands over the reference that CoCreateInstance returned; no AddRef is needed.
  o_->app = Disp(app);
}

AutomationTarget::~AutomationTarget() {
  release();
  delete o_;
}

void AutomationTarget::release() noexcept {
  // Objects obtained through the application go before it.
  o_->range.reset();
  // Both resets leave null behind, so the destructor may call release() again without harm.
  o_->app.reset();
}

void AutomationTarget::setVisible(bool visible) { Put(o_->app, L"visible", Args().boolean(visible)); }

void AutomationTarget::addWorkbook() {
  Disp workbooks = CallForObject(o_->app, L"workbooks");
  Call(workbooks, L"add");
}

void AutomationTarget::activateWorkbook(int index) {
  Disp workbook = Get(o_->app, L"workbooks", Args().integer(index));
  Call(workbook, L"Activate");
}

void AutomationTarget::activateSheet(int index) {
  Disp sheet = Get(o_->app, L"Sheets", Args().integer(index));
  Call(sheet, L"Activate");
}

void AutomationTarget::addSheetAfterLast() {
  Disp sheets = CallForObject(o_->app, L"Sheets");
  VARIANT count;
  Invoke(sheets.get(), L"Count", Kind::Get, Args(), &count);
  // The count may arrive as another numeric type; it is converted in place to a 32-bit integer.
  // Sheets are numbered from 1, so the count is also the index of the last sheet.
  const HRESULT hr = VariantChangeType(&count, &count, 0, VT_I4);
  if (FAILED(hr) || count.lVal < 1) {
    VariantClear(&count);
    throw Error(
        ErrorKind::Automation,
        FormatText(UiText("AutomationNoCount", "Spreadsheet application, \"{1}\": no sheet count returned."),
                   {"Count"}));
  }
  Disp last = Get(o_->app, L"Sheets", Args().integer(count.lVal));
  // The new sheet becomes the active one.
  Invoke(sheets.get(), L"Add", Kind::Call, Args().object(last), nullptr, L"After");
}

void AutomationTarget::putCellText(int row, int column, const std::string& text) {
  // An indexed property put: row and column are the indexes and the value comes last, as Invoke
  // requires.
  Put(o_->app, L"cells", Args().integer(row).integer(column).text(text));
}

void AutomationTarget::putCellInteger(int row, int column, int value) {
  Put(o_->app, L"cells", Args().integer(row).integer(column).integer(value));
}

void AutomationTarget::setColumnNumberFormat(int column, const std::string& format) {
  Disp col = Get(o_->app, L"columns", Args().integer(column));
  // The format is read in the notation of the user's locale, unlike NumberFormat.
  Put(col, L"NumberFormatLocal", Args().text(format));
}

void AutomationTarget::takeRange(int firstRow, int firstColumn, int lastRow, int lastColumn) {
  Disp last = Get(o_->app, L"cells", Args().integer(lastRow).integer(lastColumn));
  Disp first = Get(o_->app, L"cells", Args().integer(firstRow).integer(firstColumn));
  // The corners 1, 1 and 1, 12 give the range A1:L1. The earlier range is released only once the
  // new one has been obtained, so a failure leaves it in place.
  o_->range = Get(o_->app, L"range", Args().object(first).object(last));
}

void AutomationTarget::mergeRange() { Call(o_->range, L"Merge"); }

void AutomationTarget::setRangeAlignment(int horizontal, int vertical) {
  // Two separate calls: if the second fails, the horizontal alignment has already changed.
  Put(o_->range, L"HorizontalAlignment", Args().integer(horizontal));
  Put(o_->range, L"VerticalAlignment", Args().integer(vertical));
}

void AutomationTarget::setRangeFontSize(double points) {
  Disp font = CallForObject(o_->range, L"font");
  Put(font, L"size", Args().number(points));
}

void AutomationTarget::setRangeRowHeight(double points) {
  Put(o_->range, L"RowHeight", Args().number(points));
}

void AutomationTarget::selectRange() { Call(o_->range, L"Select"); }

void AutomationTarget::selectRangeCells() {
  Disp cells = CallForObject(o_->range, L"Cells");
  Call(cells, L"Select");
}

void AutomationTarget::setRangeBorderLineStyle(int style) {
  Disp borders = CallForObject(o_->range, L"Borders");
  Put(borders, L"LineStyle", Args().integer(style));
}

void AutomationTarget::autoFitRangeColumns() {
  Disp columns = CallForObject(o_->range, L"Columns");
  Call(columns, L"AutoFit");
}

void AutomationTarget::saveActiveWorkbookAs(const std::string& fileName) {
  Disp workbook = CallForObject(o_->app, L"ActiveWorkBook");
  Call(workbook, L"SaveAs", Args().text(fileName));
}

void AutomationTarget::closeActiveWorkbook() {
  Disp workbook = CallForObject(o_->app, L"ActiveWorkBook");
  Call(workbook, L"close");
}

// Only asks the application to quit; the references remain until release() or the destructor drops
// them.
void AutomationTarget::quit() { Call(o_->app, L"Quit"); }

void AutomationTarget::abandon() noexcept {
  try {
    Disp workbook = CallForObject(o_->app, L"ActiveWorkBook");
    // Passing SaveChanges as false discards the edits without a prompt, which nobody could answer
    // while the window is hidden.
    Invoke(workbook.get(), L"Close", Kind::Call, Args().boolean(false), nullptr, L"SaveChanges");
  } catch (...) {
    // No workbook open, or it would not close: the application is still told to quit.
  }
  try {
    // After release() this raises a State error, swallowed like the others, so abandon() can be
    // called in that state too.
    Call(o_->app, L"Quit");
  } catch (...) {
  }
}

}  // namespace kw
