// The deterministic sample company database for the demo, the tests and the benchmark:
// company settings (ZEBML, ZEBMA), employees (WYTMH), a three-level department tree
// (KOVMA), jobs (WYTMD) and shift records (WYTNC), with Traditional Chinese texts and the
// edge rows the report must survive (a code with a single quote, blank and blank-only
// times, "W " and " N " flags, a six-character and an empty shift date).
#pragma once

#include <cstddef>
#include <string>

namespace kw::appserver {

struct SampleOptions {
  size_t shiftRows = 400;  // WYTNC rows in all, edge rows included
  size_t employees = 36;   // ordinary employees, besides the edge ones
};

// Writes a new database at `path` (an existing file is replaced). Raises kw::Error(Io).
void GenerateSampleDatabase(const std::string& path, const SampleOptions& options = {});

// Writes the same tables and rows into the PostgreSQL server database that `url` names
// (postgresql://...), replacing those tables; text columns compare byte-wise (collation
// "C"). The URL's role must be able to create tables. Raises kw::Error(Io).
void GenerateSampleDatabaseOnServer(const std::string& url, const SampleOptions& options = {});

// The company name stored in ZEBML.ML003, blanks included.
extern const char* const kSampleCompanyName;

}  // namespace kw::appserver
