// The relay client against a real WebSocket relay over TLS on loopback, with
// every wait on a manual clock. Every allocation of this program goes
// through the operator new below, which keeps what the program holds and
// the most it held, so that a row sees what the client held at its peak,
// however it held it.

#include "pavrel/testing/manual_clock.hpp"
#include "pavrel/core/relay/relay_client.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <numeric>
#include <optional>
#include <thread>
#include <vector>

#include "pavrel/testing/fake_account_service.hpp"
#include "pavrel/testing/fake_relay.hpp"
#include "pavrel/testing/relay_clock_watch.hpp"
#include "pavrel/testing/scripted_thread_starts.hpp"
#include "pavrel/core/os/socket.hpp"
#include "pavrel/core/relay/relay_limits.hpp"

namespace {
// Each block starts with its size, in room that keeps the caller's part
// aligned as malloc's is.
constexpr std::size_t kSizeRoom = alignof(std::max_align_t);
std::atomic<std::size_t> held_bytes{0};
std::atomic<std::size_t> most_held{0};
}  // namespace

void* operator new(std::size_t size) {
  void* block = std::malloc(size + kSizeRoom);
  if (!block) throw std::bad_alloc();
  std::memcpy(block, &size, sizeof size);
  const std::size_t now = held_bytes.fetch_add(size) + size;
  for (std::size_t most = most_held.load(); now > most && !most_held.compare_exchange_weak(most, now);) {
  }
  return static_cast<char*>(block) + kSizeRoom;
}
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  char* block = static_cast<char*>(p) - kSizeRoom;
  std::size_t size = 0;
  std::memcpy(&size, block, sizeof size);
  held_bytes.fetch_sub(size);
  std::free(block);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace pavrel::relay_client_test {
namespace {

using std::chrono::nanoseconds;
using std::chrono::seconds;
using testing::FakeRelay;

constexpr auto kWithin = std::chrono::seconds(20);

// Tickets the fake relay knows, unless the test scripts something else for
// the next calls. Can hold a call until released.
class RelayTickets final : public WebTicketSource {
 public:
  explicit RelayTickets(FakeRelay& relay) : relay_(relay) {}

  ServiceResult<Ticket> ticket(const TicketRequest&) override {
    std::unique_lock lock(mutex_);
    ++entered_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return !held_; });
    ServiceResult<Ticket> result = Ticket{relay_.issue_ticket(), relay_.base_url(), 0};
    if (!scripted_.empty()) {
      result = std::move(scripted_.front());
      scripted_.pop_front();
    }
    ++returned_;
    changed_.notify_all();
    return result;
  }

  void script(ServiceResult<Ticket> next) {
    std::lock_guard held(mutex_);
    scripted_.push_back(std::move(next));
  }
  void hold(bool held) {
    {
      std::lock_guard lock(mutex_);
      held_ = held;
    }
    changed_.notify_all();
  }
  bool wait_entered(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kWithin, [&] { return entered_ >= count; });
  }
  std::size_t returned() {
    std::lock_guard held(mutex_);
    return returned_;
  }
  std::size_t entered() {
    std::lock_guard held(mutex_);
    return entered_;
  }

 private:
  FakeRelay& relay_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<ServiceResult<Ticket>> scripted_;
  bool held_ = false;
  std::size_t entered_ = 0;
  std::size_t returned_ = 0;
};

// A web listener standing in for the host's: a listening socket on loopback
// whose connections the test accepts itself.
struct WebListener {
  os::Listener listener;
  os::SocketAddress address;

  static WebListener open() {
    const std::uint8_t loopback[4] = {127, 0, 0, 1};
    auto listener = os::Listener::bind(os::socket_address(loopback, 0));
    EXPECT_TRUE(listener.has_value());
    auto address = listener->local_address();
    EXPECT_TRUE(address.has_value());
    return WebListener{std::move(*listener), *address};
  }

  // The next connection, or nothing (said as a failure) if none came.
  std::optional<os::Socket> accept() {
    auto waiting = listener.wait_for_connection(kWithin);
    EXPECT_TRUE(waiting.has_value() && *waiting);
    if (!waiting || !*waiting) return std::nullopt;
    auto socket = listener.accept();
    EXPECT_TRUE(socket.has_value());
    if (!socket) return std::nullopt;
    return std::move(*socket);
  }
};

