// The script's tokens. Private to the script engine (script_*.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kw::report::script {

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
  std::string text;   // identifier as written, operator, string content
  std::string lower;  // identifiers: ASCII lower case
  std::vector<std::string> parts;
  std::int64_t intValue = 0;
  double floatValue = 0;
  int line = 1, column = 1;
  std::size_t offset = 0;  // byte offset in the source
};

// The tokens of `source`, the last one Tok::End. Throws a ScriptError at the place of
// the first fault.
std::vector<Token> Tokenize(std::string_view source);

}  // namespace kw::report::script
