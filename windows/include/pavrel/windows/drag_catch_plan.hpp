#pragma once
// How the host takes the files of a drag that left a shared window: the
// catcher window is put under the cursor, the pointer is nudged so the
// dragging application's drag loop finds it, and the left button is let go
// over it. The steps run over a desk (the real one calls Windows; tests
// script one), with the catcher's drop target reporting through a channel.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "pavrel/base/clock.hpp"
#include "pavrel/base/guarded.hpp"
#include "pavrel/base/queue.hpp"
#include "pavrel/base/tagged_variant.hpp"
#include "pavrel/core/host/platform_backend.hpp"
#include "pavrel/windows/input_record.hpp"
#include "pavrel/windows/screen_point.hpp"

namespace pavrel::win {

inline constexpr std::chrono::milliseconds kCatchNudge{40};
inline constexpr std::chrono::milliseconds kCatchEnterWait{300};
inline constexpr std::chrono::milliseconds kCatchDropWait{1500};
// The catcher is a square of this side, centred on the point.
inline constexpr std::int32_t kCatcherSide = 48;

// "The drag ended before its files could be taken. Drag them out again."
inline constexpr const char* kDragEndedText = "The drag ended before its files could be taken. Drag them out again.";

// What the catcher's drop target reports.
struct CatcherEventKinds {
  struct Entered {
    bool accepts = false;
    bool operator==(const Entered&) const = default;
  };
  struct Dropped {
    std::vector<std::filesystem::path> paths;
    bool operator==(const Dropped&) const = default;
  };
  using Variant = std::variant<Entered, Dropped>;
};

class CatcherEvent : public TaggedVariant<CatcherEventKinds> {
 public:
  using TaggedVariant::TaggedVariant;
};

class CatchDesk {
 public:
  virtual ~CatchDesk() = default;
  // The cursor's position; none when it cannot be read.
  virtual std::optional<ScreenPoint> cursor() = 0;
  // Shows the catcher centred on the point; false when its window did not
  // answer in time (it was not shown).
  virtual bool show_catcher(ScreenPoint at) = 0;
  virtual void hide_catcher() = 0;
  // Read afresh for every injected record.
  virtual VirtualScreen virtual_screen() = 0;
  virtual void send(const InputRecord& record) = 0;
  virtual void sleep(std::chrono::milliseconds duration) = 0;
};

// One absolute move to the point on the virtual desktop, with the left
// button let go when `release`.
InputRecord catcher_move(ScreenPoint at, const VirtualScreen& screen, bool release);

// The point a catcher message carries: the low 32 bits of each parameter,
// signed, so points left of or above the primary monitor stay negative.
ScreenPoint catcher_point(std::uint64_t wparam, std::int64_t lparam);

// The top-left corner of the catcher centred on the point.
ScreenPoint catcher_corner(ScreenPoint at);

// The catcher's events, guarded by "catcher", which also makes concurrent
// catches run one after the other.
class DragCatchPlan {
 public:
  explicit DragCatchPlan(Receiver<CatcherEvent> events);

  // Takes the files of the drag under the cursor: Files, NotFiles when no
  // drag of files arrived within 300 ms (or the desk failed), Refused when
  // an accepted drag gave no files within 1.5 s of the release. The catcher
  // ends hidden whenever it was shown.
  CaughtDrag run(CatchDesk& desk, const Clock& clock);

 private:
  Guarded<Receiver<CatcherEvent>> events_;
};

}  // namespace pavrel::win
