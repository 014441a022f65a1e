// Media Foundation's start and the input samples, on Wine's own Media
// Foundation.

#include "pavrel/windows/win32/media_foundation.hpp"

#include <mfapi.h>
#include <mfidl.h>

#include <gtest/gtest.h>

#include "pavrel/base/bytes.hpp"
#include "pavrel/windows/win32/com_init.hpp"

namespace pavrel::win::media_foundation_test {
namespace {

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

}  // namespace
}  // namespace pavrel::win::media_foundation_test
