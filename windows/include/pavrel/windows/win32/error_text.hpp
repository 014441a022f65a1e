#pragma once
// The message of a failed Windows call, as every part of this layer reports
// it: the description the call recorded for the thread (its restricted or
// ordinary error information) when there is one, else the system's text
// for the code with trailing white space removed, else the code written
// as "0x80040154". Windows only.

#include <string>

namespace pavrel::win {

// For a call that answered the HRESULT `code` (a COM or Windows Runtime
// call). Reading the thread's recorded description clears it.
std::string error_message(long code);

// For a call that reported the Win32 error `code` (GetLastError).
std::string win32_error_message(unsigned long code);

// The same for the calling thread's last error.
std::string last_error_message();

}  // namespace pavrel::win