// A closed port: a listener opened and closed again.
os::SocketAddress nothing_listening() {
  const std::uint8_t loopback[4] = {127, 0, 0, 1};
  auto listener = os::Listener::bind(os::socket_address(loopback, 0));
  return *listener->local_address();
}

std::optional<os::Socket> connect_browser(const FakeRelay& relay) {
  const std::uint8_t loopback[4] = {127, 0, 0, 1};
  auto socket = os::Socket::connect(os::socket_address(loopback, relay.browser_port()), seconds(10));
  EXPECT_TRUE(socket.has_value());
  if (!socket) return std::nullopt;
  return std::move(*socket);
}

std::vector<std::uint8_t> read_exactly(os::Socket& socket, std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  std::size_t got = 0;
  while (got < count) {
    auto n = socket.read(std::span(bytes).subspan(got));
    if (!n || *n == 0) {
      break;
    }
    got += *n;
  }
  bytes.resize(got);
  return bytes;
}

bool reads_end(os::Socket& socket) {
  std::uint8_t byte = 0;
  auto n = socket.read(std::span(&byte, 1));
  return !n || *n == 0;
}

std::string pair_text(char fill) { return std::string(40, fill); }
std::string notice(const std::string& pair) { return R"({"pair":")" + pair + R"("})"; }

class RelayClientTest : public ::testing::Test {
 protected:
  // Starts a client on a fresh manual clock; `tickets` may hold scripted
  // answers for the first calls.
  void start(FakeRelay& relay, const os::SocketAddress& web_address, std::uint8_t random = 0,
             std::shared_ptr<RelayTickets> tickets = nullptr) {
    client_.stop();
    clock_ = std::make_shared<ManualClock>();
    tickets_ = tickets ? std::move(tickets) : std::make_shared<RelayTickets>(relay);
    RelayClientTestOptions options = watch_.options(clock_, random);
    options.trusted_certificate_pem = trusted_pem_;
    options.pair_limit = pair_limit_;
    client_ = start_relay_client(tickets_, web_address, std::move(options));
  }

  // Moves the clock by `by` once the relay thread has set `waits` waits
  // that end at that moment or later.
  void advance(nanoseconds by, std::size_t waits = 1) {
    const Clock::Instant target = clock_->now() + by;
    ASSERT_TRUE(watch_.wait_for_deadlines(target, waits));
    clock_->advance(by);
  }

  // A pair bridged by a client started here: the relay tells the client of
  // pair `tag` on its wait and a browser joins it; the host's end is the web
  // listener's next connection. Nothing, with the step that failed said,
  // if the pair never came.
  struct Bridged {
    os::Socket browser;
    os::Socket host;
  };
  std::optional<Bridged> bridge_pair(FakeRelay& relay, WebListener& web, char tag) {
    start(relay, web.address);
    if (!relay.wait_for_accepted_waits(1)) {
      ADD_FAILURE() << "the client's wait never came";
      return std::nullopt;
    }
    relay.send_on_wait(notice(pair_text(tag)));
    if (!relay.wait_for_pairs(1)) {
      ADD_FAILURE() << "the client never took pair " << tag;
      return std::nullopt;
    }
    auto browser = connect_browser(relay);
    if (!browser) return std::nullopt;
    auto host = web.accept();
    if (!host) return std::nullopt;
    return Bridged{std::move(*browser), std::move(*host)};
  }

  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  // The pairs the next client started runs at once.
  std::size_t pair_limit_ = kRelayPairLimit;
  // The only root the next client started trusts.
  std::string trusted_pem_ = testing::loopback_certificate().certificate_pem;
  testing::RelayClockWatch watch_;
  std::shared_ptr<RelayTickets> tickets_;
  RelayClient client_;
};

