#pragma once
// What a link does with each item the host sends, other than bye. Runs on
// the link thread, one item at a time, in the host's order. Nothing here
// ends the session: what cannot be routed is dropped.

#include "pavrel/core/channel/session.hpp"

namespace pavrel {

class LinkCore;

// Packets are moved into their portal's event, never copied.
void handle_incoming(LinkCore& link, Incoming item);

}  // namespace pavrel
