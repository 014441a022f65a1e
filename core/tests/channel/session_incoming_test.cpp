// What the viewer makes of each received frame, before any socket is involved.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "pavrel/core/channel/session.hpp"

namespace pavrel::session_incoming_test {
namespace {

Bytes text_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

TEST(DecodeIncoming, EachKindOfFrame) {
  VideoPacket video;
  video.stream_id = 3;
  video.pts_micros = 40'000;
  video.width = 2;
  video.height = 2;
  video.key_frame = true;
  video.parameter_sets = {Bytes{0x67, 1}, Bytes{0x68, 2}};
  video.sample = Bytes{0, 0, 0, 1, 0x65};
  const Bytes video_bytes = video.serialize().value();
  const SoundPacket sound{5, 9, Bytes{1, 2, 3}};
  const Bytes sound_bytes = sound.serialize();
  const Bytes bye = text_bytes(R"({"bye":{"reason":"gone"}})");

  struct Case {
    const char* name;
    std::uint8_t kind;
    Bytes payload;
    std::optional<Incoming> expected;
  };
  const Case cases[] = {
      {"control message", 1, bye, Incoming::Control{ControlMessage::Bye{"gone"}}},
      {"control message of an unknown kind", 1, text_bytes(R"({"someday":{}})"), std::nullopt},
      {"control message that does not decode", 1, text_bytes("{"), std::nullopt},
      {"empty control payload", 1, Bytes{}, std::nullopt},
      {"video packet", 2, video_bytes, Incoming::Video{video}},
      {"video packet cut short", 2, Bytes(video_bytes.begin(), video_bytes.begin() + 10), std::nullopt},
      {"file bytes, whatever they hold", 3, Bytes{0, 255, 7}, Incoming::FileData{Bytes{0, 255, 7}}},
      {"empty file bytes", 3, Bytes{}, Incoming::FileData{Bytes{}}},
      {"sound packet", 4, sound_bytes, Incoming::Sound{sound}},
      {"sound packet cut short", 4, Bytes(sound_bytes.begin(), sound_bytes.begin() + 7), std::nullopt},
      {"kind 0", 0, bye, std::nullopt},
      {"kind 5", 5, bye, std::nullopt},
      {"kind 255", 255, bye, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode_incoming(c.kind, c.payload), c.expected);
  }
}

}  // namespace
}  // namespace pavrel::session_incoming_test