TEST_F(RelayClientTest, WaitsAtOnceWithTheSubProtocolAndPingsEveryMinute) {
  FakeRelay relay;
  WebListener web = WebListener::open();
  start(relay, web.address);
  ASSERT_TRUE(relay.wait_for_accepted_waits(1));
  const auto upgrades = relay.upgrades();
  ASSERT_EQ(upgrades.size(), 1u);
  EXPECT_EQ(upgrades[0].target, "/relay/wait");
  EXPECT_TRUE(upgrades[0].protocol_header.starts_with("pavrel.relay.1, t-"));
  for (std::size_t ping = 1; ping <= 3; ++ping) {
    ASSERT_TRUE(relay.wait_for_pings(ping));
    // The relay's "pong" goes out before this notice, so once the pair
    // connection arrives the client has taken the "pong" too.
    relay.send_on_wait(notice(pair_text(static_cast<char>('a' + ping))));
    ASSERT_TRUE(relay.wait_for_pairs(ping));
    if (ping < 3) {
      advance(seconds(60));
    }
  }
  EXPECT_EQ(relay.pings(), 3u);
  EXPECT_EQ(relay.waits_ended(), 0u);
}

TEST_F(RelayClientTest, NoPongDropsTheWaitAtTheNextTick) {
  for (const auto mode :
       {FakeRelay::PongMode::silent, FakeRelay::PongMode::upper_case, FakeRelay::PongMode::leading_blank}) {
    SCOPED_TRACE(static_cast<int>(mode));
    FakeRelay::Options options;
    options.pong = mode;
    FakeRelay relay(options);
    WebListener web = WebListener::open();
    start(relay, web.address);
    ASSERT_TRUE(relay.wait_for_pings(1));
    advance(seconds(60));
    ASSERT_TRUE(relay.wait_for_waits_ended(1));
    // It lasted the 60 s from its opening: the next attempt follows in 2 s.
    EXPECT_TRUE(watch_.wait_for_delay(seconds(2)));
    EXPECT_EQ(relay.pings(), 1u);
    client_.stop();
  }
}

