#pragma once
// A link's one file transfer under way, as far as the link itself needs it:
// what kind of transfer it is and the flag that stops it.

#include <atomic>
#include <cstdint>
#include <memory>

namespace pavrel {

enum class TransferKind : std::uint8_t {
  Send,   // files dropped on a portal
  Paste,  // files pasted into a portal
  Copy,   // files copied on the host
  Bring,  // files dragged out of a portal
};

struct ViewerTransfer {
  TransferKind kind = TransferKind::Send;
  // Raising it stops the transfer at its next check.
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace pavrel
