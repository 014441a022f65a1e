#include "pavrel/proto/control_message.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>
#include <regex>
#include <set>
#include <string>

#include "pavrel/proto/json_scalar.hpp"
#include "pavrel/testing/control_message_bound.hpp"

namespace pavrel::control_message_test {
namespace {

using M = ControlMessage;

Bytes bytes_of(std::string_view text) { return {text.begin(), text.end()}; }
std::string text_of(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

ConnResult<ControlMessage> decode(std::string_view text) { return decode_control_message(bytes_of(text)); }

// The description a malformed text gets, without the common prefix.
std::string fault_of(std::string_view text) {
  auto result = decode(text);
  if (result) return "(decoded as " + std::string(result->name()) + ")";
  const auto* malformed = result.error().get_if<ConnectionError::Malformed>();
  if (malformed == nullptr) return "(not Malformed: " + result.error().message() + ")";
  const std::string prefix = "a control message: ";
  if (malformed->what.rfind(prefix, 0) != 0) return "(no prefix: " + malformed->what + ")";
  return malformed->what.substr(prefix.size());
}

const Key32 kOnes = [] { Key32 k; k.fill(1); return k; }();
const Key32 kTwos = [] { Key32 k; k.fill(2); return k; }();
const Signature64 kThrees = [] { Signature64 s; s.fill(3); return s; }();

const RemoteWindow kWindow{4294967295U, "Notes \xE2\x80\x94 draft", "Notepad", "notepad.exe", -5,
                           Rect{0, -10.5, 800, 600}, std::numeric_limits<std::int64_t>::min(), true, false};
constexpr std::string_view kWindowJson =
    R"({"id":4294967295,"title":"Notes — draft","appName":"Notepad","bundleID":"notepad.exe","pid":-5,)"
    R"("frame":[[0.0,-10.5],[800.0,600.0]],"layer":-9223372036854775808,"isOnScreen":true,"isOnOtherSpace":false})";
const RemoteDisplay kDisplay{1, "Built-in", Rect{0, 0, 1512, 982}, 2.0};
constexpr std::string_view kDisplayJson = R"({"id":1,"name":"Built-in","frame":[[0.0,0.0],[1512.0,982.0]],"scale":2.0})";

struct RoundTrip {
  ControlMessage message;
  std::string json;
};

std::vector<RoundTrip> round_trips() {
  Entry entry{Kind::add, {}, "acct-1", kOnes, kTwos, "Den", "windows", 18446744073709551615ULL, kOnes, kThrees};
  const std::string entry_json =
      R"({"kind":"add","prev":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=","account":"acct-1",)"
      R"("subjectSign":"AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQE=","subjectNoise":"AgICAgICAgICAgICAgICAgICAgICAgICAgICAgICAgI=",)"
      R"("name":"Den","platform":"windows","at":18446744073709551615,"signer":"AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQE=",)"
      R"("signature":"AwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAw=="})";
  const FileOffer offer{{{"a.txt", -1}, {"b", std::numeric_limits<std::int64_t>::max()}}, FileDestination::clipboard};
  const std::string offer_json =
      R"({"files":[{"name":"a.txt","size":-1},{"name":"b","size":9223372036854775807}],"destination":"clipboard"})";
  const std::string w(kWindowJson);
  const std::string d(kDisplayJson);
  return {
      {M::Hello{Hello{18, "Desk", "m-1", Platform::windows, {"sound", "clipboard", "files"}}},
       R"({"hello":{"_0":{"protocolVersion":18,"machineName":"Desk","machineID":"m-1","platform":"windows","capabilities":["sound","clipboard","files"]}}})"},
      {M::Hello{Hello{0, "", "", Platform::macOS, {}}},
       R"({"hello":{"_0":{"protocolVersion":0,"machineName":"","machineID":"","platform":"macOS","capabilities":[]}}})"},
      {M::Bye{"Pavrel quit on \"Den\"\\\n"}, R"({"bye":{"reason":"Pavrel quit on \"Den\"\\\n"}})"},
      {M::Log{{entry}}, R"({"log":{"entries":[)" + entry_json + "]}}"},
      {M::Log{{}}, R"({"log":{"entries":[]}})"},
      {M::ListWindows{}, R"({"listWindows":{}})"},
      {M::WindowList{{kWindow, kWindow}}, R"({"windowList":{"_0":[)" + w + "," + w + "]}}"},
      {M::WindowList{{}}, R"({"windowList":{"_0":[]}})"},
      {M::Thumbnail{7, {0xFF, 0xD8, 0xFF}}, R"({"thumbnail":{"windowID":7,"jpeg":"/9j/"}})"},
      {M::DisplayList{{kDisplay}}, R"({"displayList":{"_0":[)" + d + "]}}"},
      {M::DisplayThumbnail{0, {}}, R"({"displayThumbnail":{"displayID":0,"jpeg":""}})"},
      {M::OpenStream{1, 7, 2.0}, R"({"openStream":{"streamID":1,"windowID":7,"backingScale":2.0}})"},
      {M::StreamOpened{0, kWindow}, R"({"streamOpened":{"streamID":0,"window":)" + w + "}}"},
      {M::StreamFailed{3, ""}, R"({"streamFailed":{"streamID":3,"reason":""}})"},
      {M::CloseStream{4294967295U}, R"({"closeStream":{"streamID":4294967295}})"},
      {M::StreamGeometry{9, kWindow}, R"({"streamGeometry":{"streamID":9,"window":)" + w + "}}"},
      {M::OpenDisplay{2, 9}, R"({"openDisplay":{"streamID":2,"displayID":9}})"},
      {M::DisplayShown{2, kDisplay}, R"({"displayShown":{"streamID":2,"display":)" + d + "}}"},
      {M::TitleBar{5, TitleBar{Rect{0, 0, 800, 32}, {Rect{8, 0, 30, 32}}}},
       R"({"titleBar":{"streamID":5,"_1":{"band":[[0.0,0.0],[800.0,32.0]],"controls":[[[8.0,0.0],[30.0,32.0]]]}}})"},
      {M::TitleBar{5, TitleBar{Rect{0, 0, 1, 1}, {}}},
       R"({"titleBar":{"streamID":5,"_1":{"band":[[0.0,0.0],[1.0,1.0]],"controls":[]}}})"},
      {M::StreamEnded{1, "The window closed."}, R"({"streamEnded":{"streamID":1,"reason":"The window closed."}})"},
      {M::RequestKeyframe{1}, R"({"requestKeyframe":{"streamID":1}})"},
      {M::ResizeWindow{1, Size{1024.5, 768}}, R"({"resizeWindow":{"streamID":1,"size":[1024.5,768.0]}})"},
      {M::Input{1, InputEvent::MouseMove{Point{10.5, 20}, Modifiers{0}}},
       R"({"input":{"streamID":1,"event":{"mouseMove":{"at":[10.5,20.0],"modifiers":0}}}})"},
      {M::Input{1, InputEvent::MouseDown{MouseButton::Left, Point{1, 2}, 2, Modifiers{9}}},
       R"({"input":{"streamID":1,"event":{"mouseDown":{"button":0,"at":[1.0,2.0],"clickCount":2,"modifiers":9}}}})"},
      {M::Input{1, InputEvent::MouseUp{MouseButton::Right, Point{-1, -2}, std::numeric_limits<std::int64_t>::min(),
                                       Modifiers{0}}},
       R"({"input":{"streamID":1,"event":{"mouseUp":{"button":1,"at":[-1.0,-2.0],"clickCount":-9223372036854775808,"modifiers":0}}}})"},
      {M::Input{1, InputEvent::MouseDrag{MouseButton::Middle, Point{0.25, 0}, Modifiers{Modifiers::Shift}}},
       R"({"input":{"streamID":1,"event":{"mouseDrag":{"button":2,"at":[0.25,0.0],"modifiers":1}}}})"},
      {M::Input{1, InputEvent::Scroll{Point{0, 0}, -1.5, 0.025, true, Modifiers{4294967295U}}},
       R"({"input":{"streamID":1,"event":{"scroll":{"at":[0.0,0.0],"deltaX":-1.5,"deltaY":0.025,"precise":true,"modifiers":4294967295}}}})"},
      {M::Input{1, InputEvent::Key{65535, true, false, Modifiers{Modifiers::CapsLock}}},
       R"({"input":{"streamID":1,"event":{"key":{"usage":65535,"down":true,"isRepeat":false,"modifiers":16}}}})"},
      {M::Input{1, InputEvent::FlagsChanged{224, Modifiers{Modifiers::Control}}},
       R"({"input":{"streamID":1,"event":{"flagsChanged":{"usage":224,"modifiers":2}}}})"},
      {M::HostLock{true}, R"({"hostLock":{"isLocked":true}})"},
      {M::InputRefused{1, InputRefusal::covered}, R"({"inputRefused":{"streamID":1,"reason":{"covered":{}}}})"},
      {M::InputRefused{1, InputRefusal::onOtherSpace}, R"({"inputRefused":{"streamID":1,"reason":{"onOtherSpace":{}}}})"},
      {M::InputRefused{1, InputRefusal::elevated}, R"({"inputRefused":{"streamID":1,"reason":{"elevated":{}}}})"},
      {M::Clipboard{ClipboardPayload{"hi", Bytes{'{', '\\', 'r', 't', 'f', '1'}, Bytes{'<', 'b', '>'},
                                     Bytes{0x89, 0x50, 0x4E, 0x47}}},
       R"({"clipboard":{"_0":{"text":"hi","rtf":"e1xydGYx","html":"PGI+","png":"iVBORw=="}}})"},
      {M::Clipboard{ClipboardPayload{std::nullopt, std::nullopt, std::nullopt, Bytes{0x89, 0x50, 0x4E, 0x47}}},
       R"({"clipboard":{"_0":{"png":"iVBORw=="}}})"},
      {M::Clipboard{ClipboardPayload{}}, R"({"clipboard":{"_0":{}}})"},
      {M::FileOffer{offer}, R"({"fileOffer":{"_0":)" + offer_json + "}}"},
      {M::FileAccepted{}, R"({"fileAccepted":{}})"},
      {M::FileRefused{"No room."}, R"({"fileRefused":{"reason":"No room."}})"},
      {M::FileEnd{std::string(64, 'a')}, R"({"fileEnd":{"sha256":")" + std::string(64, 'a') + "\"}}"},
      {M::FileSaved{"a (2).txt"}, R"({"fileSaved":{"name":"a (2).txt"}})"},
      {M::FileFailed{"Disk full"}, R"({"fileFailed":{"reason":"Disk full"}})"},
      {M::ClipboardFiles{"t1", FileOffer{{}, FileDestination::downloads}},
       R"({"clipboardFiles":{"token":"t1","offer":{"files":[],"destination":"downloads"}}})"},
      {M::FetchFiles{"t1"}, R"({"fetchFiles":{"token":"t1"}})"},
      {M::FileWaiting{"Still copying"}, R"({"fileWaiting":{"reason":"Still copying"}})"},
      {M::FrameAck{1, 18446744073709551615ULL}, R"({"frameAck":{"streamID":1,"ptsMicros":18446744073709551615}})"},
      {M::DragExited{4}, R"({"dragExited":{"streamID":4}})"},
      {M::DragAnswer{1, DragAnswer::NotFiles{}}, R"({"dragAnswer":{"streamID":1,"answer":{"notFiles":{}}}})"},
      {M::DragAnswer{1, DragAnswer::Files{"d1", offer}},
       R"({"dragAnswer":{"streamID":1,"answer":{"files":{"token":"d1","offer":)" + offer_json + "}}}}"},
      {M::DragAnswer{1, DragAnswer::Refused{"no"}}, R"({"dragAnswer":{"streamID":1,"answer":{"refused":{"reason":"no"}}}})"},
      {M::SetSound{1, false}, R"({"setSound":{"streamID":1,"on":false}})"},
      {M::SoundState{1, SoundState::Playing{}}, R"({"soundState":{"streamID":1,"state":{"playing":{}}}})"},
      {M::SoundState{1, SoundState::Elsewhere{}}, R"({"soundState":{"streamID":1,"state":{"elsewhere":{}}}})"},
      {M::SoundState{1, SoundState::Off{}}, R"({"soundState":{"streamID":1,"state":{"off":{}}}})"},
      {M::SoundState{1, SoundState::Unavailable{"No sound device"}},
       R"({"soundState":{"streamID":1,"state":{"unavailable":{"reason":"No sound device"}}}})"},
      {M::MoveWindow{1, true}, R"({"moveWindow":{"streamID":1,"here":true}})"},
      {M::MoveState{1, MoveState::Moved{}}, R"({"moveState":{"streamID":1,"state":{"moved":{}}}})"},
      {M::MoveState{1, MoveState::Home{}}, R"({"moveState":{"streamID":1,"state":{"home":{}}}})"},
      {M::MoveState{1, MoveState::Refused{""}}, R"({"moveState":{"streamID":1,"state":{"refused":{"reason":""}}}})"},
      {M::AppIcon{"notepad.exe", {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}},
       R"({"appIcon":{"bundleID":"notepad.exe","png":"iVBORw0KGgo="}})"},
      {M::Unknown{"teleport"}, R"({"teleport":{}})"},
      {M::Unknown{"tele\"port\x01"}, R"({"tele\"port\u0001":{}})"},
  };
}

