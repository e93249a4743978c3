// The embedded web interface: every file of app/dist, stored as a Brotli
// stream in a table generated at build time, with the SHA-256 hashes of its
// scripts for the security policy.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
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
std::vector<std::string> asset_keys(const AssetTable& table);
// script_hashes followed by the page's inline-script hashes.
std::vector<std::string> script_hashes_for(const AssetTable& table, std::string_view page);

std::string content_type_for(std::string_view key);

// The asset server's answer for a request path: the path itself, then
// path + ".html", path + "/index.html", then "/index.html".
struct ServedAsset {
    std::string key;
    std::string body;
    std::string content_type;
    std::optional<std::string> policy_header;  // HTML pages only
};
std::optional<ServedAsset> serve_asset(const AssetTable& table, std::string_view path);

}  // namespace quillory::config
