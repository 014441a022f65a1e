#pragma once
// What a link tells one portal, in the order it happens.

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "pavrel/base/tagged_variant.hpp"

#include "pavrel/proto/clipboard_records.hpp"
#include "pavrel/proto/input_records.hpp"
#include "pavrel/proto/media_packet.hpp"
#include "pavrel/proto/stream_records.hpp"
#include "pavrel/proto/window_records.hpp"

namespace pavrel {

struct PortalEventKinds {
  // The host answered the portal's openStream.
  struct StreamOpened {
    RemoteWindow window;
    bool operator==(const StreamOpened&) const = default;
  };
  struct Geometry {
    RemoteWindow window;
    bool operator==(const Geometry&) const = default;
  };
  struct TitleBar {
    pavrel::TitleBar title_bar;
    bool operator==(const TitleBar&) const = default;
  };
  struct Video {
    VideoPacket packet;
    bool operator==(const Video&) const = default;
  };
  struct Sound {
    SoundPacket packet;
    bool operator==(const Sound&) const = default;
  };
  struct SoundState {
    pavrel::SoundState state;
    bool operator==(const SoundState&) const = default;
  };
  struct InputRefused {
    InputRefusal reason = InputRefusal::covered;
    bool operator==(const InputRefused&) const = default;
  };
  // Sticky notices do not expire; stop control offers to cancel the
  // link's transfer.
  struct Notice {
    std::string text;
    bool sticky = false;
    bool stop_control = false;
    bool operator==(const Notice&) const = default;
  };
  struct ClearNotice {
    bool operator==(const ClearNotice&) const = default;
  };
  struct DragAnswer {
    pavrel::DragAnswer answer;
    bool operator==(const DragAnswer&) const = default;
  };
  // The session ended or could not be opened; the stream is closed.
  struct ConnectionLost {
    bool operator==(const ConnectionLost&) const = default;
  };
  // The host's screen locked; the stream is closed.
  struct HostLocked {
    bool operator==(const HostLocked&) const = default;
  };
  // The host ended the stream: the portal window closes.
  struct Closed {
    bool operator==(const Closed&) const = default;
  };
  using Variant = std::variant<StreamOpened, Geometry, TitleBar, Video, Sound, SoundState, InputRefused, Notice,
                               ClearNotice, DragAnswer, ConnectionLost, HostLocked, Closed>;
};

// Making, copying, moving, destroying or comparing the variant (a video
// packet among its kinds) costs every unit that does it seconds of compiling,
// and the link, the pipelines, the portals and their tests all pass events:
// those operations are compiled once, in portal_event.cpp.
class PortalEvent : public TaggedVariant<PortalEventKinds> {
 public:
  PortalEvent();
  // Each kind's constructor is instantiated in portal_event.cpp: a kind added
  // to the variant is added to that list too, or its first use fails to link.
  template <class Kind>
    requires kIsAlternative<Kind, Variant>
  PortalEvent(Kind kind);  // NOLINT(google-explicit-constructor)
  PortalEvent(const PortalEvent& other);
  PortalEvent(PortalEvent&& other) noexcept;
  PortalEvent& operator=(const PortalEvent& other);
  PortalEvent& operator=(PortalEvent&& other) noexcept;
  ~PortalEvent();

  friend bool operator==(const PortalEvent& a, const PortalEvent& b);
};

}  // namespace pavrel
