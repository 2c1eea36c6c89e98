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

struct Token {
  Tok kind = Tok::End;
  std::string text;  // identifier as written, operator, string content
  std::string lower;  // identifiers: ASCII lower case
  std::vector<std::string> parts;
  std::int64_t int_value = 0;
  double float_value = 0;
  int line = 1, column = 1;
};

[[noreturn]] void Fail(int line, int column, const std::string& message) {
  throw Error(ErrorKind::Script,
              "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " +
                  message);
}

bool IsIdentStart(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
}
bool IsIdentChar(unsigned char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

class Lexer {
 public:
  Lexer(std::string_view src, int line, int column) : s_(src), line_(line), col_(column) {}

  std::vector<Token> All() {
    std::vector<Token> out;
    while (true) {
      out.push_back(Next());
      if (out.back().kind == Tok::End) return out;
    }
  }

 private:
  std::string_view s_;
  std::size_t i_ = 0;
  int line_, col_;

  char Peek(std::size_t k = 0) const { return i_ + k < s_.size() ? s_[i_ + k] : '\0'; }
  void Advance() {
    if (s_[i_] == '\n') {
      ++line_;
      col_ = 1;
    } else if ((static_cast<unsigned char>(s_[i_]) & 0xC0) != 0x80) {
      ++col_;  // columns count characters, not bytes
    }
    ++i_;
  }
  void Advance(std::size_t n) {
    while (n-- > 0 && i_ < s_.size()) Advance();
  }

  void SkipBlanksAndComments() {
    while (i_ < s_.size()) {
      char c = Peek();
      if (static_cast<unsigned char>(c) <= 32) {
        Advance();
      } else if (c == '/' && Peek(1) == '/') {
        while (i_ < s_.size() && Peek() != '\n') Advance();
      } else if (c == '{') {
        int l = line_, co = col_;
        while (i_ < s_.size() && Peek() != '}') Advance();
        if (i_ >= s_.size()) Fail(l, co, "comment is not closed");
        Advance();
      } else if (c == '(' && Peek(1) == '*') {
        int l = line_, co = col_;
        Advance(2);
        while (i_ < s_.size() && !(Peek() == '*' && Peek(1) == ')')) Advance();
        if (i_ >= s_.size()) Fail(l, co, "comment is not closed");
        Advance(2);
      } else {
        return;
      }
    }
  }

  // "<Name>" or "<Dataset."Field">" starting at i_; length or 0 when the text is no such
  // reference (then "<" is an operator).
  std::size_t MatchRef(std::vector<std::string>* parts) const {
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

  Token Next() {
    SkipBlanksAndComments();
    Token t;
    t.line = line_;
    t.column = col_;
    if (i_ >= s_.size()) return t;
    char c = Peek();
    if (IsIdentStart(static_cast<unsigned char>(c))) {
      std::size_t start = i_;
      while (i_ < s_.size() && IsIdentChar(static_cast<unsigned char>(Peek()))) Advance();
      t.kind = Tok::Ident;
      t.text = std::string(s_.substr(start, i_ - start));
      t.lower = AsciiLower(t.text);
      return t;
    }
    if (IsDigit(c) || (c == '$' && std::isxdigit(static_cast<unsigned char>(Peek(1))))) {
      return Number(t);
    }
    if (c == '\'' || c == '#') {
      t.kind = Tok::String;
      while (Peek() == '\'' || Peek() == '#') {
        if (Peek() == '#') {
          Advance();
          if (!IsDigit(Peek())) Fail(line_, col_, "expected a character code after '#'");
          long code = 0;
          while (IsDigit(Peek())) {
            code = code * 10 + (Peek() - '0');
            if (code > 0x10FFFF) Fail(t.line, t.column, "character code out of range");
            Advance();
          }
          AppendUtf8(&t.text, static_cast<unsigned long>(code));
          continue;
        }
        Advance();
        while (true) {
          if (i_ >= s_.size() || Peek() == '\n') Fail(t.line, t.column, "text literal is not closed");
          if (Peek() == '\'') {
            if (Peek(1) == '\'') {
              t.text += '\'';
              Advance(2);
              continue;
            }
            Advance();
            break;
          }
          t.text += Peek();
          Advance();
        }
      }
      return t;
    }
    if (c == '"') {
      t.kind = Tok::DqString;
      Advance();
      while (true) {
        if (i_ >= s_.size() || Peek() == '\n') Fail(t.line, t.column, "quoted name is not closed");
        if (Peek() == '"') {
          Advance();
          break;
        }
        t.text += Peek();
        Advance();
      }
      return t;
    }
    if (c == '<') {
      std::vector<std::string> parts;
      std::size_t n = MatchRef(&parts);
      if (n > 0) {
        t.kind = Tok::Ref;
        t.parts = std::move(parts);
        Advance(n);
        return t;
      }
    }
    static const char* const two[] = {":=", "<>", "<=", ">=", ".."};
    for (const char* op : two) {
      if (c == op[0] && Peek(1) == op[1]) {
        t.kind = Tok::Op;
        t.text = op;
        Advance(2);
        return t;
      }
    }
    if (std::string_view("+-*/=<>(),;:.[]^@").find(c) != std::string_view::npos) {
      t.kind = Tok::Op;
      t.text = std::string(1, c);
      Advance();
      return t;
    }
    Fail(line_, col_, std::string("unexpected character '") + c + "'");
  }

  Token Number(Token& t) {
    std::size_t start = i_;
    if (Peek() == '$') {
      Advance();
      std::int64_t v = 0;
      while (std::isxdigit(static_cast<unsigned char>(Peek()))) {
        char h = Peek();
        int d = IsDigit(h) ? h - '0' : (h | 0x20) - 'a' + 10;
        if (v > (INT64_MAX >> 4)) Fail(t.line, t.column, "number is too large");
        v = v * 16 + d;
        Advance();
      }
      t.kind = Tok::Int;
      t.int_value = v;
      return t;
    }
    while (IsDigit(Peek())) Advance();
    bool is_float = false;
    if (Peek() == '.' && IsDigit(Peek(1))) {
      is_float = true;
      Advance();
      while (IsDigit(Peek())) Advance();
    }
    if ((Peek() == 'e' || Peek() == 'E') &&
        (IsDigit(Peek(1)) || ((Peek(1) == '+' || Peek(1) == '-') && IsDigit(Peek(2))))) {
      is_float = true;
      Advance(2);
      while (IsDigit(Peek())) Advance();
    }
    std::string text(s_.substr(start, i_ - start));
    double d = 0;
    bool integer = false;
    if (!ParseNumber(text, &d, &integer)) Fail(t.line, t.column, "bad number '" + text + "'");
    if (!is_float && d < 9.2e18) {
      t.kind = Tok::Int;
      t.int_value = std::stoll(text);
    } else {
      t.kind = Tok::Float;
      t.float_value = d;
    }
    t.text = text;
    return t;
  }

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

struct Expr {
  ExprKind kind = ExprKind::Literal;
  Value literal;
  std::string name;        // Name / Call: as written
  std::string lower;       // Name / Call: lower case
  std::vector<std::string> path;  // Path: object and properties; Field: dataset, field
  std::string op;          // Unary / Binary: lower-case operator
  std::vector<std::unique_ptr<Expr>> args;
  int line = 1, column = 1;
  int depth = 1;  // height of the tree below, bounded so that evaluation cannot overflow
};

enum class StmtKind { Block, Assign, Call, If, While, For, Repeat, Exit, Empty };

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

struct Routine {
  std::string name;
  bool is_function = false;
  std::vector<std::string> params;  // lower case
  std::vector<std::string> locals;  // lower case
  std::unique_ptr<Stmt> body;
};

struct ScriptUnit {
  std::vector<std::string> globals;  // lower case
  std::map<std::string, Routine> routines;  // by lower-case name
  std::unique_ptr<Stmt> main;  // may be null
};

// ====================================================================== parser

namespace {

const char* const kKeywords[] = {
    "and",   "array",     "begin", "case",  "const",  "div",  "do",     "downto",
    "else",  "end",       "exit",  "for",   "function", "if", "mod",    "not",
    "of",    "or",        "procedure", "program", "repeat", "then", "to", "until",
    "uses",  "var",       "while", "xor",   "true",   "false", "nil"};

bool IsKeyword(const std::string& lower) {
  for (const char* k : kKeywords)
    if (lower == k) return true;
  return false;
}

class Parser {
 public:
  explicit Parser(std::vector<Token> toks) : t_(std::move(toks)) {}

  std::unique_ptr<Expr> WholeExpression() {
    auto e = ParseExpr();
    if (Cur().kind != Tok::End) Error("unexpected " + Describe(Cur()) + " after the expression");
    return e;
  }

  std::shared_ptr<ScriptUnit> Program() {
    auto unit = std::make_shared<ScriptUnit>();
    if (IsKw("program")) {
      Take();
      ExpectIdent("program name");
      ExpectOp(";");
    }
    if (IsKw("uses")) {
      Take();
      ExpectIdent("unit name");
      while (IsOp(",")) {
        Take();
        ExpectIdent("unit name");
      }
      ExpectOp(";");
    }
    while (true) {
      if (IsKw("var")) {
        VarSection(&unit->globals);
      } else if (IsKw("const")) {
        Error("const sections are not supported; use a var and assign it in the main block");
      } else if (IsKw("procedure") || IsKw("function")) {
        Routine r = RoutineDecl();
        std::string key = AsciiLower(r.name);
        if (unit->routines.count(key)) Error("routine '" + r.name + "' is declared twice");
        unit->routines.emplace(key, std::move(r));
      } else {
        break;
      }
    }
    if (IsKw("begin")) {
      unit->main = Compound();
      ExpectOp(".");
    }
    if (Cur().kind != Tok::End)
      Error("expected 'var', 'procedure', 'function' or the main 'begin', found " +
            Describe(Cur()));
    return unit;
  }

 private:
  std::vector<Token> t_;
  std::size_t p_ = 0;
  int depth_ = 0;

  static constexpr int kMaxDepth = 200;

  struct DepthGuard {
    Parser* p;
    explicit DepthGuard(Parser* parser) : p(parser) {
      if (++p->depth_ > kMaxDepth) p->Error("nesting is too deep");
    }
    ~DepthGuard() { --p->depth_; }
  };

  const Token& Cur() const { return t_[p_]; }
  const Token& Ahead(std::size_t k) const { return t_[std::min(p_ + k, t_.size() - 1)]; }
  Token Take() {
    Token t = t_[p_];
    if (p_ + 1 < t_.size()) ++p_;
    return t;
  }
  [[noreturn]] void Error(const std::string& msg) const { Fail(Cur().line, Cur().column, msg); }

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

  bool IsKw(const char* kw) const { return Cur().kind == Tok::Ident && Cur().lower == kw; }
  bool IsOp(const char* op) const { return Cur().kind == Tok::Op && Cur().text == op; }
  void ExpectKw(const char* kw) {
    if (!IsKw(kw)) Error(std::string("expected '") + kw + "', found " + Describe(Cur()));
    Take();
  }
  void ExpectOp(const char* op) {
    if (!IsOp(op)) Error(std::string("expected '") + op + "', found " + Describe(Cur()));
    Take();
  }
  Token ExpectIdent(const char* what) {
    if (Cur().kind != Tok::Ident || IsKeyword(Cur().lower))
      Error(std::string("expected ") + what + ", found " + Describe(Cur()));
    return Take();
  }

  void TypeName() {
    if (IsKw("array")) {
      Take();
      ExpectKw("of");
    }
    ExpectIdent("a type name");
  }

  // var a, b: Type; c: Type;
  void VarSection(std::vector<std::string>* names) {
    ExpectKw("var");
    do {
      std::vector<std::string> group;
      group.push_back(ExpectIdent("a variable name").lower);
      while (IsOp(",")) {
        Take();
        group.push_back(ExpectIdent("a variable name").lower);
      }
      ExpectOp(":");
      TypeName();
      ExpectOp(";");
      for (auto& n : group) {
        for (const auto& existing : *names)
          if (existing == n) Error("variable '" + n + "' is declared twice");
        names->push_back(n);
      }
    } while (Cur().kind == Tok::Ident && !IsKeyword(Cur().lower));
  }

  Routine RoutineDecl() {
    Routine r;
    r.is_function = IsKw("function");
    Take();
    r.name = ExpectIdent("a routine name").text;
    if (IsOp("(")) {
      Take();
      if (!IsOp(")")) {
        while (true) {
          if (IsKw("var") || IsKw("const")) Take();
          std::vector<std::string> group{ExpectIdent("a parameter name").lower};
          while (IsOp(",")) {
            Take();
            group.push_back(ExpectIdent("a parameter name").lower);
          }
          ExpectOp(":");
          TypeName();
          for (auto& g : group) r.params.push_back(g);
          if (!IsOp(";")) break;
          Take();
        }
      }
      ExpectOp(")");
    }
    if (r.is_function) {
      ExpectOp(":");
      TypeName();
    }
    ExpectOp(";");
    while (IsKw("var")) VarSection(&r.locals);
    r.body = Compound();
    ExpectOp(";");
    return r;
  }

  std::unique_ptr<Stmt> NewStmt(StmtKind kind) {
    auto s = std::make_unique<Stmt>();
    s->kind = kind;
    s->line = Cur().line;
    s->column = Cur().column;
    return s;
  }

  std::unique_ptr<Stmt> Compound() {
    auto s = NewStmt(StmtKind::Block);
    ExpectKw("begin");
    StatementList(&s->body, "end");
    ExpectKw("end");
    return s;
  }

  void StatementList(std::vector<std::unique_ptr<Stmt>>* out, const char* terminator) {
    out->push_back(Statement());
    while (IsOp(";")) {
      Take();
      out->push_back(Statement());
    }
    if (!IsKw(terminator))
      Error(std::string("expected ';' or '") + terminator + "', found " + Describe(Cur()));
  }

  std::unique_ptr<Stmt> Statement() {
    DepthGuard guard(this);
    if (IsKw("begin")) return Compound();
    if (IsKw("end") || IsKw("until") || IsOp(";") || IsKw("else")) return NewStmt(StmtKind::Empty);
    if (IsKw("if")) {
      auto s = NewStmt(StmtKind::If);
      Take();
      s->expr = ParseExpr();
      ExpectKw("then");
      s->body.push_back(Statement());
      if (IsKw("else")) {
        Take();
        s->body.push_back(Statement());
      }
      return s;
    }
    if (IsKw("while")) {
      auto s = NewStmt(StmtKind::While);
      Take();
      s->expr = ParseExpr();
      ExpectKw("do");
      s->body.push_back(Statement());
      return s;
    }
    if (IsKw("repeat")) {
      auto s = NewStmt(StmtKind::Repeat);
      Take();
      StatementList(&s->body, "until");
      ExpectKw("until");
      s->expr = ParseExpr();
      return s;
    }
    if (IsKw("for")) {
      auto s = NewStmt(StmtKind::For);
      Take();
      s->lower = ExpectIdent("a loop variable").lower;
      ExpectOp(":=");
      s->expr = ParseExpr();
      if (IsKw("downto")) s->downto = true;
      else if (!IsKw("to")) Error("expected 'to' or 'downto', found " + Describe(Cur()));
      Take();
      s->expr2 = ParseExpr();
      ExpectKw("do");
      s->body.push_back(Statement());
      return s;
    }
    if (IsKw("exit")) {
      auto s = NewStmt(StmtKind::Exit);
      Take();
      return s;
    }
    if (Cur().kind != Tok::Ident || IsKeyword(Cur().lower))
      Error("expected a statement, found " + Describe(Cur()));
    auto s = NewStmt(StmtKind::Assign);
    Token first = Take();
    s->target.push_back(first.text);
    s->lower = first.lower;
    while (IsOp(".")) {
      Take();
      s->target.push_back(ExpectIdent("a property name").text);
    }
    if (IsOp(":=")) {
      Take();
      s->expr = ParseExpr();
      return s;
    }
    if (s->target.size() > 1) Error("expected ':=' after " + JoinPath(s->target));
    s->kind = StmtKind::Call;
    if (IsOp("(")) {
      Take();
      Arguments(&s->args);
    }
    return s;
  }

  static std::string JoinPath(const std::vector<std::string>& path) {
    std::string out;
    for (const auto& p : path) out += (out.empty() ? "" : ".") + p;
    return out;
  }

  void Arguments(std::vector<std::unique_ptr<Expr>>* args) {
    if (!IsOp(")")) {
      args->push_back(ParseExpr());
      while (IsOp(",")) {
        Take();
        args->push_back(ParseExpr());
      }
    }
    ExpectOp(")");
  }

  void CheckDepth(const Expr& e) const {
    if (e.depth > kMaxExprDepth)
      Fail(e.line, e.column, "expression is too long or too deeply nested");
  }
  static constexpr int kMaxExprDepth = 500;

  std::unique_ptr<Expr> NewExpr(ExprKind kind, const Token& at) {
    auto e = std::make_unique<Expr>();
    e->kind = kind;
    e->line = at.line;
    e->column = at.column;
    return e;
  }

  bool AtRelational() const {
    if (Cur().kind != Tok::Op) return false;
    const std::string& o = Cur().text;
    return o == "=" || o == "<>" || o == "<" || o == ">" || o == "<=" || o == ">=";
  }
  bool AtAdditive() const {
    return IsOp("+") || IsOp("-") || IsKw("or") || IsKw("xor");
  }
  bool AtMultiplicative() const {
    return IsOp("*") || IsOp("/") || IsKw("div") || IsKw("mod") || IsKw("and");
  }

  std::unique_ptr<Expr> Binary(std::unique_ptr<Expr> left, std::unique_ptr<Expr> right,
                               const Token& op) {
    auto e = NewExpr(ExprKind::Binary, op);
    e->op = op.kind == Tok::Ident ? op.lower : op.text;
    e->depth = 1 + std::max(left->depth, right->depth);
    CheckDepth(*e);
    e->args.push_back(std::move(left));
    e->args.push_back(std::move(right));
    return e;
  }

  std::unique_ptr<Expr> ParseExpr() {
    DepthGuard guard(this);
    auto left = Simple();
    while (AtRelational()) {
      Token op = Take();
      left = Binary(std::move(left), Simple(), op);
    }
    return left;
  }

  std::unique_ptr<Expr> Simple() {
    auto left = Term();
    while (AtAdditive()) {
      Token op = Take();
      left = Binary(std::move(left), Term(), op);
    }
    return left;
  }

  std::unique_ptr<Expr> Term() {
    auto left = Factor();
    while (AtMultiplicative()) {
      Token op = Take();
      left = Binary(std::move(left), Factor(), op);
    }
    return left;
  }

  std::unique_ptr<Expr> Factor() {
    DepthGuard guard(this);
    const Token& c = Cur();
    if (IsKw("not") || IsOp("-") || IsOp("+")) {
      Token op = Take();
      auto e = NewExpr(ExprKind::Unary, op);
      e->op = op.kind == Tok::Ident ? op.lower : op.text;
      e->args.push_back(Factor());
      e->depth = 1 + e->args[0]->depth;
      CheckDepth(*e);
      return e;
    }
    if (IsOp("(")) {
      Take();
      auto e = ParseExpr();
      ExpectOp(")");
      return e;
    }
    switch (c.kind) {
      case Tok::Int: {
        auto e = NewExpr(ExprKind::Literal, c);
        e->literal = Value::Int(c.int_value);
        Take();
        return e;
      }
      case Tok::Float: {
        auto e = NewExpr(ExprKind::Literal, c);
        e->literal = Value::Float(c.float_value);
        Take();
        return e;
      }
      case Tok::String: {
        auto e = NewExpr(ExprKind::Literal, c);
        e->literal = Value::Text(c.text);
        Take();
        return e;
      }
      case Tok::Ref: {
        Token t = Take();
        if (t.parts.size() == 1) {
          auto e = NewExpr(ExprKind::Name, t);
          e->name = t.parts[0];
          e->lower = AsciiLower(t.parts[0]);
          return e;
        }
        auto e = NewExpr(ExprKind::Field, t);
        if (t.parts.size() != 2) Fail(t.line, t.column, "a reference is <Name> or <Dataset.\"Field\">");
        e->path = t.parts;
        return e;
      }
      case Tok::Ident: break;
      default: Error("expected a value, found " + Describe(c));
    }
    if (IsKw("true") || IsKw("false")) {
      auto e = NewExpr(ExprKind::Literal, c);
      e->literal = Value::Bool(c.lower == "true");
      Take();
      return e;
    }
    if (IsKw("nil")) {
      auto e = NewExpr(ExprKind::Literal, c);
      Take();
      return e;
    }
    if (IsKeyword(c.lower)) Error("expected a value, found " + Describe(c));
    Token first = Take();
    if (IsOp("(")) {
      Take();
      auto e = NewExpr(ExprKind::Call, first);
      e->name = first.text;
      e->lower = first.lower;
      Arguments(&e->args);
      for (const auto& a : e->args) e->depth = std::max(e->depth, 1 + a->depth);
      CheckDepth(*e);
      return e;
    }
    if (!IsOp(".")) {
      auto e = NewExpr(ExprKind::Name, first);
      e->name = first.text;
      e->lower = first.lower;
      return e;
    }
    // Dataset."Field" or Object.Property...
    if (Ahead(1).kind == Tok::DqString) {
      Take();
      Token field = Take();
      auto e = NewExpr(ExprKind::Field, first);
      e->path = {first.text, field.text};
      return e;
    }
    auto e = NewExpr(ExprKind::Path, first);
    e->path.push_back(first.text);
    while (IsOp(".")) {
      Take();
      e->path.push_back(ExpectIdent("a property name").text);
    }
    return e;
  }
};

}  // namespace

Expression ParseExpression(std::string_view text) {
  Parser p(Lexer(text, 1, 1).All());
  return Expression(std::shared_ptr<const Expr>(p.WholeExpression()));
}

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
      throw Error(ErrorKind::Script, "'[' at character " + std::to_string(i + 1) +
                                         " has no closing ']'");
    if (!literal.empty()) {
      out.parts.push_back({std::move(literal), {}});
      literal.clear();
    }
    std::string_view inner = text.substr(i + 1, k - i - 1);
    try {
      Parser p(Lexer(inner, 1, 1).All());
      out.parts.push_back({{}, Expression(std::shared_ptr<const Expr>(p.WholeExpression()))});
    } catch (const Error& e) {
      throw Error(ErrorKind::Script, "in [" + std::string(inner) + "]: " + e.what());
    }
    out.has_expressions = true;
    i = k + 1;
  }
  if (!literal.empty()) out.parts.push_back({std::move(literal), {}});
  return out;
}

ScriptProgram::ScriptProgram() : unit_(std::make_shared<ScriptUnit>()) {}
ScriptProgram::~ScriptProgram() = default;
ScriptProgram::ScriptProgram(ScriptProgram&&) noexcept = default;
ScriptProgram& ScriptProgram::operator=(ScriptProgram&&) noexcept = default;

bool ScriptProgram::HasRoutine(const std::string& name) const {
  return unit_->routines.count(AsciiLower(name)) > 0;
}

ScriptProgram ParseScript(std::string_view text) {
  Parser p(Lexer(text, 1, 1).All());
  ScriptProgram prog;
  prog.unit_ = p.Program();
  return prog;
}

// ====================================================================== evaluation

namespace {

struct ColorConst {
  const char* name;
  std::int64_t value;
};
// Colour constants as GDI colour references (0x00BBGGRR), alignment constants by position.
const ColorConst kConstants[] = {
    {"clblack", 0x000000},   {"clmaroon", 0x000080}, {"clgreen", 0x008000},
    {"clolive", 0x008080},   {"clnavy", 0x800000},   {"clpurple", 0x800080},
    {"clteal", 0x808000},    {"clgray", 0x808080},   {"clsilver", 0xC0C0C0},
    {"clred", 0x0000FF},     {"cllime", 0x00FF00},   {"clyellow", 0x00FFFF},
    {"clblue", 0xFF0000},    {"clfuchsia", 0xFF00FF}, {"claqua", 0xFFFF00},
    {"clwhite", 0xFFFFFF},   {"clnone", 0x1FFFFFFF}, {"cltransparent", 0x1FFFFFFF},
    {"haleft", 0},           {"hacenter", 1},        {"haright", 2},
    {"hablock", 3},          {"vatop", 0},           {"vacenter", 1},
    {"vabottom", 2},
};

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

int Compare(const Value& a, const Value& b) {
  auto numeric = [](const Value& v) {
    return v.is_numeric() || v.type() == Value::Type::Bool || v.is_empty();
  };
  if (numeric(a) && numeric(b)) {
    double x = a.AsFloat(), y = b.AsFloat();
    return x < y ? -1 : x > y ? 1 : 0;
  }
  if (a.is_text() != b.is_text()) {
    const Value& text = a.is_text() ? a : b;
    const Value& other = a.is_text() ? b : a;
    double d = 0;
    bool integer = false;
    if (!other.is_empty() && ParseNumber(text.text(), &d, &integer)) {
      double o = other.AsFloat();
      int r = d < o ? -1 : d > o ? 1 : 0;
      return a.is_text() ? r : -r;
    }
  }
  std::string x = a.AsText(), y = b.AsText();
  int r = x.compare(y);
  return r < 0 ? -1 : r > 0 ? 1 : 0;
}

}  // namespace

struct ScriptEngine::Impl {
  std::shared_ptr<const ScriptUnit> keep;
  const ScriptUnit& unit;
  ScriptHost& host;
  double run_start;
  std::unordered_map<std::string, Value> globals;
  struct Frame {
    std::unordered_map<std::string, Value> vars;
    bool exiting = false;
  };
  std::vector<Frame> frames;
  long steps = 0;
  long step_limit;
  int depth = 0;
  // True while the script's own code runs (main block, routines), false while a memo's or
  // a template variable's expression is evaluated: it decides the order of name lookup.
  bool script_code = false;
  struct CodeScope {
    Impl* impl;
    bool saved;
    CodeScope(Impl* i, bool code) : impl(i), saved(i->script_code) { i->script_code = code; }
    ~CodeScope() { impl->script_code = saved; }
  };

  Impl(std::shared_ptr<const ScriptUnit> u, ScriptHost& h, double start, long limit)
      : keep(std::move(u)), unit(*keep), host(h), run_start(start), step_limit(limit) {
    for (const auto& g : unit.globals) globals[g] = Value();
  }

  [[noreturn]] static void At(int line, int column, const std::string& msg) {
    Fail(line, column, msg);
  }

  void Step(int line, int column) {
    if (++steps > step_limit) At(line, column, "the script runs too long (endless loop?)");
  }

  Value* FindVar(const std::string& lower) {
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
        --impl->nesting;
        At(line, column, "the script nests too deeply");
      }
    }
    ~Nest() { --impl->nesting; }
  };

  Value Eval(const Expr& e) {
    Nest nest(this, e.line, e.column);
    switch (e.kind) {
      case ExprKind::Literal: return e.literal;
      case ExprKind::Name: return EvalName(e);
      case ExprKind::Field: return host.GetField(e.path[0], e.path[1]);
      case ExprKind::Path: {
        if (FindVar(AsciiLower(e.path[0])))
          At(e.line, e.column, "'" + e.path[0] + "' is a variable and has no properties");
        Value v;
        if (!host.GetProperty(e.path, v)) At(e.line, e.column, "unknown object '" + e.path[0] + "'");
        return v;
      }
      case ExprKind::Call: return Call(e.lower, e.name, e.args, e.line, e.column);
      case ExprKind::Unary: {
        Value v = Eval(*e.args[0]);
        if (e.op == "not") {
          if (v.type() == Value::Type::Int) return Value::Int(~v.AsInt());
          return Value::Bool(!v.AsBool());
        }
        if (e.op == "-") {
          if (v.type() == Value::Type::Int) return Value::Int(-v.AsInt());
          return Value::Float(-v.AsFloat());
        }
        if (v.is_text()) return Value::Float(v.AsFloat());
        return v;
      }
      case ExprKind::Binary: return EvalBinary(e);
    }
    return {};
  }

  Value EvalName(const Expr& e) {
    // The script's own code sees its variables first: a name it declares shadows a field,
    // a system variable and whatever the host or the template would answer. An expression
    // of the report asks the report's names first (fields, system variables, the host
    // callback, template variables) and the script's globals after them.
    if (script_code)
      if (Value* v = FindVar(e.lower)) return *v;
    Value out;
    if (host.GetVariable(e.name, out)) return out;
    if (!script_code)
      if (Value* v = FindVar(e.lower)) return *v;
    for (const auto& c : kConstants)
      if (e.lower == c.name) return Value::Int(c.value);
    if (e.lower == "date" || e.lower == "time" || e.lower == "now")
      return Call(e.lower, e.name, {}, e.line, e.column);
    auto it = unit.routines.find(e.lower);
    if (it != unit.routines.end() && it->second.is_function && it->second.params.empty())
      return Invoke(it->second, {}, "", e.line, e.column);
    At(e.line, e.column, "unknown name '" + e.name + "'");
  }

  Value EvalBinary(const Expr& e) {
    const std::string& op = e.op;
    Value a = Eval(*e.args[0]);
    if ((op == "and" || op == "or") && a.type() == Value::Type::Bool) {
      if (op == "and" && !a.AsBool()) return Value::Bool(false);
      if (op == "or" && a.AsBool()) return Value::Bool(true);
      return Value::Bool(Eval(*e.args[1]).AsBool());
    }
    Value b = Eval(*e.args[1]);
    try {
      return Apply(op, a, b);
    } catch (const Error& err) {
      if (std::string(err.what()).rfind("line ", 0) == 0) throw;
      At(e.line, e.column, err.what());
    }
  }

  static Value Apply(const std::string& op, const Value& a, const Value& b) {
    using T = Value::Type;
    bool ints = (a.type() == T::Int || a.type() == T::Bool || a.is_empty()) &&
                (b.type() == T::Int || b.type() == T::Bool || b.is_empty());
    if (op == "+") {
      if (a.is_text() || b.is_text() || (a.is_empty() && b.is_empty())) {
        if (a.is_empty() && b.is_empty()) return Value();
        return Value::Text(a.AsText() + b.AsText());
      }
      if (ints) {
        std::int64_t r;
        if (!__builtin_add_overflow(a.AsInt(), b.AsInt(), &r)) return Value::Int(r);
      }
      if (a.type() == T::DateTime || b.type() == T::DateTime)
        return Value::DateTime(a.AsFloat() + b.AsFloat());
      return Value::Float(a.AsFloat() + b.AsFloat());
    }
    if (op == "-") {
      if (ints) {
        std::int64_t r;
        if (!__builtin_sub_overflow(a.AsInt(), b.AsInt(), &r)) return Value::Int(r);
      }
      if (a.type() == T::DateTime && b.type() != T::DateTime)
        return Value::DateTime(a.AsFloat() - b.AsFloat());
      return Value::Float(a.AsFloat() - b.AsFloat());
    }
    if (op == "*") {
      if (ints) {
        std::int64_t r;
        if (!__builtin_mul_overflow(a.AsInt(), b.AsInt(), &r)) return Value::Int(r);
      }
      return Value::Float(a.AsFloat() * b.AsFloat());
    }
    if (op == "/") {
      double d = b.AsFloat();
      if (d == 0) throw Error(ErrorKind::Script, "division by zero");
      return Value::Float(a.AsFloat() / d);
    }
    if (op == "div" || op == "mod") {
      std::int64_t x = a.AsInt(), y = b.AsInt();
      if (y == 0) throw Error(ErrorKind::Script, "division by zero");
      if (y == -1) return Value::Int(op == "div" ? (x == INT64_MIN ? x : -x) : 0);
      return Value::Int(op == "div" ? x / y : x % y);
    }
    if (op == "and" || op == "or" || op == "xor") {
      if (a.type() == T::Int && b.type() == T::Int) {
        std::int64_t x = a.AsInt(), y = b.AsInt();
        return Value::Int(op == "and" ? (x & y) : op == "or" ? (x | y) : (x ^ y));
      }
      bool x = a.AsBool(), y = b.AsBool();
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

  Value Invoke(const Routine& r, std::vector<Value> args, const std::string& sender, int line,
               int column) {
    if (depth >= 100) At(line, column, "routines call each other too deeply");
    if (args.size() != r.params.size()) {
      // Event handlers are called with their sender; other calls must match exactly.
      if (!(args.empty() && !sender.empty() && r.params.size() == 1))
        At(line, column, "'" + r.name + "' takes " + std::to_string(r.params.size()) +
                             " argument(s), not " + std::to_string(args.size()));
      args.push_back(Value::Text(sender));
    }
    Frame f;
    for (std::size_t i = 0; i < r.params.size(); ++i) f.vars[r.params[i]] = args[i];
    for (const auto& l : r.locals) f.vars[l] = Value();
    if (r.is_function) f.vars.emplace("result", Value());
    frames.push_back(std::move(f));
    ++depth;
    CodeScope code(this, true);
    struct Pop {
      Impl* impl;
      ~Pop() {
        impl->frames.pop_back();
        --impl->depth;
      }
    } pop{this};
    Exec(*r.body);
    if (!r.is_function) return {};
    return frames.back().vars["result"];
  }

  Value Call(const std::string& lower, const std::string& name,
             const std::vector<std::unique_ptr<Expr>>& argx, int line, int column) {
    auto it = unit.routines.find(lower);
    if (it != unit.routines.end()) {
      std::vector<Value> args;
      for (const auto& a : argx) args.push_back(Eval(*a));
      return Invoke(it->second, std::move(args), "", line, column);
    }
    if (lower == "iif") {
      if (argx.size() != 3) At(line, column, "IIF takes 3 arguments");
      return Eval(*argx[Eval(*argx[0]).AsBool() ? 1 : 2]);
    }
    std::vector<Value> a;
    for (const auto& x : argx) a.push_back(Eval(*x));
    try {
      return Builtin(lower, name, a, line, column);
    } catch (const Error& err) {
      if (std::string(err.what()).rfind("line ", 0) == 0) throw;
      At(line, column, name + ": " + err.what());
    }
  }

  Value Builtin(const std::string& f, const std::string& name, const std::vector<Value>& a,
                int line, int column) {
    auto need = [&](std::size_t n) {
      if (a.size() != n)
        At(line, column, name + " takes " + std::to_string(n) + " argument(s), not " +
                             std::to_string(a.size()));
    };
    if (f == "copy") {
      need(3);
      std::u16string s = Utf8ToUtf16(a[0].AsText());
      std::int64_t index = a[1].AsInt(), count = a[2].AsInt();
      if (index < 1) index = 1;
      if (count <= 0 || index > static_cast<std::int64_t>(s.size())) return Value::Text("");
      return Value::Text(Utf16ToUtf8(s.substr(static_cast<std::size_t>(index - 1),
                                              static_cast<std::size_t>(count))));
    }
    if (f == "trim") {
      need(1);
      return Value::Text(Trim(a[0].AsText()));
    }
    if (f == "trimleft" || f == "trimright") {
      need(1);
      std::string s = a[0].AsText();
      if (f == "trimleft") {
        std::size_t k = 0;
        while (k < s.size() && static_cast<unsigned char>(s[k]) <= 32) ++k;
        return Value::Text(s.substr(k));
      }
      while (!s.empty() && static_cast<unsigned char>(s.back()) <= 32) s.pop_back();
      return Value::Text(s);
    }
    if (f == "length") {
      need(1);
      return Value::Int(static_cast<std::int64_t>(Utf8ToUtf16(a[0].AsText()).size()));
    }
    if (f == "pos") {
      need(2);
      std::u16string sub = Utf8ToUtf16(a[0].AsText()), s = Utf8ToUtf16(a[1].AsText());
      if (sub.empty()) return Value::Int(0);
      std::size_t p = s.find(sub);
      return Value::Int(p == std::u16string::npos ? 0 : static_cast<std::int64_t>(p + 1));
    }
    if (f == "uppercase") {
      need(1);
      return Value::Text(Upper(a[0].AsText()));
    }
    if (f == "lowercase") {
      need(1);
      return Value::Text(AsciiLower(a[0].AsText()));
    }
    if (f == "inttostr") {
      need(1);
      return Value::Text(std::to_string(a[0].AsInt()));
    }
    if (f == "floattostr") {
      need(1);
      return Value::Text(FloatToStr(a[0].AsFloat()));
    }
    if (f == "strtoint") {
      need(1);
      double d = 0;
      bool integer = false;
      if (!ParseNumber(a[0].AsText(), &d, &integer) || !integer)
        throw Error(ErrorKind::Script, "'" + a[0].AsText() + "' is not a valid integer");
      return Value::Int(static_cast<std::int64_t>(d));
    }
    if (f == "strtofloat") {
      need(1);
      return Value::Float(Value::Text(a[0].AsText()).AsFloat());
    }
    if (f == "formatfloat") {
      need(2);
      return Value::Text(FormatFloat(a[0].AsText(), a[1].AsFloat()));
    }
    if (f == "formatdatetime") {
      need(2);
      return Value::Text(FormatDateTime(a[0].AsText(), a[1].AsFloat()));
    }
    if (f == "datetostr") {
      need(1);
      return Value::Text(DateToStr(a[0].AsFloat()));
    }
    if (f == "date") {
      need(0);
      return Value::DateTime(std::floor(run_start));
    }
    if (f == "time") {
      need(0);
      return Value::DateTime(run_start - std::floor(run_start));
    }
    if (f == "now") {
      need(0);
      return Value::DateTime(run_start);
    }
    if (f == "round") {
      need(1);
      return Value::Int(a[0].AsInt());
    }
    if (f == "trunc") {
      need(1);
      double d = a[0].AsFloat();
      if (!(std::fabs(d) < 9.2e18)) throw Error(ErrorKind::Script, "number is out of the integer range");
      return Value::Int(static_cast<std::int64_t>(std::trunc(d)));
    }
    if (f == "abs") {
      need(1);
      if (a[0].type() == Value::Type::Int && a[0].AsInt() != INT64_MIN)
        return Value::Int(std::llabs(a[0].AsInt()));
      return Value::Float(std::fabs(a[0].AsFloat()));
    }
    if (f == "chr") {
      need(1);
      std::int64_t c = a[0].AsInt();
      if (c < 0 || c > 0xFFFF) throw Error(ErrorKind::Script, "character code out of range");
      return Value::Text(Utf16ToUtf8(std::u16string(1, static_cast<char16_t>(c))));
    }
    At(line, column, "unknown function '" + name + "'");
  }

  void Assign(const Stmt& s, Value v) {
    if (s.target.size() == 1) {
      if (Value* var = FindVar(s.lower)) {
        *var = std::move(v);
        return;
      }
      At(s.line, s.column, "unknown variable '" + s.target[0] + "' (declare it in a var section)");
    }
    if (FindVar(AsciiLower(s.target[0])))
      At(s.line, s.column, "'" + s.target[0] + "' is a variable and has no properties");
    bool ok = false;
    try {
      ok = host.SetProperty(s.target, v);
    } catch (const Error& err) {
      if (std::string(err.what()).rfind("line ", 0) == 0) throw;
      At(s.line, s.column, err.what());
    }
    if (!ok) At(s.line, s.column, "unknown object '" + s.target[0] + "'");
  }

  bool Exiting() const { return !frames.empty() && frames.back().exiting; }

  void Exec(const Stmt& s) {
    Nest nest(this, s.line, s.column);
    Step(s.line, s.column);
    switch (s.kind) {
      case StmtKind::Empty: return;
      case StmtKind::Block:
        for (const auto& b : s.body) {
          Exec(*b);
          if (Exiting() || main_exit) return;
        }
        return;
      case StmtKind::Assign: Assign(s, Eval(*s.expr)); return;
      case StmtKind::Call: Call(s.lower, s.target[0], s.args, s.line, s.column); return;
      case StmtKind::If:
        if (Eval(*s.expr).AsBool()) Exec(*s.body[0]);
        else if (s.body.size() > 1) Exec(*s.body[1]);
        return;
      case StmtKind::While:
        while (Eval(*s.expr).AsBool()) {
          Step(s.line, s.column);
          Exec(*s.body[0]);
          if (Exiting() || main_exit) return;
        }
        return;
      case StmtKind::Repeat:
        do {
          Step(s.line, s.column);
          for (const auto& b : s.body) {
            Exec(*b);
            if (Exiting() || main_exit) return;
          }
        } while (!Eval(*s.expr).AsBool());
        return;
      case StmtKind::For: {
        Value* var = FindVar(s.lower);
        if (!var) At(s.line, s.column, "unknown loop variable");
        std::int64_t from = Eval(*s.expr).AsInt(), to = Eval(*s.expr2).AsInt();
        for (std::int64_t i = from; s.downto ? i >= to : i <= to; s.downto ? --i : ++i) {
          Step(s.line, s.column);
          *FindVar(s.lower) = Value::Int(i);
          Exec(*s.body[0]);
          if (Exiting() || main_exit) return;
        }
        return;
      }
      case StmtKind::Exit:
        if (frames.empty()) main_exit = true;
        else frames.back().exiting = true;
        return;
    }
  }

  bool main_exit = false;
};

ScriptEngine::ScriptEngine(const ScriptProgram& program, ScriptHost& host, double run_start,
                           long step_limit)
    : impl_(std::make_unique<Impl>(program.unit(), host, run_start, step_limit)) {}

ScriptEngine::~ScriptEngine() = default;

void ScriptEngine::RunMain() {
  impl_->steps = 0;
  impl_->main_exit = false;
  Impl::CodeScope code(impl_.get(), true);
  if (impl_->unit.main) impl_->Exec(*impl_->unit.main);
}

void ScriptEngine::CallEvent(const std::string& routine, const std::string& sender) {
  impl_->steps = 0;
  auto it = impl_->unit.routines.find(AsciiLower(routine));
  if (it == impl_->unit.routines.end())
    throw Error(ErrorKind::Script, "the script has no procedure '" + routine + "'");
  impl_->Invoke(it->second, {}, sender, 1, 1);
}

Value ScriptEngine::Evaluate(const Expression& e) {
  impl_->steps = 0;
  if (e.empty()) return {};
  Impl::CodeScope code(impl_.get(), false);
  return impl_->Eval(*e.get());
}

}  // namespace kw::report
