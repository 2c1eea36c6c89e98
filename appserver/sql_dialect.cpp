/*
 * Turns one statement of the plug-in's dialect into SQLite or PostgreSQL text. Tokenize cuts the
 * text into tokens that, joined again, give the input byte for byte; RewriteDialect walks them by
 * index, looks ahead to decide, and copies or replaces each construct in the output. Two pieces of
 * state go along with the walk: a stack of pending LIMIT values, one per open parenthesis, and the
 * output position for the statement's own LIMIT. Unterminated quoting, an unknown database or an
 * unusable TOP throws, so no half-rewritten text is returned.
 */
#include "appserver/sql_dialect.h"

#include <cctype>

#include "base/error.h"
#include "base/text.h"

namespace kw::appserver {

namespace {

enum class Tok { Space, Comment, String, Quoted, Bracketed, Word, Punct };

struct Token {
  Tok kind;
  std::string text;
};

// Bytes from 0x80 up count as word characters, so a UTF-8 name stays in one token. Digits count
// too: 10 is a Word, and 1.5 becomes Word, Punct, Word.
bool IsWordChar(unsigned char c) {
  return std::isalnum(c) || c == '_' || c == '$' || c == '#' || c == '@' || c >= 0x80;
}

[[noreturn]] void Fail(const std::string& message) { throw Error(ErrorKind::Server, message); }

std::vector<Token> Tokenize(std::string_view s) {
  std::vector<Token> out;
  size_t i = 0, n = s.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t start = i;
    Tok kind;
    if (c <= 32) {
      while (i < n && static_cast<unsigned char>(s[i]) <= 32) ++i;
      kind = Tok::Space;
    } else if (c == '-' && i + 1 < n && s[i + 1] == '-') {
      while (i < n && s[i] != '\n') ++i;
      // The newline stays outside the comment and begins the next blank token.
      kind = Tok::Comment;
    } else if (c == '/' && i + 1 < n && s[i + 1] == '*') {
      size_t end = s.find("*/", i + 2);
      if (end == std::string_view::npos) Fail("unterminated comment in the statement");
      i = end + 2;
      kind = Tok::Comment;
    } else if (c == '\'' || c == '"' || c == '`') {
      // Quoted text; a doubled quote stands for one.
      ++i;
      while (true) {
        if (i >= n)
          Fail(std::string("unterminated ") + (c == '\'' ? "string literal" : "quoted name") +
               " in the statement");
        if (static_cast<unsigned char>(s[i]) == c) {
          // Stepping over both quotes keeps 'it''s' one token. The token text keeps its quotes;
          // NameOf undoes the doubling for names.
          if (i + 1 < n && static_cast<unsigned char>(s[i + 1]) == c) {
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        ++i;
      }
      kind = c == '\'' ? Tok::String : Tok::Quoted;
    } else if (c == '[') {
      size_t end = s.find(']', i + 1);
      if (end == std::string_view::npos) Fail("unterminated [name] in the statement");
      i = end + 1;
      kind = Tok::Bracketed;
    } else if (IsWordChar(c)) {
      while (i < n && IsWordChar(static_cast<unsigned char>(s[i]))) ++i;
      kind = Tok::Word;
    } else {
      ++i;
      kind = Tok::Punct;
    }
    out.push_back({kind, std::string(s.substr(start, i - start))});
  }
  return out;
}

bool IsName(const Token& t) {
  return t.kind == Tok::Word || t.kind == Tok::Bracketed || t.kind == Tok::Quoted;
}

// The name a name token stands for, without its quoting.
std::string NameOf(const Token& t) {
  if (t.kind == Tok::Bracketed) return t.text.substr(1, t.text.size() - 2);
  if (t.kind == Tok::Quoted) {
    std::string inner = t.text.substr(1, t.text.size() - 2), out;
    char q = t.text[0];
    for (size_t i = 0; i < inner.size(); ++i) {
      out += inner[i];
      // Copies the first quote of a pair and skips the second: "a""b" yields a"b.
      if (inner[i] == q && i + 1 < inner.size() && inner[i + 1] == q) ++i;
    }
    return out;
  }
  return t.text;
}

// An index past the end answers false, so callers may look ahead without a bounds check of their
// own.
bool IsPunct(const std::vector<Token>& t, size_t i, char c) {
  return i < t.size() && t[i].kind == Tok::Punct && t[i].text[0] == c;
}

// Matches unquoted words only, so a column written [top] is not taken for the keyword.
bool IsWord(const std::vector<Token>& t, size_t i, std::string_view w) {
  return i < t.size() && t[i].kind == Tok::Word && EqualsNoCase(t[i].text, w);
}

// The digits are never converted, so a long number cannot overflow here and goes out as written.
bool IsNumber(const Token& t) {
  if (t.kind != Tok::Word || t.text.empty()) return false;
  for (char c : t.text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// Index of the next token that is neither blank nor comment, from i on.
size_t NextSolid(const std::vector<Token>& t, size_t i) {
  while (i < t.size() && (t[i].kind == Tok::Space || t[i].kind == Tok::Comment)) ++i;
  return i;
}

}  // namespace

std::string QuoteIdent(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

RewriteResult RewriteDialect(std::string_view sql,
                             const std::function<std::string(std::string_view)>& schemaOf,
                             SqlDialect dialect) {
  std::vector<Token> t = Tokenize(sql);
  RewriteResult result;
  const bool pg = dialect == SqlDialect::Postgres;
  // PostgreSQL takes a quoted name exactly as spelled, so the folding it applies to unquoted names
  // has to be done before quoting.
  auto nameOut = [&](const std::string& name) { return QuoteIdent(pg ? AsciiLower(name) : name); };
  for (const auto& tok : t)
    if (tok.kind == Tok::Word || tok.kind == Tok::Bracketed) result.names.push_back(NameOf(tok));
  std::string out;
  // Pending LIMIT per parenthesis depth (empty = none).
  std::vector<std::string> limits(1);
  size_t insertAt = 0;  // end of the last token that is neither blank, comment nor ';'
  for (size_t i = 0; i < t.size(); ++i) {
    const Token& tok = t[i];
    // npos means "still to be taken": branches that continue set the position themselves, the
    // others reach the end of the loop body. In "SELECT TOP 5 a FROM t ; -- x" it stays after t,
    // so LIMIT 5 lands before the semicolon and not inside the comment.
    if (tok.kind != Tok::Space && tok.kind != Tok::Comment && !IsPunct(t, i, ';'))
      insertAt = std::string::npos;  // set after this token is written
    // Database-qualified names: X..T or X.dbo.T
    if (IsName(tok) && IsPunct(t, i + 1, '.')) {
      // Zero means no match, since a table name stands at least three tokens on: Sales..Orders has
      // it at i + 3, Sales.dbo.Orders at i + 4. A plain alias.column fits neither form and is
      // copied unchanged.
      size_t tableAt = 0;
      if (IsPunct(t, i + 2, '.') && i + 3 < t.size() && IsName(t[i + 3])) tableAt = i + 3;
      else if (i + 4 < t.size() && IsName(t[i + 2]) && EqualsNoCase(NameOf(t[i + 2]), "dbo") &&
               IsPunct(t, i + 3, '.') && IsName(t[i + 4]))
        tableAt = i + 4;
      if (tableAt) {
        std::string db = NameOf(tok);
        // For PostgreSQL the schema name is not written out; the call then only tests that the
        // database is known.
        std::string schema = schemaOf(db);
        if (schema.empty()) Fail("unknown database '" + db + "'");
        bool seen = false;
        for (const auto& d : result.databases) seen = seen || EqualsNoCase(d, db);
        if (!seen) result.databases.push_back(db);
        out += pg ? nameOut(NameOf(t[tableAt])) : QuoteIdent(schema) + "." + QuoteIdent(NameOf(t[tableAt]));
        // Jumps to the table token, and the loop's ++i then passes it, so the qualifier and dots
        // are not copied as well.
        i = tableAt;
        insertAt = out.size();
        continue;
      }
    }
    if (tok.kind == Tok::Bracketed) {
      out += nameOut(NameOf(tok));
      insertAt = out.size();
      continue;
    }
    if (IsWord(t, i, "select")) {
      out += tok.text;
      size_t j = NextSolid(t, i + 1);
      if (IsWord(t, j, "distinct") || IsWord(t, j, "all")) j = NextSolid(t, j + 1);
      if (IsWord(t, j, "top")) {
        size_t k = NextSolid(t, j + 1);
        // TOP (5) and TOP -1 fail here, because the parenthesis and the minus sign are Punct
        // tokens.
        if (k >= t.size() || !IsNumber(t[k])) Fail("TOP must be followed by a whole number");
        // A level has one LIMIT at its end, so two TOPs joined by UNION at the same level cannot
        // both be expressed.
        if (!limits.back().empty()) Fail("more than one TOP in one query level");
        limits.back() = t[k].text;
        // Copy what lies between SELECT and TOP (blanks, DISTINCT), drop TOP n.
        for (size_t m = i + 1; m < j; ++m) out += t[m].text;
        // Resumes after the number: "SELECT DISTINCT TOP 5 a" has written "SELECT DISTINCT " so
        // far, and skipping the blank after 5 gives "SELECT DISTINCT a".
        i = k;
        if (i + 1 < t.size() && t[i + 1].kind == Tok::Space && t[j - 1].kind == Tok::Space)
          ++i;  // one blank run stands where "TOP n" was
      }
      insertAt = out.size();
      continue;
    }
    if (IsPunct(t, i, '+')) {
      // The nearest tokens on both sides decide, past blanks and comments. Between two columns the
      // plus stays, as tokens do not tell their types.
      size_t before = i;
      while (before > 0 && (t[before - 1].kind == Tok::Space || t[before - 1].kind == Tok::Comment)) --before;
      size_t after = NextSolid(t, i + 1);
      if ((before > 0 && t[before - 1].kind == Tok::String) ||
          (after < t.size() && t[after].kind == Tok::String)) {
        out += "||";
        insertAt = out.size();
        continue;
      }
    }
    if (IsPunct(t, i, '(')) {
      limits.emplace_back();
    } else if (IsPunct(t, i, ')')) {
      // The bottom entry belongs to the statement and is never popped, so back() stays valid even
      // after a stray closing parenthesis. "(SELECT TOP 1 x FROM t)" becomes "(SELECT x FROM t
      // LIMIT 1)".
      if (limits.size() > 1) {
        if (!limits.back().empty()) out += " LIMIT " + limits.back();
        limits.pop_back();
      }
    }
    out += tok.text;
    if (insertAt == std::string::npos) insertAt = out.size();
  }
  // Before trailing blanks, comments and semicolons, so that the statement stays one.
  if (!limits.front().empty()) out.insert(insertAt, " LIMIT " + limits.front());
  result.sql = std::move(out);
  return result;
}

}  // namespace kw::appserver
