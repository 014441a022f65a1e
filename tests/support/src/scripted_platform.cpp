#include "pavrel/testing/scripted_platform.hpp"

#include <algorithm>
#include <fstream>
#include <cmath>
#include <limits>
#include <numbers>

namespace pavrel::testing {
namespace {

std::string window_text(const RemoteWindow& window) { return "window " + std::to_string(window.id); }

std::string paths_text(const std::vector<std::filesystem::path>& paths) {
  std::string text;
  for (const auto& path : paths) text += (text.empty() ? "" : ", ") + path.string();
  return text;
}

// Bytes given from memory or from a file on disk, failing when told to.
class ScriptedReader final : public ByteReader {
 public:
  ScriptedReader(std::optional<Bytes> contents, std::uint64_t repeat, const std::filesystem::path& path,
                 std::optional<std::uint64_t> fails_after)
      : contents_(std::move(contents)), fails_after_(fails_after) {
    if (contents_) {
      size_ = contents_->size() * repeat;
    } else {
      file_.open(path, std::ios::binary);
    }
  }
  std::expected<std::size_t, IoError> read(std::span<std::uint8_t> buffer) override {
    std::size_t want = buffer.size();
    if (fails_after_) {
      if (given_ >= *fails_after_) return std::unexpected(IoError{IoKind::Other, "The disk failed.", std::nullopt});
      want = std::min<std::uint64_t>(want, *fails_after_ - given_);
    }
    std::size_t got = 0;
    if (contents_) {
      want = std::min<std::uint64_t>(want, size_ - given_);
      while (got < want) {
        const std::size_t at = (given_ + got) % contents_->size();
        const std::size_t piece = std::min(want - got, contents_->size() - at);
        std::copy_n(contents_->begin() + static_cast<std::ptrdiff_t>(at), piece, buffer.begin() + static_cast<std::ptrdiff_t>(got));
        got += piece;
      }
    } else {
      file_.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(want));
      got = static_cast<std::size_t>(file_.gcount());
    }
    given_ += got;
    return got;
  }

 private:
  std::optional<Bytes> contents_;
  std::ifstream file_;
  std::optional<std::uint64_t> fails_after_;
  std::uint64_t size_ = 0;
  std::uint64_t given_ = 0;
};

// The platform outlives its captures: whoever holds one holds the backend.
class ScriptedFrameSource final : public FrameSource {
 public:
  ScriptedFrameSource(std::shared_ptr<ScriptedCapture> script, ScriptedPlatform* platform, std::string window)
      : script_(std::move(script)), platform_(platform), window_(std::move(window)) {}
  ~ScriptedFrameSource() override { platform_->note("capture_ended", window_); }
  PlatformResult<std::optional<CapturedFrame>> next_frame(std::chrono::nanoseconds timeout) override {
    return script_->next(timeout);
  }

 private:
  std::shared_ptr<ScriptedCapture> script_;
  ScriptedPlatform* platform_;
  std::string window_;
};

class ScriptedSoundSource final : public SoundSource {
 public:
  ScriptedSoundSource(std::shared_ptr<ScriptedSound> script, ScriptedPlatform* platform, std::string window)
      : script_(std::move(script)), platform_(platform), window_(std::move(window)) {}
  ~ScriptedSoundSource() override { platform_->note("sound_capture_ended", window_); }
  std::optional<std::vector<float>> read(std::chrono::nanoseconds timeout) override { return script_->read(timeout); }

