// The embedded front end: every file round-trips, the page fallback chain,
// content types and the script hash list.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/assets.hpp"
#include "app/context.hpp"
#include "app/default_icon.hpp"
#include "app/embedded_assets.hpp"
#include "support/read_file.hpp"

namespace norva::app {
namespace {

using norva::testing::read_file;

// Compares in both directions: each file on disk must be served with the same bytes, and the equal
// counts at the end show that nothing else is embedded.
TEST(EmbeddedAssets, EveryFileOfTheFrontEndIsServedUncompressed) {
  std::filesystem::path dist = NORVA_WEB_DIST;
  if (!std::filesystem::is_directory(dist)) GTEST_SKIP() << "front end not built";
  size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    // Keys are paths relative to the front end's root with a leading slash, such as "/index.html".
    std::string key = "/" + std::filesystem::relative(entry.path(), dist).string();
    auto bytes = asset_bytes(key);
    ASSERT_TRUE(bytes) << key;
    EXPECT_EQ(*bytes, read_file(entry.path())) << key;
  }
  EXPECT_EQ(embedded_assets().size(), files);
}

TEST(EmbeddedAssets, RequestPathsFallBackToTheEntryPage) {
  std::string index = *asset_bytes("/index.html");
  struct Case {
    const char* path;
    const char* key;
  } cases[] = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"/index.html", "/index.html"},
      {"/index", "/index.html"},       // the path + ".html"
      {"/mail/inbox", "/index.html"},  // a front-end route: the entry page
      {"/no/such/file.js", "/index.html"},
  };
  // The content type follows the file that is served, not the path asked for: "/no/such/file.js"
  // yields the entry page as text/html.
  for (const auto& c : cases) {
    ServedAsset a = serve_asset(c.path);
    EXPECT_EQ(a.key, c.key) << c.path;
    EXPECT_EQ(a.body, index) << c.path;
    EXPECT_EQ(a.content_type, "text/html") << c.path;
  }
}

TEST(EmbeddedAssets, ContentTypesFollowTheFileName) {
  struct Case {
    const char* key;
    const char* type;
  } cases[] = {
      {"/index.html", "text/html"},
      {"/app.js", "text/javascript"},
      {"/index.css", "text/css"},
      {"/norva_engine_bg.wasm", "application/wasm"},
      {"/sql-wasm.wasm", "application/wasm"},
      {"/logo.png", "image/png"},
      {"/vite.svg", "image/svg+xml"},
      {"/entry.wovk", "text/plain"},
      {"/unknown.bin", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(content_type_for(c.key), c.type) << c.key;
}

// Works out each hash again from the served bytes. The lists are compared as vectors, so
// script_hashes() must keep the order of embedded_assets().
TEST(EmbeddedAssets, ScriptHashesCoverEveryScriptAndMatchItsBytes) {
  std::vector<std::string> expected;
  for (const EmbeddedAsset& a : embedded_assets()) {
    // The length test comes first because subtracting 3 from a shorter size would wrap around and
    // make substr throw.
    if (a.key.size() < 3 || a.key.substr(a.key.size() - 3) != ".js") continue;
    std::string bytes = *asset_bytes(a.key);
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    // A digest of 32 bytes encodes to 44 characters plus the closing NUL that EVP_EncodeBlock
    // writes, so 45 bytes are used. The returned length leaves the NUL out.
    unsigned char b64[64];
    int n = EVP_EncodeBlock(b64, digest, sizeof digest);
    expected.push_back("'sha256-" + std::string(reinterpret_cast<char*>(b64), n) + "'");
  }
  std::vector<std::string> actual(script_hashes().begin(), script_hashes().end());
  EXPECT_EQ(actual, expected);
  // One quote, "sha256-" with 7 characters, 44 of base64 and one more quote make 53.
  for (const auto& h : actual) EXPECT_EQ(h.size(), 53u) << h;
}

TEST(ApplicationContext, IdentityPackageAndIcon) {
  AppContext c = build_context();
  EXPECT_EQ(c.product_name, "norva-offline");
  EXPECT_EQ(c.version, "4.0.172");
  EXPECT_EQ(c.identifier, "com.brantle-software.norva-offline");
  EXPECT_EQ(c.package.version.major, 4u);
  EXPECT_EQ(c.package.version.minor, 0u);
  EXPECT_EQ(c.package.version.patch, 172u);
  EXPECT_EQ(c.package.description, "norva-offline \u2014 norva-all with full offline mode");
  // The size counts bytes: the text has 48 characters, and the dash takes three bytes in UTF-8.
  EXPECT_EQ(c.package.description.size(), 50u);
  ASSERT_EQ(c.default_icon.size(), 4096u);
  // Four bytes a pixel make 1024 pixels. Starting at 3 and stepping by 4 visits only the alpha
  // bytes, so each pixel must be opaque; i / 4 names the pixel that is not.
  for (size_t i = 3; i < c.default_icon.size(); i += 4) ASSERT_EQ(c.default_icon[i], 255) << "pixel " << i / 4;
  EXPECT_EQ(c.default_icon.data(), default_icon_rgba().data());  // a view, not a copy
}

}  // namespace
}  // namespace norva::app
