#pragma once
// Where the app finds the program's Shell from every thread: empty until
// the setup hook fills it, once.

#include <atomic>
#include <memory>

#include "pavrel/app/shell.hpp"

namespace pavrel::app {

// Set once by the setup hook; empty before.
class ShellCell {
 public:
  // Only the first fill counts.
  void fill(const std::shared_ptr<Shell>& shell);
  [[nodiscard]] std::shared_ptr<Shell> get() const { return shell_.load(); }

 private:
  std::atomic<std::shared_ptr<Shell>> shell_;
};

}  // namespace pavrel::app
