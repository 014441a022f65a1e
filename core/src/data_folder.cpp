#include "pavrel/core/data_folder.hpp"

#include <cctype>
#include <span>
#include <string_view>

#include "pavrel/core/atomic_file.hpp"
#include "pavrel/core/os/files.hpp"
#include "pavrel/core/uuid.hpp"

namespace pavrel {
namespace {

namespace fs = std::filesystem;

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

std::string without_local_suffix(std::string host) {
  constexpr std::string_view kLocal = ".local";
  if (host.size() >= kLocal.size() && std::string_view(host).substr(host.size() - kLocal.size()) == kLocal) {
    host.resize(host.size() - kLocal.size());
  }
  return host;
}

std::string computer_name() { return without_local_suffix(os::host_name()); }

}  // namespace pavrel
