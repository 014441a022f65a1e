#include "pavrel/testing/writer_queues.hpp"
#include "pavrel/testing/host_harness.hpp"

#include <gtest/gtest.h>

#include "pavrel/core/os/socket.hpp"
#include "pavrel/testing/noise_peers.hpp"

namespace pavrel::testing {
namespace {

using namespace std::chrono_literals;

// Any port the system gives, except the one the program uses, so that
// parallel runs and a running Pavrel never collide.
std::uint16_t free_first_port() {
  for (int attempt = 0; attempt < 20; ++attempt) {
    auto probe = os::Listener::open_any(os::ListenFamily::ipv4, 0);
    if (!probe) continue;
    auto port = probe->local_port();
    if (port && *port != 0 && (*port < 47900 || *port > 47910) && *port < 65000) return *port;
  }
  return 40000;
}

}  // namespace

AccountLog harness_log() {
  const DeviceIdentity root = identity(kRootComputer);
  AccountLog log = AccountLog::new_root("account", root, "root", "windows", 1'700'000'000);
  (void)log.apply(
      log.sign_add(root, Member::from_identity(identity(kHostComputer), "Desk", "windows"), 1'700'000'001));
  (void)log.apply(
      log.sign_add(root, Member::from_identity(identity(kFirstViewer), "Viewer", "windows"), 1'700'000'002));
  (void)log.apply(
      log.sign_add(root, Member::from_identity(identity(kSecondViewer), "Other", "windows"), 1'700'000'003));
  return log;
}

HostHarness::HostHarness(std::shared_ptr<const Clock> c)
    : clock(std::move(c)),
      platform(std::make_shared<ScriptedPlatform>(clock, "Desk", "desk-id")),
      account(handle_for(identity(kHostComputer), harness_log())) {
  options.activity = recorder.callback();
  options.clock = clock;
}

HostHarness::~HostHarness() { server.reset(); }

void HostHarness::start(bool with_web) {
  auto listeners = bind_host_listener(free_first_port());
  ASSERT_TRUE(listeners.has_value()) << listeners.error().message();
  port_ = listeners->port();
  ASSERT_NE(port_, 0);
  if (with_web) {
    listeners = std::move(*listeners).add_web_listener();
    ASSERT_TRUE(listeners.has_value()) << listeners.error().message();
    const auto web = listeners->web_address();
    ASSERT_TRUE(web.has_value());
    web_port_ = os::ip_and_port(*web)->port;
  }
  server.emplace(start_host_server(std::move(*listeners), account, platform, options));
}

ConnResult<std::unique_ptr<TestViewer>> TestViewer::connect(const Address& address, std::uint8_t computer,
                                                            Platform platform) {
  auto account = handle_for(identity(computer), harness_log());
  PeerOptions options;
  options.name = computer == kFirstViewer ? "Viewer" : "Other";
  options.id = options.name + "-id";
  options.session_timeout = kPatience;
  options.platform = platform;
  auto session = Session::open(address, *account, options);
  if (!session) return std::unexpected(std::move(session.error()));
  Hello hello = session->host_hello();
  auto running = std::move(*session).start_writer(pavrel::testing::kNoWriterBound);
  if (!running) return std::unexpected(std::move(running.error()));
  std::unique_ptr<TestViewer> viewer(new TestViewer(std::move(*running), std::move(hello)));
  viewer->account_ = std::move(account);
  return viewer;
}

std::unique_ptr<TestViewer> connect_viewer(const HostHarness& host, std::uint8_t computer) {
  auto viewer = TestViewer::connect(host.address(), computer);
  EXPECT_TRUE(viewer.has_value()) << viewer.error().message();
  return viewer ? std::move(*viewer) : nullptr;
}

TestViewer::TestViewer(RunningSession running, Hello host_hello)
    : running_(std::move(running)), host_hello_(std::move(host_hello)) {
  reader_ = std::thread(read_all, &running_, shared_);
}

TestViewer::~TestViewer() {
  // The writer's close shuts the connection both ways, which ends the read.
  (void)running_.writer.send(WriterItem::Close{});
  if (reader_.joinable()) reader_.join();
}

void TestViewer::read_all(RunningSession* running, std::shared_ptr<Shared> shared) {
  for (;;) {
    auto frame = read_frame(running->reader, running->buffer);
    if (!frame) break;
    auto incoming = decode_incoming(frame->kind, frame->payload);
    if (!incoming) continue;
    if (const auto* video = incoming->get_if<Incoming::Video>()) {
      const ControlMessage ack = ControlMessage::FrameAck{video->packet.stream_id, video->packet.pts_micros};
      bool held_back = false;
      {
        std::lock_guard held(shared->mutex);
        shared->video.push_back(Video{video->packet.stream_id, video->packet.pts_micros, video->packet.key_frame,
                                      frame->payload.size()});
        if (shared->hold_acks) {
          shared->held_acks.push_back(ack);
          held_back = true;
        }
        shared->changed.notify_all();
      }
      if (!held_back) {
        (void)running->writer.send(WriterItem::Frame{encode_frame(FrameKind::Control, encode_control_message(ack))});
      }
      continue;
    }
    if (const auto* sound = incoming->get_if<Incoming::Sound>()) {
      std::lock_guard held(shared->mutex);
      shared->sounds.push_back(sound->packet);
      shared->changed.notify_all();
      continue;
    }
    if (const auto* data = incoming->get_if<Incoming::FileData>()) {
      std::lock_guard held(shared->mutex);
      shared->file_bytes.insert(shared->file_bytes.end(), data->bytes.begin(), data->bytes.end());
      continue;
    }
    if (const auto* control = incoming->get_if<Incoming::Control>()) {
      std::lock_guard held(shared->mutex);
      shared->all.push_back(control->message);
      shared->changed.notify_all();
    }
  }
  std::lock_guard held(shared->mutex);
  shared->closed = true;
  shared->changed.notify_all();
}

bool TestViewer::send(const ControlMessage& message) {
  return running_.writer.send(WriterItem::Frame{encode_frame(FrameKind::Control, encode_control_message(message))});
}

bool TestViewer::send_file_data(std::span<const std::uint8_t> bytes) {
  return running_.writer.send(WriterItem::Frame{encode_frame(FrameKind::FileData, bytes)});
}

std::optional<ControlMessage> TestViewer::wait_for(const std::function<bool(const ControlMessage&)>& wanted) {
  std::unique_lock held(shared_->mutex);
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  for (;;) {
    while (shared_->taken < shared_->all.size()) {
      const ControlMessage& next = shared_->all[shared_->taken++];
      if (wanted(next)) return next;
    }
    if (shared_->closed) return std::nullopt;
    if (shared_->changed.wait_until(held, deadline) == std::cv_status::timeout &&
        shared_->taken == shared_->all.size()) {
      return std::nullopt;
    }
  }
}

bool TestViewer::wait_closed() {
  std::unique_lock held(shared_->mutex);
  return shared_->changed.wait_for(held, kPatience, [&] { return shared_->closed; });
}

bool TestViewer::wait_sounds(std::size_t n) {
  std::unique_lock held(shared_->mutex);
  return shared_->changed.wait_for(held, kPatience, [&] { return shared_->sounds.size() >= n || shared_->closed; }) &&
         shared_->sounds.size() >= n;
}

std::vector<SoundPacket> TestViewer::sounds() const {
  std::lock_guard held(shared_->mutex);
  return shared_->sounds;
}

std::vector<ControlMessage> TestViewer::received() const {
  std::lock_guard held(shared_->mutex);
  return shared_->all;
}

void TestViewer::hold_acks() {
  std::lock_guard held(shared_->mutex);
  shared_->hold_acks = true;
}

void TestViewer::release_acks() {
  std::vector<ControlMessage> acks;
  {
    std::lock_guard held(shared_->mutex);
    acks.swap(shared_->held_acks);
  }
  for (const auto& ack : acks) (void)send(ack);
}

bool TestViewer::wait_video(std::size_t n) {
  std::unique_lock held(shared_->mutex);
  return shared_->changed.wait_for(held, kPatience, [&] { return shared_->video.size() >= n; });
}

std::vector<TestViewer::Video> TestViewer::video() const {
  std::lock_guard held(shared_->mutex);
  return shared_->video;
}

Bytes TestViewer::file_bytes() const {
  std::lock_guard held(shared_->mutex);
  return shared_->file_bytes;
}

}  // namespace pavrel::testing
