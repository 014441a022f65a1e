// Encoding and decoding the messages that dominate a connection: a full
// window list and input events; and the memory a decode takes at its peak
// against the size of the text, for a message of many tiny values.

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <string>

#include "in_turns.hpp"
#include "pavrel/proto/control_message.hpp"

namespace {

// Live and peak bytes of the allocations made while a benchmark counts
// them, so that it can report the most memory a decode held at once. Only
// the peak benchmarks count: the others time the plain allocator, as the
// program runs it, not the counting's atomic steps.
std::atomic<bool> g_counting{false};
std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_peak{0};

// The front of every block: its size, and whether it was counted, so that
// freeing it takes back exactly what was counted.
struct BlockHead {
  std::size_t size;
  bool counted;
};
static_assert(sizeof(BlockHead) <= sizeof(std::max_align_t));

void* counted_alloc(std::size_t size) {
  auto* block = static_cast<BlockHead*>(std::malloc(size + sizeof(std::max_align_t)));
  if (block == nullptr) throw std::bad_alloc();
  block->size = size;
  block->counted = g_counting.load(std::memory_order_relaxed);
  if (block->counted) {
    const std::size_t live = g_live.fetch_add(size) + size;
    std::size_t peak = g_peak.load();
    while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
    }
  }
  return reinterpret_cast<char*>(block) + sizeof(std::max_align_t);
}

void counted_free(void* p) {
  if (p == nullptr) return;
  auto* block = reinterpret_cast<BlockHead*>(static_cast<char*>(p) - sizeof(std::max_align_t));
  if (block->counted) g_live.fetch_sub(block->size);
  std::free(block);
}

}  // namespace

void* operator new(std::size_t size) { return counted_alloc(size); }
void* operator new[](std::size_t size) { return counted_alloc(size); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }

