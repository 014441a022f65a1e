// The delegate told when a captured window closes: an agile COM object that
// only raises the capture's flag, from any thread.

#include "pavrel/windows/win32/capture_closed_handler.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "pavrel/windows/win32/com_init.hpp"

namespace pavrel::win::capture_closed_handler_test {
namespace {

TEST(CaptureClosedHandler, AnswersAsAnAgileDelegateAndOnlySetsTheFlag) {
  init_com();
  auto closed = std::make_shared<std::atomic<bool>>(false);
  ComPtr<CaptureClosedDelegate> handler = make_capture_closed_handler(closed);
  EXPECT_EQ(closed.use_count(), 2);

  const IID agile = {0x94EA2B94, 0xE9CC, 0x49E0, {0xC0, 0xFF, 0xEE, 0x64, 0xCA, 0x8F, 0x5B, 0x90}};
  struct Case {
    const char* what;
    IID iid;
    HRESULT expected;
  } const cases[] = {
      {"IUnknown", IID_IUnknown, S_OK},
      {"IAgileObject", agile, S_OK},
      {"the Closed delegate", kIidCaptureClosedHandler, S_OK},
      {"IMarshal, through the free-threaded marshaler", IID_IMarshal, S_OK},
      {"anything else", IID_IDispatch, E_NOINTERFACE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IUnknown* answered = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(handler->QueryInterface(c.iid, reinterpret_cast<void**>(&answered)), c.expected);
    if (c.expected == S_OK) {
      ASSERT_NE(answered, nullptr);
      answered->Release();
    } else {
      EXPECT_EQ(answered, nullptr);
    }
  }

  EXPECT_FALSE(closed->load());
  std::thread windows_thread([&] { EXPECT_EQ(handler->Invoke(nullptr, nullptr), S_OK); });
  windows_thread.join();
  EXPECT_TRUE(closed->load());

  handler->AddRef();
  handler->Release();
  EXPECT_EQ(closed.use_count(), 2) << "still held";
  handler.reset();
  EXPECT_EQ(closed.use_count(), 1) << "the flag is let go with the last reference";
}

}  // namespace
}  // namespace pavrel::win::capture_closed_handler_test
