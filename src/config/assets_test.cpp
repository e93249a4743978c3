/*
 * Tests the asset server against small tables built the same way as the generated one, then checks
 * the real embedded table. TestTable's entries point into its own strings, so it must outlive any
 * DecodedAssets built on it. The tests cover the fallback order, the sharing of decoded bytes,
 * content types, missing and corrupt entries, and whether every embedded script's hash is listed.
 */
#include "assets.h"

#include <brotli/encode.h>
#include <sodium.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillory::config {
namespace {

// A small table made the way the generator makes it.
struct TestTable {
    std::vector<std::string> streams;
    std::vector<std::string> keys;
    std::vector<EmbeddedAsset> assets;
    AssetTable table;

    explicit TestTable(std::vector<std::pair<std::string, std::string>> files) {
        // Sorting gives the key order that find's binary search relies on. It also keeps files[i]
        // aligned with keys[i] for the decoded sizes below.
        std::sort(files.begin(), files.end());
        for (auto& [key, body] : files) {
            // The buffer gets the encoder's worst-case size plus a margin. n comes back as the
            // stream's real length, and the string is cut to that length.
            std::string out(BrotliEncoderMaxCompressedSize(body.size()) + 16, '\0');
            size_t n = out.size();
            BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, body.size(),
                                  reinterpret_cast<const uint8_t*>(body.data()), &n,
                                  reinterpret_cast<uint8_t*>(out.data()));
            out.resize(n);
            streams.push_back(out);
            keys.push_back(key);
        }
        // Pointers are taken in a second loop, after streams and keys have stopped growing,
        // because growing a vector can move the bytes of short strings.
        for (size_t i = 0; i < keys.size(); ++i)
            assets.push_back({keys[i].c_str(), reinterpret_cast<const unsigned char*>(streams[i].data()),
                              streams[i].size(), files[i].second.size()});
        table.assets = assets;
        table.script_hashes = {"'sha256-main'"};
        // An empty inline list for the start page leaves its header with only the shared script
        // hash.
        table.inline_script_hashes = {{"/index.html", {}}};
    }
};

TEST(AssetServer, FallsBackInOrderToTheStartPage) {
    TestTable t({{"/index.html", "<html>start</html>"},
                 {"/assets/index-abcdefgh.js", "console.log(1)"},
                 {"/about.html", "about"},
                 {"/docs/index.html", "docs"}});
    struct Case {
        std::string path, key;
    } cases[] = {
        {"", "/index.html"},
        {"/", "/index.html"},
        {"/assets/index-abcdefgh.js", "/assets/index-abcdefgh.js"},
        {"/about", "/about.html"},
        {"/docs", "/docs/index.html"},
        {"/docs/", "/docs/index.html"},
        {"/window/quick-add", "/index.html"},
        {"/window/notes/0190a1b2-c3d4", "/index.html"},
        {"/assets/index-00000000.js", "/index.html"},  // an outdated fingerprint
    };
    DecodedAssets decoded(t.table);
    for (const auto& c : cases) {
        auto served = serve_asset(decoded, c.path);
        ASSERT_TRUE(served) << c.path;
        EXPECT_EQ(served->key, c.key) << c.path;
        // The body is checked against a fresh decode of the reported key. Only .html keys may
        // carry a policy header.
        EXPECT_EQ(*served->body, get_asset(t.table, c.key).value());
        EXPECT_EQ(served->policy_header.has_value(), c.key.ends_with(".html")) << c.path;
    }
    auto page = serve_asset(decoded, "/window/quick-add");
    EXPECT_EQ(*page->body, "<html>start</html>");
    // Decoded once: every later answer for the same file shares those bytes.
    EXPECT_EQ(serve_asset(decoded, "/")->body, page->body);
    EXPECT_NE(page->policy_header->find("script-src 'self' https://eu-assets.i.posthog.com 'sha256-main'"),
              std::string::npos);
}

TEST(AssetServer, ContentTypes) {
    struct Case {
        const char* key;
        const char* type;
    } cases[] = {{"/index.html", "text/html"},        {"/assets/index-1.js", "text/javascript"},
                 {"/assets/index-1.css", "text/css"}, {"/assets/sqlite3-1.wasm", "application/wasm"},
                 {"/_headers", "text/plain"},         {"/_redirects", "text/plain"},
                 {"/favicon.svg", "image/svg+xml"},   {"/blob.bin", "application/octet-stream"}};
    for (const auto& c : cases) EXPECT_EQ(content_type_for(c.key), c.type) << c.key;
}

TEST(AssetServer, MissingKeyAndCorruptStream) {
    TestTable t(std::vector<std::pair<std::string, std::string>>{{"/index.html", "start"}});
    EXPECT_FALSE(get_asset(t.table, "/nope.js"));
    // A larger recorded size still lets the stream decode, but the decoded count then differs, so
    // get_asset refuses the entry.
    t.assets[0].decoded_size += 1;  // the stream no longer matches its table entry
    EXPECT_FALSE(get_asset(t.table, "/index.html"));
    DecodedAssets decoded(t.table);
    // Every candidate for "/" names the corrupt start page, and a present key that fails to decode
    // ends the search with nothing.
    EXPECT_FALSE(serve_asset(decoded, "/"));
    EXPECT_FALSE(serve_asset(decoded, "/"));  // a failed decode is not kept as an answer
}

std::string sha_source(const std::string& bytes) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    // The buffer size includes the terminating NUL. The 32 digest bytes give 44 base64 characters,
    // so each quoted source is 8 + 44 + 1 = 53 characters, the length checked below.
    char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    return "'sha256-" + std::string(b64) + "'";
}

TEST(EmbeddedInterface, HoldsTheBuiltStartPageAndTheHashOfEveryScript) {
    const AssetTable& table = embedded_assets();
    auto keys = asset_keys(table);
    ASSERT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    auto start = get_asset(table, "/index.html");
    ASSERT_TRUE(start) << "the build embeds app/dist";
    EXPECT_NE(start->find("<div id=\"root\">"), std::string::npos);
    size_t scripts = 0;
    for (const auto& key : keys) {
        auto body = get_asset(table, key);
        ASSERT_TRUE(body) << key;
        // The build's Brotli and gzip copies are for browsers, not for the program.
        EXPECT_FALSE(key.ends_with(".br") || key.ends_with(".gz")) << key;
        if (!key.ends_with(".js")) continue;
        ++scripts;
        EXPECT_NE(std::find(table.script_hashes.begin(), table.script_hashes.end(), sha_source(*body)),
                  table.script_hashes.end())
            << key;
    }
    // With the membership check above, an equal count leaves no room for extra hashes as long as
    // no two scripts have identical bytes.
    EXPECT_EQ(table.script_hashes.size(), scripts);
    EXPECT_TRUE(std::is_sorted(table.script_hashes.begin(), table.script_hashes.end()));
    for (const auto& h : table.script_hashes) EXPECT_EQ(h.size(), 53u);
    // So the start page carries no inline-script hashes beyond the shared list.
    EXPECT_EQ(script_hashes_for(table, "/index.html"), table.script_hashes);
}

}  // namespace
}  // namespace quillory::config
