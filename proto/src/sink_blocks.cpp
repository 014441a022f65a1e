// Where sinks live: blocks of ended sinks are kept per thread and reused,
// since reading a message makes and ends many small sinks. Sanitized builds
// compile sink_blocks_plain.cpp instead, so that each sink is an allocation
// of its own and a use after its end is caught.

#include <array>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "json_sink.hpp"

namespace pavrel {
namespace {

// The blocks of ended sinks, by size, for the thread that ended them; a few
// of each size are kept (no more can be alive at once but for deeply nested
// values), the rest go back to the heap.
class SinkBlocks {
 public:
  SinkBlocks() = default;
  SinkBlocks(const SinkBlocks&) = delete;
  SinkBlocks& operator=(const SinkBlocks&) = delete;
  ~SinkBlocks() {
    for (Block*& head : free_) {
      while (head != nullptr) ::operator delete(std::exchange(head, head->next));
    }
  }

  static bool pooled(std::size_t size) { return size <= kGrain * kClasses; }

  void* take(std::size_t size) {
    const std::size_t index = class_of(size);
    Block*& head = free_[index];
    if (head == nullptr) return ::operator new((index + 1) * kGrain);
    --kept_[index];
    return std::exchange(head, head->next);
  }
  void give(void* p, std::size_t size) noexcept {
    const std::size_t index = class_of(size);
    if (kept_[index] == kKeep) return ::operator delete(p);
    ++kept_[index];
    free_[index] = new (p) Block{free_[index]};
  }

 private:
  struct Block {
    Block* next;
  };
  static constexpr std::size_t kGrain = 16;
  static constexpr std::size_t kClasses = 64;
  static constexpr std::uint8_t kKeep = 64;
  static std::size_t class_of(std::size_t size) { return (size + kGrain - 1) / kGrain - 1; }

  std::array<Block*, kClasses> free_{};
  std::array<std::uint8_t, kClasses> kept_{};
};

thread_local SinkBlocks t_sink_blocks;

}  // namespace

void* JsonSink::operator new(std::size_t size) {
  return SinkBlocks::pooled(size) ? t_sink_blocks.take(size) : ::operator new(size);
}

void JsonSink::operator delete(void* block, std::size_t size) noexcept {
  if (SinkBlocks::pooled(size)) t_sink_blocks.give(block, size);
  else ::operator delete(block);
}

}  // namespace pavrel
