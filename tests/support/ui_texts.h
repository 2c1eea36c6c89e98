// Test helper: a language's texts for the life of a scope. The keys given read as given,
// any other as its built-in text; at the end of the scope the built-in texts are back.
#pragma once

#include <map>
#include <string>
#include <utility>

#include "base/ui_text.h"

namespace kw::testing {

class ScopedUiTexts {
 public:
  explicit ScopedUiTexts(std::map<std::string, std::string> texts) {
    SetUiTextSource([texts = std::move(texts)](const std::string& key) -> std::string {
      auto it = texts.find(key);
      return it == texts.end() ? std::string() : it->second;
    });
  }
  ScopedUiTexts(const ScopedUiTexts&) = delete;
  ScopedUiTexts& operator=(const ScopedUiTexts&) = delete;
  ~ScopedUiTexts() { SetUiTextSource({}); }
};

}  // namespace kw::testing
