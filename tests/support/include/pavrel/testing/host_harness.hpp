#pragma once
// The end-to-end harness of the host: a real HostServer on 127.0.0.1 (its
// first port chosen free at run time), the scripted platform, an account of
// a root, the host and two viewers, the activity recorder; and viewers that
// are the viewer's own Session with a reading thread that answers every
// video packet with frameAck (at once, or when the test lets the held ones
// go) and lets the test wait for messages and video.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "pavrel/core/host/host_server.hpp"
#include "pavrel/core/channel/session.hpp"
#include "pavrel/proto/account_handle.hpp"
#include "pavrel/proto/account_log.hpp"
#include "pavrel/testing/activity_recorder.hpp"
#include "pavrel/testing/patience.hpp"
#include "pavrel/testing/scripted_platform.hpp"

namespace pavrel::testing {

inline constexpr std::uint8_t kFirstViewer = 1;
inline constexpr std::uint8_t kHostComputer = 2;
inline constexpr std::uint8_t kRootComputer = 3;
inline constexpr std::uint8_t kSecondViewer = 4;

// The account: root, the host "Desk" and the viewers "Viewer" and "Other".
AccountLog harness_log();

class HostHarness {
 public:
  // Stop's wait is measured on the clock (the sessions' ticks too).
  explicit HostHarness(std::shared_ptr<const Clock> clock = system_clock());
  ~HostHarness();

  // Binds on a port that was free a moment ago (and, when asked, the web
  // listener) and starts the server with the options as the test left them.
  void start(bool with_web = false);
  [[nodiscard]] Address address() const { return Address{"127.0.0.1", port_}; }
  // The web listener's address; port 0 without one.
  [[nodiscard]] Address web_address() const { return Address{"127.0.0.1", web_port_}; }

  std::shared_ptr<const Clock> clock;
  std::shared_ptr<ScriptedPlatform> platform;
  ActivityRecorder recorder;
  HostOptions options;
  std::shared_ptr<AccountHandle> account;
  std::optional<HostServer> server;

 private:
  std::uint16_t port_ = 0;
  std::uint16_t web_port_ = 0;
};

class TestViewer {
 public:
  // Session::open, then start_writer; the reading thread runs until the
  // connection ends.
  static ConnResult<std::unique_ptr<TestViewer>> connect(const Address& address,
                                                         std::uint8_t computer = kFirstViewer,
                                                         Platform platform = Platform::windows);
  // Says goodbye when still connected and waits for the reading thread.
  ~TestViewer();

  [[nodiscard]] const Hello& host_hello() const { return host_hello_; }
  // Queued for the writer; false once the writer has ended.
  bool send(const ControlMessage& message);
  // One FileData frame of an accepted offer.
  bool send_file_data(std::span<const std::uint8_t> bytes);

  // The first control message not yet taken that satisfies the test; taken
  // from the queue with the ones before it. Nothing when the connection
  // ended or the patience ran out first.
  std::optional<ControlMessage> wait_for(const std::function<bool(const ControlMessage&)>& wanted);
  template <class V>
  std::optional<V> wait_for() {
    auto got = wait_for([](const ControlMessage& m) { return m.is<V>(); });
    if (!got) return std::nullopt;
    return *got->template get_if<V>();
  }
  // Waits until the host has ended the connection; gives whether it did.
  bool wait_closed();
  // Every control message received so far, taken or not.
  std::vector<ControlMessage> received() const;
  // Waits until n sound packets have come in all; gives whether they have.
  bool wait_sounds(std::size_t n);
  // Every sound packet received so far.
  std::vector<SoundPacket> sounds() const;

  // One video packet as it arrived.
  struct Video {
    std::uint32_t stream_id = 0;
    std::uint64_t pts = 0;
    bool key_frame = false;
    std::size_t bytes = 0;  // the packet's payload, without the frame header
  };
  // From now on acknowledgements wait until release_acks.
  void hold_acks();
  // Sends the held acknowledgements, oldest first; later ones are held too.
  void release_acks();
  // Waits until n video packets have arrived; gives whether they did.
  bool wait_video(std::size_t n);
  std::vector<Video> video() const;
  // Every FileData payload received so far, joined in order.
  Bytes file_bytes() const;

 private:
  struct Shared {
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<ControlMessage> all;
    std::vector<SoundPacket> sounds;
    std::size_t taken = 0;
    bool closed = false;
    std::vector<Video> video;
    bool hold_acks = false;
    std::vector<ControlMessage> held_acks;
    Bytes file_bytes;
  };
  TestViewer(RunningSession running, Hello host_hello);
  static void read_all(RunningSession* running, std::shared_ptr<Shared> shared);

  std::shared_ptr<AccountHandle> account_;
  RunningSession running_;
  Hello host_hello_;
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  std::thread reader_;
};

// A viewer connected to the host's listener; when it can't connect, the test
// fails with the reason and gets none.
std::unique_ptr<TestViewer> connect_viewer(const HostHarness& host, std::uint8_t computer = kFirstViewer);

}  // namespace pavrel::testing
