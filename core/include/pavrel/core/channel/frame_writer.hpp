#pragma once
// The writer thread of a connection: it takes prepared frames from its queue
// and writes what is already queued together, uncopied, so that a burst of
// small messages or a stream of pictures costs few writes.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <variant>

#include "pavrel/base/bytes.hpp"
#include "pavrel/base/oneshot.hpp"
#include "pavrel/base/queue.hpp"
#include "pavrel/base/tagged_variant.hpp"
#include "pavrel/core/channel/noise_stream.hpp"

namespace pavrel {

class ControlMessage;

// An item of a connection's writer queue.
struct WriterItemKinds {
  // A prepared frame, written as it is.
  struct Frame {
    Bytes bytes;
  };
  // A prepared frame; once it is written completely the signal is sent. On a
  // failed write the signal is dropped unsent, which its waiter sees as the
  // channel disconnected.
  struct FrameWithReply {
    Bytes bytes;
    OneshotSender<std::monostate> written;
  };
  // Say goodbye (a bye with an empty reason) and close.
  struct Close {};
  // A frame made only as the writer takes the item, from what is newest by
  // then (none: nothing to write), so that a sender that keeps replacing
  // what it says has one item waiting, not one per change.
  struct Latest {
    std::function<std::optional<Bytes>()> make;
  };
  using Variant = std::variant<Frame, FrameWithReply, Close, Latest>;
};

class WriterItem : public TaggedVariant<WriterItemKinds> {
 public:
  using TaggedVariant::TaggedVariant;
};

// What an item holds while it waits in a writer's queue: its frame's
// bytes (none for a close or a frame not made yet). The measure of a queue
// whose load is bounded.
std::uint64_t writer_item_bytes(const WriterItem& item);

// The most queued items the writer thread writes together.
inline constexpr std::size_t kWriterBatchItems = 64;

// After its farewell a writer lets the connection go once the peer ends it
// too or has sent nothing for kFarewellQuiet, and at the latest after
// kFarewellWait, reading and dropping what the peer sends meanwhile.
inline constexpr std::chrono::milliseconds kFarewellQuiet{100};
inline constexpr std::chrono::seconds kFarewellWait{2};

// Writes items in order until a close, a failed write or the last sender
// gone, then shuts the connection down both ways. A close writes the
// farewell frame, when there is one, and nothing after it, then ends the
// sending direction and waits for the peer as above, reading beside the
// connection's reader, which may still be reading as the close arrives (a
// link's stop queues it from another thread). A reply is signalled once its
// frame was written; on a failed write the waiting replies are dropped
// unsignalled.
void run_frame_writer(NoiseWriter writer, Receiver<WriterItem> queue, std::optional<Bytes> farewell);

// The frame that carries a control message.
Bytes control_frame(const ControlMessage& message);

// Frames the message and queues it for the writer. A writer that has ended
// drops it without a word: the connection's reader sees the end.
void send_control(const Sender<WriterItem>& writer, const ControlMessage& message);

}  // namespace pavrel
