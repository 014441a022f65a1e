#pragma once
// The system's text for a failed Windows call, as this layer reports it.

#include <windows.h>

#include <string>

namespace pavrel::win {

// The system's message for a Win32 error code or an HRESULT, trailing white
// space removed; "Windows error N" when the system has none.
std::string windows_error_text(DWORD code);

// The same for the calling thread's last error.
std::string last_error_text();

}  // namespace pavrel::win