TEST_F(RelayClientTest, EachEndOfTheWaitLeadsToItsDelayAndAFreshTicket) {
  struct Case {
    const char* name;
    std::optional<std::uint16_t> code;
    nanoseconds delay;
  };
  const std::vector<Case> cases = {
      {"4000", 4000, seconds(300)},
      {"4005", 4005, seconds(2)},
      {"another code", 4321, seconds(4)},
      {"no code", std::nullopt, seconds(4)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRelay relay;
    WebListener web = WebListener::open();
    start(relay, web.address);
    ASSERT_TRUE(relay.wait_for_accepted_waits(1));
    relay.close_wait(c.code);
    EXPECT_TRUE(watch_.wait_for_delay(c.delay));
    advance(c.delay);
    ASSERT_TRUE(relay.wait_for_accepted_waits(2));
    const auto upgrades = relay.upgrades();
    ASSERT_EQ(upgrades.size(), 2u);
    EXPECT_TRUE(upgrades[0].protocol_header != upgrades[1].protocol_header);
    client_.stop();
  }
}

TEST_F(RelayClientTest, RefusedAndUnreachableTicketsAndRelaysWaitTheirDelays) {
  struct Case {
    const char* name;
    std::function<ServiceResult<Ticket>(const FakeRelay&)> first;
    nanoseconds delay;
    bool reaches_relay;
  };
  const std::vector<Case> cases = {
      {"signed out", [](const FakeRelay&) -> ServiceResult<Ticket> { return std::unexpected(ServiceError::signed_out()); },
       seconds(300), false},
      {"stale", [](const FakeRelay&) -> ServiceResult<Ticket> { return std::unexpected(ServiceError(ServiceError::Stale{})); },
       seconds(300), false},
      {"refused",
       [](const FakeRelay&) -> ServiceResult<Ticket> {
         return std::unexpected(ServiceError(ServiceError::Refused{403, "no", "no"}));
       },
       seconds(300), false},
      {"service unreachable",
       [](const FakeRelay&) -> ServiceResult<Ticket> { return std::unexpected(ServiceError::unreachable()); }, seconds(4),
       false},
      {"ticket the relay does not know (401)",
       [](const FakeRelay& relay) -> ServiceResult<Ticket> { return Ticket{"unknown", relay.base_url(), 0}; },
       seconds(4), true},
      {"plain ws on loopback",
       [](const FakeRelay& relay) -> ServiceResult<Ticket> {
         return Ticket{"t", "ws://127.0.0.1:" + std::to_string(relay.port()) + "/relay", 0};
       },
       seconds(4), false},
      {"plain ws elsewhere",
       [](const FakeRelay&) -> ServiceResult<Ticket> { return Ticket{"t", "ws://relay.example/relay", 0}; }, seconds(4),
       false},
      {"ticket with a line break",
       [](const FakeRelay& relay) -> ServiceResult<Ticket> { return Ticket{"a\r\nb", relay.base_url(), 0}; },
       seconds(4), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRelay relay;
    WebListener web = WebListener::open();
    auto tickets = std::make_shared<RelayTickets>(relay);
    tickets->script(c.first(relay));
    start(relay, web.address, 0, tickets);
    EXPECT_TRUE(watch_.wait_for_delay(c.delay));
    EXPECT_EQ(relay.upgrades().size(), c.reaches_relay ? 1u : 0u);
    if (c.reaches_relay) {
      EXPECT_FALSE(relay.upgrades()[0].accepted);
    }
    // The next attempt, with a good ticket, waits at the relay.
    advance(c.delay);
    ASSERT_TRUE(relay.wait_for_accepted_waits(1));
    client_.stop();
  }
}

TEST_F(RelayClientTest, QuickFailuresBackOffWithJitter) {
  FakeRelay relay;
  WebListener web = WebListener::open();
  auto tickets = std::make_shared<RelayTickets>(relay);
  for (int i = 0; i < 7; ++i) {
    tickets->script(std::unexpected(ServiceError::unreachable()));
  }
  start(relay, web.address, 255, tickets);
  const std::vector<nanoseconds> bases = {seconds(4),  seconds(8),   seconds(16), seconds(32),
                                          seconds(64), seconds(120), seconds(120)};
  for (std::size_t index = 0; index < bases.size(); ++index) {
    const nanoseconds delay = bases[index] + bases[index] * 255 / 1024;
    ASSERT_TRUE(watch_.wait_for_delay(delay)) << index;
    advance(delay);
  }
  // The eighth attempt has a ticket the relay knows.
  ASSERT_TRUE(relay.wait_for_accepted_waits(1));
}

TEST_F(RelayClientTest, StopDuringADelayEndsAtOnceAndClosesEveryBridge) {
  FakeRelay relay;
  WebListener web = WebListener::open();
  auto bridged = bridge_pair(relay, web, 'a');
  ASSERT_TRUE(bridged);
  auto& [browser, host] = *bridged;
  relay.close_wait(4000);
  ASSERT_TRUE(watch_.wait_for_delay(seconds(300)));
  client_.stop();
  ASSERT_TRUE(relay.wait_for_pair_ended(0));
  EXPECT_TRUE(reads_end(host));
}

TEST_F(RelayClientTest, StopDuringABlockedTicketCallReturnsWhenTheCallDoes) {
  FakeRelay relay;
  WebListener web = WebListener::open();
  start(relay, web.address);
  tickets_->hold(true);
  ASSERT_TRUE(tickets_->wait_entered(1));
  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    client_.stop();
    stopped = true;
  });
  tickets_->hold(false);
  stopper.join();
  EXPECT_TRUE(stopped);
  EXPECT_EQ(tickets_->returned(), 1u);
}

