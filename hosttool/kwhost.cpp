// Reference host: loads KWTD08.dll the way a host application does, builds the host
// parameter array from its command line, calls an entry point, and logs what it sees.
//
//   kwhost [--dll PATH] [--log FILE] [--entry call|print] [--count N] [--eI TYPE[:VALUE]]
//          [--ccount N] [--cI TYPE[:VALUE]] [--reserved N] [--call ...]
//
// --eI sets element I (0..6) of the host parameter array, --cI element I (0..5) of the
// condition array; TYPE is empty, null, str, int, i8, float, bool, date (yyyymmdd) or arr;
// "--e6 hwnd" (the default) passes the host window's handle. --count and --ccount shorten
// or lengthen the arrays. --call starts a further call whose settings start from those of
// the previous one. Exit code: 0 when every call returned, 3 when an entry point passed an
// error (its text is logged), 2 for a bad command line.
#include <windows.h>
#include <oleauto.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "base/text.h"
#include "host/host_error.h"

namespace {

constexpr UINT kWindowNotification = WM_USER + 128;

FILE* g_log = nullptr;
HWND g_hostWindow = nullptr;

std::string Utf8(const std::wstring& w) { return kw::WideToUtf8(w); }

void Log(const char* fmt, ...) {
  char buf[4096];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  fputs(buf, stdout);
  fputc('\n', stdout);
  fflush(stdout);
  if (g_log) {
    fputs(buf, g_log);
    fputc('\n', g_log);
    fflush(g_log);
  }
}

struct Element {
  std::wstring type = L"empty";
  std::wstring value;
};

struct CallSpec {
  std::wstring entry = L"call";
  int count = 7;
  Element e[16];
  int ccount = 6;
  Element c[16];
  long reserved = 0;
};

void MakeVariant(const Element& el, VARIANT* v) {
  VariantInit(v);
  const std::wstring& t = el.type;
  if (t == L"empty") {
  } else if (t == L"null") {
    v->vt = VT_NULL;
  } else if (t == L"str") {
    v->vt = VT_BSTR;
    v->bstrVal = SysAllocStringLen(el.value.data(), static_cast<UINT>(el.value.size()));
  } else if (t == L"int") {
    v->vt = VT_I4;
    v->lVal = static_cast<LONG>(wcstol(el.value.c_str(), nullptr, 10));
  } else if (t == L"i8") {
    v->vt = VT_I8;
    v->llVal = _wcstoi64(el.value.c_str(), nullptr, 10);
  } else if (t == L"float") {
    v->vt = VT_R8;
    v->dblVal = wcstod(el.value.c_str(), nullptr);
  } else if (t == L"bool") {
    v->vt = VT_BOOL;
    v->boolVal = el.value == L"1" || el.value == L"true" ? VARIANT_TRUE : VARIANT_FALSE;
  } else if (t == L"date") {
    SYSTEMTIME st = {};
    st.wYear = static_cast<WORD>(_wtoi(el.value.substr(0, 4).c_str()));
    st.wMonth = static_cast<WORD>(_wtoi(el.value.substr(4, 2).c_str()));
    st.wDay = static_cast<WORD>(_wtoi(el.value.substr(6, 2).c_str()));
    v->vt = VT_DATE;
    SystemTimeToVariantTime(&st, &v->date);
  } else if (t == L"arr") {
    SAFEARRAY* a = SafeArrayCreateVector(VT_VARIANT, 0, 1);
    v->vt = VT_ARRAY | VT_VARIANT;
    v->parray = a;
  } else if (t == L"hwnd") {
    v->vt = VT_I4;
    v->lVal = static_cast<LONG>(reinterpret_cast<INT_PTR>(g_hostWindow));
  }
}

void MakeArray(const Element* els, int count, VARIANT* out) {
  VariantInit(out);
  SAFEARRAY* a = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(count));
  for (long i = 0; i < count; ++i) {
    VARIANT v;
    MakeVariant(els[i], &v);
    SafeArrayPutElement(a, &i, &v);
    VariantClear(&v);
  }
  out->vt = VT_ARRAY | VT_VARIANT;
  out->parray = a;
}

LONG WINAPI OnUnhandled(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD* r = info->ExceptionRecord;
  if (r->ExceptionCode == KW_HOST_ERROR_CODE && r->NumberParameters >= 2) {
    std::wstring text(reinterpret_cast<const wchar_t*>(r->ExceptionInformation[0]),
                      static_cast<size_t>(r->ExceptionInformation[1]));
    Log("error: %s", Utf8(text).c_str());
    ExitProcess(3);
  }
  Log("crash: exception 0x%08lx", static_cast<unsigned long>(r->ExceptionCode));
  ExitProcess(4);
}

