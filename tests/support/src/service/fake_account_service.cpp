// Beast and OpenSSL stay inside this file.
#include <utility>
// clang-format off
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
// clang-format on
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>

#include "pavrel/testing/fake_account_service.hpp"
#include "pavrel/core/account/service/registration_proof.hpp"
#include "pavrel/core/account/service/service_records.hpp"
#include "pavrel/proto/account_entry_json.hpp"
#include "pavrel/testing/log_fixture.hpp"
#include "pavrel/testing/service_records_writer.hpp"

namespace pavrel::testing {
namespace {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using Json = nlohmann::json;

[[noreturn]] void fatal(const char* what) {
  std::fprintf(stderr, "fake account service: %s\n", what);
  std::abort();
}

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string random_text(std::size_t bytes) {
  std::string out;
  static constexpr char kHex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < bytes; ++i) {
    const auto b = static_cast<unsigned>(randombytes_uniform(256));
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

std::optional<Key32> key_from(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  const auto& text = value.get_ref<const std::string&>();
  std::array<std::uint8_t, 34> out{};
  std::size_t length = 0;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      length != 32) {
    return std::nullopt;
  }
  Key32 key{};
  std::copy_n(out.begin(), 32, key.begin());
  return key;
}

std::optional<Signature64> signature_from(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  const auto& text = value.get_ref<const std::string&>();
  std::array<std::uint8_t, 66> out{};
  std::size_t length = 0;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      length != 64) {
    return std::nullopt;
  }
  Signature64 sig{};
  std::copy_n(out.begin(), 64, sig.begin());
  return sig;
}

// ---- certificates ----

template <class T, void (*Free)(T*)>
struct OsslDeleter {
  void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, OsslDeleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, OsslDeleter<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, OsslDeleter<BIO, BIO_free_all>>;

std::string bio_text(BIO* bio) {
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(size));
}

void add_extension(X509* cert, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (ext == nullptr) fatal("certificate extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// ---- the service's state ----

struct Session {
  std::string email;
  std::optional<Member> device;
  bool signed_out = false;
};

struct Join {
  JoinView view;
};

struct PendingReset {
  ResetView view;
  Entry root;
};

struct Presence {
  std::optional<std::uint64_t> last_seen;
  std::vector<Address> reach;
};

struct Account {
  std::string id;
  bool marketing = false;
  AccountLog log;
  std::vector<Join> joins;
  std::optional<PendingReset> reset;
  std::map<Key32, Presence> presence;
};

struct Answer {
  std::uint16_t status = 200;
  std::string body;
  HeaderList headers;
};

Answer json_reply(std::uint16_t status, const Json& body) { return Answer{status, body.dump(), {}}; }
Answer problem(std::uint16_t status, std::string code, std::string message) {
  return json_reply(status, {{"code", std::move(code)}, {"message", std::move(message)}});
}

}  // namespace

// ---- recorded requests ----

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (same_name(n, name)) return v;
  }
  return std::nullopt;
}

std::size_t RecordedRequest::header_count(std::string_view name) const {
  return static_cast<std::size_t>(
      std::count_if(headers.begin(), headers.end(), [&](const auto& h) { return same_name(h.first, name); }));
}

TestCertificate make_test_certificate(const std::vector<std::string>& dns_names,
                                      const std::vector<std::string>& ip_addresses) {
  KeyPtr key(EVP_EC_gen("P-256"));
  CertPtr cert(X509_new());
  if (!key || !cert) fatal("key generation");
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), static_cast<long>(randombytes_uniform(1u << 30)) + 1);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7 * 86400);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("pavrel test service"),
                             -1, -1, 0);
  X509_set_issuer_name(cert.get(), name);
  std::string alt;
  for (const auto& dns : dns_names) alt += (alt.empty() ? "" : ",") + std::string("DNS:") + dns;
  for (const auto& ip : ip_addresses) alt += (alt.empty() ? "" : ",") + std::string("IP:") + ip;
  add_extension(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
  if (!alt.empty()) add_extension(cert.get(), NID_subject_alt_name, alt);
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) fatal("signing the certificate");
  BioPtr cert_bio(BIO_new(BIO_s_mem()));
  BioPtr key_bio(BIO_new(BIO_s_mem()));
  PEM_write_bio_X509(cert_bio.get(), cert.get());
  PEM_write_bio_PrivateKey(key_bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  return TestCertificate{bio_text(cert_bio.get()), bio_text(key_bio.get())};
}

