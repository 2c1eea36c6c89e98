// The library's application object: owns the module handle, the window classes, the
// hidden owner window of every form, and the terminated state that ends modal loops.
//
// Terminated replaces a quit message posted to the thread: a quit that no modal loop of
// ours consumes would reach the host's own loop and end the host. It lasts until the next
// call of an entry point clears it.
#pragma once

#include <windows.h>

#include <exception>
#include <functional>
#include <string>

#include "ui/win/activation.h"

namespace kw::ui {

class Application {
 public:
  static Application& instance();

  // Idempotent: registers the window classes and creates the hidden owner window. Called
  // at the start of every entry point, on the host's user-interface thread.
  void initialise(HINSTANCE module);
  // Destroys the owner window and unregisters the classes (library unload).
  void finalise();

  HINSTANCE module() const { return module_; }
  HWND handle() const { return window_; }

  bool terminated() const { return terminated_; }
  void terminate() { terminated_ = true; }
  void clearTerminated() { terminated_ = false; }

  // Handles every pending message once, then returns (the framework's ProcessMessages).
  void processMessages();
  // Routes one message through the keyboard rules of the form that owns its window;
  // false when the message was consumed.
  bool preTranslate(MSG& msg);

  // Title of message boxes: the host executable's base name.
  std::wstring title() const;

  // The boundary of every handler (window procedure, keyboard rules, key preview): runs
  // it and reports an error that escapes in the standard error box; false when it failed.
  bool runHandler(const std::function<void()>& handler);
  // The standard error box for an error that escaped a handler.
  void showError(const std::string& message);
  // A message box owned by the active window of the library; returns IDCANCEL without
  // showing anything when the application is terminated.
  int messageBox(const std::string& text, UINT flags);

  // Activation context of the library's manifest (common controls 6).
  HANDLE activationContext() const { return actCtx_; }

 private:
  Application() = default;
  void registerClasses();

  HINSTANCE module_ = nullptr;
  HWND window_ = nullptr;
  HANDLE actCtx_ = INVALID_HANDLE_VALUE;
  bool terminated_ = false;
};

std::wstring Wide(const std::string& utf8);
std::string Narrow(const std::wstring& wide);

}  // namespace kw::ui
