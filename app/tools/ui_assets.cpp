// Prints an asset table for the page harness, as one JSON object:
// {"csp", "bridge", "missing": {status, headers}, "files": {path: {status,
// headers, base64}}}. With --fixture the test pages, else the program's own.

#include <sodium.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "pavrel/app/asset_table.hpp"

namespace pavrel::app {
std::span<const EmbeddedFile> fixture_ui_files();
}

int main(int argc, char** argv) {
  using namespace pavrel::app;
  const bool fixture = argc > 1 && std::string_view(argv[1]) == "--fixture";
  const AssetTable table = build_asset_table_or_exit(fixture ? fixture_ui_files() : app_ui_files());
  auto base64 = [](std::string_view bytes) {
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);
    return out;
  };
  nlohmann::ordered_json out;
  out["csp"] = table.content_security_policy();
  out["bridge"] = std::string(bridge_script());
  const auto missing = table.respond(std::string(kAppPagesRoot) + "?missing");
  out["missing"] = {{"status", missing.status}, {"headers", missing.headers}};
  out["files"] = nlohmann::ordered_json::object();
  for (const auto path : table.paths()) {
    const auto response = table.respond(std::string(kAppPagesRoot) + std::string(path));
    out["files"][std::string(path)] = {
        {"status", response.status}, {"headers", response.headers}, {"base64", base64(response.body)}};
  }
  std::cout << out.dump() << '\n';
  return 0;
}
