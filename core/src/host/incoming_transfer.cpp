#include "pavrel/core/host/incoming_transfer.hpp"

#include <utility>

#include "pavrel/core/os/files.hpp"

namespace pavrel {

PasteFolder::~PasteFolder() {
  // What cannot go now is swept with the day-old paste folders.
  if (path_) (void)os::remove_tree(*path_);
}

PasteFolder::PasteFolder(PasteFolder&& other) noexcept : path_(std::exchange(other.path_, std::nullopt)) {}

PasteFolder& PasteFolder::operator=(PasteFolder&& other) noexcept {
  if (this != &other) {
    if (path_) (void)os::remove_tree(*path_);
    path_ = std::exchange(other.path_, std::nullopt);
  }
  return *this;
}

}  // namespace pavrel
