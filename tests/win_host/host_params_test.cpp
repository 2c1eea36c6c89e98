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

// The string is allocated when the setter runs, not when it is made, so one setter can fill
// several variants and each gets a BSTR of its own. The lambda keeps only the pointer, so the text
// passed in must outlive the setter; the tests pass literals.
Setter Str(const wchar_t* s) {
  return [s](VARIANT& v) {
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(s);
  };
}
Setter I4(long n) {
  return [n](VARIANT& v) {
    v.vt = VT_I4;
    v.lVal = n;
  };
}
Setter R8(double d) {
  return [d](VARIANT& v) {
    v.vt = VT_R8;
    v.dblVal = d;
  };
}
Setter Null() {
  return [](VARIANT& v) { v.vt = VT_NULL; };
}
// Leaves the variant as VariantInit made it, VT_EMPTY. That is a different case from Null(): the
// tests expect an empty element to read as "" or 0, but a null one to raise a conversion error.
Setter Empty() {
  return [](VARIANT&) {};
}

// A variant array of the given elements, released with the object.
struct Array {
  explicit Array(const std::vector<Setter>& elements) {
    VariantInit(&value);
    SAFEARRAY* a = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(elements.size()));
    for (long i = 0; i < static_cast<long>(elements.size()); ++i) {
      VARIANT v;
      VariantInit(&v);
      elements[static_cast<size_t>(i)](v);
      // The array takes a copy, including the string or nested array inside the variant, so the
      // local one has to be cleared in each round or its memory would leak.
      SafeArrayPutElement(a, &i, &v);
      VariantClear(&v);
    }
    // From here the variant owns the array, and the VariantClear in the destructor frees the array
    // together with its elements.
    value.vt = VT_ARRAY | VT_VARIANT;
    value.parray = a;
  }
  ~Array() { VariantClear(&value); }
  VARIANT value;
};

// A valid parameter array with indexes 0 to 6: company in 1, database in 2, three more texts in 3
// to 5 and an integer in 6. Tests replace or drop single elements, so a failure can be traced to
// that change.
std::vector<Setter> Seven() {
  return {I4(0), Str(L"公司"), Str(L"DEMO"), Str(L"p3"), Str(L"p4"), Str(L"p5"), I4(0)};
}

// Only kw::Error is caught; an exception of another type leaves this function and fails the test
// by itself. If nothing is thrown, the failure is already recorded, and Internal is returned
// merely because a value is needed.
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
  // The first call left a company name behind, so the empty element has to overwrite it with ""
  // instead of being skipped. Elements 3 and 5 hold numbers, which must arrive as the texts "42"
  // and "1.5".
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
  struct Case {
    Setter value;
    int64_t expected;
  } cases[] = {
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
  // Six elements have indexes 0 to 5, so asking for element 6 must be an index error.
  six.pop_back();
  Array shortArray(six);
  EXPECT_EQ(ErrorOf([&] { HostArray(shortArray.value, "a").integer(6); }), ErrorKind::Index);

  std::vector<Setter> nullCompany = Seven();
  nullCompany[1] = Null();
  // Element 4 is readable and differs from the stored text, so the check below would notice if the
  // failed call had stored it.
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
  // The constructor itself refuses a variant that is no array; no element is asked for.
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
    // The array's name in the text is the constructor's second argument, and the bounds come from
    // the actual array: six elements give 0 to 5.
    EXPECT_STREQ(e.what(), "The host parameter array has no element 6 (its indexes run from 0 to 5).");
  }
}

