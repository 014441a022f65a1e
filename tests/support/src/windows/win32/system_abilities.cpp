#include "pavrel/testing/win32/system_abilities.hpp"

#include <dwmapi.h>
#include <mfapi.h>
#include <mftransform.h>
#include <objbase.h>
#include <roapi.h>
#include <winstring.h>
#include <wmcodecdsp.h>
#include <wtsapi32.h>

#include <cwchar>

namespace pavrel::win::testing {
namespace {

// IGraphicsCaptureItemInterop, as Windows documents it.
constexpr IID kCaptureItemInterop = {0x3628E81B, 0x3CAC, 0x4C60, {0xB7, 0xF4, 0x23, 0xCE, 0x0E, 0x0C, 0x33, 0x56}};
constexpr wchar_t kCaptureItemClass[] = L"Windows.Graphics.Capture.GraphicsCaptureItem";
// WTSSessionInfoEx, which MinGW's headers lack.
constexpr auto kSessionInfoEx = static_cast<WTS_INFO_CLASS>(25);

}  // namespace

WindowCaptureAbility system_window_capture() {
  WindowCaptureAbility ability;
  HMODULE d3d11 = LoadLibraryW(L"d3d11.dll");
  ability.device_export = d3d11 != nullptr && GetProcAddress(d3d11, "CreateDirect3D11DeviceFromDXGIDevice") != nullptr;
  // The factory is asked from a thread of the multithreaded apartment, as
  // the capture asks it.
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  HSTRING_HEADER header{};
  HSTRING name = nullptr;
  ability.item_factory = WindowsCreateStringReference(
      kCaptureItemClass, static_cast<UINT32>(std::wcslen(kCaptureItemClass)), &header, &name);
  if (SUCCEEDED(ability.item_factory)) {
    IUnknown* factory = nullptr;
    ability.item_factory = RoGetActivationFactory(name, kCaptureItemInterop, reinterpret_cast<void**>(&factory));
    if (factory != nullptr) factory->Release();
  }
  return ability;
}

bool system_lists_h264_encoder() {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  const MFT_REGISTER_TYPE_INFO output{MFMediaType_Video, MFVideoFormat_H264};
  IMFActivate** found = nullptr;
  UINT32 count = 0;
  if (FAILED(MFTEnumEx(MFT_CATEGORY_VIDEO_ENCODER, MFT_ENUM_FLAG_SYNCMFT | MFT_ENUM_FLAG_LOCALMFT, nullptr, &output,
                       &found, &count))) {
    return false;
  }
  bool listed = false;
  for (UINT32 i = 0; i < count; ++i) {
    GUID clsid{};
    if (SUCCEEDED(found[i]->GetGUID(MFT_TRANSFORM_CLSID_Attribute, &clsid)) &&
        IsEqualGUID(clsid, CLSID_CMSH264EncoderMFT)) {
      listed = true;
    }
    found[i]->Release();
  }
  CoTaskMemFree(found);
  return listed;
}

bool system_session_query_answers() {
  LPWSTR buffer = nullptr;
  DWORD bytes = 0;
  const bool answered =
      WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, WTS_CURRENT_SESSION, kSessionInfoEx, &buffer, &bytes) &&
      buffer != nullptr;
  if (buffer != nullptr) WTSFreeMemory(buffer);
  return answered;
}

HRESULT system_frame_bounds_answer(HWND window) {
  RECT rect{};
  return DwmGetWindowAttribute(window, DWMWA_EXTENDED_FRAME_BOUNDS, &rect, sizeof rect);
}

}  // namespace pavrel::win::testing
