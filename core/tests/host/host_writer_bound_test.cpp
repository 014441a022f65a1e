// The host's writer queue keeps its bound whatever a viewer sends: random
// runs of every kind of message, many about each stream, about the streams
// the session serves and about ids anywhere in the 32-bit space, against
// the real session while nothing of its queue is written. Past the bound
// only the messages of which the newest matters wait beside the queue, one
// of each kind per stream the session serves and one of each kind for every
// other id; everything else past the bound is the answer to the one held
// request that found room, or a stream's own opening or end.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <variant>

#include "pavrel/core/channel/past_bound.hpp"
#include "pavrel/core/host/host_session.hpp"
#include "pavrel/testing/patience.hpp"
#include "pavrel/testing/session_loop.hpp"
#include "pavrel/testing/writer_queues.hpp"

namespace pavrel::host_writer_bound_test {
namespace {

using M = ControlMessage;
using E = InputEvent;
using Random = std::mt19937_64;

// Small, so that a run spends most of its messages past it.
constexpr Held kBound{48, 1 << 20};
// The most frames one request adds as it is answered: a window list and
// the list of displays.
constexpr std::size_t kAnswerFrames = 2;
// The streams a run opens before its flood, under these ids.
constexpr std::uint32_t kOwnIds[] = {1, 2, 3, 4};

std::uint64_t pick(Random& random, std::uint64_t n) {
  return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(random);
}
bool chance(Random& random, double p) { return std::bernoulli_distribution(p)(random); }

const RemoteWindow kWindows[] = {
    {.id = 4, .title = "Notes", .appName = "Notes", .bundleID = "notes.exe", .pid = 10, .frame = {10, 20, 640, 360},
     .layer = 0, .isOnScreen = true, .isOnOtherSpace = false},
    {.id = 5, .title = "Notes 2", .appName = "Notes", .bundleID = "notes.exe", .pid = 10,
     .frame = {10, 20, 640, 360}, .layer = 0, .isOnScreen = true, .isOnOtherSpace = false},
    {.id = 6, .title = "Paint", .appName = "Paint", .bundleID = "paint.exe", .pid = 11, .frame = {0, 0, 800, 600},
     .layer = 0, .isOnScreen = true, .isOnOtherSpace = false},
};

// Mostly one of the run's own streams, otherwise any id, the ends of the
// range among them.
std::uint32_t stream_id(Random& random) {
  switch (pick(random, 8)) {
    case 0: return 0;
    case 1: return 0xffff'ffff;
    case 2:
    case 3:
    case 4: return kOwnIds[pick(random, std::size(kOwnIds))];
    default: return static_cast<std::uint32_t>(random());
  }
}

bool own(std::uint32_t id) { return std::find(std::begin(kOwnIds), std::end(kOwnIds), id) != std::end(kOwnIds); }

// Under one of its own ids a run opens one of the windows, or asks for one
// that does not exist; under any other id, only the latter. So the session
// serves no more streams at once than the run has ids.
std::uint32_t window_id(std::uint32_t stream, Random& random) {
  if (own(stream) && chance(random, 0.75)) return kWindows[pick(random, std::size(kWindows))].id;
  return 7 + static_cast<std::uint32_t>(pick(random, std::numeric_limits<std::uint32_t>::max() - 7));
}

E input_event(Random& random) {
  const Point at{static_cast<double>(pick(random, 640)), static_cast<double>(pick(random, 360))};
  const auto key = static_cast<std::uint16_t>(4 + pick(random, 4));
  switch (pick(random, 7)) {
    case 0: return E::MouseMove{at, {}};
    case 1: return E::MouseDown{MouseButton::Left, at, 1, {}};
    case 2: return E::MouseUp{MouseButton::Left, at, 1, {}};
    case 3: return E::MouseDrag{MouseButton::Left, at, {}};
    case 4: return E::Scroll{at, 0, 1, false, {}};
    case 5: return E::Key{key, chance(random, 0.5), false, {}};
    default: return E::FlagsChanged{225, {Modifiers::Shift}};
  }
}

// A message of the kind at `index` among the protocol's kinds, as a viewer
// may send it; the host drops those that are not its to take.
M message_of_kind(std::size_t index, Random& random) {
  static_assert(std::variant_size_v<M::Variant> == 41, "a kind was added: give it a line below");
  const std::uint32_t id = stream_id(random);
  switch (index) {
    case 0: return M::Hello{};
    case 1: return M::Bye{"gone"};
    case 2: return M::Log{};
    case 3: return M::ListWindows{};
    case 4: return M::WindowList{};
    case 5: return M::Thumbnail{kWindows[0].id, Bytes{1}};
    case 6: return M::DisplayList{};
    case 7: return M::DisplayThumbnail{1, Bytes{1}};
    case 8: return M::OpenStream{id, window_id(id, random), 1.0};
    case 9: return M::StreamOpened{id, kWindows[0]};
    case 10: return M::StreamFailed{id, "no"};
    case 11: return M::CloseStream{id};
    case 12: return M::StreamGeometry{id, kWindows[0]};
    case 13: return M::OpenDisplay{id, 1};
    case 14: return M::DisplayShown{id, {}};
    case 15: return M::TitleBar{id, {}};
    case 16: return M::StreamEnded{id, "no"};
    case 17: return M::RequestKeyframe{id};
    case 18: return M::ResizeWindow{id, {static_cast<double>(100 + pick(random, 500)), 300}};
    case 19: return M::Input{id, input_event(random)};
    case 20: return M::HostLock{chance(random, 0.5)};
    case 21: return M::InputRefused{id, InputRefusal::covered};
    case 22: {
      ClipboardPayload text;
      text.text = "copied " + std::to_string(pick(random, 1000));
      return M::Clipboard{std::move(text)};
    }
    case 23: return M::FileOffer{};
    case 24: return M::FileAccepted{};
    case 25: return M::FileRefused{"no"};
    case 26: return M::FileEnd{std::string(64, '0')};
    case 27: return M::FileSaved{"a.txt"};
    case 28: return M::FileFailed{"no"};
    case 29: return M::ClipboardFiles{"token", {}};
    case 30: return M::FetchFiles{"token " + std::to_string(pick(random, 1000))};
    case 31: return M::FileWaiting{"wait"};
    case 32: return M::FrameAck{id, pick(random, 1'000'000)};
    case 33: return M::DragExited{id};
    case 34: return M::DragAnswer{id, DragAnswer::NotFiles{}};
    case 35: return M::SetSound{id, chance(random, 0.3)};
    case 36: return M::SoundState{id, SoundState::Off{}};
    case 37: return M::MoveWindow{id, chance(random, 0.5)};
    case 38: return M::MoveState{id, {}};
    case 39: return M::AppIcon{"notes.exe", Bytes{1}};
    default: return M::Unknown{"somethingNew"};
  }
}

// How many kinds of message may wait beside the queue: one each per
// stream, or one each whatever it is about.
struct WaitingKinds {
  std::set<std::size_t> per_stream;
  std::set<std::size_t> of_kind;
  void add(const M& message) {
    const PastBound rule = past_bound(message);
    if (rule == PastBound::NewestPerStream) per_stream.insert(message.value().index());
    if (rule == PastBound::NewestOfKind) of_kind.insert(message.value().index());
  }
};

// Every kind the rule lets wait.
const WaitingKinds& waiting_kinds() {
  static const WaitingKinds kinds = [] {
    Random random(1);
    WaitingKinds all;
    for (std::size_t i = 0; i < std::variant_size_v<M::Variant>; ++i) all.add(message_of_kind(i, random));
    return all;
  }();
  return kinds;
}

// The messages of those kinds that may wait beside the queue at once: one
// of each kind per stream the session serves and one for every other id,
// one of each kind whatever it is about.
std::size_t keys(const WaitingKinds& kinds) {
  return kinds.per_stream.size() * (std::size(kOwnIds) + 1) + kinds.of_kind.size();
}

// The frames queued past the bound whatever the bound, once `started`
// streams were started: the answer of the one request that found room, and
// each stream's opening and end.
std::size_t frames_past_bound(std::size_t started) { return kAnswerFrames + 2 * started; }

// The most the queue may hold, what waits beside it included, once `frames`
// were queued past its bound: its bound, those frames and the close, each
// with the waiting messages it moved in ahead of it, and those still
// waiting.
std::size_t most_held(std::size_t frames, const WaitingKinds& kinds) {
  return kBound.items + frames + 1 + (frames + 1) * keys(kinds);
}

std::uint64_t seed() {
  if (const char* fixed = std::getenv("PAVREL_HOST_BOUND_SEED")) return std::strtoull(fixed, nullptr, 10);
  return static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
}

struct Fixture : testing::SessionLoop {
  Fixture() {
    options.bounds.writer = kBound;
    writer = make_writer_queue(kBound);
    platform->set_windows({std::begin(kWindows), std::end(kWindows)});
    (void)platform->enable_capture();
    (void)platform->enable_encoder();
    (void)platform->enable_sound();
    // Pointer moves and scrolls find the window covered; the rest goes in.
    platform->set_input_answer([](const E& event) -> std::optional<InputRefusal> {
      if (event.is<E::MouseMove>() || event.is<E::Scroll>()) return InputRefusal::covered;
      return std::nullopt;
    });
  }

