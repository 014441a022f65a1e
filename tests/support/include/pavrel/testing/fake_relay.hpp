#pragma once
// A real relay for tests: WebSocket over TLS on 127.0.0.1 with the test
// program's loopback certificate. It takes an upgrade only with the relay's
// sub-protocol and a ticket it issued and has not seen before (401, or the
// status it is told, otherwise). On "/wait" it answers "ping" as told, and sends notices and
// closes when the test says; on "/pair/{pair}" it sends its scripted texts
// and "go" (or not), then carries one connection accepted on its "browser
// port" as binary messages. It records everything and prints nothing:
// tickets are read through its methods only.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pavrel::testing {

class FakeRelay {
 public:
  enum class PongMode { answer, silent, upper_case, leading_blank };
  struct Options {
    PongMode pong = PongMode::answer;
    // Messages sent on a pair connection before "go" (or instead of it),
    // in order.
    struct Message {
      bool binary = false;
      std::string bytes;
    };
    std::vector<Message> before_go;
    bool send_go = true;
    // The "go" it sends.
    std::string go_text = R"({"state":"go"})";
    // Sends "go" as a binary message instead of a text.
    bool go_as_binary = false;
    // Sends a text between the binary messages carried to the host.
    bool interleave_texts = false;
    // That text: a short note unless set.
    std::string interleaved_text = R"({"note":"dropped"})";
    // The browser's bytes go to the host in binary messages of this many
    // bytes (the last, when the browser ends, may be shorter); 0: each read
    // of the browser's connection is one message.
    std::size_t browser_message_bytes = 0;
    // The HTTP status of the answer to an upgrade it does not take.
    unsigned refusal_status = 401;
    // The certificate and key it serves; empty for the test program's
    // loopback certificate.
    std::string certificate_pem;
    std::string key_pem;
  };

  // What happened on one accepted connection to "/pair/...".
  struct PairRecord {
    std::string pair;
    // The sizes of the binary messages from the host, in order.
    std::vector<std::size_t> from_host;
    bool browser_connected = false;
    // The host closed with a closing handshake, or the connection ended.
    bool host_sent_close = false;
    bool ended = false;
  };

  // One upgrade request as it arrived.
  struct Upgrade {
    std::string target;
    std::string protocol_header;
    bool accepted = false;
  };

  explicit FakeRelay(Options options);
  FakeRelay() : FakeRelay(Options{}) {}
  ~FakeRelay();
  FakeRelay(const FakeRelay&) = delete;
  FakeRelay& operator=(const FakeRelay&) = delete;

  // "wss://127.0.0.1:PORT/relay": the base URL a ticket names.
  [[nodiscard]] std::string base_url() const;
  [[nodiscard]] std::uint16_t port() const;
  [[nodiscard]] std::uint16_t browser_port() const;
  // A ticket this relay takes once.
  std::string issue_ticket();

  // Sends a text on the latest waiting connection.
  void send_on_wait(const std::string& text);
  // Closes the latest waiting connection with a close code, or with a close
  // message that has none.
  void close_wait(std::optional<std::uint16_t> code);

  [[nodiscard]] std::vector<Upgrade> upgrades() const;
  [[nodiscard]] std::vector<PairRecord> pairs() const;
  [[nodiscard]] std::size_t pings() const;
  [[nodiscard]] std::size_t waits_ended() const;

  // Each waits until the count is reached; false after `within` of real time.
  bool wait_for_upgrades(std::size_t count, std::chrono::milliseconds within = std::chrono::seconds(20)) const;
  bool wait_for_accepted_waits(std::size_t count, std::chrono::milliseconds within = std::chrono::seconds(20)) const;
  bool wait_for_pings(std::size_t count, std::chrono::milliseconds within = std::chrono::seconds(20)) const;
  bool wait_for_waits_ended(std::size_t count, std::chrono::milliseconds within = std::chrono::seconds(20)) const;
  bool wait_for_pairs(std::size_t count, std::chrono::milliseconds within = std::chrono::seconds(20)) const;
  bool wait_for_pair_ended(std::size_t index, std::chrono::milliseconds within = std::chrono::seconds(20)) const;
  bool wait_for_bytes_from_host(std::size_t index, std::size_t bytes,
                                std::chrono::milliseconds within = std::chrono::seconds(20)) const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace pavrel::testing