 private:
  std::shared_ptr<ScriptedSound> script_;
  ScriptedPlatform* platform_;
  std::string window_;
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
    items_.emplace_back(std::optional<CapturedFrame>(std::move(frame)));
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
  reader_waiting_ = true;
  changed_.notify_all();
  const auto given = [&] { return !items_.empty(); };
  bool got = changed_.wait_for(held, timeout, given);
  if (!got && on_demand_) {
    changed_.wait(held, [&] { return given() || !on_demand_; });
    got = given();
  }
  reader_waiting_ = false;
  if (!got) return std::optional<CapturedFrame>();
  auto item = std::move(items_.front());
  items_.pop_front();
  ++taken_;
  held.unlock();
  changed_.notify_all();
  return item;
}

void ScriptedCapture::pass_on_demand() {
  std::lock_guard held(mutex_);
  on_demand_ = true;
}

void ScriptedCapture::run_freely() {
  {
    std::lock_guard held(mutex_);
    on_demand_ = false;
  }
  changed_.notify_all();
}

void ScriptedCapture::push_nothing() {
  {
    std::lock_guard held(mutex_);
    items_.emplace_back(std::optional<CapturedFrame>());
  }
  changed_.notify_all();
}

bool ScriptedCapture::wait_idle() const {
  std::unique_lock held(mutex_);
  return changed_.wait_for(held, std::chrono::minutes(1), [&] { return items_.empty() && reader_waiting_; });
}

void ScriptedSound::push_samples(std::vector<float> samples) {
  {
    std::lock_guard held(mutex_);
    items_.emplace_back(std::move(samples));
  }
  changed_.notify_all();
}

void ScriptedSound::push_nothing() {
  {
    std::lock_guard held(mutex_);
    items_.emplace_back(std::nullopt);
  }
  changed_.notify_all();
}

void ScriptedSound::set_steady(std::optional<std::vector<float>> samples) {
  {
    std::lock_guard held(mutex_);
    steady_ = std::move(samples);
  }
  changed_.notify_all();
}

bool ScriptedSound::wait_reads(std::size_t n) const {
  std::unique_lock held(mutex_);
  return changed_.wait_for(held, std::chrono::minutes(1), [&] { return reads_ >= n; });
}

std::size_t ScriptedSound::reads() const {
  std::lock_guard held(mutex_);
  return reads_;
}

std::optional<std::vector<float>> ScriptedSound::read(std::chrono::nanoseconds timeout) {
  std::unique_lock held(mutex_);
  std::optional<std::vector<float>> given;
  // The capture gathers for the time-out before it hands the steady sound
  // out; pushed items come at once.
  if (changed_.wait_for(held, timeout, [&] { return !items_.empty(); })) {
    given = std::move(items_.front());
    items_.pop_front();
  } else {
    given = steady_;
  }
  ++reads_;
  held.unlock();
  changed_.notify_all();
  return given;
}

std::vector<float> ScriptedSound::silence(std::size_t n) { return std::vector<float>(n, 0.0f); }

std::vector<float> ScriptedSound::tone(std::size_t n) {
  std::vector<float> values(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i / 2) / 48'000.0;
    values[i] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 1'000.0 * t));
  }
  return values;
}

