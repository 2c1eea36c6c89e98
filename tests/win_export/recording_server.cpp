// A recording automation server for the export tests: an in-process COM server whose one
// object kind answers every late-bound call by name, appends the call to a log file and,
// for a get or a call whose result is wanted, returns a new recording object named by the
// path that obtained it ("app.workbooks(1)"). Set through the environment of the process
// that loads it:
//   KW_FAKE_LOG          UTF-8 log file, one line per call: path|member|kind|arguments
//   KW_FAKE_FAIL         member whose call fails with an exception (after being logged)
//   KW_FAKE_HOLD_MEMBER  member whose first call waits while the file KW_FAKE_HOLD_FILE
//                        exists (at most 30 seconds), so a test can look at the window
// Texts are logged in double quotes, integers plainly, Booleans as true/false, objects by
// their path, named arguments as Name:=value. When the application object goes, the log
// gets "released app, live=N" with N the recording objects still alive.
#include <windows.h>
#include <oleauto.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "base/text.h"

namespace {

// {6A0F3C52-1D7B-4E0A-9B61-3C5E2F7A9D14}: the recording object's class.
const CLSID kClsid = {0x6a0f3c52, 0x1d7b, 0x4e0a, {0x9b, 0x61, 0x3c, 0x5e, 0x2f, 0x7a, 0x9d, 0x14}};
// {6A0F3C52-1D7B-4E0A-9B61-3C5E2F7A9D15}: asks an argument whether it is one of ours.
const IID kIidRecorder = {0x6a0f3c52, 0x1d7b, 0x4e0a, {0x9b, 0x61, 0x3c, 0x5e, 0x2f, 0x7a, 0x9d, 0x15}};

LONG g_live = 0;
LONG g_locks = 0;
bool g_held = false;

std::wstring Env(const wchar_t* name) {
  wchar_t buf[4096];
  DWORD n = GetEnvironmentVariableW(name, buf, 4096);
  return n && n < 4096 ? std::wstring(buf, n) : std::wstring();
}

std::string Utf8(const wchar_t* w, size_t len) { return kw::WideToUtf8(std::wstring_view(w, len)); }

void Log(const std::string& line) {
  std::wstring path = Env(L"KW_FAKE_LOG");
  if (path.empty()) return;
  FILE* f = _wfopen(path.c_str(), L"ab");
  if (!f) return;
  fwrite(line.data(), 1, line.size(), f);
  fputc('\n', f);
  fclose(f);
}

class Recorder;
std::string Describe(const VARIANT& v);

class Recorder : public IDispatch {
 public:
  explicit Recorder(std::string path) : path_(std::move(path)) { InterlockedIncrement(&g_live); }
  const std::string& path() const { return path_; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) || IsEqualIID(riid, kIidRecorder)) {
      *out = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
  ULONG STDMETHODCALLTYPE Release() override {
    LONG n = InterlockedDecrement(&refs_);
    if (n == 0) {
      bool root = path_ == "app";
      InterlockedDecrement(&g_live);
      if (root) Log("released app, live=" + std::to_string(g_live));
      delete this;
    }
    return static_cast<ULONG>(n);
  }

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (count) *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }

