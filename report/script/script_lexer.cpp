/*
 * Cuts script text into tokens in one pass from left to right, dropping blanks and comments. The
 * lexer holds a byte index together with a line and column, and advancing moves them together so
 * that faults and tokens point at the right place. The first fault throws, so a caller gets either
 * a complete list or nothing. Only "<" needs a longer look ahead, because it can open a reference
 * or be an operator.
 */
#include "report/script/script_lexer.h"

#include <cctype>
#include <cstdlib>

#include "base/text.h"
#include "report/script/script_error.h"
#include "report/script/value.h"

namespace kw::report::script {

namespace {

[[noreturn]] void Fail(int line, int column, ScriptFault fault, std::vector<std::string> details = {}) {
  throw ScriptError(fault, std::move(details), line, column);
}

// Bytes from 0x80 up count as letters, which lets UTF-8 names through without decoding them. The
// parameter is unsigned because a signed char would make those bytes negative.
bool IsIdentStart(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
}
bool IsIdentChar(unsigned char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

class Lexer {
 public:
  Lexer(std::string_view src, int line, int column) : s_(src), line_(line), col_(column) {}

  // The End token is always added, so the list is never empty; the parser relies on that.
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

  // Gives '\0' past the end, so looking ahead needs no bounds check. A NUL byte in the source
  // looks the same, which is why loops that run to a closing mark also test i_.
  char peek(std::size_t k = 0) const { return i_ + k < s_.size() ? s_[i_ + k] : '\0'; }
  // Needs i_ inside the text. UTF-8 continuation bytes have the form 10xxxxxx and leave the column
  // alone, so a two-byte letter counts as one.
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
        // The opening position is kept, because at the end of the text the current one would no
        // longer show which comment is open. Comments do not nest: the first closing mark ends
        // them.
        int l = line_, co = col_;
        while (i_ < s_.size() && peek() != '}') advance();
        if (i_ >= s_.size()) Fail(l, co, ScriptFault::CommentNotClosed);
        advance();
      } else if (c == '(' && peek(1) == '*') {
        int l = line_, co = col_;
        // Steps over both opening characters first, so that in "(*)" the star is not taken for
        // part of the closing mark.
        advance(2);
        while (i_ < s_.size() && !(peek() == '*' && peek(1) == ')')) advance();
        if (i_ >= s_.size()) Fail(l, co, ScriptFault::CommentNotClosed);
        advance(2);
      } else {
        return;
      }
    }
  }

