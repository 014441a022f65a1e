#pragma once
// The small key-value store of protected byte values in which the account
// state lives across runs. Shared by reference count and usable from any
// thread; a store replaces a value as a whole, so a reader sees the old or
// the new value.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pavrel/base/guarded.hpp"

namespace pavrel {

// A failure of the store, with a text fit to show.
struct StoreError {
  std::string text;
  bool operator==(const StoreError&) const = default;
};

// Whether a key may name a file: lower-case letters, digits and hyphens, at
// most 64 of them. The stores that keep one file per key refuse other keys.
bool is_store_key(std::string_view key);

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // None when nothing is stored under the key; otherwise exactly the bytes
  // last stored.
  virtual std::expected<std::optional<std::vector<std::uint8_t>>, StoreError> load(std::string_view key) = 0;
  // Replaces any earlier value as a whole.
  virtual std::expected<void, StoreError> store(std::string_view key, std::span<const std::uint8_t> bytes) = 0;
  // Succeeds also when nothing is stored.
  virtual std::expected<void, StoreError> remove(std::string_view key) = 0;
};

// Values held in memory only; values are wiped when replaced or dropped.
class MemorySecretStore final : public SecretStore {
 public:
  MemorySecretStore() = default;
  ~MemorySecretStore() override;
  std::expected<std::optional<std::vector<std::uint8_t>>, StoreError> load(std::string_view key) override;
  std::expected<void, StoreError> store(std::string_view key, std::span<const std::uint8_t> bytes) override;
  std::expected<void, StoreError> remove(std::string_view key) override;

 private:
  using Values = std::map<std::string, std::vector<std::uint8_t>, std::less<>>;
  Guarded<Values> values_{"stored secrets"};
};

// One file per key in a folder, readable by the current user only, each
// replaced atomically. It stands where the system offers no protected store
// of its own; the values are not encrypted, so the folder must be the user's.
// Keys are lower-case letters, digits and hyphens.
class FileSecretStore final : public SecretStore {
 public:
  explicit FileSecretStore(std::filesystem::path folder);
  std::expected<std::optional<std::vector<std::uint8_t>>, StoreError> load(std::string_view key) override;
  std::expected<void, StoreError> store(std::string_view key, std::span<const std::uint8_t> bytes) override;
  std::expected<void, StoreError> remove(std::string_view key) override;

  // The file that holds the key's value.
  [[nodiscard]] std::filesystem::path path_of(std::string_view key) const;

 private:
  std::filesystem::path folder_;
};

}  // namespace pavrel
