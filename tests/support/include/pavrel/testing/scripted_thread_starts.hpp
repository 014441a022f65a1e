#pragma once
// The system's answers to thread starts as a test scripts them, for as long
// as the script lives: which starts are refused, and how many of the threads
// let start are still running, so that a test can see a request fail for
// want of a thread without exhausting the machine, and can wait until every
// thread it let start has ended.
//
// Only the starts asked on the threads the script is told to look at count
// and may be refused: by default every thread but the one that made the
// script (a test's viewer connects on the test's own thread, and its
// threads are the viewer's, not the host's). Every thread let start is
// counted while it runs, whichever thread asked.

#include <cstddef>
#include <functional>
#include <memory>
#include <thread>

#include "pavrel/base/io_error.hpp"

namespace pavrel::testing {

class ScriptedThreadStarts {
 public:
  enum class Starters {
    others,       // every thread but the one that made the script
    this_thread,  // only the thread that made the script
  };

  explicit ScriptedThreadStarts(Starters starters = Starters::others);
  // Gives the answers back to the system; threads still running count on.
  ~ScriptedThreadStarts();
  ScriptedThreadStarts(const ScriptedThreadStarts&) = delete;
  ScriptedThreadStarts& operator=(const ScriptedThreadStarts&) = delete;

  // Lets `after` more of the looked-at starts through, then refuses the next.
  void refuse_next(std::size_t after = 0);
  // From now on every nth looked-at start is refused (0: none is).
  void refuse_every(std::size_t n);

  // Called on the starting thread at each looked-at start (counted from 0)
  // once its answer is decided, before the start goes on: a test arms
  // there what should meet that thread next.
  void on_look(std::function<void(std::size_t look)> look);

  // The looked-at starts so far, and how many of them were refused.
  [[nodiscard]] std::size_t starts() const;
  [[nodiscard]] std::size_t refused() const;
  // The threads let start that have not yet ended.
  [[nodiscard]] std::size_t running() const;
  // Waits (at most a minute) until exactly n are running; gives whether
  // they were.
  bool wait_running(std::size_t n) const;

  // What a refused start gives: the system's words for a thread it would
  // not start.
  static IoError refusal();

  class Hook;

 private:
  std::shared_ptr<Hook> hook_;
};

}  // namespace pavrel::testing
