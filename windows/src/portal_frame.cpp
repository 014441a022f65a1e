#include "pavrel/windows/portal_frame.hpp"

#include <algorithm>
#include <utility>

#include "pavrel/core/viewer/portal/portal_texts.hpp"
#include "pavrel/windows/portal_paint.hpp"
#include "pavrel/windows/portal_window_decisions.hpp"

namespace pavrel::win {

PortalFrame::PortalFrame(PortalDesk& desk, PortalFrameLink& link, const Clock& clock, std::string computer_name,
                         RemoteWindow window, double scale)
    : desk_(desk),
      link_(link),
      clock_(clock),
      computer_name_(std::move(computer_name)),
      window_(std::move(window)),
      scale_(scale) {
  // The sizes the window gets while it is made are its own, not the user's.
  throttle_.set_suppressed(true);
}

bool PortalFrame::apply(const PortalWindowItem& item) {
  if (const auto* failure = std::get_if<PortalWindowFailure>(&item.value)) {
    set_status(PortalStatus{PortalStatusKinds::Failed{failure->text}});
    return true;
  }
  const PortalEvent& event = std::get<PortalEvent>(item.value);
  using K = PortalEventKinds;
  if (event.is<K::ConnectionLost>() || event.is<K::HostLocked>()) desk_.release_input();
  set_status(next_portal_status(status_, event));

  if (const auto* opened = event.get_if<K::StreamOpened>()) {
    if (opened->window.isOnOtherSpace) show_notice(other_space_text(computer_name_));
    geometry(opened->window);
  } else if (const auto* moved = event.get_if<K::Geometry>()) {
    geometry(moved->window);
  } else if (const auto* bar = event.get_if<K::TitleBar>()) {
    title_bar_ = bar->title_bar;
  } else if (const auto* refused = event.get_if<K::InputRefused>()) {
    show_notice(input_refusal_text(refused->reason, window_.appName, computer_name_));
  } else if (const auto* notice = event.get_if<K::Notice>()) {
    schedule_notice(notice_.set(notice->text, notice->sticky, notice->stop_control));
  } else if (event.is<K::ClearNotice>()) {
    end_notice();
  } else if (event.is<K::Closed>()) {
    close();
    return false;
  }
  return true;
}

void PortalFrame::geometry(RemoteWindow window) {
  desk_.set_title(portal_window_title(window, computer_name_));
  const bool resized = frame_size_changed(window_.frame, window.frame);
  window_ = std::move(window);
  if (resized && throttle_.pending_due()) keep_on_monitor();
}

void PortalFrame::set_status(std::optional<PortalStatus> status) {
  if (status == status_) return;
  status_ = std::move(status);
  desk_.invalidate();
}

void PortalFrame::on_size(std::int32_t width, std::int32_t height, bool minimized) {
  layout();
  desk_.invalidate();
  report(throttle_.on_size(width, height, scale_, minimized, clock_.now()));
}

void PortalFrame::exit_size_move() {
  const PortalSize client = desk_.client_size();
  report(throttle_.exit_size_move(client.width, client.height, scale_, clock_.now()));
}

void PortalFrame::report(const ResizeDecision& decision) {
  if (decision.action == ResizeAction::Nothing) return;
  link_.resize_window(decision.size);
  if (decision.action == ResizeAction::SendAndSettle) {
    desk_.set_timer(kSettleTimer, static_cast<std::uint32_t>(kResizeSettle.count()));
  }
}

bool PortalFrame::on_timer(std::uint32_t id) {
  if (id == kSettleTimer) {
    desk_.kill_timer(kSettleTimer);
    throttle_.settled();
    keep_on_monitor();
    return true;
  }
  if (id == kNoticeTimer) {
    end_notice();
    return true;
  }
  return false;
}

void PortalFrame::keep_on_monitor() {
  if (desk_.maximized()) return;
  const PortalSize size = portal_size(window_.frame.width, window_.frame.height, scale_, desk_.work_area());
  throttle_.set_suppressed(true);
  desk_.resize(size);
  throttle_.set_suppressed(false);
}

void PortalFrame::on_dpi_changed(std::uintptr_t dpi_word, const PortalRect& window) {
  scale_ = portal_scale_from_dpi_word(dpi_word);
  link_.set_backing_scale(scale_);
  throttle_.set_suppressed(true);
  desk_.move_to(window);
  throttle_.set_suppressed(false);
  layout();
}

void PortalFrame::show_notice(std::string text) { schedule_notice(notice_.set(std::move(text), false, false)); }

void PortalFrame::schedule_notice(std::optional<std::chrono::milliseconds> shows_for) {
  if (shows_for) {
    desk_.set_timer(kNoticeTimer, notice_timer_ms(*shows_for));
  } else {
    desk_.kill_timer(kNoticeTimer);
  }
  desk_.invalidate();
  layout();
}

void PortalFrame::end_notice() {
  notice_.clear();
  layout_.reset();
  desk_.kill_timer(kNoticeTimer);
  desk_.invalidate();
}

void PortalFrame::layout() {
  if (!notice_.text()) {
    layout_.reset();
    return;
  }
  const PortalSize client = desk_.client_size();
  const bool stop = notice_.stop_control();
  const NoticeLayout first = pavrel::notice_layout(client.width, client.height, scale_, stop, 1);
  const std::int32_t width = static_cast<std::int32_t>(
      std::max<std::int64_t>(static_cast<std::int64_t>(first.text.right) - first.text.left, 1));
  const std::int32_t lines =
      count_notice_lines(desk_.text_height(*notice_.text(), width), desk_.text_height("X", width));
  layout_ = pavrel::notice_layout(client.width, client.height, scale_, stop, lines);
}

void PortalFrame::drag_entered(bool acceptable) {
  if (!acceptable) return;
  if (notice_.set_formatted(computer_name_) == PortalNotice::Hint::Shown) schedule_notice(std::nullopt);
}

void PortalFrame::drag_left() {
  if (!notice_.take()) return;
  layout_.reset();
  desk_.kill_timer(kNoticeTimer);
  desk_.invalidate();
}

void PortalFrame::close() {
  if (drag_out_) {
    close_pending_ = true;
    return;
  }
  desk_.destroy();
}

bool PortalFrame::drag_out_ended() {
  drag_out_ = false;
  if (!close_pending_) return false;
  desk_.destroy();
  return true;
}

}  // namespace pavrel::win
