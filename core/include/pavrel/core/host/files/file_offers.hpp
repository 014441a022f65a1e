#pragma once
// Files this computer offers to its viewers: copied on the clipboard or
// dragged out of a shared window. Nothing is read until a viewer fetches the
// offer by its token, on any session of the same server; a token serves one
// fetch and lives two minutes.

#include <chrono>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pavrel/base/clock.hpp"
#include "pavrel/base/guarded.hpp"
#include "pavrel/core/host/platform_backend.hpp"
#include "pavrel/proto/clipboard_records.hpp"

namespace pavrel {

// The offer of the paths, one file each in their order, with the files'
// names and sizes. The first path that cannot be read, or that is a folder
// (a link to one included), refuses the whole offer with its sentence.
std::expected<FileOffer, std::string> build_file_offer(std::span<const std::filesystem::path> paths,
                                                       FileDestination destination);

// An offer that was stored: what the viewer is sent.
struct NewOffer {
  std::string token;  // 32 lower-case hexadecimal digits
  FileOffer offer;    // destination clipboard
  bool operator==(const NewOffer&) const = default;
};

class FileOffers {
 public:
  // How long a token can be fetched: an offer this old or older is gone.
  static constexpr std::chrono::seconds kLife{120};

  // Ages are read on the clock.
  explicit FileOffers(std::shared_ptr<const Clock> clock = system_clock());

  // Examines the files (each must open for reading without being fetched
  // from the cloud), then stores the paths under a new random token; old
  // offers are swept on the way. The sentence when the files can't be offered.
  std::expected<NewOffer, std::string> add(std::vector<std::filesystem::path> paths, PlatformBackend& backend);

  // Removes the offer and gives its paths; nothing when there is no such
  // offer or it has lived its time.
  std::optional<std::vector<std::filesystem::path>> take(const std::string& token);

 private:
  struct Entry {
    std::vector<std::filesystem::path> paths;
    Clock::Instant made;
  };
  std::shared_ptr<const Clock> clock_;
  Guarded<std::map<std::string, Entry>> entries_{"offers"};
};

}  // namespace pavrel
