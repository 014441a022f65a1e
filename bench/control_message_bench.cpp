// Encoding and decoding the messages that dominate a connection: a full
// window list and input events.

#include <benchmark/benchmark.h>

#include "pavrel/proto/control_message.hpp"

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
void BM_DecodeInput(benchmark::State& state) { decode(state, input()); }

BENCHMARK(BM_EncodeWindowList);
BENCHMARK(BM_DecodeWindowList);
BENCHMARK(BM_EncodeInput);
BENCHMARK(BM_DecodeInput);

}  // namespace
