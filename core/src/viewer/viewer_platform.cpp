#include "pavrel/core/viewer/viewer_platform.hpp"

#include "pavrel/core/os/file_calls.hpp"

namespace pavrel {

ViewerPlatform::~ViewerPlatform() = default;

os::FileCalls& ViewerPlatform::file_calls() { return os::system_file_calls(); }

}  // namespace pavrel
