// The embedded web interface: every file of app/dist, stored as a Brotli
// stream in a table generated at build time, with the SHA-256 hashes of its
// scripts for the security policy.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quillory::config {

struct EmbeddedAsset {
    const char* key;  // "/index.html", "/assets/index-1a2b3c4d.js"
    const unsigned char* data;
    std::size_t size;
    std::size_t decoded_size;
};

struct PageHashes {
    const char* page;
    std::vector<std::string> hashes;
};

// What the generated table provides; tests build their own.
struct AssetTable {
    std::span<const EmbeddedAsset> assets;   // sorted by key
    std::vector<std::string> script_hashes;  // "'sha256-…'", sorted
    std::vector<PageHashes> inline_script_hashes;
};

const AssetTable& embedded_assets();

// The decoded bytes of one asset, or nothing.
std::optional<std::string> get_asset(const AssetTable& table, std::string_view key);

// Decoded bytes, shared by every answer that serves them.
using AssetBytes = std::shared_ptr<const std::string>;

// The assets of one table, each decoded at its first request and then kept
// in memory, so that a page loaded again (another window, a reload) costs no
// decoding and no copy. Safe to use from any thread.
class DecodedAssets {
public:
    explicit DecodedAssets(const AssetTable& table) : table_(table) {}
    DecodedAssets(const DecodedAssets&) = delete;
    DecodedAssets& operator=(const DecodedAssets&) = delete;

    const AssetTable& table() const { return table_; }
    // The asset's bytes, or null where there is no such asset or its stream
    // fails to decode.
    AssetBytes get(std::string_view key);

private:
    const AssetTable& table_;
    std::mutex mutex_;
    std::unordered_map<std::string_view, AssetBytes> decoded_;  // keys point into the table
};

std::vector<std::string> asset_keys(const AssetTable& table);
// script_hashes followed by the page's inline-script hashes.
std::vector<std::string> script_hashes_for(const AssetTable& table, std::string_view page);

std::string content_type_for(std::string_view key);

// The asset server's answer for a request path: the path itself, then
// path + ".html", path + "/index.html", then "/index.html".
struct ServedAsset {
    std::string key;
    AssetBytes body;
    std::string content_type;
    std::optional<std::string> policy_header;  // HTML pages only
};
std::optional<ServedAsset> serve_asset(DecodedAssets& assets, std::string_view path);

}  // namespace quillory::config
