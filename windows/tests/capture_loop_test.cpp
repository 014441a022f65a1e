#include "pavrel/testing/manual_clock.hpp"
#include "pavrel/windows/capture_loop.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "pavrel/testing/recording_power_calls.hpp"
#include "pavrel/testing/scripted_pool.hpp"

namespace pavrel::win::capture_loop_test {
namespace {

using namespace std::chrono_literals;
using testing::PoolRecord;
using testing::RecordingPowerCalls;
using testing::ScriptedPicture;
using testing::ScriptedPool;
using Log = std::vector<std::string>;
using Times = std::vector<std::chrono::nanoseconds>;

// A capture over a scripted pool whose 2 ms sleeps move a manual clock.
struct Capture {
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  RecordingPowerCalls power;
  std::shared_ptr<PoolRecord> record = std::make_shared<PoolRecord>();
  ScriptedPool* pool = nullptr;
  ContentSize opened_size{4, 2};
  std::vector<bool> opened_with;
  std::optional<std::string> open_error;
  std::optional<std::string> start_error;

  CaptureOpener opener() {
    return [this](bool restore) -> PlatformResult<OpenedCapture> {
      opened_with.push_back(restore);
      if (open_error) return std::unexpected(*open_error);
      auto made = std::make_unique<ScriptedPool>(*clock, record);
      made->start_error = start_error;
      pool = made.get();
      return OpenedCapture{std::move(made), opened_size};
    };
  }

  PlatformResult<std::unique_ptr<CaptureLoop>> start(bool restore) {
    return start_capture_loop(opener(), restore, power, clock, [this](std::chrono::nanoseconds d) { clock->advance(d); });
  }

  std::unique_ptr<CaptureLoop> started() {
    auto loop = start(true);
    EXPECT_TRUE(loop.has_value());
    return loop ? std::move(*loop) : nullptr;
  }