const TestCertificate& loopback_certificate() {
  static const TestCertificate certificate = make_test_certificate({"localhost"}, {"127.0.0.1"});
  return certificate;
}

// ---- the server ----

// One connection: its stream runs on a context of its own, which only the
// connection's thread runs, one operation at a time. Stopping the service
// posts the socket's close there, which ends whatever the thread is waiting
// on. A shutdown alone does not: Windows (and Wine) leave a blocked receive
// waiting for the client, and under Wine a client process that was killed in
// the middle of a request can leave its end of the connection open for good.
template <class Stream>
struct Connection {
  std::shared_ptr<asio::io_context> io;  // outlives the stream, which uses it
  Stream stream;

  void close() {
    boost::system::error_code ignored;
    beast::get_lowest_layer(stream).socket().close(ignored);
  }
};

// Runs one asynchronous operation of a connection to its end on the
// connection's context: a blocking call that a posted close can end.
template <class Start>
boost::system::error_code run_to_end(asio::io_context& io, Start start) {
  std::optional<boost::system::error_code> result;
  start([&result](boost::system::error_code ec, auto&&...) { result = ec; });
  io.restart();
  while (!result && io.run_one() != 0) {
  }
  return result.value_or(asio::error::operation_aborted);
}

struct FakeAccountService::State {
  Options options;
  asio::io_context io;
  ssl::context tls{ssl::context::tls_server};
  tcp::acceptor acceptor{io};
  std::uint16_t port = 0;
  std::thread accept_thread;

  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  bool stopping = false;
  std::uint64_t releases = 0;  // how often held requests were let go
  std::vector<RecordedRequest> requests;
  std::map<std::pair<std::string, std::string>, std::deque<Fault>> faults;
  std::vector<std::thread> connections;
  std::vector<std::function<void()>> closers;  // one per connection

  std::uint64_t now = 0;
  std::map<std::string, std::string, std::less<>> codes;  // email -> code
  std::vector<std::string> all_codes;
  std::map<std::string, Session, std::less<>> sessions;   // token -> session
  std::vector<std::string> all_tokens;
  std::map<std::string, Account, std::less<>> accounts;   // email -> account
  int next_account = 1;
  bool tamper_commitment = false;
  bool tamper_nonce = false;
  bool tamper_newcomer = false;
  std::function<std::string()> ticket_issuer;

  template <class Stream>
  void serve(Connection<Stream>& connection);
  Answer answer(const RecordedRequest& request);
  void settle();  // carries out what the clock made due; mutex held
  Account& account_of(const std::string& email);
  Updates updates_for(Account& account, const Member& device, const std::optional<Hash32>& after);
};

