#include "pavrel/core/account/account_store.hpp"

#include <sodium.h>

#include <cstdio>
#include <string>

#include "pavrel/base/utf8.hpp"
#include "pavrel/proto/account_entry_json.hpp"

namespace pavrel {
namespace {

std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

void report(std::string_view prefix, std::string_view cause) {
  std::fprintf(stderr, "%.*s%.*s\n", static_cast<int>(prefix.size()), prefix.data(), static_cast<int>(cause.size()),
               cause.data());
  std::fflush(stderr);
}

}  // namespace

std::expected<DeviceIdentity, StoreError> load_or_create_device_key(SecretStore& store) {
  auto loaded = store.load(store_keys::kDeviceKey);
  if (!loaded) return std::unexpected(loaded.error());
  if (!*loaded) {
    DeviceIdentity identity = DeviceIdentity::generate();
    if (auto stored = store.store(store_keys::kDeviceKey, identity.seed()); !stored) {
      return std::unexpected(stored.error());
    }
    return identity;
  }
  std::vector<std::uint8_t>& bytes = **loaded;
  if (bytes.size() != 32) {
    sodium_memzero(bytes.data(), bytes.size());
    return std::unexpected(StoreError{"the device key is damaged"});
  }
  DeviceIdentity::Key seed{};
  std::copy(bytes.begin(), bytes.end(), seed.begin());
  sodium_memzero(bytes.data(), bytes.size());
  DeviceIdentity identity = DeviceIdentity::from_seed(seed);
  sodium_memzero(seed.data(), seed.size());
  return identity;
}

std::optional<AccountLog> load_device_log(SecretStore& store) {
  auto loaded = store.load(store_keys::kDeviceLog);
  if (!loaded || !*loaded) return std::nullopt;
  const std::string text((*loaded)->begin(), (*loaded)->end());
  auto entries = decode_entries(text);
  if (!entries) return std::nullopt;
  auto log = AccountLog::from_entries(*entries);
  if (!log) return std::nullopt;
  return std::move(*log);
}

std::expected<void, StoreError> save_device_log(SecretStore& store, const AccountLog& log) {
  const std::string text = encode_entries(log.entries());
  return store.store(store_keys::kDeviceLog, as_bytes(text));
}

std::expected<std::optional<Hash32>, StoreError> load_service_head(SecretStore& store) {
  auto loaded = store.load(store_keys::kServiceHead);
  if (!loaded) return std::unexpected(loaded.error());
  if (!*loaded) return std::optional<Hash32>();
  if ((*loaded)->size() != 32) return std::unexpected(StoreError{"not a log's head"});
  Hash32 head{};
  std::copy((*loaded)->begin(), (*loaded)->end(), head.begin());
  return std::optional<Hash32>(head);
}

std::shared_ptr<AccountHandle> open_stored_account(const std::shared_ptr<SecretStore>& store,
                                                   const DeviceIdentity& identity) {
  std::optional<AccountLog> log = load_device_log(*store);
  if (!log || !log->is_member(identity.noise_public_key())) return nullptr;
  auto head = load_service_head(*store);
  if (!head) return nullptr;
  return AccountHandle::create(identity, std::move(*log), *head, keep_device_log(store), keep_service_head(store));
}

std::optional<std::string> load_session_token(SecretStore& store) {
  auto loaded = store.load(store_keys::kServiceSession);
  if (!loaded || !*loaded) return std::nullopt;
  std::string text((*loaded)->begin(), (*loaded)->end());
  sodium_memzero((*loaded)->data(), (*loaded)->size());
  if (!is_valid_utf8(text)) {
    sodium_memzero(text.data(), text.size());
    return std::nullopt;
  }
  return text;
}

ServiceError sign_in_keep_error(const StoreError& error) {
  return ServiceError::Refused{0, "not-kept", "Pavrel couldn't keep this computer's sign-in: " + error.text};
}

LogSink keep_device_log(std::shared_ptr<SecretStore> store) {
  return [store = std::move(store)](const AccountLog& log) {
    if (auto saved = save_device_log(*store, log); !saved) {
      report("Pavrel couldn't keep the account's list of computers: ", saved.error().text);
    }
  };
}

HeadSink keep_service_head(std::shared_ptr<SecretStore> store) {
  return [store = std::move(store)](const Hash32& head) {
    if (auto stored = store->store(store_keys::kServiceHead, head); !stored) {
      report("Pavrel couldn't keep what the service confirmed: ", stored.error().text);
    }
  };
}

}  // namespace pavrel
