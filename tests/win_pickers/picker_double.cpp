// Test double of the two picker libraries. It writes what it receives into "record.txt"
// beside itself and answers from "script.txt" beside itself, so that a test can see the
// exact arguments and script the result without any window.
//
// record.txt, UTF-8, one line per item:
//   F2Windows: "<array>.low=<n>", "<array>.count=<n>", then "<array>[i]=<vt>:<text>" for
//   context, query and titles; "result.vt=<vt>" (the result variant on entry); then
//   "focus=<name>", "Me1a=<text>", "me1b=<text>" as the caller's window shows them.
//   ActiveDateWindow: "handle=<n>", "mode=<n>", "date.length=<n>", "date=<text>".
// script.txt (UTF-8; missing = first form):
//   "empty"             result stays empty / the date short string is empty
//   "key:<text>"        result [<text>, "second"] / the date short string <text>
//   "text:<text>"       result a plain string, no array (an unexpected shape)
//   "null"              result [Null, "second"] (element 0 without a text form)
//   "nonzero:<text>"    result an array with lower bound 1 holding <text>
// Built with DOUBLE_NO_EXPORT, the library exports neither function.
#include <windows.h>
#include <oleauto.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/text.h"

namespace {

std::wstring Beside(const wchar_t* name) {
  HMODULE self = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&Beside), &self);
  wchar_t path[MAX_PATH] = L"";
  GetModuleFileNameW(self, path, MAX_PATH);
  std::wstring p = path;
  return p.substr(0, p.find_last_of(L'\\') + 1) + name;
}

std::string Utf8(const wchar_t* w, size_t n) { return kw::WideToUtf8(std::wstring_view(w, n)); }

std::wstring Wide(const std::string& s) { return kw::Utf8ToWide(s); }

std::string ReadScript() {
  FILE* f = _wfopen(Beside(L"script.txt").c_str(), L"rb");
  if (!f) return "empty";
  std::string s;
  char buf[1024];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  fclose(f);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

void Record(const std::string& text) {
  FILE* f = _wfopen(Beside(L"record.txt").c_str(), L"ab");
  if (!f) return;
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
}

std::string RecordArray(const char* name, const VARIANT& v) {
  std::string out;
  if (V_VT(&v) != (VT_ARRAY | VT_VARIANT))
    return std::string(name) + ".vt=" + std::to_string(V_VT(&v)) + "\n";
  SAFEARRAY* a = V_ARRAY(&v);
  LONG low = 0, high = -1;
  SafeArrayGetLBound(a, 1, &low);
  SafeArrayGetUBound(a, 1, &high);
  out += std::string(name) + ".low=" + std::to_string(low) + "\n";
  out += std::string(name) + ".count=" + std::to_string(high - low + 1) + "\n";
  for (LONG i = low; i <= high; ++i) {
    VARIANT e;
    VariantInit(&e);
    SafeArrayGetElement(a, &i, &e);
    std::string text;
    if (V_VT(&e) == VT_BSTR) text = Utf8(V_BSTR(&e), SysStringLen(V_BSTR(&e)));
    else if (V_VT(&e) == VT_I4) text = std::to_string(V_I4(&e));
    out += std::string(name) + "[" + std::to_string(i) + "]=" + std::to_string(V_VT(&e)) + ":" + text + "\n";
    VariantClear(&e);
  }
  return out;
}

VARIANT Text(const std::string& s) {
  VARIANT v;
  VariantInit(&v);
  std::wstring w = Wide(s);
  V_VT(&v) = VT_BSTR;
  V_BSTR(&v) = SysAllocStringLen(w.data(), static_cast<UINT>(w.size()));
  return v;
}

void MakeArray(VARIANT* out, LONG low, VARIANT first, VARIANT second) {
  SAFEARRAYBOUND bound = {2, low};
  SAFEARRAY* a = SafeArrayCreate(VT_VARIANT, 1, &bound);
  LONG i = low;
  SafeArrayPutElement(a, &i, &first);
  ++i;
  SafeArrayPutElement(a, &i, &second);
  VariantClear(&first);
  VariantClear(&second);
  V_VT(out) = VT_ARRAY | VT_VARIANT;
  V_ARRAY(out) = a;
}

std::wstring NameOf(HWND hwnd) {
  auto atom = static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(GetPropW(hwnd, L"kw.name")));
  wchar_t buf[256] = L"";
  if (atom) GlobalGetAtomNameW(atom, buf, 256);
  return buf;
}

struct Named {
  const wchar_t* name;
  HWND found;
};

BOOL CALLBACK FindNamed(HWND hwnd, LPARAM param) {
  auto* n = reinterpret_cast<Named*>(param);
  if (NameOf(hwnd) == n->name) {
    n->found = hwnd;
    return FALSE;
  }
  return TRUE;
}

std::string TextOf(HWND hwnd) {
  wchar_t buf[512] = L"";
  int n = hwnd ? GetWindowTextW(hwnd, buf, 512) : 0;
  return Utf8(buf, static_cast<size_t>(n));
}

// What the caller's window shows while the picker runs: the focused control and the
// first range.
std::string RecordWindow() {
  HWND focus = GetFocus();
  std::wstring name = focus ? NameOf(focus) : L"";
  std::string out = "focus=" + Utf8(name.data(), name.size()) + "\n";
  HWND form = focus ? GetAncestor(focus, GA_ROOT) : nullptr;
  for (const wchar_t* edit : {L"Me1a", L"me1b"}) {
    Named n{edit, nullptr};
    if (form) EnumChildWindows(form, FindNamed, reinterpret_cast<LPARAM>(&n));
    std::wstring w = edit;
    out += Utf8(w.data(), w.size()) + "=" + TextOf(n.found) + "\n";
  }
  return out;
}

bool Starts(const std::string& s, const char* prefix, std::string* rest) {
  size_t n = std::strlen(prefix);
  if (s.compare(0, n, prefix) != 0) return false;
  *rest = s.substr(n);
  return true;
}

}  // namespace

#ifndef DOUBLE_NO_EXPORT

extern "C" __declspec(dllexport) void __stdcall F2Windows(VARIANT* result, VARIANT context, VARIANT query,
                                                          VARIANT titles) {
  Record("result.vt=" + std::to_string(V_VT(result)) + "\n" + RecordArray("context", context) +
         RecordArray("query", query) + RecordArray("titles", titles) + RecordWindow());
  std::string script = ReadScript(), rest;
  VARIANT null;
  VariantInit(&null);
  V_VT(&null) = VT_NULL;
  if (Starts(script, "key:", &rest)) MakeArray(result, 0, Text(rest), Text("second"));
  else if (Starts(script, "text:", &rest)) *result = Text(rest);
  else if (script == "null") MakeArray(result, 0, null, Text("second"));
  else if (Starts(script, "nonzero:", &rest)) MakeArray(result, 1, Text(rest), Text("second"));
}

extern "C" __declspec(dllexport) void __stdcall ActiveDateWindow(unsigned char* result, uint32_t appHandle,
                                                                 int32_t mode, unsigned char* date) {
  Record("handle=" + std::to_string(appHandle) + "\nmode=" + std::to_string(mode) +
         "\ndate.length=" + std::to_string(date[0]) +
         "\ndate=" + std::string(reinterpret_cast<const char*>(date + 1), date[0]) + "\n");
  std::string script = ReadScript(), rest;
  if (Starts(script, "key:", &rest)) {
    result[0] = static_cast<unsigned char>(rest.size());
    std::memcpy(result + 1, rest.data(), rest.size());
  }
}

#else

extern "C" __declspec(dllexport) void __stdcall SomethingElse() {}

#endif
