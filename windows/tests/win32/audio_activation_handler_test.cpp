// The activation's completion handler, called directly as Windows calls it.

#include "pavrel/windows/win32/audio_activation_handler.hpp"

#include <gtest/gtest.h>
#include <inspectable.h>

#include <memory>

#include "pavrel/windows/win32/com_init.hpp"

namespace pavrel::win::audio_activation_handler_test {
namespace {

TEST(AudioActivationHandler, AnswersItsInterfacesAndSetsItsEvent) {
  init_com();
  HANDLE made = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(made, nullptr);
  std::shared_ptr<void> event(made, CloseHandle);
  IActivateAudioInterfaceCompletionHandler* handler = new_activation_handler(event);
  const struct {
    const char* name;
    IID iid;
    HRESULT answer;
  } cases[] = {
      {"IUnknown", __uuidof(IUnknown), S_OK},
      {"IInspectable", __uuidof(IInspectable), S_OK},
      {"the completion handler", __uuidof(IActivateAudioInterfaceCompletionHandler), S_OK},
      {"IAgileObject", __uuidof(IAgileObject), S_OK},
      {"IMarshal", __uuidof(IMarshal), S_OK},
      {"IDispatch", __uuidof(IDispatch), E_NOINTERFACE},
      {"IStream", __uuidof(IStream), E_NOINTERFACE},
  };
  IUnknown* identity = nullptr;
  ASSERT_EQ(handler->QueryInterface(__uuidof(IUnknown), reinterpret_cast<void**>(&identity)), S_OK);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IUnknown* got = nullptr;
    EXPECT_EQ(handler->QueryInterface(c.iid, reinterpret_cast<void**>(&got)), c.answer);
    if (c.answer != S_OK) {
      EXPECT_EQ(got, nullptr);
      continue;
    }
    ASSERT_NE(got, nullptr);
    IUnknown* same = nullptr;
    ASSERT_EQ(got->QueryInterface(__uuidof(IUnknown), reinterpret_cast<void**>(&same)), S_OK);
    EXPECT_EQ(same, identity) << "one object";
    same->Release();
    got->Release();
  }
  IInspectable* inspectable = nullptr;
  ASSERT_EQ(handler->QueryInterface(__uuidof(IInspectable), reinterpret_cast<void**>(&inspectable)), S_OK);
  TrustLevel level{};
  EXPECT_EQ(inspectable->GetTrustLevel(&level), E_NOTIMPL);
  inspectable->Release();
  identity->Release();

  EXPECT_EQ(WaitForSingleObject(made, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(handler->ActivateCompleted(nullptr), S_OK);
  EXPECT_EQ(WaitForSingleObject(made, 0), WAIT_OBJECT_0);
  EXPECT_EQ(handler->AddRef(), 2u);
  EXPECT_EQ(handler->Release(), 1u);
  EXPECT_EQ(handler->Release(), 0u);
  EXPECT_EQ(event.use_count(), 1) << "the handler let go of the event";
}

// Windows is told the activation's end through the handler's answer: the
// system's error when the event can't be set.
TEST(AudioActivationHandler, AnEventThatCantBeSetIsTheSystemsError) {
  init_com();
  struct Case {
    const char* what;
    bool real_event;
    HRESULT expected;
  } const cases[] = {
      {"an event", true, S_OK},
      {"no event to set", false, HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HANDLE made = c.real_event ? CreateEventW(nullptr, TRUE, FALSE, nullptr) : nullptr;
    std::shared_ptr<void> event(made, [](HANDLE handle) {
      if (handle != nullptr) CloseHandle(handle);
    });
    IActivateAudioInterfaceCompletionHandler* handler = new_activation_handler(event);
    EXPECT_EQ(handler->ActivateCompleted(nullptr), c.expected);
    if (c.real_event) {
      EXPECT_EQ(WaitForSingleObject(made, 0), WAIT_OBJECT_0);
    }
    EXPECT_EQ(handler->Release(), 0u);
    EXPECT_EQ(event.use_count(), 1) << "the handler let go of the event";
  }
}

}  // namespace
}  // namespace pavrel::win::audio_activation_handler_test
