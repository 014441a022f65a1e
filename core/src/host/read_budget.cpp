#include "pavrel/core/host/read_budget.hpp"

#include <algorithm>

namespace pavrel {

void ReadBudget::take(std::uint64_t n) {
  auto held = state_.lock();
  const auto may_pass = [&] {
    const Held& queued = held->queued;
    return held->closed || queued.items == 0 ||
           (queued.items < limit_.items && queued.bytes + n <= limit_.bytes);
  };
  if (!may_pass()) {
    ++held->waiting;
    changed_.wait(held.native(), may_pass);
    --held->waiting;
  }
  // Once the session has ended, what the reader still posts goes nowhere.
  if (held->closed) return;
  Held& queued = held->queued;
  ++queued.items;
  queued.bytes += n;
  held->most.items = std::max(held->most.items, queued.items);
  held->most.bytes = std::max(held->most.bytes, queued.bytes);
}

void ReadBudget::give_back(std::uint64_t n) {
  {
    auto held = state_.lock();
    Held& queued = held->queued;
    if (queued.items > 0) --queued.items;
    queued.bytes = queued.bytes < n ? 0 : queued.bytes - n;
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

Held ReadBudget::queued() { return state_.lock()->queued; }

Held ReadBudget::most() { return state_.lock()->most; }

std::size_t ReadBudget::waiting() { return state_.lock()->waiting; }

}  // namespace pavrel
