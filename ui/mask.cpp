/*
 * Compiles a mask into a row of slots, one per shown position, and edits the characters they hold.
 * The constructor first splits off the save and blank parts, then turns the body into slots. A
 * change to the slots must be followed by refresh(), which rebuilds the string that display()
 * returns and text() may return. With the mask "00-00;0;_", setText("1234") shows 12-34 and text()
 * gives 1234 back.
 */
#include "ui/mask.h"

namespace kw::ui {

namespace {
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
// Units from 0x80 up all count as letters, so 台 passes where a letter is asked for.
bool IsLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c >= 0x80; }
}  // namespace

EditMask::EditMask(const std::u16string& mask) {
  // Split "body;save;blank". The body may hold an escaped ';' ("\;").
  std::u16string body;
  size_t i = 0;
  for (; i < mask.size(); ++i) {
    if (mask[i] == u'\\' && i + 1 < mask.size()) {
      // The backslash stays in the body so that the second pass still knows the next character is
      // a literal.
      body += mask.substr(i, 2);
      ++i;
    } else if (mask[i] == u';') {
      break;
    } else {
      body += mask[i];
    }
  }
  std::u16string rest = i < mask.size() ? mask.substr(i + 1) : std::u16string();
  size_t semi = rest.find(u';');
  std::u16string save = rest.substr(0, semi);
  if (!save.empty()) saveLiterals_ = save != u"0";
  if (semi != std::u16string::npos && semi + 1 < rest.size()) blank_ = rest[semi + 1];

  for (size_t k = 0; k < body.size(); ++k) {
    char16_t c = body[k];
    Slot s;
    switch (c) {
      case u'!':
      case u'>':
      case u'<': continue;  // modifiers, no position
      case u'0':
        s.kind = Kind::Digit;
        s.required = true;
        break;
      case u'9': s.kind = Kind::Digit; break;
      case u'L':
        s.kind = Kind::Letter;
        s.required = true;
        break;
      case u'l': s.kind = Kind::Letter; break;
      case u'A':
        s.kind = Kind::Alnum;
        s.required = true;
        break;
      case u'a': s.kind = Kind::Alnum; break;
      case u'C':
        s.kind = Kind::Any;
        s.required = true;
        break;
      case u'c': s.kind = Kind::Any; break;
      case u'\\':
        // A lone backslash at the end of the mask has nothing to escape and becomes a literal
        // itself.
        if (k + 1 < body.size()) c = body[++k];
        [[fallthrough]];
      default:
        s.literal = true;
        s.kind = Kind::Literal;
        s.ch = c;
        break;
    }
    slots_.push_back(s);
  }
  refresh();
}

void EditMask::refresh() {
  display_.clear();
  for (const Slot& s : slots_) display_ += s.literal ? s.ch : (s.ch ? s.ch : blank_);
}

bool EditMask::fits(const Slot& s, char16_t ch) const {
  switch (s.kind) {
    case Kind::Digit: return IsDigit(ch);
    case Kind::Letter: return IsLetter(ch);
    case Kind::Alnum: return IsDigit(ch) || IsLetter(ch);
    case Kind::Any: return ch >= 32;
    case Kind::Literal: return false;
  }
  return false;
}

std::u16string EditMask::text() const {
  if (isEmpty()) return std::u16string();
  if (saveLiterals_) return display_;
  std::u16string out;
  for (const Slot& s : slots_)
    if (!s.literal) out += s.ch ? s.ch : u' ';
  return out;
}

void EditMask::setText(const std::u16string& text) {
  for (Slot& s : slots_)
    if (!s.literal) s.ch = 0;
  // A text in display form (as long as the mask, literals in place) maps position by
  // position; otherwise the characters fill the input positions in order.
  bool displayForm = text.size() == slots_.size();
  // Length alone does not settle it: for the mask 00-00 the text "12345" has five characters but
  // no '-' in third place, so it is filled in order, giving 12-34 and dropping the 5.
  for (size_t k = 0; displayForm && k < slots_.size(); ++k)
    if (slots_[k].literal && text[k] != slots_[k].ch) displayForm = false;
  if (displayForm) {
    for (size_t k = 0; k < slots_.size(); ++k)
      if (!slots_[k].literal && text[k] != blank_ && fits(slots_[k], text[k])) slots_[k].ch = text[k];
  } else {
    size_t pos = nextInput(0);
    for (char16_t c : text) {
      if (pos >= slots_.size()) break;
      // A space or a misfit leaves its position empty but still uses it up. That lets "1 3 ",
      // which text() gives for 1_-3_ with save "0", return to the same positions.
      if (c != u' ' && c != blank_ && fits(slots_[pos], c)) slots_[pos].ch = c;
      pos = nextInput(pos + 1);
    }
  }
  refresh();
}

size_t EditMask::nextInput(size_t pos) const {
  while (pos < slots_.size() && slots_[pos].literal) ++pos;
  return pos;
}

size_t EditMask::prevInput(size_t pos) const {
  while (pos > 0) {
    --pos;
    if (!slots_[pos].literal) return pos;
  }
  return std::u16string::npos;
}

size_t EditMask::type(size_t pos, char16_t ch) {
  pos = nextInput(pos);
  if (pos >= slots_.size() || !fits(slots_[pos], ch)) return std::u16string::npos;
  slots_[pos].ch = ch;
  refresh();
  // For 00-00, typing at 1 returns 3, past the literal; after the last input position the result
  // is length().
  return nextInput(pos + 1);
}

size_t EditMask::backspace(size_t pos) {
  size_t p = prevInput(pos);
  if (p == std::u16string::npos) return 0;
  slots_[p].ch = 0;
  refresh();
  return p;
}

void EditMask::clear(size_t from, size_t to) {
  for (size_t k = from; k < to && k < slots_.size(); ++k)
    if (!slots_[k].literal) slots_[k].ch = 0;
  refresh();
}

bool EditMask::isEmpty() const {
  for (const Slot& s : slots_)
    if (!s.literal && s.ch) return false;
  return true;
}

bool EditMask::isComplete() const {
  // Empty optional positions do not count, so a mask without required ones is complete even while
  // isEmpty() holds.
  for (const Slot& s : slots_)
    if (!s.literal && s.required && !s.ch) return false;
  return true;
}

}  // namespace kw::ui
