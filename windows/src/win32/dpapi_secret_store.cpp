#include "pavrel/windows/dpapi_secret_store.hpp"

#include <windows.h>
#include <dpapi.h>

#include <cstring>

#include "pavrel/core/atomic_file.hpp"
#include "pavrel/core/os/files.hpp"
#include "pavrel/core/os/io_error.hpp"
#include "pavrel/proto/labels.hpp"
#include "pavrel/windows/win32/error_text.hpp"

namespace pavrel::win {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSuffix = ".dpapi";

// DPAPI takes the entropy through a non-const pointer but never writes it.
DATA_BLOB entropy_blob() {
  static char entropy[labels::kStoreEntropy.size()];
  std::memcpy(entropy, labels::kStoreEntropy.data(), sizeof entropy);
  return DATA_BLOB{static_cast<DWORD>(sizeof entropy), reinterpret_cast<BYTE*>(entropy)};
}

// Copies DPAPI's output and wipes and frees its buffer: a value that was
// unprotected must not stay behind in freed memory.
std::vector<std::uint8_t> take_output(DATA_BLOB& output) {
  std::vector<std::uint8_t> bytes(output.pbData, output.pbData + output.cbData);
  if (output.pbData != nullptr) {
    SecureZeroMemory(output.pbData, output.cbData);
    LocalFree(output.pbData);
  }
  output = DATA_BLOB{};
  return bytes;
}

void wipe(std::vector<std::uint8_t>& bytes) {
  if (!bytes.empty()) SecureZeroMemory(bytes.data(), bytes.size());
}

bool is_missing(const IoError& error) {
  return error.os_code == ERROR_FILE_NOT_FOUND || error.os_code == ERROR_PATH_NOT_FOUND;
}

StoreError bad_key(std::string_view key) { return StoreError{"not a store key: " + std::string(key)}; }

}  // namespace

DpapiSecretStore::DpapiSecretStore(fs::path folder) : folder_(std::move(folder)) {}

fs::path DpapiSecretStore::path_of(std::string_view key) const {
  return folder_ / os::path_from_utf8(std::string(key) + std::string(kSuffix));
}

std::expected<std::optional<std::vector<std::uint8_t>>, StoreError> DpapiSecretStore::load(std::string_view key) {
  if (!is_store_key(key)) return std::unexpected(bad_key(key));
  auto sealed = os::read_file(path_of(key));
  if (!sealed) {
    if (is_missing(sealed.error())) return std::optional<std::vector<std::uint8_t>>();
    return std::unexpected(StoreError{sealed.error().message()});
  }
  DATA_BLOB input{static_cast<DWORD>(sealed->size()), sealed->data()};
  DATA_BLOB entropy = entropy_blob();
  DATA_BLOB output{};
  if (!CryptUnprotectData(&input, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &output)) {
    return std::unexpected(StoreError{"Windows couldn't read it back"});
  }
  return std::optional<std::vector<std::uint8_t>>(take_output(output));
}

std::expected<void, StoreError> DpapiSecretStore::store(std::string_view key, std::span<const std::uint8_t> bytes) {
  if (!is_store_key(key)) return std::unexpected(bad_key(key));
  // DPAPI reads the input through a non-const pointer; it gets a copy,
  // wiped afterwards like everything else here that held the value.
  std::vector<std::uint8_t> copy(bytes.begin(), bytes.end());
  DATA_BLOB input{static_cast<DWORD>(copy.size()), copy.data()};
  DATA_BLOB entropy = entropy_blob();
  DATA_BLOB output{};
  const BOOL sealed_ok =
      CryptProtectData(&input, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &output);
  const DWORD code = GetLastError();
  wipe(copy);
  if (!sealed_ok) return std::unexpected(StoreError{"Windows couldn't protect it: " + win32_error_message(code)});
  const std::vector<std::uint8_t> sealed = take_output(output);

  auto writing = writing_.lock();
  auto written = write_file_atomic(folder_, std::string(key) + std::string(kSuffix), sealed);
  if (!written) return std::unexpected(StoreError{written.error().message()});
  return {};
}

std::expected<void, StoreError> DpapiSecretStore::remove(std::string_view key) {
  if (!is_store_key(key)) return std::unexpected(bad_key(key));
  auto writing = writing_.lock();
  if (!DeleteFileW(path_of(key).c_str())) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return {};
    return std::unexpected(StoreError{os::io_error(static_cast<int>(code)).message()});
  }
  return {};
}

}  // namespace pavrel::win
