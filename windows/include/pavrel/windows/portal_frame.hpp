#pragma once
// A portal window's state between messages, apart from its input: the
// banner, the notice and its band, the remote window it shows and the
// sizes it reports. The window procedure feeds it decoded messages; it acts
// through a desk (every window call and read) and the portal's link, so
// that tables of cases run it without a window.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "pavrel/base/clock.hpp"
#include "pavrel/core/viewer/pipeline/portal_window_item.hpp"
#include "pavrel/core/viewer/portal/notice_layout.hpp"
#include "pavrel/core/viewer/portal/portal_notice.hpp"
#include "pavrel/core/viewer/portal/portal_status.hpp"
#include "pavrel/core/viewer/portal/resize_throttle.hpp"
#include "pavrel/proto/stream_records.hpp"
#include "pavrel/proto/window_records.hpp"
#include "pavrel/windows/portal_placement.hpp"

namespace pavrel::win {

// The window's timers.
inline constexpr std::uint32_t kSettleTimer = 1;
inline constexpr std::uint32_t kNoticeTimer = 2;
inline constexpr std::uint32_t kHoldTimer = 3;

class PortalDesk {
 public:
  virtual ~PortalDesk() = default;
  virtual void set_timer(std::uint32_t id, std::uint32_t ms) = 0;
  virtual void kill_timer(std::uint32_t id) = 0;
  virtual void invalidate() = 0;
  virtual void set_title(const std::string& title) = 0;
  // A new client size, the position kept.
  virtual void resize(PortalSize size) = 0;
  // The window rectangle a DPI change proposes.
  virtual void move_to(const PortalRect& window) = 0;
  virtual void destroy() = 0;
  // Every key and button held on the host is released, and the capture.
  virtual void release_input() = 0;
  [[nodiscard]] virtual PortalSize client_size() const = 0;
  [[nodiscard]] virtual bool maximized() const = 0;
  // The work area of the monitor the window is on.
  [[nodiscard]] virtual PortalRect work_area() const = 0;
  // The height of a text wrapped at `width` pixels in the message font.
  [[nodiscard]] virtual std::int32_t text_height(const std::string& text, std::int32_t width) const = 0;
};

// What the window asks of the portal's link.
class PortalFrameLink {
 public:
  virtual ~PortalFrameLink() = default;
  virtual void resize_window(Size size) = 0;
  virtual void set_backing_scale(double scale) = 0;
  // The Stop control of a transfer's notice.
  virtual void cancel_transfer() = 0;
};

class PortalFrame {
 public:
  PortalFrame(PortalDesk& desk, PortalFrameLink& link, const Clock& clock, std::string computer_name,
              RemoteWindow window, double scale);

  // The window was shown: from now on every size change is the user's.
  void shown() { throttle_.set_suppressed(false); }

  // One item of the window channel. False when the channel must not be
  // read further (the window is gone, or goes as soon as a drag out ends).
  bool apply(const PortalWindowItem& item);

  // A new picture is in the slot: it ends any banner and is painted.
  void picture_ready() {
    status_.reset();
    desk_.invalidate();
  }

  void on_size(std::int32_t width, std::int32_t height, bool minimized);
  void enter_size_move() { throttle_.enter_size_move(); }
  void exit_size_move();
  // True when the timer is one of this state's.
  bool on_timer(std::uint32_t id);
  void on_dpi_changed(std::uintptr_t dpi_word, const PortalRect& window);

  void show_notice(std::string text);
  void drag_entered(bool acceptable);
  void drag_left();
  // A drag out runs; a close meanwhile waits for its end.
  void set_drag_out(bool running) { drag_out_ = running; }
  // The user closes the window: false while a drag out runs (the close then
  // waits), else the desk destroys it.
  void close();
  // The drag out returned: true when the window was destroyed.
  bool drag_out_ended();

  // The portal takes the host window's size on its monitor.
  void keep_on_monitor();

  [[nodiscard]] const std::optional<PortalStatus>& status() const { return status_; }
  [[nodiscard]] const PortalNotice& notice() const { return notice_; }
  [[nodiscard]] const std::optional<NoticeLayout>& notice_layout() const { return layout_; }
  [[nodiscard]] const RemoteWindow& window() const { return window_; }
  [[nodiscard]] const std::optional<TitleBar>& title_bar() const { return title_bar_; }
  [[nodiscard]] double scale() const { return scale_; }
  [[nodiscard]] bool close_pending() const { return close_pending_; }
  [[nodiscard]] PortalFrameLink& link() { return link_; }

 private:
  void set_status(std::optional<PortalStatus> status);
  void schedule_notice(std::optional<std::chrono::milliseconds> shows_for);
  void end_notice();
  void layout();
  void geometry(RemoteWindow window);
  void report(const ResizeDecision& decision);

  PortalDesk& desk_;
  PortalFrameLink& link_;
  const Clock& clock_;
  std::string computer_name_;
  RemoteWindow window_;
  std::optional<TitleBar> title_bar_;
  PortalNotice notice_;
  std::optional<PortalStatus> status_ = PortalStatus{PortalStatusKinds::Connecting{}};
  std::optional<NoticeLayout> layout_;
  ResizeThrottle throttle_;
  double scale_;
  bool drag_out_ = false;
  bool close_pending_ = false;
};

}  // namespace pavrel::win
