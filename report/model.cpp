#include "report/model.h"

#include "base/text.h"

namespace kw::report {

bool ReportObject::operator==(const ReportObject& o) const {
  return kind == o.kind && name == o.name && left == o.left && top == o.top &&
         width == o.width && height == o.height && visible == o.visible && frame == o.frame &&
         text == o.text && font == o.font && fill == o.fill && halign == o.halign &&
         valign == o.valign && word_wrap == o.word_wrap && display_format == o.display_format &&
         dataset == o.dataset && field == o.field;
}

bool Band::operator==(const Band& o) const {
  return name == o.name && kind == o.kind && top == o.top && height == o.height &&
         visible == o.visible && dataset == o.dataset && row_count == o.row_count &&
         condition == o.condition && on_before_print == o.on_before_print &&
         on_after_print == o.on_after_print && objects == o.objects;
}

bool ReportPage::operator==(const ReportPage& o) const {
  return name == o.name && paper_width == o.paper_width && paper_height == o.paper_height &&
         paper_size == o.paper_size && orientation == o.orientation &&
         margin_left == o.margin_left && margin_top == o.margin_top &&
         margin_right == o.margin_right && margin_bottom == o.margin_bottom &&
         bands == o.bands && objects == o.objects;
}

bool Template::operator==(const Template& o) const {
  return name == o.name && script_language == o.script_language && script == o.script &&
         datasets == o.datasets && variables == o.variables && data_page == o.data_page &&
         pages == o.pages;
}

ReportObject* Template::FindObject(const std::string& object_name) {
  for (auto& page : pages) {
    for (auto& obj : page.objects)
      if (EqualsNoCase(obj.name, object_name)) return &obj;
    for (auto& band : page.bands)
      for (auto& obj : band.objects)
        if (EqualsNoCase(obj.name, object_name)) return &obj;
  }
  return nullptr;
}

Band* Template::FindBand(const std::string& band_name) {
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
  return "?";
}

}  // namespace kw::report
