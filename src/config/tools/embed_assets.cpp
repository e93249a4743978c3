// Build-time generator of the embedded-asset table: compresses every file of
// the built interface folder with Brotli, hashes its scripts with SHA-256, and
// writes a C++ source that includes the streams with .incbin.
//   embed_assets <interface dir> <output dir>
#include <brotli/decode.h>
#include <brotli/encode.h>
#include <sodium.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The interface's build writes a Brotli copy (at the same, highest quality)
// beside most of its files: that one is taken when it decodes to the file's
// bytes, which spares compressing the file a second time.
bool built_copy_matches(const std::string& copy, const std::string& bytes) {
    std::string decoded(bytes.size(), '\0');
    size_t decoded_size = decoded.size();
    return BrotliDecoderDecompress(copy.size(), reinterpret_cast<const uint8_t*>(copy.data()), &decoded_size,
                                   reinterpret_cast<uint8_t*>(decoded.data())) == BROTLI_DECODER_RESULT_SUCCESS &&
           decoded_size == bytes.size() && decoded == bytes;
}

bool write_if_changed(const fs::path& p, const std::string& content) {
    if (fs::exists(p) && read_file(p) == content) return true;
    std::ofstream out(p, std::ios::binary);
    out << content;
    return static_cast<bool>(out);
}

std::string sha256_source(const std::string& bytes) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    return "'sha256-" + std::string(b64) + "'";
}

// The contents of <script> elements without a src attribute.
std::vector<std::string> inline_scripts(const std::string& html) {
    std::vector<std::string> scripts;
    std::string lower = html;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    size_t at = 0;
    while ((at = lower.find("<script", at)) != std::string::npos) {
        size_t close = lower.find('>', at);
        if (close == std::string::npos) break;
        std::string tag = lower.substr(at, close - at);
        size_t end = lower.find("</script", close);
        if (end == std::string::npos) break;
        if (tag.find(" src") == std::string::npos) scripts.push_back(html.substr(close + 1, end - close - 1));
        at = end + 1;
    }
    return scripts;
}

std::string c_string(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
    if (sodium_init() < 0) return 1;
    if (argc != 3) {
        std::cerr << "usage: embed_assets <interface dir> <output dir>\n";
        return 2;
    }
    fs::path in = argv[1], out = argv[2];
    fs::create_directories(out / "streams");
    std::vector<fs::path> files;
    // The build's .br and .gz copies are for the browser build's hosting; the
    // program compresses what it embeds itself.
    auto is_copy = [](const fs::path& p) { return p.extension() == ".br" || p.extension() == ".gz"; };
    if (fs::is_directory(in))
        for (const auto& e : fs::recursive_directory_iterator(in))
            if (e.is_regular_file() && !is_copy(e.path())) files.push_back(e.path());
    struct Entry {
        std::string key, stream, symbol;
        size_t size, decoded;
    };
    std::vector<Entry> entries;
    std::vector<std::string> script_hashes;
    std::vector<std::pair<std::string, std::vector<std::string>>> pages;
    for (const auto& f : files) {
        std::string key = "/" + fs::relative(f, in).generic_string();
        std::string bytes = read_file(f);
        fs::path built_copy = f;
        built_copy += ".br";
        std::string encoded = fs::is_regular_file(built_copy) ? read_file(built_copy) : std::string();
        if (encoded.empty() || !built_copy_matches(encoded, bytes)) {
            size_t bound = BrotliEncoderMaxCompressedSize(bytes.size());
            encoded.assign(bound ? bound : 16, '\0');
            size_t compressed_size = encoded.size();
            if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                                       reinterpret_cast<const uint8_t*>(bytes.data()), &compressed_size,
                                       reinterpret_cast<uint8_t*>(encoded.data()))) {
                std::cerr << "embed_assets: cannot compress " << f << "\n";
                return 1;
            }
            encoded.resize(compressed_size);
        }
        size_t encoded_size = encoded.size();
        Entry e{key, "", "", encoded_size, bytes.size()};
        entries.push_back(e);
        entries.back().stream = encoded;
        if (key.ends_with(".js") || key.ends_with(".mjs")) script_hashes.push_back(sha256_source(bytes));
        if (key.ends_with(".html")) {
            std::vector<std::string> hashes;
            for (const auto& s : inline_scripts(bytes)) hashes.push_back(sha256_source(s));
            pages.emplace_back(key, hashes);
        }
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
    std::sort(script_hashes.begin(), script_hashes.end());
    std::sort(pages.begin(), pages.end());

    std::ostringstream src;
    src << "// Generated by embed_assets from the built interface; do not edit.\n"
        << "#include \"config/assets.h\"\n\nnamespace quillory::config {\nnamespace {\n\n";
    for (size_t i = 0; i < entries.size(); ++i) {
        fs::path stream = out / "streams" / ("asset" + std::to_string(i) + ".br");
        write_if_changed(stream, entries[i].stream);
        std::string sym = "quillory_asset_" + std::to_string(i);
        src << "// stream " << sha256_source(entries[i].stream) << "\n";
        src << "extern \"C\" const unsigned char " << sym << "[];\n"
            << "asm(\".section .rodata\\n.global " << sym << "\\n.type " << sym << ", @object\\n"
            << sym << ":\\n.incbin \\\"" << stream.generic_string() << "\\\"\\n.previous\\n\");\n";
    }
    src << "\nconst EmbeddedAsset kAssets[] = {\n";
    for (size_t i = 0; i < entries.size(); ++i)
        src << "    {" << c_string(entries[i].key) << ", quillory_asset_" << i << ", " << entries[i].size << ", "
            << entries[i].decoded << "},\n";
    if (entries.empty()) src << "    {\"\", nullptr, 0, 0},\n";
    src << "};\n\n}  // namespace\n\nconst AssetTable& embedded_assets() {\n"
        << "    static const AssetTable table{\n        std::span<const EmbeddedAsset>(kAssets, " << entries.size()
        << "),\n        {";
    for (const auto& h : script_hashes) src << c_string(h) << ", ";
    src << "},\n        {";
    for (const auto& [page, hashes] : pages) {
        src << "{" << c_string(page) << ", {";
        for (const auto& h : hashes) src << c_string(h) << ", ";
        src << "}}, ";
    }
    src << "},\n    };\n    return table;\n}\n\n}  // namespace quillory::config\n";
    if (!write_if_changed(out / "embedded_assets.cpp", src.str())) return 1;
    std::cout << "embedded " << entries.size() << " interface files from " << in << "\n";
    return 0;
}
