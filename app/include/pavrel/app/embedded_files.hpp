#pragma once
// Files built into the program: the pages under app/ui/ and the bridge
// script, generated at build time.

#include <array>
#include <span>
#include <string_view>

namespace pavrel::app {

struct EmbeddedFile {
  // Relative to the pages' folder, "/" between folders.
  std::string_view path;
  std::string_view bytes;
};

// The pages the windows show.
std::span<const EmbeddedFile> app_ui_files();
// The script each page gets before its own (never served).
std::string_view bridge_script();

}  // namespace pavrel::app
