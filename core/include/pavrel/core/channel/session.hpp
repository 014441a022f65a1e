#pragma once
// The viewer's side of one connection to a host, from the TCP connect up to
// the greeting, and the writer thread that carries everything it sends once
// the connection is running.

#include <atomic>
#include <thread>
#include <optional>
#include <span>
#include <variant>

#include "pavrel/base/clock.hpp"
#include "pavrel/base/tagged_variant.hpp"

#include "pavrel/core/channel/address.hpp"
#include "pavrel/base/queue.hpp"
#include "pavrel/core/channel/frame_writer.hpp"
#include "pavrel/core/channel/noise_stream.hpp"
#include "pavrel/base/oneshot.hpp"
#include "pavrel/core/channel/peer_options.hpp"
#include "pavrel/proto/control_message.hpp"
#include "pavrel/proto/media_packet.hpp"

namespace pavrel {

class AccountHandle;

// One received frame, decoded into what the viewer acts on.
struct IncomingKinds {
  struct Control {
    ControlMessage message;  // never Unknown
    bool operator==(const Control&) const = default;
  };
  struct Video {
    VideoPacket packet;
    bool operator==(const Video&) const = default;
  };
  struct Sound {
    SoundPacket packet;
    bool operator==(const Sound&) const = default;
  };
  struct FileData {
    Bytes bytes;
    bool operator==(const FileData&) const = default;
  };
  using Variant = std::variant<Control, Video, Sound, FileData>;
};

class Incoming : public TaggedVariant<IncomingKinds> {
 public:
  using TaggedVariant::TaggedVariant;
};

// Nothing for frames of an unknown kind, for payloads that do not decode
// and for control messages of an unknown kind: the connection goes on.
std::optional<Incoming> decode_incoming(std::uint8_t kind, std::span<const std::uint8_t> payload);


// What the reading thread keeps once the writer runs: the reading half, the
// plaintext received but not yet cut into frames, and the writer's queue.
struct RunningSession {
  // The writer thread, joined when this goes. First, so that the writer's
  // queue below is gone by then: the thread ends on a close or once every
  // sender is gone, and whoever copied the sender drops the copy first.
  std::jthread writer_thread;
  NoiseReader reader;
  Bytes buffer;
  WriterSender writer;
  // Takes nothing; ends (Closed) once the writer thread has ended.
  Receiver<std::monostate> writer_ended;

  // For an owner that has asked the writer to close and must not wait on
  // the host for long: gives the writer until `grace` has passed on the
  // clock to end by itself (the write in hand, the farewell, the host's last
  // bytes), then shuts the connection down, which ends a write or a wait of
  // the writer's at once. A host that reads slowly would otherwise hold the
  // writer for its write time-out, and one that keeps sending for the whole
  // farewell wait.
  void let_writer_end_within(const Clock& clock, std::chrono::nanoseconds grace);
};

class Session {
 public:
  // Connects and admits the host, greets it and waits for its greeting, all
  // within the options' session time-out. An attempt whose owner may give it
  // up passes `given_up`: once raised, the attempt ends as timed out within
  // a slice (kDeadlineSlice) of whatever it waits for after the connect,
  // letting go of its connection. It outlives the call.
  static ConnResult<Session> open(const Address& address, AccountHandle& account, const PeerOptions& options,
                                  const std::atomic<bool>* given_up = nullptr);

  Session(Session&&) noexcept = default;
  Session& operator=(Session&&) noexcept = default;

  ConnResult<void> send(const ControlMessage& message);
  // The next item, blocking under the socket's current read time-out. Every
  // video packet is acknowledged with frameAck before it is handed out. A
  // frame the system has no memory for fails with OutOfMemory.
  ConnResult<Incoming> receive();

  [[nodiscard]] const Hello& host_hello() const { return host_hello_; }
  // The host's Noise static public key, by which the account log names it.
  [[nodiscard]] const Key32& host_key() const { return stream_.peer_key(); }

  // Consumes the session: starts its writer thread and hands back the
  // reading side with the thread, which it joins; past `bound` the writer's
  // queue keeps only the newest of what it may (past_bound.hpp). Without a
  // thread for the writer, the system's words (ConnectionError::Io), the
  // connection shut.
  ConnResult<RunningSession> start_writer(Held bound) &&;

  ConnResult<void> set_read_timeout(Timeout timeout) { return stream_.set_read_timeout(timeout); }

 private:
  explicit Session(NoiseStream stream) : stream_(std::move(stream)) {}

  NoiseStream stream_;
  Bytes buffer_;
  Hello host_hello_;
};

// The writer thread's loop: writes items in order until a close, a failed
// write or the last sender gone, then shuts the connection down both ways.
void run_session_writer(NoiseWriter writer, WriterReceiver queue);

// How long a stalled peer may hold up one write.
inline constexpr std::chrono::seconds kWriterWriteTimeout{10};

}  // namespace pavrel
