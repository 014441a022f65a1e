#include "pavrel/core/viewer/portal/drag_fetch_job.hpp"

#include <utility>

#include "pavrel/base/oneshot.hpp"
#include "pavrel/core/viewer/link/portal_handle.hpp"

namespace pavrel {

DragFetch drag_fetch_for(std::shared_ptr<PortalHandle> portal) {
  return [portal = std::move(portal)](const std::string& token, const std::vector<OfferedFile>& files) {
    auto [sink, outcome] = make_oneshot<TransferResult>();
    portal->fetch_dragged_files(std::move(sink), token, FileOffer{files, FileDestination::downloads});
    auto result = outcome.recv();
    if (!result) return TransferResult(TransferResult::Failed{});
    return std::move(*result);
  };
}

DragFetchJob::DragFetchJob(std::string token, std::vector<OfferedFile> files, DragFetch fetch)
    : token_(std::move(token)), files_(std::move(files)), fetch_(std::move(fetch)) {}

TransferResult DragFetchJob::run() && {
  DragFetch fetch = std::move(fetch_);
  fetch_ = nullptr;
  if (!fetch) return TransferResult::Failed{};
  return fetch(token_, files_);
}

}  // namespace pavrel
