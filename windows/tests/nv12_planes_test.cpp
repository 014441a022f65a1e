#include "pavrel/windows/nv12_planes.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "pavrel/core/pixels.hpp"

namespace pavrel::win::nv12_planes_test {
namespace {

struct Case {
  const char* name;
  std::size_t length;
  std::optional<std::int32_t> pitch;
  std::size_t first_line;
  std::uint32_t stride, rows, width, height;
  // Expected planes as offsets from the buffer's start; none: refused.
  std::optional<std::size_t> luma_at, luma_size, chroma_at, chroma_size, step;
};

TEST(Nv12Planes, FindsThePlanesOnlyWhenEveryRowReadLiesInside) {
  const std::optional<std::size_t> no;
  const Case cases[] = {
      // Plain buffers: luma of rows × stride, chroma the rest.
      {"plain, exact", 16 * 8 * 3 / 2, no, 0, 16, 8, 16, 8, 0, 128, 128, 64, 16},
      {"plain, padded rows", 32 * 8 * 3 / 2, no, 0, 32, 8, 16, 8, 0, 256, 256, 128, 32},
      {"plain, cropped picture", 16 * 8 * 3 / 2, no, 0, 16, 8, 10, 6, 0, 128, 128, 64, 16},
      {"plain, chroma's last row just whole", 128 + 3 * 16 + 16, no, 0, 16, 8, 16, 8, 0, 128, 128, 64, 16},
      {"plain, chroma's last row short by one", 128 + 3 * 16 + 15, no, 0, 16, 8, 16, 8, no, no, no, no, no},
      {"plain, odd width needs its last pair", 128 + 3 * 16 + 16, no, 0, 16, 8, 15, 8, 0, 128, 128, 64, 16},
      {"plain, odd width short of its last pair", 128 + 3 * 16 + 15, no, 0, 16, 8, 15, 8, no, no, no, no, no},
      {"plain, luma only", 128, no, 0, 16, 8, 16, 8, no, no, no, no, no},
      {"plain, short luma", 100, no, 0, 16, 8, 16, 8, no, no, no, no, no},
      {"plain, empty", 0, no, 0, 16, 8, 16, 8, no, no, no, no, no},
      {"plain, stride below the width", 16 * 8 * 3 / 2, no, 0, 8, 16, 16, 8, no, no, no, no, no},
      {"plain, stride of 0", 64, no, 0, 0, 8, 16, 8, no, no, no, no, no},
      {"plain, picture taller than the output", 16 * 8 * 3 / 2, no, 0, 16, 8, 16, 9, no, no, no, no, no},
      {"width 0", 16 * 8 * 3 / 2, no, 0, 16, 8, 0, 8, no, no, no, no, no},
      {"height 0", 16 * 8 * 3 / 2, no, 0, 16, 8, 16, 0, no, no, no, no, no},
      {"huge geometry", 64, no, 0, 0xFFFF'FFFF, 0xFFFF'FFFF, 0xFFFF'FFFF, 0xFFFF'FFFF, no, no, no, no, no},
      // Two-dimensional buffers: from scan line 0 with the pitch; the stride
      // from the output type is not used.
      {"2-D, exact", 32 * 8 * 3 / 2, 32, 0, 16, 8, 16, 8, 0, 256, 256, 128, 32},
      {"2-D, scan line 0 inside", 40 + 32 * 8 * 3 / 2, 32, 40, 16, 8, 16, 8, 40, 256, 296, 128, 32},
      {"2-D, chroma's last row short", 40 + 256 + 3 * 32 + 15, 32, 40, 16, 8, 16, 8, no, no, no, no, no},
      {"2-D, chroma's last row just whole", 40 + 256 + 3 * 32 + 16, 32, 40, 16, 8, 16, 8, 40, 256, 296, 112, 32},
      {"2-D, scan line 0 past the end", 100, 32, 101, 16, 8, 16, 8, no, no, no, no, no},
      {"2-D, negative pitch", 32 * 8 * 3 / 2, -32, 0, 16, 8, 16, 8, no, no, no, no, no},
      {"2-D, pitch below the width", 32 * 8 * 3 / 2, 15, 0, 16, 8, 16, 8, no, no, no, no, no},
      {"2-D, pitch of 0", 32 * 8 * 3 / 2, 0, 0, 16, 8, 16, 8, no, no, no, no, no},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes buffer(c.length, 0x80);
    const OutputView view{buffer, c.pitch, c.first_line};
    const auto planes = nv12_planes(view, c.stride, c.rows, c.width, c.height);
    ASSERT_EQ(planes.has_value(), c.luma_at.has_value());
    if (!planes) continue;
    EXPECT_EQ(planes->luma.data() - buffer.data(), static_cast<std::ptrdiff_t>(*c.luma_at));
    EXPECT_EQ(planes->luma.size(), *c.luma_size);
    EXPECT_EQ(planes->chroma.data() - buffer.data(), static_cast<std::ptrdiff_t>(*c.chroma_at));
    EXPECT_EQ(planes->chroma.size(), *c.chroma_size);
    EXPECT_EQ(planes->luma_stride, *c.step);
    EXPECT_EQ(planes->chroma_stride, *c.step);
    // What is given converts whole.
    Bytes out;
    EXPECT_TRUE(nv12_to_bgra(out, c.width, c.height, planes->luma, planes->luma_stride, planes->chroma,
                             planes->chroma_stride));
  }
}

}  // namespace
}  // namespace pavrel::win::nv12_planes_test
