#pragma once
// The one error type of everything that happens on a peer connection. Its
// message() is what the user sees, so the texts are fixed.

#include <expected>
#include <optional>
#include <string>
#include <variant>

#include "pavrel/base/tagged_variant.hpp"

#include "pavrel/base/io_error.hpp"

namespace pavrel {

// What a connection that the system had no memory for ends with, on either
// side (a host tells its viewer so in its goodbye).
inline constexpr const char* kOutOfMemoryText = "This computer ran out of memory.";

struct ConnectionErrorKinds {
  struct NotOnAccount { bool operator==(const NotOnAccount&) const = default; };
  struct NotConfirmed { bool operator==(const NotConfirmed&) const = default; };
  struct TimedOut { bool operator==(const TimedOut&) const = default; };
  struct Unreachable {
    std::string address;
    bool operator==(const Unreachable&) const = default;
  };
  struct Closed { bool operator==(const Closed&) const = default; };
  struct Bye {
    std::string reason;
    bool operator==(const Bye&) const = default;
  };
  struct Malformed {
    std::string what;
    bool operator==(const Malformed&) const = default;
  };
  struct Io {
    IoError error;
    bool operator==(const Io&) const = default;
  };
  // The system refused memory that the peer's bytes asked for (a frame it
  // announced): that connection fails, the program runs on.
  struct OutOfMemory { bool operator==(const OutOfMemory&) const = default; };
  using Variant =
      std::variant<NotOnAccount, NotConfirmed, TimedOut, Unreachable, Closed, Bye, Malformed, Io, OutOfMemory>;
};

// Making, copying, moving, destroying or comparing the variant costs every
// unit that does it a second of compiling, and nearly every unit of the
// channel, the host and the viewer passes results that may hold one: those
// operations are compiled once, in connection_error.cpp.
class ConnectionError : public TaggedVariant<ConnectionErrorKinds> {
 public:
  ConnectionError();
  // Each kind's constructor is instantiated in connection_error.cpp: a kind added to
  // the variant is added to that list too, or its first use fails to link.
  template <class Kind>
    requires kIsAlternative<Kind, Variant>
  ConnectionError(Kind kind);  // NOLINT(google-explicit-constructor)
  ConnectionError(const ConnectionError& other);
  ConnectionError(ConnectionError&& other) noexcept;
  ConnectionError& operator=(const ConnectionError& other);
  ConnectionError& operator=(ConnectionError&& other) noexcept;
  ~ConnectionError();

  friend bool operator==(const ConnectionError& a, const ConnectionError& b);

  // Closed and TimedOut drop the I/O error; every other kind keeps it.
  static ConnectionError from_io(IoError error);

  [[nodiscard]] std::string message() const;
};

template <class T>
using ConnResult = std::expected<T, ConnectionError>;

}  // namespace pavrel
