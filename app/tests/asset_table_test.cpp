// The pages as the web view gets them, over the fixture pages: exact paths
// only, each type, the CSP carrying the hash of every script that is served,
// and the start-up thread that exits with 101 when the table cannot be
// built (a thread of its own: this runs under ThreadSanitizer too).

#include <gtest/gtest.h>
#include <sodium.h>

#include <string>

#include "pavrel/app/asset_table.hpp"

namespace pavrel::app {
// The fixture pages, built into the test from ui/tests/pages.
std::span<const EmbeddedFile> fixture_ui_files();
}  // namespace pavrel::app

namespace pavrel::app::asset_table_test {
namespace {

const AssetTable& table() {
  static const AssetTable built = build_asset_table_or_exit(fixture_ui_files());
  return built;
}

std::string uri(std::string_view path) { return std::string(kAppPagesRoot) + std::string(path); }

TEST(AssetTableTest, EachFileIsServedWithItsTypeAndThePolicy) {
  struct Row {
    std::string path;
    std::string type;
  };
  const Row rows[] = {
      {"index.html", "text/html; charset=utf-8"}, {"page.js", "text/javascript; charset=utf-8"},
      {"style.css", "text/css; charset=utf-8"},   {"logo.png", "image/png"},
      {"icon.svg", "image/svg+xml"},
  };
  for (const auto& row : rows) {
    const auto response = table().respond(uri(row.path));
    EXPECT_EQ(response.status, 200) << row.path;
    EXPECT_EQ(response.reason, "OK");
    EXPECT_EQ(response.headers,
              "Content-Type: " + row.type + "\nContent-Security-Policy: " + table().content_security_policy());
    EXPECT_EQ(response.body, table().find(row.path)->bytes);
  }
  EXPECT_EQ(table().respond(uri("logo.png")).body.substr(1, 3), "PNG");
  // Help's topic rides in the fragment, which names no file.
  EXPECT_EQ(table().respond(uri("index.html#sharing")).status, 200);
  // The bridge script is injected, never served.
  EXPECT_EQ(table().find("bridge.js"), nullptr);
}

TEST(AssetTableTest, AnythingButAnExactPathIs404UnderThePolicy) {
  for (const std::string& address :
       {uri(""), uri("missing.html"), uri("../index.html"), uri("x/../index.html"), uri("%2e%2e/index.html"),
        uri("%69ndex.html"), uri("pages%2Findex.html"), uri("index.html?x=1"), uri("index.html/"), uri("./index.html"),
        uri("/index.html"), uri("INDEX.HTML"), std::string("https://pavrel.invalid.example/index.html"),
        std::string("http://pavrel.invalid/index.html"), std::string("https://other.invalid/index.html"),
        std::string("index.html")}) {
    const auto response = table().respond(address);
    EXPECT_EQ(response.status, 404) << address;
    EXPECT_EQ(response.reason, "Not Found");
    EXPECT_TRUE(response.body.empty());
    EXPECT_NE(response.headers.find("\nContent-Security-Policy: " + table().content_security_policy()),
              std::string::npos);
  }
}

TEST(AssetTableTest, ThePolicyHasTheHashOfEachScriptServedAndNothingElse) {
  std::string hashes;
  for (const auto path : table().paths()) {
    if (!path.ends_with(".js")) continue;
    const auto bytes = table().find(path)->bytes;
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    char text[64];
    sodium_bin2base64(text, sizeof(text), digest, sizeof(digest), sodium_base64_VARIANT_ORIGINAL);
    hashes += std::string(" 'sha256-") + text + "'";
  }
  ASSERT_FALSE(hashes.empty());
  EXPECT_EQ(table().content_security_policy(),
            "default-src 'self'; style-src 'self'; script-src 'self'" + hashes + "; img-src 'self' data:");
}

TEST(AssetTableTest, TheProgramsOwnTableBuildsWithoutTheBridgeScript) {
  auto own = AssetTable::build(app_ui_files());
  ASSERT_TRUE(own);
  EXPECT_EQ(own->find("bridge.js"), nullptr);
  EXPECT_NE(bridge_script().find("Object.defineProperty(window, 'invoke'"), std::string_view::npos);
}

TEST(AssetTableDeathTest, AFileOfUnknownTypeEndsTheProgramWith101AndOneLine) {
  static constexpr EmbeddedFile kBad[] = {{"index.html", "<p>"}, {"notes.txt", "x"}};
  EXPECT_EXIT(build_asset_table_or_exit(kBad), ::testing::ExitedWithCode(101),
              "^Couldn't build the pages: notes.txt has no known type\n$");
}

}  // namespace
}  // namespace pavrel::app::asset_table_test
