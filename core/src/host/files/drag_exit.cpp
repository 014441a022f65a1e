#include "pavrel/core/host/files/drag_exit.hpp"

#include <algorithm>
#include <utility>
#include <variant>

namespace pavrel {

DragAnswer answer_drag_exit(HeldInput* held, const RemoteWindow* window, const std::function<bool()>& check_lock,
                            PlatformBackend& backend, FileOffers& offers, const std::string& host_name) {
  if (held == nullptr || window == nullptr ||
      std::find(held->buttons.begin(), held->buttons.end(), MouseButton::Left) == held->buttons.end()) {
    return DragAnswer::NotFiles{};
  }
  CaughtDrag caught = backend.catch_drag(*window);
  if (std::holds_alternative<CaughtDrag::NotFiles>(caught.value)) return DragAnswer::NotFiles{};
  if (auto* refused = std::get_if<CaughtDrag::Refused>(&caught.value)) return DragAnswer::Refused{refused->text};
  auto& paths = std::get<CaughtDrag::Files>(caught.value).paths;
  held->forget_button(MouseButton::Left);
  if (check_lock()) return DragAnswer::Refused{host_name + " is locked."};
  auto made = offers.add(std::move(paths), backend);
  if (!made) return DragAnswer::Refused{std::move(made.error())};
  return DragAnswer::Files{std::move(made->token), std::move(made->offer)};
}

}  // namespace pavrel
