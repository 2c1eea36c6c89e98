/*
 * Keeps the ownership tree: a component enters its owner's list when constructed, leaves it when
 * destroyed, and deletes what it still owns.
 */
#include "ui/component.h"

#include <algorithm>

namespace kw::ui {

Component::Component(Component* owner, std::string name, std::vector<std::string> typeChain)
    : owner_(owner), name_(std::move(name)), typeChain_(std::move(typeChain)) {
  // typeName() takes the front of the chain, which must therefore not be empty.
  if (typeChain_.empty()) typeChain_.push_back("TComponent");
  if (owner_) owner_->owned_.push_back(this);
}

Component::~Component() {
  // Free owned components last-created first, then leave the owner's list.
  while (!owned_.empty()) {
    Component* child = owned_.back();
    // With its owner cleared, the child's destructor does not touch the list being emptied here.
    child->owner_ = nullptr;
    owned_.pop_back();
    delete child;
  }
  if (owner_) {
    auto& list = owner_->owned_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
}

bool Component::inheritsFrom(std::string_view typeName) const {
  for (const auto& t : typeChain_)
    if (t == typeName) return true;
  return false;
}

Component* Component::findComponent(std::string_view name) const {
  // Searches direct children only; of equal names the first created is found.
  for (Component* c : owned_)
    if (c->name() == name) return c;
  return nullptr;
}

Form::Form(Component* owner, std::string name, std::vector<std::string> typeChain)
    : Component(owner, std::move(name), std::move(typeChain)) {}

}  // namespace kw::ui
