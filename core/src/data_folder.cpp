#include "pavrel/core/data_folder.hpp"

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <system_error>

namespace pavrel {
namespace {

namespace fs = std::filesystem;

constexpr std::chrono::seconds kStaleAfter{86'400};

std::array<std::uint8_t, 16> random_v4() {
  static const int ready = sodium_init();
  (void)ready;
  std::array<std::uint8_t, 16> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
  return bytes;
}

std::string hex_of(std::span<const std::uint8_t> bytes) {
  std::string out(bytes.size() * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), bytes.data(), bytes.size());
  out.pop_back();
  return out;
}

std::string hyphenated(std::string_view simple) {
  return std::string(simple.substr(0, 8)) + "-" + std::string(simple.substr(8, 4)) + "-" +
         std::string(simple.substr(12, 4)) + "-" + std::string(simple.substr(16, 4)) + "-" +
         std::string(simple.substr(20, 12));
}

bool all_hex(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The names that fresh_folder_in makes, and the only ones a sweep deletes.
bool is_fresh_folder_name(std::string_view name) {
  return name.size() == 32 &&
         std::all_of(name.begin(), name.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string_view trim(std::string_view text) {
  const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

fs::path data_dir() { return data_dir_from(os::env_path); }

fs::path data_dir_from(const std::function<std::optional<fs::path>(const char* name)>& lookup) {
  if (auto local = lookup("LOCALAPPDATA")) return *local / "Pavrel";
  if (auto xdg = lookup("XDG_DATA_HOME")) return *xdg / "pavrel";
  if (auto home = lookup("HOME")) return *home / ".local" / "share" / "pavrel";
  return fs::path(".pavrel");
}

std::string random_uuid() {
  const auto bytes = random_v4();
  return hyphenated(hex_of(bytes));
}

std::optional<std::string> parse_uuid(std::string_view text) {
  if (text.size() == 45 && lower(text.substr(0, 9)) == "urn:uuid:") text.remove_prefix(9);
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') text = text.substr(1, 36);
  std::string simple;
  if (text.size() == 36) {
    for (std::size_t dash : {8u, 13u, 18u, 23u}) {
      if (text[dash] != '-') return std::nullopt;
    }
    simple = std::string(text.substr(0, 8)) + std::string(text.substr(9, 4)) + std::string(text.substr(14, 4)) +
             std::string(text.substr(19, 4)) + std::string(text.substr(24, 12));
  } else if (text.size() == 32) {
    simple = std::string(text);
  } else {
    return std::nullopt;
  }
  if (!all_hex(simple)) return std::nullopt;
  return hyphenated(lower(simple));
}

std::expected<std::string, IoError> load_or_create_machine_id(const fs::path& folder) {
  if (auto bytes = os::read_file(folder / "machine-id")) {
    const std::string text(bytes->begin(), bytes->end());
    if (auto id = parse_uuid(trim(text))) return *id;
  }
  const std::string id = random_uuid();
  auto written = write_file_atomic(folder, "machine-id", std::span(reinterpret_cast<const std::uint8_t*>(id.data()), id.size()));
  if (!written) return std::unexpected(written.error());
  return id;
}

std::expected<void, IoError> write_file_atomic(const fs::path& folder, std::string_view name,
                                               std::span<const std::uint8_t> bytes, os::FileAccess access) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return std::unexpected(os::fs_error(error));
  const fs::path target = folder / fs::path(std::string(name));
  fs::path partial = target;
  partial += ".partial";
  if (auto written = os::write_file_synced(partial, bytes, access); !written) return written;
  return os::replace_file(partial, target);
}

fs::path fresh_folder_in(const fs::path& parent) {
  sweep_stale_folders(parent);
  const auto bytes = random_v4();
  return parent / hex_of(bytes);
}

void sweep_stale_folders(const fs::path& folder) { sweep_stale_folders(folder, fs::file_time_type::clock::now()); }

void sweep_stale_folders(const fs::path& folder, fs::file_time_type now) {
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return;
  for (const fs::directory_iterator end; it != end; it.increment(error)) {
    if (error) return;
    const fs::path path = it->path();
    if (!is_fresh_folder_name(os::path_text(path.filename()))) continue;
    std::error_code time_error;
    const fs::file_time_type written = fs::last_write_time(path, time_error);
    if (time_error || written > now || now - written <= kStaleAfter) continue;
    // A link or junction with a matching name is not ours to follow.
    if (!os::is_plain_folder(path)) continue;
    (void)os::remove_tree(path);
  }
}

std::string file_name_text(const fs::path& path) {
  fs::path p = path;
  // "a/b/" and "a/b/." name b; a root or ".." names nothing.
  while (p.has_relative_path() && (p.filename().empty() || p.filename() == ".")) {
    if (p.filename() == "." && p.relative_path() == ".") break;
    p = p.parent_path();
  }
  const fs::path name = p.has_relative_path() ? p.filename() : fs::path();
  if (name.empty() || name == ".." || name == ".") return {};
  return os::path_text(name);
}

std::string without_local_suffix(std::string host) {
  constexpr std::string_view kLocal = ".local";
  if (host.size() >= kLocal.size() && std::string_view(host).substr(host.size() - kLocal.size()) == kLocal) {
    host.resize(host.size() - kLocal.size());
  }
  return host;
}

std::string computer_name() { return without_local_suffix(os::host_name()); }

}  // namespace pavrel
