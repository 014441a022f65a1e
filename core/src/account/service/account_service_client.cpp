#include "pavrel/core/account/service/account_service_client.hpp"

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include <cctype>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "pavrel/core/account/service/registration_proof.hpp"
#include "pavrel/core/account/service/service_base_url.hpp"
#include "pavrel/core/account/service/service_paths.hpp"
#include "pavrel/core/os/tls_roots.hpp"
#include "pavrel/proto/account_entry_json.hpp"
#include "pavrel/base/utf8.hpp"

namespace pavrel {
namespace {

using Json = nlohmann::json;

constexpr std::chrono::milliseconds kWholeCallTimeout{10'000};

bool curl_ready() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] { ready = curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK; });
  return ready;
}

// What a header value may hold: visible ASCII and tab. Anything else (CR,
// LF, DEL, other controls, bytes above 126) could end the header early or
// be read differently by the service.
bool is_header_value(std::string_view value) {
  for (const char c : value) {
    const auto b = static_cast<unsigned char>(c);
    if (b != 9 && (b < 32 || b > 126)) return false;
  }
  return true;
}

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

// One exchange's reply as libcurl hands it over.
struct Exchange {
  std::string body;
  // Of the final reply only: an interim reply's headers are dropped.
  std::vector<std::pair<std::string, std::string>> headers;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  const std::size_t length = size * count;
  // Anything but the whole length makes libcurl end the transfer.
  if (length > kServiceReplyLimit - exchange->body.size()) return 0;
  exchange->body.append(data, length);
  return length;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  const std::size_t length = size * count;
  const std::string_view line(data, length);
  if (line.starts_with("HTTP/")) {
    exchange->headers.clear();  // a new reply begins
    return length;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return length;
  exchange->headers.emplace_back(std::string(line.substr(0, colon)), std::string(trim_blanks(line.substr(colon + 1))));
  return length;
}

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Appends a header line; false when libcurl could not take it.
bool add_header(std::unique_ptr<curl_slist, ListDeleter>& list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (grown == nullptr) return false;
  (void)list.release();
  list.reset(grown);
  return true;
}

std::string key_base64(const Key32& key) { return service_base64(key); }

template <class T>
ServiceResult<T> unreachable() {
  return std::unexpected(ServiceError::unreachable());
}

// Any success completes an operation whose result is nothing.
ServiceResult<void> nothing(const ServiceResult<ServiceReply>& reply) {
  if (!reply) return std::unexpected(reply.error());
  return {};
}

// The record of a success reply; a body that is not the record is
// Unreachable.
template <class T, class F>
ServiceResult<T> record(const ServiceResult<ServiceReply>& reply, F&& read) {
  if (!reply) return std::unexpected(reply.error());
  auto value = read(reply->body);
  if (!value) return unreachable<T>();
  return std::move(*value);
}

}  // namespace

std::string request_body_text(const nlohmann::json& body) {
  // nlohmann::json keeps object members in a std::map, whose order is the
  // byte order of the names; texts that are not UTF-8 are written with
  // replacement characters rather than failing.
  return body.dump(-1, ' ', false, Json::error_handler_t::replace);
}

AccountServiceClient::AccountServiceClient(std::string base_url, ServiceClientTestOptions options)
    : base_url_(std::move(base_url)), scheme_(allowed_service_scheme(base_url_)), options_(std::move(options)) {}

std::shared_ptr<AccountServiceClient> AccountServiceClient::create(std::string_view base_url) {
  return create(base_url, {});
}

std::shared_ptr<AccountServiceClient> AccountServiceClient::create(std::string_view base_url,
                                                                   ServiceClientTestOptions test_options) {
  curl_ready();
  return std::make_shared<AccountServiceClient>(trim_trailing_slashes(base_url), std::move(test_options));
}

