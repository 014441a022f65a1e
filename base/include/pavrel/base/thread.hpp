#pragma once
// Starting a thread. A thread that cannot be started leaves the program
// without the worker it counted on, with no way to recover, so it ends the
// program with one fixed message rather than throwing out of whatever asked.

#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

namespace pavrel {

[[noreturn]] void thread_start_failed() noexcept;

template <class F, class... Args>
std::thread start_thread(F&& f, Args&&... args) {
  try {
    return std::thread(std::forward<F>(f), std::forward<Args>(args)...);
  } catch (const std::system_error&) {
    thread_start_failed();
  }
}

// Starts a thread, or gives nothing when the system cannot start one: for a
// worker whose failure to start can be told to whoever asked for it (a
// viewer's stream among many) rather than ending the program.
template <class F, class... Args>
std::optional<std::thread> try_start_thread(F&& f, Args&&... args) {
  try {
    return std::thread(std::forward<F>(f), std::forward<Args>(args)...);
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

// Starts a thread that nobody joins; it ends on its own.
template <class F, class... Args>
void start_detached(F&& f, Args&&... args) {
  start_thread(std::forward<F>(f), std::forward<Args>(args)...).detach();
}

}  // namespace pavrel
