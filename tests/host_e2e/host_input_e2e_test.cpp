// Input and sound from the outside: a real server on 127.0.0.1 with the
// scripted platform, the viewer's own session sending input and setSound,
// and what reaches the platform's injection and the viewer's sound.

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "pavrel/testing/host_harness.hpp"

namespace pavrel::host_input_e2e_test {
namespace {

using testing::HostHarness;
using testing::TestViewer;
using E = InputEvent;

const RemoteWindow kNotes{.id = 7, .title = "Notes", .appName = "Notes", .bundleID = "notes.exe", .pid = 10,
                          .frame = {10, 20, 640, 360}, .layer = 0, .isOnScreen = true, .isOnOtherSpace = false};

// A host with the notes window, its picture capture and encoder scripted
// (no pictures come, so no video is sent), and one viewer with stream 1
// open on it.
struct Rig {
  HostHarness host;
  std::shared_ptr<testing::ScriptedSound> sound;
  std::unique_ptr<TestViewer> viewer;

  explicit Rig(bool swap_setting = false, Platform host_platform = Platform::windows,
               Platform viewer_platform = Platform::windows, bool with_sound = false) {
    host.options.swap_command_and_control = swap_setting;
    host.platform->set_platform(host_platform);
    host.platform->set_windows({kNotes});
    host.platform->enable_capture();
    host.platform->enable_encoder();
    if (with_sound) sound = host.platform->enable_sound();
    host.start();
    auto connected = TestViewer::connect(host.address(), testing::kFirstViewer, viewer_platform);
    EXPECT_TRUE(connected.has_value()) << connected.error().message();
    if (!connected) return;
    viewer = std::move(*connected);
    viewer->send(ControlMessage::OpenStream{1, kNotes.id, 1.0});
    EXPECT_TRUE(viewer->wait_for<ControlMessage::StreamOpened>().has_value());
  }

  std::vector<InputEvent> injected() const {
    std::vector<InputEvent> events;
    for (const auto& i : host.platform->injected()) events.push_back(i.event);
    return events;
  }
};

// Whether Control and Command trade places: only with the setting on and
// exactly one of the two computers a Mac. Command+C from the viewer is
// aligned and pressed as the host sees it.
TEST(HostInputEndToEnd, CommandAndControlSwapOnlyBetweenAMacAndAnotherComputer) {
  struct Case {
    bool setting;
    Platform viewer;
    Platform host;
    bool swapped;
  };
  const Case cases[] = {
      {false, Platform::windows, Platform::windows, false}, {false, Platform::macOS, Platform::windows, false},
      {false, Platform::windows, Platform::macOS, false},   {false, Platform::macOS, Platform::macOS, false},
      {false, Platform::linux, Platform::macOS, false},     {true, Platform::windows, Platform::windows, false},
      {true, Platform::macOS, Platform::windows, true},     {true, Platform::windows, Platform::macOS, true},
      {true, Platform::macOS, Platform::macOS, false},      {true, Platform::linux, Platform::macOS, true},
      {true, Platform::macOS, Platform::linux, true},       {true, Platform::linux, Platform::other, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.setting ? "on, " : "off, ") + std::string(platform_text(c.viewer)) + " viewer, " +
                 std::string(platform_text(c.host)) + " host");
    Rig rig(c.setting, c.host, c.viewer);
    ASSERT_NE(rig.viewer, nullptr);
    rig.viewer->send(ControlMessage::Input{1, E::Key{6, true, false, {Modifiers::Command | Modifiers::Shift}}});
    ASSERT_TRUE(rig.host.platform->wait_for_calls("inject_input", 3));
    const std::uint16_t usage = c.swapped ? 224 : 227;
    const std::uint32_t bit = c.swapped ? Modifiers::Control : Modifiers::Command;
    EXPECT_EQ(rig.injected(), (std::vector<InputEvent>{
                                  E::FlagsChanged{225, {Modifiers::Shift}},
                                  E::FlagsChanged{usage, {Modifiers::Shift | bit}},
                                  E::Key{6, true, false, {Modifiers::Shift | bit}},
                              }));
  }
}

TEST(HostInputEndToEnd, ShiftAndAKeyWithNothingHeldArriveAsTheAlignmentThenTheKey) {
  Rig rig;
  ASSERT_NE(rig.viewer, nullptr);
  rig.viewer->send(ControlMessage::Input{1, E::Key{4, true, false, {Modifiers::Shift}}});
  ASSERT_TRUE(rig.host.platform->wait_for_calls("inject_input", 2));
  EXPECT_EQ(rig.injected(), (std::vector<InputEvent>{E::FlagsChanged{225, {Modifiers::Shift}},
                                                     E::Key{4, true, false, {Modifiers::Shift}}}));
  for (const auto& i : rig.host.platform->injected()) EXPECT_EQ(i.window_id, kNotes.id);
}

TEST(HostInputEndToEnd, ARefusalIsToldToTheViewerAndTheApp) {
  Rig rig;
  ASSERT_NE(rig.viewer, nullptr);
  rig.host.platform->set_input_refusal(InputRefusal::covered);
  rig.viewer->send(ControlMessage::Input{1, E::MouseDown{MouseButton::Left, {3, 4}, 1, {}}});
  EXPECT_EQ(rig.viewer->wait_for<ControlMessage::InputRefused>(), (ControlMessage::InputRefused{1, InputRefusal::covered}));
  std::vector<std::string> lines;
  for (const auto& a : rig.host.recorder.activities()) {
    if (a.is<HostActivity::InputRefused>()) lines.push_back(a.text().value_or(""));
  }
  EXPECT_EQ(lines, std::vector<std::string>{"Stream 1: input refused (Covered)"});
  // The refused button was never held, so closing lets nothing go.
  rig.host.platform->set_input_refusal(std::nullopt);
  rig.viewer->send(ControlMessage::CloseStream{1});
  ASSERT_TRUE(rig.host.platform->wait_for_calls("capture_ended", 1));
  EXPECT_EQ(rig.host.platform->calls("inject_input").size(), 1u);
}

TEST(HostInputEndToEnd, ClosingAStreamLetsGoOfTheKeyAndTheButtonBeforeItsCaptureEnds) {
  Rig rig;
  ASSERT_NE(rig.viewer, nullptr);
  rig.viewer->send(ControlMessage::Input{1, E::MouseDown{MouseButton::Left, {30, 40}, 1, {}}});
  rig.viewer->send(ControlMessage::Input{1, E::Key{4, true, false, {}}});
  ASSERT_TRUE(rig.host.platform->wait_for_calls("inject_input", 2));
  rig.viewer->send(ControlMessage::CloseStream{1});
  ASSERT_TRUE(rig.host.platform->wait_for_calls("capture_ended", 1));
  EXPECT_EQ(rig.injected(), (std::vector<InputEvent>{
                                E::MouseDown{MouseButton::Left, {30, 40}, 1, {}},
                                E::Key{4, true, false, {}},
                                E::Key{4, false, false, {}},
                                E::MouseUp{MouseButton::Left, {30, 40}, 1, {}},
                            }));
  std::vector<std::string> order;
  for (const auto& call : rig.host.platform->calls()) {
    if (call.operation == "inject_input" || call.operation == "capture_ended") order.push_back(call.operation);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"inject_input", "inject_input", "inject_input", "inject_input",
                                             "capture_ended"}));
}

