// Pastes into a portal and its mute, on a scripted link and clipboard: which
// keys reach the host and in what order, what the clipboard sends, and the
// keystroke held back until pasted files have arrived.

#include "pavrel/windows/portal_keys.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pavrel::win::portal_keys_test {
namespace {

using Calls = std::vector<std::string>;

constexpr std::uint32_t kV = 0x56;
constexpr std::uint32_t kInsert = 0x2D;
constexpr std::uint16_t kUsageInsert = 0x49;
constexpr std::uint16_t kUsageShift = 0xE1;

class ScriptedLink final : public PortalLink {
 public:
  void resize_window(Size) override {}
  void set_backing_scale(double) override {}
  void cancel_transfer() override {}
  void set_sound(bool on) override { calls.push_back(on ? "sound on" : "sound off"); }
  void send_clipboard(ClipboardPayload) override { calls.push_back("clipboard"); }
  bool host_can(std::string_view word) override {
    return (word == "files" && files) || (word == "clipboard" && clipboard);
  }
  bool host_is_mac() override { return mac; }
  void close() override { calls.push_back("close"); }
  bool files = true;
  bool clipboard = true;
  bool mac = false;
  Calls calls;
};

class ScriptedPaste final : public PasteDesk {
 public:
  PasteContent read_clipboard(bool want_files) override {
    calls.push_back(want_files ? "read with files" : "read");
    if (!want_files && std::holds_alternative<PasteContent::Files>(content.value)) return {};
    return content;
  }
  void send_pasted_files(std::vector<std::filesystem::path> paths) override {
    calls.push_back("send " + std::to_string(paths.size()) + " files");
  }
  PasteContent content;
  Calls calls;
};

class RecordingSink final : public InputSink {
 public:
  void send_input(const InputEvent& event) override {
    if (const auto* key = event.get_if<InputEventKinds::Key>()) {
      sent.push_back("key " + std::to_string(key->usage) + (key->down ? " down" : " up") +
                     (key->isRepeat ? " repeat" : "") + " mods " + std::to_string(key->modifiers.bits));
    } else if (const auto* flags = event.get_if<InputEventKinds::FlagsChanged>()) {
      sent.push_back("flags " + std::to_string(flags->usage) + " mods " + std::to_string(flags->modifiers.bits));
    } else {
      sent.push_back("other");
    }
  }
  void drag_exited() override {}
  DragFetch drag_fetch() override { return {}; }
  Calls sent;
};

PortalKey key(std::uint32_t virtual_key, std::uint16_t usage, std::uint32_t modifiers, bool down = true,
              bool repeat = false) {
  PortalKey k;
  k.virtual_key = virtual_key;
  k.usage = usage;
  k.modifiers = Modifiers{modifiers};
  k.down = down;
  k.repeat = repeat;
  k.is_v = virtual_key == kV;
  k.is_insert = virtual_key == kInsert;
  return k;
}

PasteContent files() { return PasteContent{PasteContent::Files{{"C:/a.txt", "C:/b.txt"}}}; }
PasteContent payload() {
  ClipboardPayload p;
  p.text = "hello";
  return PasteContent{PasteContent::Payload{p}};
}

struct Fixture {
  ScriptedLink link;
  ScriptedPaste paste;
  RecordingSink sink;
  PortalInput input{sink, std::chrono::milliseconds(500), 2, 2};
  void press(const PortalKey& k) { portal_key_event(input, k, link, paste); }
};

constexpr std::uint32_t C = Modifiers::Control;
constexpr std::uint32_t S = Modifiers::Shift;
constexpr std::uint32_t A = Modifiers::Alt;

TEST(PortalKeys, OnePress) {
  struct Case {
    const char* name;
    PortalKey press;
    PasteContent content;
    bool files = true;
    bool clipboard = true;
    bool mac = false;
    Calls reads;     // the clipboard's calls
    Calls link;      // the link's calls
    Calls sent;      // what reached the host
    bool swallowed;  // the press's key is swallowed from now on
  };
  const std::vector<Case> cases{
      {"ctrl+v, nothing on the clipboard", key(kV, kUsageV, C), {}, true, true, false, {"read with files"}, {},
       {"key 25 down mods 2"}, false},
      {"ctrl+v, a payload goes first", key(kV, kUsageV, C), payload(), true, true, false, {"read with files"},
       {"clipboard"}, {"key 25 down mods 2"}, false},
      {"ctrl+v, files: the key waits", key(kV, kUsageV, C), files(), true, true, false,
       {"read with files", "send 2 files"}, {}, {}, true},
      {"ctrl+v, files for a host without files", key(kV, kUsageV, C), files(), false, true, false, {"read"}, {},
       {"key 25 down mods 2"}, false},
      {"ctrl+v for a host with neither", key(kV, kUsageV, C), payload(), false, false, false, {}, {},
       {"key 25 down mods 2"}, false},
      {"ctrl+shift+v is no paste", key(kV, kUsageV, C | S), payload(), true, true, false, {}, {},
       {"key 25 down mods 3"}, false},
      {"ctrl+alt+v is no paste", key(kV, kUsageV, C | A), payload(), true, true, false, {}, {},
       {"key 25 down mods 6"}, false},
      {"a repeat is no paste", key(kV, kUsageV, C, true, true), payload(), true, true, false, {}, {},
       {"key 25 down repeat mods 2"}, false},
      {"v alone is no paste", key(kV, kUsageV, 0), payload(), true, true, false, {}, {}, {"key 25 down mods 0"},
       false},
      {"shift+insert, payload, windows host", key(kInsert, kUsageInsert, S), payload(), true, true, false,
       {"read with files"}, {"clipboard"}, {"key 73 down mods 1"}, false},
      {"shift+insert, payload, mac host: control+v", key(kInsert, kUsageInsert, S), payload(), true, true, true,
       {"read with files"}, {"clipboard"},
       {"flags 224 mods 2", "key 25 down mods 2", "key 25 up mods 2", "flags 224 mods 0"}, true},
      {"shift+insert, files, mac host: waits", key(kInsert, kUsageInsert, S), files(), true, true, true,
       {"read with files", "send 2 files"}, {}, {}, true},
      {"ctrl+shift+insert is no paste", key(kInsert, kUsageInsert, C | S), payload(), true, true, true, {}, {},
       {"key 73 down mods 3"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.link.files = c.files;
    f.link.clipboard = c.clipboard;
    f.link.mac = c.mac;
    f.paste.content = c.content;
    f.press(c.press);
    EXPECT_EQ(f.paste.calls, c.reads);
    EXPECT_EQ(f.link.calls, c.link);
    EXPECT_EQ(f.sink.sent, c.sent);
    EXPECT_EQ(f.input.swallowed_key().has_value(), c.swallowed);
  }
}

TEST(PortalKeys, PastedFilesHoldTheKeyUntilTheyArrive) {
  struct Case {
    const char* name;
    PortalKey press;
    bool mac;
    bool control_at_arrival;
    Calls at_arrival;
  };
  const std::vector<Case> cases{
      {"ctrl+v, control still down", key(kV, kUsageV, C), false, true, {"key 25 down mods 2", "key 25 up mods 2"}},
      {"ctrl+v, control let go",
       key(kV, kUsageV, C),
       false,
       false,
       {"flags 224 mods 2", "key 25 down mods 2", "key 25 up mods 2", "flags 224 mods 0"}},
      {"shift+insert becomes v with control",
       key(kInsert, kUsageInsert, S),
       true,
       false,
       {"flags 224 mods 2", "key 25 down mods 2", "key 25 up mods 2", "flags 224 mods 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.link.mac = c.mac;
    f.paste.content = files();
    f.press(c.press);
    // Repeats, a second press and the release never reach the host.
    PortalKey repeat = c.press;
    repeat.repeat = true;
    f.press(repeat);
    f.press(c.press);
    PortalKey release = c.press;
    release.down = false;
    f.press(release);
    EXPECT_TRUE(f.sink.sent.empty());
    EXPECT_FALSE(f.input.swallowed_key().has_value()) << "the release ends the swallowing";
    EXPECT_EQ(f.paste.calls, (Calls{"read with files", "send 2 files"}));
    // The files arrived (WM_APP + 4): the held-back keystroke goes, once.
    f.input.send_deferred_key(c.control_at_arrival);
    EXPECT_EQ(f.sink.sent, c.at_arrival);
    f.sink.sent.clear();
    f.input.send_deferred_key(c.control_at_arrival);
    EXPECT_TRUE(f.sink.sent.empty());
  }
}

TEST(PortalKeys, APasteWhoseFilesNeverArriveSendsNoKey) {
  Fixture f;
  f.paste.content = files();
  f.press(key(kV, kUsageV, C));
  f.press(key(kV, kUsageV, C, false));
  // A later key of the user goes as it is; the paste's V never does.
  f.press(key('A', 4, 0));
  EXPECT_EQ(f.sink.sent, (Calls{"key 4 down mods 0"}));
}

TEST(PortalKeys, ModifierAndCapsLockRepeatsAreDropped) {
  Fixture f;
  f.press(key(0x10, kUsageShift, S));
  f.press(key(0x10, kUsageShift, S, true, true));
  f.press(key(0x14, 0x39, 0));
  f.press(key(0x14, 0x39, 0, true, true));
  f.press(key('A', 4, S, true, true));
  EXPECT_EQ(f.sink.sent, (Calls{"flags 225 mods 1", "flags 57 mods 0", "key 4 down repeat mods 1"}));
}

TEST(PortalKeys, MuteFlipsThePlayerAndTheHostsSound) {
  ScriptedLink link;
  auto player = SoundPlayer::without_decoder();
  bool muted = false;
  muted = toggle_portal_mute(muted, player.get(), link);
  EXPECT_TRUE(muted);
  EXPECT_TRUE(player->muted());
  muted = toggle_portal_mute(muted, player.get(), link);
  EXPECT_FALSE(muted);
  EXPECT_FALSE(player->muted());
  // Without a player only the host is told.
  muted = toggle_portal_mute(muted, nullptr, link);
  EXPECT_TRUE(muted);
  EXPECT_EQ(link.calls, (Calls{"sound off", "sound on", "sound off"}));
}

}  // namespace
}  // namespace pavrel::win::portal_keys_test