TEST(ControlMessage, EveryKindEncodesToItsExactTextAndDecodesBack) {
  std::set<std::string> covered;
  for (const auto& [message, json] : round_trips()) {
    EXPECT_EQ(text_of(encode_control_message(message)), json);
    auto decoded = decode(json);
    ASSERT_TRUE(decoded.has_value()) << json << ": " << decoded.error().message();
    EXPECT_EQ(*decoded, message) << json;
    covered.insert(std::string(message.name()));
  }
  for (auto name : control_message_names()) EXPECT_TRUE(covered.contains(std::string(name))) << name;
  EXPECT_EQ(control_message_names().size(), 40U);
}

TEST(ControlMessage, TextsAreEscapedAsOnTheWire) {
  const std::string reason = std::string("q\" b\\ s/ \b\t\n\f\r \x01\x1f \x7f \xC3\xA9 ") + std::string(1, '\0');
  EXPECT_EQ(text_of(encode_control_message(M::Bye{reason})),
            "{\"bye\":{\"reason\":\"q\\\" b\\\\ s/ \\b\\t\\n\\f\\r \\u0001\\u001f \x7f \xC3\xA9 \\u0000\"}}");
  auto decoded = decode(text_of(encode_control_message(M::Bye{reason})));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->get_if<M::Bye>()->reason, reason);
}

