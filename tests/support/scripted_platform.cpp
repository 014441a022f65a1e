#include "support/scripted_platform.hpp"

#include <algorithm>

namespace pavrel::testing {
namespace {

std::string window_text(const RemoteWindow& window) { return "window " + std::to_string(window.id); }

std::string paths_text(const std::vector<std::filesystem::path>& paths) {
  std::string text;
  for (const auto& path : paths) text += (text.empty() ? "" : ", ") + path.string();
  return text;
}

}  // namespace

ScriptedPlatform::ScriptedPlatform(std::shared_ptr<const Clock> clock, std::string name, std::string id)
    : clock_(std::move(clock)), name_(std::move(name)), id_(std::move(id)) {}

void ScriptedPlatform::set_locked(bool locked) {
  std::lock_guard held(mutex_);
  script_.locked = locked;
}

void ScriptedPlatform::set_clipboard_sequence(std::uint32_t sequence) {
  std::lock_guard held(mutex_);
  script_.clipboard_sequence = sequence;
}

void ScriptedPlatform::set_windows(std::vector<RemoteWindow> windows) {
  std::lock_guard held(mutex_);
  script_.windows = std::move(windows);
}

void ScriptedPlatform::set_file_folders(std::optional<FileFolders> folders) {
  std::lock_guard held(mutex_);
  script_.folders = std::move(folders);
}

void ScriptedPlatform::set_on_call(std::function<void(std::string_view)> hook) {
  std::lock_guard held(mutex_);
  script_.on_call = std::move(hook);
}

std::vector<PlatformCall> ScriptedPlatform::calls() const {
  std::lock_guard held(mutex_);
  return script_.calls;
}

std::vector<PlatformCall> ScriptedPlatform::calls(std::string_view operation) const {
  std::lock_guard held(mutex_);
  std::vector<PlatformCall> found;
  std::copy_if(script_.calls.begin(), script_.calls.end(), std::back_inserter(found),
               [&](const PlatformCall& call) { return call.operation == operation; });
  return found;
}

bool ScriptedPlatform::wait_for_calls(std::string_view operation, std::size_t n) const {
  std::unique_lock held(mutex_);
  return called_.wait_for(held, std::chrono::minutes(1), [&] {
    return static_cast<std::size_t>(std::count_if(script_.calls.begin(), script_.calls.end(), [&](const auto& call) {
             return call.operation == operation;
           })) >= n;
  });
}

Hello ScriptedPlatform::build_hello() {
  return call("build_hello", "", [&](Script&) {
    return Hello{kProtocolVersion, name_, id_, Platform::windows, {"sound", "clipboard", "files"}};
  });
}

std::vector<RemoteWindow> ScriptedPlatform::list_windows() {
  return call("list_windows", "", [](Script& s) { return s.windows; });
}

std::optional<RemoteWindow> ScriptedPlatform::find_window(std::uint32_t window_id) {
  return call("find_window", std::to_string(window_id), [&](Script& s) -> std::optional<RemoteWindow> {
    for (const auto& window : s.windows) {
      if (window.id == window_id) return window;
    }
    return std::nullopt;
  });
}

std::optional<Bytes> ScriptedPlatform::take_thumbnail(const RemoteWindow& window) {
  return call("take_thumbnail", window_text(window), [](Script&) { return std::optional<Bytes>(); });
}

std::optional<Bytes> ScriptedPlatform::load_app_icon(const std::string& app_id) {
  return call("load_app_icon", app_id, [](Script&) { return std::optional<Bytes>(); });
}

PlatformResult<std::unique_ptr<FrameSource>> ScriptedPlatform::start_capture(const RemoteWindow& window) {
  return call("start_capture", window_text(window), [](Script&) -> PlatformResult<std::unique_ptr<FrameSource>> {
    return std::unexpected("This test captures nothing.");
  });
}

PlatformResult<std::unique_ptr<VideoEncoder>> ScriptedPlatform::create_encoder(std::uint32_t width, std::uint32_t height,
                                                                               std::uint32_t bits_per_second) {
  return call("create_encoder",
              std::to_string(width) + "x" + std::to_string(height) + " " + std::to_string(bits_per_second),
              [](Script&) -> PlatformResult<std::unique_ptr<VideoEncoder>> {
                return std::unexpected("Windows' H.264 encoder isn't available: this test encodes nothing");
              });
}

PlatformResult<std::unique_ptr<SoundSource>> ScriptedPlatform::capture_app_sound(const RemoteWindow& window) {
  return call("capture_app_sound", window_text(window), [](Script&) -> PlatformResult<std::unique_ptr<SoundSource>> {
    return std::unexpected("Windows wouldn't share that app's sound");
  });
}

std::optional<InputRefusal> ScriptedPlatform::inject_input(const RemoteWindow& window, const InputEvent& event) {
  return call("inject_input", window_text(window) + " event " + std::to_string(event.value().index()),
              [](Script&) { return std::optional<InputRefusal>(); });
}

PlatformResult<void> ScriptedPlatform::resize_window(const RemoteWindow& window, double width, double height) {
  return call("resize_window", window_text(window) + " " + std::to_string(width) + "x" + std::to_string(height),
              [](Script&) { return PlatformResult<void>(); });
}

std::optional<TitleBar> ScriptedPlatform::find_title_bar(const RemoteWindow& window) {
  return call("find_title_bar", window_text(window), [](Script&) { return std::optional<TitleBar>(); });
}

bool ScriptedPlatform::is_locked() {
  return call("is_locked", "", [](Script& s) { return s.locked; });
}

std::uint32_t ScriptedPlatform::clipboard_sequence() {
  return call("clipboard_sequence", "", [](Script& s) { return s.clipboard_sequence; });
}

std::optional<ClipboardPayload> ScriptedPlatform::read_clipboard() {
  return call("read_clipboard", "", [](Script&) { return std::optional<ClipboardPayload>(); });
}

std::uint32_t ScriptedPlatform::write_clipboard(const ClipboardPayload&) {
  return call("write_clipboard", "", [](Script& s) { return ++s.clipboard_sequence; });
}

std::optional<FileFolders> ScriptedPlatform::file_folders() {
  return call("file_folders", "", [](Script& s) { return s.folders; });
}

std::optional<std::uint64_t> ScriptedPlatform::free_space(const std::filesystem::path& path) {
  return call("free_space", path.string(), [](Script&) { return std::optional<std::uint64_t>(); });
}

std::expected<void, IoError> ScriptedPlatform::mark_downloaded(const std::filesystem::path& path) {
  return call("mark_downloaded", path.string(), [](Script&) { return std::expected<void, IoError>(); });
}

PlatformResult<std::uint32_t> ScriptedPlatform::put_files_on_clipboard(const std::vector<std::filesystem::path>& paths) {
  return call("put_files_on_clipboard", paths_text(paths),
              [](Script& s) { return PlatformResult<std::uint32_t>(++s.clipboard_sequence); });
}

std::optional<std::vector<std::filesystem::path>> ScriptedPlatform::offered_files() {
  return call("offered_files", "", [](Script&) { return std::optional<std::vector<std::filesystem::path>>(); });
}

bool ScriptedPlatform::can_open_file(const std::filesystem::path& path) {
  return call("can_open_file", path.string(), [](Script&) { return true; });
}

std::expected<std::unique_ptr<ByteReader>, IoError> ScriptedPlatform::open_file(const std::filesystem::path& path) {
  return call("open_file", path.string(), [](Script&) -> std::expected<std::unique_ptr<ByteReader>, IoError> {
    return std::unexpected(IoError{IoKind::Other, "This test opens no files.", std::nullopt});
  });
}

CaughtDrag ScriptedPlatform::catch_drag(const RemoteWindow& window) {
  return call("catch_drag", window_text(window), [](Script&) { return CaughtDrag{CaughtDrag::NotFiles{}}; });
}

}  // namespace pavrel::testing
