#include "pavrel/core/viewer/portal/input_sink.hpp"

#include <utility>

#include "pavrel/core/viewer/link/portal_handle.hpp"

namespace pavrel {

PortalHandleInputSink::PortalHandleInputSink(PortalHandle& handle, DragFetch fetch)
    : handle_(handle), fetch_(std::move(fetch)) {}

void PortalHandleInputSink::send_input(const InputEvent& event) { handle_.send_input(event); }

void PortalHandleInputSink::drag_exited() { handle_.drag_exited(); }

}  // namespace pavrel
