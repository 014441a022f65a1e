#include "pavrel/core/host/session_input.hpp"

namespace pavrel {

SessionInput::SessionInput() = default;
template <class Kind>
  requires kIsAlternative<Kind, SessionInput::Variant>
SessionInput::SessionInput(Kind kind) : TaggedVariant(std::move(kind)) {}
SessionInput::SessionInput(const SessionInput& other) = default;
SessionInput::SessionInput(SessionInput&& other) noexcept = default;
SessionInput& SessionInput::operator=(const SessionInput& other) = default;
SessionInput& SessionInput::operator=(SessionInput&& other) noexcept = default;
SessionInput::~SessionInput() = default;

// One constructor per kind, in the variant's order.
template SessionInput::SessionInput(SessionInputKinds::Message);
template SessionInput::SessionInput(SessionInputKinds::FileData);
template SessionInput::SessionInput(SessionInputKinds::Closed);
template SessionInput::SessionInput(SessionInputKinds::WriterRoom);
template SessionInput::SessionInput(SessionInputKinds::Notice);
template SessionInput::SessionInput(SessionInputKinds::StreamReady);
template SessionInput::SessionInput(SessionInputKinds::StreamFailed);
template SessionInput::SessionInput(SessionInputKinds::StreamBroke);
template SessionInput::SessionInput(SessionInputKinds::SoundStarted);
template SessionInput::SessionInput(SessionInputKinds::SoundFailed);
template SessionInput::SessionInput(SessionInputKinds::TitleBarFound);

}  // namespace pavrel
