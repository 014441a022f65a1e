// Windows' H.264 encoder on this system: Wine 8 has none, so its creation
// is tested for its failure text.

#include "pavrel/windows/win32/mf_h264_encoder.hpp"

#include <gtest/gtest.h>

namespace pavrel::win::mf_h264_encoder_test {
namespace {

TEST(H264EncoderOnThisSystem, MadeOrRefusedWithItsText) {
  auto encoder = create_h264_encoder(640, 480, 3'000'000);
  if (encoder) GTEST_SKIP() << "this system has an H.264 encoder; Wine 8 has none";
  EXPECT_EQ(encoder.error(), "Windows' H.264 encoder isn't available: 0x80040154");
}

}  // namespace
}  // namespace pavrel::win::mf_h264_encoder_test