TEST(HostInputEndToEnd, NothingIsInjectedWhileLocked) {
  Rig rig;
  ASSERT_NE(rig.viewer, nullptr);
  rig.host.platform->set_locked(true);
  rig.viewer->send(ControlMessage::Input{1, E::Key{4, true, false, {}}});
  rig.viewer->send(ControlMessage::Input{1, E::MouseDown{MouseButton::Left, {1, 1}, 1, {}}});
  EXPECT_EQ(rig.viewer->wait_for<ControlMessage::HostLock>(), ControlMessage::HostLock{true});
  // A list asked for afterwards is answered with the lock: every input
  // before it has been handled.
  rig.viewer->send(ControlMessage::ListWindows{});
  EXPECT_EQ(rig.viewer->wait_for<ControlMessage::HostLock>(), ControlMessage::HostLock{true});
  EXPECT_TRUE(rig.host.platform->calls("inject_input").empty());
}

// A sounding application is heard until the viewer turns its sound off;
// every packet decodes as one 10 ms Opus frame of this stream, numbered
// upwards.
TEST(HostSoundEndToEnd, ASoundingAppIsHeardUntilTheSoundIsTurnedOff) {
  Rig rig(false, Platform::windows, Platform::windows, true);
  ASSERT_NE(rig.viewer, nullptr);
  rig.sound->set_steady(testing::ScriptedSound::tone(960));
  EXPECT_EQ(rig.viewer->wait_for<ControlMessage::SoundState>(), (ControlMessage::SoundState{1, SoundState::Playing{}}));
  ASSERT_TRUE(rig.viewer->wait_sounds(5));
  rig.viewer->send(ControlMessage::SetSound{1, false});
  EXPECT_EQ(rig.viewer->wait_for<ControlMessage::SoundState>(), (ControlMessage::SoundState{1, SoundState::Off{}}));
  // The thread was stopped before off was said: nothing follows it.
  const std::size_t heard = rig.viewer->sounds().size();
  rig.viewer->send(ControlMessage::ListWindows{});
  ASSERT_TRUE(rig.viewer->wait_for<ControlMessage::WindowList>().has_value());
  const auto sounds = rig.viewer->sounds();
  EXPECT_EQ(sounds.size(), heard);
  for (std::size_t i = 0; i < sounds.size(); ++i) {
    EXPECT_EQ(sounds[i].stream_id, 1u);
    EXPECT_FALSE(sounds[i].opus.empty());
    if (i > 0) {
      EXPECT_GT(sounds[i].sequence, sounds[i - 1].sequence);
    }
  }
  EXPECT_TRUE(rig.host.platform->wait_for_calls("sound_capture_ended", 1));
}

}  // namespace
}  // namespace pavrel::host_input_e2e_test