  // Once the session has taken everything posted and is asleep on the
  // clock again, done with it.
  ::testing::AssertionResult until_handled() {
    auto [taken, taken_rx] = make_channel<int>();
    inbox.first.gauge().notify_within(Held{0, std::numeric_limits<std::uint64_t>::max()},
                                      [taken = taken] { (void)taken.send(1); });
    if (!taken_rx.recv_until(std::chrono::steady_clock::now() + testing::kPatience)) {
      return ::testing::AssertionFailure() << "the session never took what was posted";
    }
    if (!clock->wait_for_waiters(1, testing::kPatience)) {
      return ::testing::AssertionFailure() << "the session never went back to sleep";
    }
    return ::testing::AssertionSuccess();
  }

  // One tick of the session, this computer locking or unlocking now and
  // then, its windows moving and their title bars changing.
  ::testing::AssertionResult tick(Random& random) {
    if (chance(random, 0.2)) {
      locked_ = !locked_;
      platform->set_locked(locked_);
    }
    std::vector<RemoteWindow> windows(std::begin(kWindows), std::end(kWindows));
    for (auto& window : windows) window.frame.x += static_cast<double>(pick(random, 3));
    platform->set_windows(windows);
    platform->set_title_bar(TitleBar{{0, 0, static_cast<double>(100 + pick(random, 3)), 30}, {}});
    const std::size_t checks = platform->calls("is_locked").size();
    clock->advance(options.tick);
    if (!platform->wait_for_calls("is_locked", checks + 1)) {
      return ::testing::AssertionFailure() << "the session never ticked";
    }
    if (!clock->wait_for_waiters(1, testing::kPatience)) {
      return ::testing::AssertionFailure() << "the session never went back to sleep after its tick";
    }
    return ::testing::AssertionSuccess();
  }

