// What a prepared style holds of an object, for sharing one style among equal looks.
// Private to report/prepare/.
#pragma once

#include <cstddef>

#include "report/model/model.h"
#include "report/pages/prepared_report.h"

namespace kw::report::prepare {

// Whether `s` is `o`'s look.
bool SameStyle(const PreparedStyle& s, const ReportObject& o);
// A hash of what `StyleFrom` takes of `o`: equal looks hash alike.
std::size_t HashStyle(const ReportObject& o);
// `o`'s look as a prepared style.
PreparedStyle StyleFrom(const ReportObject& o);

}  // namespace kw::report::prepare