std::vector<float> ScriptedSound::nan(std::size_t n) {
  return std::vector<float>(n, std::numeric_limits<float>::quiet_NaN());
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

void ScriptedPlatform::set_capture_error(std::optional<std::string> text) {
  std::lock_guard held(mutex_);
  script_.capture_error = std::move(text);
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

void ScriptedPlatform::set_clipboard(std::optional<ClipboardPayload> payload) {
  std::lock_guard held(mutex_);
  script_.clipboard = std::move(payload);
}

void ScriptedPlatform::host_copies(ClipboardPayload payload) {
  std::lock_guard held(mutex_);
  script_.clipboard = std::move(payload);
  script_.clipboard_files.reset();
  ++script_.clipboard_sequence;
}

void ScriptedPlatform::host_copies_files(std::vector<std::filesystem::path> paths) {
  std::lock_guard held(mutex_);
  script_.clipboard.reset();
  script_.clipboard_files = std::move(paths);
  ++script_.clipboard_sequence;
}

void ScriptedPlatform::fail_clipboard_writes(bool fail) {
  std::lock_guard held(mutex_);
  script_.clipboard_writes_fail = fail;
}

void ScriptedPlatform::set_free_space(std::optional<std::uint64_t> bytes) {
  std::lock_guard held(mutex_);
  script_.free_space = bytes;
}

void ScriptedPlatform::fail_put_files(std::optional<std::string> text) {
  std::lock_guard held(mutex_);
  script_.put_files_failure = std::move(text);
}

void ScriptedPlatform::fail_marking(std::optional<IoError> error) {
  std::lock_guard held(mutex_);
  script_.marking_failure = std::move(error);
}

std::vector<ClipboardPayload> ScriptedPlatform::written_clipboards() const {
  std::lock_guard held(mutex_);
  return script_.written_clipboards;
}

std::vector<std::vector<std::filesystem::path>> ScriptedPlatform::pasted_files() const {
  std::lock_guard held(mutex_);
  return script_.pasted_files;
}

void ScriptedPlatform::set_platform(Platform platform) {
  std::lock_guard held(mutex_);
  script_.platform = platform;
}

std::shared_ptr<ScriptedSound> ScriptedPlatform::enable_sound() {
  std::lock_guard held(mutex_);
  if (!script_.sound) script_.sound = std::make_shared<ScriptedSound>();
  return script_.sound;
}

void ScriptedPlatform::set_sound_error(std::optional<std::string> text) {
  std::lock_guard held(mutex_);
  script_.sound_error = std::move(text);
}

void ScriptedPlatform::set_input_answer(std::function<std::optional<InputRefusal>(const InputEvent&)> answer) {
  std::lock_guard held(mutex_);
  script_.input_answer = std::move(answer);
}

void ScriptedPlatform::set_input_refusal(std::optional<InputRefusal> refusal) {
  if (!refusal) {
    set_input_answer({});
    return;
  }
  set_input_answer([refusal](const InputEvent&) { return refusal; });
}

std::vector<InjectedInput> ScriptedPlatform::injected() const {
  std::lock_guard held(mutex_);
  return script_.injected;
}

void ScriptedPlatform::note(std::string_view operation, std::string arguments) {
  (void)call(operation, std::move(arguments), [](Script&) { return 0; });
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
  return call("build_hello", "", [&](Script& s) {
    return Hello{kProtocolVersion, name_, id_, s.platform, {"sound", "clipboard", "files"}};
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
  return call("start_capture", window_text(window), [&](Script& s) -> PlatformResult<std::unique_ptr<FrameSource>> {
    if (s.capture_error) return std::unexpected(*s.capture_error);
    if (s.capture) return std::make_unique<ScriptedFrameSource>(s.capture, this, window_text(window));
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
  return call("capture_app_sound", window_text(window), [&](Script& s) -> PlatformResult<std::unique_ptr<SoundSource>> {
    if (s.sound_error) return std::unexpected(*s.sound_error);
    if (s.sound) return std::make_unique<ScriptedSoundSource>(s.sound, this, window_text(window));
    return std::unexpected(std::string(kSoundRefused));
  });
}

std::optional<InputRefusal> ScriptedPlatform::inject_input(const RemoteWindow& window, const InputEvent& event) {
  return call("inject_input", window_text(window) + " event " + std::to_string(event.value().index()),
              [&](Script& s) {
                s.injected.push_back(InjectedInput{window.id, event});
                return s.input_answer ? s.input_answer(event) : std::optional<InputRefusal>();
              });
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
  return call("read_clipboard", "", [](Script& s) { return s.clipboard; });
}

std::uint32_t ScriptedPlatform::write_clipboard(const ClipboardPayload& payload) {
  return call("write_clipboard", "", [&](Script& s) {
    if (s.clipboard_writes_fail) return s.clipboard_sequence;
    s.written_clipboards.push_back(payload);
    s.clipboard = payload;
    s.clipboard_files.reset();
    return ++s.clipboard_sequence;
  });
}

std::optional<FileFolders> ScriptedPlatform::file_folders() {
  return call("file_folders", "", [](Script& s) { return s.folders; });
}

std::optional<std::uint64_t> ScriptedPlatform::free_space(const std::filesystem::path& path) {
  return call("free_space", path.string(), [](Script& s) { return s.free_space; });
}

std::expected<void, IoError> ScriptedPlatform::mark_downloaded(const std::filesystem::path& path) {
  return call("mark_downloaded", path.string(), [](Script& s) -> std::expected<void, IoError> {
    if (s.marking_failure) return std::unexpected(*s.marking_failure);
    return {};
  });
}

PlatformResult<std::uint32_t> ScriptedPlatform::put_files_on_clipboard(const std::vector<std::filesystem::path>& paths) {
  return call("put_files_on_clipboard", paths_text(paths), [&](Script& s) -> PlatformResult<std::uint32_t> {
    if (s.put_files_failure) return std::unexpected(*s.put_files_failure);
    s.pasted_files.push_back(paths);
    // The clipboard now offers those files, as a real one would.
    s.clipboard.reset();
    s.clipboard_files = paths;
    return ++s.clipboard_sequence;
  });
}

std::optional<std::vector<std::filesystem::path>> ScriptedPlatform::offered_files() {
  return call("offered_files", "", [](Script& s) { return s.clipboard_files; });
}

bool ScriptedPlatform::can_open_file(const std::filesystem::path& path) {
  return call("can_open_file", path.string(), [&](Script& s) {
    return std::find(s.cannot_open.begin(), s.cannot_open.end(), path) == s.cannot_open.end();
  });
}

std::expected<std::unique_ptr<ByteReader>, IoError> ScriptedPlatform::open_file(const std::filesystem::path& path) {
  const Clock::Instant start = clock_->now();
  auto open = call("open_file", path.string(), [&](Script& s) {
    auto found = s.opens.find(path);
    return found == s.opens.end() ? ScriptedOpen{} : found->second;
  });
  if (open.delay > std::chrono::nanoseconds::zero()) {
    // Slow the way a file fetched from the cloud is, on the clock.
    std::mutex mutex;
    std::condition_variable never;
    std::unique_lock held(mutex);
    (void)clock_->wait_until(held, never, start + open.delay, [] { return false; });
  }
  if (open.failure) return std::unexpected(IoError{IoKind::Other, *open.failure, std::nullopt});
  std::error_code error;
  if (!open.contents && !std::filesystem::is_regular_file(path, error)) {
    return std::unexpected(IoError{IoKind::Other, "The file is not there.", std::nullopt});
  }
  return std::make_unique<ScriptedReader>(std::move(open.contents), open.repeat, path, open.read_fails_after);
}

CaughtDrag ScriptedPlatform::catch_drag(const RemoteWindow& window) {
  return call("catch_drag", window_text(window), [](Script& s) { return s.drag; });
}

void ScriptedPlatform::set_cannot_open(const std::filesystem::path& path) {
  std::lock_guard held(mutex_);
  script_.cannot_open.push_back(path);
}

void ScriptedPlatform::set_open(const std::filesystem::path& path, ScriptedOpen open) {
  std::lock_guard held(mutex_);
  script_.opens[path] = std::move(open);
}

void ScriptedPlatform::set_drag(CaughtDrag drag) {
  std::lock_guard held(mutex_);
  script_.drag = std::move(drag);
}

}  // namespace pavrel::testing
