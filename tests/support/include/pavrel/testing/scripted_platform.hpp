#pragma once
// A PlatformBackend whose answers the test sets, for every host-side test.
// Thread-safe; every call is recorded with its arguments and the time of the
// clock it was given, and a test can wait until a call has been made.
//
// Defaults, until a test says otherwise: build_hello gives protocol 18, the
// name and id given, "sound", "clipboard", "files", windows; list_windows
// the scripted windows (none); find_window the scripted window of that id;
// thumbnails, icons, title bars, clipboard contents, offered files and free
// space are none (set_clipboard, set_free_space and the others script
// them); capture, encoder and sound fail with a text; input is accepted
// (every injected event kept as given); resizing succeeds; unlocked;
// clipboard sequence 1, and each write
// or file paste adds 1 and gives the new number; file folders none; marking
// succeeds; a file that exists on disk opens and is read from there, any
// other path fails to open; a drag carries no files.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pavrel/base/clock.hpp"
#include "pavrel/core/host/platform_backend.hpp"

namespace pavrel::testing {

// The pictures a scripted capture gives, pushed by the test. A capture
// waits (really, up to its time-out) for the next one; each handed-out
// picture is counted so a test can wait for it.
class ScriptedCapture {
 public:
  void push_frame(CapturedFrame frame);
  void push_picture(std::uint32_t width, std::uint32_t height);
  // The next next_frame fails with the text (e.g. "The window was closed.").
  void push_error(std::string text);
  // Waits (at most a minute) until n items were handed out.
  bool wait_taken(std::size_t n) const;
  [[nodiscard]] std::size_t taken() const;

  // From now on a call with nothing queued waits until something is pushed
  // instead of answering "nothing new" at its time-out, so that the thread
  // reading it makes a pass (and looks at its clock) only when the test
  // pushes a picture or a `push_nothing`. `run_freely` ends this.
  void pass_on_demand();
  void run_freely();
  // One answer of "nothing new".
  void push_nothing();
  // Waits (at most a minute) until everything pushed was taken and the
  // reader is back waiting for more: the pass that took the last item has
  // ended.
  bool wait_idle() const;

  PlatformResult<std::optional<CapturedFrame>> next(std::chrono::nanoseconds timeout);

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::deque<PlatformResult<std::optional<CapturedFrame>>> items_;
  std::size_t taken_ = 0;
  bool on_demand_ = false;
  bool reader_waiting_ = false;
};

// What a scripted encoder did and will do.
class ScriptedEncoder {
 public:
  struct Encoded {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool key_frame_wanted = false;
  };
  // The next n pictures give no output.
  void give_none(std::size_t n);
  // The next encode fails with the text.
  void fail_next(std::string text);
  // Sizes of the coded sample of a delta and a key frame (with its 4-byte
  // length prefix); parameter sets come with key frames only.
  void set_sizes(std::size_t delta, std::size_t key);
  // Parameter sets given with every key frame.
  void set_parameter_sets(std::vector<Bytes> sets);
  // As a real encoder's group of pictures: a key frame at least every n
  // pictures given out (0: only when asked).
  void set_key_frame_interval(std::size_t n);

  [[nodiscard]] std::vector<Encoded> encoded() const;
  [[nodiscard]] std::vector<std::uint32_t> rates() const;  // set_bitrate calls
  [[nodiscard]] std::vector<std::string> created() const;  // "WxH rate"
  bool wait_encoded(std::size_t n) const;
  bool wait_rates(std::size_t n) const;

  PlatformResult<std::optional<EncodedFrame>> encode(std::uint32_t width, std::uint32_t height,
                                                      const CapturedFrame& picture, bool key_frame_wanted);
  void set_bitrate(std::uint32_t rate);
  void note_created(std::string what);

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::size_t none_left_ = 0;
  std::optional<std::string> failure_;
  std::size_t delta_size_ = 100;
  std::size_t key_size_ = 1000;
  std::size_t key_frame_interval_ = 0;
  std::size_t since_key_frame_ = 0;
  std::vector<Bytes> parameter_sets_{Bytes{0x67, 0x42, 0x00, 0x1f}, Bytes{0x68, 0xce, 0x3c, 0x80}};
  std::vector<Encoded> encoded_;
  std::vector<std::uint32_t> rates_;
  std::vector<std::string> created_;
};

// How opening one path goes.
struct ScriptedOpen {
  // The open fails with this text.
  std::optional<std::string> failure;
  // The file's bytes; none reads the path on disk.
  std::optional<Bytes> contents;
  // Opening takes this long on the platform's clock.
  std::chrono::nanoseconds delay{0};
  // Reading fails once this many bytes were given.
  std::optional<std::uint64_t> read_fails_after;
  // The contents given this many times over, one after the other: large
  // files without their size in memory.
  std::uint64_t repeat = 1;
};

// The sound of one application as a scripted capture gives it: each read
// takes the next pushed item (samples, or nothing); with none pushed it
// waits (really, up to its time-out) and gives the steady samples when a
// test set them, otherwise nothing. Reads are counted so a test can wait.
class ScriptedSound {
 public:
  // Interleaved stereo values handed out by one read.
  void push_samples(std::vector<float> samples);
  // One read that gives nothing.
  void push_nothing();
  // What every read gives once the pushed items are used up; nothing stops it.
  void set_steady(std::optional<std::vector<float>> samples);
  // Waits (at most a minute) until n reads were made.
  bool wait_reads(std::size_t n) const;
  [[nodiscard]] std::size_t reads() const;

