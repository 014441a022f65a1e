// The main loop under Windows: posts from another thread arrive in order,
// a post after the loop's window is gone fails, the exit ends the loop with
// its code, and a second start is heard through the message window.

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include "pavrel/app/win32/main_loop.hpp"
#include "pavrel/app/win32/single_instance.hpp"

namespace pavrel::app::win32::main_loop_test {
namespace {

TEST(MainLoopTest, PostsFromAnotherThreadArriveInOrderAndTheExitGivesItsCode) {
  auto loop = MainLoop::create({}, L"Pavrel.test-loop-order");
  ASSERT_NE(loop, nullptr);
  std::vector<int> seen;
  std::thread poster([&] {
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(loop->post([&seen, i] { seen.push_back(i); }));
    loop->exit(7);
  });
  const int code = loop->run();
  poster.join();
  EXPECT_EQ(code, 7);
  ASSERT_EQ(seen.size(), 1000u);
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(seen[i], i);
  // The window went with the exit: later posts fail.
  EXPECT_FALSE(loop->post([] {}));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST(MainLoopTest, ASecondStartIsHeardThroughTheMessageWindowAndTheMutexAnswersAlreadyExists) {
  SingleInstance first(L"Local\\Pavrel.test-instance");
  EXPECT_TRUE(first.first());
  SingleInstance second(L"Local\\Pavrel.test-instance");
  EXPECT_FALSE(second.first());

  int heard = 0;
  std::shared_ptr<MainLoop> loop;
  loop = MainLoop::create([&] {
    ++heard;
    loop->exit(0);
  }, L"Pavrel.test-loop-second");
  ASSERT_NE(loop, nullptr);
  bool handed = false;
  std::thread starter([&] { handed = hand_over_to_first(L"Pavrel.test-loop-second"); });
  EXPECT_EQ(loop->run(), 0);
  starter.join();
  EXPECT_TRUE(handed);
  EXPECT_EQ(heard, 1);
  EXPECT_FALSE(hand_over_to_first(L"Pavrel.test-loop-second"));
}

}  // namespace
}  // namespace pavrel::app::win32::main_loop_test
