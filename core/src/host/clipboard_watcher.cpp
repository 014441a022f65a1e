#include "pavrel/core/channel/frame_writer.hpp"
#include "pavrel/proto/control_message.hpp"
#include "pavrel/core/host/clipboard_watcher.hpp"

#include <algorithm>
#include <utility>

#include "pavrel/core/os/files.hpp"

namespace pavrel {
namespace {

void report(const HostActivityCallback& activity, std::vector<std::string> formats) {
  if (activity) activity(HostActivity::Clipboard{TransferDirection::sent, std::move(formats)});
}

// Files that cannot be offered (a folder among them, say) still reach the
// viewer as the text of their paths, one a line.
ClipboardPayload paths_as_text(const std::vector<std::filesystem::path>& paths) {
  std::string text;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (i > 0) text += '\n';
    text += os::path_text(paths[i]);
  }
  ClipboardPayload payload;
  payload.text = std::move(text);
  return payload;
}

void send_files(PlatformBackend& backend, const WriterSender& writer, HostShared& shared,
                const HostActivityCallback& activity, const std::vector<std::filesystem::path>& paths) {
  auto offered = shared.offers.add(paths, backend);
  if (offered) {
    report(activity, {"files"});
    send_control(writer, ControlMessage::ClipboardFiles{std::move(offered->token), std::move(offered->offer)});
    return;
  }
  // Why they could not be offered is not the viewer's concern: it still
  // gets the paths.
  report(activity, {"text"});
  send_control(writer, ControlMessage::Clipboard{paths_as_text(paths)});
}

}  // namespace

std::vector<std::string> clipboard_format_names(const ClipboardPayload& payload) {
  std::vector<std::string> names;
  if (payload.text) names.emplace_back("text");
  if (payload.rtf) names.emplace_back("rtf");
  if (payload.html) names.emplace_back("html");
  if (payload.png) names.emplace_back("png");
  return names;
}

namespace {

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  if (a.root_name() != b.root_name() || a.has_root_directory() != b.has_root_directory()) return false;
  // The names between separators, without "." and the empty name a trailing
  // separator gives; ".." stays a name of its own.
  auto names = [](const std::filesystem::path& path) {
    std::vector<std::filesystem::path> kept;
    for (const auto& name : path.relative_path()) {
      if (!name.empty() && name != ".") kept.push_back(name);
    }
    return kept;
  };
  return names(a) == names(b);
}

}  // namespace

bool same_paths(const std::vector<std::filesystem::path>& a, const std::vector<std::filesystem::path>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), same_path);
}

void send_host_clipboard(PlatformBackend& backend, const WriterSender& writer, HostShared& shared,
                         const HostActivityCallback& activity) {
  auto files = backend.offered_files();
  if (!files) {
    auto payload = backend.read_clipboard();
    if (!payload) return;
    auto usable = sanitize_clipboard_payload(std::move(*payload));
    if (!usable) return;
    report(activity, clipboard_format_names(*usable));
    send_control(writer, ControlMessage::Clipboard{std::move(*usable)});
    return;
  }
  const bool pasted_here = shared.pasted.with([&](const auto& pasted) { return same_paths(*files, pasted); });
  if (pasted_here) return;
  send_files(backend, writer, shared, activity, *files);
}

void clipboard_watcher_thread(Receiver<ClipboardPoke> pokes, std::shared_ptr<PlatformBackend> backend,
                              WriterSender writer, std::shared_ptr<HostShared> shared,
                              HostActivityCallback activity) {
  while (pokes.recv()) {
    // Pokes that came while the last pass ran give one pass together.
    while (pokes.try_recv()) {
    }
    send_host_clipboard(*backend, writer, *shared, activity);
  }
}

}  // namespace pavrel
