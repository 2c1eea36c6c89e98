// The statements of the shift report, built in one place for the condition window and the
// command-line program, so both send the server the very same text.
#pragma once

#include <string>

namespace kw {

// The company name query of the start-up, against `database`.
std::string CompanyQuery(const std::string& database);

// The report's data statement against `database`: the six bounds (low and high bound of
// MH001, of MH013 and of NC002) each add a condition unless empty. A bound enters the
// statement only as a string literal in single quotes, every quote in it doubled.
std::string MainQuery(const std::string& database, const std::string bounds[6]);

}  // namespace kw
