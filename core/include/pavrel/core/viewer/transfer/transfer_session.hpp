#pragma once
// The second session every file transfer opens to the host, so that file
// contents never hold up the link's pictures, sound and input, and the
// items a transfer reads from it.

#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <variant>

#include "pavrel/base/bytes.hpp"
#include "pavrel/base/clock.hpp"
#include "pavrel/core/channel/session.hpp"
#include "pavrel/core/viewer/transfer/viewer_transfer.hpp"
#include "pavrel/proto/control_message.hpp"

namespace pavrel {

struct DialInfo;

// How long one read waits before the transfer looks at its flag again.
inline constexpr std::chrono::milliseconds kTransferReadTimeout{200};
// A host silent this long has gone.
inline constexpr std::chrono::seconds kTransferIdleLimit{90};

inline constexpr const char* kConnectionLostText = "The connection was lost.";

// A control message, the bytes of one FileData frame, or the end of the
// transfer.
using TransferItem = std::variant<ControlMessage, Bytes, TransferResult>;

// Where a transfer's exchange runs: the items the host sends and the way
// back to it. The session below is one; a fuzz target feeds another.
class TransferPeer {
 public:
  virtual ~TransferPeer() = default;
  virtual TransferItem next() = 0;
  virtual void send(const ControlMessage& message) = 0;
  // FileData bytes handed back once they are written, for reuse.
  virtual void give_back(Bytes /*bytes*/) {}
};

// A session owned by one transfer's thread for the length of the transfer.
struct TransferSession {
  RunningSession running;
  // What the idle rule reads.
  std::shared_ptr<const Clock> clock;

  // Says goodbye and lets the writer close the connection.
  void close();
};

// Opens a session like the link's own, with a 200 ms read time-out. When the
// link knows its host's key and this host has another, the session is
// dropped before anything is sent: the address no longer leads to that host.
// A transfer that passes its cancel flag gives the attempt up once the flag
// is raised, while it waits for the host, and lets go of the connection.
std::expected<TransferSession, std::string> open_transfer_session(const DialInfo& dial,
                                                                  std::shared_ptr<const Clock> clock = system_clock(),
                                                                  const CancelFlag& cancel = nullptr);

// The next control message or FileData bytes, or the end: Stopped once the
// cancel flag is up, Failed after 90 s of silence, a broken or undecodable
// frame, or a bye. fileWaiting goes to the message callable and counts as
// the host being alive; pictures and sound are dropped.
TransferItem next_transfer_item(TransferSession& session, const TransferProgress& progress);
// The same, FileData bytes filling the spare (its memory reused) and
// handed out in it; the spare is left alone for any other item.
TransferItem next_transfer_item(TransferSession& session, const TransferProgress& progress, Bytes& spare);

// Frames the message and queues it on the session's writer.
void send_transfer_message(TransferSession& session, const ControlMessage& message);

}  // namespace pavrel