  [[nodiscard]] std::size_t started() const { return platform->calls("start_capture").size(); }

 private:
  bool locked_ = false;
};

// One run: streams opened, then steps of bursts of one kind and ticks.
void run(std::uint64_t run_seed) {
  Random random(run_seed);
  Fixture f;
  f.run();
  const std::size_t opening = 1 + pick(random, std::size(kOwnIds));
  for (std::size_t i = 0; i < opening; ++i) f.post(M::OpenStream{kOwnIds[i], kWindows[i % 3].id, 1.0});
  ASSERT_TRUE(f.recorder.wait_for(opening)) << "the streams never opened";
  ASSERT_TRUE(f.until_handled());

  // Every kind comes in bursts a few times a run, in an order of the run's
  // own, with the session's ticks among them.
  constexpr int kRounds = 4;
  std::vector<std::size_t> kinds;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::size_t> order(std::variant_size_v<M::Variant>);
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), random);
    kinds.insert(kinds.end(), order.begin(), order.end());
  }
  for (std::size_t step = 0; step < kinds.size(); ++step) {
    if (chance(random, 0.1)) {
      ASSERT_TRUE(f.tick(random)) << "step " << step;
    }
    const std::size_t burst = chance(random, 0.3) ? 1 : 1 + pick(random, 128);
    for (std::size_t i = 0; i < burst; ++i) f.post(message_of_kind(kinds[step], random));
    ASSERT_TRUE(f.until_handled()) << "step " << step;
    ASSERT_LE(f.writer.first.gauge().held().items, most_held(frames_past_bound(f.started()), waiting_kinds()))
        << "step " << step;
  }
  f.stop();

  // Everything queued, and with the close what waited beside it, in order.
  std::vector<WriterItem> items;
  while (auto item = f.writer.second.try_recv()) items.push_back(std::move(*item));
  const std::size_t started = f.started();
  ASSERT_GT(items.size(), kBound.items) << "the run never filled the queue";
  ASSERT_TRUE(items.back().is<WriterItem::Close>());

  // Past the bound nothing is queued straight; what waited beside the queue
  // comes in runs, each moved in ahead of one frame, and holds one message
  // at most per kind and stream; a message is about a stream the session
  // served, or shares its kind's one slot.
  WaitingKinds seen;
  std::set<std::pair<std::size_t, std::uint64_t>> run_keys;
  std::size_t frames_past = 0;
  std::size_t twice = 0;
  std::size_t misplaced = 0;
  std::string first_twice;
  std::string first_misplaced;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const WriterItem& item = items[i];
    if (const auto* notice = item.get_if<WriterItem::Notice>()) {
      const auto message = testing::control_message_of(item);
      ASSERT_TRUE(message.has_value());
      const PastBound rule = past_bound(*message);
      ASSERT_NE(rule, PastBound::Queued) << message->name() << " waited beside the queue";
      seen.add(*message);
      const std::string what = std::string(message->name()) + " about " + std::to_string(notice->key.about);
      const bool placed = rule == PastBound::NewestOfKind
                              ? notice->key.about == 0
                              : notice->key.about == kAboutNoStream ||
                                    (notice->key.about == message->stream_id() &&
                                     own(static_cast<std::uint32_t>(notice->key.about)));
      if (!placed && misplaced++ == 0) first_misplaced = what;
      const bool again = i >= kBound.items && !run_keys.emplace(notice->key.kind, notice->key.about).second;
      if (again && twice++ == 0) first_twice = what;
      continue;
    }
    if (i < kBound.items) continue;
    run_keys.clear();
    if (item.is<WriterItem::Close>()) {
      EXPECT_EQ(i + 1, items.size()) << "something came after the close";
      continue;
    }
    ++frames_past;
  }
  EXPECT_EQ(misplaced, 0u) << "messages keyed by a stream the session never served, first " << first_misplaced;
  EXPECT_EQ(twice, 0u) << "messages that waited beside the queue twice at once, first " << first_twice;
  EXPECT_LE(frames_past, frames_past_bound(started)) << "frames queued past the bound; streams started: " << started;
  EXPECT_LE(items.size(), most_held(frames_past, seen)) << "frames queued past the bound: " << frames_past;
}

