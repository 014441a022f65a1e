#include "pavrel/core/viewer/transfer/viewer_transfer.hpp"

#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>

#include "pavrel/core/host/files/file_names.hpp"
#include "pavrel/core/viewer/link/viewer_link.hpp"

namespace pavrel {

namespace {

constexpr std::chrono::milliseconds kProgressDelay{500};

// A file is named by its safe name, the one it is or would be saved under:
// the name as the other computer gave it may carry line breaks, direction
// marks or a length no notice can show.
std::string curly_quoted(std::string_view name) { return "\u201C" + sanitize_file_name(name) + "\u201D"; }

}  // namespace

std::string transfer_busy_text(std::string_view host_name) {
  return "Wait until the files already on their way to " + std::string(host_name) + " have arrived.";
}

std::string files_name_text(std::span<const OfferedFile> files) {
  if (files.size() == 1) return curly_quoted(files.front().name);
  return std::to_string(files.size()) + " files";
}

std::string files_name_text(std::span<const std::string> names) {
  if (names.size() == 1) return curly_quoted(names.front());
  return std::to_string(names.size()) + " files";
}

std::uint64_t offered_total(std::span<const OfferedFile> files) {
  std::uint64_t total = 0;
  for (const OfferedFile& file : files) {
    const std::uint64_t size = file.size < 0 ? 0 : static_cast<std::uint64_t>(file.size);
    total = size > std::numeric_limits<std::uint64_t>::max() - total ? std::numeric_limits<std::uint64_t>::max()
                                                                     : total + size;
  }
  return total;
}

std::string transfer_progress_text(TransferKind kind, std::string_view what, std::string_view host_name) {
  const std::string w(what);
  const std::string h(host_name);
  switch (kind) {
    case TransferKind::Send:
      return "Sending " + w + " to " + h;
    case TransferKind::Paste:
      return "Sending " + w + " to paste on " + h;
    case TransferKind::Copy:
      return "Copying " + w + " from " + h;
    case TransferKind::Bring:
      break;
  }
  return "Bringing " + w + " from " + h;
}

void ViewerTransfer::set_progress(LinkState& state, std::uint64_t id, std::uint64_t done, std::uint64_t total) {
  if (!state.transfer || state.transfer->id != id) return;
  std::uint64_t percent = 100;
  if (total != 0) {
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t scaled = done > kMax / 100 ? kMax : done * 100;
    percent = scaled / total;
  }
  if (percent == state.transfer->percent) return;
  state.transfer->percent = percent;
  show_progress(state);
}

void ViewerTransfer::show_progress(LinkState& state) {
  if (!state.transfer || !state.transfer->progress_shown) return;
  const ViewerTransfer& t = *state.transfer;
  std::string text =
      transfer_progress_text(t.kind, t.what, state.host_name) + "\u2026 " + std::to_string(t.percent) + "%";
  state.notice_to_portal(t.target, std::move(text), true, true);
}

void ViewerTransfer::show_message(LinkState& state, std::uint64_t id, const std::string& text) {
  if (!state.transfer || state.transfer->id != id) return;
  state.transfer->progress_shown = true;
  state.notice_to_portal(state.transfer->target, text, true, true);
}

void report_transfer(const TransferLogger& logger, TransferDirection direction, const TransferResult& result,
                     std::uint64_t bytes) {
  if (!logger || !*logger) return;
  HostActivity::Files record;
  record.direction = direction;
  if (const auto* done = result.get_if<TransferResult::Done>()) {
    record.count = direction == TransferDirection::received ? done->paths.size() : done->names.size();
  }
  record.bytes = bytes;
  if (result.is<TransferResult::Stopped>()) record.error = "Stopped.";
  if (const auto* fail = result.get_if<TransferResult::Failed>()) record.error = fail->text;
  (*logger)(HostActivity(std::move(record)));
}

void run_bring_progress(std::shared_ptr<ViewerLink> link, std::uint64_t id) {
  // The wait holds the link only weakly, so that a link let go meanwhile
  // (on a clock that may never move again) is not kept alive by it; the
  // link's stop or end wakes it, so that closing the link joins it at once.
  const std::shared_ptr<const Clock> clock = link->clock_handle();
  const std::shared_ptr<LinkStopSignal> stop = link->stop_signal();
  const std::weak_ptr<ViewerLink> weak = link;
  link.reset();
  {
    auto stopped = stop->stopped.lock();
    const auto deadline = clock->now() + kProgressDelay;
    (void)clock->wait_until(stopped.native(), stop->woken, deadline,
                            [&] { return *stopped || clock->now() >= deadline; });
    if (*stopped) return;
  }
  link = weak.lock();
  if (!link) return;
  auto state = link->lock_state();
  if (!state->transfer || state->transfer->id != id) return;
  state->transfer->progress_shown = true;
  ViewerTransfer::show_progress(*state);
}

}  // namespace pavrel
