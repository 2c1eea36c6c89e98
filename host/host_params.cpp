/*
 * Turns the host's VARIANT arguments into the library's own texts, integers and Variants. The
 * entry points first copy an argument with CopyHostVariant, then wrap the copy in a HostArray,
 * which accepts only a one-dimensional array and serves its elements by the host's own indexes.
 * read fetches one element, and text, integer and toTextArray build on it; ReadHostTexts stores
 * elements 1 to 5 in the session's strings. A HostArray holds only a pointer to the array, so the
 * variant it was made from must outlive it.
 */
#include "host/host_params.h"

#include <oleauto.h>

#include "base/error.h"
#include "base/ui_text.h"
#include "session/context.h"
#include "ui/win/app.h"

namespace kw {

namespace {

const char* TypeName(VARTYPE vt) {
  // The array flag sits beside the element type, so it is tested first: an array of strings is
  // named "Array", not "String". The mask below also drops the by-reference flag.
  if (vt & VT_ARRAY) return "Array";
  switch (vt & VT_TYPEMASK) {
    case VT_EMPTY: return "Empty";
    case VT_NULL: return "Null";
    case VT_I2: return "Smallint";
    case VT_I4: return "Integer";
    case VT_R4: return "Single";
    case VT_R8: return "Double";
    case VT_CY: return "Currency";
    case VT_DATE: return "Date";
    case VT_BSTR: return "String";
    case VT_DISPATCH: return "Dispatch";
    case VT_ERROR: return "Error";
    case VT_BOOL: return "Boolean";
    case VT_UNKNOWN: return "Unknown";
    case VT_RECORD: return "Record";
    case VT_DECIMAL: return "Decimal";
    case VT_I1: return "ShortInt";
    case VT_UI1: return "Byte";
    case VT_UI2: return "Word";
    case VT_UI4: return "LongWord";
    case VT_I8: return "Int64";
    case VT_UI8: return "UInt64";
  }
  return "Unknown";
}

// Element types of a typed array that a variant holds by value in its 8-byte member.
bool HoldsInVariant(VARTYPE vt) {
  // VT_DECIMAL is left out because it needs 16 bytes; read() handles it in a branch of its own.
  switch (vt) {
    case VT_I1:
    case VT_UI1:
    case VT_I2:
    case VT_UI2:
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_I8:
    case VT_UI8:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_BOOL:
    case VT_ERROR:
    case VT_BSTR: return true;
  }
  return false;
}

// The array's name in the user's language, looked up only when an error names it: the
// language files may not be known yet when the array is made.
std::string ArrayName(const char* what) {
  // The match is by text, so these literals must stay equal to the names passed to the HostArray
  // constructor; another name appears in errors untranslated.
  const std::string name = what;
  if (name == "host parameter array") return UiText("HostParameterArray", "host parameter array");
  if (name == "condition array") return UiText("HostConditionArray", "condition array");
  return name;
}

Error NoTextForm(long index, const char* what, VARTYPE vt) {
  return Error(ErrorKind::Conversion,
               FormatText(UiText("HostElementNoText", "Element {1} of the {2} ({3}) has no text form."),
                          {std::to_string(index), ArrayName(what), TypeName(vt)}));
}

// Follows by-reference variants to the value.
const VARIANT* Deref(const VARIANT* v) {
  while (v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal) v = v->pvarVal;
  // Only references to another variant are followed. A reference to a plain value, such as
  // VT_BYREF with VT_I4, comes back as it is.
  return v;
}

}  // namespace

void CopyHostVariant(const VARIANT& source, OwnedVariant* copy) {
  if (!copy->copyFrom(source))
    throw Error(ErrorKind::Conversion,
                UiText("HostVariantNotCopied", "The host's variant could not be copied."));
}

HostArray::HostArray(const VARIANT& value, const char* what) : what_(what) {
  const VARIANT* v = Deref(&value);
  if (!(v->vt & VT_ARRAY)) {
    throw Error(ErrorKind::Conversion,
                FormatText(UiText("HostNotArray", "The {1} is not an array but a variant of type {2}."),
                           {ArrayName(what), TypeName(v->vt)}));
  }
  // An array may come by reference, one pointer further away; a null pointer on that way leaves
  // array_ null, which the test below refuses. The mask then keeps the element type alone:
  // VT_ARRAY with VT_BSTR gives VT_BSTR.
  array_ = (v->vt & VT_BYREF) ? (v->pparray ? *v->pparray : nullptr) : v->parray;
  type_ = static_cast<VARTYPE>(v->vt & VT_TYPEMASK);
  if (!array_ || SafeArrayGetDim(array_) != 1)
    throw Error(ErrorKind::Conversion,
                FormatText(UiText("HostNotOneDimensional", "The {1} is not a one-dimensional array."),
                           {ArrayName(what)}));
}

void HostArray::read(long index, VARIANT* out) const {
  // Starts as the empty range 0 to -1, so if the bounds cannot be read, any index is refused.
  long lo = 0, hi = -1;
  SafeArrayGetLBound(array_, 1, &lo);
  SafeArrayGetUBound(array_, 1, &hi);
  if (index < lo || index > hi) {
    throw Error(
        ErrorKind::Index,
        FormatText(UiText("HostNoElement", "The {1} has no element {2} (its indexes run from {3} to {4})."),
                   {ArrayName(what_), std::to_string(index), std::to_string(lo), std::to_string(hi)}));
  }
  // Frees what the caller's variant held, so out must already be an initialised variant.
  VariantClear(out);
  HRESULT hr;
  if (type_ == VT_VARIANT) {
    hr = SafeArrayGetElement(array_, &index, out);
  } else if (type_ == VT_DECIMAL) {
    // A decimal fills the whole variant, its type field included.
    DECIMAL value = {};
    hr = SafeArrayGetElement(array_, &index, &value);
    if (SUCCEEDED(hr)) {
      // decVal overlaps vt, so the type has to be set after the value; the other way round the
      // copy would overwrite it.
      out->decVal = value;
      out->vt = VT_DECIMAL;
    }
  } else if (HoldsInVariant(type_) && SafeArrayGetElemsize(array_) <= sizeof out->llVal) {
    // An array of a plain type: read the element into a variant of that type.
    hr = SafeArrayGetElement(array_, &index, &out->llVal);
    // Set only on success. Until then the variant is still marked empty, so clearing it after a
    // failure does not take its bytes for a string to free.
    if (SUCCEEDED(hr)) out->vt = type_;
  } else {
    // Records, interfaces and whatever else a variant of ours cannot hold by value.
    throw Error(ErrorKind::Conversion,
                FormatText(UiText("HostElementUnreadableType",
                                  "Element {1} of the {2} is of a type that cannot be read ({3})."),
                           {std::to_string(index), ArrayName(what_), TypeName(type_)}));
  }
  if (FAILED(hr))
    throw Error(ErrorKind::Index,
                FormatText(UiText("HostElementUnreadable", "Element {1} of the {2} cannot be read."),
                           {std::to_string(index), ArrayName(what_)}));
}

long HostArray::lowBound() const {
  long lo = 0;
  SafeArrayGetLBound(array_, 1, &lo);
  return lo;
}

long HostArray::highBound() const {
  long hi = -1;
  SafeArrayGetUBound(array_, 1, &hi);
  return hi;
}

// Keeps the host's lower bound and length, so indexes in the result match the host's. Elements
// outside first to last become empty placeholders: bounds 0 to 7 with the range 0 to 5 give 8
// items, the last two empty. A shorter array is not padded.
Variant HostArray::toTextArray(long first, long last) const {
  std::vector<Variant> items;
  for (long i = lowBound(); i <= highBound(); ++i) {
    if (i < first || i > last) {
      items.push_back(Variant());
      continue;
    }
    OwnedVariant raw;
    read(i, raw.get());
    // text() raises an error for Null, so Null is caught here and kept as null. An Empty element
    // becomes the empty text.
    items.push_back(Deref(&raw.value())->vt == VT_NULL ? Variant::Null() : Variant::FromText(text(i)));
  }
  return Variant::FromArray(std::move(items), static_cast<int32_t>(lowBound()));
}

std::string HostArray::text(long index) const {
  OwnedVariant raw;
  read(index, raw.get());
  const VARIANT* v = Deref(&raw.value());
  if (v->vt == VT_EMPTY) return std::string();
  if (v->vt == VT_NULL || (v->vt & VT_ARRAY)) {
    throw NoTextForm(index, what_, v->vt);
  }
  OwnedVariant text;
  // The flag makes a Boolean come out as a word instead of a number. Numbers and dates take the
  // form of the user's locale.
  HRESULT hr = VariantChangeTypeEx(text.get(), const_cast<VARIANT*>(v), LOCALE_USER_DEFAULT,
                                   VARIANT_ALPHABOOL, VT_BSTR);
  if (FAILED(hr)) {
    throw NoTextForm(index, what_, v->vt);
  }
  // The length comes from the BSTR itself, so a NUL inside the text does not cut it short.
  return ui::Narrow(std::wstring(text.value().bstrVal, SysStringLen(text.value().bstrVal)));
}

int64_t HostArray::integer(long index) const {
  OwnedVariant raw;
  read(index, raw.get());
  const VARIANT* v = Deref(&raw.value());
  // Empty counts as 0, whereas Null is an error below.
  if (v->vt == VT_EMPTY) return 0;
  OwnedVariant number;
  // Null and arrays get a failure code without a conversion attempt, so they end in the same error
  // as a text that is not a number. A text such as "42" converts to 42.
  HRESULT hr =
      v->vt == VT_NULL || (v->vt & VT_ARRAY)
          ? DISP_E_TYPEMISMATCH
          : VariantChangeTypeEx(number.get(), const_cast<VARIANT*>(v), LOCALE_USER_DEFAULT, 0, VT_I8);
  if (FAILED(hr)) {
    throw Error(ErrorKind::Conversion,
                FormatText(UiText("HostElementNotInteger",
                                  "Element {1} of the {2} ({3}) does not convert to an integer."),
                           {std::to_string(index), ArrayName(what_), TypeName(v->vt)}));
  }
  return number.value().llVal;
}

void ReadHostTexts(const HostArray& params) {
  std::string texts[6];
  // All six are read before the first string is assigned, so an element that is absent or has no
  // text form leaves the session's strings as they were. Element 0 must pass too, although its
  // text is not kept.
  for (long i = 0; i <= 5; ++i) texts[i] = params.text(i);
  sCompanyName = texts[1];
  sDatabaseName = texts[2];
  sHostParam3 = texts[3];
  sHostParam4 = texts[4];
  sHostParam5 = texts[5];
}

}  // namespace kw
