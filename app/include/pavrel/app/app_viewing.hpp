#pragma once
// The App's Viewing, under the App's "viewing" lock: made anew for the
// current account and dropped at the quit, refreshed with what the probes
// found, and what the picker_state and open_window commands do with it.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pavrel/app/picker_state.hpp"
#include "pavrel/app/viewing.hpp"

namespace pavrel::app {

struct App;

// The viewing refresh thread's body: probes, then hands what answered to
// the App's Viewing. Nothing when another refresh is probing.
void refresh_viewing_thread_main(std::vector<ProbeJob> jobs, std::string account_tag,
                                 std::vector<std::string> listed_keys, std::shared_ptr<std::atomic<bool>> probing,
                                 App& app);
// The picker_state command's body.
PickerState build_picker_state(App& app);
// A new viewing for the current account, or none when signed out.
void start_viewing(App& app);
// No viewing any more: every portal closes and every link stops (quitting).
void stop_viewing(App& app);
// The open_window command's body: passed to the App's Viewing when there is
// one; nothing is reported back.
void open_computer_window(App& app, const std::string& key, std::uint32_t window);

}  // namespace pavrel::app
