#include "pavrel/core/viewer/transfer/viewer_transfer.hpp"

#include <limits>
#include <utility>

#include "pavrel/core/host/files/file_names.hpp"

namespace pavrel {

namespace {

// A file is named by its safe name, the one it is or would be saved under:
// the name as the other computer gave it may carry line breaks, direction
// marks or a length no notice can show.
std::string curly_quoted(std::string_view name) { return "\u201C" + sanitize_file_name(name) + "\u201D"; }

}  // namespace

void ViewerTransfer::set_progress(std::uint64_t transfer_id, std::uint64_t done, std::uint64_t total,
                                  const std::map<std::uint64_t, PortalEntry>& portals, std::string_view host_name) {
  if (transfer_id != id) return;
  std::uint64_t next = 100;
  if (total != 0) {
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t scaled = done > kMax / 100 ? kMax : done * 100;
    next = scaled / total;
  }
  if (next == percent) return;
  percent = next;
  show_progress(portals, host_name);
}

void ViewerTransfer::show_progress(const std::map<std::uint64_t, PortalEntry>& portals,
                                   std::string_view host_name) const {
  if (!progress_shown) return;
  std::string text = transfer_progress_text(kind, what, host_name) + "\u2026 " + std::to_string(percent) + "%";
  send_to_portal(portals, target, PortalEvent::Notice{std::move(text), true, true});
}

void ViewerTransfer::show_message(std::uint64_t transfer_id, const std::string& text,
                                  const std::map<std::uint64_t, PortalEntry>& portals) {
  if (transfer_id != id) return;
  progress_shown = true;
  send_to_portal(portals, target, PortalEvent::Notice{text, true, true});
}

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

}  // namespace pavrel
