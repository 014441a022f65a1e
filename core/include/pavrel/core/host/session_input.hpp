#pragma once
// The items of a host session's inbox: what the reader, the stream, sound
// and probe threads, the server, the account listener and the writer's
// queue tell the loop.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "pavrel/base/tagged_variant.hpp"

#include "pavrel/proto/control_message.hpp"
#include "pavrel/proto/stream_records.hpp"

namespace pavrel {

struct SessionInputKinds {
  struct Message {
    ControlMessage message;  // never Unknown
    // The bytes of the frame it came in, counted in the read budget.
    std::uint64_t bytes = 0;
  };
  // The payload of one file-bytes frame, counted in the read budget.
  struct FileData {
    Bytes bytes;
  };
  // The connection ended or failed.
  struct Closed {
    // It ended after the viewer's goodbye: what the viewer sent before is
    // handled first, in its order.
    bool after_goodbye = false;
  };
  // The writer's queue has room again for what the viewer's requests
  // queue, or the writer has ended.
  struct WriterRoom {};
  // Ends the session; the text becomes the reason of its bye.
  struct Notice {
    std::string text;
  };
  struct StreamReady {
    std::uint32_t stream_id = 0;
  };
  struct StreamFailed {
    std::uint32_t stream_id = 0;
    std::string reason;
  };
  struct StreamBroke {
    std::uint32_t stream_id = 0;
    std::string reason;
  };
  struct SoundStarted {
    std::uint32_t stream_id = 0;
  };
  struct SoundFailed {
    std::uint32_t stream_id = 0;
    SoundState state;
  };
  struct TitleBarFound {
    std::uint32_t stream_id = 0;
    std::optional<TitleBar> title_bar;
  };
  using Variant = std::variant<Message, FileData, Closed, WriterRoom, Notice, StreamReady, StreamFailed,
                               StreamBroke, SoundStarted, SoundFailed, TitleBarFound>;
};

// Making, moving or destroying the variant costs every unit that does it
// seconds of compiling, and the session's threads and their tests all post
// inputs: those operations are compiled once, in session_input.cpp.
class SessionInput : public TaggedVariant<SessionInputKinds> {
 public:
  SessionInput();
  // Each kind's constructor is instantiated in session_input.cpp: a kind added to
  // the variant is added to that list too, or its first use fails to link.
  template <class Kind>
    requires kIsAlternative<Kind, Variant>
  SessionInput(Kind kind);  // NOLINT(google-explicit-constructor)
  SessionInput(const SessionInput& other);
  SessionInput(SessionInput&& other) noexcept;
  SessionInput& operator=(const SessionInput& other);
  SessionInput& operator=(SessionInput&& other) noexcept;
  ~SessionInput();
};

}  // namespace pavrel