TEST(ControlMessage, NumbersAreWrittenInTheirShortestForm) {
  struct Case {
    double value;
    std::string text;
  };
  const Case cases[] = {
      {2.0, "2.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {0.1, "0.1"},
      {12.34, "12.34"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {123456789012345680.0, "1.2345678901234568e17"},
      {1e-5, "0.00001"},
      {1e-6, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) {
    const std::string json = R"({"resizeWindow":{"streamID":0,"size":[)" + c.text + ",1.0]}}";
    EXPECT_EQ(text_of(encode_control_message(M::ResizeWindow{0, Size{c.value, 1}})), json) << c.text;
    if (!std::isfinite(c.value)) {
      // Receivers cannot read what was written for it, and drop it.
      EXPECT_EQ(fault_of(json), "invalid type: null, expected f64");
      continue;
    }
    auto decoded = decode(json);
    ASSERT_TRUE(decoded) << json;
    const double back = decoded->get_if<M::ResizeWindow>()->size.width;
    EXPECT_EQ(back, c.value) << c.text;
    EXPECT_EQ(std::signbit(back), std::signbit(c.value)) << c.text;
  }
}

// Forms a reader accepts besides the one the writer produces.
TEST(ControlMessage, AcceptedFormsDecodeToTheirMessage) {
  struct Case {
    std::string json;
    ControlMessage message;
  };
  const std::string window_fields =
      R"("id":3,"title":"t","appName":"a","bundleID":"b","pid":1,"frame":[[0,0],[800,600]],"layer":0,"isOnScreen":true)";
  RemoteWindow window{3, "t", "a", "b", 1, Rect{0, 0, 800, 600}, 0, true, false};
  // More windows than a list first has room for, in both forms, with texts
  // too long to be kept inside a string: each is read whole while the list
  // grows under the ones before it.
  std::string many_json = R"({"windowList":{"_0":[)";
  M::WindowList many;
  for (std::uint32_t i = 0; i < 20; ++i) {
    const std::string n = std::to_string(i);
    const std::string title = "a title longer than a short text " + n;
    const bool other = i % 2 == 0;
    many.windows.push_back(RemoteWindow{i, title, "app", "b", 1, Rect{static_cast<double>(i), 0, 800, 600}, 0, true, other});
    if (i > 0) many_json += ',';
    if (i % 3 == 0) {
      many_json += "[" + n + ",\"" + title + R"(","app","b",1,[[)" + n + ",0],[800,600]],0,true" + (other ? ",true]" : "]");
    } else {
      many_json += R"({"id":)" + n + R"(,"title":")" + title + R"(","appName":"app","bundleID":"b","pid":1,"frame":[[)" + n +
                   R"(,0],[800,600]],"layer":0,"isOnScreen":true)" + (other ? R"(,"isOnOtherSpace":true})" : "}");
    }
  }
  many_json += "]}}";
  const Case cases[] = {
      {many_json, many},
      {R"({"listWindows":{"extra":[1,{"a":null}],"more":null}})", M::ListWindows{}},
      {" \t\r\n{\"listWindows\":{}} \t\r\n", M::ListWindows{}},
      {R"({"closeStream":{"streamID":1,"streamID":2}})", M::CloseStream{2}},
      {R"({"openStream":{"backingScale":2,"windowID":7,"streamID":1}})", M::OpenStream{1, 7, 2.0}},
      {R"({"openStream":{"streamID":1,"windowID":7,"backingScale":-1e2}})", M::OpenStream{1, 7, -100.0}},
      {R"({"frameAck":{"streamID":0,"ptsMicros":0}})", M::FrameAck{0, 0}},
      {R"({"hello":{"_0":{"protocolVersion":4294967295,"machineName":"a","machineID":"b"}}})",
       M::Hello{Hello{4294967295U, "a", "b", Platform::other, {}}}},
      {R"({"hello":{"_0":{"protocolVersion":18,"machineName":"a","machineID":"b","platform":"Windows","Platform":5}}})",
       M::Hello{Hello{18, "a", "b", Platform::other, {}}}},
      {R"({"hello":{"_0":{"protocolVersion":18,"machineName":"a","machineID":"b","platform":"linux"}}})",
       M::Hello{Hello{18, "a", "b", Platform::linux, {}}}},
      {R"({"hello":{"_0":[18,"a","b"]}})", M::Hello{Hello{18, "a", "b", Platform::other, {}}}},
      {R"({"hello":{"_0":[18,"a","b","macOS"]}})", M::Hello{Hello{18, "a", "b", Platform::macOS, {}}}},
      {R"({"hello":{"_0":[18,"a","b","windows",["files"]]}})",
       M::Hello{Hello{18, "a", "b", Platform::windows, {"files"}}}},
      {R"({"streamOpened":{"streamID":1,"window":{)" + window_fields + R"(,"Id":9,"frames":1}}})",
       M::StreamOpened{1, window}},
      {R"({"streamOpened":{"streamID":1,"window":[3,"t","a","b",1,[[0,0],[800,600]],0,true]}})",
       M::StreamOpened{1, window}},
      {R"({"streamOpened":{"streamID":1,"window":[3,"t","a","b",1,[[0,0],[800,600]],0,true,true]}})",
       M::StreamOpened{1, RemoteWindow{3, "t", "a", "b", 1, Rect{0, 0, 800, 600}, 0, true, true}}},
      {R"({"displayShown":{"streamID":1,"display":[1,"d",[[0,0],[1,1]],1]}})",
       M::DisplayShown{1, RemoteDisplay{1, "d", Rect{0, 0, 1, 1}, 1.0}}},
      // The elements of a list are read one after the other through the
      // same sinks: nothing of one carries over to the next.
      {R"({"windowList":{"_0":[{)" + window_fields + R"(,"isOnOtherSpace":true},)"
       R"({"id":4,"title":"u","appName":"a","bundleID":"b","pid":2,"frame":[[1,1],[2,2]],"frame":[[5,6],[7,8]],)"
       R"("layer":1,"isOnScreen":false},[3,"t","a","b",1,[[0,0],[800,600]],0,true]]}})",
       M::WindowList{{RemoteWindow{3, "t", "a", "b", 1, Rect{0, 0, 800, 600}, 0, true, true},
                      RemoteWindow{4, "u", "a", "b", 2, Rect{5, 6, 7, 8}, 1, false, false}, window}}},
      {R"({"titleBar":{"streamID":1,"_1":[[[0,0],[9,9]],[]]}})", M::TitleBar{1, TitleBar{Rect{0, 0, 9, 9}, {}}}},
      {R"({"input":{"streamID":1,"event":{"mouseDown":{"button":7,"at":[1,2],"clickCount":1,"modifiers":4294967295}}}})",
       M::Input{1, InputEvent::MouseDown{MouseButton::Middle, Point{1, 2}, 1, Modifiers{4294967295U}}}},
      {R"({"input":{"streamID":1,"event":{"mouseDrag":{"button":255,"at":[1,2],"modifiers":0,"clickCount":"x"}}}})",
       M::Input{1, InputEvent::MouseDrag{MouseButton::Middle, Point{1, 2}, Modifiers{0}}}},
      {R"({"input":{"streamID":1,"event":{"flagsChanged":{"usage":224,"modifiers":0}}}})",
       M::Input{1, InputEvent::FlagsChanged{224, Modifiers{0}}}},
      {R"({"inputRefused":{"streamID":1,"reason":{"covered":{"why":1}}}})", M::InputRefused{1, InputRefusal::covered}},
      {R"({"soundState":{"streamID":1,"state":{"off":{"x":[]}}}})", M::SoundState{1, SoundState::Off{}}},
      {R"({"soundState":{"streamID":1,"state":{"unavailable":{"reason":""}}}})",
       M::SoundState{1, SoundState::Unavailable{""}}},
      {R"({"moveState":{"streamID":1,"state":{"refused":{"x":1,"reason":"r"}}}})",
       M::MoveState{1, MoveState::Refused{"r"}}},
      {R"({"clipboard":{"_0":{"text":null,"rtf":null,"html":null,"png":null}}})", M::Clipboard{ClipboardPayload{}}},
      {R"({"clipboard":{"_0":["hi",null,"PGI+"]}})",
       M::Clipboard{ClipboardPayload{"hi", std::nullopt, Bytes{'<', 'b', '>'}, std::nullopt}}},
      {R"({"clipboard":{"_0":[]}})", M::Clipboard{ClipboardPayload{}}},
      {R"({"clipboard":{"_0":{"text":"","png":""}}})",
       M::Clipboard{ClipboardPayload{"", std::nullopt, std::nullopt, Bytes{}}}},
      {R"({"fileOffer":{"_0":{"files":[["a",-1]],"destination":{"clipboard":null}}}})",
       M::FileOffer{FileOffer{{{"a", -1}}, FileDestination::clipboard}}},
      {R"({"fileOffer":{"_0":[[],"downloads"]}})", M::FileOffer{FileOffer{{}, FileDestination::downloads}}},
      {R"({"dragAnswer":{"streamID":1,"answer":{"notFiles":{"token":5}}}})", M::DragAnswer{1, DragAnswer::NotFiles{}}},
      // A kind this program does not know: whatever it holds, and whatever its case.
      {R"({"Hello":{"_0":{}}})", M::Unknown{"Hello"}},
      {R"({"teleport":5})", M::Unknown{"teleport"}},
      {R"({"teleport":null})", M::Unknown{"teleport"}},
      {R"({"teleport":[1,2,{"x":"\u00e9"}]})", M::Unknown{"teleport"}},
      {R"({"":{}})", M::Unknown{""}},
  };
  for (const auto& c : cases) {
    auto decoded = decode(c.json);
    ASSERT_TRUE(decoded.has_value()) << c.json << ": " << decoded.error().message();
    EXPECT_EQ(*decoded, c.message) << c.json;
  }
}

