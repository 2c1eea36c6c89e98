/*
 * Compiles and runs the report's Pascal-like script and the expressions inside memo texts. The
 * lexer turns the text into a token list ending in an End token, the recursive-descent parser
 * builds a tree from it, and the engine walks that tree directly. Names are resolved while
 * running, against variables, routines, built-in functions and a ScriptHost that answers for
 * fields, variables and object properties. Globals live as long as the engine, so what the main
 * block assigns is seen by later events and expressions. Lexer and parser report errors through
 * Fail(), which puts line and column in front of the message.
 */
#include "report/script.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <map>
#include <unordered_map>

#include "base/datetime.h"
#include "base/error.h"
#include "base/text.h"

namespace kw::report {

// ====================================================================== lexer

namespace {

enum class Tok {
  End,
  Ident,
  Int,
  Float,
  String,    // '...' and #nn sequences
  DqString,  // "..."
  Ref,       // <Name> or <Dataset."Field">, parts in Token::parts
  Op,        // operators and punctuation, text in Token::text
};

// Identifiers keep both spellings: keywords and script variables are matched on lower, while text
// goes into messages and to the host. line and column mark where the token starts.
struct Token {
  Tok kind = Tok::End;
  std::string text;   // identifier as written, operator, string content
  std::string lower;  // identifiers: ASCII lower case
  std::vector<std::string> parts;
  std::int64_t intValue = 0;
  double floatValue = 0;
  int line = 1, column = 1;
};

// The message must begin with "line ": evalBinary(), call() and assign() look for that prefix to
// see that an error already has a position, and would otherwise put a second one in front of it.
[[noreturn]] void Fail(int line, int column, const std::string& message) {
  throw Error(ErrorKind::Script,
              "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + message);
}

// Bytes from 0x80 up count as letters, so names in UTF-8 pass whole without being decoded.
bool IsIdentStart(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
}
bool IsIdentChar(unsigned char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Holds only a view of the source, which must stay alive until all() returns; the tokens own
// copies of their texts. line and column are those of the first character, so positions can be
// counted from somewhere other than 1, 1.
class Lexer {
 public:
  Lexer(std::string_view src, int line, int column) : s_(src), line_(line), col_(column) {}

  std::vector<Token> all() {
    std::vector<Token> out;
    while (true) {
      out.push_back(next());
      if (out.back().kind == Tok::End) return out;
    }
  }

 private:
  std::string_view s_;
  std::size_t i_ = 0;
  int line_, col_;

  // Past the end it gives a zero character, which matches no token test, so looking ahead needs no
  // bounds check of its own.
  char peek(std::size_t k = 0) const { return i_ + k < s_.size() ? s_[i_ + k] : '\0'; }
  // Needs i_ inside the source; the overload that takes a count checks this itself, the single
  // step does not.
  void advance() {
    if (s_[i_] == '\n') {
      ++line_;
      col_ = 1;
    } else if ((static_cast<unsigned char>(s_[i_]) & 0xC0) != 0x80) {
      ++col_;  // columns count characters, not bytes
    }
    ++i_;
  }
  void advance(std::size_t n) {
    while (n-- > 0 && i_ < s_.size()) advance();
  }

  void skipBlanksAndComments() {
    while (i_ < s_.size()) {
      char c = peek();
      if (static_cast<unsigned char>(c) <= 32) {
        advance();
      } else if (c == '/' && peek(1) == '/') {
        while (i_ < s_.size() && peek() != '\n') advance();
      } else if (c == '{') {
        // The start is kept because an unclosed comment runs to the end of the text, and the error
        // should point to where the comment began.
        int l = line_, co = col_;
        while (i_ < s_.size() && peek() != '}') advance();
        if (i_ >= s_.size()) Fail(l, co, "comment is not closed");
        advance();
      } else if (c == '(' && peek(1) == '*') {
        int l = line_, co = col_;
        advance(2);
        while (i_ < s_.size() && !(peek() == '*' && peek(1) == ')')) advance();
        if (i_ >= s_.size()) Fail(l, co, "comment is not closed");
        advance(2);
      } else {
        return;
      }
    }
  }

  // "<Name>" or "<Dataset."Field">" starting at i_; length or 0 when the text is no such
  // reference (then "<" is an operator).
  std::size_t matchRef(std::vector<std::string>* parts) const {
    // Only looks ahead and leaves i_ alone. The whole form up to ">" must fit: "a<b and c>d" is no
    // reference, because a blank follows b, while "<b>" is one. After a result of 0, parts may
    // hold leftovers that the caller has to drop.
    std::size_t k = i_ + 1;
    if (k >= s_.size() || !IsIdentStart(static_cast<unsigned char>(s_[k]))) return 0;
    std::size_t start = k;
    while (k < s_.size() && IsIdentChar(static_cast<unsigned char>(s_[k]))) ++k;
    parts->push_back(std::string(s_.substr(start, k - start)));
    while (k < s_.size() && s_[k] == '.') {
      ++k;
      if (k < s_.size() && s_[k] == '"') {
        std::size_t end = s_.find('"', k + 1);
        if (end == std::string_view::npos) return 0;
        parts->push_back(std::string(s_.substr(k + 1, end - k - 1)));
        k = end + 1;
      } else if (k < s_.size() && IsIdentStart(static_cast<unsigned char>(s_[k]))) {
        start = k;
        while (k < s_.size() && IsIdentChar(static_cast<unsigned char>(s_[k]))) ++k;
        parts->push_back(std::string(s_.substr(start, k - start)));
      } else {
        return 0;
      }
    }
    if (k >= s_.size() || s_[k] != '>') return 0;
    return k + 1 - i_;
  }

  Token next() {
    skipBlanksAndComments();
    Token t;
    t.line = line_;
    t.column = col_;
    // A default Token has the kind End, so the list closes with a token that carries the position
    // of the end of the text.
    if (i_ >= s_.size()) return t;
    char c = peek();
    if (IsIdentStart(static_cast<unsigned char>(c))) {
      std::size_t start = i_;
      while (i_ < s_.size() && IsIdentChar(static_cast<unsigned char>(peek()))) advance();
      t.kind = Tok::Ident;
      t.text = std::string(s_.substr(start, i_ - start));
      t.lower = AsciiLower(t.text);
      return t;
    }
    if (IsDigit(c) || (c == '$' && std::isxdigit(static_cast<unsigned char>(peek(1))))) {
      return number(t);
    }
    // Quoted pieces and character codes that touch form one text: 'a'#13#10'b' is a single token
    // of four characters. Inside quotes a doubled quote stands for one, so 'it''s' reads as it's.
    // A literal may not run over a line end.
    if (c == '\'' || c == '#') {
      t.kind = Tok::String;
      while (peek() == '\'' || peek() == '#') {
        if (peek() == '#') {
          advance();
          if (!IsDigit(peek())) Fail(line_, col_, "expected a character code after '#'");
          long code = 0;
          while (IsDigit(peek())) {
            code = code * 10 + (peek() - '0');
            // Tested after each digit, so that code stays small enough for the next multiplication
            // however many digits follow, even where long has 32 bits.
            if (code > 0x10FFFF) Fail(t.line, t.column, "character code out of range");
            advance();
          }
          AppendUtf8(&t.text, static_cast<unsigned long>(code));
          continue;
        }
        advance();
        while (true) {
          if (i_ >= s_.size() || peek() == '\n') Fail(t.line, t.column, "text literal is not closed");
          if (peek() == '\'') {
            if (peek(1) == '\'') {
              t.text += '\'';
              advance(2);
              continue;
            }
            advance();
            break;
          }
          t.text += peek();
          advance();
        }
      }
      return t;
    }
    if (c == '"') {
      t.kind = Tok::DqString;
      advance();
      while (true) {
        if (i_ >= s_.size() || peek() == '\n') Fail(t.line, t.column, "quoted name is not closed");
        if (peek() == '"') {
          advance();
          break;
        }
        t.text += peek();
        advance();
      }
      return t;
    }
    if (c == '<') {
      std::vector<std::string> parts;
      std::size_t n = matchRef(&parts);
      if (n > 0) {
        t.kind = Tok::Ref;
        t.parts = std::move(parts);
        advance(n);
        return t;
      }
    }
    // Tried before the single characters; otherwise ":=" would come out as ":" and "=". A "<" gets
    // here only when matchRef() found no reference.
    static const char* const two[] = {":=", "<>", "<=", ">=", ".."};
    for (const char* op : two) {
      if (c == op[0] && peek(1) == op[1]) {
        t.kind = Tok::Op;
        t.text = op;
        advance(2);
        return t;
      }
    }
    if (std::string_view("+-*/=<>(),;:.[]^@").find(c) != std::string_view::npos) {
      t.kind = Tok::Op;
      t.text = std::string(1, c);
      advance();
      return t;
    }
    Fail(line_, col_, std::string("unexpected character '") + c + "'");
  }

  Token number(Token& t) {
    std::size_t start = i_;
    if (peek() == '$') {
      advance();
      std::int64_t v = 0;
      while (std::isxdigit(static_cast<unsigned char>(peek()))) {
        char h = peek();
        // Setting bit 0x20 turns an upper-case letter into lower case, so both F and f give 15.
        int d = IsDigit(h) ? h - '0' : (h | 0x20) - 'a' + 10;
        // Checked before the shift by one hex digit: the largest v let through times 16 plus 15 is
        // exactly INT64_MAX, so the next line cannot overflow.
        if (v > (INT64_MAX >> 4)) Fail(t.line, t.column, "number is too large");
        v = v * 16 + d;
        advance();
      }
      t.kind = Tok::Int;
      t.intValue = v;
      return t;
    }
    while (IsDigit(peek())) advance();
    bool is_float = false;
    // The dot belongs to the number only when a digit follows. "1..5" therefore gives 1, the
    // operator ".." and 5, and the dot after a whole number stays a token of its own.
    if (peek() == '.' && IsDigit(peek(1))) {
      is_float = true;
      advance();
      while (IsDigit(peek())) advance();
    }
    // An "e" without digits behind it is left in the text, so "2e" becomes the number 2 followed
    // by the identifier e.
    if ((peek() == 'e' || peek() == 'E') &&
        (IsDigit(peek(1)) || ((peek(1) == '+' || peek(1) == '-') && IsDigit(peek(2))))) {
      is_float = true;
      advance(2);
      while (IsDigit(peek())) advance();
    }
    std::string text(s_.substr(start, i_ - start));
    double d = 0;
    bool integer = false;
    if (!ParseNumber(text, &d, &integer)) Fail(t.line, t.column, "bad number '" + text + "'");
    // The bound lies just below INT64_MAX, so stoll() cannot overflow. A longer whole number is
    // not refused but becomes a Float: 10000000000000000000 is read as 1e19.
    if (!is_float && d < 9.2e18) {
      t.kind = Tok::Int;
      t.intValue = std::stoll(text);
    } else {
      t.kind = Tok::Float;
      t.floatValue = d;
    }
    t.text = text;
    return t;
  }

  // Writes one code point as one to four bytes; the caller has limited it to 0x10FFFF. Code 233
  // (0xE9) takes the second branch and gives C3 A9.
  static void AppendUtf8(std::string* out, unsigned long cp) {
    if (cp < 0x80) {
      *out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      *out += static_cast<char>(0xC0 | (cp >> 6));
      *out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      *out += static_cast<char>(0xE0 | (cp >> 12));
      *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      *out += static_cast<char>(0xF0 | (cp >> 18));
      *out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
};

}  // namespace

// ====================================================================== syntax tree

enum class ExprKind { Literal, Name, Path, Field, Call, Unary, Binary };

// One node of an expression. A node owns its operands through args, and op is set for Unary and
// Binary only. Literal with an untouched literal field is what nil becomes.
struct Expr {
  ExprKind kind = ExprKind::Literal;
  Value literal;
  std::string name;               // Name / Call: as written
  std::string lower;              // Name / Call: lower case
  std::vector<std::string> path;  // Path: object and properties; Field: dataset, field
  std::string op;                 // Unary / Binary: lower-case operator
  std::vector<std::unique_ptr<Expr>> args;
  int line = 1, column = 1;
  int depth = 1;  // height of the tree below, bounded so that evaluation cannot overflow
};

enum class StmtKind { Block, Assign, Call, If, While, For, Repeat, Exit, Empty };

// One statement; which fields count depends on kind. target keeps the spelling for the host and
// for messages, while lower is the key for looking up a script variable or a routine. line and
// column are reused for errors while the script runs.
struct Stmt {
  StmtKind kind = StmtKind::Empty;
  std::vector<std::string> target;  // Assign: variable or object path (as written)
  std::string lower;                // Assign to a variable / Call / For variable
  std::unique_ptr<Expr> expr;       // Assign value, If/While/Repeat condition, For start
  std::unique_ptr<Expr> expr2;      // For end
  bool downto = false;
  std::vector<std::unique_ptr<Expr>> args;
  std::vector<std::unique_ptr<Stmt>> body;  // Block, Repeat; If: [then, else]; While/For: [body]
  int line = 1, column = 1;
};

// Declared types are not kept, as variables take a value of any type. The function's result
// variable is not among the locals; invoke() adds it.
struct Routine {
  std::string name;
  bool isFunction = false;
  std::vector<std::string> params;  // lower case
  std::vector<std::string> locals;  // lower case
  std::unique_ptr<Stmt> body;
};

// The parsed script, not changed by running it. Values live in the engine, so one unit can serve
// several engines.
struct ScriptUnit {
  std::vector<std::string> globals;         // lower case
  std::map<std::string, Routine> routines;  // by lower-case name
  std::unique_ptr<Stmt> main;               // may be null
};

// ====================================================================== parser

namespace {

// Must be lower case, because IsKeyword() gets the lower-case spelling. These words cannot name
// variables, routines or properties, as expectIdent() turns them down; written as a reference in
// angle brackets they are still accepted as names.
const char* const kKeywords[] = {
    "and", "array",    "begin", "case", "const", "div", "do",   "downto",    "else",    "end",    "exit",
    "for", "function", "if",    "mod",  "not",   "of",  "or",   "procedure", "program", "repeat", "then",
    "to",  "until",    "uses",  "var",  "while", "xor", "true", "false",     "nil"};

bool IsKeyword(const std::string& lower) {
  for (const char* k : kKeywords)
    if (lower == k) return true;
  return false;
}

// Recursive descent with a method for each construct; each starts at cur() and leaves cur() at the
// first token it did not use. The token list must end with End. An error is thrown at once, so the
// first one found ends the parse.
class Parser {
 public:
  explicit Parser(std::vector<Token> toks) : t_(std::move(toks)) {}

  std::unique_ptr<Expr> wholeExpression() {
    auto e = parseExpr();
    if (cur().kind != Tok::End) error("unexpected " + Describe(cur()) + " after the expression");
    return e;
  }

  // Takes an optional program line and uses list, whose names are dropped, then var sections and
  // routines in any order, then an optional main block closed by "end.". Text after that is an
  // error. Since calls are resolved at run time, a routine may call one declared further down.
  std::shared_ptr<ScriptUnit> program() {
    auto unit = std::make_shared<ScriptUnit>();
    if (isKw("program")) {
      take();
      expectIdent("program name");
      expectOp(";");
    }
    if (isKw("uses")) {
      take();
      expectIdent("unit name");
      while (isOp(",")) {
        take();
        expectIdent("unit name");
      }
      expectOp(";");
    }
    while (true) {
      if (isKw("var")) {
        varSection(&unit->globals);
      } else if (isKw("const")) {
        error("const sections are not supported; use a var and assign it in the main block");
      } else if (isKw("procedure") || isKw("function")) {
        Routine r = routineDecl();
        std::string key = AsciiLower(r.name);
        if (unit->routines.count(key)) error("routine '" + r.name + "' is declared twice");
        unit->routines.emplace(key, std::move(r));
      } else {
        break;
      }
    }
    if (isKw("begin")) {
      unit->main = compound();
      expectOp(".");
    }
    if (cur().kind != Tok::End)
      error("expected 'var', 'procedure', 'function' or the main 'begin', found " + Describe(cur()));
    return unit;
  }

 private:
  std::vector<Token> t_;
  std::size_t p_ = 0;
  int depth_ = 0;

  static constexpr int kMaxDepth = 200;

  // Limits how deeply the parser calls itself, so that crafted or broken text gives an error
  // instead of using up the stack. parseExpr() and factor() both count, so one pair of parentheses
  // costs two levels: an expression parsed alone may have 99 nested pairs, and the 100th fails.
  struct DepthGuard {
    Parser* p;
    explicit DepthGuard(Parser* parser) : p(parser) {
      if (++p->depth_ > kMaxDepth) p->error("nesting is too deep");
    }
    ~DepthGuard() { --p->depth_; }
  };

  const Token& cur() const { return t_[p_]; }
  // Stops at the End token when k reaches past the list.
  const Token& ahead(std::size_t k) const { return t_[std::min(p_ + k, t_.size() - 1)]; }
  // Does not move past End, so cur() stays valid however often this is called. References from
  // cur() also stay good afterwards, because the token list is not changed while parsing.
  Token take() {
    Token t = t_[p_];
    if (p_ + 1 < t_.size()) ++p_;
    return t;
  }
  [[noreturn]] void error(const std::string& msg) const { Fail(cur().line, cur().column, msg); }

  static std::string Describe(const Token& t) {
    switch (t.kind) {
      case Tok::End: return "end of text";
      case Tok::Ident: return "'" + t.text + "'";
      case Tok::Int:
      case Tok::Float: return "number " + t.text;
      case Tok::String: return "text '" + t.text + "'";
      case Tok::DqString: return "\"" + t.text + "\"";
      case Tok::Ref: return "reference <" + t.parts[0] + (t.parts.size() > 1 ? ".." : "") + ">";
      case Tok::Op: return "'" + t.text + "'";
    }
    return "?";
  }

  // Keywords match in any case, since lower is compared; kw itself must be given in lower case.
  bool isKw(const char* kw) const { return cur().kind == Tok::Ident && cur().lower == kw; }
  bool isOp(const char* op) const { return cur().kind == Tok::Op && cur().text == op; }
  void expectKw(const char* kw) {
    if (!isKw(kw)) error(std::string("expected '") + kw + "', found " + Describe(cur()));
    take();
  }
  void expectOp(const char* op) {
    if (!isOp(op)) error(std::string("expected '") + op + "', found " + Describe(cur()));
    take();
  }
  Token expectIdent(const char* what) {
    if (cur().kind != Tok::Ident || IsKeyword(cur().lower))
      error(std::string("expected ") + what + ", found " + Describe(cur()));
    return take();
  }

  // Checks only that a type stands here, as "array of Name" or "Name"; the name itself may be any
  // identifier and is dropped.
  void typeName() {
    if (isKw("array")) {
      take();
      expectKw("of");
    }
    expectIdent("a type name");
  }

  // var a, b: Type; c: Type;
  void varSection(std::vector<std::string>* names) {
    expectKw("var");
    // One var keyword covers several groups: the loop goes on while another plain identifier
    // follows, and a keyword such as begin or procedure ends it.
    do {
      std::vector<std::string> group;
      group.push_back(expectIdent("a variable name").lower);
      while (isOp(",")) {
        take();
        group.push_back(expectIdent("a variable name").lower);
      }
      expectOp(":");
      typeName();
      expectOp(";");
      // Names are added one by one, so a repeat inside the same group is caught too. The check
      // covers this list alone, which is why a local may have the name of a global and hide it.
      for (auto& n : group) {
        for (const auto& existing : *names)
          if (existing == n) error("variable '" + n + "' is declared twice");
        names->push_back(n);
      }
    } while (cur().kind == Tok::Ident && !IsKeyword(cur().lower));
  }

  // Reads the header, the local var sections and the body with its closing ";". Parameter groups
  // such as "a, b: Integer; c: String" are flattened into one list whose order is the order of the
  // arguments.
  Routine routineDecl() {
    Routine r;
    r.isFunction = isKw("function");
    take();
    r.name = expectIdent("a routine name").text;
    if (isOp("(")) {
      take();
      if (!isOp(")")) {
        while (true) {
          if (isKw("var") || isKw("const")) take();
          std::vector<std::string> group{expectIdent("a parameter name").lower};
          while (isOp(",")) {
            take();
            group.push_back(expectIdent("a parameter name").lower);
          }
          expectOp(":");
          typeName();
          for (auto& g : group) r.params.push_back(g);
          if (!isOp(";")) break;
          take();
        }
      }
      expectOp(")");
    }
    if (r.isFunction) {
      expectOp(":");
      typeName();
    }
    expectOp(";");
    while (isKw("var")) varSection(&r.locals);
    r.body = compound();
    expectOp(";");
    return r;
  }

  // Takes the position from cur(), so it has to be called before the statement's first token is
  // taken.
  std::unique_ptr<Stmt> newStmt(StmtKind kind) {
    auto s = std::make_unique<Stmt>();
    s->kind = kind;
    s->line = cur().line;
    s->column = cur().column;
    return s;
  }

  std::unique_ptr<Stmt> compound() {
    auto s = newStmt(StmtKind::Block);
    expectKw("begin");
    statementList(&s->body, "end");
    expectKw("end");
    return s;
  }

  // Checks for the terminator but leaves it to the caller. A ";" right before it is fine, because
  // statement() then returns an Empty; "begin end" likewise holds one Empty statement.
  void statementList(std::vector<std::unique_ptr<Stmt>>* out, const char* terminator) {
    out->push_back(statement());
    while (isOp(";")) {
      take();
      out->push_back(statement());
    }
    if (!isKw(terminator))
      error(std::string("expected ';' or '") + terminator + "', found " + Describe(cur()));
  }

  std::unique_ptr<Stmt> statement() {
    DepthGuard guard(this);
    if (isKw("begin")) return compound();
    // These tokens belong to whoever called, so the empty statement takes none of them.
    if (isKw("end") || isKw("until") || isOp(";") || isKw("else")) return newStmt(StmtKind::Empty);
    if (isKw("if")) {
      auto s = newStmt(StmtKind::If);
      take();
      s->expr = parseExpr();
      expectKw("then");
      s->body.push_back(statement());
      // The innermost call sees the else first, so it belongs to the nearest if that has none yet.
      if (isKw("else")) {
        take();
        s->body.push_back(statement());
      }
      return s;
    }
    if (isKw("while")) {
      auto s = newStmt(StmtKind::While);
      take();
      s->expr = parseExpr();
      expectKw("do");
      s->body.push_back(statement());
      return s;
    }
    if (isKw("repeat")) {
      auto s = newStmt(StmtKind::Repeat);
      take();
      statementList(&s->body, "until");
      expectKw("until");
      s->expr = parseExpr();
      return s;
    }
    if (isKw("for")) {
      auto s = newStmt(StmtKind::For);
      take();
      s->lower = expectIdent("a loop variable").lower;
      expectOp(":=");
      s->expr = parseExpr();
      if (isKw("downto")) s->downto = true;
      else if (!isKw("to")) error("expected 'to' or 'downto', found " + Describe(cur()));
      take();
      s->expr2 = parseExpr();
      expectKw("do");
      s->body.push_back(statement());
      return s;
    }
    if (isKw("exit")) {
      auto s = newStmt(StmtKind::Exit);
      take();
      return s;
    }
    if (cur().kind != Tok::Ident || IsKeyword(cur().lower))
      error("expected a statement, found " + Describe(cur()));
    // Whether this is an assignment or a call shows only after the name, so the node starts as
    // Assign and becomes a Call when no ":=" follows. A routine without arguments may be called
    // without parentheses.
    auto s = newStmt(StmtKind::Assign);
    Token first = take();
    s->target.push_back(first.text);
    s->lower = first.lower;
    while (isOp(".")) {
      take();
      s->target.push_back(expectIdent("a property name").text);
    }
    if (isOp(":=")) {
      take();
      s->expr = parseExpr();
      return s;
    }
    // A dotted path can only be assigned to; there are no method calls on objects.
    if (s->target.size() > 1) error("expected ':=' after " + JoinPath(s->target));
    s->kind = StmtKind::Call;
    if (isOp("(")) {
      take();
      arguments(&s->args);
    }
    return s;
  }

  static std::string JoinPath(const std::vector<std::string>& path) {
    std::string out;
    for (const auto& p : path) out += (out.empty() ? "" : ".") + p;
    return out;
  }

  void arguments(std::vector<std::unique_ptr<Expr>>* args) {
    if (!isOp(")")) {
      args->push_back(parseExpr());
      while (isOp(",")) {
        take();
        args->push_back(parseExpr());
      }
    }
    expectOp(")");
  }

  // A chain such as 1+1+1 is built in a loop, so DepthGuard does not see it grow, yet each
  // operator makes the tree one level higher and evaluation recurses through those levels. Three
  // operands give depth 3; a chain of 500 passes and one of 501 fails.
  void checkDepth(const Expr& e) const {
    if (e.depth > kMaxExprDepth) Fail(e.line, e.column, "expression is too long or too deeply nested");
  }
  static constexpr int kMaxExprDepth = 500;

  std::unique_ptr<Expr> newExpr(ExprKind kind, const Token& at) {
    auto e = std::make_unique<Expr>();
    e->kind = kind;
    e->line = at.line;
    e->column = at.column;
    return e;
  }

  bool atRelational() const {
    if (cur().kind != Tok::Op) return false;
    const std::string& o = cur().text;
    return o == "=" || o == "<>" || o == "<" || o == ">" || o == "<=" || o == ">=";
  }
  bool atAdditive() const { return isOp("+") || isOp("-") || isKw("or") || isKw("xor"); }
  bool atMultiplicative() const {
    return isOp("*") || isOp("/") || isKw("div") || isKw("mod") || isKw("and");
  }

  // Takes the position of the operator, so an error such as a division by zero points to the sign
  // and not to the start of the expression.
  std::unique_ptr<Expr> binary(std::unique_ptr<Expr> left, std::unique_ptr<Expr> right, const Token& op) {
    auto e = newExpr(ExprKind::Binary, op);
    e->op = op.kind == Tok::Ident ? op.lower : op.text;
    e->depth = 1 + std::max(left->depth, right->depth);
    checkDepth(*e);
    e->args.push_back(std::move(left));
    e->args.push_back(std::move(right));
    return e;
  }

  // Comparisons bind weakest, as in Pascal: "a = 1 and b = 2" is read as (a = (1 and b)) = 2, so
  // conditions joined by and or or need parentheses. or and xor rank with plus and minus, and with
  // times and div.
  std::unique_ptr<Expr> parseExpr() {
    DepthGuard guard(this);
    auto left = simple();
    while (atRelational()) {
      Token op = take();
      left = binary(std::move(left), simple(), op);
    }
    return left;
  }

  // The loop groups from the left, so 10 - 4 - 3 is (10 - 4) - 3 = 3; term() and parseExpr() work
  // the same way.
  std::unique_ptr<Expr> simple() {
    auto left = term();
    while (atAdditive()) {
      Token op = take();
      left = binary(std::move(left), term(), op);
    }
    return left;
  }

  std::unique_ptr<Expr> term() {
    auto left = factor();
    while (atMultiplicative()) {
      Token op = take();
      left = binary(std::move(left), factor(), op);
    }
    return left;
  }

  // Reads one operand with its signs. A prefix operator takes only the next factor, so "not a = b"
  // is (not a) = b. A double-quoted text is no value by itself; it is accepted only as a field
  // name after a dot.
  std::unique_ptr<Expr> factor() {
    DepthGuard guard(this);
    const Token& c = cur();
    if (isKw("not") || isOp("-") || isOp("+")) {
      Token op = take();
      auto e = newExpr(ExprKind::Unary, op);
      e->op = op.kind == Tok::Ident ? op.lower : op.text;
      e->args.push_back(factor());
      e->depth = 1 + e->args[0]->depth;
      checkDepth(*e);
      return e;
    }
    if (isOp("(")) {
      take();
      auto e = parseExpr();
      expectOp(")");
      return e;
    }
    switch (c.kind) {
      case Tok::Int: {
        auto e = newExpr(ExprKind::Literal, c);
        e->literal = Value::Int(c.intValue);
        take();
        return e;
      }
      case Tok::Float: {
        auto e = newExpr(ExprKind::Literal, c);
        e->literal = Value::Float(c.floatValue);
        take();
        return e;
      }
      case Tok::String: {
        auto e = newExpr(ExprKind::Literal, c);
        e->literal = Value::Text(c.text);
        take();
        return e;
      }
      case Tok::Ref: {
        Token t = take();
        // One part gives the same node as a bare identifier, two give a dataset field.
        if (t.parts.size() == 1) {
          auto e = newExpr(ExprKind::Name, t);
          e->name = t.parts[0];
          e->lower = AsciiLower(t.parts[0]);
          return e;
        }
        auto e = newExpr(ExprKind::Field, t);
        if (t.parts.size() != 2) Fail(t.line, t.column, "a reference is <Name> or <Dataset.\"Field\">");
        e->path = t.parts;
        return e;
      }
      case Tok::Ident: break;
      default: error("expected a value, found " + Describe(c));
    }
    if (isKw("true") || isKw("false")) {
      auto e = newExpr(ExprKind::Literal, c);
      e->literal = Value::Bool(c.lower == "true");
      take();
      return e;
    }
    if (isKw("nil")) {
      auto e = newExpr(ExprKind::Literal, c);
      take();
      return e;
    }
    if (IsKeyword(c.lower)) error("expected a value, found " + Describe(c));
    Token first = take();
    if (isOp("(")) {
      take();
      auto e = newExpr(ExprKind::Call, first);
      e->name = first.text;
      e->lower = first.lower;
      arguments(&e->args);
      // The call stands one level above its deepest argument, so nested calls count toward the
      // limit as operators do.
      for (const auto& a : e->args) e->depth = std::max(e->depth, 1 + a->depth);
      checkDepth(*e);
      return e;
    }
    if (!isOp(".")) {
      auto e = newExpr(ExprKind::Name, first);
      e->name = first.text;
      e->lower = first.lower;
      return e;
    }
    // Dataset."Field" or Object.Property...
    if (ahead(1).kind == Tok::DqString) {
      // cur() is still the dot here, which is why the test above looked one token ahead.
      take();
      Token field = take();
      auto e = newExpr(ExprKind::Field, first);
      e->path = {first.text, field.text};
      return e;
    }
    auto e = newExpr(ExprKind::Path, first);
    e->path.push_back(first.text);
    while (isOp(".")) {
      take();
      e->path.push_back(expectIdent("a property name").text);
    }
    return e;
  }
};

}  // namespace

Expression ParseExpression(std::string_view text) {
  Parser p(Lexer(text, 1, 1).all());
  return Expression(std::shared_ptr<const Expr>(p.wholeExpression()));
}

// Splits a memo's text into literal parts and parsed expressions, in order: "Sum [x] kg" gives the
// literal "Sum ", the expression x and the literal " kg". Empty literals are left out. A "]"
// outside brackets is plain text, while "[]" is an error because an expression must hold a value.
MemoText ParseMemoText(std::string_view text) {
  MemoText out;
  std::string literal;
  std::size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c != '[') {
      literal += c;
      ++i;
      continue;
    }
    // Find the matching "]", skipping quoted texts and nested brackets.
    std::size_t k = i + 1;
    int depth = 1;
    char quote = 0;
    for (; k < text.size(); ++k) {
      char d = text[k];
      // Inside quotes only the same quote character counts, so a bracket in a text such as ']'
      // does not end the expression. A doubled quote closes and opens again at once, which has the
      // same effect.
      if (quote) {
        if (d == quote) quote = 0;
      } else if (d == '\'' || d == '"') {
        quote = d;
      } else if (d == '[') {
        ++depth;
      } else if (d == ']' && --depth == 0) {
        break;
      }
    }
    if (k >= text.size())
      throw Error(ErrorKind::Script, "'[' at character " + std::to_string(i + 1) + " has no closing ']'");
    if (!literal.empty()) {
      out.parts.push_back({std::move(literal), {}});
      // A moved-from string has no promised content, so it is emptied before the next literal is
      // collected.
      literal.clear();
    }
    std::string_view inner = text.substr(i + 1, k - i - 1);
    try {
      Parser p(Lexer(inner, 1, 1).all());
      out.parts.push_back({{}, Expression(std::shared_ptr<const Expr>(p.wholeExpression()))});
    } catch (const Error& e) {
      // Positions in the inner message count from the start of the bracket's content, so that
      // content is quoted with it.
      throw Error(ErrorKind::Script, "in [" + std::string(inner) + "]: " + e.what());
    }
    out.hasExpressions = true;
    i = k + 1;
  }
  if (!literal.empty()) out.parts.push_back({std::move(literal), {}});
  return out;
}

// Starts with an empty unit, so a program without a script can be queried and run like any other.
ScriptProgram::ScriptProgram() : unit_(std::make_shared<ScriptUnit>()) {}
ScriptProgram::~ScriptProgram() = default;
ScriptProgram::ScriptProgram(ScriptProgram&&) noexcept = default;
ScriptProgram& ScriptProgram::operator=(ScriptProgram&&) noexcept = default;

bool ScriptProgram::hasRoutine(const std::string& name) const {
  return unit_->routines.count(AsciiLower(name)) > 0;
}

ScriptProgram ParseScript(std::string_view text) {
  Parser p(Lexer(text, 1, 1).all());
  ScriptProgram prog;
  prog.unit_ = p.program();
  return prog;
}

// ====================================================================== evaluation

namespace {

// The names must be lower case: evalName() compares them with the lower-case spelling.
struct ColorConst {
  const char* name;
  std::int64_t value;
};
// Colour constants as GDI colour references (0x00BBGGRR), alignment constants by position.
const ColorConst kConstants[] = {
    {"clblack", 0x000000},  {"clmaroon", 0x000080},
    {"clgreen", 0x008000},  {"clolive", 0x008080},
    {"clnavy", 0x800000},   {"clpurple", 0x800080},
    {"clteal", 0x808000},   {"clgray", 0x808080},
    {"clsilver", 0xC0C0C0}, {"clred", 0x0000FF},
    {"cllime", 0x00FF00},   {"clyellow", 0x00FFFF},
    {"clblue", 0xFF0000},   {"clfuchsia", 0xFF00FF},
    {"claqua", 0xFFFF00},   {"clwhite", 0xFFFFFF},
    {"clnone", 0x1FFFFFFF}, {"cltransparent", 0x1FFFFFFF},
    {"haleft", 0},          {"hacenter", 1},
    {"haright", 2},         {"hablock", 3},
    {"vatop", 0},           {"vacenter", 1},
    {"vabottom", 2},
};

// Changes ASCII letters only; the bytes of other UTF-8 characters stay as they are.
std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Gives -1, 0 or 1. Numbers, booleans and empty values are compared as floating-point numbers, two
// texts byte by byte and with regard to case. As texts '10' comes before '9', because only the
// first differing byte counts.
int Compare(const Value& a, const Value& b) {
  auto numeric = [](const Value& v) { return v.isNumeric() || v.type() == Value::Type::Bool || v.isEmpty(); };
  if (numeric(a) && numeric(b)) {
    double x = a.asFloat(), y = b.asFloat();
    return x < y ? -1 : x > y ? 1 : 0;
  }
  if (a.isText() != b.isText()) {
    const Value& text = a.isText() ? a : b;
    const Value& other = a.isText() ? b : a;
    double d = 0;
    bool integer = false;
    // A text against a number is compared by value when the text is a number, so '10' is greater
    // than 9. Otherwise both sides are compared as texts below.
    if (!other.isEmpty() && ParseNumber(text.text(), &d, &integer)) {
      double o = other.asFloat();
      int r = d < o ? -1 : d > o ? 1 : 0;
      // r was computed with the text on the left, so it is turned round when the text is b.
      return a.isText() ? r : -r;
    }
  }
  std::string x = a.asText(), y = b.asText();
  int r = x.compare(y);
  return r < 0 ? -1 : r > 0 ? 1 : 0;
}

}  // namespace

// The running state behind ScriptEngine: the variables, the call frames and the limits. eval() and
// exec() walk the tree and call each other through call() and invoke().
struct ScriptEngine::Impl {
  // Must be declared before unit: members are initialised in this order, and unit refers into the
  // object that keep holds alive.
  std::shared_ptr<const ScriptUnit> keep;
  const ScriptUnit& unit;
  ScriptHost& host;
  // The one moment that date, time and now report, so they agree throughout a run however long it
  // takes.
  double runStart;
  std::unordered_map<std::string, Value> globals;
  // The variables of one routine call: parameters, locals and, for a function, result. exiting is
  // set by exit and stops the statements of this call only.
  struct Frame {
    std::unordered_map<std::string, Value> vars;
    bool exiting = false;
  };
  std::vector<Frame> frames;
  // Counts executed statements and loop passes; runMain(), callEvent() and evaluate() each start
  // it from zero.
  long steps = 0;
  long stepLimit;
  std::size_t textLimit;
  int depth = 0;
  // True while the script's own code runs (main block, routines), false while a memo's or
  // a template variable's expression is evaluated: it decides the order of name lookup.
  bool scriptCode = false;
  // Puts the old mode back even when an error is thrown. The modes nest: a memo's expression may
  // call a script function, which runs as script code and then returns to the expression.
  struct CodeScope {
    Impl* impl;
    bool saved;
    CodeScope(Impl* i, bool code) : impl(i), saved(i->scriptCode) { i->scriptCode = code; }
    ~CodeScope() { impl->scriptCode = saved; }
  };

  Impl(std::shared_ptr<const ScriptUnit> u, ScriptHost& h, double start, long limit, std::size_t texts)
      : keep(std::move(u)), unit(*keep), host(h), runStart(start), stepLimit(limit), textLimit(texts) {
    // Globals exist from the start with empty values, so findVar() can tell a declared variable
    // that was not assigned from an unknown name.
    for (const auto& g : unit.globals) globals[g] = Value();
  }

  [[noreturn]] static void At(int line, int column, const std::string& msg) { Fail(line, column, msg); }

  void step(int line, int column) {
    if (++steps > stepLimit) At(line, column, "the script runs too long (endless loop?)");
  }

  // Looks in the innermost frame and then in the globals; a routine does not see the locals of its
  // caller. Returns null for an unknown name.
  Value* findVar(const std::string& lower) {
    if (!frames.empty()) {
      auto it = frames.back().vars.find(lower);
      if (it != frames.back().vars.end()) return &it->second;
    }
    auto it = globals.find(lower);
    return it == globals.end() ? nullptr : &it->second;
  }

  // Evaluation and execution recurse; the host thread's stack may be as small as 1 MiB.
  int nesting = 0;
  static constexpr int kMaxNesting = 1500;
  struct Nest {
    Impl* impl;
    Nest(Impl* i, int line, int column) : impl(i) {
      if (++impl->nesting > kMaxNesting) {
        // The destructor does not run when the constructor throws, so the count is taken back
        // here; without this each such error would leave the counter one too high.
        --impl->nesting;
        At(line, column, "the script nests too deeply");
      }
    }
    ~Nest() { --impl->nesting; }
  };

  Value eval(const Expr& e) {
    Nest nest(this, e.line, e.column);
    switch (e.kind) {
      case ExprKind::Literal: return e.literal;
      case ExprKind::Name: return evalName(e);
      case ExprKind::Field: return host.getField(e.path[0], e.path[1]);
      case ExprKind::Path: {
        // A variable hides an object of the same name, and the error says so instead of asking the
        // host.
        if (findVar(AsciiLower(e.path[0])))
          At(e.line, e.column, "'" + e.path[0] + "' is a variable and has no properties");
        Value v;
        if (!host.getProperty(e.path, v)) At(e.line, e.column, "unknown object '" + e.path[0] + "'");
        return v;
      }
      case ExprKind::Call: return call(e.lower, e.name, e.args, e.line, e.column);
      case ExprKind::Unary: {
        Value v = eval(*e.args[0]);
        if (e.op == "not") {
          // On an integer not flips the bits, so not 0 is -1; on other values it is logical and
          // gives a boolean.
          if (v.type() == Value::Type::Int) return Value::Int(~v.asInt());
          return Value::Bool(!v.asBool());
        }
        if (e.op == "-") {
          if (v.type() == Value::Type::Int) return Value::Int(-v.asInt());
          return Value::Float(-v.asFloat());
        }
        // A plus sign leaves numbers alone but turns a text into a number.
        if (v.isText()) return Value::Float(v.asFloat());
        return v;
      }
      case ExprKind::Binary: return evalBinary(e);
    }
    return {};
  }

  Value evalName(const Expr& e) {
    // The script's own code sees its variables first: a name it declares shadows a field,
    // a system variable and whatever the host or the template would answer. An expression
    // of the report asks the report's names first (fields, system variables, the host
    // callback, template variables) and the script's globals after them.
    if (scriptCode)
      if (Value* v = findVar(e.lower)) return *v;
    Value out;
    if (host.getVariable(e.name, out)) return out;
    if (!scriptCode)
      if (Value* v = findVar(e.lower)) return *v;
    // Constants come after variables and the host, so a declared or supplied name such as clred
    // takes precedence over the built-in colour.
    for (const auto& c : kConstants)
      if (e.lower == c.name) return Value::Int(c.value);
    if (e.lower == "date" || e.lower == "time" || e.lower == "now")
      return call(e.lower, e.name, {}, e.line, e.column);
    // A function without parameters may be named without parentheses. A procedure is not accepted
    // here, as it has no value.
    auto it = unit.routines.find(e.lower);
    if (it != unit.routines.end() && it->second.isFunction && it->second.params.empty())
      return invoke(it->second, {}, "", e.line, e.column);
    At(e.line, e.column, "unknown name '" + e.name + "'");
  }

  Value evalBinary(const Expr& e) {
    const std::string& op = e.op;
    Value a = eval(*e.args[0]);
    // Only a boolean on the left can settle the result early, so in "false and f(x)" f is not
    // called. With an integer on the left both sides are needed, because Apply() may combine their
    // bits.
    if ((op == "and" || op == "or") && a.type() == Value::Type::Bool) {
      if (op == "and" && !a.asBool()) return Value::Bool(false);
      if (op == "or" && a.asBool()) return Value::Bool(true);
      return Value::Bool(eval(*e.args[1]).asBool());
    }
    Value b = eval(*e.args[1]);
    try {
      return Apply(op, a, b, textLimit);
    } catch (const Error& err) {
      // An error from deeper down already has its position and passes unchanged; a bare message
      // gets the position of this operator.
      if (std::string(err.what()).rfind("line ", 0) == 0) throw;
      At(e.line, e.column, err.what());
    }
  }

  static Value Apply(const std::string& op, const Value& a, const Value& b, std::size_t textLimit) {
    using T = Value::Type;
    // Empty values and booleans count as integers here, so they do not turn a sum of whole numbers
    // into a Float.
    bool ints = (a.type() == T::Int || a.type() == T::Bool || a.isEmpty()) &&
                (b.type() == T::Int || b.type() == T::Bool || b.isEmpty());
    if (op == "+") {
      // One text operand is enough to make plus a join, even when the other is a number. Two empty
      // values give an empty value, not an empty text.
      if (a.isText() || b.isText() || (a.isEmpty() && b.isEmpty())) {
        if (a.isEmpty() && b.isEmpty()) return Value();
        // Texts are measured before they are copied: the check must not cost what it prevents.
        std::string left = a.isText() ? std::string() : a.asText();
        std::string right = b.isText() ? std::string() : b.asText();
        const std::string& l = a.isText() ? a.text() : left;
        const std::string& r = b.isText() ? b.text() : right;
        if (l.size() + r.size() > textLimit)
          throw Error(ErrorKind::Script, "text longer than " + std::to_string(textLimit >> 20) + " MiB");
        std::string joined;
        joined.reserve(l.size() + r.size());
        joined.append(l).append(r);
        return Value::Text(std::move(joined));
      }
      if (ints) {
        std::int64_t r;
        // A sum that does not fit falls through to floating point instead of wrapping:
        // $7FFFFFFFFFFFFFFF + 1 becomes a Float of about 9.22e18. Minus and times do the same.
        if (!__builtin_add_overflow(a.asInt(), b.asInt(), &r)) return Value::Int(r);
      }
      if (a.type() == T::DateTime || b.type() == T::DateTime)
        return Value::DateTime(a.asFloat() + b.asFloat());
      return Value::Float(a.asFloat() + b.asFloat());
    }
    if (op == "-") {
      if (ints) {
        std::int64_t r;
        if (!__builtin_sub_overflow(a.asInt(), b.asInt(), &r)) return Value::Int(r);
      }
      // A date minus a number is a date again, while the difference of two dates is a plain number
      // and falls to the line below.
      if (a.type() == T::DateTime && b.type() != T::DateTime)
        return Value::DateTime(a.asFloat() - b.asFloat());
      return Value::Float(a.asFloat() - b.asFloat());
    }
    if (op == "*") {
      if (ints) {
        std::int64_t r;
        if (!__builtin_mul_overflow(a.asInt(), b.asInt(), &r)) return Value::Int(r);
      }
      return Value::Float(a.asFloat() * b.asFloat());
    }
    if (op == "/") {
      // The quotient is a Float even when it is whole, so 6 / 3 gives 2 as a Float; div is the
      // integer division.
      double d = b.asFloat();
      if (d == 0) throw Error(ErrorKind::Script, "division by zero");
      return Value::Float(a.asFloat() / d);
    }
    if (op == "div" || op == "mod") {
      std::int64_t x = a.asInt(), y = b.asInt();
      if (y == 0) throw Error(ErrorKind::Script, "division by zero");
      // Handled apart because in C++ INT64_MIN / -1 and INT64_MIN % -1 overflow. Here div gives
      // INT64_MIN itself and mod gives 0. Other divisors cut toward zero: -7 div 2 is -3 and -7
      // mod 2 is -1.
      if (y == -1) return Value::Int(op == "div" ? (x == INT64_MIN ? x : -x) : 0);
      return Value::Int(op == "div" ? x / y : x % y);
    }
    if (op == "and" || op == "or" || op == "xor") {
      // Two integers are combined bit by bit, so 6 and 3 is 2; any other pair is taken as
      // booleans.
      if (a.type() == T::Int && b.type() == T::Int) {
        std::int64_t x = a.asInt(), y = b.asInt();
        return Value::Int(op == "and" ? (x & y) : op == "or" ? (x | y) : (x ^ y));
      }
      bool x = a.asBool(), y = b.asBool();
      return Value::Bool(op == "and" ? (x && y) : op == "or" ? (x || y) : (x != y));
    }
    int c = Compare(a, b);
    if (op == "=") return Value::Bool(c == 0);
    if (op == "<>") return Value::Bool(c != 0);
    if (op == "<") return Value::Bool(c < 0);
    if (op == ">") return Value::Bool(c > 0);
    if (op == "<=") return Value::Bool(c <= 0);
    if (op == ">=") return Value::Bool(c >= 0);
    throw Error(ErrorKind::Script, "unknown operator '" + op + "'");
  }

  // Runs a routine in a new frame. The arguments were evaluated by the caller, in the caller's
  // frame, and are bound to the parameters by position. A function hands its value back through
  // result; a procedure gives an empty value.
  Value invoke(const Routine& r, std::vector<Value> args, const std::string& sender, int line, int column) {
    // Limits routine calls apart from kMaxNesting, so endless recursion is reported by a message
    // that names the cause.
    if (depth >= 100) At(line, column, "routines call each other too deeply");
    if (args.size() != r.params.size()) {
      // Event handlers are called with their sender; other calls must match exactly.
      if (!(args.empty() && !sender.empty() && r.params.size() == 1))
        At(line, column,
           "'" + r.name + "' takes " + std::to_string(r.params.size()) + " argument(s), not " +
               std::to_string(args.size()));
      // An event handler with one parameter receives the sender's name as a text; a handler
      // without parameters passed the count check and is called with nothing.
      args.push_back(Value::Text(sender));
    }
    Frame f;
    for (std::size_t i = 0; i < r.params.size(); ++i) f.vars[r.params[i]] = args[i];
    for (const auto& l : r.locals) f.vars[l] = Value();
    // emplace() leaves an existing entry alone, so a parameter or local named result serves as the
    // result variable.
    if (r.isFunction) f.vars.emplace("result", Value());
    frames.push_back(std::move(f));
    ++depth;
    CodeScope code(this, true);
    // Undoes the push on a normal return and also when a script error is thrown, so the frames and
    // the depth match again before the next event or expression.
    struct Pop {
      Impl* impl;
      ~Pop() {
        impl->frames.pop_back();
        --impl->depth;
      }
    } pop{this};
    exec(*r.body);
    if (!r.isFunction) return {};
    // The value is copied out before Pop's destructor removes the frame.
    return frames.back().vars["result"];
  }

  // Runs a routine or built-in function by its lower-case name; name, as written, is only for
  // messages. The script's routines are looked up first, so a script can replace a built-in
  // function by declaring one of the same name.
  Value call(const std::string& lower, const std::string& name,
             const std::vector<std::unique_ptr<Expr>>& argx, int line, int column) {
    auto it = unit.routines.find(lower);
    if (it != unit.routines.end()) {
      std::vector<Value> args;
      for (const auto& a : argx) args.push_back(eval(*a));
      return invoke(it->second, std::move(args), "", line, column);
    }
    if (lower == "iif") {
      if (argx.size() != 3) At(line, column, "IIF takes 3 arguments");
      // Only the chosen branch is evaluated, so iif(b = 0, 0, a / b) does not divide by zero. That
      // is why iif stands apart from builtin(), which gets its arguments already evaluated.
      return eval(*argx[eval(*argx[0]).asBool() ? 1 : 2]);
    }
    std::vector<Value> a;
    for (const auto& x : argx) a.push_back(eval(*x));
    try {
      return builtin(lower, name, a, line, column);
    } catch (const Error& err) {
      if (std::string(err.what()).rfind("line ", 0) == 0) throw;
      At(line, column, name + ": " + err.what());
    }
  }

  // Compares the lower-case name with one function after another and checks the argument count
  // before reading a. Errors thrown here without a position get the function's name and the call's
  // position from call().
  Value builtin(const std::string& f, const std::string& name, const std::vector<Value>& a, int line,
                int column) {
    auto need = [&](std::size_t n) {
      if (a.size() != n)
        At(line, column,
           name + " takes " + std::to_string(n) + " argument(s), not " + std::to_string(a.size()));
    };
    // Positions count UTF-16 units from 1. A start below 1 is moved to 1, and a count beyond the
    // end takes the rest: copy('Hello', 4, 10) gives 'lo'.
    if (f == "copy") {
      need(3);
      std::u16string s = Utf8ToUtf16(a[0].asText());
      std::int64_t index = a[1].asInt(), count = a[2].asInt();
      if (index < 1) index = 1;
      if (count <= 0 || index > static_cast<std::int64_t>(s.size())) return Value::Text("");
      return Value::Text(
          Utf16ToUtf8(s.substr(static_cast<std::size_t>(index - 1), static_cast<std::size_t>(count))));
    }
    if (f == "trim") {
      need(1);
      return Value::Text(Trim(a[0].asText()));
    }
    if (f == "trimleft" || f == "trimright") {
      need(1);
      std::string s = a[0].asText();
      if (f == "trimleft") {
        std::size_t k = 0;
        while (k < s.size() && static_cast<unsigned char>(s[k]) <= 32) ++k;
        return Value::Text(s.substr(k));
      }
      while (!s.empty() && static_cast<unsigned char>(s.back()) <= 32) s.pop_back();
      return Value::Text(s);
    }
    // Counts UTF-16 units, in step with copy and pos, so a character above U+FFFF counts as two.
    if (f == "length") {
      need(1);
      return Value::Int(static_cast<std::int64_t>(Utf8ToUtf16(a[0].asText()).size()));
    }
    // Gives the position from 1, or 0 when the text is not found: pos('lo', 'Hello') is 4. An
    // empty search text also gives 0, whereas find() would report a match at the start.
    if (f == "pos") {
      need(2);
      std::u16string sub = Utf8ToUtf16(a[0].asText()), s = Utf8ToUtf16(a[1].asText());
      if (sub.empty()) return Value::Int(0);
      std::size_t p = s.find(sub);
      return Value::Int(p == std::u16string::npos ? 0 : static_cast<std::int64_t>(p + 1));
    }
    if (f == "uppercase") {
      need(1);
      return Value::Text(Upper(a[0].asText()));
    }
    if (f == "lowercase") {
      need(1);
      return Value::Text(AsciiLower(a[0].asText()));
    }
    if (f == "inttostr") {
      need(1);
      return Value::Text(std::to_string(a[0].asInt()));
    }
    if (f == "floattostr") {
      need(1);
      return Value::Text(FloatToStr(a[0].asFloat()));
    }
    if (f == "strtoint") {
      need(1);
      double d = 0;
      bool integer = false;
      if (!ParseNumber(a[0].asText(), &d, &integer) || !integer)
        throw Error(ErrorKind::Script, "'" + a[0].asText() + "' is not a valid integer");
      return Value::Int(static_cast<std::int64_t>(d));
    }
    if (f == "strtofloat") {
      need(1);
      return Value::Float(Value::Text(a[0].asText()).asFloat());
    }
    // The format comes first and the number second; formatdatetime takes its arguments in the same
    // order.
    if (f == "formatfloat") {
      need(2);
      return Value::Text(FormatFloat(a[0].asText(), a[1].asFloat()));
    }
    if (f == "formatdatetime") {
      need(2);
      return Value::Text(FormatDateTime(a[0].asText(), a[1].asFloat()));
    }
    if (f == "datetostr") {
      need(1);
      return Value::Text(DateToStr(a[0].asFloat()));
    }
    // The whole part of a date value is the day and the fraction the time of day, so date and time
    // split the moment that now returns.
    if (f == "date") {
      need(0);
      return Value::DateTime(std::floor(runStart));
    }
    if (f == "time") {
      need(0);
      return Value::DateTime(runStart - std::floor(runStart));
    }
    if (f == "now") {
      need(0);
      return Value::DateTime(runStart);
    }
    // Uses the conversion that div and the bounds of a for loop use as well, so they agree with
    // round on the same value.
    if (f == "round") {
      need(1);
      return Value::Int(a[0].asInt());
    }
    if (f == "trunc") {
      need(1);
      double d = a[0].asFloat();
      // Written as a negated test so that a NaN, for which each comparison is false, is refused
      // too; converting it to an integer would be undefined.
      if (!(std::fabs(d) < 9.2e18)) throw Error(ErrorKind::Script, "number is out of the integer range");
      return Value::Int(static_cast<std::int64_t>(std::trunc(d)));
    }
    if (f == "abs") {
      need(1);
      // The magnitude of INT64_MIN does not fit an integer, so that value is returned as a Float.
      if (a[0].type() == Value::Type::Int && a[0].asInt() != INT64_MIN)
        return Value::Int(std::llabs(a[0].asInt()));
      return Value::Float(std::fabs(a[0].asFloat()));
    }
    if (f == "chr") {
      need(1);
      std::int64_t c = a[0].asInt();
      // The code is a single UTF-16 unit, hence the limit of 0xFFFF.
      if (c < 0 || c > 0xFFFF) throw Error(ErrorKind::Script, "character code out of range");
      return Value::Text(Utf16ToUtf8(std::u16string(1, static_cast<char16_t>(c))));
    }
    At(line, column, "unknown function '" + name + "'");
  }

  // A single name must be a declared variable; assigning does not create one. A dotted path goes
  // to the host, which returns false for an object it does not know and may throw for a value it
  // refuses.
  void assign(const Stmt& s, Value v) {
    if (s.target.size() == 1) {
      if (Value* var = findVar(s.lower)) {
        *var = std::move(v);
        return;
      }
      At(s.line, s.column, "unknown variable '" + s.target[0] + "' (declare it in a var section)");
    }
    if (findVar(AsciiLower(s.target[0])))
      At(s.line, s.column, "'" + s.target[0] + "' is a variable and has no properties");
    bool ok = false;
    try {
      ok = host.setProperty(s.target, v);
    } catch (const Error& err) {
      // A host error without a position gets that of the statement, so the user can find the line
      // that set the property.
      if (std::string(err.what()).rfind("line ", 0) == 0) throw;
      At(s.line, s.column, err.what());
    }
    if (!ok) At(s.line, s.column, "unknown object '" + s.target[0] + "'");
  }

  bool exiting() const { return !frames.empty() && frames.back().exiting; }

  // Runs one statement. exit does not throw: it sets a flag, and blocks and loops test it after
  // each inner statement and return, until invoke() or runMain() is reached.
  void exec(const Stmt& s) {
    Nest nest(this, s.line, s.column);
    step(s.line, s.column);
    switch (s.kind) {
      case StmtKind::Empty: return;
      case StmtKind::Block:
        for (const auto& b : s.body) {
          exec(*b);
          if (exiting() || mainExit) return;
        }
        return;
      // The right side is evaluated before the target is looked up, so its effects take place even
      // when the target is then reported as unknown.
      case StmtKind::Assign: assign(s, eval(*s.expr)); return;
      // The value is dropped, so a function may also be called as a statement.
      case StmtKind::Call: call(s.lower, s.target[0], s.args, s.line, s.column); return;
      case StmtKind::If:
        if (eval(*s.expr).asBool()) exec(*s.body[0]);
        else if (s.body.size() > 1) exec(*s.body[1]);
        return;
      case StmtKind::While:
        while (eval(*s.expr).asBool()) {
          // Each pass counts as a step besides the body's own statements, so a loop that does not
          // end runs into stepLimit.
          step(s.line, s.column);
          exec(*s.body[0]);
          if (exiting() || mainExit) return;
        }
        return;
      case StmtKind::Repeat:
        // The body runs at least once, and the condition is read after it; an exit in the body
        // leaves without reading the condition.
        do {
          step(s.line, s.column);
          for (const auto& b : s.body) {
            exec(*b);
            if (exiting() || mainExit) return;
          }
        } while (!eval(*s.expr).asBool());
        return;
      case StmtKind::For: {
        Value* var = findVar(s.lower);
        if (!var) At(s.line, s.column, "unknown loop variable");
        // Both bounds are read once, so changing them in the body does not alter the number of
        // passes. The count is kept in i, not in the script's variable, so a value the body
        // assigns to it lasts only until the next pass. With from above to in an upward loop the
        // variable is not touched.
        std::int64_t from = eval(*s.expr).asInt(), to = eval(*s.expr2).asInt();
        for (std::int64_t i = from; s.downto ? i >= to : i <= to; s.downto ? --i : ++i) {
          step(s.line, s.column);
          *findVar(s.lower) = Value::Int(i);
          exec(*s.body[0]);
          if (exiting() || mainExit) return;
        }
        return;
      }
      case StmtKind::Exit:
        if (frames.empty()) mainExit = true;
        else frames.back().exiting = true;
        return;
    }
  }

  bool mainExit = false;
};

// The engine shares ownership of the parsed unit but holds only a reference to the host, which
// must outlive it.
ScriptEngine::ScriptEngine(const ScriptProgram& program, ScriptHost& host, double run_start, long step_limit,
                           std::size_t text_limit)
    : impl_(std::make_unique<Impl>(program.unit(), host, run_start, step_limit, text_limit)) {}

ScriptEngine::~ScriptEngine() = default;

// Does not clear the globals, so a second run starts with the values the first one left. A script
// without a main block does nothing.
void ScriptEngine::runMain() {
  impl_->steps = 0;
  impl_->mainExit = false;
  Impl::CodeScope code(impl_.get(), true);
  if (impl_->unit.main) impl_->exec(*impl_->unit.main);
}

void ScriptEngine::callEvent(const std::string& routine, const std::string& sender) {
  impl_->steps = 0;
  auto it = impl_->unit.routines.find(AsciiLower(routine));
  if (it == impl_->unit.routines.end())
    throw Error(ErrorKind::Script, "the script has no procedure '" + routine + "'");
  impl_->invoke(it->second, {}, sender, 1, 1);
}

// Sets the mode in which the report's names come before the script's globals. An empty expression
// gives an empty value.
Value ScriptEngine::evaluate(const Expression& e) {
  impl_->steps = 0;
  if (e.empty()) return {};
  Impl::CodeScope code(impl_.get(), false);
  return impl_->eval(*e.get());
}

}  // namespace kw::report
