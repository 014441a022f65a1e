#include "pavrel/core/account/service/service_base_url.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>

#include "pavrel/core/os/files.hpp"
#include "pavrel/base/utf8.hpp"

namespace pavrel {
namespace {

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// A dotted quad of four decimal numbers, each 0 to 255, whose first is 127.
bool is_loopback_ipv4(std::string_view host) {
  std::array<unsigned, 4> parts{};
  std::size_t index = 0;
  std::size_t digits = 0;
  for (const char c : host) {
    if (c == '.') {
      if (digits == 0 || ++index == parts.size()) return false;
      digits = 0;
    } else if (c >= '0' && c <= '9') {
      if (++digits > 3) return false;
      parts[index] = parts[index] * 10 + static_cast<unsigned>(c - '0');
      if (parts[index] > 255) return false;
    } else {
      return false;
    }
  }
  return index == 3 && digits > 0 && parts[0] == 127;
}

bool is_loopback_host(std::string_view host) {
  return equal_ignoring_case(host, "localhost") || host == "[::1]" || is_loopback_ipv4(host);
}

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct TextDeleter {
  void operator()(char* text) const { curl_free(text); }
};

std::string url_part(CURLU* url, CURLUPart part) {
  char* raw = nullptr;
  if (curl_url_get(url, part, &raw, 0) != CURLUE_OK || raw == nullptr) return {};
  std::unique_ptr<char, TextDeleter> text(raw);
  return text.get();
}

}  // namespace

std::string service_base_url_from(const std::optional<std::string>& value) {
  if (value && !value->empty() && is_valid_utf8(*value)) return *value;
  return std::string(kBuiltInServiceUrl);
}

std::string service_base_url() {
  std::optional<std::string> value;
  if (auto path = os::env_path("PAVREL_SERVICE_URL")) {
    try {
      const auto text = path->u8string();
      value = std::string(text.begin(), text.end());
    } catch (const std::exception&) {
      // Not valid Unicode: the built-in URL.
    }
  }
  return service_base_url_from(value);
}

std::string allowed_service_scheme(std::string_view base_url) {
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url) return {};
  const std::string text(base_url);
  if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return {};
  const std::string scheme = url_part(url.get(), CURLUPART_SCHEME);
  if (equal_ignoring_case(scheme, "https")) return "https";
  if (equal_ignoring_case(scheme, "http") && is_loopback_host(url_part(url.get(), CURLUPART_HOST))) return "http";
  return {};
}

std::string trim_trailing_slashes(std::string_view url) {
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  return std::string(url);
}

}  // namespace pavrel