  [[nodiscard]] std::chrono::nanoseconds now() const { return clock->now().time_since_epoch(); }
};

Bytes expected_rows(const Bytes& data, std::uint32_t pitch, std::uint32_t width, std::uint32_t height) {
  Bytes out;
  for (std::uint32_t row = 0; row < height; ++row) {
    out.insert(out.end(), data.begin() + row * pitch, data.begin() + row * pitch + width * 4);
  }
  return out;
}

Bytes counting(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  return bytes;
}

TEST(CopyRows, TheVisiblePartOfEachRowWhateverThePitch) {
  struct Case {
    const char* what;
    ContentSize content;
    std::uint32_t width, height;  // expected
  } const contents[] = {
      {"content as the texture", {5, 3}, 5, 3},
      {"content narrower and lower", {3, 2}, 3, 2},
      {"content wider and higher: never past the texture", {9, 9}, 5, 3},
      {"content of zero: one pixel", {0, 0}, 1, 1},
      {"negative content: one pixel", {-5, -1}, 1, 1},
  };
  for (const std::uint32_t padding : {0u, 12u, 256u}) {
    const std::uint32_t pitch = 5 * 4 + padding;
    const Bytes data = counting(static_cast<std::size_t>(pitch) * 3);
    for (const Case& c : contents) {
      SCOPED_TRACE(std::string(c.what) + ", pitch " + std::to_string(pitch));
      const CapturedFrame frame = copy_rows(MappedPicture{data, pitch, 5, 3}, c.content);
      EXPECT_EQ(frame.width, c.width);
      EXPECT_EQ(frame.height, c.height);
      EXPECT_EQ(frame.stride, c.width * 4u);
      EXPECT_EQ(frame.bytes, expected_rows(data, pitch, c.width, c.height));
    }
  }
}

TEST(CopyRows, NeverReadsPastAPitchOrTheMapping) {
  const Bytes data = counting(64);
  struct Case {
    const char* what;
    std::size_t mapped;
    std::uint32_t pitch;
    std::uint32_t width, height;  // expected
  } const cases[] = {
      {"a pitch narrower than the texture cuts the rows", 64, 8, 2, 3},
      {"the last row may end at its visible bytes", 2 * 20 + 16, 20, 4, 3},
      {"a mapping too short for every row keeps the rows it holds", 30, 20, 4, 1},
      {"a mapping shorter than one row gives nothing", 10, 20, 0, 0},
      {"a pitch of zero gives nothing", 64, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CapturedFrame frame =
        copy_rows(MappedPicture{std::span(data).first(c.mapped), c.pitch, 4, 3}, ContentSize{4, 3});
    EXPECT_EQ(frame.width, c.width);
    EXPECT_EQ(frame.height, c.height);
    EXPECT_EQ(frame.bytes.size(), std::size_t{c.width} * 4 * c.height);
    if (c.width != 0) {
      EXPECT_EQ(frame.bytes, expected_rows(data, c.pitch, c.width, c.height));
    }
  }
}

TEST(NextFrame, WaitsInTwoMillisecondPollsUntilThePictureOrTheDeadline) {
  struct Case {
    const char* what;
    std::chrono::nanoseconds timeout;
    std::optional<std::chrono::nanoseconds> arrives;
    Times polls;  // that found nothing
    std::chrono::nanoseconds ends;
    bool picture;
  } const cases[] = {
      {"a zero time-out polls once and leaves the clock", 0ms, std::nullopt, {0ms}, 0ms, false},
      {"nothing within 10 ms: polls 2 ms apart, the last at the deadline, then none",
       10ms, std::nullopt, {0ms, 2ms, 4ms, 6ms, 8ms, 10ms}, 10ms, false},
      {"a time-out between two polls: one more look after the last sleep",
       3ms, std::nullopt, {0ms, 2ms, 4ms}, 4ms, false},
      {"a picture arriving meanwhile is taken at the next poll", 10ms, 5ms, {0ms, 2ms, 4ms, 6ms}, 6ms, true},
      {"a picture arriving during the last sleep is taken by this call", 3ms, 3ms, {0ms, 2ms, 4ms}, 4ms, true},
      {"a picture arriving at the deadline is taken by this call",
       10ms, 10ms, {0ms, 2ms, 4ms, 6ms, 8ms, 10ms}, 10ms, true},
      {"a queued picture is taken at once", 10ms, 0ms, {0ms}, 0ms, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Capture capture;
    auto loop = capture.started();
    if (c.arrives) capture.pool->queue.push_back(ScriptedPicture{.id = 1, .arrives = *c.arrives});
    auto frame = loop->next_frame(c.timeout);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->has_value(), c.picture);
    EXPECT_EQ(capture.record->polls, c.polls);
    EXPECT_EQ(capture.now(), c.ends);
  }
}

TEST(NextFrame, HandsOutOnlyTheNewestPictureAndReleasesTheOthersUnread) {
  Capture capture;
  auto loop = capture.started();
  capture.pool->queue.push_back(ScriptedPicture{.id = 1});
  capture.pool->queue.push_back(ScriptedPicture{.id = 2, .bytes = Bytes(32, 0xAB)});
  auto frame = loop->next_frame(10ms);
  ASSERT_TRUE(frame && *frame);
  EXPECT_EQ((*frame)->bytes, Bytes(32, 0xAB));
  EXPECT_EQ((*frame)->stride, 16u);
  EXPECT_EQ(capture.record->mapped, std::vector<int>{2});
  EXPECT_EQ(capture.record->released, (std::vector<int>{1, 2})) << "each picture released, the older one first";
  EXPECT_EQ(capture.now(), 0ms);
  frame = loop->next_frame(0ms);
  ASSERT_TRUE(frame.has_value());
  EXPECT_FALSE(frame->has_value()) << "each picture only once";
}

TEST(NextFrame, AClosedWindowTakesNoQueuedPictureAndStaysClosed) {
  Capture capture;
  auto loop = capture.started();
  capture.pool->queue.push_back(ScriptedPicture{.id = 1});
  capture.pool->is_closed = true;
  for (int call = 0; call < 2; ++call) {
    auto frame = loop->next_frame(10ms);
    ASSERT_FALSE(frame.has_value());
    EXPECT_EQ(frame.error(), "The window was closed.");
  }
  EXPECT_EQ(capture.pool->queue.size(), 1u);
  EXPECT_TRUE(capture.record->released.empty());
  EXPECT_EQ(capture.now(), 0ms);
}

TEST(NextFrame, ACloseDuringTheWaitIsSeenByThisCall) {
  struct Case {
    const char* what;
    std::chrono::nanoseconds timeout, closes_at;
    std::chrono::nanoseconds ends;
  } const cases[] = {
      {"between two polls", 10ms, 3ms, 4ms},
      {"during the last sleep", 3ms, 3ms, 4ms},
      {"at the deadline", 10ms, 10ms, 10ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Capture capture;
    auto loop = capture.started();
    capture.pool->closes_at = c.closes_at;
    auto frame = loop->next_frame(c.timeout);
    ASSERT_FALSE(frame.has_value());
    EXPECT_EQ(frame.error(), "The window was closed.");
    EXPECT_EQ(capture.now(), c.ends);
  }
}

TEST(NextFrame, ANewContentSizeRemakesThePoolOnce) {
  Capture capture;
  auto loop = capture.started();
  // The window grew: its first picture still comes in the old texture.
  capture.pool->queue.push_back(ScriptedPicture{.id = 1, .content = {8, 6}});
  auto first = loop->next_frame(0ms);
  ASSERT_TRUE(first && *first);
  EXPECT_EQ(std::pair((*first)->width, (*first)->height), (std::pair(4u, 2u)));
  EXPECT_EQ(capture.record->recreated, (std::vector<ContentSize>{ContentSize{8, 6}}));

  capture.pool->queue.push_back(ScriptedPicture{.id = 2, .content = {8, 6}, .width = 8, .height = 6, .row_pitch = 32});
  auto second = loop->next_frame(0ms);
  ASSERT_TRUE(second && *second);
  EXPECT_EQ(std::pair((*second)->width, (*second)->height), (std::pair(8u, 6u)));
  EXPECT_EQ(capture.record->recreated.size(), 1u) << "the pool already fits";
}

TEST(NextFrame, AFailureToCopyStopsTheCapture) {
  struct Case {
    const char* what;
    ScriptedPicture picture;
    std::optional<std::string> recreate_error;
  } const cases[] = {
      {"content size", {.content_error = "The object has been closed."}, std::nullopt},
      {"re-making the pool", {.content = {6, 6}}, "The object has been closed."},
      {"mapping", {.map_error = "The object has been closed."}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Capture capture;
    auto loop = capture.started();
    capture.pool->queue.push_back(c.picture);
    capture.pool->recreate_error = c.recreate_error;
    auto frame = loop->next_frame(10ms);
    ASSERT_FALSE(frame.has_value());
    EXPECT_EQ(frame.error(), "Capture stopped: The object has been closed.");
    EXPECT_EQ(capture.record->released.size(), 1u);
  }
}

TEST(StartCapture, AStreamKeepsTheDisplayAwakeAndClosesBeforeReleasing) {
  Capture capture;
  capture.record->order = &capture.power.calls;
  {
    auto loop = capture.started();
    EXPECT_TRUE(loop->keeps_awake());
    EXPECT_EQ(capture.opened_with, std::vector<bool>{true});
    ASSERT_EQ(capture.power.open.size(), 1u);
    EXPECT_EQ(capture.power.open.begin()->second, "One of this PC's windows is open on another computer.");
  }
  EXPECT_EQ(capture.power.calls, (Log{"create", "set display", "set system", "start", "close", "gone",
                                      "clear display", "clear system", "close"}))
      << "asked before the start; the pool closed and released before the display may sleep";
  EXPECT_TRUE(capture.power.open.empty());
}

TEST(StartCapture, WhatEachStartAsksAndHolds) {
  struct Case {
    const char* what;
    bool restore;
    bool refuse_power;
    std::optional<std::string> open_error, start_error;
    std::optional<std::string> error;
    Log power_calls;
    Log pool_order;  // up to the start's answer
  } const cases[] = {
      {"a thumbnail never asks", false, false, {}, {}, {}, {}, {"start"}},
      {"a stream runs on when refused", true, true, {}, {}, {}, {"create"}, {"start"}},
      {"a failed open holds nothing and asks nothing",
       true, false, "That window can't be captured: Class not registered", {},
       "That window can't be captured: Class not registered", {}, {}},
      {"a failed start closes and releases all",
       true, false, {}, "Not implemented", "Not implemented",
       {"create", "set display", "set system", "clear display", "clear system", "close"}, {"start", "close", "gone"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Capture capture;
    capture.power.refuse_create = c.refuse_power;
    capture.open_error = c.open_error;
    capture.start_error = c.start_error;
    auto loop = capture.start(c.restore);
    EXPECT_EQ(capture.opened_with, std::vector<bool>{c.restore});
    if (c.error) {
      ASSERT_FALSE(loop.has_value());
      EXPECT_EQ(loop.error(), *c.error);
    } else {
      ASSERT_TRUE(loop.has_value());
      EXPECT_FALSE((*loop)->keeps_awake());
    }
    EXPECT_EQ(capture.power.calls, c.power_calls);
    EXPECT_EQ(capture.record->own_order, c.pool_order);
  }
}

TEST(ChooseDevice, HardwareThenWarp) {
  struct Case {
    const char* what;
    std::optional<std::string> hardware_error, warp_error;
    PlatformResult<DeviceKind> expected;
  } const cases[] = {
      {"hardware", std::nullopt, std::nullopt, DeviceKind::hardware},
      {"WARP when hardware fails", "Unspecified error", std::nullopt, DeviceKind::warp},
      {"neither: the second message", "Unspecified error", "Not implemented",
       std::unexpected(std::string("No Direct3D device: Not implemented"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<DeviceKind> tried;
    auto device = choose_device([&](DeviceKind kind) -> PlatformResult<DeviceKind> {
      tried.push_back(kind);
      const auto& error = kind == DeviceKind::hardware ? c.hardware_error : c.warp_error;
      if (error) return std::unexpected(*error);
      return kind;
    });
    EXPECT_EQ(device, c.expected);
    EXPECT_EQ(tried.front(), DeviceKind::hardware);
  }
}

}  // namespace
}  // namespace pavrel::win::capture_loop_test
