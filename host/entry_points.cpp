// The library's boundary with the host: load and unload, CallProgram and
// ImmediacyPrintCredence. Everything of a call happens inside the call, on the host's
// user-interface thread; errors leave only as the host error (host_error.h).
#include <windows.h>

#include <cstdint>
#include <memory>

#include "base/error.h"
#include "host/call_boundary.h"
#include "host/host_error.h"
#include "host/host_params.h"
#include "mainwindow/main_form.h"
#include "server/dm_unit.h"
#include "session/context.h"
#include "ui/win/app.h"

namespace kw {

namespace {

HINSTANCE g_module = nullptr;
constexpr UINT kWindowNotification = WM_USER + 128;  // 0x0480

// Starts a call: the framework is ready and the terminated state of an earlier call is
// gone.
void BeginCall() {
  ui::Application& app = ui::Application::instance();
  app.initialise(g_module);
  app.clearTerminated();
}

int32_t RunCallProgram(const VARIANT& hostParams) {
  OwnedVariant copy;
  CopyHostVariant(hostParams, &copy);
  HostArray params(copy.value(), "host parameter array");
  ReadHostTexts(params);
  int64_t element6 = params.integer(6);
  HWND hostWindow = reinterpret_cast<HWND>(static_cast<uintptr_t>(static_cast<uint32_t>(element6)));

  BeginCall();
  ui::ActivationScope scope;
  std::unique_ptr<TfrmMain> form(new TfrmMain(nullptr));
  HWND formWindow = form->handle();
  auto result = static_cast<int32_t>(reinterpret_cast<uintptr_t>(form.get()));

  // From here the clean-up runs however the call ends; an error passes on after it.
  CallCleanup cleanup([&] {
    form->releaseDataModule();
    SendMessageW(hostWindow, kWindowNotification, 0, reinterpret_cast<LPARAM>(formWindow));
    form.reset();
  });
  SendMessageW(hostWindow, kWindowNotification, 1, reinterpret_cast<LPARAM>(formWindow));
  form->showModal();
  return result;
}

int32_t RunImmediacyPrint(const VARIANT& hostParams, const VARIANT& conditions) {
  OwnedVariant paramsCopy, conditionsCopy;
  CopyHostVariant(hostParams, &paramsCopy);
  CopyHostVariant(conditions, &conditionsCopy);
  HostArray params(paramsCopy.value(), "host parameter array");
  ReadHostTexts(params);
  {
    OwnedVariant element6;
    params.read(6, element6.get());  // must exist; its value is not used, Null included
  }

  BeginCall();
  ui::ActivationScope scope;
  std::unique_ptr<TfrmMain> form(new TfrmMain(nullptr));  // never shown
  auto result = static_cast<int32_t>(reinterpret_cast<uintptr_t>(form.get()));

  // The window and the data module go however the call ends; an error passes on after.
  CallCleanup cleanup([&] {
    form->releaseDataModule();
    form.reset();
  });
  // Without a data module (a start-up that failed that early) there is nothing to work
  // on; the call then only releases what it created.
  if (DM) {
    // The host's bounds are used as they are, untrimmed.
    form->BringData(HostArray(conditionsCopy.value(), "condition array").toTextArray(0, 5));
    form->btPreviewClick();
  }
  return result;
}

// Runs an entry point's work and turns any error into the host error, after the work's
// own clean-up has run.
template <typename Work>
int32_t AtBoundary(Work work) {
  int32_t result = 0;
  std::string error;
  if (RunEntryWork(work, &result, &error)) return result;
  RaiseHostError(error);
  return 0;
}

std::wstring& LastErrorText() {
  static std::wstring text;
  return text;
}

}  // namespace

void RaiseHostError(const std::string& message) {
  LastErrorText() = ui::Wide(message);
  ULONG_PTR args[2] = {reinterpret_cast<ULONG_PTR>(LastErrorText().c_str()),
                       static_cast<ULONG_PTR>(LastErrorText().size())};
  // Called through a pointer the compiler cannot see through: were the call known not to
  // return, the code after it (and the callers' epilogues) would be dropped and the return
  // address would point into the next function, which breaks unwinding for the host.
  static void(WINAPI* volatile raise)(DWORD, DWORD, DWORD, const ULONG_PTR*) = RaiseException;
  raise(KW_HOST_ERROR_CODE, EXCEPTION_NONCONTINUABLE, 2, args);
}

}  // namespace kw

extern "C" {

__declspec(dllexport) int32_t __stdcall CallProgram(int32_t reserved, VARIANT hostParams) {
  (void)reserved;  // hosts may pass anything
  return kw::AtBoundary([&] { return kw::RunCallProgram(hostParams); });
}

__declspec(dllexport) int32_t __stdcall ImmediacyPrintCredence(VARIANT hostParams, VARIANT conditions) {
  return kw::AtBoundary([&] { return kw::RunImmediacyPrint(hostParams, conditions); });
}

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    kw::g_module = module;
    DisableThreadLibraryCalls(module);
  } else if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
    // Unloaded by FreeLibrary (not at process exit): the framework goes with it.
    kw::ui::Application::instance().finalise();
  }
  return TRUE;
}

}  // extern "C"
