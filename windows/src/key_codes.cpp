#include "pavrel/windows/key_codes.hpp"

#include <array>
#include <cstddef>

namespace pavrel::win {
namespace {

struct Row {
  std::uint16_t usage;
  std::uint8_t scan;
  bool extended;
};

// Every usage of the keyboard page that has a key to press, in usage order.
constexpr Row kRows[] = {
    // A to Z
    {4, 0x1E, false}, {5, 0x30, false}, {6, 0x2E, false}, {7, 0x20, false}, {8, 0x12, false},
    {9, 0x21, false}, {10, 0x22, false}, {11, 0x23, false}, {12, 0x17, false}, {13, 0x24, false},
    {14, 0x25, false}, {15, 0x26, false}, {16, 0x32, false}, {17, 0x31, false}, {18, 0x18, false},
    {19, 0x19, false}, {20, 0x10, false}, {21, 0x13, false}, {22, 0x1F, false}, {23, 0x14, false},
    {24, 0x16, false}, {25, 0x2F, false}, {26, 0x11, false}, {27, 0x2D, false}, {28, 0x15, false},
    {29, 0x2C, false},
    // 1 to 9, 0
    {30, 0x02, false}, {31, 0x03, false}, {32, 0x04, false}, {33, 0x05, false}, {34, 0x06, false},
    {35, 0x07, false}, {36, 0x08, false}, {37, 0x09, false}, {38, 0x0A, false}, {39, 0x0B, false},
    // Enter, Escape, Backspace, Tab, Space
    {40, 0x1C, false}, {41, 0x01, false}, {42, 0x0E, false}, {43, 0x0F, false}, {44, 0x39, false},
    // - = [ ] \ and the non-US # key
    {45, 0x0C, false}, {46, 0x0D, false}, {47, 0x1A, false}, {48, 0x1B, false}, {49, 0x2B, false},
    {50, 0x2B, false},
    // ; ' ` , . /
    {51, 0x27, false}, {52, 0x28, false}, {53, 0x29, false}, {54, 0x33, false}, {55, 0x34, false},
    {56, 0x35, false},
    // Caps Lock
    {57, 0x3A, false},
    // F1 to F12
    {58, 0x3B, false}, {59, 0x3C, false}, {60, 0x3D, false}, {61, 0x3E, false}, {62, 0x3F, false},
    {63, 0x40, false}, {64, 0x41, false}, {65, 0x42, false}, {66, 0x43, false}, {67, 0x44, false},
    {68, 0x57, false}, {69, 0x58, false},
    // Print Screen, Scroll Lock (72, Pause, has no make code of its own)
    {70, 0x37, true}, {71, 0x46, false},
    // Insert, Home, Page Up, Delete, End, Page Down
    {73, 0x52, true}, {74, 0x47, true}, {75, 0x49, true}, {76, 0x53, true}, {77, 0x4F, true},
    {78, 0x51, true},
    // Right, Left, Down, Up
    {79, 0x4D, true}, {80, 0x4B, true}, {81, 0x50, true}, {82, 0x48, true},
    // Num Lock, keypad / * - + Enter
    {83, 0x45, false}, {84, 0x35, true}, {85, 0x37, false}, {86, 0x4A, false}, {87, 0x4E, false},
    {88, 0x1C, true},
    // keypad 1 to 9, 0, .
    {89, 0x4F, false}, {90, 0x50, false}, {91, 0x51, false}, {92, 0x4B, false}, {93, 0x4C, false},
    {94, 0x4D, false}, {95, 0x47, false}, {96, 0x48, false}, {97, 0x49, false}, {98, 0x52, false},
    {99, 0x53, false},
    // non-US \, Application (menu), keypad =
    {100, 0x56, false}, {101, 0x5D, true}, {103, 0x59, false},
    // F13 to F24
    {104, 0x64, false}, {105, 0x65, false}, {106, 0x66, false}, {107, 0x67, false}, {108, 0x68, false},
    {109, 0x69, false}, {110, 0x6A, false}, {111, 0x6B, false}, {112, 0x6C, false}, {113, 0x6D, false},
    {114, 0x6E, false}, {115, 0x76, false},
    // Mute, Volume Up, Volume Down
    {127, 0x20, true}, {128, 0x30, true}, {129, 0x2E, true},
    // keypad , and International 1 to 5
    {133, 0x7E, false}, {135, 0x73, false}, {136, 0x70, false}, {137, 0x7D, false}, {138, 0x79, false},
    {139, 0x7B, false},
    // left Control, Shift, Alt, GUI; right Control, Shift, Alt, GUI
    {224, 0x1D, false}, {225, 0x2A, false}, {226, 0x38, false}, {227, 0x5B, true}, {228, 0x1D, true},
    {229, 0x36, false}, {230, 0x38, true}, {231, 0x5C, true},
};

constexpr std::uint16_t kNumLock = 83;

// Both directions as flat arrays, so that any input answers in one bounded
// look-up. A zero scan code or usage marks "none": no key has either.
struct Tables {
  std::array<ScanCode, 256> by_usage{};
  std::array<std::uint16_t, 512> by_scan{};  // index: scan code, plus 256 when extended
};

constexpr Tables make_tables() {
  Tables t;
  for (const Row& row : kRows) t.by_usage[row.usage] = ScanCode{row.scan, row.extended};
  // Descending, so that where two usages share a code the lower one is
  // written last and wins.
  for (std::size_t i = std::size(kRows); i-- > 0;) {
    const Row& row = kRows[i];
    t.by_scan[row.scan + (row.extended ? 256u : 0u)] = row.usage;
  }
  t.by_scan[0x45 + 256] = kNumLock;
  return t;
}

constexpr Tables kTables = make_tables();

static_assert(kTables.by_usage[72].code == 0, "Pause has no scan code");
static_assert(kTables.by_scan[0x2B] == 49, "the lower of two usages sharing a code answers");
static_assert(kTables.by_scan[0x1C + 256] == 88 && kTables.by_scan[0x1C] == 40);

}  // namespace

std::optional<ScanCode> hid_usage_to_scan_code(std::uint16_t usage) {
  if (usage >= kTables.by_usage.size()) return std::nullopt;
  const ScanCode code = kTables.by_usage[usage];
  if (code.code == 0) return std::nullopt;
  return code;
}

std::optional<std::uint16_t> scan_code_to_hid_usage(std::uint16_t scan, bool extended) {
  if (scan > 0xFF) return std::nullopt;
  const std::uint16_t usage = kTables.by_scan[scan + (extended ? 256u : 0u)];
  if (usage == 0) return std::nullopt;
  return usage;
}

}  // namespace pavrel::win
