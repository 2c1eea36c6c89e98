// Text lookup and translation from the installation's two language files:
//   common:  sAppPath + "Language\Language.ini"
//   program: sAppPath + "Language\" + sProgramId + "_set.ini"
// Every lookup asks the program file first and falls back to the common file when the
// value is blank; both files are read anew for every call and never written.
#pragma once

#include <string>
#include <string_view>

#include "session/profile.h"

namespace kw {
namespace ui {
class Component;
}

// Both language files, read whole for one translation. Reading into memory at once means
// nothing stays open: the files are closed on every path, errors included.
class LanguageFiles {
 public:
  LanguageFiles();

  // The lookup rule: the program file's value unless it is blank, else the common file's
  // value with `commonDefault`. `value` is the text as read; true when it is not blank.
  bool lookup(const std::string& section, const std::string& key, std::string* value,
              std::string_view commonDefault = {}) const;

  // The control rule: each file's value trimmed before the blank test.
  std::string lookupTrimmed(const std::string& section, const std::string& key) const;

 private:
  ProfileFile common_;
  ProfileFile program_;
};

// object a form (ui::Form): translates its caption, font and labelled controls from
// `section` (the font always from "font"); object nullptr: returns the text of `key` in
// `section` as read, or the empty text when it is blank in both files; any other
// component: left alone, empty result. Raises a Conversion error for a "Charset" or "Size"
// that is not a whole number, after the earlier steps took effect.
std::string TranslateObject(ui::Component* object, const std::string& key, const std::string& section);
// A dataset's field labels are translated by the overload in data/field_labels.h.

// TranslateObject(nullptr, key, "message").
std::string GetMessageText(const std::string& key);

// The section of the texts of our own windows and messages (base/ui_text.h): kept apart
// from "message", whose keys the installation's other programs share.
inline constexpr const char* kUiSection = "ui";

// TranslateObject(nullptr, key, kUiSection): the language files of sAppPath and sProgramId
// as they are at the time of the lookup.
std::string GetUiText(const std::string& key);

// Makes UiText read GetUiText, at start-up of the plug-in and of each picker library.
void InstallUiTextSource();

}  // namespace kw
