#pragma once
// What the app shows for a link.

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "pavrel/base/tagged_variant.hpp"

namespace pavrel {

struct LinkStatusKinds {
  // Only before the first attempt has ended.
  struct Connecting {
    bool operator==(const Connecting&) const = default;
  };
  struct Connected {
    bool operator==(const Connected&) const = default;
  };
  // The host reported its screen locked.
  struct Locked {
    bool operator==(const Locked&) const = default;
  };
  // The user's sentence for the last failure, or the host's bye reason as it came.
  struct Failed {
    std::string text;
    bool operator==(const Failed&) const = default;
  };
  using Variant = std::variant<Connecting, Connected, Locked, Failed>;
};

class LinkStatus : public TaggedVariant<LinkStatusKinds> {
 public:
  using TaggedVariant::TaggedVariant;
};

}  // namespace pavrel
