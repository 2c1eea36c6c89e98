// The host parameter array as the entry points read it: conversions by the automation
// rules, the index rule, and the session texts it leaves behind.
#include <gtest/gtest.h>
#include <windows.h>
#include <oleauto.h>

#include <functional>
#include <vector>

#include "base/error.h"
#include "host/host_params.h"
#include "session/context.h"

namespace kw {
namespace {

using Setter = std::function<void(VARIANT&)>;

Setter Str(const wchar_t* s) {
  return [s](VARIANT& v) { v.vt = VT_BSTR; v.bstrVal = SysAllocString(s); };
}
Setter I4(long n) { return [n](VARIANT& v) { v.vt = VT_I4; v.lVal = n; }; }
Setter R8(double d) { return [d](VARIANT& v) { v.vt = VT_R8; v.dblVal = d; }; }
Setter Null() { return [](VARIANT& v) { v.vt = VT_NULL; }; }
Setter Empty() { return [](VARIANT&) {}; }

// A variant array of the given elements, released with the object.
struct Array {
  explicit Array(const std::vector<Setter>& elements) {
    VariantInit(&value);
    SAFEARRAY* a = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(elements.size()));
    for (long i = 0; i < static_cast<long>(elements.size()); ++i) {
      VARIANT v;
      VariantInit(&v);
      elements[static_cast<size_t>(i)](v);
      SafeArrayPutElement(a, &i, &v);
      VariantClear(&v);
    }
    value.vt = VT_ARRAY | VT_VARIANT;
    value.parray = a;
  }
  ~Array() { VariantClear(&value); }
  VARIANT value;
};

std::vector<Setter> Seven() {
  return {I4(0), Str(L"公司"), Str(L"DEMO"), Str(L"p3"), Str(L"p4"), Str(L"p5"), I4(0)};
}

ErrorKind ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.kind();
  }
  ADD_FAILURE() << "no error raised";
  return ErrorKind::Internal;
}

TEST(HostParams, TextsGoToTheSessionContext) {
  Array a(Seven());
  HostArray params(a.value, "host parameter array");
  ReadHostTexts(params);
  EXPECT_EQ(sCompanyName, "公司");
  EXPECT_EQ(sDatabaseName, "DEMO");
  EXPECT_EQ(sHostParam3, "p3");
  EXPECT_EQ(sHostParam4, "p4");
  EXPECT_EQ(sHostParam5, "p5");
}

TEST(HostParams, SecondCallSeesOnlyItsOwnTexts) {
  Array first(Seven());
  ReadHostTexts(HostArray(first.value, "host parameter array"));
  std::vector<Setter> e = Seven();
  e[1] = Empty();
  e[3] = I4(42);
  e[5] = R8(1.5);
  Array second(e);
  ReadHostTexts(HostArray(second.value, "host parameter array"));
  EXPECT_EQ(sCompanyName, "");
  EXPECT_EQ(sHostParam3, "42");
  EXPECT_EQ(sHostParam5, "1.5");
  EXPECT_EQ(sHostParam4, "p4");
}

TEST(HostParams, ConversionsOfElementSix) {
  struct Case { Setter value; int64_t expected; } cases[] = {
      {I4(123456), 123456},
      {R8(77.0), 77},
      {Str(L"4660"), 4660},
      {Empty(), 0},
  };
  for (auto& c : cases) {
    std::vector<Setter> e = Seven();
    e[6] = c.value;
    Array a(e);
    EXPECT_EQ(HostArray(a.value, "host parameter array").integer(6), c.expected);
  }
}

TEST(HostParams, FaultyArraysFailBeforeTouchingTheContext) {
  sHostParam4 = "untouched";
  std::vector<Setter> six = Seven();
  six.pop_back();
  Array shortArray(six);
  EXPECT_EQ(ErrorOf([&] { HostArray(shortArray.value, "a").integer(6); }), ErrorKind::Index);

  std::vector<Setter> nullCompany = Seven();
  nullCompany[1] = Null();
  nullCompany[4] = Str(L"changed");
  Array withNull(nullCompany);
  EXPECT_EQ(ErrorOf([&] { ReadHostTexts(HostArray(withNull.value, "a")); }), ErrorKind::Conversion);
  EXPECT_EQ(sHostParam4, "untouched");

  std::vector<Setter> nullHandle = Seven();
  nullHandle[6] = Null();
  Array withNullHandle(nullHandle);
  EXPECT_EQ(ErrorOf([&] { HostArray(withNullHandle.value, "a").integer(6); }), ErrorKind::Conversion);

  VARIANT notArray;
  VariantInit(&notArray);
  notArray.vt = VT_I4;
  EXPECT_EQ(ErrorOf([&] { HostArray(notArray, "a"); }), ErrorKind::Conversion);
}

TEST(HostParams, ErrorTextsSayWhatIsWrong) {
  std::vector<Setter> six = Seven();
  six.pop_back();
  Array a(six);
  try {
    HostArray(a.value, "host parameter array").integer(6);
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "The host parameter array has no element 6 (its indexes run from 0 to 5).");
  }
}

}  // namespace
}  // namespace kw
