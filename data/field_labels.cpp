/*
 * Copies the texts that the language files hold for a dataset's fields into their display labels,
 * leaving the other labels unchanged.
 */
#include "data/field_labels.h"

#include "session/lang.h"

namespace kw {

std::string TranslateObject(FieldLabels& fields, const std::string& key, const std::string& section) {
  LanguageFiles files;
  std::string value;
  for (size_t i = 0; i < fields.fieldCount(); ++i)
    if (files.lookup(section, fields.fieldFullName(i), &value)) fields.setDisplayLabel(i, value);
  return std::string();
}

}  // namespace kw
