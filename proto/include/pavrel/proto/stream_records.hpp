#pragma once
// What a host tells a viewer about one open stream besides its pictures:
// where the title band lies, what happens to the sound, and the move state.

#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "pavrel/base/tagged_variant.hpp"

#include "pavrel/proto/window_records.hpp"

namespace pavrel {

// Measured from the window's top-left corner, in the window's units.
struct TitleBar {
  Rect band;
  std::vector<Rect> controls;
  bool operator==(const TitleBar&) const = default;
};

struct SoundStateKinds {
  struct Playing { bool operator==(const Playing&) const = default; };
  struct Elsewhere { bool operator==(const Elsewhere&) const = default; };
  struct Off { bool operator==(const Off&) const = default; };
  struct Unavailable {
    std::string reason;
    bool operator==(const Unavailable&) const = default;
  };
  using Variant = std::variant<Playing, Elsewhere, Off, Unavailable>;
};

class SoundState : public TaggedVariant<SoundStateKinds> {
 public:
  using TaggedVariant::TaggedVariant;
};

struct MoveStateKinds {
  struct Moved { bool operator==(const Moved&) const = default; };
  struct Home { bool operator==(const Home&) const = default; };
  struct Refused {
    std::string reason;
    bool operator==(const Refused&) const = default;
  };
  using Variant = std::variant<Moved, Home, Refused>;
};

class MoveState : public TaggedVariant<MoveStateKinds> {
 public:
  using TaggedVariant::TaggedVariant;
};

}  // namespace pavrel