LRESULT CALLBACK HostProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == kWindowNotification) {
    HWND w = reinterpret_cast<HWND>(lParam);
    wchar_t cls[64] = L"", caption[512] = L"";
    GetClassNameW(w, cls, 64);
    GetWindowTextW(w, caption, 512);
    Log("notify wparam=%d lparam=%p visible=%d class=%s caption=%s", static_cast<int>(wParam),
        reinterpret_cast<void*>(lParam), IsWindowVisible(w) ? 1 : 0, Utf8(cls).c_str(),
        Utf8(caption).c_str());
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

bool ParseElement(const std::wstring& spec, Element* el) {
  size_t colon = spec.find(L':');
  el->type = spec.substr(0, colon);
  el->value = colon == std::wstring::npos ? L"" : spec.substr(colon + 1);
  static const wchar_t* kTypes[] = {L"empty", L"null", L"str",  L"int", L"i8",
                                    L"float", L"bool", L"date", L"arr", L"hwnd"};
  for (const wchar_t* t : kTypes)
    if (el->type == t) return true;
  return false;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  SetUnhandledExceptionFilter(OnUnhandled);
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);

  wchar_t exe[MAX_PATH];
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  std::wstring dll = exe;
  dll = dll.substr(0, dll.find_last_of(L'\\') + 1) + L"KWTD08.dll";
  std::wstring logPath;

  std::vector<CallSpec> calls(1);
  CallSpec& first = calls[0];
  const wchar_t* defaults[7] = {L"int:0",      L"str:示範公司", L"str:DEMO", L"str:",
                                L"str:管理員", L"str:admin",    L"hwnd"};
  for (int i = 0; i < 7; ++i) ParseElement(defaults[i], &first.e[i]);
  for (int i = 0; i < 6; ++i) ParseElement(L"str:", &first.c[i]);

  for (int i = 1; i < argc; ++i) {
    std::wstring a = argv[i];
    auto next = [&]() -> std::wstring {
      if (i + 1 >= argc) {
        Log("usage: %s needs a value", Utf8(a).c_str());
        ExitProcess(2);
      }
      return argv[++i];
    };
    CallSpec& cur = calls.back();
    if (a == L"--dll") dll = next();
    else if (a == L"--log") logPath = next();
    else if (a == L"--entry") cur.entry = next();
    else if (a == L"--count") cur.count = _wtoi(next().c_str());
    else if (a == L"--ccount") cur.ccount = _wtoi(next().c_str());
    else if (a == L"--reserved") cur.reserved = wcstol(next().c_str(), nullptr, 0);
    else if (a == L"--call") calls.push_back(cur);
    else if (a.size() >= 4 && (a.compare(0, 3, L"--e") == 0 || a.compare(0, 3, L"--c") == 0) &&
             iswdigit(a[3])) {
      int index = _wtoi(a.c_str() + 3);
      Element* target = a[2] == L'e' ? cur.e : cur.c;
      if (index < 0 || index >= 16 || !ParseElement(next(), &target[index])) {
        Log("usage: bad element %s", Utf8(a).c_str());
        return 2;
      }
    } else {
      Log("usage: unknown argument %s", Utf8(a).c_str());
      return 2;
    }
  }
  if (!logPath.empty()) g_log = _wfopen(logPath.c_str(), L"w");

  WNDCLASSEXW wc = {sizeof wc};
  wc.lpfnWndProc = HostProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_APPWORKSPACE + 1);
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.lpszClassName = L"KwReferenceHost";
  RegisterClassExW(&wc);
  g_hostWindow = CreateWindowExW(0, L"KwReferenceHost", L"KWTD08 reference host", WS_OVERLAPPEDWINDOW, 20, 20,
                                 720, 520, nullptr, nullptr, wc.hInstance, nullptr);
  ShowWindow(g_hostWindow, SW_SHOW);
  UpdateWindow(g_hostWindow);
  Log("host window=%p", static_cast<void*>(g_hostWindow));

  HMODULE lib = LoadLibraryW(dll.c_str());
  if (!lib) {
    Log("error: cannot load %s (error %lu)", Utf8(dll).c_str(), GetLastError());
    return 3;
  }
  using CallProgramFn = int32_t(__stdcall*)(int32_t, VARIANT);
  using ImmediacyFn = int32_t(__stdcall*)(VARIANT, VARIANT);
  auto callProgram =
      reinterpret_cast<CallProgramFn>(reinterpret_cast<void*>(GetProcAddress(lib, "CallProgram")));
  auto immediacy =
      reinterpret_cast<ImmediacyFn>(reinterpret_cast<void*>(GetProcAddress(lib, "ImmediacyPrintCredence")));
  if (!callProgram || !immediacy) {
    Log("error: KWTD08.dll lacks its entry points");
    return 3;
  }

  for (size_t n = 0; n < calls.size(); ++n) {
    const CallSpec& spec = calls[n];
    VARIANT params, conditions;
    MakeArray(spec.e, spec.count, &params);
    MakeArray(spec.c, spec.ccount, &conditions);
    Log("call %zu: %s", n + 1, Utf8(spec.entry).c_str());
    int32_t result = spec.entry == L"print" ? immediacy(params, conditions)
                                            : callProgram(spec.reserved, params);
    Log("returned %zu: result=%s", n + 1, result ? "window" : "none");
    // The modal run disables the host's window; the call leaves it enabled again.
    Log("host window enabled=%d", IsWindowEnabled(g_hostWindow) ? 1 : 0);
    // The host's arrays stay the host's: still intact after the call.
    long ub = -1;
    SafeArrayGetUBound(params.parray, 1, &ub);
    if (ub != spec.count - 1) Log("host array changed");
    VariantClear(&params);
    VariantClear(&conditions);
  }

  // A quit request that leaked out of the library would end a real host here.
  MSG msg;
  bool quit = PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
  Log("quit message: %s", quit ? "yes" : "no");
  FreeLibrary(lib);
  Log("done");
  DestroyWindow(g_hostWindow);
  if (g_log) fclose(g_log);
  return 0;
}
