// The field list of a dataset as translation sees it, and the translation of its display
// labels from the language files.
#pragma once

#include <cstddef>
#include <string>

namespace kw {

class FieldLabels {
 public:
  virtual ~FieldLabels() = default;
  virtual size_t fieldCount() const = 0;
  // Field name; for a field nested in a structured field, the parent's full name, a point
  // and its own name.
  virtual std::string fieldFullName(size_t index) const = 0;
  virtual void setDisplayLabel(size_t index, const std::string& label) = 0;
};

// Gives every field whose full name has a text in `section` that text as display label,
// by the lookup rule of TranslateObject (session/lang.h).
std::string TranslateObject(FieldLabels& fields, const std::string& key, const std::string& section);

}  // namespace kw
