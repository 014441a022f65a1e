#pragma once
// The account's protected store on Windows: one file per key in the data
// folder, named the key followed by ".dpapi", holding exactly what DPAPI made
// of the value for the current Windows user, so that a copy taken to another
// account or computer cannot be read.

#include <filesystem>
#include <variant>

#include "pavrel/base/guarded.hpp"
#include "pavrel/core/account/secret_store.hpp"

namespace pavrel::win {

class DpapiSecretStore final : public SecretStore {
 public:
  explicit DpapiSecretStore(std::filesystem::path folder);
  std::expected<std::optional<std::vector<std::uint8_t>>, StoreError> load(std::string_view key) override;
  std::expected<void, StoreError> store(std::string_view key, std::span<const std::uint8_t> bytes) override;
  std::expected<void, StoreError> remove(std::string_view key) override;

  // The file that holds the key's value.
  [[nodiscard]] std::filesystem::path path_of(std::string_view key) const;

 private:
  std::filesystem::path folder_;
  // Two stores of one key would write the same ".partial" file.
  Guarded<std::monostate> writing_{"protected store writing"};
};

}  // namespace pavrel::win
