#include "pavrel/core/host/host_writer.hpp"

#include <vector>

namespace pavrel {

void run_host_writer(Receiver<WriterItem> queue, NoiseWriter writer) {
  Bytes batch;
  std::vector<OneshotSender<std::monostate>> replies;
  for (;;) {
    auto first = queue.recv();
    if (!first) break;  // every sender is gone
    batch.clear();
    replies.clear();
    bool closing = false;
    std::optional<WriterItem> item(std::move(*first));
    while (item) {
      auto& value = item->value();
      if (auto* frame = std::get_if<WriterItem::Frame>(&value)) {
        batch.insert(batch.end(), frame->bytes.begin(), frame->bytes.end());
      } else if (auto* with_reply = std::get_if<WriterItem::FrameWithReply>(&value)) {
        batch.insert(batch.end(), with_reply->bytes.begin(), with_reply->bytes.end());
        replies.push_back(std::move(with_reply->written));
      } else {
        closing = true;
        break;
      }
      auto next = queue.try_recv();
      if (next) {
        item.emplace(std::move(*next));
      } else {
        item.reset();
      }
    }
    if (!batch.empty() && !writer.write(batch)) break;  // the replies are dropped unsignalled
    for (auto& reply : replies) std::move(reply).send(std::monostate{});
    replies.clear();
    if (closing) break;
  }
  replies.clear();
  writer.shutdown();
  queue.close();
  { auto drained = std::move(queue); }  // what was queued after is dropped unwritten
}

void host_writer_thread(Receiver<WriterItem> queue, NoiseWriter writer) {
  run_host_writer(std::move(queue), std::move(writer));
}

}  // namespace pavrel
