// Windows' H.264 encoder on this system: made where Media Foundation lists
// it (asked of the system here, not through the program), else refused with
// its text (Wine 8 lists none).

#include "pavrel/windows/win32/mf_h264_encoder.hpp"

#include <gtest/gtest.h>

#include "pavrel/testing/win32/system_abilities.hpp"

namespace pavrel::win::mf_h264_encoder_test {
namespace {

TEST(H264EncoderOnThisSystem, MadeOrRefusedWithItsText) {
  const bool listed = testing::system_lists_h264_encoder();
  auto encoder = create_h264_encoder(640, 480, 3'000'000);
  if (listed) {
    EXPECT_TRUE(encoder.has_value()) << "the system lists its H.264 encoder, the program made none: "
                                     << encoder.error();
    return;
  }
  ASSERT_FALSE(encoder.has_value()) << "an encoder made where the system lists none";
  EXPECT_EQ(encoder.error(), "Windows' H.264 encoder isn't available: 0x80040154");
}

}  // namespace
}  // namespace pavrel::win::mf_h264_encoder_test
