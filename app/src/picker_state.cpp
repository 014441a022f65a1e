#include "pavrel/app/picker_state.hpp"

#include <sodium.h>

#include <algorithm>
#include <numeric>
#include <utility>

#include "pavrel/base/unicode_lower.hpp"

namespace pavrel::app {
namespace {

bool is_id_key(std::string_view key) { return key.starts_with("id:"); }

}  // namespace

std::vector<LinkSummary> choose_links(const std::vector<LinkSummary>& summaries) {
  std::vector<LinkSummary> chosen;
  for (const auto& next : summaries) {
    auto same = next.machine_id ? std::find_if(chosen.begin(), chosen.end(),
                                               [&](const LinkSummary& s) { return s.machine_id == next.machine_id; })
                                : chosen.end();
    if (same == chosen.end()) {
      chosen.push_back(next);
      continue;
    }
    const bool replaces = next.has_portal != same->has_portal
                              ? next.has_portal
                              : is_id_key(next.key) && !is_id_key(same->key);
    if (replaces) *same = next;
  }
  return chosen;
}

bool compare_picker_hosts(std::string_view a, std::string_view b) {
  // std::string compares as unsigned bytes, a prefix first.
  return unicode_lower(a) < unicode_lower(b);
}

StatusAndNote picker_status(const LinkStatus& status, const std::string& name, std::size_t windows) {
  if (status.is<LinkStatus::Connecting>()) return {"Connecting\xE2\x80\xA6", std::nullopt};
  if (status.is<LinkStatus::Locked>()) {
    return {"Locked", name + " is locked. Its windows will come back when it's unlocked."};
  }
  if (const auto* failed = status.get_if<LinkStatus::Failed>()) return {failed->text, std::nullopt};
  if (windows == 1) return {"1 window", std::nullopt};
  if (windows == 0) return {"0 windows", "No windows to share. Sharing may be off on " + name + "."};
  return {std::to_string(windows) + " windows", std::nullopt};
}

std::string data_url(std::string_view type, const Bytes& bytes) {
  // Encoded straight into the text, one allocation each: a poll writes every
  // thumbnail of every host, some megabytes a second.
  std::string url = "data:";
  url += type;
  url += ";base64,";
  const std::size_t prefix = url.size();
  const std::size_t encoded = sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  url.resize(prefix + encoded);
  sodium_bin2base64(url.data() + prefix, encoded, bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  url.resize(url.size() - 1);  // the terminating zero
  return url;
}

PickerHost picker_host(std::string key, const LinkSnapshot& snapshot, const std::vector<std::uint32_t>& open_ids) {
  PickerHost host;
  host.key = std::move(key);
  host.name = snapshot.host_name;
  auto [status, note] = picker_status(snapshot.status, snapshot.host_name, snapshot.windows.size());
  host.status = std::move(status);
  host.note = std::move(note);
  host.windows.reserve(snapshot.windows.size());
  for (const auto& window : snapshot.windows) {
    PickerWindow shown;
    shown.id = window.id;
    shown.app = window.appName;
    shown.title = window.title.empty() ? window.appName : window.title;
    if (auto found = snapshot.thumbnails.find(window.id); found != snapshot.thumbnails.end()) {
      shown.thumbnail = data_url("image/jpeg", found->second);
    }
    if (auto found = snapshot.app_icons.find(window.bundleID); found != snapshot.app_icons.end()) {
      shown.icon = data_url("image/png", found->second);
    }
    shown.open = std::find(open_ids.begin(), open_ids.end(), window.id) != open_ids.end();
    host.windows.push_back(std::move(shown));
  }
  return host;
}

PickerState picker_state_of(std::vector<PickerHost> hosts) {
  // Equal names keep their order: a sort by name, then by position (the
  // library's stable sort draws a deprecation under clang with libstdc++ 12).
  std::vector<std::size_t> order(hosts.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (compare_picker_hosts(hosts[a].name, hosts[b].name)) return true;
    if (compare_picker_hosts(hosts[b].name, hosts[a].name)) return false;
    return a < b;
  });
  PickerState state;
  if (hosts.empty()) state.message = kNoComputersYet;
  state.hosts.reserve(hosts.size());
  for (const std::size_t i : order) state.hosts.push_back(std::move(hosts[i]));
  return state;
}

ResultJson PickerState::json() const {
  ResultJson json = ResultJson::object();
  ResultJson shown = ResultJson::array();
  for (const auto& host : hosts) {
    ResultJson one = ResultJson::object();
    one["key"] = host.key;
    one["name"] = host.name;
    one["status"] = host.status;
    one["note"] = text_or_null(host.note);
    ResultJson windows = ResultJson::array();
    for (const auto& window : host.windows) {
      ResultJson w = ResultJson::object();
      w["id"] = window.id;
      w["app"] = window.app;
      w["title"] = window.title;
      w["thumbnail"] = text_or_null(window.thumbnail);
      w["icon"] = text_or_null(window.icon);
      w["open"] = window.open;
      windows.push_back(std::move(w));
    }
    one["windows"] = std::move(windows);
    shown.push_back(std::move(one));
  }
  json["hosts"] = std::move(shown);
  json["message"] = text_or_null(message);
  return json;
}

std::string PickerState::to_json() const {
  return json().dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

}  // namespace pavrel::app
