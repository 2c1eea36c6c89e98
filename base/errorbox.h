// The standard error box: how an error that escapes an event handler is reported to the
// user. The Windows layer installs a handler that shows a modal box with the error's text;
// natively (tests) the default handler records the texts.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kw {

using ErrorBoxHandler = std::function<void(const std::string& message)>;

// Installs the handler; returns the previous one.
ErrorBoxHandler SetErrorBoxHandler(ErrorBoxHandler handler);

// Reports one error through the installed handler.
void ShowErrorBox(const std::string& message);

// Texts reported while no handler was installed (tests read and clear them).
std::vector<std::string>& UnhandledErrorBoxTexts();

}  // namespace kw
