#include "pavrel/testing/file_fixtures.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "pavrel/core/os/io_error.hpp"
#include "pavrel/core/os/win32/unique_handle.hpp"

#include <windows.h>
// After windows.h, which it needs.
#include <winioctl.h>

namespace pavrel::testing {

namespace fs = std::filesystem;

namespace {

// The head of a mount point's reparse data (REPARSE_DATA_BUFFER with its
// MountPointReparseBuffer, as documented; the path buffer follows it):
// the substitute name, then the print name, each ending with a null that
// the lengths leave out.
struct MountPointHead {
  std::uint32_t reparse_tag;
  std::uint16_t reparse_data_length;  // what follows the first 8 bytes
  std::uint16_t reserved;
  std::uint16_t substitute_name_offset;
  std::uint16_t substitute_name_length;
  std::uint16_t print_name_offset;
  std::uint16_t print_name_length;
};
static_assert(sizeof(MountPointHead) == 16);
constexpr std::size_t kReparseHeaderSize = 8;

IoError no_link_there() {
  return IoError{IoKind::Other, "The system said it made the link, but no link is there.", std::nullopt};
}

// Whether a link stands at the path: the system's call answering is not
// enough, some answer without making one.
bool is_link(const fs::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

}  // namespace

std::expected<void, IoError> make_file_link(const fs::path& target, const fs::path& link) {
  // Unprivileged, as Windows allows in developer mode; elsewhere it takes
  // the privilege to make links, which a test may not have.
  const fs::path absolute = fs::absolute(target).make_preferred();
  if (!CreateSymbolicLinkW(link.c_str(), absolute.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
    return std::unexpected(os::last_system_error());
  }
  if (!is_link(link)) return std::unexpected(no_link_there());
  return {};
}

std::expected<void, IoError> make_folder_link(const fs::path& target, const fs::path& link) {
  // A junction: an empty folder given a mount point's reparse data, which
  // needs no privilege.
  const std::wstring print_name = fs::absolute(target).make_preferred().wstring();
  const std::wstring substitute_name = L"\\??\\" + print_name;
  const std::size_t substitute_bytes = substitute_name.size() * sizeof(wchar_t);
  const std::size_t print_bytes = print_name.size() * sizeof(wchar_t);
  const std::size_t path_bytes = substitute_bytes + sizeof(wchar_t) + print_bytes + sizeof(wchar_t);
  const std::size_t total = sizeof(MountPointHead) + path_bytes;
  if (total > MAXIMUM_REPARSE_DATA_BUFFER_SIZE) return std::unexpected(os::io_error(ERROR_FILENAME_EXCED_RANGE));

  MountPointHead head{};
  head.reparse_tag = IO_REPARSE_TAG_MOUNT_POINT;
  head.reparse_data_length = static_cast<std::uint16_t>(total - kReparseHeaderSize);
  head.substitute_name_offset = 0;
  head.substitute_name_length = static_cast<std::uint16_t>(substitute_bytes);
  head.print_name_offset = static_cast<std::uint16_t>(substitute_bytes + sizeof(wchar_t));
  head.print_name_length = static_cast<std::uint16_t>(print_bytes);
  std::vector<std::byte> data(total);  // the nulls are the zeros left in place
  std::memcpy(data.data(), &head, sizeof head);
  std::memcpy(data.data() + sizeof head, substitute_name.data(), substitute_bytes);
  std::memcpy(data.data() + sizeof head + head.print_name_offset, print_name.data(), print_bytes);

  if (!CreateDirectoryW(link.c_str(), nullptr)) return std::unexpected(os::last_system_error());
  IoError failure = no_link_there();
  bool answered = false;
  {
    const os::UniqueHandle folder(CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    DWORD returned = 0;
    answered = folder && DeviceIoControl(folder.get(), FSCTL_SET_REPARSE_POINT, data.data(),
                                         static_cast<DWORD>(data.size()), nullptr, 0, &returned, nullptr);
    if (!answered) failure = os::last_system_error();
  }
  if (answered && is_link(link)) return {};
  RemoveDirectoryW(link.c_str());
  return std::unexpected(failure);
}

std::expected<void, IoError> set_last_write_time(const fs::path& path, fs::file_time_type time, TimeOf of) {
  // Backup semantics lets the handle name a folder, which the library's
  // own call can't set.
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (of == TimeOf::link ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  const os::UniqueHandle file(CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, flags, nullptr));
  if (!file) return std::unexpected(os::last_system_error());
  // 100-nanosecond ticks since 1601; 11644473600 seconds before 1970.
  using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
  const auto since_1970 = std::chrono::floor<Ticks>(std::chrono::file_clock::to_sys(time).time_since_epoch());
  const auto ticks = static_cast<std::uint64_t>(since_1970.count() + 116'444'736'000'000'000LL);
  const FILETIME written{static_cast<DWORD>(ticks & 0xffff'ffffu), static_cast<DWORD>(ticks >> 32)};
  if (!SetFileTime(file.get(), nullptr, nullptr, &written)) return std::unexpected(os::last_system_error());
  return {};
}

}  // namespace pavrel::testing
