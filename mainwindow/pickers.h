// Wrappers around the installation's two picker libraries, loaded by full path for one
// call each and unloaded before returning:
//   sAppPath + "c_pkg\FindWindow.DLL"  export F2Windows         (lookup list)
//   sAppPath + "c_pkg\DateWindow.dll"  export ActiveDateWindow  (calendar)
// A library or export that is missing is reported with its fixed error message; the
// caller then gets the empty text (lookup) or its own date text back (date).
#pragma once

#include <array>
#include <string>

namespace kw {

// Lets the user choose one row of `sSql` (the where clause travels apart) and returns its
// key as the picker gave it, untrimmed; the empty text when nothing was chosen, or when
// the picker's result has an unexpected shape. `sValue` is the current value.
std::string ShowLookupPicker(const std::string& sSql, const std::string& sKeyField, const std::string& sValue,
                             const std::string& sWhere, const std::array<std::string, 2>& titles);

// Lets the user choose a date starting from `sDate` and returns the picker's text,
// trimmed; the trimmed `sDate` when the library or its export is missing.
std::string ShowDatePicker(const std::string& sDate, int iMode);

}  // namespace kw
