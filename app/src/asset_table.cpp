#include "pavrel/app/asset_table.hpp"

#include <pthread.h>
#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

#include "pavrel/base/thread.hpp"

namespace pavrel::app {
namespace {

struct Extension {
  std::string_view suffix;
  std::string_view type;
};

constexpr Extension kTypes[] = {
    {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},   {".png", "image/png"},
    {".svg", "image/svg+xml"},             {".json", "application/json"},
    {".ico", "image/x-icon"},              {".woff2", "font/woff2"},
};

std::string sha256_base64(std::string_view bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  char text[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(text, sizeof(text), digest, sizeof(digest), sodium_base64_VARIANT_ORIGINAL);
  return text;
}

constexpr std::string_view kNotFound = "Not Found";

}  // namespace

std::string_view content_type_of(std::string_view path) {
  for (const auto& type : kTypes) {
    if (path.size() > type.suffix.size() && path.ends_with(type.suffix)) return type.type;
  }
  return {};
}

std::expected<AssetTable, std::string> AssetTable::build(std::span<const EmbeddedFile> files) {
  if (sodium_init() < 0) return std::unexpected(std::string("the hash library could not start"));
  AssetTable table;
  std::string script_sources = "script-src 'self'";
  for (const auto& file : files) {
    const std::string_view type = content_type_of(file.path);
    if (type.empty()) return std::unexpected(std::string(file.path) + " has no known type");
    table.assets_.emplace(std::string(file.path), Asset{file.bytes, type});
    if (file.path.ends_with(".js")) script_sources += " 'sha256-" + sha256_base64(file.bytes) + "'";
  }
  table.csp_ = std::string(kBaseContentSecurityPolicy);
  const std::string_view plain = "script-src 'self'";
  table.csp_.replace(table.csp_.find(plain), plain.size(), script_sources);
  return table;
}

const AssetTable::Asset* AssetTable::find(std::string_view path) const {
  const auto found = assets_.find(path);
  return found == assets_.end() ? nullptr : &found->second;
}

std::vector<std::string_view> AssetTable::paths() const {
  std::vector<std::string_view> out;
  for (const auto& [path, asset] : assets_) out.emplace_back(path);
  return out;
}

AssetResponse AssetTable::respond(std::string_view uri) const {
  const std::string policy = "Content-Security-Policy: " + csp_;
  AssetResponse response{404, kNotFound, {}, "Content-Type: text/plain; charset=utf-8\n" + policy};
  if (!uri.starts_with(kAppPagesRoot)) return response;
  std::string_view path = uri.substr(kAppPagesRoot.size());
  // The fragment names a place in the page (Help's topic), not a file.
  if (const auto hash = path.find('#'); hash != std::string_view::npos) path = path.substr(0, hash);
  // Exact paths only: a query, an escape, "." or ".." segments and a
  // trailing "/" never match a file's path.
  const Asset* asset = find(path);
  if (asset == nullptr) return response;
  return AssetResponse{200, "OK", asset->bytes, "Content-Type: " + std::string(asset->content_type) + "\n" + policy};
}

namespace {

struct BuildJob {
  std::span<const EmbeddedFile> files;
  std::optional<std::expected<AssetTable, std::string>> result;
};

void* run_build(void* arg) {
  auto* job = static_cast<BuildJob*>(arg);
  try {
    job->result = AssetTable::build(job->files);
  } catch (const std::exception&) {
    job->result = std::unexpected(std::string("out of memory"));
  }
  return nullptr;
}

}  // namespace

AssetTable build_asset_table_or_exit(std::span<const EmbeddedFile> files) {
  BuildJob job{files, std::nullopt};
  pthread_attr_t attributes;
  pthread_t thread;
  if (pthread_attr_init(&attributes) != 0) thread_start_failed();
  const bool started = pthread_attr_setstacksize(&attributes, kAssetThreadStack) == 0 &&
                       pthread_create(&thread, &attributes, run_build, &job) == 0;
  pthread_attr_destroy(&attributes);
  if (!started) thread_start_failed();
  pthread_join(thread, nullptr);
  if (!job.result || !*job.result) {
    const std::string why = job.result ? job.result->error() : std::string("no result");
    std::fprintf(stderr, "Couldn't build the pages: %s\n", why.c_str());
    std::fflush(stderr);
    std::exit(kAssetBuildExitCode);
  }
  return std::move(**job.result);
}

}  // namespace pavrel::app
