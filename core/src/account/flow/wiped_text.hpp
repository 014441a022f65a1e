#pragma once
// A secret text (a session token, a typed code) held only as long as a step
// needs it, wiped afterwards.

#include <sodium.h>

#include <string>
#include <utility>

namespace pavrel {

class WipedText {
 public:
  explicit WipedText(std::string text) : text_(std::move(text)) {}
  WipedText(const WipedText&) = delete;
  WipedText& operator=(const WipedText&) = delete;
  ~WipedText() { sodium_memzero(text_.data(), text_.size()); }
  [[nodiscard]] const std::string& text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace pavrel
