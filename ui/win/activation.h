// Activation contexts: which version of the common controls the windows created while one
// is active use. A module's manifest (resource 2) selects common controls 6.
#pragma once

#include <windows.h>

namespace kw::ui {

// The context of `module`'s manifest, or INVALID_HANDLE_VALUE when it has none. The caller
// releases it (ReleaseActCtx).
HANDLE CreateManifestContext(HMODULE module);

// Activates a context for the lifetime of the object.
class ActivationScope {
 public:
  // The library's context, the application object's.
  ActivationScope();
  // A context of `module`'s own manifest, made for this scope and released with it: for a
  // library of dialogs without an application object.
  static ActivationScope ForModule(HMODULE module);
  ~ActivationScope();
  ActivationScope(const ActivationScope&) = delete;
  ActivationScope& operator=(const ActivationScope&) = delete;

 private:
  ActivationScope(HANDLE context, bool owned);
  HANDLE owned_ = INVALID_HANDLE_VALUE;
  ULONG_PTR cookie_ = 0;
  bool active_ = false;
};

}  // namespace kw::ui