// Past the bound, the newest answer of a kind waits for each stream the
// session serves, and one for every other id together: one stream's answer
// never replaces another's, and ids a viewer makes up take one place.
TEST(HostWriterBound, PastTheBoundEachStreamKeepsItsNewestAnswerAndOtherIdsShareOne) {
  const E move = E::MouseMove{{1, 2}, {}};  // the window is covered
  struct Case {
    const char* name;
    std::vector<M> sent;
    std::size_t answer_kind;
    // The streams of the answers that waited, in the order they waited.
    std::vector<std::uint32_t> waited;
  };
  const Case cases[] = {
      {"drags",
       {M::DragExited{1}, M::DragExited{2}, M::DragExited{99}, M::DragExited{0xffff'ffff}, M::DragExited{1}},
       M(M::DragAnswer{}).value().index(),
       {2, 0xffff'ffff, 1}},
      {"refused input",
       {M::Input{1, move}, M::Input{2, move}, M::Input{99, move}, M::Input{1, move}},
       M(M::InputRefused{}).value().index(),
       {2, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.run();
    f.post(M::OpenStream{1, kWindows[0].id, 1.0});
    f.post(M::OpenStream{2, kWindows[2].id, 1.0});
    ASSERT_TRUE(f.recorder.wait_for(2)) << "the streams never opened";
    ASSERT_TRUE(f.until_handled());
    const Bytes filler{0};
    while (f.writer.first.gauge().held().items < kBound.items) f.writer.first.send(WriterItem::Frame{filler});
    for (const M& message : c.sent) f.post(message);
    ASSERT_TRUE(f.until_handled());
    f.stop();

    std::vector<WriterItem> items;
    while (auto item = f.writer.second.try_recv()) items.push_back(std::move(*item));
    std::size_t after_filler = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (const Bytes* frame = frame_of(items[i]); frame != nullptr && *frame == filler) after_filler = i + 1;
    }
    std::vector<std::uint32_t> waited;
    for (std::size_t i = after_filler; i < items.size(); ++i) {
      if (!items[i].is<WriterItem::Notice>()) continue;
      const auto message = testing::control_message_of(items[i]);
      ASSERT_TRUE(message.has_value());
      if (message->value().index() == c.answer_kind) waited.push_back(message->stream_id().value());
    }
    EXPECT_EQ(waited, c.waited);
  }
}

TEST(HostWriterBound, AViewerFloodingEveryKindKeepsTheQueueWithinItsBoundAndOnePerKey) {
  const std::uint64_t first = seed();
  constexpr std::uint64_t kRuns = 3;
  for (std::uint64_t n = 0; n < kRuns; ++n) {
    std::ostringstream trace;
    trace << "run seed " << first + n << " (PAVREL_HOST_BOUND_SEED=" << first + n << " repeats it)";
    SCOPED_TRACE(trace.str());
    run(first + n);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace pavrel::host_writer_bound_test
