#pragma once
// The host's drag catcher: a tiny, almost invisible window with the program's
// drop target, on a thread of its own started by the first catch, which is
// put under the cursor to take the files of a drag that left a shared window.

#include "pavrel/core/host/platform_backend.hpp"

namespace pavrel::win {

// Takes the files being dragged under the cursor (see DragCatchPlan::run); one
// catch at a time in the process. NotFiles when the catcher could not be
// made (never retried) or the system had no thread for it (tried again at
// the next catch).
CaughtDrag catch_drag();

}  // namespace pavrel::win
