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
#include "pavrel/base/notice_queue.hpp"
#include "pavrel/base/oneshot.hpp"
#include "pavrel/base/queue.hpp"
#include "pavrel/base/tagged_variant.hpp"
#include "pavrel/core/channel/noise_stream.hpp"
#include "pavrel/core/channel/past_bound.hpp"

namespace pavrel {

class ControlMessage;

// An item of a connection's writer queue.
struct WriterItemKinds {
  // A prepared frame, written as it is.
  struct Frame {
    Bytes bytes;
  };
  // A prepared frame of which only the newest with its key matters: past
  // the queue's bound it waits beside the queue, replacing the one with its
  // key (see notice_queue.hpp).
  struct Notice {
    Bytes bytes;
    NoticeKey key;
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
  // what it says has one item waiting, not one per change. With a key it
  // is a Notice as well: past the queue's bound it waits beside the queue,
  // replacing the one with its key, so that a sender that gets a new thing
  // to replace (a new stream to acknowledge) for each message of a peer
  // does not add an item for each.
  struct Latest {
    std::function<std::optional<Bytes>()> make;
    std::optional<NoticeKey> key;
  };
  using Variant = std::variant<Frame, Notice, FrameWithReply, Close, Latest>;
};

class WriterItem : public TaggedVariant<WriterItemKinds> {
 public:
  using TaggedVariant::TaggedVariant;
};

// What an item holds while it waits in a writer's queue: its frame's
// bytes (none for a close or a frame not made yet). The measure of a queue
// whose load is bounded.
std::uint64_t writer_item_bytes(const WriterItem& item);

// The prepared frame an item carries (a Frame, a Notice or a
// FrameWithReply); none for a close or a frame not made yet.
const Bytes* frame_of(const WriterItem& item);

// The key of a Notice, or of a Latest made with one; none for every other
// item.
std::optional<NoticeKey> writer_item_key(const WriterItem& item);

// A connection's writer queue: past its bound, a control message of which
// only the newest matters waits beside it, one per key (past_bound.hpp);
// everything else is queued.
using WriterSender = NoticeQueueSender<WriterItem, writer_item_key>;
using WriterReceiver = NoticeQueueReceiver<WriterItem, writer_item_key>;
std::pair<WriterSender, WriterReceiver> make_writer_queue(Held bound);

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
void run_frame_writer(NoiseWriter writer, WriterReceiver queue, std::optional<Bytes> farewell);

// The frame that carries a control message.
Bytes control_frame(const ControlMessage& message);

// The key under which a message waits beside a full writer queue, as
// past_bound says for its kind; none for a kind that is queued all the same.
// `about` as for send_control.
std::optional<NoticeKey> past_bound_key(const ControlMessage& message, std::uint64_t about = kAboutNoStream);

// Frames the message and queues it for the writer, as past_bound says for
// its kind. `about` keys a message that names a stream: the stream (or the
// portal) the sender serves; left out, the message shares the one slot of
// every stream the sender does not serve. A writer that has ended drops it
// without a word: the connection's reader sees the end.
void send_control(const WriterSender& writer, const ControlMessage& message, std::uint64_t about = kAboutNoStream);

}  // namespace pavrel
