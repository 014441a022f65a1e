#pragma once
// The one fetch of the host's files behind a drag out of a portal, shared by
// the drag's data object and every stream made from it: run by the first
// read, once, whatever it answered.

#include <filesystem>
#include <optional>
#include <vector>

#include "pavrel/base/guarded.hpp"
#include "pavrel/core/viewer/portal/drag_fetch_job.hpp"

namespace pavrel::win {

// The one fetch of a drag's files, shared by its data object and every
// stream made from it. A job that never runs goes with the last holder, and
// with it the portal's handle: nothing is fetched.
class DragOutFetch {
 public:
  explicit DragOutFetch(DragFetchJob job);

  // The first caller runs the job, holding "fetch" while it runs, so
  // concurrent callers wait for that one run; everyone gets the kept local
  // paths, in offer order, or none when the job failed (never run again).
  std::optional<std::vector<std::filesystem::path>> paths();

 private:
  struct State {
    std::optional<DragFetchJob> job;
    std::optional<std::vector<std::filesystem::path>> paths;
  };
  Guarded<State> state_;
};

}  // namespace pavrel::win
