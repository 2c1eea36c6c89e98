#include "ui/win/activation.h"

namespace kw::ui {

HANDLE CreateManifestContext(HMODULE module) {
  ACTCTXW ctx = {sizeof ctx};
  ctx.dwFlags = ACTCTX_FLAG_HMODULE_VALID | ACTCTX_FLAG_RESOURCE_NAME_VALID;
  ctx.hModule = module;
  ctx.lpResourceName = MAKEINTRESOURCEW(2);
  return CreateActCtxW(&ctx);
}

// The default constructor lives in app.cpp, beside the application object: a library
// that only scopes its own module's context links none of it.
ActivationScope::ActivationScope(HANDLE context, bool owned) {
  if (context == INVALID_HANDLE_VALUE || !context) return;
  active_ = ActivateActCtx(context, &cookie_);
  if (owned) {
    if (active_) owned_ = context;
    else ReleaseActCtx(context);
  }
}

ActivationScope ActivationScope::ForModule(HMODULE module) {
  return ActivationScope(CreateManifestContext(module), true);
}

ActivationScope::~ActivationScope() {
  if (active_) DeactivateActCtx(0, cookie_);
  if (owned_ != INVALID_HANDLE_VALUE) ReleaseActCtx(owned_);
}

}  // namespace kw::ui
