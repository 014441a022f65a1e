#pragma once
// The life of a link's thread: dial, run the session, record why it ended,
// wait, dial again.

#include <chrono>
#include <memory>

namespace pavrel {

class LinkCore;

// The thread body: runs the link, then lets go of it.
void run_link_thread(std::shared_ptr<LinkCore> link, std::chrono::nanoseconds first_delay,
                     std::chrono::nanoseconds maximum_delay);

// Attempts until the link is stopped.
void run_link(LinkCore& link, std::chrono::nanoseconds first_delay, std::chrono::nanoseconds maximum_delay);

// The wait between two attempts, looking at the flags at least every 250 ms;
// returns the delay for the wait after the next attempt: doubled up to the
// maximum, or back to the first when the wake flag ended the wait.
std::chrono::nanoseconds wait_before_next_attempt(LinkCore& link, std::chrono::nanoseconds delay,
                                                  std::chrono::nanoseconds first_delay,
                                                  std::chrono::nanoseconds maximum_delay);

// How long an idle link goes without looking at its flags.
inline constexpr std::chrono::milliseconds kLinkTick{250};

// How long a stopping link lets its session's writer finish the write in
// hand, say goodbye and hear the host out, on the link's clock, before it
// shuts the connection: a host that reads slowly or keeps sending does not
// hold up the stop.
inline constexpr std::chrono::seconds kStopGrace{1};

}  // namespace pavrel