  // "<Name>" or "<Dataset."Field">" starting at i_; length or 0 when the text is no such
  // reference (then "<" is an operator).
  std::size_t matchRef(std::vector<std::string>* parts) const {
    // Only looks and does not advance. A letter must follow "<" directly, so `a < b` with a blank
    // stays a comparison. On failure `parts` may hold leftovers, which the caller ignores.
    std::size_t k = i_ + 1;
    if (k >= s_.size() || !IsIdentStart(static_cast<unsigned char>(s_[k]))) return 0;
    std::size_t start = k;
    while (k < s_.size() && IsIdentChar(static_cast<unsigned char>(s_[k]))) ++k;
    parts->push_back(std::string(s_.substr(start, k - start)));
    while (k < s_.size() && s_[k] == '.') {
      ++k;
      if (k < s_.size() && s_[k] == '"') {
        // A quoted part runs to the next double quote and may hold blanks and dots, which a plain
        // part cannot.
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
    // The length includes both angle brackets: `<Page>` gives 6.
    return k + 1 - i_;
  }

  // Reads one token; its position is taken after the blanks, at its first character. At the end of
  // the text the token keeps its default kind, End.
  Token next() {
    skipBlanksAndComments();
    Token t;
    t.line = line_;
    t.column = col_;
    t.offset = i_;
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
    // A "$" without a hex digit behind it is no number and ends up as an unexpected character.
    if (IsDigit(c) || (c == '$' && std::isxdigit(static_cast<unsigned char>(peek(1))))) {
      return number(t);
    }
    if (c == '\'' || c == '#') {
      t.kind = Tok::String;
      // Quoted pieces and character codes that touch form one text: 'A'#66'C' becomes ABC. Inside
      // quotes a doubled apostrophe stands for one, so 'It''s' becomes It's.
      while (peek() == '\'' || peek() == '#') {
        if (peek() == '#') {
          advance();
          if (!IsDigit(peek())) Fail(line_, col_, ScriptFault::CharCodeExpected);
          long code = 0;
          while (IsDigit(peek())) {
            code = code * 10 + (peek() - '0');
            // Tested after every digit, so a long row of digits faults before `code` can overflow;
            // 0x10FFFF is the last Unicode code point.
            if (code > 0x10FFFF) Fail(t.line, t.column, ScriptFault::CharCodeOutOfRange);
            advance();
          }
          AppendUtf8(&t.text, static_cast<unsigned long>(code));
          continue;
        }
        advance();
        while (true) {
          if (i_ >= s_.size() || peek() == '\n') Fail(t.line, t.column, ScriptFault::TextNotClosed);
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
        if (i_ >= s_.size() || peek() == '\n') Fail(t.line, t.column, ScriptFault::QuotedNameNotClosed);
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
    // Pairs are tried before single characters, otherwise ":=" would fall apart into ":" and "=".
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
    Fail(line_, col_, ScriptFault::UnexpectedCharacter, {std::string(1, c)});
  }

  // Reads a hex or decimal number from its first character. A sign is not part of it; the parser
  // treats that as a unary operator.
  Token number(Token& t) {
    std::size_t start = i_;
    if (peek() == '$') {
      advance();
      std::int64_t v = 0;
      while (std::isxdigit(static_cast<unsigned char>(peek()))) {
        char h = peek();
        // Setting bit 0x20 lowers the letter: 'F' becomes 'f', and 'f' - 'a' + 10 is 15.
        int d = IsDigit(h) ? h - '0' : (h | 0x20) - 'a' + 10;
        // Tested before multiplying, so v * 16 + d cannot overflow; $7FFFFFFFFFFFFFFF is the
        // largest value accepted.
        if (v > (INT64_MAX >> 4)) Fail(t.line, t.column, ScriptFault::NumberTooLarge);
        v = v * 16 + d;
        advance();
      }
      t.kind = Tok::Int;
      t.intValue = v;
      return t;
    }
    while (IsDigit(peek())) advance();
    bool is_float = false;
    // The dot belongs to the number only when a digit follows, so `1..5` is read as 1, ".." and 5.
    if (peek() == '.' && IsDigit(peek(1))) {
      is_float = true;
      advance();
      while (IsDigit(peek())) advance();
    }
    // An "e" counts as an exponent only with digits behind it, after a sign or not; `2e` is the
    // number 2 and the name e.
    if ((peek() == 'e' || peek() == 'E') &&
        (IsDigit(peek(1)) || ((peek(1) == '+' || peek(1) == '-') && IsDigit(peek(2))))) {
      is_float = true;
      advance(2);
      while (IsDigit(peek())) advance();
    }
    std::string text(s_.substr(start, i_ - start));
    double d = 0;
    bool integer = false;
    if (!ParseNumber(text, &d, &integer)) Fail(t.line, t.column, ScriptFault::BadNumber, {text});
    // 9.2e18 lies just below the largest 64-bit integer, so stoll cannot go out of range. Larger
    // whole numbers become Float.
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

  // Encodes one code point as one to four bytes: 0x20AC becomes E2 82 AC. The caller has already
  // limited it to 0x10FFFF.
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

// Tokens own copies of their text, so they stay valid after `source` is gone; only offsets refer
// back to it.
std::vector<Token> Tokenize(std::string_view source) { return Lexer(source, 1, 1).all(); }

}  // namespace kw::report::script
