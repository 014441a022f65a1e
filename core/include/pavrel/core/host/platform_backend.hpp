#pragma once
// The host's reach into the operating system: every window, picture, sound,
// input, clipboard and file operation that the host side needs, behind one
// interface that the Windows layer implements and tests script. One object
// is shared by every session and thread; each operation may be called from
// several threads at once.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "pavrel/proto/clipboard_records.hpp"
#include "pavrel/proto/connection_error.hpp"
#include "pavrel/proto/frame.hpp"
#include "pavrel/proto/input_records.hpp"
#include "pavrel/proto/stream_records.hpp"
#include "pavrel/proto/window_records.hpp"

namespace pavrel {

// A failure the platform describes in its own sentence.
template <class T>
using PlatformResult = std::expected<T, std::string>;

// One captured picture: BGRA, top row first, four bytes per pixel.
struct CapturedFrame {
  Bytes bytes;
  std::uint64_t stride = 0;  // bytes per row: width × 4, no padding
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const CapturedFrame&) const = default;
};

// One coded picture as the encoder gave it.
struct EncodedFrame {
  std::vector<Bytes> parameter_sets;
  Bytes sample;  // NAL units, each with a 4-byte big-endian length
  bool key_frame = false;
  bool operator==(const EncodedFrame&) const = default;
};

// The capture of one window; dropping it stops the capture.
class FrameSource {
 public:
  virtual ~FrameSource();
  // The newest picture newer than the last one given, nothing when none
  // came within the time-out, or a failure ("The window was closed." once
  // the window is gone).
  virtual PlatformResult<std::optional<CapturedFrame>> next_frame(std::chrono::nanoseconds timeout) = 0;
};

// An H.264 encoder for pictures of one even size.
class VideoEncoder {
 public:
  virtual ~VideoEncoder();
  // At most one coded picture per call, the oldest the encoder has made;
  // nothing while it has made none. A failure begins "Encoding: ".
  virtual PlatformResult<std::optional<EncodedFrame>> encode(const CapturedFrame& picture, bool key_frame_wanted) = 0;
  // A failure is ignored by the caller.
  virtual void set_bitrate(std::uint32_t bits_per_second) = 0;
};

// The sound that one application plays; dropping it stops the capture.
class SoundSource {
 public:
  virtual ~SoundSource();
  // Interleaved stereo 32-bit float samples at 48 kHz (left first; silence
  // comes as zeros), or nothing when nothing came within the time-out.
  virtual std::optional<std::vector<float>> read(std::chrono::nanoseconds timeout) = 0;
};

// A file opened for reading that others may read, write and delete; dropping
// it closes the file.
class ByteReader {
 public:
  virtual ~ByteReader();
  // Up to buffer.size() bytes; 0 at the end of the file.
  virtual std::expected<std::size_t, IoError> read(std::span<std::uint8_t> buffer) = 0;
};

// Where received and offered files go. None of them is created by asking.
struct FileFolders {
  std::filesystem::path downloads;
  std::filesystem::path pasted;
  std::filesystem::path offered;
  bool operator==(const FileFolders&) const = default;
};

// What a drag that left a shared window carried.
struct CaughtDrag {
  struct NotFiles {
    bool operator==(const NotFiles&) const = default;
  };
  struct Files {
    std::vector<std::filesystem::path> paths;  // never empty
    bool operator==(const Files&) const = default;
  };
  struct Refused {
    std::string text;
    bool operator==(const Refused&) const = default;
  };
  using Variant = std::variant<NotFiles, Files, Refused>;
  Variant value;
  bool operator==(const CaughtDrag&) const = default;
};

class PlatformBackend {
 public:
  virtual ~PlatformBackend();

  // Protocol 18, the name and machine id the backend was built with, the
  // capabilities "sound", "clipboard" and "files", platform windows.
  [[nodiscard]] virtual Hello build_hello() = 0;
  // The shareable top-level windows, in the order the viewer sees them.
  virtual std::vector<RemoteWindow> list_windows() = 0;
  // Nothing when the window is gone or belongs to this program.
  virtual std::optional<RemoteWindow> find_window(std::uint32_t window_id) = 0;
  // JPEG, longer side at most 400 pixels; nothing when not on screen or no
  // picture came within 500 ms.
  virtual std::optional<Bytes> take_thumbnail(const RemoteWindow& window) = 0;
  // PNG of the application's icon (app id: the window's bundleID), cached.
  virtual std::optional<Bytes> load_app_icon(const std::string& app_id) = 0;
  virtual PlatformResult<std::unique_ptr<FrameSource>> start_capture(const RemoteWindow& window) = 0;
  // A failure begins "Windows' H.264 encoder isn't available: ".
  virtual PlatformResult<std::unique_ptr<VideoEncoder>> create_encoder(std::uint32_t width, std::uint32_t height,
                                                                       std::uint32_t bits_per_second) = 0;
  virtual PlatformResult<std::unique_ptr<SoundSource>> capture_app_sound(const RemoteWindow& window) = 0;
  // Nothing when the event was accepted; otherwise why it was refused.
  virtual std::optional<InputRefusal> inject_input(const RemoteWindow& window, const InputEvent& event) = 0;
  // Asks the window to take that size in points without moving; the
  // system's failure is given back and ignored by the session.
  virtual PlatformResult<void> resize_window(const RemoteWindow& window, double width, double height) = 0;
  // May take a while: called only on a thread of its own.
  virtual std::optional<TitleBar> find_title_bar(const RemoteWindow& window) = 0;
  // Whether this computer's session is locked; a quick answer that may be
  // up to 100 ms old.
  virtual bool is_locked() = 0;
  virtual std::uint32_t clipboard_sequence() = 0;
  // Nothing when the clipboard stays busy, is private or holds nothing the
  // host passes on; returns within about a second.
  virtual std::optional<ClipboardPayload> read_clipboard() = 0;
  // The sequence number after the write (unchanged when nothing was written).
  virtual std::uint32_t write_clipboard(const ClipboardPayload& payload) = 0;
  virtual std::optional<FileFolders> file_folders() = 0;
  // Free bytes for this user on the volume of the path.
  virtual std::optional<std::uint64_t> free_space(const std::filesystem::path& path) = 0;
  // Marks a received file as downloaded from the Internet.
  virtual std::expected<void, IoError> mark_downloaded(const std::filesystem::path& path) = 0;
  // The sequence number after the write, or why the files could not be put
  // on the clipboard.
  virtual PlatformResult<std::uint32_t> put_files_on_clipboard(const std::vector<std::filesystem::path>& paths) = 0;
  // The clipboard's files staged for offering; nothing when it holds none.
  virtual std::optional<std::vector<std::filesystem::path>> offered_files() = 0;
  // Whether the file opens for shared reading without fetching a cloud
  // placeholder's contents.
  virtual bool can_open_file(const std::filesystem::path& path) = 0;
  // May block while the system fetches the file.
  virtual std::expected<std::unique_ptr<ByteReader>, IoError> open_file(const std::filesystem::path& path) = 0;
  // The files of a drag that left the stream's window; the window may be
  // ignored by a platform that looks at the cursor instead.
  virtual CaughtDrag catch_drag(const RemoteWindow& window) = 0;
};

}  // namespace pavrel
