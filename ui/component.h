// The component model that every window of the library is built from, portable so that
// translation and layout rules can be tested without a window system.
//
// A component has a name, a type name with its ancestors ("TBitBtn" inherits "TButton"
// ...), an owner that frees it and that lists it among its components in creation order,
// and optionally a caption and a hint. Forms add a font. The Windows layer derives its
// controls from these classes and mirrors caption, hint and font into the real windows.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kw::ui {

class Component {
 public:
  // typeChain: the component's own type name first, then its ancestors' names.
  Component(Component* owner, std::string name, std::vector<std::string> typeChain);
  virtual ~Component();
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;

  const std::string& name() const { return name_; }
  const std::string& typeName() const { return typeChain_.front(); }
  bool inheritsFrom(std::string_view typeName) const;
  Component* owner() const { return owner_; }

  // Components this one owns, in creation order.
  const std::vector<Component*>& components() const { return owned_; }
  Component* findComponent(std::string_view name) const;

  virtual std::string caption() const { return caption_; }
  virtual void setCaption(const std::string& text) { caption_ = text; }
  virtual std::string hint() const { return hint_; }
  virtual void setHint(const std::string& text) { hint_ = text; }

 private:
  Component* owner_;
  std::string name_;
  std::vector<std::string> typeChain_;
  std::vector<Component*> owned_;
  std::string caption_;
  std::string hint_;
};

struct FontSpec {
  std::string name = "Arial";
  int charset = 1;     // DEFAULT_CHARSET
  int sizePoints = 9;  // at 96 pixels per inch: height in pixels = size * 96 / 72
  unsigned color = 0;  // 0x00BBGGRR
  bool bold = false;

  int heightPixels() const { return (sizePoints * 96 + 36) / 72; }
};

// A form: a top-level window with a caption and a font that its controls take.
class Form : public Component {
 public:
  Form(Component* owner, std::string name, std::vector<std::string> typeChain);

  virtual const FontSpec& font() const { return font_; }
  virtual void setFont(const FontSpec& font) { font_ = font; }

 private:
  FontSpec font_;
};

}  // namespace kw::ui
