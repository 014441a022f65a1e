#pragma once
// What a host tells a viewer about one open stream besides its pictures:
// where the title band lies, what happens to the sound, and the move state.

#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "pavrel/proto/window_records.hpp"

namespace pavrel {

// Measured from the window's top-left corner, in the window's units.
struct TitleBar {
  Rect band;
  std::vector<Rect> controls;
  bool operator==(const TitleBar&) const = default;
};

struct SoundState {
  struct Playing { bool operator==(const Playing&) const = default; };
  struct Elsewhere { bool operator==(const Elsewhere&) const = default; };
  struct Off { bool operator==(const Off&) const = default; };
  struct Unavailable {
    std::string reason;
    bool operator==(const Unavailable&) const = default;
  };
  using Variant = std::variant<Playing, Elsewhere, Off, Unavailable>;

  Variant value;

  SoundState() = default;
  template <class V>
    requires std::is_constructible_v<Variant, V&&> && (!std::is_same_v<std::remove_cvref_t<V>, SoundState>)
  SoundState(V&& v) : value(std::forward<V>(v)) {}  // NOLINT(google-explicit-constructor)
  template <class V>
  [[nodiscard]] bool is() const { return std::holds_alternative<V>(value); }
  bool operator==(const SoundState&) const = default;
};

struct MoveState {
  struct Moved { bool operator==(const Moved&) const = default; };
  struct Home { bool operator==(const Home&) const = default; };
  struct Refused {
    std::string reason;
    bool operator==(const Refused&) const = default;
  };
  using Variant = std::variant<Moved, Home, Refused>;

  Variant value;

  MoveState() = default;
  template <class V>
    requires std::is_constructible_v<Variant, V&&> && (!std::is_same_v<std::remove_cvref_t<V>, MoveState>)
  MoveState(V&& v) : value(std::forward<V>(v)) {}  // NOLINT(google-explicit-constructor)
  template <class V>
  [[nodiscard]] bool is() const { return std::holds_alternative<V>(value); }
  bool operator==(const MoveState&) const = default;
};

}  // namespace pavrel
