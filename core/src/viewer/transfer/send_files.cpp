#include "pavrel/core/viewer/transfer/send_files.hpp"

#include <chrono>
#include <fstream>
#include <limits>
#include <optional>
#include <system_error>

#include "pavrel/core/os/files.hpp"
#include "pavrel/core/viewer/link/link_core.hpp"
#include "pavrel/proto/frame.hpp"
#include "pavrel/core/host/files/file_offers.hpp"
#include "pavrel/core/host/files/file_sender.hpp"
#include "pavrel/core/host/files/sha256_text.hpp"

namespace pavrel {

namespace {

TransferResult sending_failed(std::string text) { return TransferResult::Failed{std::move(text)}; }

// Reads items until the host answers what was just sent: the decisive
// message, or the end of the transfer.
template <class Wanted>
std::variant<Wanted, TransferResult> await_answer(TransferSession& session, const TransferProgress& progress) {
  for (;;) {
    TransferItem item = next_transfer_item(session, progress);
    if (auto* end = std::get_if<TransferResult>(&item)) return std::move(*end);
    auto* message = std::get_if<ControlMessage>(&item);
    if (message == nullptr) continue;
    if (auto* wanted = message->get_if<Wanted>()) return std::move(*wanted);
    if (auto* refused = message->get_if<ControlMessage::FileRefused>()) return sending_failed(refused->reason);
    if (auto* fail = message->get_if<ControlMessage::FileFailed>()) return sending_failed(fail->reason);
  }
}

TransferResult send_contents(TransferSession& session, std::span<const std::filesystem::path> paths,
                             std::uint64_t total, const TransferProgress& progress) {
  std::vector<std::string> saved;
  Bytes buffer(kSendChunkSize);
  std::uint64_t done = 0;
  for (const auto& path : paths) {
    const std::string name = os::file_name_text(path);
    std::ifstream file(path, std::ios::binary);
    if (!file) return sending_failed(file_read_error_text(name));
    Sha256 hash;
    // The chunk read last: its length, and whether the file failed or ended.
    std::size_t length = 0;
    bool unreadable = false;
    bool more = true;
    const auto read_next = [&] {
      file.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
      length = static_cast<std::size_t>(file.gcount());
      unreadable = file.bad();
      more = !file.eof();
    };
    // The file is read to its end, not to its offered size: the host
    // refuses more and checks size and hash, so a file that changed fails.
    read_next();
    for (;;) {
      if (progress.cancelled()) return TransferResult::Stopped{};
      if (unreadable) return sending_failed(file_read_error_text(name));
      if (length == 0) break;
      const std::size_t sent = length;
      const std::span<const std::uint8_t> chunk(buffer.data(), sent);
      // The frame holds its own copy of the chunk: while the writer seals
      // and writes it, this thread hashes it and reads the next one into the
      // buffer. A chunk that never reached the host outranks a fault of that
      // next read.
      const ChunkOutcome outcome = send_file_chunk(session.running.writer, chunk, progress.cancel, [&] {
        hash.update(chunk);
        if (more) {
          read_next();
        } else {
          length = 0;
        }
      });
      if (outcome == ChunkOutcome::Stopped) return TransferResult::Stopped{};
      if (outcome == ChunkOutcome::Failed) return sending_failed(kConnectionLostText);
      done = sent > std::numeric_limits<std::uint64_t>::max() - done ? std::numeric_limits<std::uint64_t>::max()
                                                                      : done + sent;
      if (progress.progress) progress.progress(done, total);
    }
    send_transfer_message(session, ControlMessage::FileEnd{finish_sha256_text(hash)});
    auto answer = await_answer<ControlMessage::FileSaved>(session, progress);
    if (auto* end = std::get_if<TransferResult>(&answer)) return std::move(*end);
    saved.push_back(std::move(std::get<ControlMessage::FileSaved>(answer).name));
  }
  return TransferResultKinds::Done{std::move(saved), {}};
}

}  // namespace

std::string file_read_error_text(std::string_view name) { return std::string(name) + " can't be read."; }

ChunkOutcome send_file_chunk(const WriterSender& writer, std::span<const std::uint8_t> bytes,
                             const CancelFlag& cancel, const std::function<void()>& while_written) {
  auto written = queue_record(writer, FrameKind::FileData, bytes);
  if (!written) return ChunkOutcome::Failed;
  if (while_written) while_written();
  for (;;) {
    if (cancel && cancel->load()) return ChunkOutcome::Stopped;
    auto outcome = written->recv_until(std::chrono::steady_clock::now() + kTransferReadTimeout);
    if (outcome) return ChunkOutcome::Written;
    if (outcome.error() != RecvError::TimedOut) return ChunkOutcome::Failed;
  }
}

TransferResult send_files(const DialInfo& dial, std::span<const std::filesystem::path> paths,
                          FileDestination destination, const TransferProgress& progress,
                          std::shared_ptr<const Clock> clock) {
  if (paths.empty()) return sending_failed("There's nothing to send.");
  for (const auto& path : paths) {
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored)) return sending_failed("Folders can't be sent yet.");
  }
  // Folders were turned away above with the viewer's own words; the offer is
  // built as the host builds its own.
  auto offer = build_file_offer(paths, destination);
  if (!offer) return sending_failed(std::move(offer.error()));
  const std::uint64_t total = offered_total(offer->files);

  auto session = open_transfer_session(dial, std::move(clock));
  if (!session) return sending_failed(std::move(session.error()));
  send_transfer_message(*session, ControlMessage::FileOffer{std::move(*offer)});
  TransferResult result = sending_failed(kConnectionLostText);
  auto accepted = await_answer<ControlMessage::FileAccepted>(*session, progress);
  if (auto* end = std::get_if<TransferResult>(&accepted)) {
    result = std::move(*end);
  } else {
    result = send_contents(*session, paths, total, progress);
  }
  session->close();
  return result;
}

void finish_sending_files(LinkState& state, std::uint64_t id, const TransferResult& result) {
  if (!state.transfer || state.transfer->id != id) return;
  const ViewerTransfer transfer = std::move(*state.transfer);
  state.transfer.reset();
  const bool paste = transfer.kind == TransferKind::Paste;
  const std::string& what = transfer.what;
  std::optional<std::string> text;
  if (const auto* fail = result.get_if<TransferResult::Failed>()) {
    text = (paste ? "Couldn't paste " : "Couldn't send ") + what + ". " + fail->text;
  } else if (result.is<TransferResult::Stopped>()) {
    text = paste ? std::string("Stopped. Nothing was pasted.") : "Stopped sending " + what + ".";
  } else if (const auto* done = result.get_if<TransferResult::Done>()) {
    if (paste) {
      if (transfer.progress_shown) state.send_to_portal(transfer.target, PortalEvent::ClearNotice{});
      return;
    }
    text = "Saved " + files_name_text(done->names) + " to Downloads on " + state.host_name + ".";
  }
  if (text) state.notice_to_portal(transfer.target, std::move(*text), false, false);
}

}  // namespace pavrel
