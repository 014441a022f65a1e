#pragma once
// The connection banner over a portal; none while it is connected and shows
// pictures.

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "pavrel/base/tagged_variant.hpp"

namespace pavrel {

struct PortalStatusKinds {
  struct Connecting { bool operator==(const Connecting&) const = default; };
  // The link reported the connection lost.
  struct Reconnecting { bool operator==(const Reconnecting&) const = default; };
  // The host's session is locked.
  struct Locked { bool operator==(const Locked&) const = default; };
  struct Failed {
    std::string text;
    bool operator==(const Failed&) const = default;
  };
  using Variant = std::variant<Connecting, Reconnecting, Locked, Failed>;
};

class PortalStatus : public TaggedVariant<PortalStatusKinds> {
 public:
  using TaggedVariant::TaggedVariant;

  // With the host computer's name where the text names it.
  [[nodiscard]] std::string banner_text(std::string_view computer_name) const;
};

}  // namespace pavrel
