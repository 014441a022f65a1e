#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "pavrel/app/log.hpp"

namespace pavrel::app {

std::FILE* open_log_file(const std::filesystem::path& file) {
  // The C runtime's own open shares no deletion: another program could not
  // remove or rotate the log while this one runs.
  HANDLE handle = CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_APPEND | _O_BINARY);
  if (descriptor == -1) {
    CloseHandle(handle);
    return nullptr;
  }
  std::FILE* stream = _fdopen(descriptor, "ab");
  if (stream == nullptr) _close(descriptor);
  return stream;
}

}  // namespace pavrel::app
