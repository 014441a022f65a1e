#pragma once
// The threads on which the page commands that may wait run: four, so that
// two account steps waiting on the service still leave the pages' polls of
// the status and the picker served. Tasks run in the order given, as
// threads come free; closing runs what is queued, then joins every thread.

#include <cstddef>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "pavrel/base/guarded.hpp"
#include "pavrel/base/queue.hpp"

namespace pavrel::app {

inline constexpr std::size_t kCommandThreads = 4;

class CommandPool {
 public:
  explicit CommandPool(std::size_t threads = kCommandThreads);
  ~CommandPool();
  CommandPool(const CommandPool&) = delete;
  CommandPool& operator=(const CommandPool&) = delete;

  // False once the pool is closed; the task is then dropped.
  bool submit(std::function<void()> task);
  // Runs what is queued, then joins the threads; later calls do nothing.
  void close();

 private:
  void run();

  std::optional<Sender<std::function<void()>>> tasks_;
  // One thread at a time waits for the next task; the others are busy or
  // wait their turn here.
  Guarded<std::optional<Receiver<std::function<void()>>>> next_{"pool"};
  std::vector<std::thread> threads_;
};

}  // namespace pavrel::app
