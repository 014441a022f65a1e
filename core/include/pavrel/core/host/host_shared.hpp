#pragma once
// What every session of one host server shares: the files this computer last
// pasted from a viewer, the disk space promised to incoming transfers, the
// sequence number of this computer's own last clipboard write, and the files
// on offer. Each part has its lock; no code holds two of them at once.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "pavrel/base/clock.hpp"
#include "pavrel/base/guarded.hpp"
#include "pavrel/core/host/files/file_receiver.hpp"
#include "pavrel/core/host/space_reservation.hpp"
#include "pavrel/core/host/files/file_offers.hpp"

namespace pavrel {

class PlatformBackend;

struct HostShared {
  HostShared() = default;
  // Offers age on the clock.
  explicit HostShared(std::shared_ptr<const Clock> clock) : offers(std::move(clock)) {}

  // Paths this computer last put on its own clipboard from a viewer's paste.
  Guarded<std::vector<std::filesystem::path>> pasted{"pasted"};
  // Bytes promised to the incoming transfers of all sessions.
  PromisedBytes promised{"promised", std::uint64_t{0}};
  // The clipboard sequence number that followed this computer's last write
  // of a viewer's clipboard contents.
  Guarded<std::optional<std::uint32_t>> own_clipboard{"own clipboard"};

  // Promises `total` bytes on the target's volume, or none when its free
  // space is known and smaller than total + everything promised + the
  // 500 MiB kept free. "promised" is held across the free-space question,
  // so two sessions never both count the same free bytes.
  static std::optional<SpaceReservation> promise(const std::shared_ptr<HostShared>& shared, std::uint64_t total,
                                                 PlatformBackend& backend, const std::filesystem::path& target);
  // The files offered to the viewers, under their tokens ("offers").
  FileOffers offers;
};

}  // namespace pavrel