namespace {

pavrel::ControlMessage window_list() {
  pavrel::ControlMessage::WindowList list;
  for (std::uint32_t i = 0; i < 50; ++i) {
    list.windows.push_back(pavrel::RemoteWindow{
        .id = 0x10000 + i * 4,
        .title = "Document " + std::to_string(i) + " \xE2\x80\x94 Editor",
        .appName = "Editor",
        .bundleID = "C:\\Program Files\\Editor\\editor.exe",
        .pid = static_cast<std::int32_t>(4000 + i),
        .frame = pavrel::Rect{100.0 + i, 80.5 + i, 1280, 720.25},
        .layer = i % 7 == 0 ? 3 : 0,
        .isOnScreen = i % 3 != 0,
        .isOnOtherSpace = false,
    });
  }
  return list;
}

pavrel::ControlMessage input() {
  return pavrel::ControlMessage::Input{
      7, pavrel::InputEvent::MouseDown{pavrel::MouseButton::Left, pavrel::Point{412.5, 96.25}, 1,
                                       pavrel::Modifiers{pavrel::Modifiers::Shift}}};
}

void encode(benchmark::State& state, const pavrel::ControlMessage& message) {
  for (auto _ : state) benchmark::DoNotOptimize(pavrel::encode_control_message(message));
}

void decode(benchmark::State& state, const pavrel::ControlMessage& message) {
  const pavrel::Bytes text = pavrel::encode_control_message(message);
  for (auto _ : state) benchmark::DoNotOptimize(pavrel::decode_control_message(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_EncodeWindowList(benchmark::State& state) { encode(state, window_list()); }
void BM_DecodeWindowList(benchmark::State& state) { decode(state, window_list()); }
void BM_EncodeInput(benchmark::State& state) { encode(state, input()); }

// The limit the window list's decode is measured against: nlohmann's SAX
// parse of the same text into a handler that keeps nothing (the goal: the
// decode at least 3 times as fast).
struct EmptyHandler {
  using json = nlohmann::json;
  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(json::number_integer_t) { return true; }
  bool number_unsigned(json::number_unsigned_t) { return true; }
  bool number_float(json::number_float_t, const json::string_t&) { return true; }
  bool string(json::string_t&) { return true; }
  bool binary(json::binary_t&) { return true; }
  bool start_object(std::size_t) { return true; }
  bool end_object() { return true; }
  bool start_array(std::size_t) { return true; }
  bool end_array() { return true; }
  bool key(json::string_t&) { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }
};

bool sax_parse_keeping_nothing(const pavrel::Bytes& text) {
  EmptyHandler handler;
  return nlohmann::json::sax_parse(text.begin(), text.end(), &handler);
}

void BM_SaxWindowListEmptyHandler(benchmark::State& state) {
  const pavrel::Bytes text = pavrel::encode_control_message(window_list());
  for (auto _ : state) benchmark::DoNotOptimize(sax_parse_keeping_nothing(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
void BM_DecodeInput(benchmark::State& state) { decode(state, input()); }

// The decode and its limit in turns, one of each per iteration, so that
// both meet the same speed of the machine: timed apart, in runs of their
// own, their ratio moved by a tenth between runs as the machine's speed
// drifted. The counter is the limit's time over the decode's.
void BM_DecodeWindowListVsSax(benchmark::State& state) {
  const pavrel::Bytes text = pavrel::encode_control_message(window_list());
  pavrel::bench::TimesInTurns times;
  for (auto _ : state) {
    const auto took = times.time_ours([&] { benchmark::DoNotOptimize(pavrel::decode_control_message(text)); });
    times.time_limit([&] { benchmark::DoNotOptimize(sax_parse_keeping_nothing(text)); });
    state.SetIterationTime(std::chrono::duration<double>(took).count());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  times.report(state, "speed_vs_sax");
}

// {"zz":[{},{},...]}, {"windowList":{"_0":[{},{},...]}} and
// {"input":{"streamID":1,"event":{"zz":[[],[],...]}}}: texts of many tiny
// values nobody reads. The counter is the peak memory of one decode over
// the text's size.
std::string many_tiny_values(const std::string& head, const std::string& tail, const char* value) {
  std::string text = head;
  for (int i = 0; i < 1'000'000; ++i) {
    if (i > 0) text += ',';
    text += value;
  }
  return text + tail;
}

void peak_memory(benchmark::State& state, const std::string& text) {
  const pavrel::Bytes bytes(text.begin(), text.end());
  double ratio = 0;
  for (auto _ : state) {
    g_live.store(0);
    g_peak.store(0);
    g_counting.store(true);
    benchmark::DoNotOptimize(pavrel::decode_control_message(bytes));
    g_counting.store(false);
    ratio = static_cast<double>(g_peak.load()) / static_cast<double>(bytes.size());
  }
  state.counters["peak_memory_per_text_byte"] = ratio;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void BM_DecodePeakUnknownKind(benchmark::State& state) {
  peak_memory(state, many_tiny_values(R"({"zz":[)", "]}", "{}"));
}
void BM_DecodePeakWrongElements(benchmark::State& state) {
  peak_memory(state, many_tiny_values(R"({"windowList":{"_0":[)", "]}}", "{}"));
}
void BM_DecodePeakUnknownVariant(benchmark::State& state) {
  peak_memory(state, many_tiny_values(R"({"input":{"streamID":1,"event":{"zz":[)", "]}}}", "[]"));
}

BENCHMARK(BM_EncodeWindowList);
BENCHMARK(BM_DecodeWindowList);
BENCHMARK(BM_SaxWindowListEmptyHandler);
BENCHMARK(BM_DecodeWindowListVsSax)->UseManualTime();
BENCHMARK(BM_EncodeInput);
BENCHMARK(BM_DecodeInput);
BENCHMARK(BM_DecodePeakUnknownKind)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePeakWrongElements)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePeakUnknownVariant)->Unit(benchmark::kMillisecond);

}  // namespace
