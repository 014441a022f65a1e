#pragma once
// The vocabulary two computers speak once the secure channel is open: forty
// message kinds in a fixed order, and Unknown for a kind name this program
// does not recognise (only decoding makes one; every receiver drops it).
// The JSON text of each message is fixed to the byte by the encoder below.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "pavrel/base/tagged_variant.hpp"

#include "pavrel/proto/account_entry.hpp"
#include "pavrel/proto/clipboard_records.hpp"
#include "pavrel/proto/connection_error.hpp"
#include "pavrel/proto/frame.hpp"
#include "pavrel/proto/input_records.hpp"
#include "pavrel/proto/stream_records.hpp"
#include "pavrel/proto/window_records.hpp"

namespace pavrel {

struct ControlMessageKinds {
  struct Hello {
    pavrel::Hello hello;
    bool operator==(const Hello&) const = default;
  };
  struct Bye {
    std::string reason;
    bool operator==(const Bye&) const = default;
  };
  struct Log {
    std::vector<Entry> entries;
    bool operator==(const Log&) const = default;
  };
  struct ListWindows {
    bool operator==(const ListWindows&) const = default;
  };
  struct WindowList {
    std::vector<RemoteWindow> windows;
    bool operator==(const WindowList&) const = default;
  };
  struct Thumbnail {
    std::uint32_t windowID = 0;
    Bytes jpeg;
    bool operator==(const Thumbnail&) const = default;
  };
  struct DisplayList {
    std::vector<RemoteDisplay> displays;
    bool operator==(const DisplayList&) const = default;
  };
  struct DisplayThumbnail {
    std::uint32_t displayID = 0;
    Bytes jpeg;
    bool operator==(const DisplayThumbnail&) const = default;
  };
  struct OpenStream {
    std::uint32_t streamID = 0;
    std::uint32_t windowID = 0;
    double backingScale = 0;
    bool operator==(const OpenStream&) const = default;
  };
  struct StreamOpened {
    std::uint32_t streamID = 0;
    RemoteWindow window;
    bool operator==(const StreamOpened&) const = default;
  };
  struct StreamFailed {
    std::uint32_t streamID = 0;
    std::string reason;
    bool operator==(const StreamFailed&) const = default;
  };
  struct CloseStream {
    std::uint32_t streamID = 0;
    bool operator==(const CloseStream&) const = default;
  };
  struct StreamGeometry {
    std::uint32_t streamID = 0;
    RemoteWindow window;
    bool operator==(const StreamGeometry&) const = default;
  };
  struct OpenDisplay {
    std::uint32_t streamID = 0;
    std::uint32_t displayID = 0;
    bool operator==(const OpenDisplay&) const = default;
  };
  struct DisplayShown {
    std::uint32_t streamID = 0;
    RemoteDisplay display;
    bool operator==(const DisplayShown&) const = default;
  };
  struct TitleBar {
    std::uint32_t streamID = 0;
    pavrel::TitleBar titleBar;
    bool operator==(const TitleBar&) const = default;
  };
  struct StreamEnded {
    std::uint32_t streamID = 0;
    std::string reason;
    bool operator==(const StreamEnded&) const = default;
  };
  struct RequestKeyframe {
    std::uint32_t streamID = 0;
    bool operator==(const RequestKeyframe&) const = default;
  };
  struct ResizeWindow {
    std::uint32_t streamID = 0;
    Size size;
    bool operator==(const ResizeWindow&) const = default;
  };
  struct Input {
    std::uint32_t streamID = 0;
    InputEvent event;
    bool operator==(const Input&) const = default;
  };
  struct HostLock {
    bool isLocked = false;
    bool operator==(const HostLock&) const = default;
  };
  struct InputRefused {
    std::uint32_t streamID = 0;
    InputRefusal reason = InputRefusal::covered;
    bool operator==(const InputRefused&) const = default;
  };
  struct Clipboard {
    ClipboardPayload payload;
    bool operator==(const Clipboard&) const = default;
  };
  struct FileOffer {
    pavrel::FileOffer offer;
    bool operator==(const FileOffer&) const = default;
  };
  struct FileAccepted {
    bool operator==(const FileAccepted&) const = default;
  };
  struct FileRefused {
    std::string reason;
    bool operator==(const FileRefused&) const = default;
  };
  struct FileEnd {
    std::string sha256;
    bool operator==(const FileEnd&) const = default;
  };
  struct FileSaved {
    std::string name;
    bool operator==(const FileSaved&) const = default;
  };
  struct FileFailed {
    std::string reason;
    bool operator==(const FileFailed&) const = default;
  };
  struct ClipboardFiles {
    std::string token;
    pavrel::FileOffer offer;
    bool operator==(const ClipboardFiles&) const = default;
  };
  struct FetchFiles {
    std::string token;
    bool operator==(const FetchFiles&) const = default;
  };
  struct FileWaiting {
    std::string reason;
    bool operator==(const FileWaiting&) const = default;
  };
  struct FrameAck {
    std::uint32_t streamID = 0;
    std::uint64_t ptsMicros = 0;
    bool operator==(const FrameAck&) const = default;
  };
  struct DragExited {
    std::uint32_t streamID = 0;
    bool operator==(const DragExited&) const = default;
  };
  struct DragAnswer {
    std::uint32_t streamID = 0;
    pavrel::DragAnswer answer;
    bool operator==(const DragAnswer&) const = default;
  };
  struct SetSound {
    std::uint32_t streamID = 0;
    bool on = false;
    bool operator==(const SetSound&) const = default;
  };
  struct SoundState {
    std::uint32_t streamID = 0;
    pavrel::SoundState state;
    bool operator==(const SoundState&) const = default;
  };
  struct MoveWindow {
    std::uint32_t streamID = 0;
    bool here = false;
    bool operator==(const MoveWindow&) const = default;
  };
  struct MoveState {
    std::uint32_t streamID = 0;
    pavrel::MoveState state;
    bool operator==(const MoveState&) const = default;
  };
  struct AppIcon {
    std::string bundleID;
    Bytes png;
    bool operator==(const AppIcon&) const = default;
  };
  // A kind name this program does not recognise; the key is kept as it came.
  struct Unknown {
    std::string name;
    bool operator==(const Unknown&) const = default;
  };

