#pragma once
// An operating-system I/O failure: how it is classified, and the system's
// own text for it. The socket and file layers in core/os produce these.

#include <optional>
#include <string>

namespace pavrel {

// The socket layer maps POSIX and Winsock codes onto these.
enum class IoKind {
  ConnectionReset,
  ConnectionAborted,
  BrokenPipe,
  UnexpectedEof,
  WouldBlock,
  TimedOut,
  Other,
};

struct IoError {
  IoKind kind = IoKind::Other;
  std::string text;             // the system's own message for the failure
  std::optional<int> os_code;   // the system error code, when there is one

  // The text, followed by " (os error N)" for a system error code.
  [[nodiscard]] std::string message() const;
  bool operator==(const IoError&) const = default;
};

}  // namespace pavrel