  std::optional<std::vector<float>> read(std::chrono::nanoseconds timeout);

  // n values of silence, of a 1 kHz tone at half scale (left and right
  // alike), or all NaN; 960 values are one 10 ms frame, 2,400 are 25 ms.
  static std::vector<float> silence(std::size_t n);
  static std::vector<float> tone(std::size_t n);
  static std::vector<float> nan(std::size_t n);

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::deque<std::optional<std::vector<float>>> items_;
  std::optional<std::vector<float>> steady_;
  std::size_t reads_ = 0;
};

// The platform's texts for a sound capture that cannot start.
inline constexpr std::string_view kSoundRefused = "Windows wouldn't share that app's sound";
inline constexpr std::string_view kSoundTookTooLong = "Windows took too long to share that app's sound";

// One event as inject_input was given it.
struct InjectedInput {
  std::uint32_t window_id = 0;
  InputEvent event;
  bool operator==(const InjectedInput&) const = default;
};

struct PlatformCall {
  std::string operation;
  std::string arguments;  // a short text of what the call was given
  Clock::Instant at;
};

class ScriptedPlatform final : public PlatformBackend {
 public:
  explicit ScriptedPlatform(std::shared_ptr<const Clock> clock = system_clock(), std::string name = "Host",
                            std::string id = "host-id");

  // Scripting.
  void set_locked(bool locked);
  void set_clipboard_sequence(std::uint32_t sequence);
  void set_windows(std::vector<RemoteWindow> windows);
  void set_file_folders(std::optional<FileFolders> folders);
  // Runs after every call has been recorded, outside the platform's lock,
  // with the operation's name: a test can move its clock or block here.
  void set_on_call(std::function<void(std::string_view)> hook);
  // From now on start_capture succeeds with a capture fed by the script,
  // and create_encoder with an encoder that follows it.
  std::shared_ptr<ScriptedCapture> enable_capture();
  std::shared_ptr<ScriptedEncoder> enable_encoder();
  // start_capture fails with the text (none: it follows enable_capture).
  void set_capture_error(std::optional<std::string> text);
  void set_thumbnail(std::uint32_t window_id, std::optional<Bytes> jpeg);
  void set_icon(const std::string& app_id, std::optional<Bytes> png);
  void set_title_bar(std::optional<TitleBar> title_bar);
  // The clipboard's contents as read_clipboard gives them (none: nothing
  // usable); the sequence number is not changed by this.
  void set_clipboard(std::optional<ClipboardPayload> payload);
  // Someone on this computer copies: the contents (or the files, which
  // offered_files then gives) and a new sequence number.
  void host_copies(ClipboardPayload payload);
  void host_copies_files(std::vector<std::filesystem::path> paths);
  // From now on write_clipboard writes nothing (and keeps the number).
  void fail_clipboard_writes(bool fail);
  // Free space of every volume; none: unknown.
  void set_free_space(std::optional<std::uint64_t> bytes);
  // From now on putting files on the clipboard fails with the text.
  void fail_put_files(std::optional<std::string> text);
  // From now on marking files as downloaded fails with the error.
  void fail_marking(std::optional<IoError> error);
  // The payloads written and the file lists put on the clipboard, in order.
  std::vector<ClipboardPayload> written_clipboards() const;
  std::vector<std::vector<std::filesystem::path>> pasted_files() const;
  // Files and drags.
  void set_cannot_open(const std::filesystem::path& path);  // can_open_file says no
  void set_open(const std::filesystem::path& path, ScriptedOpen open);
  void set_drag(CaughtDrag drag);
  // The platform build_hello names (windows until set).
  void set_platform(Platform platform);
  // From now on capture_app_sound succeeds with a capture fed by the script
  // (unless a start error is set); dropping a capture is recorded as
  // "sound_capture_ended", as dropping a picture capture is as
  // "capture_ended".
  std::shared_ptr<ScriptedSound> enable_sound();
  // capture_app_sound fails with the text (none: it follows enable_sound).
  void set_sound_error(std::optional<std::string> text);
  // Decides each injected event: nothing accepts it, a refusal refuses it.
  // Every call is recorded whatever the answer. The answer runs under the
  // platform's lock, so it must not call the platform.
  void set_input_answer(std::function<std::optional<InputRefusal>(const InputEvent&)> answer);
  // Every later event is refused with it (none: accepted again).
  void set_input_refusal(std::optional<InputRefusal> refusal);