// Typed host arrays: every element type of the automation set is either read by value or
// refused with a conversion error; none writes past the variant it is read into.
TEST(HostParams, TypedArraysReadEachElementTypeOrRefuseIt) {
  struct Case {
    VARTYPE type;
    std::function<void(void* element)> put;  // writes element 1 of the array
    // Only a part of the expected text, looked for with find. A date's full text depends on the
    // locale, so its row asks for the year alone. The currency row stores 123400 because CY counts
    // in ten-thousandths, which makes 12.34.
    const char* text;                        // nullptr: a conversion error
  } cases[] = {
      {VT_I1, [](void* p) { *static_cast<signed char*>(p) = -5; }, "-5"},
      {VT_UI1, [](void* p) { *static_cast<unsigned char*>(p) = 200; }, "200"},
      {VT_I2, [](void* p) { *static_cast<SHORT*>(p) = -300; }, "-300"},
      {VT_UI2, [](void* p) { *static_cast<USHORT*>(p) = 60000; }, "60000"},
      {VT_I4, [](void* p) { *static_cast<LONG*>(p) = -70000; }, "-70000"},
      {VT_UI4, [](void* p) { *static_cast<ULONG*>(p) = 4000000000u; }, "4000000000"},
      {VT_I8, [](void* p) { *static_cast<LONGLONG*>(p) = -9000000000LL; }, "-9000000000"},
      {VT_UI8, [](void* p) { *static_cast<ULONGLONG*>(p) = 18000000000ULL; }, "18000000000"},
      {VT_R4, [](void* p) { *static_cast<float*>(p) = 1.5f; }, "1.5"},
      {VT_R8, [](void* p) { *static_cast<double*>(p) = 2.25; }, "2.25"},
      {VT_CY, [](void* p) { static_cast<CY*>(p)->int64 = 123400; }, "12.34"},
      {VT_DATE, [](void* p) { *static_cast<DATE*>(p) = 40778.0; }, "2011"},  // 23 August 2011
      {VT_BSTR, [](void* p) { *static_cast<BSTR*>(p) = SysAllocString(L"公司"); }, "公司"},
      {VT_BOOL, [](void* p) { *static_cast<VARIANT_BOOL*>(p) = VARIANT_TRUE; }, "True"},
      {VT_DECIMAL, [](void* p) { VarDecFromR8(12345.67, static_cast<DECIMAL*>(p)); }, "12345.67"},
      {VT_VARIANT,
       [](void* p) {
         // In a VT_VARIANT array the element's storage is itself a VARIANT, zeroed at creation and
         // thus VT_EMPTY, so it can be filled in place.
         static_cast<VARIANT*>(p)->vt = VT_I4;
         static_cast<VARIANT*>(p)->lVal = 42;
       },
       "42"},
      {VT_UNKNOWN, [](void*) {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    SAFEARRAY* a = SafeArrayCreateVector(c.type, 0, 3);
    ASSERT_NE(a, nullptr);
    void* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(a, &data), S_OK);
    // One element size past the start is element 1, the middle of three. The value is written in
    // the array's native layout, without passing through a variant.
    c.put(static_cast<char*>(data) + SafeArrayGetElemsize(a));
    // The access lock has to be given back before the VariantClear at the end of the round, since
    // a locked array cannot be destroyed.
    SafeArrayUnaccessData(a);
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_ARRAY | c.type;
    v.parray = a;
    HostArray array(v, "host parameter array");
    if (c.text) {
      EXPECT_NE(array.text(1).find(c.text), std::string::npos) << array.text(1);
    } else {
      // The VT_UNKNOWN element was left as a null pointer; its type alone has to cause the
      // refusal.
      EXPECT_EQ(ErrorOf([&] { array.text(1); }), ErrorKind::Conversion);
    }
    VariantClear(&v);
  }
}

// A record array: the element would be copied into the variant and cleared through a
// pointer that is no record's; it is refused before anything is read.
TEST(HostParams, RecordArrayIsRefusedNotCopiedIntoAVariant) {
  // A true record array needs a record description, so a plain VT_I4 array is built and only the
  // variant's type says VT_RECORD. With seven elements, index 1 is in range and the error can only
  // concern the type.
  SAFEARRAY* a = SafeArrayCreateVector(VT_I4, 0, 7);
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_ARRAY | VT_RECORD;
  v.parray = a;
  try {
    HostArray(v, "host parameter array").text(1);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Conversion);
    EXPECT_STREQ(e.what(),
                 "Element 1 of the host parameter array is of a type that cannot be read (Record).");
  }
  // Freed through its own pointer, because the type in v does not describe what the array holds.
  SafeArrayDestroy(a);
}

// The condition array: only elements 0 to 5 are read, so an element beyond them holding
// what has no text form does not fail the call; the array keeps its bounds.
TEST(HostParams, ConditionArrayConvertsOnlyTheElementsRead) {
  Array a({Str(L"A"), Str(L"B"), Empty(), Null(), I4(7), Str(L" x "), Null(), [](VARIANT& v) {
             v.vt = VT_ARRAY | VT_VARIANT;
             v.parray = SafeArrayCreateVector(VT_VARIANT, 0, 1);
           }});
  Variant texts = HostArray(a.value, "condition array").toTextArray(0, 5);
  ASSERT_TRUE(texts.isArray());
  EXPECT_EQ(texts.lowBound(), 0);
  // The upper bound stays 7 although only elements 0 to 5 were converted.
  EXPECT_EQ(texts.highBound(), 7);
  EXPECT_EQ(texts.at(0).toText(), "A");
  EXPECT_EQ(texts.at(2).toText(), "");
  // Null stays null here, whereas text read by ReadHostTexts fails on it.
  EXPECT_TRUE(texts.at(3).isNull());
  EXPECT_EQ(texts.at(4).toText(), "7");
  EXPECT_EQ(texts.at(5).toText(), " x ");
}

}  // namespace
}  // namespace kw