TEST(ControlMessage, DefaultsAndWidenedValuesAreWrittenInFull) {
  auto hello = decode(R"({"hello":{"_0":{"protocolVersion":18,"machineName":"a","machineID":"b"}}})");
  ASSERT_TRUE(hello);
  EXPECT_EQ(text_of(encode_control_message(*hello)),
            R"({"hello":{"_0":{"protocolVersion":18,"machineName":"a","machineID":"b","platform":"other","capabilities":[]}}})");
  auto button = decode(R"({"input":{"streamID":1,"event":{"mouseUp":{"button":7,"at":[1,2],"clickCount":1,"modifiers":0}}}})");
  ASSERT_TRUE(button);
  EXPECT_EQ(text_of(encode_control_message(*button)),
            R"({"input":{"streamID":1,"event":{"mouseUp":{"button":2,"at":[1.0,2.0],"clickCount":1,"modifiers":0}}}})");
  auto unknown = decode(R"({"teleport":[1,2]})");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(text_of(encode_control_message(*unknown)), R"({"teleport":{}})");
}

TEST(ControlMessage, MalformedTextsGetTheirDescription) {
  std::string all_names;
  for (auto name : control_message_names()) {
    all_names += (all_names.empty() ? "`" : ", `") + std::string(name) + "`";
  }
  const std::string window =
      R"({"id":1,"title":"t","appName":"a","bundleID":"b","pid":1,"frame":[[0,0],[1,1]],"layer":0,"isOnScreen":true})";
  auto with_window = [](std::string w) { return R"({"streamOpened":{"streamID":1,"window":)" + w + "}}"; };
  auto with_frame = [](std::string f) {
    return R"({"displayShown":{"streamID":1,"display":{"id":1,"name":"d","frame":)" + f + R"(,"scale":1}}})";
  };
  auto with_hello = [](std::string h) { return R"({"hello":{"_0":)" + h + "}}"; };
  auto with_event = [](std::string e) { return R"({"input":{"streamID":1,"event":)" + e + "}}"; };
  auto with_down = [&](std::string fields) { return with_event(R"({"mouseDown":{)" + fields + "}}"); };
  auto with_state = [](std::string s) { return R"({"soundState":{"streamID":1,"state":)" + s + "}}"; };
  auto with_png = [](std::string p) { return R"({"appIcon":{"bundleID":"a","png":)" + p + "}}"; };
  auto with_offer = [](std::string o) { return R"({"fileOffer":{"_0":)" + o + "}}"; };
  auto with_clipboard = [](std::string c) { return R"({"clipboard":{"_0":)" + c + "}}"; };
  const std::string deep_ok = std::string(127, '[') + std::string(127, ']');
  const std::string deep_bad = std::string(128, '[') + std::string(128, ']');

  struct Case {
    std::string json;
    std::string description;
  };
  const Case cases[] = {
      // Syntax.
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {R"({"bye":)", "EOF while parsing a value at line 1 column 7"},
      {R"({"bye":{"reason":"ab)", "EOF while parsing a value at line 1 column 20"},
      {R"({"listWindows":{}} x)", "trailing characters at line 1 column 20"},
      {R"({"listWindows":{}}{"bye":{"reason":""}})", "trailing characters at line 1 column 19"},
      {R"({"listWindows":{}})" + std::string(1, '\0') + R"({"bye":{"reason":""}})", "trailing characters at line 1 column 19"},
      {"{\"bye\":\n{\"reason\":\n}}", "expected value at line 3 column 1"},
      {R"({"bye" 1})", "expected value at line 1 column 8"},
      {R"({"bye":{"reason":'x'}})", "expected value at line 1 column 18"},
      {"{\"bye\":{\"reason\":\"\xFF\"}}", "expected value at line 1 column 19"},
      {"{\"bye\":{\"reason\":\"a\nb\"}}", "expected value at line 1 column 20"},
      {R"({"bye":{"reason":"\ud800"}})", "expected value at line 1 column 25"},
      {"\xEF\xBB\xBF{\"listWindows\":{}}", "expected value at line 1 column 1"},
      {R"({"openStream":{"streamID":1,"windowID":1,"backingScale":1e400}})", "number out of range at line 1 column 61"},
      {deep_ok, "invalid type: sequence, expected string or map"},
      {deep_bad, "recursion limit exceeded at line 1 column 128"},
      {std::string(1'000'000, '['), "recursion limit exceeded at line 1 column 128"},
      {"{\"teleport\":[\"[[[[\"," + std::string(127, '['), "recursion limit exceeded at line 1 column 146"},
      // The envelope.
      {R"("listWindows")", "invalid type: unit variant, expected struct variant"},
      {R"("teleport")", "unknown variant `teleport`, expected one of " + all_names},
      {"null", "invalid type: null, expected string or map"},
      {"true", "invalid type: boolean `true`, expected string or map"},
      {"5", "invalid type: integer `5`, expected string or map"},
      {"-5", "invalid type: integer `-5`, expected string or map"},
      {"1.5", "invalid type: floating point `1.5`, expected string or map"},
      {"[]", "invalid type: sequence, expected string or map"},
      {"{}", "invalid value: map, expected map with a single key"},
      {R"({"listWindows":{},"bye":{"reason":""}})", "invalid value: map, expected map with a single key"},
      {R"({"hello":5})", "invalid type: integer `5`, expected struct variant"},
      {R"({"listWindows":[]})", "invalid type: sequence, expected struct variant"},
      {R"({"listWindows":null})", "invalid type: null, expected struct variant"},
      {R"({"closeStream":{"streamID":"1"}})", "invalid type: string \"1\", expected u32"},
      // Fields and values.
      {R"({"closeStream":{}})", "missing field `streamID`"},
      {R"({"closeStream":{"streamID":4294967296}})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"closeStream":{"streamID":-1}})", "invalid value: integer `-1`, expected u32"},
      {R"({"closeStream":{"streamID":7.0}})", "invalid type: floating point `7.0`, expected u32"},
      {R"({"closeStream":{"streamID":1e2}})", "invalid type: floating point `100.0`, expected u32"},
      {R"({"frameAck":{"streamID":1,"ptsMicros":1.5}})", "invalid type: floating point `1.5`, expected u64"},
      {R"({"frameAck":{"streamID":1,"ptsMicros":18446744073709551616}})",
       "invalid type: floating point `18446744073709552000.0`, expected u64"},
      {R"({"frameAck":{"streamID":1}})", "missing field `ptsMicros`"},
      {R"({"openStream":{"streamID":1,"windowID":7,"backingScale":null}})", "invalid type: null, expected f64"},
      {R"({"openStream":{"streamID":1,"windowID":7,"backingScale":"2"}})", "invalid type: string \"2\", expected f64"},
      {R"({"hostLock":{"isLocked":1}})", "invalid type: integer `1`, expected a boolean"},
      {R"({"bye":{"reason":null}})", "invalid type: null, expected a string"},
      {R"({"resizeWindow":{"streamID":1,"size":[1]}})", "invalid length 1, expected an array of length 2"},
      {R"({"resizeWindow":{"streamID":1,"size":[1,2,3]}})", "invalid length 3, expected fewer elements in array"},
      {R"({"resizeWindow":{"streamID":1,"size":{"width":1}}})", "invalid type: map, expected an array of length 2"},
      {R"({"resizeWindow":{"streamID":1,"size":[1,null]}})", "invalid type: null, expected f64"},
      {R"({"log":{"entries":{}}})", "invalid type: map, expected a sequence"},
      // Bytes.
      {with_png(R"("iVBORw0KGgo=")"), "(decoded as appIcon)"},
      {with_png(R"("iVBORw0KGgo")"), "Invalid input length"},
      {with_png(R"("iVBORw0KGgp=")"), "Invalid last symbol 112, offset 10."},
      {with_png(R"("iVBO Rw0KGgo=")"), "Invalid byte 32, offset 4."},
      {with_png(R"("iVBORw0KGg-=")"), "Invalid byte 45, offset 10."},
      {with_png(R"("iVBOR===")"), "Invalid padding"},
      {with_png(R"("iVBORw=A")"), "Invalid padding"},
      {with_png(R"("iVBORw==iVBORw==")"), "Invalid padding"},
      {with_png("null"), "invalid type: null, expected a string"},
      // Window records.
      {with_window(window), "(decoded as streamOpened)"},
      {with_window(R"({"id":1,"appName":"a","bundleID":"b","pid":1,"frame":[[0,0],[1,1]],"layer":0,"isOnScreen":true})"),
       "missing field `title`"},
      {with_window(R"({"id":1,"title":"t","appName":"a","bundleID":"b","pid":1,"frame":[[0,0],[1,1]],"isOnScreen":true})"),
       "missing field `layer`"},
      {with_window(R"({"id":1,"title":5,"appName":"a"})"), "invalid type: integer `5`, expected a string"},
      {with_window(R"({"id":1,"title":"t","appName":"a","bundleID":"b","pid":2147483648,"frame":[[0,0],[1,1]],"layer":0,"isOnScreen":true})"),
       "invalid value: integer `2147483648`, expected i32"},
      {with_window(R"({"id":1,"title":"t","appName":"a","bundleID":"b","pid":1,"frame":[[0,0],[1,1]],"layer":9223372036854775808,"isOnScreen":true})"),
       "invalid value: integer `9223372036854775808`, expected i64"},
      {with_window(R"({"id":1,"title":"t","appName":"a","bundleID":"b","pid":1,"frame":[[0,0],[1,1]],"layer":0,"isOnScreen":true,"isOnOtherSpace":null})"),
       "invalid type: null, expected a boolean"},
      {with_window(R"([1,"t","a","b",1,[[0,0],[1,1]],0])"), "invalid length 7, expected struct RemoteWindow with 9 elements"},
      {with_window(R"([1,"t","a","b",1,[[0,0],[1,1]],0,true,false,1])"), "invalid length 10, expected fewer elements in array"},
      {with_window(R"("w")"), "invalid type: string \"w\", expected struct RemoteWindow"},
      {R"({"windowList":{"_0":[)" + window + R"(,{"id":2}]}})", "missing field `title`"},
      {R"({"windowList":{"_0":{}}})", "invalid type: map, expected a sequence"},
      {with_frame(R"([[0,0],[1,1],[2,2]])"), "invalid length 3, expected fewer elements in array"},
      {with_frame(R"([[0,0,0],[1,1]])"), "invalid length 3, expected fewer elements in array"},
      {with_frame(R"([[0,0]])"), "invalid length 1, expected an array of length 2"},
      {R"({"windowList":{"_0":[)" + window + "," + window.substr(0, window.find("[[0,0],[1,1]]")) +
           R"([[0,0],[1]],"layer":0,"isOnScreen":true}]}})",
       "invalid length 1, expected an array of length 2"},
      {with_frame(R"({"x":0})"), "invalid type: map, expected an array of length 2"},
      {with_frame(R"([[0,0],[1,"1"]])"), "invalid type: string \"1\", expected f64"},
      {R"({"displayShown":{"streamID":1,"display":[1,"d",[[0,0],[1,1]]]}})",
       "invalid length 3, expected struct RemoteDisplay with 4 elements"},
      {with_hello(R"({"protocolVersion":18.0,"machineName":"a","machineID":"b"})"),
       "invalid type: floating point `18.0`, expected u32"},
      {with_hello(R"({"protocolVersion":-1,"machineName":"a","machineID":"b"})"),
       "invalid value: integer `-1`, expected u32"},
      {with_hello(R"({"protocolVersion":4294967296,"machineName":"a","machineID":"b"})"),
       "invalid value: integer `4294967296`, expected u32"},
      {with_hello(R"({"protocolVersion":18,"machineName":"a","machineID":"b","platform":1})"),
       "invalid type: integer `1`, expected a string"},
      {with_hello(R"({"protocolVersion":18,"machineName":"a","machineID":"b","platform":null})"),
       "invalid type: null, expected a string"},
      {with_hello(R"({"protocolVersion":18,"machineName":"a","machineID":"b","capabilities":null})"),
       "invalid type: null, expected a sequence"},
      {with_hello(R"({"protocolVersion":18,"machineName":"a","machineID":"b","capabilities":["x",1]})"),
       "invalid type: integer `1`, expected a string"},
      {with_hello(R"({"protocolVersion":18,"machineName":"a"})"), "missing field `machineID`"},
      {with_hello(R"([18,"a"])"), "invalid length 2, expected struct Hello with 5 elements"},
      {with_hello(R"([18,"a","b","windows",[],0])"), "invalid length 6, expected fewer elements in array"},
      {with_hello("true"), "invalid type: boolean `true`, expected struct Hello"},
      // Stream records.
      {R"({"titleBar":{"streamID":1,"_1":{"band":[[0,0],[1,1]]}}})", "missing field `controls`"},
      {R"({"titleBar":{"streamID":1,"_1":[[[0,0],[1,1]]]}})", "invalid length 1, expected struct TitleBar with 2 elements"},
      {R"({"titleBar":{"streamID":1,"_1":5}})", "invalid type: integer `5`, expected struct TitleBar"},
      {R"({"titleBar":{"streamID":1,"_1":{"band":[[0,0],[1,1]],"controls":[[[0,0]]]}}})",
       "invalid length 1, expected an array of length 2"},
      {R"({"titleBar":{"streamID":1,"titleBar":{"band":[[0,0],[1,1]],"controls":[]}}})", "missing field `_1`"},
      {with_state(R"({"off":null})"), "invalid type: null, expected struct variant"},
      {with_state(R"("off")"), "invalid type: unit variant, expected struct variant"},
      {with_state(R"({"unavailable":{}})"), "missing field `reason`"},
      {with_state(R"({"unavailable":{"reason":5}})"), "invalid type: integer `5`, expected a string"},
      {with_state(R"({"playing":{},"off":{}})"), "invalid value: map, expected map with a single key"},
      {with_state("{}"), "invalid value: map, expected map with a single key"},
      {with_state(R"({"Playing":{}})"),
       "unknown variant `Playing`, expected one of `playing`, `elsewhere`, `off`, `unavailable`"},
      {with_state("[]"), "invalid type: sequence, expected string or map"},
      {R"({"moveState":{"streamID":1,"state":{"refused":[]}}})", "invalid type: sequence, expected struct variant"},
      // Input records.
      {with_down(R"("button":256,"at":[1,2],"clickCount":1,"modifiers":0)"), "invalid value: integer `256`, expected u8"},
      {with_down(R"("button":-1,"at":[1,2],"clickCount":1,"modifiers":0)"), "invalid value: integer `-1`, expected u8"},
      {with_down(R"("button":1.5,"at":[1,2],"clickCount":1,"modifiers":0)"), "invalid type: floating point `1.5`, expected u8"},
      {with_down(R"("button":0,"at":[1],"clickCount":1,"modifiers":0)"), "invalid length 1, expected an array of length 2"},
      {with_down(R"("button":0,"at":[1,2,3],"clickCount":1,"modifiers":0)"), "invalid length 3, expected fewer elements in array"},
      {with_down(R"("button":0,"at":[1,2],"clickCount":1,"modifiers":4294967296)"),
       "invalid value: integer `4294967296`, expected u32"},
      {with_down(R"("button":0,"at":[1,2],"clickCount":9223372036854775808,"modifiers":0)"),
       "invalid value: integer `9223372036854775808`, expected i64"},
      {with_down(R"("button":0,"at":[1,2],"modifiers":0)"), "missing field `clickCount`"},
      {with_down(R"("button":0,"at":[null,2],"clickCount":1,"modifiers":0)"), "invalid type: null, expected f64"},
      {with_event(R"({"key":{"usage":65536,"down":true,"isRepeat":false,"modifiers":0}})"),
       "invalid value: integer `65536`, expected u16"},
      {with_event(R"({"key":{"usage":4,"down":1,"isRepeat":false,"modifiers":0}})"),
       "invalid type: integer `1`, expected a boolean"},
      {with_event(R"({"mouseMove":{"at":[1,2],"modifiers":0},"key":{}})"), "invalid value: map, expected map with a single key"},
      {with_event(R"({"teleport":{}})"),
       "unknown variant `teleport`, expected one of `mouseMove`, `mouseDown`, `mouseUp`, `mouseDrag`, `scroll`, `key`, `flagsChanged`"},
      {with_event("{\"te\\nst\":{}}"),
       "unknown variant `te\\nst`, expected one of `mouseMove`, `mouseDown`, `mouseUp`, `mouseDrag`, `scroll`, `key`, `flagsChanged`"},
      {with_event(R"("mouseMove")"), "invalid type: unit variant, expected struct variant"},
      {with_event(R"({"mouseMove":null})"), "invalid type: null, expected struct variant"},
      {R"({"inputRefused":{"streamID":1,"reason":"covered"}})", "invalid type: unit variant, expected struct variant"},
      {R"({"inputRefused":{"streamID":1,"reason":{"covered":null}}})", "invalid type: null, expected struct variant"},
      {R"({"inputRefused":{"streamID":1,"reason":{"Covered":{}}}})",
       "unknown variant `Covered`, expected one of `covered`, `onOtherSpace`, `elevated`"},
      // Clipboard and file records.
      {with_clipboard(R"({"text":5})"), "invalid type: integer `5`, expected a string"},
      {with_clipboard(R"({"png":"iVBORw"})"), "Invalid input length"},
      {with_clipboard(R"([null,null,null,null,null])"), "invalid length 5, expected fewer elements in array"},
      {with_clipboard(R"("hi")"), "invalid type: string \"hi\", expected struct ClipboardPayload"},
      {with_offer(R"({"files":[],"destination":{"clipboard":{}}})"), "invalid type: map, expected unit"},
      {with_offer(R"({"files":[],"destination":"desk"})"), "unknown variant `desk`, expected `downloads` or `clipboard`"},
      {with_offer(R"({"files":[],"destination":3})"), "invalid type: integer `3`, expected string or map"},
      {with_offer(R"({"files":[],"destination":{"clipboard":null,"downloads":null}})"),
       "invalid value: map, expected map with a single key"},
      {with_offer(R"({"files":[]})"), "missing field `destination`"},
      {with_offer(R"({"files":{},"destination":"downloads"})"), "invalid type: map, expected a sequence"},
      {with_offer(R"({"files":[["a"]],"destination":"downloads"})"), "invalid length 1, expected struct OfferedFile with 2 elements"},
      {with_offer(R"({"files":[{"name":"a","size":1.0}],"destination":"downloads"})"),
       "invalid type: floating point `1.0`, expected i64"},
      {with_offer(R"([[]])"), "invalid length 1, expected struct FileOffer with 2 elements"},
      {R"({"dragAnswer":{"streamID":1,"answer":"notFiles"}})", "invalid type: unit variant, expected struct variant"},
      {R"({"dragAnswer":{"streamID":1,"answer":{"files":{"token":"t"}}}})", "missing field `offer`"},
      {R"({"dragAnswer":{"streamID":1,"answer":{"refused":{}}}})", "missing field `reason`"},
      // Log entries.
      {R"({"log":{"entries":[{"kind":"grow"}]}})", "unknown variant `grow`, expected one of `root`, `add`, `remove`"},
      {R"({"log":{"entries":[5]}})", "invalid type: integer `5`, expected struct Entry"},
  };
  for (const auto& c : cases) EXPECT_EQ(fault_of(c.json), c.description) << c.json;
}

