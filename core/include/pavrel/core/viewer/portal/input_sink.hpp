#pragma once
// Where a portal's input goes. In the program it is the portal's handle on
// its link; tests record what would have been sent.

#include "pavrel/core/viewer/portal/drag_fetch_job.hpp"
#include "pavrel/proto/input_records.hpp"

namespace pavrel {

class PortalHandle;

class InputSink {
 public:
  virtual ~InputSink() = default;
  virtual void send_input(const InputEvent& event) = 0;
  virtual void drag_exited() = 0;
  // A fetch of dragged files bound to the portal's link, for a job that runs
  // on another thread.
  [[nodiscard]] virtual DragFetch drag_fetch() = 0;
};

// The program's sink: sends through the portal's handle, which drops what
// cannot be sent. The handle must outlive the sink.
class PortalHandleInputSink final : public InputSink {
 public:
  PortalHandleInputSink(PortalHandle& handle, DragFetch fetch);
  void send_input(const InputEvent& event) override;
  void drag_exited() override;
  [[nodiscard]] DragFetch drag_fetch() override { return fetch_; }

 private:
  PortalHandle& handle_;
  DragFetch fetch_;
};

}  // namespace pavrel
