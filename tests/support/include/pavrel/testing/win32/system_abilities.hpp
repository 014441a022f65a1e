#pragma once
// What this system itself has of what the program relies on, asked of it
// directly and never through the program's own code: a test that checks
// the program's answer decides from these whether that answer must be a
// success or the system's refusal, so that a broken program cannot pass
// its own failure off as the system's. The process-loopback sound is
// asked in its own unit (process_loopback_answer), since Windows' sound
// headers and Media Foundation's don't go together. Windows only.

#include <windows.h>

namespace pavrel::win::testing {

// Windows.Graphics.Capture as a window's capture needs it.
struct WindowCaptureAbility {
  // d3d11.dll exports CreateDirect3D11DeviceFromDXGIDevice, which makes the
  // capture's Windows Runtime device.
  bool device_export = false;
  // RoGetActivationFactory's answer for the capture item's interop factory.
  HRESULT item_factory = E_FAIL;
  [[nodiscard]] bool available() const { return device_export && SUCCEEDED(item_factory); }
};
[[nodiscard]] WindowCaptureAbility system_window_capture();

// Whether Media Foundation lists Windows' own H.264 encoder transform among
// the synchronous video encoders whose output is H.264.
[[nodiscard]] bool system_lists_h264_encoder();

// Whether WTSQuerySessionInformationW answers for this session's extended
// information (what the lock state is read from).
[[nodiscard]] bool system_session_query_answers();

// DwmGetWindowAttribute's answer for the window's extended frame bounds.
[[nodiscard]] HRESULT system_frame_bounds_answer(HWND window);

}  // namespace pavrel::win::testing
