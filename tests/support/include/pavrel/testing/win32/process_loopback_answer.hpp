#pragma once
// Whether this system shares one process's sound: its own answer to the
// process-loopback activation, asked here with a completion handler of the
// test's and never through the program's code, so that a test decides
// from it whether the program's capture must start or must be refused with
// the system's reason. Windows only.

#include <windows.h>

#include <optional>

namespace pavrel::win::testing {

// The activation's result for the process tree of `process_id`: S_OK when
// it gave an audio client, else the system's refusal (the start's answer,
// or the completed activation's); none when the activation did not complete
// within `limit_ms`.
[[nodiscard]] std::optional<HRESULT> system_process_loopback(DWORD process_id, DWORD limit_ms = 5000);

}  // namespace pavrel::win::testing
