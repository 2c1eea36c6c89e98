// The default report template built in code from its description (page, bands, every
// memo, script), so that tests can check the template file against it.
#pragma once

#include "report/model/model.h"

namespace kw::report::testing {

Template BuildDefaultTemplate();

}  // namespace kw::report::testing
