#include "pavrel/core/account/secret_store.hpp"

#include <sodium.h>

#include <algorithm>
#include <system_error>

#include "pavrel/core/atomic_file.hpp"
#include "pavrel/core/os/files.hpp"

namespace pavrel {
namespace {

constexpr std::string_view kSuffix = ".secret";

void wipe(std::vector<std::uint8_t>& bytes) {
  if (!bytes.empty()) sodium_memzero(bytes.data(), bytes.size());
}

bool valid_key(std::string_view key) { return is_store_key(key); }

StoreError bad_key(std::string_view key) { return StoreError{"not a store key: " + std::string(key)}; }

}  // namespace

// Keys become file names, so only a plain name will do.
bool is_store_key(std::string_view key) {
  return !key.empty() && key.size() <= 64 && std::all_of(key.begin(), key.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
         });
}

MemorySecretStore::~MemorySecretStore() {
  auto values = values_.lock();
  for (auto& [key, value] : *values) wipe(value);
}

std::expected<std::optional<std::vector<std::uint8_t>>, StoreError> MemorySecretStore::load(std::string_view key) {
  auto values = values_.lock();
  const auto found = values->find(key);
  if (found == values->end()) return std::optional<std::vector<std::uint8_t>>();
  return std::optional<std::vector<std::uint8_t>>(found->second);
}

std::expected<void, StoreError> MemorySecretStore::store(std::string_view key, std::span<const std::uint8_t> bytes) {
  auto values = values_.lock();
  auto& value = (*values)[std::string(key)];
  wipe(value);
  value.assign(bytes.begin(), bytes.end());
  return {};
}

std::expected<void, StoreError> MemorySecretStore::remove(std::string_view key) {
  auto values = values_.lock();
  const auto found = values->find(key);
  if (found != values->end()) {
    wipe(found->second);
    values->erase(found);
  }
  return {};
}

FileSecretStore::FileSecretStore(std::filesystem::path folder) : folder_(std::move(folder)) {}

std::filesystem::path FileSecretStore::path_of(std::string_view key) const {
  return folder_ / os::path_from_utf8(std::string(key) + std::string(kSuffix));
}

std::expected<std::optional<std::vector<std::uint8_t>>, StoreError> FileSecretStore::load(std::string_view key) {
  if (!valid_key(key)) return std::unexpected(bad_key(key));
  const std::filesystem::path path = path_of(key);
  std::error_code error;
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, error))) {
    if (error && error != std::errc::no_such_file_or_directory) {
      return std::unexpected(StoreError{os::fs_error(error).message()});
    }
    return std::optional<std::vector<std::uint8_t>>();
  }
  auto bytes = os::read_file(path);
  if (!bytes) return std::unexpected(StoreError{bytes.error().message()});
  return std::optional<std::vector<std::uint8_t>>(std::move(*bytes));
}

std::expected<void, StoreError> FileSecretStore::store(std::string_view key, std::span<const std::uint8_t> bytes) {
  if (!valid_key(key)) return std::unexpected(bad_key(key));
  auto written =
      write_file_atomic(folder_, std::string(key) + std::string(kSuffix), bytes, os::FileAccess::owner_only);
  if (!written) return std::unexpected(StoreError{written.error().message()});
  return {};
}

std::expected<void, StoreError> FileSecretStore::remove(std::string_view key) {
  if (!valid_key(key)) return std::unexpected(bad_key(key));
  std::error_code error;
  std::filesystem::remove(path_of(key), error);
  if (error && error != std::errc::no_such_file_or_directory) {
    return std::unexpected(StoreError{os::fs_error(error).message()});
  }
  return {};
}

}  // namespace pavrel
