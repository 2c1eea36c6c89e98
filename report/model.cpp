/*
 * Compares report templates by value, finds objects and bands by name, and gives the word for a
 * band kind. Equality works downwards: a template compares its pages, a page its bands and
 * objects, a band its objects, so a difference in a nested object makes whole templates unequal.
 * The lookups return pointers into the template itself, so a change made through one changes the
 * template.
 */
#include "report/model.h"

#include "base/text.h"

namespace kw::report {

// Only the fields listed here count: one that is added to the type but not here would let two
// differing objects pass as equal. The same holds for the operators below.
bool ReportObject::operator==(const ReportObject& o) const {
  return kind == o.kind && name == o.name && left == o.left && top == o.top && width == o.width &&
         height == o.height && visible == o.visible && frame == o.frame && text == o.text && font == o.font &&
         fill == o.fill && halign == o.halign && valign == o.valign && wordWrap == o.wordWrap &&
         displayFormat == o.displayFormat && dataset == o.dataset && field == o.field;
}

bool Band::operator==(const Band& o) const {
  return name == o.name && kind == o.kind && top == o.top && height == o.height && visible == o.visible &&
         dataset == o.dataset && rowCount == o.rowCount && condition == o.condition &&
         onBeforePrint == o.onBeforePrint && onAfterPrint == o.onAfterPrint && objects == o.objects;
}

bool ReportPage::operator==(const ReportPage& o) const {
  return name == o.name && paperWidth == o.paperWidth && paperHeight == o.paperHeight &&
         paperSize == o.paperSize && orientation == o.orientation && marginLeft == o.marginLeft &&
         marginTop == o.marginTop && marginRight == o.marginRight && marginBottom == o.marginBottom &&
         bands == o.bands && objects == o.objects;
}

bool Template::operator==(const Template& o) const {
  return name == o.name && scriptLanguage == o.scriptLanguage && script == o.script &&
         datasets == o.datasets && variables == o.variables && dataPage == o.dataPage && pages == o.pages;
}

// The first match wins, with a page's own objects tried before those in its bands. Only pages is
// searched, not dataPage; nullptr means no match.
ReportObject* Template::findObject(const std::string& object_name) {
  for (auto& page : pages) {
    for (auto& obj : page.objects)
      if (EqualsNoCase(obj.name, object_name)) return &obj;
    for (auto& band : page.bands)
      for (auto& obj : band.objects)
        if (EqualsNoCase(obj.name, object_name)) return &obj;
  }
  return nullptr;
}

// When two pages have a band of the same name, the earlier page's band is returned.
Band* Template::findBand(const std::string& band_name) {
  for (auto& page : pages)
    for (auto& band : page.bands)
      if (EqualsNoCase(band.name, band_name)) return &band;
  return nullptr;
}

const char* BandKindName(BandKind kind) {
  switch (kind) {
    case BandKind::ReportTitle: return "report-title";
    case BandKind::PageHeader: return "page-header";
    case BandKind::GroupHeader: return "group-header";
    case BandKind::MasterData: return "master-data";
    case BandKind::GroupFooter: return "group-footer";
    case BandKind::ReportSummary: return "report-summary";
    case BandKind::PageFooter: return "page-footer";
  }
  // Reached only by a value that has no case above.
  return "?";
}

}  // namespace kw::report
