#pragma once
// What the harness's first viewer dials a HostHarness with, for the tests
// that open a session of their own to it (brings and fetches) rather than a
// link.

#include "pavrel/core/viewer/link/link_core.hpp"
#include "pavrel/testing/host_harness.hpp"
#include "pavrel/testing/identity.hpp"
#include "pavrel/testing/noise_peers.hpp"

namespace pavrel::testing {

inline DialInfo harness_viewer_dial(const Address& host) {
  DialInfo dial;
  dial.address = host;
  dial.peer_options = PeerOptions::create();
  dial.peer_options.name = "Viewer";
  dial.account = handle_for(identity(kFirstViewer), harness_log());
  return dial;
}

}  // namespace pavrel::testing