  using Variant = std::variant<Hello, Bye, Log, ListWindows, WindowList, Thumbnail, DisplayList, DisplayThumbnail, OpenStream, StreamOpened, StreamFailed, CloseStream, StreamGeometry, OpenDisplay, DisplayShown, TitleBar, StreamEnded, RequestKeyframe, ResizeWindow, Input, HostLock, InputRefused, Clipboard, FileOffer, FileAccepted, FileRefused, FileEnd, FileSaved, FileFailed, ClipboardFiles, FetchFiles, FileWaiting, FrameAck, DragExited, DragAnswer, SetSound, SoundState, MoveWindow, MoveState, AppIcon,
                               Unknown>;
};

// Making, copying, moving, destroying or comparing a variant of forty-one
// kinds costs every unit that does it seconds of compiling, and most units of
// the host, the viewer and their tests handle messages. So those operations
// are compiled once, in control_message.cpp, and called from everywhere else;
// only a unit that visits the kinds pays for its visit.
class ControlMessage : public TaggedVariant<ControlMessageKinds> {
 public:
  ControlMessage();
  // Any kind converts implicitly, as with every tagged variant. Each kind's
  // constructor is instantiated in control_message.cpp: a kind added to the
  // variant is added to that list too, or its first use fails to link.
  template <class Kind>
    requires kIsAlternative<Kind, Variant>
  ControlMessage(Kind kind);  // NOLINT(google-explicit-constructor)
  explicit ControlMessage(Variant value);
  ControlMessage(const ControlMessage& other);
  ControlMessage(ControlMessage&& other) noexcept;
  ControlMessage& operator=(const ControlMessage& other);
  ControlMessage& operator=(ControlMessage&& other) noexcept;
  ~ControlMessage();

  friend bool operator==(const ControlMessage& a, const ControlMessage& b);

  // The kind's name on the wire (the kept key for Unknown).
  [[nodiscard]] std::string_view name() const;
  // The stream the message names, when its kind names one.
  [[nodiscard]] std::optional<std::uint32_t> stream_id() const;
};

// The names of the forty kinds, in their fixed order.
std::span<const std::string_view> control_message_names();

// Compact JSON, fields in declaration order. Never fails: a non-finite
// number is written as null, which no receiver accepts.
Bytes encode_control_message(const ControlMessage& message);

// The message a Control frame's payload holds, or Malformed with
// "a control message: " and the description of the fault. A message that
// would hold more than the hold limit once decoded (each value it keeps
// counted as kJsonValueHold bytes, besides its texts' bytes) is such a
// fault: a frame of the smallest values would otherwise take ten times
// its size.
ConnResult<ControlMessage> decode_control_message(std::span<const std::uint8_t> payload);

// Twice the largest frame: every message this system writes holds less
// than that once decoded, a window list about three times its text.
inline constexpr std::size_t kControlMessageHoldLimit = std::size_t{2} * kFrameLimit;

// The process has one hold limit; a test lowers it for as long as its row
// runs, to see a message past it refused without filling the machine.
void set_control_message_hold_limit(std::size_t bytes) noexcept;
[[nodiscard]] std::size_t control_message_hold_limit() noexcept;

}  // namespace pavrel
