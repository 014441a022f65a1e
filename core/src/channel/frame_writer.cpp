#include "pavrel/core/channel/frame_writer.hpp"

#include <new>
#include <span>
#include <vector>

#include "pavrel/proto/control_message.hpp"
#include "pavrel/proto/frame.hpp"

namespace pavrel {

namespace {

// The frame a Latest item makes now. A frame the system has no memory for
// is not written, as though nothing were newer: the writer goes on, and the
// next change queues another.
std::optional<Bytes> make_latest(const WriterItem::Latest& latest) {
  try {
    return latest.make();
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

}  // namespace

const Bytes* frame_of(const WriterItem& item) {
  if (const auto* frame = item.get_if<WriterItem::Frame>()) return &frame->bytes;
  if (const auto* notice = item.get_if<WriterItem::Notice>()) return &notice->bytes;
  if (const auto* with_reply = item.get_if<WriterItem::FrameWithReply>()) return &with_reply->bytes;
  return nullptr;
}

std::optional<NoticeKey> writer_item_key(const WriterItem& item) {
  if (const auto* notice = item.get_if<WriterItem::Notice>()) return notice->key;
  if (const auto* latest = item.get_if<WriterItem::Latest>()) return latest->key;
  return std::nullopt;
}

std::pair<WriterSender, WriterReceiver> make_writer_queue(Held bound) {
  return make_notice_queue<WriterItem, writer_item_key>(bound, writer_item_bytes);
}

std::uint64_t writer_item_bytes(const WriterItem& item) {
  if (item.is<WriterItem::Close>() || item.is<WriterItem::Latest>()) return 0;
  return frame_of(item)->size();
}

void run_frame_writer(NoiseWriter writer, WriterReceiver queue, std::optional<Bytes> farewell) {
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
        std::optional<Bytes> made = make_latest(*latest);
        item.reset();
        if (made) item.emplace(WriterItem::Frame{std::move(*made)});
      }
      if (item) {
        batch.push_back(std::move(*item));
        item.reset();
        bytes += frame_of(batch.back())->size();
      }
      if (bytes >= kSealBatchSize || batch.size() >= kWriterBatchItems) break;
      if (auto next = queue.try_recv()) item.emplace(std::move(*next));
    }
    for (const auto& queued : batch) frames.emplace_back(*frame_of(queued));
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

std::optional<NoticeKey> past_bound_key(const ControlMessage& message, std::uint64_t about) {
  switch (past_bound(message)) {
    case PastBound::Queued:
      return std::nullopt;
    case PastBound::NewestOfKind:
      return NoticeKey{message.value().index(), 0};
    case PastBound::NewestPerStream:
      return NoticeKey{message.value().index(), about};
  }
  return std::nullopt;
}

void send_control(const WriterSender& writer, const ControlMessage& message, std::uint64_t about) {
  Bytes frame = control_frame(message);
  if (const auto key = past_bound_key(message, about)) {
    (void)writer.send(WriterItem::Notice{std::move(frame), *key});
  } else {
    (void)writer.send(WriterItem::Frame{std::move(frame)});
  }
}

}  // namespace pavrel
