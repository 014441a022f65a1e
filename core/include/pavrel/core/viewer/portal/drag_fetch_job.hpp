#pragma once
// The fetch of files dragged out of a portal, handed from the portals' thread
// to a drag-out worker thread of its own. It holds everything it needs, so the
// worker touches nothing of the portal.

#include <functional>
#include <string>
#include <vector>

#include "pavrel/proto/clipboard_records.hpp"

namespace pavrel {

// Fetches the offered files named by the token over the portal's link; bound
// to the portal's link by whoever wires the portal, so it stays valid on any
// thread.
using DragFetch = std::function<void(const std::string& token, const std::vector<OfferedFile>& files)>;

class DragFetchJob {
 public:
  DragFetchJob(std::string token, std::vector<OfferedFile> files, DragFetch fetch);

  [[nodiscard]] const std::string& token() const { return token_; }
  [[nodiscard]] const std::vector<OfferedFile>& files() const { return files_; }

  // One-shot: the job is spent afterwards. Without a fetch nothing happens.
  void run() &&;

 private:
  std::string token_;
  std::vector<OfferedFile> files_;
  DragFetch fetch_;
};

}  // namespace pavrel
