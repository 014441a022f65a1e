// The App's Viewing: made for the account and dropped, refreshed with what
// the probes found, and read or used by the page commands.
#include "pavrel/app/app_viewing.hpp"

#include <thread>
#include <utility>

#include "pavrel/app/app.hpp"
#include "pavrel/base/thread.hpp"

namespace pavrel::app {

void refresh_viewing_thread_main(std::vector<ProbeJob> jobs, std::string account_tag,
                                 std::vector<std::string> listed_keys, std::shared_ptr<std::atomic<bool>> probing,
                                 App& app) {
  if (probing->exchange(true)) return;
  std::vector<std::optional<ProbeResult>> answers(jobs.size());
  {
    std::vector<std::thread> threads;
    threads.reserve(jobs.size());
    for (std::size_t i = 0; i < jobs.size(); ++i) {
      // Without a thread for its probe a computer gives no answer this
      // time; the next refresh probes it again.
      auto probe = try_start_thread([&answers, i, job = std::move(jobs[i])]() mutable {
        answers[i] = probe_thread_main(std::move(job));
      });
      if (probe) threads.push_back(std::move(*probe));
    }
    for (auto& thread : threads) thread.join();
  }
  std::vector<ProbeResult> results;
  for (auto& answer : answers) {
    if (answer) results.push_back(std::move(*answer));
  }
  {
    auto viewing = app.viewing.lock();
    if (viewing->has_value()) (*viewing)->refresh(account_tag, listed_keys, std::move(results));
  }
  probing->store(false);
}

PickerState build_picker_state(App& app) {
  std::vector<std::shared_ptr<ViewerLink>> retired;
  PickerState state;
  {
    auto viewing = app.viewing.lock();
    if (!viewing->has_value()) return PickerState{{}, kSignInToSee};
    state = (*viewing)->picker_hosts();
    retired = (*viewing)->take_retired();
  }
  // Released after the lock: the last reference joins the link's thread.
  retired.clear();
  return state;
}

void open_computer_window(App& app, const std::string& key, std::uint32_t window) {
  auto held = app.viewing.lock();
  if (held->has_value()) (*held)->open_window(key, window);
}

void start_viewing(App& app) {
  std::optional<Viewing> old;
  {
    // The account is read under the lock and the new Viewing built under
    // it: two refreshes that overlap (a sign-in, a sign-out) then end with
    // the Viewing of the account read last, never of one already gone.
    auto held = app.viewing.lock();
    std::optional<Viewing> next;
    if (auto account = app.account()) next.emplace(std::move(account), app.peer_options, app.log, app.viewing_parts);
    old = std::exchange(*held, std::move(next));
  }
  // Dropped after the lock: releasing its links joins their threads.
  old.reset();
}

void stop_viewing(App& app) {
  std::optional<Viewing> old = std::exchange(*app.viewing.lock(), std::nullopt);
  // Its end closes its portals and stops its links, after the lock.
  old.reset();
}

}  // namespace pavrel::app
