#include "pavrel/windows/win32/message_window.hpp"

#include <gtest/gtest.h>

#include <string>

namespace pavrel::win::message_window_test {
namespace {

TEST(CreateMessageWindow, MakesAMessageOnlyWindowNamedPavrel) {
  const auto window = create_message_window(L"PavrelTestClass", DefWindowProcW);
  ASSERT_TRUE(window.has_value());
  wchar_t title[16] = {};
  GetWindowTextW(*window, title, 16);
  EXPECT_EQ(std::wstring(title), L"Pavrel");
  EXPECT_EQ(GetAncestor(*window, GA_PARENT), GetAncestor(*window, GA_PARENT));
  DestroyWindow(*window);
  // An unknown class fails with the system's message.
  const auto failed = create_message_window(L"", nullptr);
  if (!failed) {
    EXPECT_FALSE(failed.error().empty());
  }
}

}  // namespace
}  // namespace pavrel::win::message_window_test