// Lists of windows of every length, with texts that take each way through
// the reader (plain, beyond ASCII, escaped, both, longer and shorter after
// one another): each decodes back to what was encoded.
TEST(ControlMessage, WindowListsOfMixedTextsDecodeBack) {
  const std::string texts[] = {
      "Editor", "Document \xE2\x80\x94 Editor", "C:\\Program Files\\Editor\\editor.exe", "",
      "a\"b\\c\n\t\x01\x1F \xC3\xA9\xF0\x9F\x98\x80", std::string(300, 'x') + "\\" + std::string(40, 'y'), "\\",
      "\xE2\x82\xAC" + std::string(17, 'z') + "\"",
  };
  const std::size_t count = std::size(texts);
  for (const std::size_t length : {0U, 1U, 2U, 7U, 8U, 9U, 50U, 300U}) {
    M::WindowList list;
    for (std::size_t i = 0; i < length; ++i) {
      list.windows.push_back(RemoteWindow{static_cast<std::uint32_t>(i), texts[i % count], texts[(i + 3) % count],
                                          texts[(i * 5 + 1) % count], static_cast<std::int32_t>(i),
                                          Rect{0.5 * static_cast<double>(i), -1, 1280, 720.25}, 0, i % 2 == 0, false});
    }
    const ControlMessage message = list;
    auto decoded = decode_control_message(encode_control_message(message));
    ASSERT_TRUE(decoded) << length;
    EXPECT_EQ(*decoded, message) << length;
  }
}

