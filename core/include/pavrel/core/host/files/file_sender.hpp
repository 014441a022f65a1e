#pragma once
// Sending the files of an offer that a viewer fetched, on a thread of its
// own: it waits for the viewer to accept, opens each file on a thread of
// its own (a file the cloud must first bring can't hold the sending up past
// the open time-out), sends the bytes in chunks of 256 KiB with a SHA-256 at
// each file's end (each chunk hashed, and the next one read, while the
// writer writes it), waits for the viewer to keep each file, and reports the
// outcome. A lock stops it within one chunk.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pavrel/base/clock.hpp"
#include "pavrel/base/oneshot.hpp"
#include "pavrel/base/queue.hpp"
#include "pavrel/base/tagged_variant.hpp"
#include "pavrel/base/thread.hpp"
#include "pavrel/core/channel/frame_writer.hpp"
#include "pavrel/core/host/host_activity.hpp"
#include "pavrel/core/host/platform_backend.hpp"
#include "pavrel/proto/frame.hpp"

namespace pavrel {

// The most file bytes in one FileData frame: the one read buffer's size.
inline constexpr std::size_t kFileChunkSize = 262'144;
// How long opening a file may take before the viewer is told it is slow.
inline constexpr std::chrono::milliseconds kSlowOpen{1500};

// The viewer's answers to the offer, passed from the session to the sending.
struct OfferAnswerKinds {
  struct Accepted {
    bool operator==(const Accepted&) const = default;
  };
  struct Saved {
    bool operator==(const Saved&) const = default;
  };
  // The viewer refused the offer or failed a file.
  struct Refused {
    std::string reason;
    bool operator==(const Refused&) const = default;
  };
  using Variant = std::variant<Accepted, Saved, Refused>;
};

class OfferAnswer : public TaggedVariant<OfferAnswerKinds> {
 public:
  using TaggedVariant::TaggedVariant;
};

// The session's handle on a sending. Dropping it tells a sending that still
// waits for the viewer to accept that the viewer has gone.
class FileSender {
 public:
  FileSender(Sender<OfferAnswer> answers, std::shared_ptr<std::atomic<bool>> done)
      : answers_(std::move(answers)), done_(std::move(done)) {}

  // A sending that has ended drops the answer.
  void pass(OfferAnswer answer) const { (void)answers_.send(std::move(answer)); }
  // Whether the sending has ended (and so no longer keeps another transfer out).
  [[nodiscard]] bool done() const { return done_->load(); }

 private:
  Sender<OfferAnswer> answers_;
  std::shared_ptr<std::atomic<bool>> done_;
};

// What the sending thread works with besides the paths and the answers.
struct FileSending {
  WriterSender writer;  // the session writer's queue
  std::string host_name;      // this computer's name, for the texts that name it
  std::chrono::nanoseconds open_timeout{std::chrono::seconds(60)};
  std::shared_ptr<PlatformBackend> backend;
  HostActivityCallback activity;  // empty: nobody listens
  std::shared_ptr<const Clock> clock = system_clock();
};

// How a sending went: the error (none when every file was kept), the files
// the viewer kept and the file bytes sent.
struct SendOutcome {
  std::optional<std::string> error;
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  bool operator==(const SendOutcome&) const = default;
};

// Starts the sending thread among the owner's threads and returns at once,
// or gives the system's words when it would not start one. The session
// sends the offer itself once the thread runs. The thread ends once the
// FileSender is gone (or an answer came) and the writer's queue has ended
// or taken every file.
std::expected<FileSender, IoError> start_file_sender(std::vector<std::filesystem::path> paths, FileSending sending,
                                                     OwnedThreads& owner);

// The sending thread: waits, with no time limit, for the viewer to accept,
// sends, marks the sender done, then reports the transfer.
void run_offer_thread(std::vector<std::filesystem::path> paths, FileSending sending, Receiver<OfferAnswer> answers,
                      std::shared_ptr<std::atomic<bool>> done);

// Sends every file after the viewer accepted. Each file is opened on a
// thread of the openers, which the caller joins.
SendOutcome send_offered_files(std::span<const std::filesystem::path> paths, const FileSending& sending,
                               Receiver<OfferAnswer>& answers, OwnedThreads& openers);

using OpenedFile = std::expected<std::unique_ptr<ByteReader>, IoError>;

// The opener thread: opens the file and hands the result over; a waiter
// that has given up drops it, which closes the file.
void open_offered_file(std::filesystem::path path, std::shared_ptr<PlatformBackend> backend,
                       Sender<OpenedFile> result);

// Frames the bytes, queues the frame for the writer and waits until it has
// been written: false when the writer has ended or the write failed. Once
// the frame is queued, and before the wait, while_written (when given) runs
// on the caller's thread: the work that overlaps the write, such as hashing
// these bytes and reading the next ones into the same buffer (the frame
// holds its own copy). It does not run when the writer has ended.
bool send_record_and_wait(const WriterSender& writer, FrameKind kind, std::span<const std::uint8_t> bytes,
                          const std::function<void()>& while_written = {});

// The first half of the same: the frame is queued (holding its own copy of
// the bytes) and the signal of its write is given back to be waited on;
// none when the writer has ended. The viewer's sending waits on it while it
// watches its cancel flag.
std::optional<OneshotReceiver<std::monostate>> queue_record(const WriterSender& writer, FrameKind kind,
                                                            std::span<const std::uint8_t> bytes);

}  // namespace pavrel
