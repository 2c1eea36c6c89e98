// What the service asks of a database backend: run one statement, already rewritten into
// the backend's dialect, and return it as a data packet. The SQLite files and the
// PostgreSQL servers both answer through it, so that the same data gives the same packet.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "appserver/config.h"
#include "appserver/sql_dialect.h"
#include "wire/packet.h"

namespace kw::appserver {

class Backend {
 public:
  virtual ~Backend() = default;
  // `databases` are the configured entries the statement references (at least one for a
  // PostgreSQL server). Raises kw::Error(Server) for anything refused or failing.
  virtual std::string run(const RewriteResult& statement, const std::vector<const DatabaseEntry*>& databases,
                          size_t* rows) = 0;
  // Cancels every statement running now or later (the server is stopping).
  virtual void cancelAll() = 0;
};

// The databases configured with a postgresql:// URL: a small pool of read-only sessions per
// server database (pg_backend.cpp).
std::unique_ptr<Backend> MakePostgresBackend(const ServerConfig& config);

// "YYYY-MM-DD", "YYYYMMDD", optionally followed by " HH:MM[:SS[.fff]]" (or 'T').
bool ParseDateText(std::string_view s, double* out);

// `name`, or with "_1", "_2", ... appended when a field of that name exists already;
// "COLUMNn" for an empty name.
std::string UniqueFieldName(const std::vector<FieldDef>& fields, std::string name);

[[noreturn]] void FailTooBig(size_t maxReplyBytes);

}  // namespace kw::appserver