ServiceResult<ServiceReply> AccountServiceClient::request(std::string_view method, std::string_view path,
                                                          const std::optional<std::string_view>& token,
                                                          const nlohmann::json* body) const {
  // A base URL that could carry the token or the code in the clear, or
  // anything else libcurl should not be handed, sends nothing.
  if (scheme_.empty() || !curl_ready()) return unreachable<ServiceReply>();
  if (token && !is_header_value(*token)) return unreachable<ServiceReply>();
  const std::string url = base_url_ + std::string(path);
  const std::string verb(method);

  std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
  if (!handle) return unreachable<ServiceReply>();
  CURL* h = handle.get();

  std::unique_ptr<curl_slist, ListDeleter> headers;
  bool built = add_header(headers, "accept: application/json") && add_header(headers, "Expect:");
  if (token) built = built && add_header(headers, "authorization: Bearer " + std::string(*token));
  std::string body_text;
  const bool may_carry_body = verb != "GET" && verb != "DELETE";
  if (body != nullptr) {
    body_text = request_body_text(*body);
    built = built && add_header(headers, "content-type: application/json");
  } else if (may_carry_body) {
    // libcurl would name a form type for an empty POST.
    built = built && add_header(headers, "Content-Type:");
  }
  if (!built) return unreachable<ServiceReply>();

  Exchange exchange;
  const long timeout = static_cast<long>(options_.timeout.value_or(kWholeCallTimeout).count());
  bool set = curl_easy_setopt(h, CURLOPT_URL, url.c_str()) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, scheme_.c_str()) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, scheme_.c_str()) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeout) == CURLE_OK &&
             // Proxies named by the environment are ignored.
             curl_easy_setopt(h, CURLOPT_PROXY, "") == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, verb.c_str()) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_WRITEDATA, &exchange) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_HEADERDATA, &exchange) == CURLE_OK;
  curl_blob trusted{};
  if (options_.trusted_certificate_pem.empty()) {
    if (os::tls_roots_from_system_store()) {
      set = set && curl_easy_setopt(h, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA)) == CURLE_OK;
    }
  } else {
    trusted.data = const_cast<char*>(options_.trusted_certificate_pem.data());
    trusted.len = options_.trusted_certificate_pem.size();
    trusted.flags = CURL_BLOB_NOCOPY;
    set = set && curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &trusted) == CURLE_OK;
  }
  if (body != nullptr || may_carry_body) {
    set = set && curl_easy_setopt(h, CURLOPT_POSTFIELDS, body_text.c_str()) == CURLE_OK &&
          curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_text.size())) == CURLE_OK;
  }
  if (!set) return unreachable<ServiceReply>();

  if (curl_easy_perform(h) != CURLE_OK) return unreachable<ServiceReply>();
  long status = 0;
  if (curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) return unreachable<ServiceReply>();

  std::optional<std::string> session_token;
  for (const auto& [name, value] : exchange.headers) {
    if (!same_name(name, "set-auth-token")) continue;
    if (is_header_value(value)) session_token = value;
    break;  // of several, the first counts
  }
  // The body is read whole and checked before the status is looked at.
  if (!is_valid_utf8(exchange.body)) return unreachable<ServiceReply>();
  if (status >= 200 && status <= 299) {
    return ServiceReply{std::move(exchange.body), std::move(session_token), static_cast<std::uint16_t>(status)};
  }
  if (status == 401) return std::unexpected(ServiceError::signed_out());
  if (status >= 500 || status < 100) return unreachable<ServiceReply>();
  return std::unexpected(service_error_from_reply(static_cast<std::uint16_t>(status), exchange.body));
}

ServiceResult<void> AccountServiceClient::send_code(std::string_view email) {
  const Json body = {{"email", email}, {"type", "sign-in"}};
  return nothing(request("POST", "/api/auth/email-otp/send-verification-otp", std::nullopt, &body));
}

ServiceResult<std::string> AccountServiceClient::sign_in(std::string_view email, std::string_view code) {
  const Json body = {{"email", email}, {"otp", code}};
  auto reply = request("POST", "/api/auth/sign-in/email-otp", std::nullopt, &body);
  if (!reply) return std::unexpected(reply.error());
  if (!reply->session_token) return unreachable<std::string>();
  return std::move(*reply->session_token);
}

ServiceResult<void> AccountServiceClient::register_device(std::string_view token, const DeviceIdentity& identity,
                                                          std::string_view name, std::string_view platform) {
  const Json body = {
      {"name", name},
      {"noise", key_base64(identity.noise_public_key())},
      {"platform", platform},
      {"proof", service_base64(registration_proof(identity, token))},
      {"sign", key_base64(identity.sign_key())},
  };
  return nothing(request("POST", "/api/v1/device", token, &body));
}

ServiceResult<AccountInfo> AccountServiceClient::get_account(std::string_view token) {
  return record<AccountInfo>(request("GET", "/api/v1/account", token, nullptr), read_account_info);
}

