/*
 * Serves the embedded interface. A binary search by key finds a table entry, and get_asset
 * inflates its Brotli stream into a buffer of the recorded decoded size. DecodedAssets caches each
 * result under a mutex as shared bytes. serve_asset turns a request path into four candidate keys
 * and serves the first one present; for HTML it adds a header built from the release policy and
 * the page's script hashes. The table must stay sorted by key and must outlive every DecodedAssets
 * built on it.
 */
#include "assets.h"

#include <brotli/decode.h>

#include <algorithm>

#include "csp.h"

namespace quillory::config {
namespace {

// lower_bound needs the assets sorted by key. The equality check turns the nearest greater entry
// into a miss, so "/about" never finds "/about.html".
const EmbeddedAsset* find(const AssetTable& table, std::string_view key) {
    auto it = std::lower_bound(table.assets.begin(), table.assets.end(), key,
                               [](const EmbeddedAsset& a, std::string_view k) { return std::string_view(a.key) < k; });
    return it != table.assets.end() && std::string_view(it->key) == key ? &*it : nullptr;
}

bool ends_with(std::string_view s, std::string_view suffix) { return s.ends_with(suffix); }

}  // namespace

std::optional<std::string> get_asset(const AssetTable& table, std::string_view key) {
    const EmbeddedAsset* asset = find(table, key);
    if (!asset) return std::nullopt;
    std::string out(asset->decoded_size, '\0');
    size_t decoded = out.size();
    auto result = BrotliDecoderDecompress(asset->size, asset->data, &decoded, reinterpret_cast<uint8_t*>(out.data()));
    // A success that yields fewer bytes than recorded is still refused, so an entry whose
    // decoded_size no longer matches its stream gives nothing.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset->decoded_size) return std::nullopt;
    return out;
}

AssetBytes DecodedAssets::get(std::string_view key) {
    const EmbeddedAsset* asset = find(table_, key);
    if (!asset) return nullptr;
    std::lock_guard lock(mutex_);
    // The map key views the table's own key string, not the caller's, so it stays valid after the
    // call. A failed decode leaves a null entry, which the next call decodes again.
    auto& bytes = decoded_[std::string_view(asset->key)];
    if (!bytes)
        if (auto body = get_asset(table_, key)) bytes = std::make_shared<const std::string>(std::move(*body));
    return bytes;
}

std::vector<std::string> asset_keys(const AssetTable& table) {
    std::vector<std::string> keys;
    for (const auto& a : table.assets) keys.emplace_back(a.key);
    return keys;
}

std::vector<std::string> script_hashes_for(const AssetTable& table, std::string_view page) {
    std::vector<std::string> hashes = table.script_hashes;
    for (const auto& p : table.inline_script_hashes)
        if (page == p.page) hashes.insert(hashes.end(), p.hashes.begin(), p.hashes.end());
    return hashes;
}

std::string content_type_for(std::string_view key) {
    static const std::pair<std::string_view, std::string_view> types[] = {
        {".html", "text/html"},      {".js", "text/javascript"},    {".mjs", "text/javascript"},
        {".css", "text/css"},        {".wasm", "application/wasm"}, {".json", "application/json"},
        {".svg", "image/svg+xml"},   {".png", "image/png"},         {".ico", "image/x-icon"},
        {".jpg", "image/jpeg"},      {".webp", "image/webp"},       {".woff2", "font/woff2"},
        {".woff", "font/woff"},      {".txt", "text/plain"},        {".webmanifest", "application/manifest+json"},
        {"/_headers", "text/plain"}, {"/_redirects", "text/plain"},
    };
    for (const auto& [suffix, type] : types)
        if (ends_with(key, suffix)) return std::string(type);
    return "application/octet-stream";
}

std::optional<ServedAsset> serve_asset(DecodedAssets& assets, std::string_view path) {
    const AssetTable& table = assets.table();
    std::string base(path);
    if (base.empty() || base.front() != '/') base.insert(base.begin(), '/');
    // "/" itself names the start page; a trailing slash is tried as a folder.
    std::string trimmed = base.size() > 1 && base.back() == '/' ? base.substr(0, base.size() - 1) : base;
    // For "/docs/" the keys are "/docs/", "/docs.html", "/docs/index.html" and "/index.html". For
    // "" or "/" the third key is "/index.html" rather than "//index.html".
    const std::string candidates[] = {base, trimmed + ".html", (trimmed == "/" ? "" : trimmed) + "/index.html",
                                      "/index.html"};
    for (const auto& key : candidates) {
        // Presence is tested first, so a missing candidate falls through to the next one. A
        // candidate that is present but fails to decode ends the search instead of serving the
        // start page.
        if (!find(table, key)) continue;
        AssetBytes body = assets.get(key);
        if (!body) return std::nullopt;  // a stream that fails to decode is a build fault
        ServedAsset served{key, std::move(body), content_type_for(key), std::nullopt};
        if (ends_with(key, ".html"))
            served.policy_header = policy_header(release_policy(), script_hashes_for(table, key));
        return served;
    }
    return std::nullopt;
}

}  // namespace quillory::config
