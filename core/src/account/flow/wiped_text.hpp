#pragma once
// A session token held only as long as a step needs it, wiped afterwards.

#include <sodium.h>

#include <string>
#include <utility>

namespace pavrel {

class WipedToken {
 public:
  explicit WipedToken(std::string text) : text_(std::move(text)) {}
  WipedToken(const WipedToken&) = delete;
  WipedToken& operator=(const WipedToken&) = delete;
  ~WipedToken() { sodium_memzero(text_.data(), text_.size()); }
  [[nodiscard]] const std::string& text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace pavrel
