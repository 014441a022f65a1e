#pragma once
// Admission of a peer after the handshake: both sides exchange their account
// logs, each merges the peer's entries into its own, and the peer is let in
// only if its Noise key then belongs to a member. This computer's log goes
// only to a peer already on it, or one that has just proven to be.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>

#include "pavrel/core/channel/address.hpp"
#include "pavrel/core/channel/noise_stream.hpp"
#include "pavrel/core/os/socket.hpp"
#include "pavrel/proto/account_entry.hpp"
#include "pavrel/proto/connection_error.hpp"
#include "pavrel/proto/frame.hpp"

namespace pavrel {

class AccountHandle;

// The most plaintext a peer may send during the exchange, in all.
inline constexpr std::uint64_t kDeviceLogLimit = 1'048'576;
// This side's log frame up to this many bytes is written before the peer's
// is read; a larger one is written on a second thread meanwhile, so that two
// peers with long logs cannot each wait for the other to read.
inline constexpr std::size_t kInlineLogBytes = 16'384;

class DeviceLogExchange {
 public:
  struct NeedMore {};
  // The peer is in: the plaintext that followed its log, and this side's
  // log frame when it is to be sent only now.
  struct Admitted {
    Bytes rest;
    std::optional<Bytes> own_frame;
  };
  using Outcome = std::variant<NeedMore, Admitted>;

  // Builds this side's log frame at once when the peer is already a member.
  DeviceLogExchange(AccountHandle& account, const Key32& peer_key);

  ConnResult<Outcome> receive(AccountHandle& account, std::span<const std::uint8_t> plaintext);

  [[nodiscard]] bool peer_was_member() const { return was_member_; }
  // This side's log frame built at the start, handed out once.
  std::optional<Bytes> take_own_frame();

 private:
  Bytes buffer_;
  Key32 peer_key_{};
  std::uint64_t received_ = 0;
  bool was_member_ = false;
  bool let_in_ = false;
  std::optional<Bytes> own_frame_;
};

// As the viewer: resolves and connects, runs the handshake as initiator and
// admits the peer, all within the time-out. Once `given_up` is raised the
// handshake and the admission end as timed out at their next slice (the
// connect attempt itself waits for its answer); it outlives the call.
ConnResult<NoiseStream> connect_peer(const Address& address, AccountHandle& account, std::chrono::nanoseconds timeout,
                                     const std::atomic<bool>* given_up = nullptr);
// The same once the address is resolved: each of `candidates` is tried in
// order, with the time that is left, until one answers; `text` names the
// address in the failure.
ConnResult<NoiseStream> connect_peer_at(std::span<const os::SocketAddress> candidates, const std::string& text,
                                        AccountHandle& account, Deadline deadline);
// As the host, on an accepted socket; the socket is closed on failure. The
// time-out runs on the clock given, else on the real one.
ConnResult<NoiseStream> accept_peer(os::Socket socket, AccountHandle& account, std::chrono::nanoseconds timeout,
                                    const Clock* clock = nullptr);

// Exchanges account logs with the peer and lets it in only when its key
// stands on the (merged) log.
ConnResult<void> admit_peer(NoiseStream& stream, AccountHandle& account, Deadline deadline);

// A Control frame carrying this computer's log as a `log` message.
Bytes encode_device_log_frame(AccountHandle& account);

// Reads records until the exchange lets the peer in; keeps what followed the
// peer's log as the stream's leftover and returns the own frame still to send.
ConnResult<std::optional<Bytes>> read_device_log(NoiseStream& stream, DeviceLogExchange& exchange,
                                                 AccountHandle& account, Deadline deadline);

// Writes the sealed records of this side's log on a second thread, through
// its own handle, while this thread reads the peer's log.
ConnResult<std::optional<Bytes>> exchange_device_logs(NoiseStream& stream, DeviceLogExchange& exchange,
                                                      AccountHandle& account, Deadline deadline, Bytes records,
                                                      os::Socket duplicate);

// The sender thread's work: write every record before the deadline, then
// close the handle.
ConnResult<void> send_log_thread(os::Socket socket, Bytes records, Deadline deadline);

}  // namespace pavrel
