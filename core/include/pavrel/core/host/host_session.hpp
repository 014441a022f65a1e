#pragma once
// One viewer's session on the host: the loop that takes the inbox's items
// one at a time, answers the viewer's messages (holding back those that
// would add to the writer's queue while it holds more for the viewer than
// its bound), and every tick checks whether this computer is locked; and
// its ending, which closes the streams, says bye with a notice and lets the
// writer finish.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "pavrel/base/queue.hpp"
#include "pavrel/base/clock.hpp"
#include "pavrel/base/thread.hpp"
#include "pavrel/core/host/activity_gate.hpp"
#include "pavrel/core/host/held_requests.hpp"
#include "pavrel/core/host/host_activity.hpp"
#include "pavrel/core/host/host_options.hpp"
#include "pavrel/core/host/host_shared.hpp"
#include "pavrel/core/host/host_stream.hpp"
#include "pavrel/core/host/icon_worker.hpp"
#include "pavrel/core/host/platform_backend.hpp"
#include "pavrel/core/host/read_budget.hpp"
#include "pavrel/core/host/session_clipboard.hpp"
#include "pavrel/core/host/session_files.hpp"
#include "pavrel/core/host/session_input.hpp"
#include "pavrel/core/host/session_links.hpp"
#include "pavrel/core/host/session_sound.hpp"
#include "pavrel/core/channel/session.hpp"
#include "pavrel/proto/control_message.hpp"

namespace pavrel {

// The most streams one session serves at once: far more windows than a
// person opens, few enough that their threads start and stop within the
// session's grace. An openStream beyond them fails with kTooManyStreams.
inline constexpr std::size_t kStreamLimit = 64;
inline constexpr const char* kTooManyStreams = "Too many windows of this computer are open already.";

class HostSession {
 public:
  // No streams, no transfer; unlocked as far as the viewer knows; the
  // clipboard sequence read once; a private empty HostShared and ReadBudget
  // until the connection puts the real ones in place.
  static HostSession create(WriterSender writer, Sender<SessionInput> inbox,
                            std::shared_ptr<PlatformBackend> backend, const HostOptions& options, bool swap);

  HostSession(HostSession&&) noexcept = default;
  HostSession& operator=(HostSession&&) noexcept = default;

  // This computer's name as its own hello gives it, for the texts that name it.
  void set_computer_name(std::string name) { computer_name_ = std::move(name); }
  void set_shared(std::shared_ptr<HostShared> shared) { shared_ = std::move(shared); }
  void set_read_budget(std::shared_ptr<ReadBudget> budget) { budget_ = std::move(budget); }

  // The loop: until the connection ends or the writer has ended (no notice)
  // or a notice arrives (its text). The inbox's receiving end is dropped on
  // return with whatever is still queued; what was held back is never
  // handled, except that after the viewer's goodbye what it sent before is
  // handled first.
  std::optional<std::string> run(Receiver<SessionInput> inbox);
  // Ends every stream with the notice as reason, says bye with it when there
  // is one, and queues the writer's close.
  void close(std::optional<std::string> notice);

  // Hands each of the viewer's messages to the part that takes it.
  void handle_message(ControlMessage message);

  // Ends the incoming transfer with a failure (when there is one: its
  // partial file and paste folder go, the promised space comes back) and
  // tells the viewer why.
  void fail_receiving(std::string reason) { files_.fail_receiving(std::move(reason), links()); }

  [[nodiscard]] bool locked() const { return locked_; }
  [[nodiscard]] bool receiving() const { return files_.receiving(); }
  [[nodiscard]] std::uint64_t clipboard_sequence() const { return clipboard_.sequence(); }
  [[nodiscard]] bool swap() const { return swap_; }
  // When the viewer's latest input reached an open stream; none before.
  [[nodiscard]] std::optional<Clock::Instant> last_input() const { return last_input_; }
  // The session clock's origin: stream times are counted from it.
  [[nodiscard]] Clock::Instant created() const { return created_; }

 private:
  HostSession(WriterSender writer, Sender<SessionInput> inbox, std::shared_ptr<PlatformBackend> backend,
              const HostOptions& options, bool swap);

  // What the session's parts reach while they handle one item.
  SessionLinks links();
  // The session's ways out, as its parts' (SessionLinks::send and emit).
  void send(const ControlMessage& message) { links().send(message); }
  void emit(HostActivity activity) { links().emit(std::move(activity)); }
  // Reports what the activity gate held back: what is due by now, or at the
  // end everything.
  void report_held_activity(bool ending);

  // Nothing, or the outcome that ends the loop.
  std::optional<std::optional<std::string>> handle(SessionInput input);
  void tick();
  // Whether this computer is locked now; tells the viewer of a change, and on
  // locking closes every stream.
  bool check_lock();
  void list_windows();
  void open_stream(const ControlMessage::OpenStream& request);
  void stream_ready(std::uint32_t stream_id);
  void stream_failed(std::uint32_t stream_id, std::string reason);
  // Releases the stream's held input, stops its threads and reports its end
  // when it had been reported open. Sends nothing to the viewer.
  void close_stream(std::uint32_t stream_id, HostStream stream, std::optional<std::string> reason);
  // Closes every stream as close_stream does, but tells all their threads
  // to stop before waiting for any, so that the wait is about one pass of a
  // loop however many streams there are.
  void close_all_streams(const std::optional<std::string>& reason);
  // Ends a stream from this side and tells the viewer why.
  void end_stream(std::uint32_t stream_id, std::string reason);
  // Starts a title-bar probe for the stream unless one runs.
  void find_title_bar(std::uint32_t stream_id);
  void title_bar_found(std::uint32_t stream_id, std::optional<TitleBar> found);
  void follow_windows();
  // Input for a stream: swapped when asked, its modifiers aligned, injected
  // and tracked; a refusal is told to the app and the viewer.
  void input(const ControlMessage::Input& message);
  // Injects the events that let go of everything the stream holds down.
  void release_held_input(HostStream& stream);

  // The title-bar probes, the icon worker, the clipboard watcher and the
  // sending of files; joined when the session closes. First, so that on
  // destruction every sender that wakes them is gone before the join.
  OwnedThreads workers_{"session workers"};
  WriterSender writer_;
  Sender<SessionInput> inbox_;
  std::shared_ptr<PlatformBackend> backend_;
  HostOptions options_;
  Clock::Instant created_;
  std::string computer_name_;
  std::shared_ptr<HostShared> shared_;
  std::shared_ptr<ReadBudget> budget_;
  HostStreams streams_;
  // The viewer's requests that wait while the writer's queue is over its
  // bound.
  HeldRequests held_;
  std::uint64_t opened_count_ = 0;
  std::shared_ptr<IconCaches> icon_caches_ = std::make_shared<IconCaches>();
  SessionFiles files_;
  SessionSound sound_;
  SessionClipboard clipboard_;
  ActivityGate activity_gate_;
  // When the viewer's last input was taken on; a change of this host's
  // clipboard goes to the viewer only shortly after it.
  std::optional<Clock::Instant> last_input_;
  bool swap_ = false;
  bool locked_ = false;
};

}  // namespace pavrel
