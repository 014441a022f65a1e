#pragma once
// Reading a page command's named arguments: each key looked up in the
// arguments object, keys the command does not declare ignored, and the
// first missing or wrong one refused with the text the page shows.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "pavrel/app/page_call.hpp"

namespace pavrel::app {

class CommandArgs {
 public:
  CommandArgs(std::string_view command, const JsonValue& args) : command_(command), args_(args) {}

  std::expected<bool, std::string> boolean(std::string_view key) const;
  std::expected<std::string, std::string> text(std::string_view key) const;
  // Absent and null both mean not given.
  std::expected<std::optional<std::string>, std::string> optional_text(std::string_view key) const;
  std::expected<std::optional<bool>, std::string> optional_boolean(std::string_view key) const;
  // A whole number from 0 to 4,294,967,295.
  std::expected<std::uint32_t, std::string> u32(std::string_view key) const;

 private:
  template <class T>
  std::expected<T, std::string> required(std::string_view key) const;
  template <class T>
  std::expected<std::optional<T>, std::string> optional(std::string_view key) const;

  std::string_view command_;
  const JsonValue& args_;
};

// "command {} missing required key {}"
std::string missing_argument_text(std::string_view command, std::string_view key);
// "invalid args `{}` for command `{}`: {}"
std::string invalid_argument_text(std::string_view command, std::string_view key, std::string_view description);

}  // namespace pavrel::app
