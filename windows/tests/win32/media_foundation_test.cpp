// Media Foundation's start and the input samples, on Wine's own Media
// Foundation.

#include "pavrel/windows/win32/media_foundation.hpp"

#include <mfapi.h>
#include <mfidl.h>

#include <mferror.h>

#include <gtest/gtest.h>

#include <functional>

#include "pavrel/base/bytes.hpp"
#include "pavrel/testing/win32/scripted_media_foundation.hpp"
#include "pavrel/testing/win32/sound_fixture.hpp"
#include "pavrel/windows/error_message.hpp"
#include "pavrel/windows/win32/com_init.hpp"

namespace pavrel::win::media_foundation_test {
namespace {

using testing::ScriptedMediaFoundation;

// The system's text for the code, else the code in hexadecimal.
std::string text(HRESULT code) {
  const std::string system = testing::format_message(static_cast<DWORD>(code));
  return system.empty() ? hex_code(static_cast<std::uint32_t>(code)) : system;
}

TEST(MediaFoundation, StartsOnceAndStaysStarted) {
  init_com();
  EXPECT_TRUE(start_media_foundation().has_value());
  EXPECT_TRUE(start_media_foundation().has_value());
}

TEST(MakeInputSample, ACopyTimedAsItsPicture) {
  init_com();
  ASSERT_TRUE(start_media_foundation().has_value());
  struct Case {
    std::uint64_t index;
    std::size_t size;
    LONGLONG time;
  } const cases[] = {{0, 12, 0}, {1, 1, 166'667}, {9, 4096, 1'500'003}, {3, 0, 500'001}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    Bytes bytes(c.size);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i + c.index);
    auto sample = make_input_sample(bytes, c.index);
    ASSERT_TRUE(sample.has_value()) << sample.error();
    LONGLONG time = -1;
    LONGLONG duration = -1;
    DWORD buffers = 0;
    EXPECT_EQ((*sample)->GetSampleTime(&time), S_OK);
    EXPECT_EQ((*sample)->GetSampleDuration(&duration), S_OK);
    EXPECT_EQ((*sample)->GetBufferCount(&buffers), S_OK);
    EXPECT_EQ(time, c.time);
    EXPECT_EQ(duration, 166'667);
    EXPECT_EQ(buffers, 1u);
    ComPtr<IMFMediaBuffer> buffer;
    ASSERT_EQ((*sample)->GetBufferByIndex(0, buffer.out()), S_OK);
    BYTE* data = nullptr;
    DWORD length = 0;
    ASSERT_EQ(buffer->Lock(&data, nullptr, &length), S_OK);
    EXPECT_EQ(Bytes(data, data + length), bytes);
    buffer->Unlock();
  }
}

TEST(MediaFoundation, AStartThatFailedIsKeptAndNeverTriedAgain) {
  ScriptedMediaFoundation media;
  media.startup_fails = E_NOTIMPL;
  const MediaFoundationCalls calls = media.calls();
  StartOnce once;
  for (int call = 0; call < 2; ++call) {
    auto started = start_media_foundation_with(once, calls);
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error(), text(E_NOTIMPL));
  }
  EXPECT_EQ(media.startups, 1);
}

// Each step of making a sample refused, and sizes a sample can't hold. The
// sizes of 4 GiB and more are spans over address space that is reserved
// and never committed: no such memory is needed, and nothing may read it.
TEST(MakeInputSample, EachFailingStepHasItsTextAndHoldsNothing) {
  init_com();
  ASSERT_TRUE(start_media_foundation().has_value());
  constexpr std::size_t k4GiB = std::size_t{1} << 32;
  using Script = std::function<void(ScriptedMediaFoundation&)>;
  const auto on_buffer = [](std::function<void(testing::ScriptedMediaBuffer&)> script) -> Script {
    return [script](ScriptedMediaFoundation& m) {
      m.script_buffer = [script](int, testing::ScriptedMediaBuffer& b) { script(b); };
    };
  };
  const auto on_sample = [](std::function<void(testing::SampleScript&)> script) -> Script {
    return [script](ScriptedMediaFoundation& m) {
      m.script_sample = [script](int, testing::ScriptedSample& s) { script(s.script); };
    };
  };
  struct Case {
    const char* what;
    std::size_t size;
    Script script;
    std::string expected;
    int buffers_asked, samples_asked;
  } const cases[] = {
      {"the memory buffer", 12, [](ScriptedMediaFoundation& m) { m.buffer_refused = {1, E_OUTOFMEMORY}; },
       text(E_OUTOFMEMORY), 1, 0},
      {"its lock", 12, on_buffer([](testing::ScriptedMediaBuffer& b) { b.lock_fails = MF_E_INVALIDREQUEST; }),
       text(MF_E_INVALIDREQUEST), 1, 0},
      {"its length", 12, on_buffer([](testing::ScriptedMediaBuffer& b) { b.set_length_fails = E_INVALIDARG; }),
       text(E_INVALIDARG), 1, 0},
      {"the sample", 12, [](ScriptedMediaFoundation& m) { m.sample_refused = {1, E_OUTOFMEMORY}; },
       text(E_OUTOFMEMORY), 1, 1},
      {"the buffer put in it", 12, on_sample([](testing::SampleScript& s) { s.add_buffer = E_INVALIDARG; }),
       text(E_INVALIDARG), 1, 1},
      {"its time", 12, on_sample([](testing::SampleScript& s) { s.set_time = E_UNEXPECTED; }), text(E_UNEXPECTED),
       1, 1},
      {"its duration", 12, on_sample([](testing::SampleScript& s) { s.set_duration = E_UNEXPECTED; }),
       text(E_UNEXPECTED), 1, 1},
      {"4 GiB - 1 bytes go on to the buffer", k4GiB - 1,
       [](ScriptedMediaFoundation& m) { m.buffer_refused = {1, E_OUTOFMEMORY}; }, text(E_OUTOFMEMORY), 1, 0},
      {"4 GiB: more than a sample holds", k4GiB, [](ScriptedMediaFoundation&) {}, text(E_INVALIDARG), 0, 0},
      {"4 GiB and a byte", k4GiB + 1, [](ScriptedMediaFoundation&) {}, text(E_INVALIDARG), 0, 0},
  };
  void* reserved = VirtualAlloc(nullptr, k4GiB + 1, MEM_RESERVE, PAGE_NOACCESS);
  ASSERT_NE(reserved, nullptr);
  const Bytes small(12, 0x5A);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedMediaFoundation media;
    c.script(media);
    const auto* data = c.size > small.size() ? static_cast<const std::uint8_t*>(reserved) : small.data();
    auto sample = make_input_sample(std::span<const std::uint8_t>(data, c.size), 3, media.calls());
    ASSERT_FALSE(sample.has_value());
    EXPECT_EQ(sample.error(), c.expected);
    EXPECT_EQ(media.buffer_calls, c.buffers_asked);
    EXPECT_EQ(media.sample_calls, c.samples_asked);
    EXPECT_EQ(media.still_held(), std::vector<std::string>{}) << "every sample and buffer given back, none locked";
  }
  VirtualFree(reserved, 0, MEM_RELEASE);
}

}  // namespace
}  // namespace pavrel::win::media_foundation_test
