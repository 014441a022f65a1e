#pragma once
// The drop source of a drag out of a portal: the drag drops when the button
// goes up and is cancelled by Escape. Windows only.

#include <ole2.h>
#include <windows.h>

namespace pavrel::win {

// With one reference for the caller.
IDropSource* new_drag_out_source();

}  // namespace pavrel::win
