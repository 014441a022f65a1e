#include "pavrel/proto/connection_error.hpp"

namespace pavrel {

ConnectionError::ConnectionError() = default;
template <class Kind>
  requires kIsAlternative<Kind, ConnectionError::Variant>
ConnectionError::ConnectionError(Kind kind) : TaggedVariant(std::move(kind)) {}
ConnectionError::ConnectionError(const ConnectionError& other) = default;
ConnectionError::ConnectionError(ConnectionError&& other) noexcept = default;
ConnectionError& ConnectionError::operator=(const ConnectionError& other) = default;
ConnectionError& ConnectionError::operator=(ConnectionError&& other) noexcept = default;
ConnectionError::~ConnectionError() = default;

bool operator==(const ConnectionError& a, const ConnectionError& b) { return a.value() == b.value(); }

// One constructor per kind, in the variant's order.
template ConnectionError::ConnectionError(ConnectionErrorKinds::NotOnAccount);
template ConnectionError::ConnectionError(ConnectionErrorKinds::NotConfirmed);
template ConnectionError::ConnectionError(ConnectionErrorKinds::TimedOut);
template ConnectionError::ConnectionError(ConnectionErrorKinds::Unreachable);
template ConnectionError::ConnectionError(ConnectionErrorKinds::Closed);
template ConnectionError::ConnectionError(ConnectionErrorKinds::Bye);
template ConnectionError::ConnectionError(ConnectionErrorKinds::Malformed);
template ConnectionError::ConnectionError(ConnectionErrorKinds::Io);
template ConnectionError::ConnectionError(ConnectionErrorKinds::OutOfMemory);

ConnectionError ConnectionError::from_io(IoError error) {
  switch (error.kind) {
    case IoKind::ConnectionReset:
    case IoKind::ConnectionAborted:
    case IoKind::BrokenPipe:
    case IoKind::UnexpectedEof:
      return Closed{};
    case IoKind::WouldBlock:
    case IoKind::TimedOut:
      return TimedOut{};
    case IoKind::Other:
      break;
  }
  return Io{std::move(error)};
}

namespace {
template <class... F>
struct Overload : F... {
  using F::operator()...;
};
}  // namespace

std::string ConnectionError::message() const {
  return std::visit(
      Overload{
          [](const NotOnAccount&) -> std::string { return "That computer isn't on your account"; },
          [](const NotConfirmed&) -> std::string { return "The host didn't confirm the connection"; },
          [](const TimedOut&) -> std::string { return "Timed out"; },
          [](const Unreachable& e) -> std::string { return "Can't reach " + e.address; },
          [](const Closed&) -> std::string { return "Connection closed"; },
          [](const Bye& e) -> std::string { return e.reason; },
          [](const Malformed& e) -> std::string { return "Malformed: " + e.what; },
          [](const Io& e) -> std::string { return e.error.message(); },
          [](const OutOfMemory&) -> std::string { return kOutOfMemoryText; },
      },
      value());
}

}  // namespace pavrel
