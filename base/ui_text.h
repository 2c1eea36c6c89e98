// Texts of our own windows and messages (preview, designer, pickers, error texts of our
// own). Each is asked for by a key; the program installs, at start-up, the source that
// reads the key from its language files. Without a source, or when the source has no text
// for the key, the built-in English text is used, so a missing file or key never leaves a
// control blank.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

namespace kw {

// Returns the text of `key`, or the empty text when the language files have none.
using UiTextSource = std::function<std::string(const std::string& key)>;

// Set once at start-up, before any window opens; an empty source restores the built-in
// texts.
void SetUiTextSource(UiTextSource source);

// The translated text of `key`, else `builtin`.
std::string UiText(const std::string& key, std::string_view builtin);

// Puts details into a translated text by position: "{1}" is the first of `args`, "{2}" the
// second, and so on, so that a translation may reorder them. "{{" is a literal "{". A place
// holder without an argument is kept as written.
std::string FormatText(std::string_view pattern, std::initializer_list<std::string_view> args);

}  // namespace kw
