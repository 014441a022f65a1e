#include "pavrel/core/viewer/portal/drag_fetch_job.hpp"

#include <utility>

namespace pavrel {

DragFetchJob::DragFetchJob(std::string token, std::vector<OfferedFile> files, DragFetch fetch)
    : token_(std::move(token)), files_(std::move(files)), fetch_(std::move(fetch)) {}

void DragFetchJob::run() && {
  DragFetch fetch = std::move(fetch_);
  fetch_ = nullptr;
  if (fetch) fetch(token_, files_);
}

}  // namespace pavrel
