#pragma once
// The bridge between a window's page and the commands: a message in is
// checked (the app's origin, at most 64 KiB) before the dispatcher sees it;
// every call is answered once, and answers and events go out as JSON text
// that the page receives as data, never as script.

#include <memory>
#include <string>
#include <string_view>

#include "pavrel/app/command_dispatcher.hpp"

namespace pavrel::app {

// {"event": name, "payload": payload}
std::string page_event_text(std::string_view event, const ResultJson& payload);

class PageBridge {
 public:
  // send carries one answer's text to the window's page; it may be called
  // on a pool thread.
  PageBridge(std::shared_ptr<CommandBodies> bodies, CommandPool& pool, PageAnswer send)
      : bodies_(std::move(bodies)), pool_(pool), send_(std::move(send)) {}

  // One message from the page at the source address.
  void receive(std::string_view source, std::string_view message) const;

 private:
  std::shared_ptr<CommandBodies> bodies_;
  CommandPool& pool_;
  PageAnswer send_;
};

}  // namespace pavrel::app
