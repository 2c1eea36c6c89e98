// An automation VARIANT owned by a scope: empty at first, cleared when the scope ends
// (a text, an array or an interface it holds is freed then). Users link oleaut32.
#pragma once

#include <windows.h>
#include <oaidl.h>
#include <oleauto.h>

namespace kw {

class OwnedVariant {
 public:
  OwnedVariant() { VariantInit(&value_); }
  ~OwnedVariant() { VariantClear(&value_); }
  OwnedVariant(const OwnedVariant&) = delete;
  OwnedVariant& operator=(const OwnedVariant&) = delete;

  // For a function that fills a variant; what it held before is the caller's to clear.
  VARIANT* get() { return &value_; }
  const VARIANT& value() const { return value_; }
  // Replaces the value by a deep copy of `source`; false when the system could not copy it
  // (the value is then empty).
  bool copyFrom(const VARIANT& source) {
    VariantClear(&value_);
    return SUCCEEDED(VariantCopy(&value_, const_cast<VARIANT*>(&source)));
  }

 private:
  VARIANT value_;
};

}  // namespace kw
