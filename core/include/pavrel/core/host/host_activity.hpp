#pragma once
// What a host session reports to the app, one record per event, and the one
// log line each record makes. The viewer's transfers report their clipboard
// and file records in the same form.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "pavrel/base/tagged_variant.hpp"

#include "pavrel/proto/input_records.hpp"
#include "pavrel/proto/window_records.hpp"

namespace pavrel {

// Always seen from this computer.
enum class TransferDirection : std::uint8_t {
  received = 0,
  sent = 1,
};

struct HostActivityKinds {
  struct Connected {
    std::string name;
    Platform platform = Platform::other;
    bool operator==(const Connected&) const = default;
  };
  struct Left {
    std::string name;
    bool operator==(const Left&) const = default;
  };
  struct ConnectionFailed {
    std::string text;
    bool operator==(const ConnectionFailed&) const = default;
  };
  struct StreamOpened {
    std::string window;  // names the window as the session gives it
    std::uint32_t stream_id = 0;
    bool operator==(const StreamOpened&) const = default;
  };
  struct StreamEnded {
    std::optional<std::string> reason;  // none when the viewer closed it
    std::uint32_t stream_id = 0;
    bool operator==(const StreamEnded&) const = default;
  };
  struct FrameSent {
    std::uint64_t bytes = 0;
    std::uint32_t stream_id = 0;
    bool key_frame = false;
    bool operator==(const FrameSent&) const = default;
  };
  struct TitleBar {
    std::uint32_t stream_id = 0;
    Rect band;
    std::vector<Rect> controls;
    bool operator==(const TitleBar&) const = default;
  };
  // A viewer can make these two as fast as it sends: a session reports at
  // most one of each a second, `more` counting those of the kind it held
  // back since the last one (activity_gate.hpp).
  struct InputRefused {
    std::uint32_t stream_id = 0;
    InputRefusal refusal = InputRefusal::covered;
    std::uint64_t more = 0;
    bool operator==(const InputRefused&) const = default;
  };
  struct Clipboard {
    TransferDirection direction = TransferDirection::received;
    std::vector<std::string> formats;
    std::uint64_t more = 0;
    bool operator==(const Clipboard&) const = default;
  };
  struct Files {
    TransferDirection direction = TransferDirection::received;
    std::uint64_t count = 0;
    std::uint64_t bytes = 0;
    std::optional<std::string> error;  // none when the transfer succeeded
    bool operator==(const Files&) const = default;
  };
  using Variant = std::variant<Connected, Left, ConnectionFailed, StreamOpened, StreamEnded, FrameSent, TitleBar,
                               InputRefused, Clipboard, Files>;
};

// Making, copying, moving, destroying or comparing the variant costs every
// unit that does it seconds of compiling, and the host, the app and their
// tests pass these records around: those operations are compiled once, in
// host_activity.cpp.
class HostActivity : public TaggedVariant<HostActivityKinds> {
 public:
  HostActivity();
  // Each kind's constructor is instantiated in host_activity.cpp: a kind added
  // to the variant is added to that list too, or its first use fails to link.
  template <class Kind>
    requires kIsAlternative<Kind, Variant>
  HostActivity(Kind kind);  // NOLINT(google-explicit-constructor)
  HostActivity(const HostActivity& other);
  HostActivity(HostActivity&& other) noexcept;
  HostActivity& operator=(const HostActivity& other);
  HostActivity& operator=(HostActivity&& other) noexcept;
  ~HostActivity();

  friend bool operator==(const HostActivity& a, const HostActivity& b);

  // The record's line for the log; none for FrameSent and TitleBar.
  [[nodiscard]] std::optional<std::string> text() const;
};

// "{} bytes" below 1000, else the count in decimal KB, MB or GB with one
// decimal (ties to even), a trailing ".0" dropped: 1,536 -> "1.5 KB".
std::string size_text(std::uint64_t bytes);

// Where the host side reports; called from any of its threads, possibly from
// several at once. An empty one means nobody listens.
using HostActivityCallback = std::function<void(HostActivity)>;

}  // namespace pavrel
