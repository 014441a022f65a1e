#pragma once
// What a link is started with, besides the address it dials and the account.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "pavrel/base/clock.hpp"
#include "pavrel/base/queue.hpp"
#include "pavrel/core/channel/peer_options.hpp"
#include "pavrel/core/viewer/viewer_platform.hpp"

namespace pavrel {

class HostActivity;

// What one host's messages may make this computer hold at a time, whatever
// the host sends: a host within its flow control stays far below each.
struct ViewerBounds {
  // Each queue of a portal's events between the link and the decoder. Past
  // it the host's video packets are dropped (and a key frame asked for once
  // the decoder has caught up) and so are its sound packets; of its notices
  // and the link's own, only the newest of each kind waits beside it.
  Held portal_queue{1'024, 16'777'216};
  // The portal window's queue: past it the notices of which only the
  // newest matters (geometry, title bar and the like) replace the one of
  // their kind that waits.
  std::size_t window_items = 256;
  // The thumbnails and application icons of the host's lists, together.
  // Past it a new one is dropped.
  std::uint64_t picture_bytes = 67'108'864;
  // What a session's writer queue holds for the host before, of what the
  // host's messages make this computer ask again (its lists, a portal's
  // stream after an unlock) and of the states it reports, only the newest
  // waits beside it.
  Held writer{4'096, 33'554'432};
};

// Takes the records of the link's file transfers, to be logged.
using TransferLogger = std::shared_ptr<std::function<void(const HostActivity&)>>;

struct LinkConfig {
  PeerOptions peer_options;
  // The computer's name from the account's list; none for a computer found
  // only on the local network.
  std::optional<std::string> label;
  std::chrono::milliseconds first_delay{1'000};
  std::chrono::milliseconds maximum_delay{30'000};
  // How long after the user's last input in a portal the host's clipboard
  // is still taken.
  std::chrono::milliseconds clipboard_window{5'000};
  // Without one the link takes neither the host's clipboard nor its files.
  std::shared_ptr<ViewerPlatform> platform;
  TransferLogger transfer_logger;
  // What the back-off, the clipboard window and the last input read.
  std::shared_ptr<const Clock> clock;
  // How the link thread pauses between two looks at its flags while it
  // waits to dial again.
  std::function<void(std::chrono::nanoseconds)> sleep;
  ViewerBounds bounds;

  // The defaults: PeerOptions::create, no label, 1 s, 30 s and 5 s, no
  // platform and no logger, the system clock and a real sleep.
  static LinkConfig create();
};

}  // namespace pavrel