  // The record.
  std::vector<PlatformCall> calls() const;
  std::vector<PlatformCall> calls(std::string_view operation) const;
  // Waits (at most a minute, so that a broken test ends) until the operation
  // has been called at least n times; gives whether it has.
  bool wait_for_calls(std::string_view operation, std::size_t n) const;
  // Every event given to inject_input, in the order of the calls, accepted
  // or not, with its values unchanged.
  std::vector<InjectedInput> injected() const;
  // Notes a call the backend's own objects make (a capture being dropped).
  void note(std::string_view operation, std::string arguments);

  Hello build_hello() override;
  std::vector<RemoteWindow> list_windows() override;
  std::optional<RemoteWindow> find_window(std::uint32_t window_id) override;
  std::optional<Bytes> take_thumbnail(const RemoteWindow& window) override;
  std::optional<Bytes> load_app_icon(const std::string& app_id) override;
  PlatformResult<std::unique_ptr<FrameSource>> start_capture(const RemoteWindow& window) override;
  PlatformResult<std::unique_ptr<VideoEncoder>> create_encoder(std::uint32_t width, std::uint32_t height,
                                                               std::uint32_t bits_per_second) override;
  PlatformResult<std::unique_ptr<SoundSource>> capture_app_sound(const RemoteWindow& window) override;
  std::optional<InputRefusal> inject_input(const RemoteWindow& window, const InputEvent& event) override;
  PlatformResult<void> resize_window(const RemoteWindow& window, double width, double height) override;
  std::optional<TitleBar> find_title_bar(const RemoteWindow& window) override;
  bool is_locked() override;
  std::uint32_t clipboard_sequence() override;
  std::optional<ClipboardPayload> read_clipboard() override;
  std::uint32_t write_clipboard(const ClipboardPayload& payload) override;
  std::optional<FileFolders> file_folders() override;
  std::optional<std::uint64_t> free_space(const std::filesystem::path& path) override;
  std::expected<void, IoError> mark_downloaded(const std::filesystem::path& path) override;
  PlatformResult<std::uint32_t> put_files_on_clipboard(const std::vector<std::filesystem::path>& paths) override;
  std::optional<std::vector<std::filesystem::path>> offered_files() override;
  bool can_open_file(const std::filesystem::path& path) override;
  std::expected<std::unique_ptr<ByteReader>, IoError> open_file(const std::filesystem::path& path) override;
  CaughtDrag catch_drag(const RemoteWindow& window) override;

 private:
  struct Script {
    bool locked = false;
    std::uint32_t clipboard_sequence = 1;
    std::vector<RemoteWindow> windows;
    std::optional<FileFolders> folders;
    std::function<void(std::string_view)> on_call;
    std::shared_ptr<ScriptedCapture> capture;
    std::optional<std::string> capture_error;
    std::shared_ptr<ScriptedEncoder> encoder;
    std::map<std::uint32_t, Bytes> thumbnails;
    std::map<std::string, Bytes> icons;
    std::optional<TitleBar> title_bar;
    std::optional<ClipboardPayload> clipboard;
    std::optional<std::vector<std::filesystem::path>> clipboard_files;
    bool clipboard_writes_fail = false;
    std::optional<std::uint64_t> free_space;
    std::optional<std::string> put_files_failure;
    std::optional<IoError> marking_failure;
    std::vector<ClipboardPayload> written_clipboards;
    std::vector<std::vector<std::filesystem::path>> pasted_files;
    std::vector<std::filesystem::path> cannot_open;
    std::map<std::filesystem::path, ScriptedOpen> opens;
    CaughtDrag drag{CaughtDrag::NotFiles{}};
    Platform platform = Platform::windows;
    std::shared_ptr<ScriptedSound> sound;
    std::optional<std::string> sound_error;
    std::function<std::optional<InputRefusal>(const InputEvent&)> input_answer;
    std::vector<InjectedInput> injected;
    std::vector<PlatformCall> calls;
  };
  // Records the call and works out the answer under the lock, then runs the
  // hook without it.
  template <class F>
  auto call(std::string_view operation, std::string arguments, F&& answer) {
    std::unique_lock held(mutex_);
    script_.calls.push_back(PlatformCall{std::string(operation), std::move(arguments), clock_->now()});
    auto result = answer(script_);
    auto hook = script_.on_call;
    held.unlock();
    called_.notify_all();
    if (hook) hook(operation);
    return result;
  }

  std::shared_ptr<const Clock> clock_;
  std::string name_;
  std::string id_;
  mutable std::mutex mutex_;
  mutable std::condition_variable called_;
  Script script_;
};

}  // namespace pavrel::testing
