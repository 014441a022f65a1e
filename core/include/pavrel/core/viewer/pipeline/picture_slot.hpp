#pragma once
// The newest decoded picture of a portal, shared by its pipeline and the
// window that paints it. The "picture" lock is held only to swap or copy one
// reference, so painting never holds up decoding.

#include <memory>

#include "pavrel/base/guarded.hpp"
#include "pavrel/core/viewer/pipeline/picture.hpp"

namespace pavrel {

class PictureSlot {
 public:
  PictureSlot() : current_("picture") {}

  // What the painter paints; none before the first picture.
  [[nodiscard]] std::shared_ptr<const Picture> current() { return *current_.lock(); }

  // Puts the new picture in and gives back the one it replaces.
  std::shared_ptr<Picture> replace(std::shared_ptr<Picture> picture) {
    auto held = current_.lock();
    std::swap(*held, picture);
    return picture;
  }

 private:
  Guarded<std::shared_ptr<Picture>> current_;
};

}  // namespace pavrel
