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

class ScriptedFrameSource final : public FrameSource {
 public:
  explicit ScriptedFrameSource(std::shared_ptr<ScriptedCapture> script) : script_(std::move(script)) {}
  PlatformResult<std::optional<CapturedFrame>> next_frame(std::chrono::nanoseconds timeout) override {
    return script_->next(timeout);
  }

 private:
  std::shared_ptr<ScriptedCapture> script_;
};

class ScriptedVideoEncoder final : public VideoEncoder {
 public:
  ScriptedVideoEncoder(std::shared_ptr<ScriptedEncoder> script, std::uint32_t width, std::uint32_t height)
      : script_(std::move(script)), width_(width), height_(height) {}
  PlatformResult<std::optional<EncodedFrame>> encode(const CapturedFrame& picture, bool key_frame_wanted) override {
    return script_->encode(width_, height_, picture, key_frame_wanted);
  }
  void set_bitrate(std::uint32_t rate) override { script_->set_bitrate(rate); }

 private:
  std::shared_ptr<ScriptedEncoder> script_;
  std::uint32_t width_;
  std::uint32_t height_;
};

// One NAL unit of that many bytes in all, its 4-byte big-endian length first.
Bytes nal_sample(std::size_t total, std::uint8_t type) {
  if (total < 5) total = 5;
  Bytes sample(total, 0xab);
  const auto length = static_cast<std::uint32_t>(total - 4);
  sample[0] = static_cast<std::uint8_t>(length >> 24);
  sample[1] = static_cast<std::uint8_t>(length >> 16);
  sample[2] = static_cast<std::uint8_t>(length >> 8);
  sample[3] = static_cast<std::uint8_t>(length);
  sample[4] = type;
  return sample;
}

}  // namespace

void ScriptedCapture::push_frame(CapturedFrame frame) {
  {
    std::lock_guard held(mutex_);
    items_.push_back(std::move(frame));
  }
  changed_.notify_all();
}

void ScriptedCapture::push_picture(std::uint32_t width, std::uint32_t height) {
  CapturedFrame frame;
  frame.width = width;
  frame.height = height;
  frame.stride = std::uint64_t{width} * 4;
  frame.bytes.assign(frame.stride * height, 0x40);
  push_frame(std::move(frame));
}

void ScriptedCapture::push_error(std::string text) {
  {
    std::lock_guard held(mutex_);
    items_.push_back(std::unexpected(std::move(text)));
  }
  changed_.notify_all();
}

bool ScriptedCapture::wait_taken(std::size_t n) const {
  std::unique_lock held(mutex_);
  return changed_.wait_for(held, std::chrono::minutes(1), [&] { return taken_ >= n; });
}

std::size_t ScriptedCapture::taken() const {
  std::lock_guard held(mutex_);
  return taken_;
}

PlatformResult<std::optional<CapturedFrame>> ScriptedCapture::next(std::chrono::nanoseconds timeout) {
  std::unique_lock held(mutex_);
  if (!changed_.wait_for(held, timeout, [&] { return !items_.empty(); })) return std::optional<CapturedFrame>();
  auto item = std::move(items_.front());
  items_.pop_front();
  ++taken_;
  held.unlock();
  changed_.notify_all();
  if (!item) return std::unexpected(std::move(item.error()));
  return std::optional<CapturedFrame>(std::move(*item));
}

void ScriptedEncoder::give_none(std::size_t n) {
  std::lock_guard held(mutex_);
  none_left_ = n;
}

void ScriptedEncoder::fail_next(std::string text) {
  std::lock_guard held(mutex_);
  failure_ = std::move(text);
}

void ScriptedEncoder::set_key_frame_interval(std::size_t n) {
  std::lock_guard held(mutex_);
  key_frame_interval_ = n;
}

void ScriptedEncoder::set_sizes(std::size_t delta, std::size_t key) {
  std::lock_guard held(mutex_);
  delta_size_ = delta;
  key_size_ = key;
}

void ScriptedEncoder::set_parameter_sets(std::vector<Bytes> sets) {
  std::lock_guard held(mutex_);
  parameter_sets_ = std::move(sets);
}

std::vector<ScriptedEncoder::Encoded> ScriptedEncoder::encoded() const {
  std::lock_guard held(mutex_);
  return encoded_;
}

std::vector<std::uint32_t> ScriptedEncoder::rates() const {
  std::lock_guard held(mutex_);
  return rates_;
}

std::vector<std::string> ScriptedEncoder::created() const {
  std::lock_guard held(mutex_);
  return created_;
}

bool ScriptedEncoder::wait_encoded(std::size_t n) const {
  std::unique_lock held(mutex_);
  return changed_.wait_for(held, std::chrono::minutes(1), [&] { return encoded_.size() >= n; });
}

