#pragma once
// The pictures that go with a window list: one application icon per
// application while the lists have it, and one thumbnail per window
// whenever its picture changed since the last one sent. Runs on a thread of its own,
// one at a time per session, after the list went out.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "pavrel/base/guarded.hpp"
#include "pavrel/base/queue.hpp"
#include "pavrel/core/channel/session.hpp"
#include "pavrel/core/host/platform_backend.hpp"

namespace pavrel {

// The thumbnails that count as sent: the viewer forgets its listed windows
// when this computer locks, so a thumbnail sent after a lock began is lost
// to it and must not count.
struct SentThumbnails {
  // Window id to the hash of the last thumbnail sent for it.
  std::map<std::uint32_t, std::uint64_t> hashes;
  // The locks begun in this session.
  std::uint64_t locks = 0;
};

// What a session keeps for its icon workers, shared with each of them.
struct IconCaches {
  // Applications of the last list whose icon was fetched, found or not.
  Guarded<std::set<std::string>> icons{"icons"};
  Guarded<SentThumbnails> thumbnails{"thumbnails"};
  // Set while a worker runs; whoever sets it with an exchange that found it
  // clear may start one.
  std::atomic<bool> worker_running{false};

  // The session's step when this computer locks: every thumbnail goes again
  // after the unlock, and none sent from now on by a worker of an earlier
  // list counts.
  void lock_began();
  // The locks begun so far; a worker is given the count as its list went
  // out.
  std::uint64_t locks_begun();
};

// The worker's body: icons first, in list order, then thumbnails; clears
// the running flag at the end. Sends into an ended writer are dropped.
// `locks_at_list` is the count of locks begun when the list went out: once
// another has begun, the viewer has forgotten the list and its thumbnails
// are neither sent nor counted.
void run_icon_worker(std::vector<RemoteWindow> windows, WriterSender writer,
                     std::shared_ptr<PlatformBackend> backend, std::shared_ptr<IconCaches> caches,
                     std::uint64_t locks_at_list);

}  // namespace pavrel