FakeAccountService::FakeAccountService(Options options) : state_(std::make_unique<State>()) {
  auto& s = *state_;
  s.options = std::move(options);
  s.now = s.options.start_time;
  if (sodium_init() < 0) fatal("libsodium");
  boost::system::error_code ec;
  s.tls.use_certificate_chain(asio::buffer(s.options.certificate.certificate_pem), ec);
  if (!ec) s.tls.use_private_key(asio::buffer(s.options.certificate.key_pem), ssl::context::pem, ec);
  if (ec) fatal("certificate");
  const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), 0);
  s.acceptor.open(endpoint.protocol(), ec);
  if (!ec) s.acceptor.bind(endpoint, ec);
  if (!ec) s.acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) fatal("listening");
  s.port = s.acceptor.local_endpoint().port();
  s.accept_thread = std::thread([&s] {
    for (;;) {
      auto io = std::make_shared<asio::io_context>();
      tcp::socket socket(*io);
      boost::system::error_code accept_error;
      s.acceptor.accept(socket, accept_error);
      std::unique_lock lock(s.mutex);
      if (s.stopping) return;
      if (accept_error) continue;
      // The reply goes out as soon as it is written: otherwise it waits
      // behind the session tickets sent just before it until the client's
      // delayed acknowledgement, about 40 ms per request.
      boost::system::error_code ignored;
      socket.set_option(tcp::no_delay(true), ignored);
      const auto start = [&s](auto connection) {
        // The close runs on the connection's own thread, inside its context,
        // and only while the connection is alive.
        s.closers.emplace_back([weak = std::weak_ptr(connection)] {
          if (const auto held = weak.lock()) asio::post(*held->io, [raw = held.get()] { raw->close(); });
        });
        s.connections.emplace_back([&s, connection] { s.serve(*connection); });
      };
      if (s.options.plain_http) {
        using Plain = Connection<beast::tcp_stream>;
        start(std::make_shared<Plain>(Plain{io, beast::tcp_stream(std::move(socket))}));
      } else {
        using Tls = Connection<beast::ssl_stream<beast::tcp_stream>>;
        start(std::make_shared<Tls>(Tls{io, beast::ssl_stream<beast::tcp_stream>(std::move(socket), s.tls)}));
      }
    }
  });
}

FakeAccountService::~FakeAccountService() {
  auto& s = *state_;
  {
    std::lock_guard lock(s.mutex);
    s.stopping = true;
    for (auto& close : s.closers) close();
  }
  s.changed.notify_all();
  // Wake the accept call with a connection of our own.
  {
    boost::system::error_code ec;
    tcp::socket poke(s.io);
    poke.connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), s.port), ec);
  }
  s.accept_thread.join();
  std::vector<std::thread> connections;
  {
    std::lock_guard lock(s.mutex);
    connections.swap(s.connections);
  }
  for (auto& t : connections) t.join();
}

