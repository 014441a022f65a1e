// The start of a window's capture and its pictures. Wine has no
// Windows.Graphics.Capture: they run over scripted Windows Runtime objects
// that stand in for the system's.

#include "pavrel/windows/win32/window_capture.hpp"

#include <d3d11.h>
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <thread>

#include "pavrel/windows/error_message.hpp"
#include "pavrel/windows/win32/com_init.hpp"
#include "pavrel/testing/recording_power_calls.hpp"
#include "pavrel/testing/win32/scripted_capture.hpp"
#include "pavrel/testing/win32/sound_fixture.hpp"

namespace pavrel::win::window_capture_test {
namespace {

using namespace std::chrono_literals;
using testing::CaptureLog;
using testing::format_message;
using testing::FrameScript;
using testing::ScriptedCaptureSystem;
using testing::ScriptedFrame;

// The system's text for the code, else the code in hexadecimal.
std::string text(HRESULT code) {
  const std::string system = format_message(static_cast<DWORD>(code));
  return system.empty() ? hex_code(static_cast<std::uint32_t>(code)) : system;
}

Bytes pattern(std::uint32_t width, std::uint32_t height, std::uint8_t seed) {
  Bytes bytes(std::size_t{width} * 4 * height);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 13 + seed);
  return bytes;
}

TEST(WindowCaptureStart, EachFailingStepHasItsTextAndHoldsNothing) {
  init_com();
  using Script = std::function<void(ScriptedCaptureSystem&)>;
  struct Case {
    const char* what;
    Script script;
    std::string expected;
    CaptureLog log;  // what the objects were told, in order
  } const cases[] = {
      {"neither a hardware nor a WARP device",
       [](ScriptedCaptureSystem& s) { s.hardware_fails = E_FAIL, s.warp_fails = E_NOTIMPL; },
       "No Direct3D device: " + text(E_NOTIMPL), {}},
      {"a device without its DXGI side", [](ScriptedCaptureSystem& s) { s.device_without_dxgi = true; },
       text(E_NOINTERFACE), {}},
      {"the Direct3D library can't be loaded",
       [](ScriptedCaptureSystem& s) { s.library_fails = ERROR_MOD_NOT_FOUND; },
       text(HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND)), {}},
      {"a library that failed without a last error", [](ScriptedCaptureSystem& s) { s.library_fails = 0; },
       text(E_FAIL), {}},
      {"no Windows Runtime device call (Wine lacks it)",
       [](ScriptedCaptureSystem& s) { s.device_call_missing = ERROR_PROC_NOT_FOUND; },
       text(HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND)), {}},
      {"the call missing without a last error", [](ScriptedCaptureSystem& s) { s.device_call_missing = 0; },
       text(E_FAIL), {}},
      {"the Windows Runtime device call refuses the device",
       [](ScriptedCaptureSystem& s) { s.winrt_device_fails = DXGI_ERROR_UNSUPPORTED; },
       text(DXGI_ERROR_UNSUPPORTED), {}},
      {"a Windows Runtime device call that gives no device",
       [](ScriptedCaptureSystem& s) { s.winrt_device_is_none = true; }, text(E_POINTER), {}},
      {"a Windows Runtime device that isn't a Direct3D one",
       [](ScriptedCaptureSystem& s) { s.winrt_device_is_direct3d = false; }, text(E_NOINTERFACE), {}},
      {"the class name can't be made a string",
       [](ScriptedCaptureSystem& s) { s.class_name_fails = E_OUTOFMEMORY; }, text(E_OUTOFMEMORY), {}},
      {"no capture item class", [](ScriptedCaptureSystem& s) { s.item_factory_fails = REGDB_E_CLASSNOTREG; },
       text(REGDB_E_CLASSNOTREG), {}},
      {"a capture item class found without its factory",
       [](ScriptedCaptureSystem& s) { s.item_factory_is_none = true; }, text(E_POINTER), {}},
      {"the window can't be made an item", [](ScriptedCaptureSystem& s) { s.item_factory.fails = E_ACCESSDENIED; },
       "That window can't be captured: " + text(E_ACCESSDENIED), {}},
      {"the item factory's own description",
       [](ScriptedCaptureSystem& s) {
         s.item_factory.fails = E_INVALIDARG;
         s.item_factory.description = L"The window belongs to another desktop.";
         s.item_factory.records_errors_for = {kIidCaptureItemInterop};
       },
       "That window can't be captured: The window belongs to another desktop.", {}},
      {"the item factory's own restricted description",
       [](ScriptedCaptureSystem& s) {
         s.item_factory.fails = E_INVALIDARG;
         s.item_factory.description = L"The window belongs to another desktop.";
         s.item_factory.restricted = true;
         s.item_factory.records_errors_for = {kIidCaptureItemInterop};
       },
       "That window can't be captured: The window belongs to another desktop.", {}},
      {"a restricted description for this code from an object that records none, as Windows Runtime objects "
       "mostly are: shown",
       [](ScriptedCaptureSystem& s) {
         s.item_factory.fails = E_INVALIDARG;
         s.item_factory.description = L"The window belongs to another desktop.";
         s.item_factory.restricted = true;
       },
       "That window can't be captured: The window belongs to another desktop.", {}},
      {"a restricted description left for another code is not the item factory's",
       [](ScriptedCaptureSystem& s) {
         s.item_factory.fails = E_INVALIDARG;
         s.item_factory.description = L"The window belongs to another desktop.";
         s.item_factory.restricted = true;
         s.item_factory.restricted_for = E_ACCESSDENIED;
       },
       "That window can't be captured: " + text(E_INVALIDARG), {}},
      {"a description left earlier is not the item factory's",
       [](ScriptedCaptureSystem& s) {
         s.item_factory.fails = E_INVALIDARG;
         s.item_factory.description = L"The window belongs to another desktop.";
       },
       "That window can't be captured: " + text(E_INVALIDARG), {}},
      {"the item's size", [](ScriptedCaptureSystem& s) { s.item.size_fails = E_UNEXPECTED; }, text(E_UNEXPECTED), {}},
      {"no frame pool class", [](ScriptedCaptureSystem& s) { s.pool_factory_fails = REGDB_E_CLASSNOTREG; },
       text(REGDB_E_CLASSNOTREG), {}},
      {"a frame pool class found without its factory",
       [](ScriptedCaptureSystem& s) { s.pool_factory_is_none = true; }, text(E_POINTER), {}},
      {"the frame pool", [](ScriptedCaptureSystem& s) { s.pool_factory.fails = E_OUTOFMEMORY; }, text(E_OUTOFMEMORY),
       {}},
      {"the session", [](ScriptedCaptureSystem& s) { s.pool.session_fails = E_ACCESSDENIED; }, text(E_ACCESSDENIED),
       {"pool closed"}},
      {"the closed handler's registration", [](ScriptedCaptureSystem& s) { s.item.closed_fails = E_FAIL; },
       text(E_FAIL), {"cursor off", "border off", "session closed", "pool closed"}},
      {"the session's start", [](ScriptedCaptureSystem& s) { s.pool.session.start_fails = E_ACCESSDENIED; },
       text(E_ACCESSDENIED),
       {"cursor off", "border off", "handler added", "start", "handler removed", "session closed", "pool closed"}},
      {"the start after refused settings that left descriptions: the start's own text",
       [](ScriptedCaptureSystem& s) {
         s.pool.session.cursor.fails = s.pool.session.border.fails = E_ACCESSDENIED;
         s.pool.session.cursor.description = L"The cursor stays.";
         s.pool.session.border.description = L"The border stays.";
         s.pool.session.start_fails = E_FAIL;
         s.pool.session.records_errors_for = {kIidCaptureSession};
       },
       text(E_FAIL),
       {"cursor off", "border off", "handler added", "start", "handler removed", "session closed", "pool closed"}},
      {"closing steps that fail and leave descriptions",
       [](ScriptedCaptureSystem& s) {
         s.pool.session.start_fails = E_ACCESSDENIED;
         s.pool.session.closable.fails = s.pool.closable.fails = E_UNEXPECTED;
         s.pool.session.closable.description = L"The session was closed already.";
         s.pool.closable.description = L"The pool was closed already.";
       },
       text(E_ACCESSDENIED),
       {"cursor off", "border off", "handler added", "start", "handler removed", "session closed", "pool closed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedCaptureSystem system;
    c.script(system);
    testing::RecordingPowerCalls power;
    auto capture = start_window_capture(nullptr, true, power, system.calls());
    ASSERT_FALSE(capture.has_value());
    EXPECT_EQ(capture.error(), c.expected);
    EXPECT_EQ(system.log, c.log);
    EXPECT_EQ(system.still_held(), std::vector<std::string>{}) << "everything taken is given back";
    EXPECT_TRUE(power.open.empty()) << "the display may sleep again";
    EXPECT_FALSE(testing::take_error_description()) << "no description is left for a later failure";
  }
}

TEST(WindowCaptureStart, WhatAStartAsksForAndWhatItRefusesQuietly) {
  init_com();
  using Script = std::function<void(ScriptedCaptureSystem&)>;
  struct Case {
    const char* what;
    Script script;
    std::vector<DeviceKind> devices;
    CaptureLog log;
    CaptureLog closing = {"handler removed", "session closed", "pool closed"};
  } const cases[] = {
      {"a hardware device, without cursor and border", [](ScriptedCaptureSystem&) {}, {DeviceKind::hardware},
       {"cursor off", "border off", "handler added", "start"}},
      {"WARP when there is no hardware device", [](ScriptedCaptureSystem& s) { s.hardware_fails = E_FAIL; },
       {DeviceKind::hardware, DeviceKind::warp}, {"cursor off", "border off", "handler added", "start"}},
      {"cursor and border settings refused",
       [](ScriptedCaptureSystem& s) { s.pool.session.cursor.fails = s.pool.session.border.fails = E_ACCESSDENIED; },
       {DeviceKind::hardware}, {"cursor off", "border off", "handler added", "start"}},
      {"a system without cursor and border settings",
       [](ScriptedCaptureSystem& s) {
         s.pool.session.refuse(kIidCaptureSession2);
         s.pool.session.refuse(kIidCaptureSession3);
       },
       {DeviceKind::hardware}, {"handler added", "start"}},
      {"a session and a pool that can't be closed",
       [](ScriptedCaptureSystem& s) {
         s.pool.session.refuse(kIidClosable);
         s.pool.refuse(kIidClosable);
       },
       {DeviceKind::hardware}, {"cursor off", "border off", "handler added", "start"}, {"handler removed"}},
      {"closing steps that fail, leaving descriptions",
       [](ScriptedCaptureSystem& s) {
         s.item.remove_fails = E_UNEXPECTED;
         s.item.remove_description = L"The handler was removed already.";
         s.pool.session.closable.fails = s.pool.closable.fails = E_UNEXPECTED;
         s.pool.session.closable.description = L"The session was closed already.";
         s.pool.closable.description = L"The pool was closed already.";
       },
       {DeviceKind::hardware}, {"cursor off", "border off", "handler added", "start"},
       {"handler removal refused", "session closed", "pool closed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedCaptureSystem system;
    system.item.size = SizeInt32{640, 360};
    c.script(system);
    testing::RecordingPowerCalls power;
    HWND window = reinterpret_cast<HWND>(static_cast<std::intptr_t>(0x1234));
    {
      auto capture = start_window_capture(window, true, power, system.calls());
      ASSERT_TRUE(capture.has_value()) << capture.error();
      EXPECT_EQ(system.devices_made, c.devices);
      EXPECT_EQ(system.item_factory.window, window);
      EXPECT_EQ(system.pool_factory.device, &system.winrt_device);
      EXPECT_EQ(system.pool_factory.format, 87) << "B8G8R8A8UIntNormalized";
      EXPECT_EQ(system.pool_factory.buffers, 2);
      EXPECT_EQ(std::pair(system.pool_factory.size.Width, system.pool_factory.size.Height), std::pair(640, 360));
      EXPECT_EQ(system.factories_asked, (std::vector<std::wstring>{kCaptureItemClass, kFramePoolClass}));
      EXPECT_EQ(system.log, c.log);
      EXPECT_EQ(power.open.size(), 1u) << "a stream keeps the display awake";
    }
    CaptureLog closing = c.log;
    closing.insert(closing.end(), c.closing.begin(), c.closing.end());
    EXPECT_EQ(system.log, closing) << "closed before anything is released";
    EXPECT_EQ(system.still_held(), std::vector<std::string>{});
    EXPECT_TRUE(power.open.empty());
    EXPECT_FALSE(testing::take_error_description()) << "no description is left for a later failure";
  }
}

TEST(WindowCaptureStart, AMinimizedWindowIsRefusedForAThumbnailAndRestoredForAStream) {
  init_com();
  HWND window = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, L"STATIC", L"minimized",
                                WS_OVERLAPPED | WS_MINIMIZE, -3000, -3000, 100, 100, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(IsIconic(window));
  {
    ScriptedCaptureSystem system;
    testing::RecordingPowerCalls power;
    auto thumbnail = start_window_capture(window, false, power, system.calls());
    ASSERT_FALSE(thumbnail.has_value());
    EXPECT_EQ(thumbnail.error(), "That window is minimized.");
    EXPECT_TRUE(system.devices_made.empty()) << "refused before anything is made";
    EXPECT_TRUE(power.calls.empty());
  }
  {
    ScriptedCaptureSystem system;
    testing::RecordingPowerCalls power;
    auto stream = start_window_capture(window, true, power, system.calls());
    ASSERT_TRUE(stream.has_value()) << stream.error();
    EXPECT_EQ(system.item_factory.window, window);
  }
  DestroyWindow(window);
}

// A started capture over the scripted system, its pictures the test's.
struct StartedCapture {
  StartedCapture() {
    init_com();
    system.item.size = SizeInt32{4, 2};
    auto started = start_window_capture(nullptr, false, power, system.calls());
    EXPECT_TRUE(started.has_value()) << (started ? std::string() : started.error());
    if (started) capture = std::move(*started);
  }
  ScriptedFrame& queue(FrameScript script, ComPtr<ID3D11Texture2D> texture = {}) {
    frames.push_back(std::make_unique<ScriptedFrame>(system.log, script, std::move(texture)));
    system.pool.queue.push_back(frames.back().get());
    return *frames.back();
  }
  [[nodiscard]] bool frames_released() const {
    for (const auto& frame : frames) {
      if (frame->references() != 1 || frame->surface.references() != 1 || frame->surface.access.references() != 1) {
        return false;
      }
    }
    return true;
  }

  ScriptedCaptureSystem system;
  testing::RecordingPowerCalls power;
  std::vector<std::unique_ptr<ScriptedFrame>> frames;
  std::unique_ptr<FrameSource> capture;
};

TEST(WindowCapturePictures, TheNewestPictureIsCopiedOutAndEveryPictureGoesBack) {
  StartedCapture started;
  ASSERT_TRUE(started.capture);
  const Bytes older = pattern(4, 2, 1);
  const Bytes newer = pattern(4, 2, 2);
  started.queue(FrameScript{.id = 1}, started.system.texture(4, 2, older));
  started.queue(FrameScript{.id = 2}, started.system.texture(4, 2, newer));
  auto frame = started.capture->next_frame(0ms);
  ASSERT_TRUE(frame.has_value()) << frame.error();
  ASSERT_TRUE(frame->has_value());
  EXPECT_EQ((*frame)->bytes, newer);
  EXPECT_EQ(std::pair((*frame)->width, (*frame)->height), std::pair(4u, 2u));
  EXPECT_TRUE(started.system.pool.recreated.empty()) << "the size is the item's";
  EXPECT_TRUE(started.frames_released());

  // The window grew: this picture is still used, the pool fits the next.
  const Bytes grown = pattern(6, 3, 3);
  started.queue(FrameScript{.id = 3, .content = {6, 3}}, started.system.texture(6, 3, grown));
  frame = started.capture->next_frame(0ms);
  ASSERT_TRUE(frame.has_value()) << frame.error();
  ASSERT_TRUE(frame->has_value());
  EXPECT_EQ((*frame)->bytes, grown);
  ASSERT_EQ(started.system.pool.recreated.size(), 1u);
  EXPECT_EQ(std::pair(started.system.pool.recreated[0].Width, started.system.pool.recreated[0].Height),
            std::pair(6, 3));
  EXPECT_TRUE(started.frames_released());

  // Taking a picture fails, leaving its restricted description: no
  // picture, the capture goes on, the waiting picture stays in the pool and
  // the description goes with the ignored failure.
  started.system.pool.take_fails = E_FAIL;
  started.system.pool.take_description = L"The frame pool was closed.";
  started.queue(FrameScript{.id = 4}, started.system.texture(4, 2, older));
  frame = started.capture->next_frame(0ms);
  ASSERT_TRUE(frame.has_value()) << frame.error();
  EXPECT_FALSE(frame->has_value());
  EXPECT_EQ(started.system.pool.queue.size(), 1u) << "nothing taken";
  EXPECT_TRUE(started.frames_released());
  EXPECT_FALSE(testing::take_error_description()) << "no description is left for a later failure";
  started.capture.reset();
  EXPECT_EQ(started.system.still_held(), std::vector<std::string>{});
  EXPECT_TRUE(started.power.open.empty());
}

TEST(WindowCapturePictures, EachFailureOfAPictureStopsTheCaptureWithItsText) {
  struct Case {
    const char* what;
    FrameScript script;
    HRESULT recreate_fails;
    std::string expected;
  } const cases[] = {
      {"its content size", {.id = 1, .content_fails = E_FAIL}, S_OK, text(E_FAIL)},
      {"re-making the pool", {.id = 1, .content = {8, 8}}, E_OUTOFMEMORY, text(E_OUTOFMEMORY)},
      {"its surface", {.id = 1, .surface_fails = HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE)}, S_OK, text(HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE))},
      {"a surface without its texture", {.id = 1, .offers_texture = false}, S_OK, text(E_NOINTERFACE)},
      {"the surface's texture", {.id = 1, .texture_fails = DXGI_ERROR_DEVICE_REMOVED}, S_OK,
       text(DXGI_ERROR_DEVICE_REMOVED)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StartedCapture started;
    ASSERT_TRUE(started.capture);
    ComPtr<ID3D11Texture2D> texture;
    if (c.script.offers_texture && SUCCEEDED(c.script.texture_fails)) {
      texture = started.system.texture(4, 2, pattern(4, 2, 9));
    }
    started.queue(c.script, std::move(texture));
    started.system.pool.recreate_fails = c.recreate_fails;
    auto frame = started.capture->next_frame(0ms);
    ASSERT_FALSE(frame.has_value());
    EXPECT_EQ(frame.error(), "Capture stopped: " + c.expected);
    EXPECT_TRUE(started.frames_released());
    started.capture.reset();
    EXPECT_EQ(started.system.still_held(), std::vector<std::string>{});
  }
}

TEST(WindowCapturePictures, TheClosedEventEndsTheStreamBeforeAQueuedPicture) {
  StartedCapture started;
  ASSERT_TRUE(started.capture);
  started.queue(FrameScript{.id = 1}, started.system.texture(4, 2, pattern(4, 2, 1)));
  // Windows tells the handler from a thread of its own.
  std::thread windows_thread([&] { started.system.item.close_window(); });
  windows_thread.join();
  for (int call = 0; call < 2; ++call) {
    auto frame = started.capture->next_frame(10ms);
    ASSERT_FALSE(frame.has_value());
    EXPECT_EQ(frame.error(), "The window was closed.");
  }
  EXPECT_EQ(started.system.pool.queue.size(), 1u) << "the queued picture is never taken";
  started.capture.reset();
  EXPECT_EQ(started.system.still_held(), std::vector<std::string>{});
}

}  // namespace
}  // namespace pavrel::win::window_capture_test
