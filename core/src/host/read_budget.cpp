#include "pavrel/core/host/read_budget.hpp"

namespace pavrel {

void ReadBudget::take(std::uint64_t n) {
  auto held = state_.lock();
  changed_.wait(held.native(), [&] {
    return held->closed || held->queued == 0 || held->queued + n <= kReadBudgetLimit;
  });
  held->queued += n;
}

void ReadBudget::give_back(std::uint64_t n) {
  {
    auto held = state_.lock();
    held->queued = held->queued < n ? 0 : held->queued - n;
  }
  changed_.notify_all();
}

void ReadBudget::close() {
  {
    auto held = state_.lock();
    held->closed = true;
  }
  changed_.notify_all();
}

std::uint64_t ReadBudget::queued() { return state_.lock()->queued; }

}  // namespace pavrel
