#include "pavrel/core/host/files/file_sender.hpp"

#include <algorithm>
#include <utility>

#include "pavrel/base/oneshot.hpp"
#include "pavrel/base/thread.hpp"
#include "pavrel/core/os/files.hpp"
#include "pavrel/proto/control_message.hpp"
#include "pavrel/core/host/files/sha256_text.hpp"

namespace pavrel {
namespace {

constexpr const char* kViewerWent = "The viewer went before the files arrived.";

// Opens the file on an opener thread within the open time-out, telling the
// viewer once when it is slow. The error is the reason for fileFailed.
// An open that outlasts its time is not waited for here; the sending thread
// joins its opener before it ends.
std::expected<std::unique_ptr<ByteReader>, std::string> open_in_time(const std::filesystem::path& path,
                                                                     const std::string& name,
                                                                     const FileSending& sending,
                                                                     OwnedThreads& openers) {
  const Clock& clock = *sending.clock;
  const Clock::Instant start = clock.now();
  auto [result_sender, result] = make_channel<OpenedFile>();
  // An opener the system has no thread for fails the file as an open that
  // ended without a result does.
  if (!openers.try_start(open_offered_file, path, sending.backend, std::move(result_sender))) {
    return std::unexpected(name + " can't be read.");
  }
  const auto first_wait = std::min<std::chrono::nanoseconds>(sending.open_timeout, kSlowOpen);
  auto opened = result.recv_until(clock, start + first_wait);
  if (!opened && opened.error() == RecvError::TimedOut) {
    send_control(sending.writer, ControlMessage::FileWaiting{sending.host_name + " is taking a while to open \u201c" +
                                                             name + "\u201d. It may still be fetching it from the cloud."});
    // A deadline already passed only takes what has arrived.
    opened = result.recv_until(clock, std::max(start + sending.open_timeout, clock.now()));
  }
  if (!opened) {
    if (opened.error() == RecvError::TimedOut) return std::unexpected(name + " took too long to open.");
    return std::unexpected(name + " can't be read.");  // the opener ended without a result
  }
  if (!*opened) return std::unexpected(name + " can't be read.");
  return std::move(**opened);
}

// Fills the buffer from the reader until it is full or the file ends.
std::expected<std::size_t, IoError> read_chunk(ByteReader& reader, std::span<std::uint8_t> buffer) {
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    auto got = reader.read(buffer.subspan(filled));
    if (!got) return std::unexpected(std::move(got.error()));
    if (*got == 0) break;
    filled += *got;
  }
  return filled;
}

}  // namespace

std::expected<FileSender, IoError> start_file_sender(std::vector<std::filesystem::path> paths, FileSending sending,
                                                     OwnedThreads& owner) {
  auto [answers, answer_receiver] = make_channel<OfferAnswer>();
  auto done = std::make_shared<std::atomic<bool>>(false);
  auto started = owner.try_start(run_offer_thread, std::move(paths), std::move(sending), std::move(answer_receiver), done);
  if (!started) return std::unexpected(std::move(started.error()));
  return FileSender(std::move(answers), std::move(done));
}

void run_offer_thread(std::vector<std::filesystem::path> paths, FileSending sending, Receiver<OfferAnswer> answers,
                      std::shared_ptr<std::atomic<bool>> done) {
  SendOutcome outcome;
  // Declared first: joined last, once the sending has been reported, so a
  // late open keeps neither the viewer nor the next transfer waiting.
  OwnedThreads openers("file openers");
  auto first = answers.recv();
  if (first && first->is<OfferAnswer::Accepted>()) {
    outcome = send_offered_files(paths, sending, answers, openers);
  } else if (first && first->is<OfferAnswer::Refused>()) {
    outcome.error = first->get_if<OfferAnswer::Refused>()->reason;
  } else {
    outcome.error = "The viewer didn't take the offer.";
  }
  done->store(true);
  // Later answers from the session find the channel closed.
  answers.close();
  if (sending.activity) {
    sending.activity(HostActivity::Files{TransferDirection::sent, outcome.files, outcome.bytes, outcome.error});
  }
}

SendOutcome send_offered_files(std::span<const std::filesystem::path> paths, const FileSending& sending,
                               Receiver<OfferAnswer>& answers, OwnedThreads& openers) {
  SendOutcome outcome;
  auto fail = [&](std::string reason) {
    send_control(sending.writer, ControlMessage::FileFailed{reason});
    outcome.error = std::move(reason);
    return outcome;
  };
  std::vector<std::uint8_t> buffer(kFileChunkSize);
  for (const auto& path : paths) {
    const std::string name = os::file_name_text(path);
    auto reader = open_in_time(path, name, sending, openers);
    if (!reader) return fail(std::move(reader.error()));
    Sha256 hash;
    // The next chunk, read while the one before it was written.
    std::optional<std::expected<std::size_t, IoError>> read_ahead;
    for (;;) {
      auto waiting = answers.try_recv();
      if (waiting && waiting->is<OfferAnswer::Refused>()) {
        outcome.error = waiting->get_if<OfferAnswer::Refused>()->reason;
        return outcome;
      }
      if (sending.backend->is_locked()) return fail(sending.host_name + " was locked.");
      auto count = read_ahead ? std::move(*read_ahead) : read_chunk(**reader, buffer);
      read_ahead.reset();
      if (!count) return fail(name + " can't be read.");
      if (*count == 0) break;
      const std::span<const std::uint8_t> chunk(buffer.data(), *count);
      const bool last = *count < kFileChunkSize;
      // One chunk at a time waits in the writer's queue, so the session's
      // other messages pass between chunks. Its frame holds its own copy:
      // while the writer seals and writes it, this thread hashes it and
      // reads the next one into the buffer. A chunk that never reached the
      // viewer outranks a fault of that next read.
      const bool written = send_record_and_wait(sending.writer, FrameKind::FileData, chunk, [&] {
        hash.update(chunk);
        if (!last) read_ahead = read_chunk(**reader, buffer);
      });
      if (!written) {
        outcome.error = kViewerWent;
        return outcome;
      }
      outcome.bytes += chunk.size();
      if (last) break;
    }
    send_control(sending.writer, ControlMessage::FileEnd{finish_sha256_text(hash)});
    auto answer = answers.recv();
    if (answer && answer->is<OfferAnswer::Saved>()) {
      ++outcome.files;
    } else if (answer && answer->is<OfferAnswer::Refused>()) {
      outcome.error = answer->get_if<OfferAnswer::Refused>()->reason;
      return outcome;
    } else {
      outcome.error = kViewerWent;
      return outcome;
    }
    reader->reset();  // closed before the next file opens
  }
  return outcome;
}

void open_offered_file(std::filesystem::path path, std::shared_ptr<PlatformBackend> backend,
                       Sender<OpenedFile> result) {
  (void)result.send(backend->open_file(path));
}

std::optional<OneshotReceiver<std::monostate>> queue_record(const WriterSender& writer, FrameKind kind,
                                                            std::span<const std::uint8_t> bytes) {
  auto [written, reply] = make_oneshot<std::monostate>();
  if (!writer.send(WriterItem::FrameWithReply{encode_frame(kind, bytes), std::move(written)})) return std::nullopt;
  return std::move(reply);
}

bool send_record_and_wait(const WriterSender& writer, FrameKind kind, std::span<const std::uint8_t> bytes,
                          const std::function<void()>& while_written) {
  auto reply = queue_record(writer, kind, bytes);
  if (!reply) return false;
  if (while_written) while_written();
  return reply->recv().has_value();
}

}  // namespace pavrel
