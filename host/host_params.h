// Reading the host's variant arrays: the host parameter array (elements 0 to 6) and the
// condition array (elements 0 to 5), converted by the automation rules.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <cstdint>
#include <string>

#include "base/variant_win.h"
#include "wire/variant.h"

namespace kw {

// Makes `copy` a private copy of a variant that the host passed by value. Throws kw::Error
// (Conversion) when it cannot be made.
void CopyHostVariant(const VARIANT& source, OwnedVariant* copy);

// One-dimensional variant array view. Throws kw::Error (Conversion) when the variant is no
// array.
class HostArray {
 public:
  HostArray(const VARIANT& v, const char* what);
  // Element `index` as text: empty gives "", numbers their decimal text, texts unchanged;
  // Null or an array raise a Conversion error, a missing index an Index error.
  std::string text(long index) const;
  // Element `index` as a 64-bit integer: empty gives 0; Null raises a Conversion error.
  int64_t integer(long index) const;
  // Reads the element without converting it (Index error when it is missing).
  void read(long index, VARIANT* out) const;
  long lowBound() const;
  long highBound() const;
  // The array as texts, for the condition array: the elements from `first` to `last` that
  // exist each by the text rule, a Null one kept as Null (no bound); the elements that are
  // not read stay empty and unconverted. The array's own bounds are kept.
  Variant toTextArray(long first, long last) const;

 private:
  SAFEARRAY* array_ = nullptr;
  VARTYPE type_ = VT_EMPTY;
  const char* what_;
};

// Reads elements 0 to 5 of the host parameter array in index order, converting each to
// text, and stores elements 1 to 5 in the session context (only when all six converted).
void ReadHostTexts(const HostArray& params);

}  // namespace kw
