#include "pavrel/core/viewer/transfer/receive_files.hpp"

#include <algorithm>
#include <limits>
#include <system_error>
#include <thread>
#include <vector>

#include "pavrel/base/queue.hpp"
#include "pavrel/base/thread.hpp"
#include "pavrel/core/fresh_folder.hpp"
#include "pavrel/core/host/files/file_sender.hpp"
#include "pavrel/core/host/host_activity.hpp"
#include "pavrel/core/host/read_budget.hpp"
#include "pavrel/core/viewer/link/link_core.hpp"
#include "pavrel/core/viewer/viewer_platform.hpp"

namespace pavrel {

namespace {

constexpr const char* kFolderForMessages = "the Pavrel folder";

void delete_kept(const std::vector<std::filesystem::path>& kept) {
  for (const auto& path : kept) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
}

TransferResult failed(std::string text) { return TransferResult::Failed{std::move(text)}; }

// The session as the transfer's peer, read on a thread of its own: the
// host's next frames arrive and are opened while this thread writes and
// hashes the ones before. At most the read budget of file bytes waits; the
// reader then stops reading, so TCP holds the host back.
class ReadAheadPeer final : public TransferPeer {
 public:
  ReadAheadPeer(TransferSession& session, const TransferProgress& progress) : session_(session), progress_(progress) {
    auto [items, received] = make_channel<TransferItem>();
    items_.emplace(std::move(received));
    auto [spares, spares_received] = make_channel<Bytes>();
    spares_.emplace(std::move(spares));
    auto reader = try_start_thread(read_ahead, std::ref(session), std::cref(progress), std::ref(budget_),
                                   std::move(items), std::move(spares_received));
    if (reader) {
      reader_ = std::move(*reader);
    } else {
      refusal_ = std::move(reader.error());
    }
  }
  // Closes the session, which ends the reader's next read at once, and
  // joins the reader.
  ~ReadAheadPeer() override {
    items_->close();
    budget_.close();
    session_.close();
    if (reader_.joinable()) reader_.join();
  }

  // The system's words when it had no thread for the reader.
  [[nodiscard]] const std::optional<IoError>& refusal() const { return refusal_; }
  ReadAheadPeer(const ReadAheadPeer&) = delete;
  ReadAheadPeer& operator=(const ReadAheadPeer&) = delete;

  TransferItem next() override {
    // What was read ahead is dropped once the flag is up.
    if (progress_.cancelled()) return TransferResult::Stopped{};
    auto item = items_->recv();
    if (!item) return failed(kConnectionLostText);  // the reader always posts its end first
    if (const auto* bytes = std::get_if<Bytes>(&*item)) budget_.give_back(bytes->size());
    return std::move(*item);
  }
  void send(const ControlMessage& message) override { send_transfer_message(session_, message); }
  // The buffers go round between the two threads: a buffer freed on the
  // other thread than the one that made it is costly, and a fresh one is
  // fresh memory to map, again for every chunk. One grown past a chunk by a
  // larger frame goes, rather than hold its memory for the rest.
  void give_back(Bytes bytes) override {
    if (bytes.capacity() <= kFileChunkSize) (void)spares_->send(std::move(bytes));
  }

 private:
  // The reader thread: every item up to the transfer's end, which it posts
  // last. Only it reads the session; the writer's queue is the other
  // thread's as well.
  static void read_ahead(TransferSession& session, const TransferProgress& progress, ReadBudget& budget,
                         Sender<TransferItem> items, Receiver<Bytes> spares) {
    Bytes spare;
    for (;;) {
      if (spare.capacity() == 0) {
        if (auto given = spares.try_recv()) spare = std::move(*given);
      }
      TransferItem item = next_transfer_item(session, progress, spare);
      const bool last = std::holds_alternative<TransferResult>(item);
      if (const auto* bytes = std::get_if<Bytes>(&item)) budget.take(bytes->size());
      if (!items.send(std::move(item)) || last) return;
    }
  }