ServiceResult<void> AccountServiceClient::set_marketing(std::string_view token, bool choice) {
  const Json body = {{"marketing", choice}};
  return nothing(request("PATCH", "/api/v1/account", token, &body));
}

ServiceResult<Updates> AccountServiceClient::get_updates(std::string_view token, const std::optional<Hash32>& after) {
  return record<Updates>(request("GET", updates_path(after), token, nullptr), read_updates);
}

ServiceResult<Hash32> AccountServiceClient::post_log_entry(std::string_view token, const Entry& entry) {
  const Json body = {{"entry", Json(encode_entry_value(entry))}};
  return record<Hash32>(request("POST", "/api/v1/log", token, &body), read_head);
}

ServiceResult<JoinView> AccountServiceClient::create_join(std::string_view token) {
  return record<JoinView>(request("POST", "/api/v1/joins", token, nullptr), read_join_view);
}

ServiceResult<void> AccountServiceClient::commit_join(std::string_view token, std::string_view join_id,
                                                      const Key32& commitment) {
  auto path = join_action_path(join_id, "commit");
  if (!path) return std::unexpected(path.error());
  const Json body = {{"commitment", key_base64(commitment)}};
  return nothing(request("POST", *path, token, &body));
}

ServiceResult<void> AccountServiceClient::send_join_nonce(std::string_view token, std::string_view join_id,
                                                          const Key32& responder, const Key32& nonce) {
  auto path = join_action_path(join_id, "nonce");
  if (!path) return std::unexpected(path.error());
  const Json body = {{"nonce", key_base64(nonce)}, {"responder", key_base64(responder)}};
  return nothing(request("POST", *path, token, &body));
}

ServiceResult<void> AccountServiceClient::reveal_join_nonce(std::string_view token, std::string_view join_id,
                                                            const Key32& nonce) {
  auto path = join_action_path(join_id, "reveal");
  if (!path) return std::unexpected(path.error());
  const Json body = {{"nonce", key_base64(nonce)}};
  return nothing(request("POST", *path, token, &body));
}

ServiceResult<void> AccountServiceClient::refuse_join(std::string_view token, std::string_view join_id) {
  auto path = join_action_path(join_id, "refuse");
  if (!path) return std::unexpected(path.error());
  return nothing(request("POST", *path, token, nullptr));
}

ServiceResult<std::vector<Seen>> AccountServiceClient::list_computers(std::string_view token) {
  return record<std::vector<Seen>>(request("GET", "/api/v1/computers", token, nullptr), read_seen_list);
}

ServiceResult<void> AccountServiceClient::report_addresses(std::string_view token, std::optional<std::uint16_t> port,
                                                           const std::vector<std::string>& hosts, bool web,
                                                           bool awake) {
  Json body = Json::object();
  body["awake"] = awake;
  body["host"] = Json::array();
  for (const auto& host : hosts) body["host"].push_back(host);
  body["port"] = port ? Json(*port) : Json(nullptr);
  body["web"] = web;
  return nothing(request("PUT", "/api/v1/addresses", token, &body));
}

ServiceResult<Ticket> AccountServiceClient::get_web_ticket(std::string_view token, const TicketRequest&) {
  const Json body = {{"end", "host"}};
  return record<Ticket>(request("POST", "/api/v1/web/tickets", token, &body), read_ticket);
}

ServiceResult<std::optional<std::uint64_t>> AccountServiceClient::request_reset(std::string_view token,
                                                                               const Entry& root) {
  const Json body = {{"root", Json(encode_entry_value(root))}};
  auto reply = request("POST", "/api/v1/reset", token, &body);
  if (!reply) return std::unexpected(reply.error());
  // Only a scheduled reset has a body worth reading.
  if (reply->status != 202) return std::optional<std::uint64_t>{};
  auto due = read_due(reply->body);
  if (!due) return unreachable<std::optional<std::uint64_t>>();
  return std::optional<std::uint64_t>{*due};
}

ServiceResult<void> AccountServiceClient::cancel_reset(std::string_view token) {
  return nothing(request("DELETE", "/api/v1/reset", token, nullptr));
}

ServiceResult<void> AccountServiceClient::sign_out(std::string_view token) {
  const Json body = Json::object();
  return nothing(request("POST", "/api/auth/sign-out", token, &body));
}

}  // namespace pavrel
