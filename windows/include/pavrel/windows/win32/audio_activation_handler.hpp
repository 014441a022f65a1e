#pragma once
// The completion handler of an application's sound activation: Windows
// calls it on a thread of its own choosing when the activation has
// finished, and it sets the event the caller waits on. Windows only.

#include <windows.h>
// windows.h first: these need its types.
#include <audioclient.h>
#include <mmdeviceapi.h>

#include <memory>

namespace pavrel::win {

// A completion handler that sets `event` when the activation completes;
// the handler and the caller share the event, so either may let go last.
// Given with one reference, the caller's.
IActivateAudioInterfaceCompletionHandler* new_activation_handler(std::shared_ptr<void> event);

}  // namespace pavrel::win