// A list takes room for the rest of the text at its first element's size;
// one that ends far shorter than the text after it gives that room back.
TEST(ControlMessage, AShortListKeepsNoRoomForTheTextAfterIt) {
  const std::string window = std::string(kWindowJson);
  const std::string text =
      R"({"windowList":{"_0":[)" + window + "," + window + R"(],"zz":")" + std::string(200'000, 'x') + R"("}})";
  auto decoded = decode(text);
  ASSERT_TRUE(decoded) << fault_of(text);
  const auto& windows = std::get<M::WindowList>(decoded->value()).windows;
  ASSERT_EQ(windows.size(), 2U);
  EXPECT_EQ(windows[1], kWindow);
  EXPECT_LE(windows.capacity(), 16U);
}

TEST(ControlMessage, FaultsReachTheUserAsMalformed) {
  auto result = decode("{}");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "Malformed: a control message: invalid value: map, expected map with a single key");
}

// What a message holds once decoded counts against the process's limit:
// each value it keeps, and its texts' bytes; values nobody reads count for
// nothing. Past the limit it is malformed, however small its frame.
TEST(ControlMessage, AMessagePastTheHoldLimitIsMalformed) {
  constexpr std::size_t kLimit = 32 * 1024;
  const auto hello_of = [](std::size_t names) {
    return encode_control_message(M::Hello{Hello{18, "Viewer", "viewer-id", Platform::windows,
                                                 std::vector<std::string>(names)}});
  };
  const auto clipboard_of = [](std::size_t size) {
    return encode_control_message(M::Clipboard{ClipboardPayload{std::string(size, 'c'), {}, {}, {}}});
  };
  struct Case {
    const char* name;
    Bytes payload;
    bool decodes;
  };
  const Case cases[] = {
      {"a hello of a hundred names", hello_of(100), true},
      {"a hello of two thousand empty names, 6 KB", hello_of(2000), false},
      {"a clipboard of 20,000 bytes", clipboard_of(20'000), true},
      {"a clipboard of 40,000 bytes", clipboard_of(40'000), false},
      {"a member nobody reads, of 100,000 bytes",
       bytes_of(R"({"listWindows":{"zz":[")" + std::string(100'000, 'z') + R"("]}})"), true},
  };
  testing::ControlMessageBound bound(kLimit);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = decode_control_message(c.payload);
    if (c.decodes) {
      EXPECT_TRUE(decoded.has_value()) << decoded.error().message();
    } else {
      ASSERT_FALSE(decoded.has_value());
      EXPECT_EQ(decoded.error(), ConnectionError(ConnectionError::Malformed{
                                     "a control message: more than 32768 bytes to hold once read"}));
    }
  }
}

// The limit of the program takes the largest message a frame carries: a
// clipboard picture whose text fills the frame.
TEST(ControlMessage, TheHoldLimitTakesAClipboardAsLargeAsAFrame) {
  const std::size_t size = (kFrameLimit - 64) / 4 * 3;
  ClipboardPayload payload{std::nullopt, std::nullopt, std::nullopt, Bytes(size, 0x5a)};
  const Bytes frame = encode_control_message(M::Clipboard{payload});
  ASSERT_LE(frame.size(), kFrameLimit);
  ASSERT_GT(frame.size(), kFrameLimit - 128);
  auto decoded = decode_control_message(frame);
  ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
  EXPECT_EQ(decoded->get_if<M::Clipboard>()->payload.png->size(), size);
}

TEST(ControlMessage, LongTextsInDescriptionsAreCut) {
  const std::string name(5000, 'x');
  const std::string description = fault_of(R"({"input":{"streamID":1,"event":{")" + name + R"(":{}}}})");
  EXPECT_LT(description.size(), 400U);
  EXPECT_NE(description.find("`" + std::string(200, 'x') + "...`"), std::string::npos) << description;
}

TEST(ControlMessage, NonFiniteNumbersAreWrittenAsNullWhichNoReceiverReads) {
  const ControlMessage message =
      M::Input{1, InputEvent::MouseMove{Point{std::numeric_limits<double>::quiet_NaN(), 1}, Modifiers{}}};
  const std::string json = text_of(encode_control_message(message));
  EXPECT_EQ(json, R"({"input":{"streamID":1,"event":{"mouseMove":{"at":[null,1.0],"modifiers":0}}}})");
  EXPECT_EQ(fault_of(json), "invalid type: null, expected f64");
}

// ---- the text reader against nlohmann's parser ----

// What nlohmann's strict parser makes of a text, described as the reader of
// control messages describes a syntax fault (the depth limit, the refused
// byte-order mark and the zero byte after the value included): nothing when
// the text is JSON.
class ReferenceHandler {
 public:
  using json = nlohmann::json;
  bool null() { return value(); }
  bool boolean(bool) { return value(); }
  bool number_integer(json::number_integer_t) { return value(); }
  bool number_unsigned(json::number_unsigned_t) { return value(); }
  bool number_float(json::number_float_t, const json::string_t&) { return value(); }
  bool string(json::string_t&) { return value(); }
  bool binary(json::binary_t&) { return value(); }
  bool key(json::string_t&) { return true; }
  bool start_object(std::size_t) { return open(); }
  bool start_array(std::size_t) { return open(); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) {
    position_ = position;
    id_ = ex.id;
    return false;
  }

  std::size_t depth = 0;
  bool too_deep = false;
  bool complete = false;
  std::size_t position_ = 0;
  int id_ = 0;
  std::size_t deep_at = 0;

 private:
  bool value() {
    if (depth == 0) complete = true;
    return true;
  }
  bool open() {
    if (depth >= 127) {
      too_deep = true;
      return false;
    }
    ++depth;
    return true;
  }
  bool close() {
    if (--depth == 0) complete = true;
    return true;
  }
};

std::string at_line_column(std::string_view text, std::size_t index) {
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < index && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  const std::size_t column = index >= text.size() ? text.size() - line_start : index - line_start + 1;
  return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// The index of the bracket that goes one deeper than the limit, in a text
// that is JSON up to there.
std::size_t too_deep_index(std::string_view text) {
  bool in_string = false;
  bool escaped = false;
  std::size_t depth = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if ((c == '[' || c == '{') && ++depth > 127) {
      return i;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return text.size();
}

std::optional<std::string> reference_syntax_fault(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") return "expected value" + at_line_column(text, 0);
  ReferenceHandler handler;
  if (nlohmann::json::sax_parse(text.begin(), text.end(), &handler)) {
    // nlohmann takes a zero byte for the end of the text.
    if (const std::size_t zero = text.find('\0'); zero != std::string_view::npos) {
      return "trailing characters" + at_line_column(text, zero);
    }
    return std::nullopt;
  }
  if (handler.too_deep) return "recursion limit exceeded" + at_line_column(text, too_deep_index(text));
  const std::size_t index = handler.position_ == 0 ? 0 : handler.position_ - 1;
  std::string what = handler.complete             ? "trailing characters"
                     : index >= text.size()       ? "EOF while parsing a value"
                     : handler.id_ == 406         ? "number out of range"
                                                  : "expected value";
  return what + at_line_column(text, index);
}

bool is_syntax_fault(const std::string& description) {
  static const std::regex pattern(".* at line [0-9]+ column [0-9]+");
  return std::regex_match(description, pattern);
}

// Edge texts of every token: each is read alone, as a string field, as an
// integer field, as a double field, as an array element and as a message's
// name, and must be accepted or refused as nlohmann does, with the same
// fault where the syntax is at fault and the same value or type fault
// otherwise.
TEST(ControlMessage, TextsAreReadAsNlohmannReadsThem) {
  const std::string n(1, '\0');
  const std::string values[] = {
      // Numbers.
      "0", "-0", "00", "01", "-01", "-", "--1", "+1", "1.", ".5", "1.5", "-1.5", "1.50", "0.0000001", "-0.0", "1e5",
      "1E+5", "1e-5", "1e05", "1e", "1e+", "1e-", "1ex", "1.e5", "1.5e", "0x10", "1_0", "1 2", "12a", "1,", "NaN",
      "Infinity", "-Infinity", "1e400", "-1e400", "1.5e309", "1e-400", "-1e-400", "4.9e-324", "2e-324", "3e-324",
      "1.7976931348623157e308", "1.7976931348623159e308", "2.2250738585072011e-308", "0e99999999999999999999",
      "0.000000000000000000000000000001e330", "10000000000000000000000000000000e-340", "4294967295", "4294967296",
      "18446744073709551615", "18446744073709551616", "-9223372036854775808", "-9223372036854775809",
      "123456789012345678901234567890", std::string(400, '9'), "1" + std::string(308, '0'), "1" + std::string(309, '0'),
      "0." + std::string(400, '0') + "1", "\xEF\xBC\x91",
      // Literals.
      "true", "false", "null", "tru", "fals", "nul", "t", "nulll", "True", "NULL", "truex", "true1",
      // Strings.
      R"("")", R"("a")", R"("a b")", R"("\u0000")", R"("\u00e9")", R"("\u00E9")", R"("\uD83D\uDE00")",
      R"("\ud83d\ude00")", R"("\uD83D")", R"("\uD83Dx")", R"("\uD83D\x")", R"("\uD83D\u0041")", R"("\uD83D\uD83D")",
      R"("\uD83D\uDE0")", R"("\uD83D\uDE0G")", R"("\uDE00")", R"("\uDFFF\uD83D")", R"("\uDBFF\uDFFF")", R"("\u12")",
      R"("\u12G4")", R"("\u")", R"("\x")", R"("\'")", R"("\/\b\f\n\r\t\"\\")", R"("\)", R"("\u00)", R"("\uD83D\)",
      R"("\uD83D\u)", R"("abc)", "\"", "\"\x01\"", "\"\x1F\"", "\"\x7F\"", "\"a\tb\"", "\"a\nb\"", "\"a" + n + "b\"",
      "\"\xC3\xA9\"", "\"\xC0\x80\"", "\"\xC1\xBF\"", "\"\xC2\"", "\"\xC2\x7F\"", "\"\xC2\xC0\"", "\"\xE0\x80\x80\"",
      "\"\xE0\xA0\x80\"", "\"\xE0\xA0\"", "\"\xED\xA0\x80\"", "\"\xED\x9F\xBF\"", "\"\xEF\xBF\xBF\"",
      "\"\xF0\x8F\xBF\xBF\"", "\"\xF0\x90\x80\x80\"", "\"\xF4\x8F\xBF\xBF\"", "\"\xF4\x90\x80\x80\"",
      "\"\xF5\x80\x80\x80\"", "\"\xFF\"", "\"\x80\"", "\"\xE2\x82", "\"\xF0\x9F\x98", "\"\xE2\x82\xAC\"",
      // Escapes and UTF-8 mixed, and specials past the first sixteen bytes.
      "\"\xC3\xA9\\n\xE2\x80\x94\\u00e9\xF0\x9F\x98\x80\\\"\"", "\"0123456789abcdef\\t0123456789abcdef\xE2\x80\x94x\"",
      "\"0123456789abcdefg\xE2\x80\\n\"", "\"0123456789abcdefgh\\q\"", "\"\\n0123456789abcdef0123456789\x01\"",
      "\"0123456789abcdef\\uD83D\\uDE00\\uD83D\"",
      // Structure and what surrounds a value.
      "[]", "[1]", "[1,]", "[,1]", "[1 2]", "[1]]", "[", "[1,", "[[]", "{}", R"({"a":1})", R"({"a":1,})", "{,}",
      R"({"a" 1})", R"({"a":})", "{1:2}", R"({"a":1 "b":2})", "{}}", "{", R"({"a")", R"({"a":)", R"({"a":1)",
      R"({"a":1,"a":2})", R"({"a":[1,{"b":null}]})", "{'a':1}", " ", "", " \t\n\r1 \t\n\r", "\f1", "\v1", "\xC2\xA0" "1",
      "1" + n, "1 " + n + "x", n, n + " 1", "/* */1", "1//", "# 1", "\xEF\xBB\xBF" "1", "\xEF\xBB", "\xEF", "\xEFx",
      "\xEF\xBBx", " \xEF\xBB\xBF" "1", "'a'", R"(["a""b"])", R"({"a":1}{)", "1 1", "1 x", "1 tru", "1 \"ab", "1 -",
      "1 1e400", "1\n\n x", std::string(127, '[') + std::string(127, ']'), std::string(128, '[') + std::string(128, ']'),
      std::string(64, '[') + std::string(63, '{') + std::string(63, '}') + std::string(64, ']'),
      std::string(127, '[') + "1e400" + std::string(127, ']'),
  };
  for (const std::string& value : values) {
    SCOPED_TRACE(::testing::PrintToString(value));
    const std::optional<std::string> alone = reference_syntax_fault(value);
    // Read alone: the message's envelope refuses every value that is JSON
    // here, but not for its syntax.
    if (alone) EXPECT_EQ(fault_of(value), *alone);
    else EXPECT_FALSE(is_syntax_fault(fault_of(value))) << fault_of(value);
    const nlohmann::json parsed = alone ? nlohmann::json() : nlohmann::json::parse(value, nullptr, false);

    const std::string as_string = R"({"bye":{"reason":)" + value + "}}";
    if (auto fault = reference_syntax_fault(as_string)) {
      EXPECT_EQ(fault_of(as_string), *fault);
    } else if (std::string expected; json_read_scalar(parsed, expected)) {
      auto decoded = decode(as_string);
      ASSERT_TRUE(decoded) << fault_of(as_string);
      EXPECT_EQ(std::get<M::Bye>(decoded->value()).reason, expected);
    } else {
      EXPECT_EQ(fault_of(as_string), json_read_scalar(parsed, expected).error());
    }

    const std::string as_integer = R"({"closeStream":{"streamID":)" + value + "}}";
    if (auto fault = reference_syntax_fault(as_integer)) {
      EXPECT_EQ(fault_of(as_integer), *fault);
    } else if (std::uint32_t expected = 0; json_read_scalar(parsed, expected)) {
      auto decoded = decode(as_integer);
      ASSERT_TRUE(decoded) << fault_of(as_integer);
      EXPECT_EQ(std::get<M::CloseStream>(decoded->value()).streamID, expected);
    } else {
      EXPECT_EQ(fault_of(as_integer), json_read_scalar(parsed, expected).error());
    }

    const std::string as_double = R"({"openStream":{"streamID":1,"windowID":1,"backingScale":)" + value + "}}";
    if (auto fault = reference_syntax_fault(as_double)) {
      EXPECT_EQ(fault_of(as_double), *fault);
    } else if (double expected = 0; json_read_scalar(parsed, expected)) {
      auto decoded = decode(as_double);
      ASSERT_TRUE(decoded) << fault_of(as_double);
      const double got = std::get<M::OpenStream>(decoded->value()).backingScale;
      EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << got << " against " << expected;
    } else {
      EXPECT_EQ(fault_of(as_double), json_read_scalar(parsed, expected).error());
    }

    // As either number of a point, which the reader may take with its
    // pair in one step: read as the same double, or refused alike.
    for (const bool second : {false, true}) {
      const std::string pair = second ? "[1," + value + "]" : "[" + value + ",2]";
      const std::string as_coordinate = R"({"input":{"streamID":1,"event":{"mouseDown":{"button":0,"at":)" + pair +
                                        R"(,"clickCount":1,"modifiers":0}}}})";
      if (auto fault = reference_syntax_fault(as_coordinate)) {
        EXPECT_EQ(fault_of(as_coordinate), *fault);
      } else if (double expected = 0; json_read_scalar(parsed, expected)) {
        auto decoded = decode(as_coordinate);
        ASSERT_TRUE(decoded) << fault_of(as_coordinate);
        const auto& down = std::get<InputEvent::MouseDown>(std::get<M::Input>(decoded->value()).event.value());
        const double got = second ? down.at.y : down.at.x;
        EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << got << " against " << expected;
        EXPECT_EQ(second ? down.at.x : down.at.y, second ? 1.0 : 2.0);
      } else {
        EXPECT_EQ(fault_of(as_coordinate), json_read_scalar(parsed, expected).error());
      }
    }

    const std::string as_element = "[" + value + "]";
    if (auto fault = reference_syntax_fault(as_element)) EXPECT_EQ(fault_of(as_element), *fault);
    else EXPECT_EQ(fault_of(as_element), "invalid type: sequence, expected string or map");

    // As the key of the envelope: a name nobody knows stands for a newer
    // program's message, and keeps its unescaped text.
    const std::string as_name = "{" + value + ":{}}";
    if (auto fault = reference_syntax_fault(as_name)) {
      EXPECT_EQ(fault_of(as_name), *fault);
    } else if (std::string name = parsed.get<std::string>(); name == "bye") {
      EXPECT_EQ(fault_of(as_name), "missing field `reason`");
    } else {
      auto decoded = decode(as_name);
      ASSERT_TRUE(decoded) << fault_of(as_name);
      EXPECT_EQ(decoded->name(), name);
    }
  }
}

}  // namespace
}  // namespace pavrel::control_message_test
