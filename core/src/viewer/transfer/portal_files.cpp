#include "pavrel/core/viewer/transfer/portal_files.hpp"

#include <atomic>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "pavrel/base/thread.hpp"
#include "pavrel/core/host/host_activity.hpp"
#include "pavrel/core/os/files.hpp"
#include "pavrel/core/viewer/link/link_core.hpp"
#include "pavrel/core/viewer/transfer/send_files.hpp"

namespace pavrel {

namespace {

// What the platform does last on the sending thread, given the result.
using PortalFilesEnd = std::function<void(const TransferResult&)>;

std::string display_name(const std::vector<std::filesystem::path>& paths) {
  std::vector<std::string> names;
  names.reserve(paths.size());
  for (const auto& path : paths) names.push_back(os::file_name_text(path));
  return files_name_text(names);
}

// Reports the transfer to the link's logger, ends it with its notice, then
// hands the result to the platform.
void end_portal_files(LinkCore& link, std::uint64_t id, const TransferResult& result, std::uint64_t sent,
                      const PortalFilesEnd& ended) {
  report_transfer(link.transfer_logger(), TransferDirection::sent, result, sent);
  {
    auto state = link.lock_state();
    finish_sending_files(*state, id, result);
  }
  if (ended) ended(result);
}

// The transfer's thread: sends the files with their progress and the host's
// messages on the portal, then ends the transfer.
void run_portal_files(std::shared_ptr<LinkCore> link, std::vector<std::filesystem::path> paths, CancelFlag cancel,
                      std::uint64_t id, FileDestination destination, PortalFilesEnd ended) {
  const DialInfo dial = link->dial_info();
  // Bytes sent as last reported, for the log.
  auto sent = std::make_shared<std::atomic<std::uint64_t>>(0);
  TransferProgress progress;
  progress.cancel = cancel;
  progress.progress = [&link, sent, id](std::uint64_t done, std::uint64_t total) {
    sent->store(done);
    auto state = link->lock_state();
    if (state->transfer) state->transfer->set_progress(id, done, total, state->portals, state->host_name);
  };
  progress.message = [&link, id](const std::string& text) {
    auto state = link->lock_state();
    if (state->transfer) state->transfer->show_message(id, text, state->portals);
  };
  const TransferResult result = send_files(dial, paths, destination, progress);
  end_portal_files(*link, id, result, sent->load(), ended);
}

void send_files_from_portal(const std::shared_ptr<LinkCore>& link, std::uint64_t portal_id,
                            std::vector<std::filesystem::path> paths, FileDestination destination,
                            PortalFilesEnd ended) {
  std::uint64_t id = 0;
  CancelFlag cancel;
  std::optional<std::string> refusal;
  {
    auto state = link->lock_state();
    if (state->transfer) {
      refusal = transfer_busy_text(state->host_name);
    } else if (!state->writer) {
      refusal = state->host_name + " isn't connected, so nothing was sent.";
    }
    if (refusal) {
      state->notice_to_portal(portal_id, *refusal, false, false);
    } else {
      const TransferKind kind = destination == FileDestination::clipboard ? TransferKind::Paste : TransferKind::Send;
      std::tie(id, cancel) = link->begin_transfer(*state, kind, display_name(paths), portal_id);
    }
  }
  // A refused transfer ends here, and the platform is told as after any
  // other outcome (a drop's staged copies go), outside the link's lock.
  if (refusal) {
    if (ended) ended(TransferResult::Failed{std::move(*refusal)});
    return;
  }
  // The link owns the sending, so closing the link joins it. Asked by this
  // computer's user (a paste or a drop), who is told when the system has no
  // thread for it; a refused start may have let go of what it was given, so
  // it gets copies.
  auto started = link->threads().try_start(run_portal_files, link, paths, std::move(cancel), id, destination, ended);
  if (!started) end_portal_files(*link, id, TransferResult::Failed{started.error().message()}, 0, ended);
}

}  // namespace

void send_pasted_files(const std::shared_ptr<LinkCore>& link, std::uint64_t portal_id,
                       std::vector<std::filesystem::path> paths, std::function<void()> arrived) {
  send_files_from_portal(link, portal_id, std::move(paths), FileDestination::clipboard,
                         [arrived = std::move(arrived)](const TransferResult& result) {
                           if (result.is<TransferResult::Done>() && arrived) arrived();
                         });
}

void send_dropped_files(const std::shared_ptr<LinkCore>& link, std::uint64_t portal_id,
                        std::vector<std::filesystem::path> paths, std::function<void()> ended) {
  if (paths.empty()) return;
  send_files_from_portal(link, portal_id, std::move(paths), FileDestination::downloads,
                         [ended = std::move(ended)](const TransferResult&) {
                           if (ended) ended();
                         });
}

}  // namespace pavrel
