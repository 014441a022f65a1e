#pragma once
// The program's OLE drop target: it accepts only a drag that offers a file
// list and allows copying, and hands the dropped paths (staged when they lie
// in the temporary folder) to its owner's callbacks.

#include <ole2.h>
#include <windows.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace pavrel::win {

struct DropTargetCallbacks {
  // At every enter, with whether the drag was accepted.
  std::function<void(bool accepts)> enter;
  // When an accepted drag leaves, and at a drop after an accepted enter.
  std::function<void()> leave;
  // Once per drop, with the dropped paths (possibly none).
  std::function<void(std::vector<std::filesystem::path> paths)> drop;
};

// A new drop target with one reference, for the caller.
IDropTarget* new_file_drop_target(DropTargetCallbacks callbacks);

// Registers a new drop target on the window (the calling thread has OLE
// initialised and made the window): the target with the caller's reference,
// or the system's text for the failure.
std::expected<IDropTarget*, std::string> register_file_drop_target(HWND window, DropTargetCallbacks callbacks);

}  // namespace pavrel::win
