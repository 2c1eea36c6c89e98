/*
 * Runs the single application object, which sets up the common controls and a hidden owner window,
 * pumps messages and shows errors. initialise() installs these and finalise() takes them down
 * again. While pumping, preTranslate() offers a message to its form before it is dispatched, and
 * runHandler() turns an exception from a handler into an error box. Messages from the error box
 * handler take the same path, through showError() to messageBox().
 */
#include "ui/win/app.h"

#include <commctrl.h>

#include <string_view>

#include "base/error.h"
#include "base/errorbox.h"
#include "base/text.h"
#include "base/ui_text.h"
#include "ui/win/controls.h"
#include "ui/win/form.h"
#include "ui/win/window.h"

namespace kw::ui {

std::wstring Wide(const std::string& utf8) { return Utf8ToWide(utf8); }

std::string Narrow(const std::wstring& wide) { return WideToUtf8(wide); }

Application& Application::instance() {
  static Application app;
  return app;
}

void Application::initialise(HINSTANCE module) {
  if (window_) return;
  module_ = module;
  actCtx_ = CreateManifestContext(module);
  // The context must exist before this scope activates it, and the scope must be open while the
  // controls are initialised and the window is created, or they would not get the manifest's
  // version.
  ActivationScope scope;
  INITCOMMONCONTROLSEX icc = {
      sizeof icc, ICC_BAR_CLASSES | ICC_TAB_CLASSES | ICC_TREEVIEW_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&icc);
  registerClasses();
  window_ = CreateWindowExW(WS_EX_TOOLWINDOW, L"TApplication", title().c_str(), WS_POPUP, 0, 0, 0, 0, nullptr,
                            nullptr, module_, nullptr);
  SetErrorBoxHandler([this](const std::string& message) { showError(message); });
}

void Application::registerClasses() {
  WNDCLASSEXW wc = {sizeof wc};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = module_;
  wc.lpszClassName = L"TApplication";
  RegisterClassExW(&wc);
  RegisterControlClasses(module_);
}

void Application::finalise() {
  // The window goes before its class, since Windows does not unregister a class that still has
  // windows. Clearing window_ also lets initialise() run again.
  if (window_) DestroyWindow(window_);
  window_ = nullptr;
  SetErrorBoxHandler(nullptr);
  UnregisterWindowClasses(module_);
  UnregisterClassW(L"TApplication", module_);
  FreeFontHandles();
  if (actCtx_ != INVALID_HANDLE_VALUE) ReleaseActCtx(actCtx_);
  actCtx_ = INVALID_HANDLE_VALUE;
}

bool Application::preTranslate(MSG& msg) {
  HWND root = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
  auto* form = dynamic_cast<WinForm*>(Window::FromHandle(root));
  if (!form) return true;
  // The keyboard rules run handlers of their own (Enter presses a button, the key preview,
  // the exit check of a field): a failed one consumes the message.
  bool pass = false;
  runHandler([&] { pass = form->preTranslate(msg); });
  return pass;
}

bool Application::runHandler(const std::function<void()>& handler) {
  try {
    handler();
    return true;
  } catch (...) {
    showError(ErrorText(std::current_exception()));
  }
  return false;
}

void Application::processMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      terminate();
      // PM_REMOVE has taken the quit message off the queue, so it is posted again with its exit
      // code for an outer loop to find.
      PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    if (preTranslate(msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
}

std::wstring Application::title() const {
  wchar_t path[MAX_PATH] = {};
  // A null module means the running program, so C:\App\Demo.exe gives Demo even when this code
  // sits in a library.
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring p = path;
  size_t slash = p.find_last_of(L"\\/");
  if (slash != std::wstring::npos) p = p.substr(slash + 1);
  size_t dot = p.find_last_of(L'.');
  if (dot != std::wstring::npos) p = p.substr(0, dot);
  return p;
}

void Application::showError(const std::string& message) {
  std::string text = message;
  // A sentence ends in the language's own full stop ("." or "。"), unless it has an end.
  auto endsWith = [&](std::string_view end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
  };
  bool ended = false;
  for (std::string_view end : {".", "!", "?", "。", "！", "？"}) ended = ended || endsWith(end);
  if (!text.empty() && !ended) text += UiText("ErrorFullStop", ".");
  messageBox(text, MB_ICONERROR | MB_OK);
}

int Application::messageBox(const std::string& text, UINT flags) {
  // Once terminated_ is set no box opens, and callers get IDCANCEL even for a box without a Cancel
  // button.
  if (terminated_) return IDCANCEL;
  HWND owner = GetActiveWindow();
  if (!owner || GetWindowThreadProcessId(owner, nullptr) != GetCurrentThreadId()) owner = window_;
  ActivationScope scope;
  return MessageBoxW(owner, Wide(text).c_str(), title().c_str(), flags | MB_APPLMODAL);
}

// Passed as not owned, so the destructor deactivates the context but leaves its release to
// finalise().
ActivationScope::ActivationScope() : ActivationScope(Application::instance().activationContext(), false) {}

}  // namespace kw::ui
