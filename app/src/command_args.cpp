#include "pavrel/app/command_args.hpp"

#include "pavrel/proto/json_scalar.hpp"

namespace pavrel::app {

std::string missing_argument_text(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string invalid_argument_text(std::string_view command, std::string_view key, std::string_view description) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " +
         std::string(description);
}

template <class T>
std::expected<T, std::string> CommandArgs::required(std::string_view key) const {
  const auto found = args_.find(key);
  if (found == args_.end()) return std::unexpected(missing_argument_text(command_, key));
  T value{};
  if (auto read = json_read_scalar(*found, value); !read) {
    return std::unexpected(invalid_argument_text(command_, key, read.error()));
  }
  return value;
}

template <class T>
std::expected<std::optional<T>, std::string> CommandArgs::optional(std::string_view key) const {
  const auto found = args_.find(key);
  if (found == args_.end() || found->is_null()) return std::optional<T>();
  T value{};
  if (auto read = json_read_scalar(*found, value); !read) {
    return std::unexpected(invalid_argument_text(command_, key, read.error()));
  }
  return std::optional<T>(std::move(value));
}

std::expected<bool, std::string> CommandArgs::boolean(std::string_view key) const { return required<bool>(key); }

std::expected<std::string, std::string> CommandArgs::text(std::string_view key) const {
  return required<std::string>(key);
}

std::expected<std::optional<std::string>, std::string> CommandArgs::optional_text(std::string_view key) const {
  return optional<std::string>(key);
}

std::expected<std::optional<bool>, std::string> CommandArgs::optional_boolean(std::string_view key) const {
  return optional<bool>(key);
}

std::expected<std::uint32_t, std::string> CommandArgs::u32(std::string_view key) const {
  return required<std::uint32_t>(key);
}

}  // namespace pavrel::app
