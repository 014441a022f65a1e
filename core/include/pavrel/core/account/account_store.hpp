#pragma once
// The account state kept in the SecretStore: this computer's device key, the
// account log and the head the service last confirmed; and the routines that
// read them back into a shared AccountHandle whose sinks keep the store up
// to date.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "pavrel/core/account/secret_store.hpp"
#include "pavrel/core/account/service/service_error.hpp"
#include "pavrel/proto/account_handle.hpp"
#include "pavrel/proto/account_log.hpp"
#include "pavrel/proto/device_identity.hpp"

namespace pavrel {

namespace store_keys {
// 32 raw bytes: the seed of this computer's DeviceIdentity.
inline constexpr std::string_view kDeviceKey = "device-key";
// The account log as a compact JSON array of its entries in order.
inline constexpr std::string_view kDeviceLog = "device-log";
// The account service's session token as UTF-8 text.
inline constexpr std::string_view kServiceSession = "service-session";
// 32 raw bytes: the log head the account service last confirmed.
inline constexpr std::string_view kServiceHead = "service-head";
// What is under way, as JSON.
inline constexpr std::string_view kServiceUnderWay = "service-under-way";
}  // namespace store_keys

// The identity of the stored seed; a new one (stored first) when there is
// none. A stored value that is not 32 bytes is "the device key is damaged"
// and is left as it is.
std::expected<DeviceIdentity, StoreError> load_or_create_device_key(SecretStore& store);

// The stored log, replayed; none when it is missing, unreadable or does not
// replay.
std::optional<AccountLog> load_device_log(SecretStore& store);

// Stores the log's entries as a compact JSON array.
std::expected<void, StoreError> save_device_log(SecretStore& store, const AccountLog& log);

// The confirmed head; none when nothing is stored; "not a log's head" when
// the stored value is not 32 bytes.
std::expected<std::optional<Hash32>, StoreError> load_service_head(SecretStore& store);

// The stored account as a shared handle whose sinks write to the store,
// for this computer's identity; a null handle when there is no usable log
// holding this computer, or the stored head is damaged. Never fails. The
// identity is the one the account flow loaded (or made) once at its start
// and keeps for the whole run: opening takes it rather than loading
// "device-key" again, so a key that vanished meanwhile can never be made
// anew as a second identity of this computer.
std::shared_ptr<AccountHandle> open_stored_account(const std::shared_ptr<SecretStore>& store,
                                                   const DeviceIdentity& identity);

// The stored session token; none when it is missing, cannot be loaded or is
// not UTF-8.
std::optional<std::string> load_session_token(SecretStore& store);

// What a step returns when it cannot keep its sign-in in the store:
// Refused, status 0, code "not-kept", with the store's text.
ServiceError sign_in_keep_error(const StoreError& error);
template <class T>
std::expected<T, ServiceError> sign_in_keep_error(std::expected<T, StoreError> result) {
  if (!result) return std::unexpected(sign_in_keep_error(result.error()));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

// The sinks: each writes to the store and reports a failure on standard
// error only.
LogSink keep_device_log(std::shared_ptr<SecretStore> store);
HeadSink keep_service_head(std::shared_ptr<SecretStore> store);

}  // namespace pavrel
