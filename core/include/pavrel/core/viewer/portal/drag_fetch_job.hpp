#pragma once
// The fetch of files dragged out of a portal, handed from the portals' thread
// to whatever thread first reads the dragged files. It holds everything it
// needs, so that thread touches nothing of the portal window.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pavrel/core/viewer/transfer/viewer_transfer.hpp"
#include "pavrel/proto/clipboard_records.hpp"

namespace pavrel {

class PortalHandle;

// Fetches the offered files named by the token over the portal's link and
// gives the outcome (Done with the local paths, in offer order); bound to the
// portal's link by whoever wires the portal, so it stays valid on any thread.
using DragFetch = std::function<TransferResult(const std::string& token, const std::vector<OfferedFile>& files)>;

// The program's fetch: PortalHandle::fetch_dragged_files on the portal's
// handle, waiting for its outcome. The handle is kept while the fetch is.
DragFetch drag_fetch_for(std::shared_ptr<PortalHandle> portal);

class DragFetchJob {
 public:
  DragFetchJob(std::string token, std::vector<OfferedFile> files, DragFetch fetch);

  [[nodiscard]] const std::string& token() const { return token_; }
  [[nodiscard]] const std::vector<OfferedFile>& files() const { return files_; }

  // One-shot: the job is spent afterwards. Without a fetch it fails without
  // a text.
  TransferResult run() &&;

 private:
  std::string token_;
  std::vector<OfferedFile> files_;
  DragFetch fetch_;
};

}  // namespace pavrel
