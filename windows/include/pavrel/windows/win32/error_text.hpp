#pragma once
// The message of a failed Windows call, as every part of this layer reports
// it: the description the call recorded for the thread (its restricted or
// ordinary error information) when there is one, else the system's text
// for the code with trailing white space removed, else the code written
// as "0x80040154". A description is shown only when it belongs to this
// failure: a restricted one (a Windows Runtime call's) when it names this
// very code, whether or not the failing object says it records them; an
// ordinary one only when the failing object says that the interface
// records them (ISupportErrorInfo). One left by an earlier call is never
// shown. Windows only.

#include <unknwn.h>

#include <string>

namespace pavrel::win {

// For a call that answered the HRESULT `code` (a COM or Windows Runtime
// call) with no object to ask: a restricted description that names the
// code, else the system's text. What the thread holds is cleared.
std::string error_message(long code);

// For a method of `object`'s interface `iid` that answered `code`: a
// restricted description that names the code, or an ordinary one when the
// object records them for that interface. What the thread holds is
// cleared.
std::string error_message(long code, IUnknown* object, const IID& iid);

// For a call whose failure is ignored: whatever error information it left
// for the thread is cleared, so that the next failing call can't show it as
// its own.
void ignore_failure(long result);

// For a call that reported the Win32 error `code` (GetLastError).
std::string win32_error_message(unsigned long code);

// The same for the calling thread's last error.
std::string last_error_message();

}  // namespace pavrel::win
