#pragma once
// The two wake-ups the pipeline gives its portal window (posted window
// messages on Windows). Posts never wait; a refused post is the caller's to
// ignore.

namespace pavrel {

class PortalWindowSink {
 public:
  virtual ~PortalWindowSink() = default;
  // A newer picture is in the slot. False when the post was refused.
  virtual bool post_picture_ready() = 0;
  // Items wait in the window's queue. False when the post was refused.
  virtual bool post_items_queued() = 0;
};

}  // namespace pavrel
