#pragma once
// Sending files dropped or pasted on a portal to the host, over a session of
// their own: the offer, the contents in 256 KiB chunks hashed as they are
// read, one chunk queued at a time (hashed, and the next one read, while the
// writer writes it), and each file's end and answer.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pavrel/base/bytes.hpp"
#include "pavrel/base/queue.hpp"
#include "pavrel/core/channel/frame_writer.hpp"
#include "pavrel/core/viewer/transfer/transfer_session.hpp"
#include "pavrel/core/viewer/transfer/viewer_transfer.hpp"
#include "pavrel/proto/clipboard_records.hpp"

namespace pavrel {

struct DialInfo;
struct LinkState;

// The one read buffer of a send.
inline constexpr std::size_t kSendChunkSize = 262'144;

enum class ChunkOutcome : std::uint8_t {
  Written,
  Stopped,
  Failed,
};

// "{} can't be read."
std::string file_read_error_text(std::string_view name);

// Queues the bytes as one FileData frame and waits until the writer has
// written them, looking at the cancel flag at least every 200 ms. Once the
// frame is queued, and before the wait, while_written (when given) runs on
// the caller's thread: the work that overlaps the write, such as hashing
// these bytes and reading the next ones into the same buffer (the frame
// holds its own copy). It does not run when the writer has ended.
ChunkOutcome send_file_chunk(const WriterSender& writer, std::span<const std::uint8_t> bytes,
                             const CancelFlag& cancel, const std::function<void()>& while_written = {});

// Sends every file; Done with the names the host saved them under, in order.
TransferResult send_files(const DialInfo& dial, std::span<const std::filesystem::path> paths,
                          FileDestination destination, const TransferProgress& progress,
                          std::shared_ptr<const Clock> clock = system_clock());

// Takes the send out of the slot, when it is still there, and leaves its
// notice on its portal.
void finish_sending_files(LinkState& state, std::uint64_t id, const TransferResult& result);

}  // namespace pavrel
