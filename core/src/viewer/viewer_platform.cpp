#include "pavrel/core/viewer/viewer_platform.hpp"

namespace pavrel {

ViewerPlatform::~ViewerPlatform() = default;

}  // namespace pavrel
