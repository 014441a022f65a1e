#pragma once
// What the app shows for one link. The link keeps these fields in its
// state under its "link" lock (LinkState holds them as its first part), and
// a snapshot is a copy of them taken at one moment.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "pavrel/base/bytes.hpp"
#include "pavrel/core/viewer/link/link_status.hpp"
#include "pavrel/proto/account_entry.hpp"
#include "pavrel/proto/window_records.hpp"

namespace pavrel {

struct LinkSnapshot {
  // The label until the first hello, then the host's machineName.
  std::string host_name;
  std::vector<std::string> capabilities;
  std::vector<RemoteWindow> windows;
  std::optional<std::string> host_machine_id;
  LinkStatus status;
  // Of the windows in the host's latest list.
  std::map<std::uint32_t, Bytes> thumbnails;
  // Of the applications in the host's latest list, for as long as its
  // session lasts.
  std::map<std::string, Bytes> app_icons;
  std::optional<Key32> host_key;
  std::optional<Platform> host_platform;
};

}  // namespace pavrel
