#pragma once
// Holds a session up in the scripted platform at the first call of one
// operation, until the test lets it go. A row declares it before its host
// (or whatever runs the hook), so that it outlives every thread that may
// wait in it, and lets it go by its guard on every way out of the row, so
// that no stop and no join waits for a thread parked in it.

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace pavrel::testing {

class PlatformHold {
 public:
  explicit PlatformHold(std::string operation) : operation_(std::move(operation)) {}
  PlatformHold(const PlatformHold&) = delete;
  PlatformHold& operator=(const PlatformHold&) = delete;

  // The hook to give the platform (set_on_call): the first call of the
  // operation waits in it until let_go.
  std::function<void(std::string_view)> hook();
  // Once a call waits in the hook; a failure naming the operation once the
  // patience ran out.
  ::testing::AssertionResult held_up();
  // Lets the waiting call go on, and every later one pass.
  void let_go();

  // Lets the hold go as it leaves scope: declared after what a parked call
  // would keep from ending (a stop, a joined thread).
  struct Guard {
    PlatformHold& hold;
    ~Guard() { hold.let_go(); }
  };

 private:
  const std::string operation_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool armed_ = true;
  bool held_up_ = false;
  bool let_go_ = false;
};

}  // namespace pavrel::testing
