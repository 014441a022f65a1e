#include "pavrel/core/host/files/file_offers.hpp"

#include <cstdint>
#include <iterator>
#include <limits>
#include <system_error>
#include <utility>

#include "pavrel/core/os/files.hpp"
#include "pavrel/core/uuid.hpp"

namespace pavrel {
namespace {

std::string cannot_read(const std::string& name) { return name + " can't be read."; }

}  // namespace

std::expected<FileOffer, std::string> build_file_offer(std::span<const std::filesystem::path> paths,
                                                       FileDestination destination) {
  FileOffer offer;
  offer.destination = destination;
  for (const auto& path : paths) {
    std::string name = os::file_name_text(path);
    std::error_code error;
    // Links are followed: a link to a folder is a folder.
    const auto status = std::filesystem::status(path, error);
    if (error || !std::filesystem::exists(status)) return std::unexpected(cannot_read(name));
    if (std::filesystem::is_directory(status)) return std::unexpected(std::string("Folders can't be dragged out yet."));
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) return std::unexpected(cannot_read(name));
    // No file system holds 2^63 bytes; a larger count would read as negative.
    constexpr auto kMax = static_cast<std::uintmax_t>(std::numeric_limits<std::int64_t>::max());
    offer.files.push_back(OfferedFile{std::move(name), static_cast<std::int64_t>(size > kMax ? kMax : size)});
  }
  return offer;
}

FileOffers::FileOffers(std::shared_ptr<const Clock> clock) : clock_(std::move(clock)) {}

std::expected<NewOffer, std::string> FileOffers::add(std::vector<std::filesystem::path> paths,
                                                     PlatformBackend& backend) {
  auto offer = build_file_offer(paths, FileDestination::clipboard);
  if (!offer) return std::unexpected(std::move(offer.error()));
  for (const auto& path : paths) {
    if (!backend.can_open_file(path)) return std::unexpected(cannot_read(os::file_name_text(path)));
  }
  std::string token = random_uuid_hex();
  {
    auto entries = entries_.lock();
    const Clock::Instant now = clock_->now();
    std::erase_if(*entries, [&](const auto& item) { return now - item.second.made >= kLife; });
    (*entries)[token] = Entry{std::move(paths), now};
  }
  return NewOffer{std::move(token), std::move(*offer)};
}

std::optional<std::vector<std::filesystem::path>> FileOffers::take(const std::string& token) {
  std::optional<Entry> entry;
  {
    auto entries = entries_.lock();
    auto found = entries->find(token);
    if (found == entries->end()) return std::nullopt;
    entry = std::move(found->second);
    entries->erase(found);
  }
  if (clock_->now() - entry->made >= kLife) return std::nullopt;
  return std::move(entry->paths);
}

}  // namespace pavrel
