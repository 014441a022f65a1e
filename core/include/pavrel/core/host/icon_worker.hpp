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

// What a session keeps for its icon workers, shared with each of them.
struct IconCaches {
  // Applications of the last list whose icon was fetched, found or not.
  Guarded<std::set<std::string>> icons{"icons"};
  // Window id to the hash of the last thumbnail sent for it.
  Guarded<std::map<std::uint32_t, std::uint64_t>> thumbnails{"thumbnails"};
  // Set while a worker runs; whoever sets it with an exchange that found it
  // clear may start one.
  std::atomic<bool> worker_running{false};
};

// The worker's body: icons first, in list order, then thumbnails; clears
// the running flag at the end. Sends into an ended writer are dropped.
void run_icon_worker(std::vector<RemoteWindow> windows, Sender<WriterItem> writer,
                     std::shared_ptr<PlatformBackend> backend, std::shared_ptr<IconCaches> caches);

}  // namespace pavrel
