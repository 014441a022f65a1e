#include "pavrel/windows/key_codes.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

namespace pavrel::win::key_codes_test {
namespace {

// The keyboard table as a reader of a key chart writes it: a first usage and
// the scan codes of the consecutive usages from there.
struct Run {
  std::uint16_t first;
  std::vector<std::uint16_t> scans;
  bool extended;
};

const std::vector<Run> kChart = {
    {4, {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
         0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C}, false},
    {30, {0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B}, false},
    {40, {0x1C, 0x01, 0x0E, 0x0F, 0x39}, false},
    {45, {0x0C, 0x0D, 0x1A, 0x1B, 0x2B, 0x2B}, false},
    {51, {0x27, 0x28, 0x29, 0x33, 0x34, 0x35}, false},
    {57, {0x3A}, false},
    {58, {0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44}, false},
    {68, {0x57, 0x58}, false},
    {70, {0x37}, true},
    {71, {0x46}, false},
    {73, {0x52, 0x47, 0x49, 0x53, 0x4F, 0x51, 0x4D, 0x4B, 0x50, 0x48}, true},
    {83, {0x45}, false},
    {84, {0x35}, true},
    {85, {0x37, 0x4A, 0x4E}, false},
    {88, {0x1C}, true},
    {89, {0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49, 0x52, 0x53}, false},
    {100, {0x56}, false},
    {101, {0x5D}, true},
    {103, {0x59}, false},
    {104, {0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E}, false},
    {115, {0x76}, false},
    {127, {0x20, 0x30, 0x2E}, true},
    {133, {0x7E}, false},
    {135, {0x73, 0x70, 0x7D, 0x79, 0x7B}, false},
    {224, {0x1D, 0x2A, 0x38}, false},
    {227, {0x5B}, true},
    {228, {0x1D}, true},
    {229, {0x36}, false},
    {230, {0x38, 0x5C}, true},
};

std::map<std::uint16_t, ScanCode> chart() {
  std::map<std::uint16_t, ScanCode> out;
  for (const Run& run : kChart) {
    for (std::size_t i = 0; i < run.scans.size(); ++i) {
      out[static_cast<std::uint16_t>(run.first + i)] = ScanCode{run.scans[i], run.extended};
    }
  }
  return out;
}

TEST(KeyCodes, EveryUsageAnswersAsTheChartSays) {
  const auto expected = chart();
  ASSERT_EQ(expected.size(), 127u);
  // All 65,536 usages: the charted ones give their code, every other one
  // (0 to 3, Pause, the gaps, the reserved ranges, anything above 255) none.
  for (std::uint32_t usage = 0; usage <= 0xFFFF; ++usage) {
    const auto got = hid_usage_to_scan_code(static_cast<std::uint16_t>(usage));
    const auto want = expected.find(static_cast<std::uint16_t>(usage));
    if (want == expected.end()) {
      EXPECT_FALSE(got.has_value()) << "usage " << usage;
    } else {
      ASSERT_TRUE(got.has_value()) << "usage " << usage;
      EXPECT_EQ(*got, want->second) << "usage " << usage;
    }
  }
}

TEST(KeyCodes, UnchartedUsagesGiveNone) {
  for (std::uint16_t usage : {0, 1, 2, 3, 72, 102, 116, 126, 130, 132, 134, 140, 223, 232, 255, 256, 0x1E04, 0xFFFF}) {
    EXPECT_FALSE(hid_usage_to_scan_code(usage).has_value()) << usage;
  }
}

TEST(KeyCodes, ScanCodesReadBack) {
  struct Case {
    std::uint16_t scan;
    bool extended;
    std::optional<std::uint16_t> usage;
  };
  const Case cases[] = {
      {0x1C, true, 88},   // keypad Enter
      {0x1C, false, 40},  // Enter
      {0x45, false, 83},  // Num Lock, as charted
      {0x45, true, 83},   // Num Lock, as many keyboards report it
      {0x2B, false, 49},  // shared by \ and the non-US #: the lower wins
      {0x1D, true, 228},  // right Control
      {0x1D, false, 224},
      {0x4F, false, 89},  // keypad 1 rather than End
      {0x4F, true, 77},   // End
      {0x20, true, 127},  // Mute, not D
      {0x20, false, 7},   // D
      {0x00, false, std::nullopt},
      {0x00, true, std::nullopt},
      {0x1E, true, std::nullopt},  // no extended A
      {0x7F, false, std::nullopt},
      {0xE01C, false, std::nullopt},  // a prefixed code is not a make code
      {0x11C, true, std::nullopt},
      {0xFFFF, true, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scan_code_to_hid_usage(c.scan, c.extended), c.usage) << std::hex << c.scan << " ext " << c.extended;
  }
}

TEST(KeyCodes, BothDirectionsAgree) {
  // Every usage with a code reads back as itself, or as the lower usage
  // that shares its code.
  for (std::uint32_t usage = 0; usage < 256; ++usage) {
    const auto code = hid_usage_to_scan_code(static_cast<std::uint16_t>(usage));
    if (!code) continue;
    const auto back = scan_code_to_hid_usage(code->code, code->extended);
    ASSERT_TRUE(back.has_value()) << usage;
    EXPECT_LE(*back, usage);
    EXPECT_EQ(hid_usage_to_scan_code(*back), code) << usage;
  }
  // Every scan code that answers names a usage typing that very code (Num
  // Lock's extended form aside).
  for (std::uint32_t scan = 0; scan <= 0xFFFF; ++scan) {
    for (bool extended : {false, true}) {
      const auto usage = scan_code_to_hid_usage(static_cast<std::uint16_t>(scan), extended);
      if (!usage) continue;
      if (scan == 0x45 && extended) continue;
      EXPECT_EQ(hid_usage_to_scan_code(*usage), (ScanCode{static_cast<std::uint16_t>(scan), extended})) << scan;
    }
  }
}

}  // namespace
}  // namespace pavrel::win::key_codes_test
