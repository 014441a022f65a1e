#pragma once
// What a host server is started with; every session gets a copy.

#include <chrono>
#include <memory>

#include "pavrel/base/clock.hpp"
#include "pavrel/base/queue.hpp"
#include "pavrel/core/host/host_activity.hpp"
#include "pavrel/core/host/read_budget.hpp"

namespace pavrel {

inline constexpr std::size_t kWriterBoundItems = 4096;
inline constexpr std::uint64_t kWriterBoundBytes = 33'554'432;
// A viewer computer holds its lasting link, a connection for each file
// transfer under way and, for a moment, a reconnect beside the session it
// replaces: eight leave room for all of them.
inline constexpr std::uint32_t kSessionsPerComputer = 8;

// What one viewer's session may hold for it at a time, whatever the viewer
// sends or leaves unread.
struct SessionBounds {
  // Read from the viewer and not yet handled: its messages and file bytes,
  // and the bytes of their frames (one larger frame passes when nothing else
  // waits). Past it the session's reader stops reading.
  Held inbox{kReadBudgetMessages, kReadBudgetLimit};
  // Queued for the viewer and not yet written, whoever queued it. Past it
  // the session holds back the viewer's requests that would add to it, and
  // the streams drop the pictures and sound they make, until the writer has
  // caught up; the viewer's input and the rest of the session's work go on.
  Held writer{kWriterBoundItems, kWriterBoundBytes};
  // The sessions one admitted computer (its device key) holds at once, so
  // that the bounds above do not multiply with every connection it opens.
  // Past it a connection is refused with a goodbye.
  std::uint32_t sessions_per_computer = kSessionsPerComputer;
};

struct HostOptions {
  // The handshake, admission and greeting must finish within it; afterwards
  // it bounds every write to the viewer.
  std::chrono::nanoseconds handshake_timeout = std::chrono::seconds(10);
  // The session loop's periodic checks run this far apart.
  std::chrono::nanoseconds tick = std::chrono::milliseconds(250);
  // How long opening one offered file may take (a cloud file may first have
  // to be fetched) before its sending gives up; the viewer's answers are
  // waited for without a limit.
  std::chrono::nanoseconds open_timeout = std::chrono::seconds(60);
  HostActivityCallback activity;  // empty: nobody listens
  bool swap_command_and_control = false;
  bool allow_web = false;
  // What the session loop's ticks are measured on.
  std::shared_ptr<const Clock> clock = system_clock();
  SessionBounds bounds;
};

}  // namespace pavrel