template <class Stream>
void FakeAccountService::State::serve(Connection<Stream>& connection) {
  constexpr bool kTls = !std::is_same_v<Stream, beast::tcp_stream>;
  asio::io_context& io = *connection.io;
  Stream& stream = connection.stream;
  // However the exchange ends, the connection is closed: a client that sent
  // something unreadable learns of it at once.
  struct Closer {
    Connection<Stream>& connection;
    ~Closer() { connection.close(); }
  } closer{connection};
  boost::system::error_code ec;
  if constexpr (kTls) {
    ec = run_to_end(io, [&](auto done) { stream.async_handshake(ssl::stream_base::server, std::move(done)); });
    if (ec) return;
  }
  beast::flat_buffer buffer;
  for (;;) {
    http::request_parser<http::string_body> parser;
    parser.body_limit(64u << 20);
    parser.header_limit(64u << 10);
    ec = run_to_end(io, [&](auto done) { http::async_read(stream, buffer, parser, std::move(done)); });
    if (ec) return;
    const auto& message = parser.get();
    RecordedRequest request;
    request.method = std::string(message.method_string());
    request.target = std::string(message.target());
    for (const auto& field : message) request.headers.emplace_back(field.name_string(), field.value());
    request.body = message.body();
    const bool keep_alive = message.keep_alive();
    const std::string path = request.target.substr(0, request.target.find('?'));

    std::optional<Fault> fault;
    {
      std::unique_lock lock(mutex);
      requests.push_back(request);
      changed.notify_all();
      auto it = faults.find({request.method, path});
      if (it != faults.end() && !it->second.empty()) {
        fault = std::move(it->second.front());
        it->second.pop_front();
      }
      if (fault && fault->kind == Fault::Kind::hold) {
        const std::uint64_t seen = releases;
        changed.wait(lock, [&] { return releases != seen || stopping; });
        if (stopping) return;
        fault.reset();
      }
    }
    if (fault && fault->kind == Fault::Kind::raw) {
      run_to_end(io, [&](auto done) { asio::async_write(stream, asio::buffer(fault->body), std::move(done)); });
      return;
    }
    if (fault && fault->kind == Fault::Kind::trickle) {
      const std::string head =
          "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(fault->body_size) +
          "\r\n\r\n";
      ec = run_to_end(io, [&](auto done) { asio::async_write(stream, asio::buffer(head), std::move(done)); });
      for (std::size_t i = 0; i < fault->body_size && !ec; ++i) {
        {
          std::unique_lock lock(mutex);
          if (changed.wait_for(lock, std::chrono::milliseconds(20), [this] { return stopping; })) return;
        }
        ec = run_to_end(io, [&](auto done) { asio::async_write(stream, asio::buffer(" ", 1), std::move(done)); });
      }
      return;
    }
    Answer reply;
    if (fault) {
      reply = Answer{fault->status, fault->body, fault->headers};
    } else {
      std::lock_guard lock(mutex);
      reply = answer(request);
    }
    http::response<http::string_body> response;
    response.version(11);
    response.result(reply.status);
    bool typed = false;
    for (const auto& [name, value] : reply.headers) {
      response.insert(name, value);
      typed = typed || same_name(name, "content-type");
    }
    if (!typed && !reply.body.empty()) response.set(http::field::content_type, "application/json");
    response.body() = std::move(reply.body);
    response.keep_alive(keep_alive);
    response.prepare_payload();
    ec = run_to_end(io, [&](auto done) { http::async_write(stream, response, std::move(done)); });
    if (ec || !keep_alive) {
      if constexpr (kTls) {
        run_to_end(io, [&](auto done) { stream.async_shutdown(std::move(done)); });
      } else {
        stream.socket().shutdown(tcp::socket::shutdown_send, ec);
      }
      return;
    }
  }
}

void FakeAccountService::State::settle() {
  for (auto& [email, account] : accounts) {
    if (account.reset && now >= account.reset->view.due) {
      auto log = AccountLog::from_entries(std::span<const Entry>(&account.reset->root, 1));
      if (log) account.log = std::move(*log);
      account.reset.reset();
      account.joins.clear();
    }
    for (auto& join : account.joins) {
      auto& view = join.view;
      if (view.state != JoinState::open) continue;
      bool joined = false;
      for (const auto& m : account.log.member_list()) joined = joined || m.sign == view.newcomer.sign;
      if (joined) {
        view.state = JoinState::joined;
      } else if (now >= view.expires) {
        view.state = JoinState::lapsed;
      }
    }
  }
}

Account& FakeAccountService::State::account_of(const std::string& email) {
  auto it = accounts.find(email);
  if (it == accounts.end()) {
    it = accounts.emplace(email, Account{}).first;
    it->second.id = "acct-" + std::to_string(next_account++);
  }
  return it->second;
}

Updates FakeAccountService::State::updates_for(Account& account, const Member& device,
                                               const std::optional<Hash32>& after) {
  Updates updates;
  const auto& entries = account.log.entries();
  std::size_t start = 0;
  bool known = false;
  if (after) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].hash() == *after) {
        start = i + 1;
        known = true;
      }
    }
  }
  updates.log.from_start = !known;
  updates.log.entries.assign(entries.begin() + static_cast<std::ptrdiff_t>(known ? start : 0), entries.end());
  for (const auto& join : account.joins) {
    if (join.view.state == JoinState::open || join.view.newcomer.sign == device.sign) {
      updates.joins.push_back(join.view);
    }
  }
  if (account.reset) updates.reset = account.reset->view;
  return updates;
}

