/*
 * Checks the SQL rewriter against pairs of input and exact expected output, once for the default
 * dialect and once for Postgres. Both runs resolve database names through the same lookup function
 * and check that literals and comments pass through unchanged. The last test covers the databases
 * reported beside the text and the statements that must be refused. The tests share no changing
 * state, so a case can be added to a table on its own.
 */
#include "appserver/sql_dialect.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "base/text.h"

namespace kw::appserver {
namespace {

// Matching ignores case and returns the one spelling used in the output, so kwdemo comes out as
// KWDEMO. The empty text means the database is unknown, and the rewriter is expected to refuse the
// statement.
std::string Schema(std::string_view name) {
  if (EqualsNoCase(name, "KWDEMO")) return "KWDEMO";
  if (EqualsNoCase(name, "Other DB")) return "Other DB";
  return "";
}

TEST(DialectTest, RewritesOnTokensOnly) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"select distinct TOP 10 MH001,MH002 FROM KWDEMO.dbo.WYTMH",
       "select distinct MH001,MH002 FROM \"KWDEMO\".\"WYTMH\" LIMIT 10"},
      {"SELECT ML003,MA001,MA002,MA011 FROM KWDEMO..ZEBML LEFT JOIN kwdemo..ZEBMA ON 1=1  ",
       "SELECT ML003,MA001,MA002,MA011 FROM \"KWDEMO\".\"ZEBML\" LEFT JOIN \"KWDEMO\".\"ZEBMA\" ON 1=1  "},
      {"select 'KWDEMO..X [a] top 5' from KWDEMO..T where c='it''s KWDEMO.dbo.T'",
       "select 'KWDEMO..X [a] top 5' from \"KWDEMO\".\"T\" where c='it''s KWDEMO.dbo.T'"},
      {"select a -- KWDEMO..T top 1\nfrom [KWDEMO].[dbo].[My Table] /* [x] */",
       "select a -- KWDEMO..T top 1\nfrom \"KWDEMO\".\"My Table\" /* [x] */"},
      {"select [a b], A.MA001 from KWDEMO.dbo.KOVMA A",
       "select \"a b\", A.MA001 from \"KWDEMO\".\"KOVMA\" A"},
      {"select * from (select top 2 a from KWDEMO..T) x where exists(select 1 from KWDEMO..T)",
       "select * from (select a from \"KWDEMO\".\"T\" LIMIT 2) x where exists(select 1 from "
       "\"KWDEMO\".\"T\")"},
      {"select top 3 a from t order by a ; -- end", "select a from t order by a LIMIT 3 ; -- end"},
      {"select \"Other DB\"..T.x from [Other DB]..T", "select \"Other DB\".\"T\".x from \"Other DB\".\"T\""},
      // + joins texts beside a literal, stays an addition elsewhere.
      {"select MH001+' '+MH002, a+b, 1 + 2 from t", "select MH001||' '||MH002, a+b, 1 + 2 from t"},
  };
  // TOP is expected as a LIMIT at the end of its own select: inside the parentheses for a
  // subquery, before the semicolon and comment for an outer one.
  for (const auto& c : cases) EXPECT_EQ(RewriteDialect(c.in, Schema).sql, c.out) << c.in;
}

TEST(DialectTest, RewritesForPostgresOnTokensOnly) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      // One server database per session: the database name goes, names fold to lower case.
      {"select distinct TOP 10 MH001,MH002 FROM KWDEMO.dbo.WYTMH",
       "select distinct MH001,MH002 FROM \"wytmh\" LIMIT 10"},
      {"select [My Col] from [KWDEMO]..[My Table] where x='KWDEMO..T [a] + top 1'",
       "select \"my col\" from \"my table\" where x='KWDEMO..T [a] + top 1'"},
      // + joins texts beside a literal, stays an addition elsewhere.
      {"select MH001+' '+MH002, a + b, 'x'/*c*/ + c from KWDEMO..WYTMH",
       "select MH001||' '||MH002, a + b, 'x'/*c*/ || c from \"wytmh\""},
      {"select * from (select top 2 a from KWDEMO..T) x", "select * from (select a from \"t\" LIMIT 2) x"},
  };
  // A comment standing between a literal and the plus must not hide the literal, so that plus
  // still becomes ||.
  for (const auto& c : cases)
    EXPECT_EQ(RewriteDialect(c.in, Schema, SqlDialect::Postgres).sql, c.out) << c.in;
  RewriteResult r =
      RewriteDialect("select MH001 AS [Code] from KWDEMO..T -- Ignored", Schema, SqlDialect::Postgres);
  // Names keep their input spelling, lose their brackets and include keywords, while words in a
  // comment are left out. KWDEMO is listed although the Postgres text drops it.
  EXPECT_EQ(r.names, (std::vector<std::string>{"select", "MH001", "AS", "Code", "from", "KWDEMO", "T"}));
  // The database name is still looked up, though it would not appear in the output.
  EXPECT_THROW(RewriteDialect("select * from OTHER..T", Schema, SqlDialect::Postgres), Error);
}

TEST(DialectTest, ReportsDatabasesAndRefusesUnknownOnes) {
  RewriteResult r = RewriteDialect("select 1 from KWDEMO..A, kwdemo.dbo.B", Schema);
  // Two spellings of one database count once.
  ASSERT_EQ(r.databases.size(), 1u);
  EXPECT_EQ(r.databases[0], "KWDEMO");
  for (const char* bad : {"select * from OTHER..T", "select * from /etc/passwd..T", "select 'x",
                          "select top x a from t", "select * from [KWDEMO..T"}) {
    try {
      RewriteDialect(bad, Schema);
      // ADD_FAILURE records the failure without leaving the loop, so the remaining statements are
      // still tried.
      ADD_FAILURE() << bad;
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), ErrorKind::Server) << bad;
    }
  }
  try {
    RewriteDialect("select * from OTHER..T", Schema);
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "unknown database 'OTHER'");
  }
}

}  // namespace
}  // namespace kw::appserver