  TransferSession& session_;
  const TransferProgress& progress_;
  ReadBudget budget_;
  std::optional<Receiver<TransferItem>> items_;
  std::optional<Sender<Bytes>> spares_;
  std::optional<IoError> refusal_;
  std::thread reader_;
};

// The receiving half, with the receiver in place.
TransferResult receive_contents(TransferPeer& peer, FileReceiver& receiver, std::size_t count, std::uint64_t total,
                                const MarkDownloaded& mark,
                                const std::function<void(std::uint64_t, std::uint64_t)>& progress,
                                std::vector<std::filesystem::path>& kept) {
  std::uint64_t done = 0;
  for (;;) {
    TransferItem item = peer.next();
    if (auto* end = std::get_if<TransferResult>(&item)) return std::move(*end);
    if (auto* bytes = std::get_if<Bytes>(&item)) {
      if (auto written = receiver.write_chunk(*bytes); !written) {
        peer.send(ControlMessage::FileFailed{written.error()});
        return failed(written.error());
      }
      const std::uint64_t length = bytes->size();
      peer.give_back(std::move(*bytes));
      done = length > std::numeric_limits<std::uint64_t>::max() - done ? std::numeric_limits<std::uint64_t>::max()
                                                                      : done + length;
      if (progress) progress(done, total);
      continue;
    }
    auto& message = std::get<ControlMessage>(item);
    if (auto* end = message.get_if<ControlMessage::FileEnd>()) {
      // An end with no file left to end is the host's fault, not a file.
      if (receiver.index() >= count) {
        const std::string text = kConnectionLostText;
        peer.send(ControlMessage::FileFailed{text});
        return failed(text);
      }
      auto finished = receiver.finish_file(end->sha256, mark);
      if (!finished) {
        peer.send(ControlMessage::FileFailed{finished.error()});
        return failed(finished.error());
      }
      peer.send(ControlMessage::FileSaved{finished->name});
      kept.push_back(finished->path);
      if (finished->last) return TransferResultKinds::Done{{}, kept};
      continue;
    }
    if (auto* refused = message.get_if<ControlMessage::FileFailed>()) return failed(refused->reason);
  }
}

}  // namespace

TransferResult receive_offer(TransferPeer& peer, const std::filesystem::path& target, std::uint64_t limit,
                             const MarkDownloaded& mark,
                             const std::function<void(std::uint64_t, std::uint64_t)>& progress, os::FileCalls& calls) {
  FileOffer offer;
  for (;;) {
    TransferItem item = peer.next();
    if (auto* end = std::get_if<TransferResult>(&item)) return std::move(*end);
    auto* message = std::get_if<ControlMessage>(&item);
    if (message == nullptr) continue;
    if (auto* refused = message->get_if<ControlMessage::FileRefused>()) return failed(refused->reason);
    if (auto* offered = message->get_if<ControlMessage::FileOffer>()) {
      offer = std::move(offered->offer);
      break;
    }
  }
  if (offer.files.empty()) {
    const std::string text = "Nothing was offered.";
    peer.send(ControlMessage::FileRefused{text});
    return failed(text);
  }
  const std::uint64_t total = offered_total(offer.files);
  if (total > limit) {
    const std::string text = "That's too much to bring at once.";
    peer.send(ControlMessage::FileRefused{text});
    return failed(text);
  }
  std::error_code error;
  std::filesystem::create_directories(target, error);
  if (error || !std::filesystem::is_directory(target, error)) {
    return failed(std::string("Couldn't write to ") + kFolderForMessages + ".");
  }
  const std::size_t count = offer.files.size();
  std::vector<std::filesystem::path> kept;
  TransferResult result = failed(kConnectionLostText);
  {
    FileReceiver receiver(target, kFolderForMessages, std::move(offer.files), calls);
    peer.send(ControlMessage::FileAccepted{});
    result = receive_contents(peer, receiver, count, total, mark, progress, kept);
    // The receiver goes here, deleting a partial file.
  }
  if (!result.is<TransferResult::Done>()) delete_kept(kept);
  return result;
}

TransferResult bring_offered_files(const DialInfo& dial, const std::string& token, const std::filesystem::path& target,
                                   std::uint64_t limit, const MarkDownloaded& mark, const TransferProgress& progress,
                                   std::shared_ptr<const Clock> clock, os::FileCalls& calls) {
  // A bring given up before it dials opens no connection, and one given up
  // while it waits for the host lets go of its connection then: a newer
  // copy's bring never runs beside it.
  if (progress.cancelled()) return TransferResult::Stopped{};
  auto session = open_transfer_session(dial, std::move(clock), progress.cancel);
  if (!session) {
    if (progress.cancelled()) return TransferResult::Stopped{};
    return failed(session.error());
  }
  send_transfer_message(*session, ControlMessage::FetchFiles{token});
  ReadAheadPeer peer(*session, progress);
  // Without a thread to read ahead the bring fails with the system's words,
  // as one whose connection broke does; the session closes as the peer goes.
  if (peer.refusal()) return failed(peer.refusal()->message());
  return receive_offer(peer, target, limit, mark, progress.progress, calls);
}

TransferResult receive_offered_files(LinkCore& link, ViewerPlatform& platform, const std::string& folder_name,
                                     std::uint64_t id, const CancelFlag& cancel, const std::string& token,
                                     std::uint64_t total) {
  const std::filesystem::path data = platform.data_dir();
  const std::optional<std::uint64_t> free = platform.free_space(data);
  std::uint64_t room = std::numeric_limits<std::uint64_t>::max();
  if (free) room = *free > kKeptFreeBytes ? *free - kKeptFreeBytes : 0;

  std::uint64_t counted = 0;
  TransferResult result = failed("There isn't enough space on this computer.");
  if (room >= total) {
    const std::filesystem::path target = fresh_folder_in(data / folder_name);
    TransferProgress progress;
    progress.cancel = cancel;
    progress.progress = [&link, &counted, id](std::uint64_t done, std::uint64_t all) {
      counted = done;
      auto state = link.lock_state();
      if (state->transfer) state->transfer->set_progress(id, done, all, state->portals, state->host_name);
    };
    progress.message = [&link, id](const std::string& text) {
      auto state = link.lock_state();
      if (state->transfer) state->transfer->show_message(id, text, state->portals);
    };
    const MarkDownloaded mark = [&platform](const std::filesystem::path& path) -> std::expected<void, std::string> {
      auto marked = platform.mark_downloaded(path);
      if (!marked) return std::unexpected(marked.error().message());
      return {};
    };
    result = bring_offered_files(link.dial_info(), token, target, std::min(room, kBringLimit), mark, progress,
                                 link.clock_handle(), platform.file_calls());
    if (!result.is<TransferResult::Done>()) {
      std::error_code ignored;
      std::filesystem::remove(target, ignored);  // only when empty
    }
  }

  report_transfer(link.transfer_logger(), TransferDirection::received, result, counted);
  return result;
}

void run_receive_files_thread(std::shared_ptr<LinkCore> link, std::shared_ptr<ViewerPlatform> platform,
                              std::uint64_t id, CancelFlag cancel, std::string token, std::uint64_t total,
                              std::uint32_t clipboard_sequence) {
  const TransferResult result = receive_offered_files(*link, *platform, kCopiedFolder, id, cancel, token, total);
  run_receive_files(*link, *platform, id, clipboard_sequence, result);
}

void run_receive_files(LinkCore& link, ViewerPlatform& platform, std::uint64_t id, std::uint32_t clipboard_sequence,
                       const TransferResult& result) {
  ViewerTransfer transfer;
  std::string host;
  {
    auto state = link.lock_state();
    if (!state->transfer || state->transfer->id != id) return;
    transfer = std::move(*state->transfer);
    state->transfer.reset();
    host = state->host_name;
  }
  const std::string& what = transfer.what;
  std::optional<std::string> text;
  if (result.is<TransferResult::Stopped>()) {
    if (transfer.progress_shown) text = "Stopped copying " + what + ".";
  } else if (const auto* fail = result.get_if<TransferResult::Failed>()) {
    text = "Couldn't copy " + what + " from " + host + ". " + fail->text;
  } else if (const auto* done = result.get_if<TransferResult::Done>()) {
    if (platform.clipboard_sequence() != clipboard_sequence) {
      text = what + " arrived, but something else was copied here since, so the clipboard was left alone.";
    } else {
      switch (platform.put_files_on_clipboard(done->paths)) {
        case PutFilesResult::Placed:
          text = "Copied " + what + " from " + host + ". Ctrl+V pastes it on this computer.";
          break;
        case PutFilesResult::Deferred:
          text = "Copied " + what + " from " + host + ", ready for the clipboard when you come back to this window.";
          break;
        case PutFilesResult::Busy:
          text = "Couldn't copy " + what + " from " + host + ". Another app is using the clipboard.";
          break;
      }
    }
  }
  auto state = link.lock_state();
  if (!text) {
    state->send_to_portal(transfer.target, PortalEvent::ClearNotice{});
  } else {
    state->notice_to_portal(transfer.target, std::move(*text), false, false);
  }
}

}  // namespace pavrel
