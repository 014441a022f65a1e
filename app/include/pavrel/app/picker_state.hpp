#pragma once
// What the picker page polls every second: the other computers, one per
// machine, each with its link's status and the windows its host lists, as
// plain records and their JSON. Everything here is data from the other
// computers; the JSON writer escapes it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pavrel/app/page_call.hpp"
#include "pavrel/core/viewer/link/viewer_link.hpp"

namespace pavrel::app {

struct PickerWindow {
  std::uint32_t id = 0;
  std::string app;
  std::string title;
  std::optional<std::string> thumbnail;  // a JPEG data URL
  std::optional<std::string> icon;       // a PNG data URL
  bool open = false;
  bool operator==(const PickerWindow&) const = default;
};

struct PickerHost {
  std::string key;  // "key:" and a key text, or "id:" and a machine id
  std::string name;
  std::string status;
  std::optional<std::string> note;
  std::vector<PickerWindow> windows;
  bool operator==(const PickerHost&) const = default;
};

inline constexpr const char* kNoComputersYet =
    "No other computers yet. Your other computers appear here when they're sharing, wherever they are.";
inline constexpr const char* kSignInToSee = "Sign in to see your other computers.";

struct PickerState {
  std::vector<PickerHost> hosts;
  std::optional<std::string> message;

  [[nodiscard]] ResultJson json() const;
  // Compact text; invalid UTF-8 from elsewhere is replaced, so it cannot fail.
  [[nodiscard]] std::string to_json() const;
};

// The record by which one link per machine is chosen.
struct LinkSummary {
  std::string key;
  std::optional<std::string> machine_id;  // from the host's hello
  bool has_portal = false;
  bool operator==(const LinkSummary&) const = default;
};

// One summary per machine, at the place of the first of that machine: a
// link with a portal open wins, then an "id:" link over a "key:" one.
// Summaries without a machine id are all kept.
std::vector<LinkSummary> choose_links(const std::vector<LinkSummary>& summaries);

// Whether the host named `a` sorts before the one named `b`: lower-cased,
// then byte by byte.
bool compare_picker_hosts(std::string_view a, std::string_view b);

struct StatusAndNote {
  std::string status;
  std::optional<std::string> note;
  bool operator==(const StatusAndNote&) const = default;
};
StatusAndNote picker_status(const LinkStatus& status, const std::string& name, std::size_t windows);

// "data:" + the type + ";base64," + padded standard base64.
std::string data_url(std::string_view type, const Bytes& bytes);

// A host as the picker shows it, from its link's snapshot and open windows.
PickerHost picker_host(std::string key, const LinkSnapshot& snapshot, const std::vector<std::uint32_t>& open_ids);

// Sorts the hosts (stable) and sets the message.
PickerState picker_state_of(std::vector<PickerHost> hosts);

}  // namespace pavrel::app
