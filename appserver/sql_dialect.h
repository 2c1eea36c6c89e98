// Rewrites the SQL dialect that the plug-in sends into SQLite's, on tokens so that string
// literals and comments are never touched:
//   X..T and X.dbo.T   -> "<schema of X>".T   (X must be a configured database)
//   SELECT [DISTINCT] TOP n ...   -> the TOP clause removed, " LIMIT n" appended at the end
//                                    of the same query level (before its closing parenthesis
//                                    or at the end of the statement)
//   [ident]            -> "ident"
//   'text' + x, x + 'text'   -> || (a + beside a string literal joins texts)
// For PostgreSQL (one server database per connection, its search path set by the connection):
//   X..T and X.dbo.T   -> "t"   (X must be a configured database; names fold to lower case)
//   [ident]            -> "ident" in lower case, as the server folds unquoted names
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kw::appserver {

enum class SqlDialect { Sqlite, Postgres };

struct RewriteResult {
  std::string sql;
  std::vector<std::string> databases;  // configured names referenced, in order of first use
  // Names as the statement spells them (unquoted words and [names]), so that a server that
  // folds result column names to lower case can give them back their spelling.
  std::vector<std::string> names;
};

// `schemaOf` maps a database name to its attached schema name, or returns the empty text
// for an unknown database (which makes the rewrite fail with a Server error naming it).
RewriteResult RewriteDialect(std::string_view sql,
                             const std::function<std::string(std::string_view)>& schemaOf,
                             SqlDialect dialect = SqlDialect::Sqlite);

// Double-quoted SQL identifier with embedded quotes doubled.
std::string QuoteIdent(std::string_view name);

}  // namespace kw::appserver
