#include "pavrel/core/channel/frame_writer.hpp"

#include <span>
#include <vector>

#include "pavrel/proto/control_message.hpp"
#include "pavrel/proto/frame.hpp"

namespace pavrel {

namespace {

// The prepared frame of an item that carries one.
const Bytes& frame_bytes(const WriterItem& item) {
  if (const auto* frame = item.get_if<WriterItem::Frame>()) return frame->bytes;
  return item.get_if<WriterItem::FrameWithReply>()->bytes;
}

}  // namespace

std::uint64_t writer_item_bytes(const WriterItem& item) {
  if (item.is<WriterItem::Close>() || item.is<WriterItem::Latest>()) return 0;
  return frame_bytes(item).size();
}

void run_frame_writer(NoiseWriter writer, Receiver<WriterItem> queue, std::optional<Bytes> farewell) {
  std::vector<WriterItem> batch;
  std::vector<std::span<const std::uint8_t>> frames;
  for (;;) {
    auto first = queue.recv();
    if (!first) break;  // every sender is gone
    // What is already queued behind goes out in the same write, uncopied,
    // up to about one batch of records.
    std::size_t bytes = 0;
    bool closing = false;
    std::optional<WriterItem> item(std::move(*first));
    while (item) {
      if (item->is<WriterItem::Close>()) {
        closing = true;
        break;
      }
      if (auto* latest = item->get_if<WriterItem::Latest>()) {
        std::optional<Bytes> made = latest->make();
        item.reset();
        if (made) item.emplace(WriterItem::Frame{std::move(*made)});
      }
      if (item) {
        batch.push_back(std::move(*item));
        item.reset();
        bytes += frame_bytes(batch.back()).size();
      }
      if (bytes >= kSealBatchSize || batch.size() >= kWriterBatchItems) break;
      if (auto next = queue.try_recv()) item.emplace(std::move(*next));
    }
    for (const auto& queued : batch) frames.emplace_back(frame_bytes(queued));
    const bool written = frames.empty() || writer.write_frames(frames).has_value();
    if (written) {
      for (auto& done : batch) {
        if (auto* with_reply = done.get_if<WriterItem::FrameWithReply>()) {
          std::move(with_reply->written).send(std::monostate{});
        }
      }
    }
    // On a failed write the signals are dropped unsent with the items; no
    // picture is held until the next item either way.
    batch.clear();
    frames.clear();
    if (!written) break;
    if (closing) {
      // The peer may be sending still, and the farewell may wait in the
      // socket behind what the peer has not read yet: a reset of the
      // connection, which its bytes left unread would cause, would throw it
      // away unsent.
      if (farewell && writer.write(*farewell)) writer.end_sending_and_drain(kFarewellQuiet, kFarewellWait);
      break;
    }
  }
  writer.shutdown();
  // Later sends fail; queued items are dropped unwritten, and their reply
  // signals with them.
  queue.close();
  { auto drained = std::move(queue); }
}

Bytes control_frame(const ControlMessage& message) {
  return encode_frame(FrameKind::Control, encode_control_message(message));
}

void send_control(const Sender<WriterItem>& writer, const ControlMessage& message) {
  (void)writer.send(WriterItem::Frame{control_frame(message)});
}

}  // namespace pavrel
