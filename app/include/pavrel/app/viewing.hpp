#pragma once
// The app's side of viewing the other computers of the account: one link
// per computer that can be shown, keyed "key:" and the computer's key text
// (a listed computer whose address answered a probe) or "id:" and the
// machine id a computer advertises on the local network; where each listed
// computer last answered; and the addresses still worth probing.
//
// Locks: the App's "viewing" around the whole Viewing, then the Viewing's
// own "viewing" over its maps, always in that order; the links' and the
// discovery's locks come after. Nothing under them waits: a link is only
// signalled (stop, set_address), and a link that goes is released only
// after the locks (its release joins its thread).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pavrel/app/log.hpp"
#include "pavrel/app/picker_state.hpp"
#include "pavrel/app/required.hpp"
#include "pavrel/base/clock.hpp"
#include "pavrel/base/guarded.hpp"
#include "pavrel/core/channel/address.hpp"
#include "pavrel/core/channel/peer_options.hpp"
#include "pavrel/core/viewer/link/computer_addresses.hpp"
#include "pavrel/core/viewer/link/viewer_link.hpp"
#include "pavrel/proto/account_handle.hpp"
#include "pavrel/windows/discovery_state.hpp"

namespace pavrel::app {

// Another computer of the account with where it can be reached.
struct ComputerReach {
  std::string key;  // key_text of its Noise key
  std::string name;
  std::vector<Address> reach;
  bool operator==(const ComputerReach&) const = default;
};

// One computer's addresses to probe.
struct ProbeJob {
  std::string key;
  std::string name;
  std::vector<Address> candidates;
  bool operator==(const ProbeJob&) const = default;
};

// A job whose probe got an answer.
struct ProbeResult {
  std::string key;
  std::string name;
  std::vector<Address> candidates;
  Address found;
};

// Where a listed computer last answered, and its name.
struct ReachedComputer {
  std::string name;
  Address address;
  bool operator==(const ReachedComputer&) const = default;
};

// The local network's browse for this account.
class ViewingDiscovery {
 public:
  virtual ~ViewingDiscovery() = default;
  [[nodiscard]] virtual std::vector<win::DiscoveredHost> list_hosts() const = 0;
  virtual void resolve_again() = 0;
};

// The portal windows of one Viewing and the thread they run on. Its end
// closes every portal (each on its link) and joins every thread of them.
class ViewingPortals {
 public:
  virtual ~ViewingPortals() = default;
  // Opens the window as a portal on the monitor under the pointer; nothing
  // is reported back.
  virtual void open_at_cursor(const std::shared_ptr<ViewerLink>& link, const RemoteWindow& window,
                              const std::string& host) = 0;
};

// What Viewing reaches of the system: the browse, the portals, the viewer
// platform; and the clock and link configuration its links start with.
struct ViewingParts {
  Required<std::function<std::unique_ptr<ViewingDiscovery>(const std::string& account_tag,
                                                            const std::string& machine_id)>>
      start_discovery;
  // The portals' thread of one Viewing, started as it is built; the
  // system's words when it has no thread for it.
  Required<std::function<std::expected<std::unique_ptr<ViewingPortals>, std::string>()>> start_portals;
  // Each link's own; a link without one takes neither the host's clipboard
  // nor its files.
  Required<std::function<std::shared_ptr<ViewerPlatform>()>> new_viewer_platform;
  std::shared_ptr<const Clock> clock = system_clock();
  // What a new link is configured from before the peer options and label.
  std::function<LinkConfig()> link_config = [] { return LinkConfig::create(); };
};

inline constexpr std::chrono::seconds kProbeTimeout{3};
inline constexpr std::chrono::seconds kListRequestEvery{3};
inline constexpr std::chrono::seconds kResolveEvery{30};

// Writes a transfer's line to the log.
TransferLogger make_transfer_logger(std::shared_ptr<Log> log);

// Whether a listed computer needs a probe: no link, or a failed one.
// `link_status` gives the status of the link under a key, none without one.
std::vector<ProbeJob> probe_jobs(const std::vector<ComputerReach>& listed,
                                 const std::vector<win::DiscoveredHost>& discovered,
                                 const std::function<std::optional<LinkStatus>(const std::string&)>& link_status,
                                 ComputerAddressMap& addresses, const std::vector<std::string>& own_addresses);

// Link key → address: every discovered host by its id, then every reached
// computer no discovered host announces.
std::map<std::string, Address> link_targets(const std::vector<win::DiscoveredHost>& discovered,
                                            const std::map<std::string, ReachedComputer>& reached);

class Viewing {
 public:
  Viewing(std::shared_ptr<AccountHandle> account, PeerOptions options, std::shared_ptr<Log> log,
          ViewingParts parts);
  Viewing(Viewing&&) noexcept;
  Viewing& operator=(Viewing&&) noexcept;
  // Ends the browse, closes the portals and joins their threads, then
  // stops and releases every link.
  ~Viewing();

  std::vector<ProbeJob> rebuild_links(const std::vector<ComputerReach>& listed,
                                      const std::vector<std::string>& own_addresses);
  // Results of probes that ran for another account are dropped.
  void refresh(const std::string& account_tag, const std::vector<std::string>& listed_keys,
               std::vector<ProbeResult> results);
  void update_links();
  // The picker's state; while the portals have no thread its message says
  // why, in the system's words.
  PickerState picker_hosts();
  // Only a listed window of an existing link; nothing is dialled. Portals
  // the system had no thread for are started again first.
  void open_window(const std::string& key, std::uint32_t window);
  // Links that went, to be released once the caller's locks are let go.
  std::vector<std::shared_ptr<ViewerLink>> take_retired();

  [[nodiscard]] const std::shared_ptr<AccountHandle>& account() const;
  [[nodiscard]] std::map<std::string, ReachedComputer> reached();
  [[nodiscard]] std::map<std::string, std::shared_ptr<ViewerLink>> links();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// One probe: the job's candidates tried at once; the first to answer.
std::optional<ProbeResult> probe_thread_main(ProbeJob job);

}  // namespace pavrel::app