TEST_F(RelayClientTest, BridgesBytesBothWaysInOrder) {
  FakeRelay::Options options;
  options.interleave_texts = true;
  FakeRelay relay(options);
  WebListener web = WebListener::open();
  auto bridged = bridge_pair(relay, web, 'b');
  ASSERT_TRUE(bridged);
  auto& [browser, host] = *bridged;
  EXPECT_EQ(relay.pairs()[0].pair, pair_text('b'));
  const auto upgrades = relay.upgrades();
  ASSERT_EQ(upgrades.size(), 2u);
  EXPECT_EQ(upgrades[1].target, "/relay/pair/" + pair_text('b'));
  EXPECT_TRUE(upgrades[0].protocol_header != upgrades[1].protocol_header);

  // Host to browser: a burst, carried in messages of at most 64 KiB.
  std::vector<std::uint8_t> burst(200'000);
  std::iota(burst.begin(), burst.end(), std::uint8_t{0});
  for (std::size_t i = 0; i < burst.size(); i += 7) burst[i] = static_cast<std::uint8_t>(i >> 8);
  ASSERT_TRUE(host.write_all(burst).has_value());
  EXPECT_EQ(read_exactly(browser, burst.size()), burst);
  ASSERT_TRUE(relay.wait_for_bytes_from_host(0, burst.size()));
  const auto carried = relay.pairs()[0].from_host;
  for (const std::size_t size : carried) {
    EXPECT_LE(size, kBridgeChunk);
  }

  // Browser to host, with texts between the binary messages dropped.
  std::vector<std::uint8_t> request(100'000);
  std::iota(request.begin(), request.end(), std::uint8_t{3});
  ASSERT_TRUE(browser.write_all(request).has_value());
  EXPECT_EQ(read_exactly(host, request.size()), request);

  // The browser's side closing reaches the host session as the end of its
  // input.
  ASSERT_TRUE(browser.shutdown_both().has_value());
  EXPECT_TRUE(reads_end(host));
  ASSERT_TRUE(relay.wait_for_pair_ended(0));
}

// The relay's messages reach the host a piece at a time, whatever their
// length: binary ones whole and in order, texts passed over whole, through
// a buffer of the bridge's own size.
TEST_F(RelayClientTest, MessagesLongerThanTheBridgesBufferGoThroughWhole) {
  FakeRelay::Options options;
  options.interleave_texts = true;
  options.interleaved_text = std::string(3 * kBridgePiece + 5, 't');
  options.browser_message_bytes = 4 * kBridgePiece + 3;
  FakeRelay relay(options);
  WebListener web = WebListener::open();
  auto bridged = bridge_pair(relay, web, 'e');
  ASSERT_TRUE(bridged);
  auto& [browser, host] = *bridged;

  std::vector<std::uint8_t> request(3 * options.browser_message_bytes + 17);
  for (std::size_t i = 0; i < request.size(); ++i) request[i] = static_cast<std::uint8_t>(i * 131 + (i >> 11));
  ASSERT_TRUE(browser.write_all(request).has_value());
  ASSERT_TRUE(browser.shutdown_both().has_value());
  EXPECT_EQ(read_exactly(host, request.size()), request);
  EXPECT_TRUE(reads_end(host));
  ASSERT_TRUE(relay.wait_for_pair_ended(0));
}

// The pool's ticket workers start through the thread start seam: when the
// system refuses one, those started are stopped and joined and the relay
// thread ends, as one whose runtime could not be built does (this computer
// is then out of the web's reach until sharing starts again); stopping the
// client returns.
TEST_F(RelayClientTest, ATicketWorkerRefusedEndsTheRelayThread) {
  for (const std::size_t after : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
    SCOPED_TRACE(after);
    FakeRelay relay;
    WebListener web = WebListener::open();
    testing::ScriptedThreadStarts starts;
    starts.refuse_next(after);
    start(relay, web.address);
    EXPECT_TRUE(starts.wait_running(0)) << starts.running() << " threads of the relay client still run";
    EXPECT_EQ(starts.refused(), 1u);
    EXPECT_EQ(starts.starts(), after + 1);
    client_.stop();
    EXPECT_TRUE(relay.upgrades().empty());
  }
}

TEST_F(RelayClientTest, TheHostClosingSendsAClosingHandshake) {
  FakeRelay relay;
  WebListener web = WebListener::open();
  auto bridged = bridge_pair(relay, web, 'c');
  ASSERT_TRUE(bridged);
  auto& [browser, host] = *bridged;
  host.close();
  ASSERT_TRUE(relay.wait_for_pair_ended(0));
  EXPECT_TRUE(relay.pairs()[0].host_sent_close);
  EXPECT_TRUE(reads_end(browser));
}

TEST_F(RelayClientTest, OnlyValidNoticesStartPairsAndTwoRunSideBySide) {
  FakeRelay relay;
  WebListener web = WebListener::open();
  start(relay, web.address);
  ASSERT_TRUE(relay.wait_for_accepted_waits(1));
  relay.send_on_wait(notice(std::string(39, 'd')));
  relay.send_on_wait(notice(std::string(41, 'd')));
  relay.send_on_wait(notice(std::string(39, 'd') + "g"));
  relay.send_on_wait("PONG");
  relay.send_on_wait(notice(pair_text('e')));
  relay.send_on_wait(notice(pair_text('f')));
  ASSERT_TRUE(relay.wait_for_pairs(2));
  auto first_browser = connect_browser(relay);
  auto second_browser = connect_browser(relay);
  auto first_host = web.accept();
  auto second_host = web.accept();
  ASSERT_TRUE(first_browser && second_browser && first_host && second_host);
  // Both bridges carry bytes at the same time.
  const std::vector<std::uint8_t> hello = {1, 2, 3};
  ASSERT_TRUE(first_host->write_all(hello).has_value());
  ASSERT_TRUE(second_host->write_all(hello).has_value());
  ASSERT_TRUE(relay.wait_for_bytes_from_host(0, 3));
  ASSERT_TRUE(relay.wait_for_bytes_from_host(1, 3));
  std::vector<std::string> pairs;
  for (const auto& record : relay.pairs()) {
    pairs.push_back(record.pair);
  }
  std::sort(pairs.begin(), pairs.end());
  EXPECT_EQ(pairs, (std::vector<std::string>{pair_text('e'), pair_text('f')}));
  // The waiting connection itself went on unharmed.
  EXPECT_EQ(relay.waits_ended(), 0u);
}

TEST_F(RelayClientTest, WithoutGoWithin35SecondsNoLoopbackConnectionIsMade) {
  struct Case {
    const char* name;
    FakeRelay::Options options;
  };
  FakeRelay::Options never;
  never.before_go = {{false, "go"}, {false, R"({"state":"gone"})"}};
  never.send_go = false;
  FakeRelay::Options binary;
  binary.go_as_binary = true;
  const std::vector<Case> cases = {{"never go", never}, {"go as binary", binary}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRelay relay(c.options);
    WebListener web = WebListener::open();
    start(relay, web.address);
    ASSERT_TRUE(relay.wait_for_accepted_waits(1));
    relay.send_on_wait(notice(pair_text('1')));
    ASSERT_TRUE(relay.wait_for_pairs(1));
    // The limits of both openings, the first ping tick and the wait for go.
    advance(kRelayOpenLimit, 4);
    ASSERT_TRUE(relay.wait_for_pair_ended(0));
    auto waiting = web.listener.wait_for_connection(std::chrono::milliseconds(0));
    ASSERT_TRUE(waiting.has_value());
    EXPECT_FALSE(*waiting);
    client_.stop();
  }
}

// Notices past the limit of pairs running at once start nothing, not even a
// ticket call; a pair that ends gives its place back. The web listener's
// place is closed, so that each pair ends right after its "go", and ticket
// calls are held while the notices come: a pair started for the third
// notice would ask for its ticket before the next wait does, and a stop
// waits for the calls under way.
TEST_F(RelayClientTest, NoticesPastThePairLimitStartNothing) {
  FakeRelay relay;
  pair_limit_ = 2;
  start(relay, nothing_listening());
  ASSERT_TRUE(relay.wait_for_accepted_waits(1));
  tickets_->hold(true);
  for (const char tag : {'a', 'b', 'c'}) relay.send_on_wait(notice(pair_text(tag)));
  relay.close_wait(4005);
  EXPECT_TRUE(watch_.wait_for_delay(seconds(2)));
  advance(seconds(2));
  // The first wait's, the two pairs' and the next wait's.
  ASSERT_TRUE(tickets_->wait_entered(4));
  tickets_->hold(false);
  ASSERT_TRUE(relay.wait_for_accepted_waits(2));
  ASSERT_TRUE(relay.wait_for_pairs(2));
  ASSERT_TRUE(relay.wait_for_pair_ended(0));
  ASSERT_TRUE(relay.wait_for_pair_ended(1));

  relay.send_on_wait(notice(pair_text('d')));
  ASSERT_TRUE(relay.wait_for_pairs(3)) << "an ended pair kept its place";
  ASSERT_TRUE(relay.wait_for_pair_ended(2));
  client_.stop();
  EXPECT_EQ(tickets_->entered(), 5u);
  std::vector<std::string> pairs;
  for (const auto& record : relay.pairs()) pairs.push_back(record.pair);
  std::sort(pairs.begin(), pairs.end());
  EXPECT_EQ(pairs, (std::vector<std::string>{pair_text('a'), pair_text('b'), pair_text('d')}));
}

// What the program holds from now on beyond what it holds now, at its most:
// the count starts again here.
class HeldFromHere {
 public:
  HeldFromHere() : start_(held_bytes.load()) { most_held.store(start_); }
  [[nodiscard]] std::size_t most() const {
    const std::size_t most = most_held.load();
    return most > start_ ? most - start_ : 0;
  }

 private:
  std::size_t start_;
};

// What comes before "go" is dropped, whatever its length, a piece at a time,
// and the pair goes on to its bridge: binary messages of several MiB, texts
// past the longest go that hold "go" at their end (a text held whole would
// be taken for the go), and a go of exactly the longest length. Only the
// browser's bytes after go reach the host: a message before go that got
// through, or a text before go taken for it (the binary after it would be
// carried), would come first. Meanwhile the program holds no more than the
// pair's piece before go and its bridge's buffers after, with room for the
// rest of the client, far below one of those messages: a pair that read
// each message whole before dropping it would hold megabytes.
TEST_F(RelayClientTest, MessagesBeforeGoAreDroppedAPieceAtATimeWhateverTheirLength) {
  using Message = FakeRelay::Options::Message;
  const std::string go = FakeRelay::Options{}.go_text;
  const auto ending_in_go = [](std::size_t size) { return std::string(size - 4, ' ') + "\"go\""; };
  const Message binary{true, std::string(5u * 1024 * 1024, 'b')};
  const Message just_past{false, ending_in_go(kGoTextLimit + 1)};
  const Message far_past{false, ending_in_go(3u * 1024 * 1024)};
  const Message carried_if_ready{true, "sent before go"};
  // The pair's piece before go, its bridge's buffers after, and room for the
  // rest (the client's wait and runtime, the relay's own buffers): about
  // 600 KB are held in all.
  constexpr std::size_t kHeldAtMost = kGoTextLimit + kBridgePiece + kBridgeChunk + 512 * 1024;
  struct Case {
    const char* name;
    std::vector<Message> before_go;
    std::string go_text;
  };
  const std::vector<Case> cases = {
      {"a binary of several MiB", {binary, binary}, go},
      {"texts past the longest go", {just_past, carried_if_ready, far_past, carried_if_ready}, go},
      {"a go of the longest length after both", {binary, just_past, carried_if_ready}, ending_in_go(kGoTextLimit)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRelay::Options options;
    options.before_go = c.before_go;
    options.go_text = c.go_text;
    FakeRelay relay(options);
    WebListener web = WebListener::open();
    // The relay's own copies of the messages are made by now.
    const HeldFromHere held;
    auto bridged = bridge_pair(relay, web, '3');
    ASSERT_TRUE(bridged);
    auto& [browser, host] = *bridged;
    const std::vector<std::uint8_t> request = {'a', 'f', 't', 'e', 'r', ' ', 'g', 'o'};
    ASSERT_TRUE(browser.write_all(request).has_value());
    EXPECT_EQ(read_exactly(host, request.size()), request);
    const std::size_t most = held.most();
    EXPECT_LE(most, kHeldAtMost) << "the program held " << most << " bytes more while the pair read what came "
                                 << "before its go";
    client_.stop();
  }
}

TEST_F(RelayClientTest, NothingListeningReleasesThePairAtOnce) {
  FakeRelay relay;
  start(relay, nothing_listening());
  ASSERT_TRUE(relay.wait_for_accepted_waits(1));
  relay.send_on_wait(notice(pair_text('2')));
  ASSERT_TRUE(relay.wait_for_pair_ended(0));
}


// How an opening of the connection to the relay ends, one case per way,
// as the client's attempts show it: a relay reached by its address or its
// name takes the wait; every failure (a refusal of any status, a relay
// whose certificate or name does not hold, nothing listening) is dropped
// and waits the first back-off, and no ticket reaches a relay whose TLS or
// name does not hold. The cases of bad tickets and URLs are in
// RefusedAndUnreachableTicketsAndRelaysWaitTheirDelays.
TEST_F(RelayClientTest, EachWayAnOpeningEndsLeadsToTheWaitOrTheBackOff) {
  const auto stranger = testing::make_test_certificate({"localhost"}, {"127.0.0.1"});
  const auto elsewhere = testing::make_test_certificate({"relay.example"}, {});
  FakeRelay::Options forbidding;
  forbidding.refusal_status = 403;
  FakeRelay::Options failing;
  failing.refusal_status = 500;
  FakeRelay::Options misnamed;
  misnamed.certificate_pem = elsewhere.certificate_pem;
  misnamed.key_pem = elsewhere.key_pem;
  const auto issued = [](FakeRelay& relay) { return relay.issue_ticket(); };
  const auto never_issued = [](FakeRelay&) { return std::string("t-0"); };
  const auto at_address = [](const FakeRelay& relay) { return relay.base_url(); };

  struct Case {
    const char* name;
    FakeRelay::Options relay;
    std::function<std::string(const FakeRelay&)> url;  // the ticket's relay
    std::function<std::string(FakeRelay&)> ticket;
    std::string trusted_pem;
    bool waits;
    std::size_t upgrades;  // upgrade requests the relay sees
  };
  const std::string loopback_pem = testing::loopback_certificate().certificate_pem;
  const std::vector<Case> cases = {
      {"by its address", {}, at_address, issued, loopback_pem, true, 1},
      {"by its name", {},
       [](const FakeRelay& relay) { return "wss://localhost:" + std::to_string(relay.port()) + "/relay"; }, issued,
       loopback_pem, true, 1},
      {"another refusal (403)", forbidding, at_address, never_issued, loopback_pem, false, 1},
      {"a failing relay (500)", failing, at_address, never_issued, loopback_pem, false, 1},
      {"a certificate not trusted", {}, at_address, issued, stranger.certificate_pem, false, 0},
      {"a certificate for another name", misnamed, at_address, issued, elsewhere.certificate_pem, false, 0},
      {"nothing listening", {},
       [](const FakeRelay&) {
         return "wss://127.0.0.1:" + std::to_string(os::ip_and_port(nothing_listening())->port) + "/relay";
       },
       issued, loopback_pem, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRelay relay(c.relay);
    WebListener web = WebListener::open();
    auto tickets = std::make_shared<RelayTickets>(relay);
    tickets->script(Ticket{c.ticket(relay), c.url(relay), 0});
    trusted_pem_ = c.trusted_pem;
    start(relay, web.address, 0, tickets);
    if (c.waits) {
      ASSERT_TRUE(relay.wait_for_accepted_waits(1));
    } else {
      EXPECT_TRUE(watch_.wait_for_delay(seconds(4)));
    }
    const auto upgrades = relay.upgrades();
    ASSERT_EQ(upgrades.size(), c.upgrades);
    if (!upgrades.empty()) {
      EXPECT_EQ(upgrades[0].target, "/relay/wait");
      EXPECT_EQ(upgrades[0].accepted, c.waits);
    }
    client_.stop();
  }
}

// A relay that takes the connection and never answers: 35 s on the clock
// end the opening, which then waits the first back-off.
TEST_F(RelayClientTest, AnOpeningThatStallsEndsAfter35Seconds) {
  FakeRelay relay;
  WebListener web = WebListener::open();
  WebListener silent = WebListener::open();
  auto tickets = std::make_shared<RelayTickets>(relay);
  tickets->script(Ticket{"t-0", "wss://127.0.0.1:" + std::to_string(os::ip_and_port(silent.address)->port) + "/relay", 0});
  start(relay, web.address, 0, tickets);
  advance(kRelayOpenLimit);
  EXPECT_TRUE(watch_.wait_for_delay(seconds(4)));
  // The next attempt, with a ticket of the relay's own, waits there.
  advance(seconds(4));
  ASSERT_TRUE(relay.wait_for_accepted_waits(1));
}

}  // namespace
}  // namespace pavrel::relay_client_test
