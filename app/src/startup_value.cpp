#include "pavrel/app/startup_value.hpp"

namespace pavrel::app {

std::u16string run_value_text(std::u16string_view program) {
  std::u16string text = u"\"";
  text += program;
  text += u"\" --background";
  return text;
}

std::vector<std::uint8_t> run_value_data(std::u16string_view program) {
  const std::u16string text = run_value_text(program);
  std::vector<std::uint8_t> data;
  data.reserve((text.size() + 1) * 2);
  for (const char16_t unit : text) {
    data.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    data.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  data.push_back(0);
  data.push_back(0);
  return data;
}

bool approved_for_start(std::optional<std::span<const std::uint8_t>> mark) {
  if (!mark || mark->empty()) return true;
  return ((*mark)[0] & 1u) == 0;
}

}  // namespace pavrel::app
