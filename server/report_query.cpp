/*
 * Builds the report's two SQL statements as plain text; nothing is run here.
 */
#include "server/report_query.h"

namespace kw {

std::string CompanyQuery(const std::string& d) {
  return "SELECT ML003,MA001,MA002,MA011 FROM " + d + "..ZEBML LEFT JOIN " + d + "..ZEBMA ON 1=1";
}

std::string MainQuery(const std::string& d, const std::string bounds[6]) {
  std::string sql;
  sql += " select MH001,MH002,MH003,MH011,C.MA002 AS MH013,MD002,NC002,NC008,NC004,NC005,NC009 from ";
  sql += d + ".dbo.WYTMH ";
  sql += " left join " + d + ".dbo.KOVMA A ON A.MA001=MH013";
  // KOVMA is joined three times as a chain: MH013 finds A, A.MA010 finds B, B.MA006 finds C, whose
  // MA002 is selected under the alias MH013. The bounds below still test the column, not the
  // alias.
  sql += " left join " + d + ".dbo.KOVMA B ON B.MA001=A.MA010";
  sql += " left join " + d + ".dbo.KOVMA C ON C.MA001=B.MA006";
  sql += " left join " + d + ".dbo.WYTMD ON MD001=MH014";
  sql += " left join " + d + ".dbo.WYTNC ON NC001=MH001";
  sql += " where exists(select 1 from " + d + ".dbo.WYTNC WHERE NC001=MH001 AND NC006='1') AND NC006='1' ";
  // Paired with `bounds` by index, so both must keep the same order.
  static const char* const kConditions[6] = {
      "MH001>=", "MH001<=", "MH013>=", "MH013<=", "NC002>=", "NC002<="};
  for (int i = 0; i < 6; ++i) {
    if (bounds[i].empty()) continue;
    std::string literal;
    // A bound O'Neil becomes the literal 'O''Neil'.
    for (char c : bounds[i]) literal += c == '\'' ? std::string("''") : std::string(1, c);
    sql += std::string(" and ") + kConditions[i] + "'" + literal + "'";
  }
  return sql;
}

}  // namespace kw