Answer FakeAccountService::State::answer(const RecordedRequest& request) {
  settle();
  const std::string path = request.target.substr(0, request.target.find('?'));
  const std::string query =
      request.target.find('?') == std::string::npos ? "" : request.target.substr(request.target.find('?') + 1);
  const std::string& m = request.method;
  Json body;
  if (!request.body.empty()) {
    body = Json::parse(request.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) return problem(400, "bad-body", "The body isn't a JSON object.");
  }
  const auto text = [&](const char* name) -> std::optional<std::string> {
    const auto it = body.find(name);
    if (it == body.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };

  if (m == "POST" && path == "/api/auth/email-otp/send-verification-otp") {
    const auto email = text("email");
    if (!email || text("type") != "sign-in") return problem(400, "bad-body", "An e-mail address is needed.");
    std::string code = std::to_string(100000 + randombytes_uniform(900000));
    codes[*email] = code;
    all_codes.push_back(code);
    return json_reply(200, {{"success", true}});
  }
  if (m == "POST" && path == "/api/auth/sign-in/email-otp") {
    const auto email = text("email");
    const auto otp = text("otp");
    if (!email || !otp) return problem(400, "bad-body", "An e-mail address and a code are needed.");
    const auto it = codes.find(*email);
    if (it == codes.end()) return problem(400, "OTP_EXPIRED", "OTP expired");
    if (it->second != *otp) return problem(400, "INVALID_OTP", "Invalid OTP");
    codes.erase(it);
    std::string token = random_text(24);
    sessions[token] = Session{*email, std::nullopt, false};
    all_tokens.push_back(token);
    account_of(*email);
    return Answer{200, Json{{"token", "in-the-header"}}.dump(), {{"set-auth-token", token}}};
  }

  // Everything else needs a live session.
  const auto auth = request.header("authorization");
  if (!auth || !auth->starts_with("Bearer ")) return problem(401, "unauthorized", "Sign in first.");
  const auto session_it = sessions.find(auth->substr(7));
  if (session_it == sessions.end() || session_it->second.signed_out) {
    return problem(401, "unauthorized", "Sign in first.");
  }
  const std::string token = session_it->first;
  Session& session = session_it->second;
  Account& account = account_of(session.email);

  if (m == "POST" && path == "/api/auth/sign-out") {
    session.signed_out = true;
    return json_reply(200, {{"success", true}});
  }
  if (m == "POST" && path == "/api/v1/device") {
    const auto sign = key_from(body.value("sign", Json()));
    const auto noise = key_from(body.value("noise", Json()));
    const auto proof = signature_from(body.value("proof", Json()));
    const auto name = text("name");
    const auto platform = text("platform");
    if (!sign || !noise || !proof || !name || !platform) return problem(400, "bad-body", "A device is needed.");
    const auto message = registration_message(token);
    if (!verify_signature(*sign, message, *proof)) return problem(403, "bad-proof", "The proof didn't check out.");
    session.device = Member{*sign, *noise, *name, *platform};
    return Answer{204, {}, {}};
  }
  if (m == "GET" && path == "/api/v1/account") {
    return json_reply(200, json_of(AccountInfo{session.email, account.id, account.marketing}));
  }
  if (m == "PATCH" && path == "/api/v1/account") {
    const auto it = body.find("marketing");
    if (it == body.end() || !it->is_boolean()) return problem(400, "bad-body", "A choice is needed.");
    account.marketing = it->get<bool>();
    return json_reply(200, json_of(AccountInfo{session.email, account.id, account.marketing}));
  }
  // The rest speaks for a registered device.
  if (!session.device) return problem(403, "no-device", "Register this computer first.");
  const Member device = *session.device;
  account.presence[device.sign].last_seen = now;

  if (m == "GET" && path == "/api/v1/updates") {
    std::optional<Hash32> after;
    if (query.starts_with("after=")) {
      const std::string text_key = query.substr(6);
      Hash32 head{};
      std::size_t length = 0;
      if (sodium_base642bin(head.data(), head.size(), text_key.data(), text_key.size(), nullptr, &length, nullptr,
                            sodium_base64_VARIANT_URLSAFE_NO_PADDING) == 0 &&
          length == 32) {
        after = head;
      }
    }
    return json_reply(200, json_of(updates_for(account, device, after)));
  }
  if (m == "POST" && path == "/api/v1/log") {
    const auto it = body.find("entry");
    if (it == body.end()) return problem(400, "bad-body", "An entry is needed.");
    auto entry = decode_entry(it->dump());
    if (!entry) return problem(400, "bad-entry", "The entry can't be read.");
    if (!account.log.empty() && entry->prev != account.log.head()) {
      return json_reply(409, {{"code", "stale"},
                              {"head", service_base64(account.log.head())},
                              {"message", "The log moved on."}});
    }
    if (auto applied = account.log.apply(*entry); !applied) {
      return problem(400, "bad-entry", std::string(log_error_name(applied.error())));
    }
    settle();
    return json_reply(200, {{"head", service_base64(account.log.head())}});
  }
  if (m == "POST" && path == "/api/v1/joins") {
    for (const auto& member : account.log.member_list()) {
      if (member.sign == device.sign) return problem(409, "already-member", "This computer is on the account.");
    }
    Join join;
    join.view.id = random_text(8);
    join.view.newcomer = device;
    if (tamper_newcomer) {
      join.view.newcomer.noise[0] ^= 1;
      tamper_newcomer = false;
    }
    join.view.expires = now + options.join_lifetime;
    join.view.state = JoinState::open;
    account.joins.push_back(join);
    return json_reply(200, json_of(join.view));
  }
  if (m == "POST" && path.starts_with("/api/v1/joins/")) {
    const std::string rest = path.substr(14);
    const auto slash = rest.find('/');
    if (slash == std::string::npos) return problem(404, "not-found", "No such request.");
    const std::string id = rest.substr(0, slash);
    const std::string action = rest.substr(slash + 1);
    auto join_it = std::find_if(account.joins.begin(), account.joins.end(),
                                [&](const Join& j) { return j.view.id == id; });
    if (join_it == account.joins.end()) return problem(404, "not-found", "No such request.");
    JoinView& view = join_it->view;
    if (view.state != JoinState::open) return problem(409, "not-open", "That request isn't open.");
    const bool is_member = std::any_of(account.log.member_list().begin(), account.log.member_list().end(),
                                       [&](const Member& x) { return x.sign == device.sign; });
    const bool is_newcomer = view.newcomer.sign == device.sign;
    const auto reply_of = [&](const Key32& responder) {
      return std::find_if(view.replies.begin(), view.replies.end(),
                          [&](const pavrel::Reply& r) { return r.responder.sign == responder; });
    };
    if (action == "commit") {
      auto commitment = key_from(body.value("commitment", Json()));
      if (!commitment) return problem(400, "bad-body", "A commitment is needed.");
      if (!is_member) return problem(403, "not-member", "Only the account's computers answer.");
      if (reply_of(device.sign) != view.replies.end()) return problem(409, "committed", "Already committed.");
      if (tamper_commitment) {
        (*commitment)[0] ^= 1;
        tamper_commitment = false;
      }
      view.replies.push_back(pavrel::Reply{device, *commitment, std::nullopt, std::nullopt});
      return json_reply(200, json_of(view));
    }
    if (action == "nonce") {
      auto nonce = key_from(body.value("nonce", Json()));
      const auto responder = key_from(body.value("responder", Json()));
      if (!nonce || !responder) return problem(400, "bad-body", "A nonce and a responder are needed.");
      if (!is_newcomer) return problem(403, "not-newcomer", "Only the newcomer sends nonces.");
      const auto reply = reply_of(*responder);
      if (reply == view.replies.end()) return problem(409, "no-commitment", "That computer hasn't committed.");
      if (tamper_nonce) {
        (*nonce)[0] ^= 1;
        tamper_nonce = false;
      }
      reply->newcomerNonce = *nonce;
      return json_reply(200, json_of(view));
    }
    if (action == "reveal") {
      auto nonce = key_from(body.value("nonce", Json()));
      if (!nonce) return problem(400, "bad-body", "A nonce is needed.");
      const auto reply = reply_of(device.sign);
      if (reply == view.replies.end()) return problem(409, "no-commitment", "Commit first.");
      if (!reply->newcomerNonce) return problem(409, "too-early", "The newcomer's nonce hasn't come.");
      if (tamper_nonce) {
        (*nonce)[0] ^= 1;
        tamper_nonce = false;
      }
      reply->responderNonce = *nonce;
      return json_reply(200, json_of(view));
    }
    if (action == "refuse") {
      if (!is_member && !is_newcomer) return problem(403, "not-member", "Only the account's computers answer.");
      view.state = JoinState::refused;
      return Answer{204, {}, {}};
    }
    return problem(404, "not-found", "No such action.");
  }
  if (m == "GET" && path == "/api/v1/computers") {
    std::vector<Seen> list;
    for (const auto& member : account.log.member_list()) {
      Seen seen;
      seen.sign = member.sign;
      if (const auto it = account.presence.find(member.sign); it != account.presence.end()) {
        seen.lastSeen = it->second.last_seen;
        seen.reach = it->second.reach;
      }
      list.push_back(std::move(seen));
    }
    return json_reply(200, json_of(list));
  }
  if (m == "PUT" && path == "/api/v1/addresses") {
    const auto hosts = body.find("host");
    const auto port = body.find("port");
    if (hosts == body.end() || !hosts->is_array() || port == body.end() ||
        !(port->is_null() || port->is_number_unsigned()) || !body.value("awake", Json()).is_boolean() ||
        !body.value("web", Json()).is_boolean()) {
      return problem(400, "bad-body", "Addresses are needed.");
    }
    auto& reach = account.presence[device.sign].reach;
    reach.clear();
    if (!port->is_null()) {
      for (const auto& host : *hosts) {
        if (host.is_string()) reach.push_back(Address{host.get<std::string>(), port->get<std::uint16_t>()});
      }
    }
    return Answer{204, {}, {}};
  }
  if (m == "POST" && path == "/api/v1/web/tickets") {
    if (text("end") != "host") return problem(400, "bad-body", "Only hosts ask for tickets.");
    std::string ticket = ticket_issuer ? ticket_issuer() : random_text(16);
    return json_reply(200, json_of(Ticket{std::move(ticket), options.relay_url, now + 60}));
  }
  if (m == "POST" && path == "/api/v1/reset") {
    const auto it = body.find("root");
    if (it == body.end()) return problem(400, "bad-body", "A root entry is needed.");
    auto root = decode_entry(it->dump());
    if (!root || root->kind != Kind::root) return problem(400, "bad-entry", "The root can't be read.");
    if (!AccountLog::from_entries(std::span<const Entry>(&*root, 1))) {
      return problem(400, "bad-entry", "The root doesn't check out.");
    }
    const bool others = std::any_of(account.log.member_list().begin(), account.log.member_list().end(),
                                    [&](const Member& x) { return x.sign != device.sign; });
    if (others) {
      account.reset = PendingReset{ResetView{now + options.reset_delay, Requester{device.name, device.platform}},
                                   *root};
      return json_reply(202, {{"due", account.reset->view.due}});
    }
    account.log = *AccountLog::from_entries(std::span<const Entry>(&*root, 1));
    account.joins.clear();
    account.reset.reset();
    return json_reply(200, {{"done", true}});
  }
  if (m == "DELETE" && path == "/api/v1/reset") {
    if (!account.reset) return problem(404, "no-reset", "No reset is pending.");
    account.reset.reset();
    return Answer{204, {}, {}};
  }
  return problem(404, "not-found", "No such endpoint.");
}

std::string FakeAccountService::base_url() const {
  return (state_->options.plain_http ? "http://127.0.0.1:" : "https://127.0.0.1:") + std::to_string(state_->port);
}
std::uint16_t FakeAccountService::port() const { return state_->port; }

std::vector<RecordedRequest> FakeAccountService::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

void FakeAccountService::clear_requests() {
  std::lock_guard lock(state_->mutex);
  state_->requests.clear();
}

bool FakeAccountService::wait_for_requests(std::size_t count, std::chrono::milliseconds within) const {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, within, [&] { return state_->requests.size() >= count; });
}

