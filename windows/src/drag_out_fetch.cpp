// The drag's one fetch: its job is taken out under "fetch" and run there,
// so a second caller waits for the first run's paths rather than running
// the job again.

#include "pavrel/windows/drag_out_fetch.hpp"

#include <utility>

namespace pavrel::win {

DragOutFetch::DragOutFetch(DragFetchJob job) : state_("fetch", State{std::move(job), std::nullopt}) {}

std::optional<std::vector<std::filesystem::path>> DragOutFetch::paths() {
  auto state = state_.lock();
  if (state->job) {
    DragFetchJob job = std::move(*state->job);
    state->job.reset();
    TransferResult result = std::move(job).run();
    if (auto* done = result.get_if<TransferResult::Done>()) state->paths = std::move(done->paths);
  }
  return state->paths;
}

}  // namespace pavrel::win
