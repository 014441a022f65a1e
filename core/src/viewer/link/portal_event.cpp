#include "pavrel/core/viewer/link/portal_event.hpp"

namespace pavrel {

PortalEvent::PortalEvent() = default;
template <class Kind>
  requires kIsAlternative<Kind, PortalEvent::Variant>
PortalEvent::PortalEvent(Kind kind) : TaggedVariant(std::move(kind)) {}
PortalEvent::PortalEvent(const PortalEvent& other) = default;
PortalEvent::PortalEvent(PortalEvent&& other) noexcept = default;
PortalEvent& PortalEvent::operator=(const PortalEvent& other) = default;
PortalEvent& PortalEvent::operator=(PortalEvent&& other) noexcept = default;
PortalEvent::~PortalEvent() = default;

bool operator==(const PortalEvent& a, const PortalEvent& b) { return a.value() == b.value(); }

// One constructor per kind, in the variant's order.
template PortalEvent::PortalEvent(PortalEventKinds::StreamOpened);
template PortalEvent::PortalEvent(PortalEventKinds::Geometry);
template PortalEvent::PortalEvent(PortalEventKinds::TitleBar);
template PortalEvent::PortalEvent(PortalEventKinds::Video);
template PortalEvent::PortalEvent(PortalEventKinds::Sound);
template PortalEvent::PortalEvent(PortalEventKinds::SoundState);
template PortalEvent::PortalEvent(PortalEventKinds::InputRefused);
template PortalEvent::PortalEvent(PortalEventKinds::Notice);
template PortalEvent::PortalEvent(PortalEventKinds::ClearNotice);
template PortalEvent::PortalEvent(PortalEventKinds::DragAnswer);
template PortalEvent::PortalEvent(PortalEventKinds::ConnectionLost);
template PortalEvent::PortalEvent(PortalEventKinds::HostLocked);
template PortalEvent::PortalEvent(PortalEventKinds::Closed);

}  // namespace pavrel
