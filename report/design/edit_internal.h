// Helpers the designer's document and its property list share. Private to report/.
#pragma once

#include <initializer_list>
#include <set>
#include <string>
#include <string_view>

#include "report/model/model.h"

namespace kw::report::detail {

[[noreturn]] void Invalid(const std::string& message);
// The same with a translated text (UiText) and the details put in by position ("{1}",
// "{2}", ...), so that a translation may reorder them.
[[noreturn]] void InvalidFormat(std::string_view pattern,
                                std::initializer_list<std::string_view> details = {});

// Where a named item lives in a page. Pointers into the template it was found in.
struct Found {
  Band* band = nullptr;            // the band itself, or the object's band (null: page)
  ReportObject* object = nullptr;  // null when the item is a band
  bool any() const { return band || object; }
};

Found Locate(ReportPage& page, const std::string& name);
// Every band and object name of the template, lower case.
std::set<std::string> TakenNames(const Template& t);
// `base` followed by the smallest number >= 1 that gives a free name; the name is taken.
std::string FreeName(std::set<std::string>& taken, std::string base);

// Bands whose top is at or below `from` move by `by`.
void ShiftBandsBelow(ReportPage& page, const Band* except, double from, double by);
// The dataset of the report that `text` names, in the report's spelling; "" stays "".
// Another name is an error naming `key`.
std::string CanonicalDataset(const Template& t, const std::string& key, const std::string& text);

}  // namespace kw::report::detail
