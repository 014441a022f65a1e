#include "pavrel/app/command_pool.hpp"

#include <utility>

#include "pavrel/base/thread.hpp"

namespace pavrel::app {

CommandPool::CommandPool(std::size_t threads) {
  auto [sender, receiver] = make_channel<std::function<void()>>();
  tasks_.emplace(std::move(sender));
  next_.lock()->emplace(std::move(receiver));
  threads_.reserve(threads);
  // The program's own start-up.
  for (std::size_t i = 0; i < threads; ++i) threads_.push_back(start_thread([this] { run(); }));
}

CommandPool::~CommandPool() { close(); }

bool CommandPool::submit(std::function<void()> task) { return tasks_->send(std::move(task)); }

void CommandPool::close() {
  tasks_->close();
  for (auto& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
}

void CommandPool::run() {
  while (true) {
    auto task = next_.with([](std::optional<Receiver<std::function<void()>>>& next) { return (*next).recv(); });
    if (!task) return;
    (*task)();
  }
}

}  // namespace pavrel::app
