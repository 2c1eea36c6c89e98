// The face of the report's windows: the preview, its dialogs and the designer. The language
// set names one that holds the user's script (Tahoma, the built-in default, has no Chinese
// glyphs), so that every one of these windows shows its texts in the same face.
#pragma once

#include "base/ui_text.h"
#include "ui/component.h"

namespace kw::report {

inline ui::FontSpec ReportWindowFont() {
  ui::FontSpec f;
  f.name = UiText("DesignerFontName", "Tahoma");
  f.sizePoints = 9;
  return f;
}

}  // namespace kw::report
