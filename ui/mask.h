// The edit-mask model behind masked edits, portable so that its rules are tested without a
// window. A mask "body;save;blank" holds:
//   0  a required digit          9  an optional digit
//   L  a required letter         l  an optional letter
//   A  a required letter/digit   a  an optional letter/digit
//   C  a required character      c  an optional character
//   \x the literal x             any other character a literal, shown as is
// and the leading "!" (which only concerns optional positions). save "0": the text is the
// input positions alone, literals left out; "1": the display text. blank: the character
// shown for an empty position.
#pragma once

#include <string>
#include <vector>

namespace kw::ui {

class EditMask {
 public:
  explicit EditMask(const std::u16string& mask);

  // The text shown: literals in place, blanks where nothing was typed.
  const std::u16string& display() const { return display_; }
  // The field's text: with save "0" the input positions only (a blank for each empty one),
  // the empty text when nothing at all is filled in.
  std::u16string text() const;
  // Replaces the content from a text in the form text() returns (or the display form);
  // characters that do not fit their position are dropped.
  void setText(const std::u16string& text);

  size_t length() const { return slots_.size(); }
  bool isLiteral(size_t pos) const { return slots_[pos].literal; }
  // First input position at or after pos (length() when there is none).
  size_t nextInput(size_t pos) const;
  // Last input position before pos, or npos.
  size_t prevInput(size_t pos) const;

  // Types ch at the caret pos (skipping literals); returns the new caret, or npos when the
  // character does not fit (the caller beeps).
  size_t type(size_t pos, char16_t ch);
  // Clears the input position before the caret; returns the new caret.
  size_t backspace(size_t pos);
  // Clears the input positions in [from, to).
  void clear(size_t from, size_t to);

  bool isEmpty() const;
  // Every required position is filled.
  bool isComplete() const;

 private:
  enum class Kind { Literal, Digit, Letter, Alnum, Any };
  struct Slot {
    bool literal = false;
    bool required = false;
    Kind kind = Kind::Any;
    char16_t ch = 0;  // the literal, or the typed character (0 = empty)
  };
  bool fits(const Slot& s, char16_t ch) const;

  std::vector<Slot> slots_;
  std::u16string display_;
  bool saveLiterals_ = true;
  char16_t blank_ = u'_';
  void refresh();
};

}  // namespace kw::ui
