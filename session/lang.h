// Text lookup and translation from the installation's two language files:
//   common:  sAppPath + "Language\Language.ini"
//   program: sAppPath + "Language\" + sProgramId + "_set.ini"
// Every lookup asks the program file first and falls back to the common file when the
// value is blank; both files are read anew for every call and never written.
#pragma once

#include <cstddef>
#include <string>

namespace kw {
namespace ui {
class Component;
}

// The field list of a dataset, as translation sees it.
class FieldLabels {
 public:
  virtual ~FieldLabels() = default;
  virtual size_t fieldCount() const = 0;
  // Field name; for a field nested in a structured field, the parent's full name, a point
  // and its own name.
  virtual std::string fieldFullName(size_t index) const = 0;
  virtual void setDisplayLabel(size_t index, const std::string& label) = 0;
};

// object a form (ui::Form): translates its caption, font and labelled controls from
// `section` (the font always from "font"); object nullptr: returns the text of `key` in
// `section` as read, or the empty text when it is blank in both files; any other
// component: left alone, empty result. Raises a Conversion error for a "Charset" or "Size"
// that is not a whole number, after the earlier steps took effect.
std::string TranslateObject(ui::Component* object, const std::string& key,
                            const std::string& section);
// Gives every field whose full name has a text in `section` that text as display label.
std::string TranslateObject(FieldLabels& fields, const std::string& key,
                            const std::string& section);

// TranslateObject(nullptr, key, "message").
std::string GetMessageText(const std::string& key);

}  // namespace kw
