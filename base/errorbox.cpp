/*
 * Routes error texts to one process-wide handler, or appends them to a list while none is set.
 */
#include "base/errorbox.h"

namespace kw {

namespace {
ErrorBoxHandler& Handler() {
  static ErrorBoxHandler handler;
  return handler;
}
}  // namespace

ErrorBoxHandler SetErrorBoxHandler(ErrorBoxHandler handler) {
  // Moving leaves the stored handler unspecified until the next line assigns it.
  ErrorBoxHandler old = std::move(Handler());
  Handler() = std::move(handler);
  return old;
}

void ShowErrorBox(const std::string& message) {
  if (Handler()) Handler()(message);
  else UnhandledErrorBoxTexts().push_back(message);
}

std::vector<std::string>& UnhandledErrorBoxTexts() {
  static std::vector<std::string> texts;
  return texts;
}

}  // namespace kw
