#include "pavrel/app/page_bridge.hpp"

namespace pavrel::app {

std::string page_event_text(std::string_view event, const ResultJson& payload) {
  ResultJson out = ResultJson::object();
  out["event"] = std::string(event);
  out["payload"] = payload;
  return out.dump(-1, ' ', false, ResultJson::error_handler_t::replace);
}

void PageBridge::receive(std::string_view source, std::string_view message) const {
  handle_page_message(source, message, bodies_, pool_, send_);
}

}  // namespace pavrel::app
