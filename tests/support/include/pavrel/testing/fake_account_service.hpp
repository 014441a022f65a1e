#pragma once
// A real account service for tests: HTTPS on 127.0.0.1 with a certificate
// made for the test program, every endpoint of the service with state of
// its own (codes, sessions bound to registered devices, the account log,
// join requests, last-seen times and reach, tickets, resets), a manual
// clock, a record of every request, scripted faults per endpoint and hooks
// that tamper with what a join carries. Nothing it does is printed: the
// codes and tokens it hands out are read by the test through its methods.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pavrel/proto/account_entry.hpp"
#include "pavrel/proto/account_log.hpp"

namespace pavrel::testing {

// A self-signed certificate and its EC key, as PEM.
struct TestCertificate {
  std::string certificate_pem;
  std::string key_pem;
};

// A new certificate for the given DNS names and IP addresses.
TestCertificate make_test_certificate(const std::vector<std::string>& dns_names,
                                      const std::vector<std::string>& ip_addresses);
// The one certificate of this test program for "localhost" and 127.0.0.1.
const TestCertificate& loopback_certificate();

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// One request exactly as it arrived.
struct RecordedRequest {
  std::string method;
  std::string target;  // path and query
  HeaderList headers;  // names as sent, in order
  std::string body;

  // The first header of that name, compared without regard to case.
  [[nodiscard]] std::optional<std::string> header(std::string_view name) const;
  [[nodiscard]] std::size_t header_count(std::string_view name) const;
};

// What the fake does instead of (or before) its own answer to one request.
struct Fault {
  enum class Kind {
    reply,    // answer with status, headers and body as given
    hold,     // keep the request until release_held, then answer normally
    trickle,  // announce body_size bytes and send one every few milliseconds
    raw,      // write body as it is (status line, headers and all), then close
  };
  Kind kind = Kind::reply;
  std::uint16_t status = 200;
  HeaderList headers;
  std::string body;
  std::size_t body_size = 0;

  static Fault reply(std::uint16_t status, std::string body, HeaderList headers = {}) {
    return Fault{Kind::reply, status, std::move(headers), std::move(body), 0};
  }
  static Fault hold() { return Fault{Kind::hold, 0, {}, {}, 0}; }
  static Fault trickle(std::size_t size) { return Fault{Kind::trickle, 200, {}, {}, size}; }
  static Fault raw(std::string bytes) { return Fault{Kind::raw, 0, {}, std::move(bytes), 0}; }
};

class FakeAccountService {
 public:
  struct Options {
    TestCertificate certificate = loopback_certificate();
    std::string relay_url = "wss://relay.test/host";
    std::uint64_t start_time = 1'700'000'000;
    std::uint64_t join_lifetime = 600;    // seconds until an open join lapses
    std::uint64_t reset_delay = 86'400;   // seconds until a scheduled reset
    bool plain_http = false;              // HTTP without TLS, as a local test service may be
  };

  // Listens on 127.0.0.1 at a free port; a fake that cannot listen ends the
  // test program.
  explicit FakeAccountService(Options options);
  FakeAccountService() : FakeAccountService(Options{}) {}
  ~FakeAccountService();
  FakeAccountService(const FakeAccountService&) = delete;
  FakeAccountService& operator=(const FakeAccountService&) = delete;

  // "https://127.0.0.1:PORT" ("http://" for plain HTTP).
  [[nodiscard]] std::string base_url() const;
  [[nodiscard]] std::uint16_t port() const;

  // Every request so far, in the order they arrived.
  [[nodiscard]] std::vector<RecordedRequest> requests() const;
  void clear_requests();
  // Waits until at least `count` requests have arrived; false at the deadline.
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds within = std::chrono::seconds(10)) const;
  // The same for the requests whose target (path and query) begins with
  // `prefix`, such as one endpoint's.
  bool wait_for_requests(std::string_view prefix, std::size_t count,
                         std::chrono::milliseconds within = std::chrono::seconds(10)) const;

  // The next request to `method` and `path` (without query) meets the fault;
  // several faults for one endpoint are met in order.
  void script(std::string method, std::string path, Fault fault);
  // Lets every request held so far go on; a later hold waits again.
  void release_held();

  // The code most recently sent to the address.
  [[nodiscard]] std::optional<std::string> code_for(std::string_view email) const;
  // Every session token handed out so far, for checking that none leaks.
  [[nodiscard]] std::vector<std::string> tokens() const;
  [[nodiscard]] std::vector<std::string> codes() const;
  // The account of the address: its log, its marketing choice.
  [[nodiscard]] AccountLog log_of(std::string_view email) const;
  [[nodiscard]] std::optional<bool> marketing_of(std::string_view email) const;
  // Starts an account with a log, as if an earlier computer had made it.
  void seed_account(std::string_view email, AccountLog log);

  // The fake's clock in seconds since 1970; advancing it lets joins lapse
  // and carries out resets that are due.
  [[nodiscard]] std::uint64_t now() const;
  void advance(std::uint64_t seconds);
  void set_relay_url(std::string url);
  // Where the tickets it hands out come from, so that a fake relay takes
  // them; empty for random texts that no relay knows.
  void set_ticket_issuer(std::function<std::string()> issuer);

  // Tamper hooks, each for the next value of its kind that arrives.
  void tamper_next_commitment();
  void tamper_next_nonce();
  void tamper_newcomer_keys();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace pavrel::testing
