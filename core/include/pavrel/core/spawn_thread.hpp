#pragma once
// Starting a thread the system cannot give is not a failure any caller can
// recover from: the program ends with "failed to spawn thread".

#include <system_error>
#include <thread>
#include <utility>

namespace pavrel {

[[noreturn]] void thread_spawn_failed() noexcept;

template <class F, class... Args>
std::thread spawn_thread(F&& f, Args&&... args) {
  try {
    return std::thread(std::forward<F>(f), std::forward<Args>(args)...);
  } catch (const std::system_error&) {
    thread_spawn_failed();
  }
}

}  // namespace pavrel
