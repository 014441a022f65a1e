#pragma once
// Sharing on and off for the whole App: a start applies the settings and the
// account to the App's host slot, on the App's sharing thread (queued) or on
// the calling thread; the quit stops sharing with the quit notice, drops the
// viewing and ends the program. The slot itself (what one start made and how
// it stops) is host_slot's.

#include <string>

namespace pavrel::app {

struct App;

// Applies the sharing choice now, on the calling thread, under "host". The
// body of the App's sharing thread.
void start_sharing(App& app, const std::string& reason);
// Queues a start for the app's sharing thread; returns at once. Starts run
// one after the other in the order asked; the last decides.
void restart_sharing(App& app, std::string reason);
// Starts the quit thread (once): stop with the quit notice, then exit 0.
void quit(App& app);
void quit_thread_main(App& app);

}  // namespace pavrel::app
