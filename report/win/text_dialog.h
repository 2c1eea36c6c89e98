// A small modal dialog to edit one text of several lines: the preview's editing of an
// object's text on a prepared page.
//
// Window names for tools and tests: the form "EditTextForm" (class TEditTextDialog), the
// edit "edObjectText", buttons btEditOk and btEditCancel.
#pragma once

#include <string>

namespace kw::report {

// Opens with `text` (UTF-8, lines separated by "\n") and fills it with the edited text;
// false when cancelled.
bool AskText(const std::string& caption, std::string* text);

}  // namespace kw::report