PlatformResult<std::optional<EncodedFrame>> ScriptedEncoder::encode(std::uint32_t width, std::uint32_t height,
                                                                     const CapturedFrame&, bool key_frame_wanted) {
  PlatformResult<std::optional<EncodedFrame>> result;
  {
    std::lock_guard held(mutex_);
    encoded_.push_back(Encoded{width, height, key_frame_wanted});
    if (failure_) {
      result = std::unexpected(std::move(*std::exchange(failure_, std::nullopt)));
    } else if (none_left_ > 0) {
      --none_left_;
      result = std::optional<EncodedFrame>();
    } else {
      const bool key = key_frame_wanted || (key_frame_interval_ > 0 && since_key_frame_ + 1 >= key_frame_interval_);
      since_key_frame_ = key ? 0 : since_key_frame_ + 1;
      EncodedFrame frame;
      frame.key_frame = key;
      if (key) frame.parameter_sets = parameter_sets_;
      frame.sample = nal_sample(key ? key_size_ : delta_size_, key ? 0x65 : 0x41);
      result = std::optional<EncodedFrame>(std::move(frame));
    }
  }
  changed_.notify_all();
  return result;
}

bool ScriptedEncoder::wait_rates(std::size_t n) const {
  std::unique_lock held(mutex_);
  return changed_.wait_for(held, std::chrono::minutes(1), [&] { return rates_.size() >= n; });
}

void ScriptedEncoder::set_bitrate(std::uint32_t rate) {
  {
    std::lock_guard held(mutex_);
    rates_.push_back(rate);
  }
  changed_.notify_all();
}

void ScriptedEncoder::note_created(std::string what) {
  std::lock_guard held(mutex_);
  created_.push_back(std::move(what));
}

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

std::shared_ptr<ScriptedCapture> ScriptedPlatform::enable_capture() {
  std::lock_guard held(mutex_);
  if (!script_.capture) script_.capture = std::make_shared<ScriptedCapture>();
  return script_.capture;
}

std::shared_ptr<ScriptedEncoder> ScriptedPlatform::enable_encoder() {
  std::lock_guard held(mutex_);
  if (!script_.encoder) script_.encoder = std::make_shared<ScriptedEncoder>();
  return script_.encoder;
}

void ScriptedPlatform::set_thumbnail(std::uint32_t window_id, std::optional<Bytes> jpeg) {
  std::lock_guard held(mutex_);
  if (jpeg) {
    script_.thumbnails[window_id] = std::move(*jpeg);
  } else {
    script_.thumbnails.erase(window_id);
  }
}

void ScriptedPlatform::set_icon(const std::string& app_id, std::optional<Bytes> png) {
  std::lock_guard held(mutex_);
  if (png) {
    script_.icons[app_id] = std::move(*png);
  } else {
    script_.icons.erase(app_id);
  }
}

void ScriptedPlatform::set_title_bar(std::optional<TitleBar> title_bar) {
  std::lock_guard held(mutex_);
  script_.title_bar = std::move(title_bar);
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
  return call("take_thumbnail", window_text(window), [&](Script& s) -> std::optional<Bytes> {
    auto found = s.thumbnails.find(window.id);
    if (found == s.thumbnails.end()) return std::nullopt;
    return found->second;
  });
}

std::optional<Bytes> ScriptedPlatform::load_app_icon(const std::string& app_id) {
  return call("load_app_icon", app_id, [&](Script& s) -> std::optional<Bytes> {
    auto found = s.icons.find(app_id);
    if (found == s.icons.end()) return std::nullopt;
    return found->second;
  });
}

PlatformResult<std::unique_ptr<FrameSource>> ScriptedPlatform::start_capture(const RemoteWindow& window) {
  return call("start_capture", window_text(window), [](Script& s) -> PlatformResult<std::unique_ptr<FrameSource>> {
    if (s.capture) return std::make_unique<ScriptedFrameSource>(s.capture);
    return std::unexpected("This test captures nothing.");
  });
}

PlatformResult<std::unique_ptr<VideoEncoder>> ScriptedPlatform::create_encoder(std::uint32_t width, std::uint32_t height,
                                                                               std::uint32_t bits_per_second) {
  return call("create_encoder",
              std::to_string(width) + "x" + std::to_string(height) + " " + std::to_string(bits_per_second),
              [&](Script& s) -> PlatformResult<std::unique_ptr<VideoEncoder>> {
                if (s.encoder) {
                  s.encoder->note_created(std::to_string(width) + "x" + std::to_string(height) + " " +
                                          std::to_string(bits_per_second));
                  return std::make_unique<ScriptedVideoEncoder>(s.encoder, width, height);
                }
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
  return call("find_title_bar", window_text(window), [](Script& s) { return s.title_bar; });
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