  // Every name is known: members and named arguments get ids in one table.
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    for (UINT i = 0; i < count; ++i) {
      std::string name = Utf8(names[i], wcslen(names[i]));
      size_t k = 0;
      while (k < names_.size() && names_[k] != name) ++k;
      if (k == names_.size()) names_.push_back(name);
      ids[i] = static_cast<DISPID>(k + 1);
    }
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                   EXCEPINFO* ex, UINT*) override {
    if (id < 1 || static_cast<size_t>(id) > names_.size()) return DISP_E_MEMBERNOTFOUND;
    const std::string member = names_[static_cast<size_t>(id) - 1];
    const char* kind = (flags & DISPATCH_PROPERTYPUT) ? "put" : (flags & DISPATCH_METHOD) ? "call" : "get";
    // Reading order: the last element of rgvarg is the first argument.
    std::string args;
    UINT total = params ? params->cArgs : 0;
    for (UINT i = total; i-- > 0;) {
      if (!args.empty()) args += ",";
      if (i < params->cNamedArgs && params->rgdispidNamedArgs[i] != DISPID_PROPERTYPUT) {
        DISPID named = params->rgdispidNamedArgs[i];
        args += (named >= 1 && static_cast<size_t>(named) <= names_.size() ? names_[named - 1] : "?") + ":=";
      }
      args += Describe(params->rgvarg[i]);
    }
    Log(path_ + "|" + member + "|" + kind + "|" + args);

    if (!g_held && _wcsicmp(Env(L"KW_FAKE_HOLD_MEMBER").c_str(),
                            std::wstring(member.begin(), member.end()).c_str()) == 0) {
      g_held = true;
      std::wstring file = Env(L"KW_FAKE_HOLD_FILE");
      for (int i = 0; i < 300 && !file.empty() && GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES;
           ++i)
        Sleep(100);
    }
    std::wstring fail = Env(L"KW_FAKE_FAIL");
    if (!fail.empty() && _wcsicmp(fail.c_str(), std::wstring(member.begin(), member.end()).c_str()) == 0) {
      if (ex) {
        *ex = EXCEPINFO();
        ex->scode = E_FAIL;
        ex->bstrSource = SysAllocString(L"Recording server");
        ex->bstrDescription = SysAllocString(L"The recording server refuses this call");
      }
      return DISP_E_EXCEPTION;
    }
    if (result) {
      VariantInit(result);
      if (!(flags & DISPATCH_PROPERTYPUT)) {
        result->vt = VT_DISPATCH;
        result->pdispVal = new Recorder(path_ + "." + member + (args.empty() ? "" : "(" + args + ")"));
      }
    }
    return S_OK;
  }

 private:
  virtual ~Recorder() = default;
  LONG refs_ = 1;
  std::string path_;
  std::vector<std::string> names_;
};

std::string Describe(const VARIANT& v) {
  switch (v.vt) {
    case VT_I4: return std::to_string(v.lVal);
    case VT_I2: return std::to_string(v.iVal);
    case VT_R8: {
      char buf[32];
      snprintf(buf, sizeof buf, "%g", v.dblVal);
      return std::string("r8:") + buf;
    }
    case VT_BOOL: return v.boolVal ? "true" : "false";
    case VT_BSTR: {
      std::string s = Utf8(v.bstrVal, SysStringLen(v.bstrVal));
      std::string out = "\"";
      for (char c : s) out += c == '\n' ? std::string("\\n") : std::string(1, c);
      return out + "\"";
    }
    case VT_DISPATCH: {
      IDispatch* d = v.pdispVal;
      void* ours = nullptr;
      if (d && SUCCEEDED(d->QueryInterface(kIidRecorder, &ours))) {
        Recorder* r = static_cast<Recorder*>(static_cast<IDispatch*>(ours));
        std::string p = r->path();
        r->Release();
        return p;
      }
      return "<object>";
    }
    default: return "vt:" + std::to_string(v.vt);
  }
}

class Factory : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
      *out = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
    if (outer) return CLASS_E_NOAGGREGATION;
    Log("created app");
    Recorder* app = new Recorder("app");
    HRESULT hr = app->QueryInterface(riid, out);
    app->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    if (lock) InterlockedIncrement(&g_locks);
    else InterlockedDecrement(&g_locks);
    return S_OK;
  }
};

Factory g_factory;

}  // namespace

extern "C" HRESULT WINAPI KwDllGetClassObject(REFCLSID clsid, REFIID riid, void** out) {
  if (!IsEqualCLSID(clsid, kClsid)) return CLASS_E_CLASSNOTAVAILABLE;
  return g_factory.QueryInterface(riid, out);
}

extern "C" HRESULT WINAPI KwDllCanUnloadNow() { return g_live == 0 && g_locks == 0 ? S_OK : S_FALSE; }
