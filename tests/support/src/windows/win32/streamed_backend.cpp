#include "pavrel/testing/win32/streamed_backend.hpp"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <utility>

#include "pavrel/proto/media_packet.hpp"
#include "pavrel/windows/win32/dwm_queries.hpp"
#include "pavrel/windows/win32/windows_backend.hpp"

namespace pavrel::win::testing {
namespace {

using namespace std::chrono_literals;

class WineDwm final : public DwmQueries {
 public:
  std::optional<bool> cloaked(HWND) override { return false; }
  std::optional<FrameRect> extended_frame_bounds(HWND window) override {
    RECT rect{};
    if (!GetWindowRect(window, &rect)) return std::nullopt;
    return FrameRect{rect.left, rect.top, rect.right, rect.bottom};
  }
};

// A display's pace: a picture every 33 ms, never sooner than asked for.
class BlankCapture final : public FrameSource {
 public:
  BlankCapture(std::uint32_t width, std::uint32_t height) : width_(width), height_(height) {}
  PlatformResult<std::optional<CapturedFrame>> next_frame(std::chrono::nanoseconds timeout) override {
    const auto now = std::chrono::steady_clock::now();
    if (next_ > now) {
      if (next_ - now > timeout) {
        std::this_thread::sleep_for(timeout);
        return std::optional<CapturedFrame>();
      }
      std::this_thread::sleep_until(next_);
    }
    next_ = std::chrono::steady_clock::now() + 33ms;
    CapturedFrame frame;
    frame.bytes = Bytes(static_cast<std::size_t>(width_) * height_ * 4);
    frame.stride = std::uint64_t{width_} * 4;
    frame.width = width_;
    frame.height = height_;
    return std::optional<CapturedFrame>(std::move(frame));
  }

 private:
  std::uint32_t width_;
  std::uint32_t height_;
  std::chrono::steady_clock::time_point next_{};
};

// The stream's pictures, shared by every encoder the host makes: each is
// given once.
struct Units {
  std::mutex mutex;
  std::vector<EncodedFrame> frames;
  std::size_t next = 0;
};

class StreamEncoder final : public VideoEncoder {
 public:
  explicit StreamEncoder(std::shared_ptr<Units> units) : units_(std::move(units)) {}
  PlatformResult<std::optional<EncodedFrame>> encode(const CapturedFrame&, bool key_frame_wanted) override {
    std::lock_guard lock(units_->mutex);
    const std::vector<EncodedFrame>& frames = units_->frames;
    std::size_t& next = units_->next;
    if (key_frame_wanted) {
      while (next < frames.size() && !frames[next].key_frame) ++next;
    }
    if (next >= frames.size()) return std::optional<EncodedFrame>();
    return std::optional<EncodedFrame>(frames[next++]);
  }
  void set_bitrate(std::uint32_t) override {}

 private:
  std::shared_ptr<Units> units_;
};

WindowsBackendParts wine_parts() {
  WindowsBackendParts parts;
  parts.dwm = std::make_shared<WineDwm>();
  return parts;
}

class StreamedBackend final : public PlatformBackend {
 public:
  StreamedBackend(std::string name, std::string machine_id, StreamedPictures pictures)
      : real_(std::move(name), std::move(machine_id), wine_parts()),
        width_(pictures.width),
        height_(pictures.height) {
    for (const Bytes& unit : pictures.access_units) {
      AnnexBSplit split = split_annex_b(unit);
      units_->frames.push_back(EncodedFrame{std::move(split.parameter_sets), std::move(split.sample), split.key_frame});
    }
  }

  Hello build_hello() override { return real_.build_hello(); }
  std::vector<RemoteWindow> list_windows() override { return real_.list_windows(); }
  std::optional<RemoteWindow> find_window(std::uint32_t id) override { return real_.find_window(id); }
  std::optional<Bytes> take_thumbnail(const RemoteWindow& window) override { return real_.take_thumbnail(window); }
  std::optional<Bytes> load_app_icon(const std::string& app_id) override { return real_.load_app_icon(app_id); }
  PlatformResult<std::unique_ptr<FrameSource>> start_capture(const RemoteWindow&) override {
    return std::make_unique<BlankCapture>(width_, height_);
  }
  PlatformResult<std::unique_ptr<VideoEncoder>> create_encoder(std::uint32_t, std::uint32_t,
                                                               std::uint32_t) override {
    return std::make_unique<StreamEncoder>(units_);
  }
  PlatformResult<std::unique_ptr<SoundSource>> capture_app_sound(const RemoteWindow& window) override {
    return real_.capture_app_sound(window);
  }
  std::optional<InputRefusal> inject_input(const RemoteWindow& window, const InputEvent& event) override {
    return real_.inject_input(window, event);
  }
  PlatformResult<void> resize_window(const RemoteWindow& window, double width, double height) override {
    return real_.resize_window(window, width, height);
  }
  std::optional<TitleBar> find_title_bar(const RemoteWindow& window) override { return real_.find_title_bar(window); }
  bool is_locked() override { return real_.is_locked(); }
  std::uint32_t clipboard_sequence() override { return real_.clipboard_sequence(); }
  std::optional<ClipboardPayload> read_clipboard() override { return real_.read_clipboard(); }
  std::uint32_t write_clipboard(const ClipboardPayload& payload) override { return real_.write_clipboard(payload); }
  std::optional<FileFolders> file_folders() override { return real_.file_folders(); }
  std::optional<std::uint64_t> free_space(const std::filesystem::path& path) override {
    return real_.free_space(path);
  }
  std::expected<void, IoError> mark_downloaded(const std::filesystem::path& path) override {
    return real_.mark_downloaded(path);
  }
  PlatformResult<std::uint32_t> put_files_on_clipboard(const std::vector<std::filesystem::path>& paths) override {
    return real_.put_files_on_clipboard(paths);
  }
  std::optional<std::vector<std::filesystem::path>> offered_files() override { return real_.offered_files(); }
  bool can_open_file(const std::filesystem::path& path) override { return real_.can_open_file(path); }
  std::expected<std::unique_ptr<ByteReader>, IoError> open_file(const std::filesystem::path& path) override {
    return real_.open_file(path);
  }
  CaughtDrag catch_drag(const RemoteWindow& window) override { return real_.catch_drag(window); }

 private:
  WindowsBackend real_;
  std::uint32_t width_;
  std::uint32_t height_;
  std::shared_ptr<Units> units_ = std::make_shared<Units>();
};

}  // namespace

std::shared_ptr<PlatformBackend> make_streamed_backend(std::string name, std::string machine_id,
                                                       StreamedPictures pictures) {
  return std::make_shared<StreamedBackend>(std::move(name), std::move(machine_id), std::move(pictures));
}

}  // namespace pavrel::win::testing
