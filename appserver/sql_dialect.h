// Rewrites the SQL dialect that the plug-in sends into SQLite's, on tokens so that string
// literals and comments are never touched:
//   X..T and X.dbo.T   -> "<schema of X>".T   (X must be a configured database)
//   SELECT [DISTINCT] TOP n ...   -> the TOP clause removed, " LIMIT n" appended at the end
//                                    of the same query level (before its closing parenthesis
//                                    or at the end of the statement)
//   [ident]            -> "ident"
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kw::appserver {

struct RewriteResult {
  std::string sql;
  std::vector<std::string> databases;  // configured names referenced, in order of first use
};

// `schemaOf` maps a database name to its attached schema name, or returns the empty text
// for an unknown database (which makes the rewrite fail with a Server error naming it).
RewriteResult RewriteDialect(std::string_view sql,
                             const std::function<std::string(std::string_view)>& schemaOf);

// Double-quoted SQL identifier with embedded quotes doubled.
std::string QuoteIdent(std::string_view name);

}  // namespace kw::appserver
