#pragma once
// The pages as the windows get them: one origin, https://pavrel.invalid/,
// every address answered from the embedded files by exact path, under the
// content security policy with the SHA-256 of each embedded script added;
// any other address is 404. Built once at start on a thread of its own with
// a large stack.

#include <cstddef>
#include <expected>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pavrel/app/embedded_files.hpp"

namespace pavrel::app {

inline constexpr std::string_view kAppPagesRoot = "https://pavrel.invalid/";
inline constexpr std::string_view kBaseContentSecurityPolicy =
    "default-src 'self'; style-src 'self'; script-src 'self'; img-src 'self' data:";
// The stack of the thread that builds the table.
inline constexpr std::size_t kAssetThreadStack = 8 * 1024 * 1024;
inline constexpr int kAssetBuildExitCode = 101;

struct AssetResponse {
  int status = 404;
  std::string_view reason;
  std::string_view body;
  // "Name: value" lines, one per header.
  std::string headers;
};

class AssetTable {
 public:
  struct Asset {
    std::string_view bytes;
    std::string_view content_type;
  };

  // Fails with a sentence when a file has a type the table does not know.
  static std::expected<AssetTable, std::string> build(std::span<const EmbeddedFile> files);

  [[nodiscard]] const std::string& content_security_policy() const { return csp_; }
  // The asset at the exact path (no leading "/"), or none.
  [[nodiscard]] const Asset* find(std::string_view path) const;
  [[nodiscard]] std::vector<std::string_view> paths() const;
  // The answer to a request for the full address; a fragment is ignored,
  // anything that is not exactly a path of the table (another origin, a
  // query, an escape, "..", a trailing "/") is 404.
  [[nodiscard]] AssetResponse respond(std::string_view uri) const;

 private:
  std::map<std::string, Asset, std::less<>> assets_;
  std::string csp_;
};

// The type a file of this name is served with; empty when unknown.
std::string_view content_type_of(std::string_view path);

// Builds the table on a thread with kAssetThreadStack of stack and waits
// for it. A thread that cannot be started ends the program; a table that
// cannot be built prints one line to standard error and exits with 101.
AssetTable build_asset_table_or_exit(std::span<const EmbeddedFile> files);

}  // namespace pavrel::app