bool FakeAccountService::wait_for_requests(std::string_view prefix, std::size_t count,
                                           std::chrono::milliseconds within) const {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, within, [&] {
    return static_cast<std::size_t>(std::count_if(state_->requests.begin(), state_->requests.end(),
                                                  [&](const RecordedRequest& r) {
                                                    return r.target.starts_with(prefix);
                                                  })) >= count;
  });
}

void FakeAccountService::script(std::string method, std::string path, Fault fault) {
  std::lock_guard lock(state_->mutex);
  state_->faults[{std::move(method), std::move(path)}].push_back(std::move(fault));
}

void FakeAccountService::release_held() {
  {
    std::lock_guard lock(state_->mutex);
    ++state_->releases;
  }
  state_->changed.notify_all();
}

std::optional<std::string> FakeAccountService::code_for(std::string_view email) const {
  std::lock_guard lock(state_->mutex);
  const auto it = state_->codes.find(email);
  if (it == state_->codes.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> FakeAccountService::tokens() const {
  std::lock_guard lock(state_->mutex);
  return state_->all_tokens;
}

std::vector<std::string> FakeAccountService::codes() const {
  std::lock_guard lock(state_->mutex);
  return state_->all_codes;
}

AccountLog FakeAccountService::log_of(std::string_view email) const {
  std::lock_guard lock(state_->mutex);
  const auto it = state_->accounts.find(email);
  return it == state_->accounts.end() ? AccountLog{} : it->second.log;
}

std::optional<bool> FakeAccountService::marketing_of(std::string_view email) const {
  std::lock_guard lock(state_->mutex);
  const auto it = state_->accounts.find(email);
  if (it == state_->accounts.end()) return std::nullopt;
  return it->second.marketing;
}

void FakeAccountService::seed_account(std::string_view email, AccountLog log) {
  std::lock_guard lock(state_->mutex);
  state_->account_of(std::string(email)).log = std::move(log);
}

std::uint64_t FakeAccountService::now() const {
  std::lock_guard lock(state_->mutex);
  return state_->now;
}

void FakeAccountService::advance(std::uint64_t seconds) {
  std::lock_guard lock(state_->mutex);
  state_->now += seconds;
  state_->settle();
}

void FakeAccountService::set_relay_url(std::string url) {
  std::lock_guard lock(state_->mutex);
  state_->options.relay_url = std::move(url);
}

void FakeAccountService::set_ticket_issuer(std::function<std::string()> issuer) {
  std::lock_guard lock(state_->mutex);
  state_->ticket_issuer = std::move(issuer);
}

void FakeAccountService::tamper_next_commitment() {
  std::lock_guard lock(state_->mutex);
  state_->tamper_commitment = true;
}

void FakeAccountService::tamper_next_nonce() {
  std::lock_guard lock(state_->mutex);
  state_->tamper_nonce = true;
}

void FakeAccountService::tamper_newcomer_keys() {
  std::lock_guard lock(state_->mutex);
  state_->tamper_newcomer = true;
}

}  // namespace pavrel::testing
