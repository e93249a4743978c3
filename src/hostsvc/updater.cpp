/*
 * Implements self-update in three stages. check expands each endpoint template, fetches and parses
 * a manifest, and read_manifest turns it into an Update only when the offered version is newer.
 * download_verified fetches the package and accepts it only if the Ed25519 signature, its trusted
 * comment and the signed version all pass. install_package unpacks the bytes into a work folder
 * beside the install folder and swaps folders with the given move function, restoring the old
 * folder when the swap fails. Versions are compared with the semantic-version rules in
 * parse_version and compare_versions.
 */
#include "hostsvc/updater.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <sodium.h>

#include "hostsvc/http_get.h"
#include "platform/system.h"

namespace quillory::hostsvc::updater {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Download caps passed to http::get: 1 MiB for a manifest and 512 MiB for a package.
constexpr std::size_t kMaxManifestBytes = 1 << 20;
constexpr std::size_t kMaxPackageBytes = std::size_t{512} << 20;

// The static local is initialised once, even across threads. sodium_init returns 0 on first
// success and 1 when already initialised, so ">= 0" accepts both and only a negative result
// disables signature checks.
bool sodium_ready() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// The output buffer sized to the input is always large enough, since decoded base64 is shorter
// than its text. Spaces, tabs and line breaks are skipped, so wrapped text decodes; other
// characters outside the alphabet make it fail, as with "!!".
std::optional<std::string> from_base64(std::string_view text) {
    std::string out(text.size(), '\0');
    std::size_t len = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), " \t\r\n",
                          &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
        return std::nullopt;
    out.resize(len);
    return out;
}

// Splits on '\n' and strips one trailing '\r' per line, so CRLF files read the same. A final '\n'
// adds no empty last line because the loop stops when start reaches the end; empty text gives no
// lines.
std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string line(text.substr(start, end - start));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

// core holds exactly three numbers once parsing succeeds; pre holds the dot-separated pre-release
// identifiers and is empty for a release.
struct Version {
    std::vector<unsigned long> core;
    std::vector<std::string> pre;
};

std::optional<Version> parse_version(std::string_view s) {
    if (!s.empty() && s.front() == 'v') s.remove_prefix(1);
    s = s.substr(0, s.find('+'));  // build metadata does not order versions
    Version v;
    // The core is the part before the first '-'; everything after it is pre-release. For example,
    // "1.0.0-beta.2" gives core "1.0.0" and pre ["beta", "2"].
    std::string_view core = s.substr(0, s.find('-'));
    if (auto dash = s.find('-'); dash != std::string_view::npos) {
        std::string_view pre = s.substr(dash + 1);
        if (pre.empty()) return std::nullopt;
        std::size_t start = 0;
        // Using "<=" visits the part after a final dot, so an empty identifier such as in
        // "1.0.0-beta." is rejected, as is one between two dots.
        while (start <= pre.size()) {
            std::size_t dot = pre.find('.', start);
            if (dot == std::string_view::npos) dot = pre.size();
            if (dot == start) return std::nullopt;
            v.pre.emplace_back(pre.substr(start, dot - start));
            start = dot + 1;
        }
    }
    std::size_t start = 0;
    while (start <= core.size()) {
        std::size_t dot = core.find('.', start);
        if (dot == std::string_view::npos) dot = core.size();
        std::string_view part = core.substr(start, dot - start);
        // Each core part must be 1 to 9 digits, which keeps stoul within range; "1.x.0" fails
        // here.
        if (part.empty() || part.size() > 9 || part.find_first_not_of("0123456789") != std::string_view::npos)
            return std::nullopt;
        v.core.push_back(std::stoul(std::string(part)));
        start = dot + 1;
    }
    if (v.core.size() != 3) return std::nullopt;
    return v;
}

bool numeric(const std::string& s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos; }

std::string json_text(const json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The archive is unpacked with the running user as owner of every file; install_package treats a
// nonzero result as an unpacking failure.
int run_tar(const fs::path& archive, const fs::path& into) {
    return platform::os::run_program({"tar", "-xzf", archive.string(), "-C", into.string(), "--no-same-owner"});
}

}  // namespace

// The setting is base64 of a two-line file. Its second line is base64 of 42 bytes: 2 algorithm
// bytes "Ed", an 8-byte key id at offset 2 and the 32-byte key at offset 10, which the memcpy
// calls below copy out.
Result<PublicKey> parse_public_key(std::string_view base64_file) {
    using Failed = Result<PublicKey>;
    if (!sodium_ready()) return Failed::failure("the signature library cannot start");
    std::optional<std::string> file = from_base64(base64_file);
    if (!file) return Failed::failure("the update public key is not base64");
    std::vector<std::string> lines = lines_of(*file);
    if (lines.size() < 2 || lines[0].rfind("untrusted comment:", 0) != 0)
        return Failed::failure("the update public key is not a public-key file");
    std::optional<std::string> raw = from_base64(lines[1]);
    if (!raw || raw->size() != 42 || raw->compare(0, 2, "Ed") != 0)
        return Failed::failure("the update public key is not an Ed25519 key");
    PublicKey key;
    std::memcpy(key.key_id.data(), raw->data() + 2, 8);
    std::memcpy(key.key.data(), raw->data() + 10, 32);
    return key;
}

Result<std::string> verify(const PublicKey& key, std::string_view data, std::string_view signature_base64) {
    using Failed = Result<std::string>;
    if (!sodium_ready()) return Failed::failure("the signature library cannot start");
    std::optional<std::string> file = from_base64(signature_base64);
    if (!file) return Failed::failure("the signature is not base64");
    std::vector<std::string> lines = lines_of(*file);
    const std::string trusted_prefix = "trusted comment: ";
    if (lines.size() < 4 || lines[0].rfind("untrusted comment:", 0) != 0 || lines[2].rfind(trusted_prefix, 0) != 0)
        return Failed::failure("the signature is not a signature file");
    std::optional<std::string> sig = from_base64(lines[1]);
    std::optional<std::string> global = from_base64(lines[3]);
    // The signature line must decode to 74 bytes (2 algorithm + 8 key id + 64 signature), and the
    // global line to a bare 64-byte signature.
    if (!sig || sig->size() != 74 || !global || global->size() != 64)
        return Failed::failure("the signature is malformed");
    const std::string algorithm = sig->substr(0, 2);
    if (algorithm != "Ed" && algorithm != "ED") return Failed::failure("the signature uses an unknown algorithm");
    // The key id is compared before any cryptography, so a signature by a key with another id gets
    // its own message instead of a failed check.
    if (std::memcmp(sig->data() + 2, key.key_id.data(), 8) != 0)
        return Failed::failure("the package was signed with another key than the program's");

    const auto* signature = reinterpret_cast<const unsigned char*>(sig->data() + 10);
    int bad;
    // "ED" signs the unkeyed BLAKE2b hash at its maximum 64-byte length, so the package is hashed
    // here and the hash is verified; "Ed" verifies the package bytes directly.
    if (algorithm == "ED") {
        unsigned char hash[crypto_generichash_BYTES_MAX];
        crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr,
                           0);
        bad = crypto_sign_verify_detached(signature, hash, sizeof hash, key.key.data());
    } else {
        bad = crypto_sign_verify_detached(signature, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                                          key.key.data());
    }
    if (bad) return Failed::failure("the package's signature does not match");
    // The trusted comment is signed together with the signature itself.
    std::string signed_comment = sig->substr(10, 64) + lines[2].substr(trusted_prefix.size());
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                    reinterpret_cast<const unsigned char*>(signed_comment.data()),
                                    signed_comment.size(), key.key.data()))
        return Failed::failure("the signature's trusted comment does not match");
    return lines[2].substr(trusted_prefix.size());
}

// Fields are separated by tabs, and the first one starting with "version:" wins; for example,
// "a\tversion:0.2.0\tb" gives "0.2.0". "version:" alone yields an empty string, which
// compare_versions later rejects.
std::optional<std::string> signed_version(std::string_view trusted_comment) {
    constexpr std::string_view kField = "version:";
    std::size_t start = 0;
    while (start <= trusted_comment.size()) {
        std::size_t end = trusted_comment.find('\t', start);
        if (end == std::string_view::npos) end = trusted_comment.size();
        std::string_view field = trusted_comment.substr(start, end - start);
        if (field.starts_with(kField)) return std::string(field.substr(kField.size()));
        start = end + 1;
    }
    return std::nullopt;
}

std::optional<int> compare_versions(std::string_view a, std::string_view b) {
    auto va = parse_version(a), vb = parse_version(b);
    if (!va || !vb) return std::nullopt;
    // The vectors compare number by number, so [0,10,0] against [0,9,0] gives 1, not the text
    // order of "0.10.0" and "0.9.0".
    if (va->core != vb->core) return va->core < vb->core ? -1 : 1;
    // A pre-release orders before its release.
    if (va->pre.empty() || vb->pre.empty()) return va->pre.empty() == vb->pre.empty() ? 0 : (va->pre.empty() ? 1 : -1);
    for (std::size_t i = 0; i < va->pre.size() && i < vb->pre.size(); ++i) {
        const std::string &x = va->pre[i], &y = vb->pre[i];
        if (x == y) continue;
        bool nx = numeric(x), ny = numeric(y);
        // Numeric identifiers compare by length first and then as text, so no conversion can
        // overflow. "2" against "11" gives -1 because it is shorter.
        if (nx && ny) return x.size() != y.size() ? (x.size() < y.size() ? -1 : 1) : (x < y ? -1 : 1);
        // A numeric identifier orders before an alphanumeric one; two alphanumeric ones compare as
        // text.
        if (nx != ny) return nx ? -1 : 1;
        return x < y ? -1 : 1;
    }
    // When all shared identifiers are equal, the longer list is larger, so "rc" orders before
    // "rc.1".
    return va->pre.size() == vb->pre.size() ? 0 : (va->pre.size() < vb->pre.size() ? -1 : 1);
}

std::string endpoint_url(std::string_view templ, const Settings& settings) {
    std::string url(templ);
    auto replace = [&](const std::string& placeholder, const std::string& value) {
        for (std::size_t at; (at = url.find(placeholder)) != std::string::npos;)
            url.replace(at, placeholder.size(), value);
    };
    replace("{{target}}", settings.target);
    replace("{{arch}}", settings.arch);
    replace("{{current_version}}", settings.current_version);
    return url;
}

Result<std::optional<Update>> read_manifest(const json& manifest, const Settings& settings) {
    using Failed = Result<std::optional<Update>>;
    if (!manifest.is_object()) return Failed::failure("the update manifest is not a JSON object");
    Update update;
    update.version = json_text(manifest, "version");
    std::optional<int> order = compare_versions(update.version, settings.current_version);
    // A missing or non-string "version" reads as "", which fails to parse and lands here.
    if (!order) return Failed::failure("the update manifest names no valid version");
    // An equal or older version is a success with no update, not a failure, so check reports
    // "nothing to do".
    if (*order <= 0) return std::optional<Update>();  // never an older or the same version
    const json* platform = &manifest;
    // A "platforms" entry, if present, must be an object with a key such as "linux-x86_64" built
    // from target and arch. Without it, url and signature are read from the top level.
    if (auto platforms = manifest.find("platforms"); platforms != manifest.end()) {
        auto it = platforms->is_object() ? platforms->find(settings.target + "-" + settings.arch) : platforms->end();
        if (it == platforms->end() || !it->is_object())
            return Failed::failure("the update has no package for " + settings.target + "-" + settings.arch);
        platform = &*it;
    }
    update.url = json_text(*platform, "url");
    update.signature = json_text(*platform, "signature");
    if (update.url.empty() || update.signature.empty())
        return Failed::failure("the update manifest lacks the package's url or signature");
    update.current_version = settings.current_version;
    update.date = json_text(manifest, "pub_date");
    update.notes = json_text(manifest, "notes");
    update.raw = manifest;
    return std::optional<Update>(std::move(update));
}

Result<std::optional<Update>> check(const Settings& settings) {
    using Failed = Result<std::optional<Update>>;
    // The key is parsed before any request, so an unusable key fails without contacting an
    // endpoint.
    if (auto key = parse_public_key(settings.pubkey); !key) return Failed::failure(key.error());
    if (settings.endpoints.empty()) return Failed::failure("no update endpoint is configured");
    std::string last_failure;
    for (const std::string& templ : settings.endpoints) {
        const std::string url = endpoint_url(templ, settings);
        Result<http::Response> answer = http::get(url, kMaxManifestBytes);
        if (!answer) {
            last_failure = answer.error();
            continue;
        }
        // 204, or 200 with an empty body, ends the search with no update rather than trying the
        // next endpoint.
        if (answer->status == 204 || (answer->status == 200 && answer->body.empty())) return std::optional<Update>();
        if (answer->status != 200) {
            last_failure = "the update endpoint answered with status " + std::to_string(answer->status);
            continue;
        }
        // Parsing without exceptions returns a discarded value for invalid JSON, which moves on to
        // the next endpoint.
        json manifest = json::parse(answer->body, nullptr, false);
        if (manifest.is_discarded()) {
            last_failure = "the update manifest is not JSON";
            continue;
        }
        // The first endpoint that returns JSON decides the outcome, even if its manifest is then
        // rejected; later endpoints are not tried.
        return read_manifest(manifest, settings);
    }
    // Reached only when every endpoint failed; because the list is not empty, this holds the last
    // endpoint's reason.
    return Failed::failure(last_failure);
}

Result<std::string> download_verified(const Settings& settings, const Update& update) {
    using Failed = Result<std::string>;
    // The offered version is checked before any download, so a not-newer offer costs no network
    // traffic. The signed version is checked against the current one again at 498.
    std::optional<int> order = compare_versions(update.version, settings.current_version);
    if (!order || *order <= 0)
        return Failed::failure("refusing to install version " + update.version + ": it is not newer than " +
                               settings.current_version);
    Result<PublicKey> key = parse_public_key(settings.pubkey);
    if (!key) return Failed::failure(key.error());
    Result<http::Response> answer = http::get(update.url, kMaxPackageBytes);
    if (!answer) return Failed::failure("cannot download the update: " + answer.error());
    if (answer->status != 200)
        return Failed::failure("cannot download the update: status " + std::to_string(answer->status));
    Result<std::string> comment = verify(*key, answer->body, update.signature);
    if (!comment) return Failed::failure("the update was refused: " + comment.error());
    // What the manifest says is not signed; the version in the signature is.
    std::optional<std::string> version = signed_version(*comment);
    if (!version) return Failed::failure("the update was refused: its signature names no version");
    std::optional<int> newer = compare_versions(*version, settings.current_version);
    if (!newer || *newer <= 0)
        return Failed::failure("refusing to install version " + *version + ": it is not newer than " +
                               settings.current_version);
    // The signed version must equal the offered one under semantic-version ordering; "v0.2.0"
    // would therefore match "0.2.0". This check comes after the not-newer check, so an old signed
    // package gets the "not newer" refusal.
    if (compare_versions(*version, update.version) != 0)
        return Failed::failure("the update was refused: the package is signed as version " + *version + ", not " +
                               update.version);
    // The body is moved out of the response instead of being copied.
    return std::move(answer->body);
}

Status download_and_install(const Settings& settings, const Update& update) {
    Result<std::string> package = download_verified(settings, update);
    if (!package) return Status::failure(package.error());
    // install_package runs only after download_verified succeeds, so nothing is written to disk
    // for a refused package.
    return install_package(settings.install_dir, *package);
}

std::error_code rename_folder(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    return ec;
}

// The move function is injectable so tests can make a given move fail. Both folder moves run
// within the install folder's parent folder, which is why a plain rename is enough.
Status install_package(const fs::path& install_dir, std::string_view package, const MoveFolder& move) {
    if (install_dir.empty() || !install_dir.is_absolute()) return Status::failure("the install folder is unknown");
    fs::path target = install_dir.lexically_normal();
    // For "/opt/quillory/", lexically_normal keeps an empty final name; dropping it makes the
    // target "/opt/quillory" so its parent is "/opt".
    if (!target.has_filename()) target = target.parent_path();  // "/opt/quillory/"
    // The work folder sits beside the install folder, so the final swap is a rename.
    std::string pattern = (target.parent_path() / ".quillory-update-XXXXXX").string();
    // mkdtemp creates a uniquely named folder and writes the chosen name into the pattern's own
    // buffer, which the next line reads.
    if (!mkdtemp(pattern.data()))
        return Status::failure("cannot prepare the update: " + std::string(std::strerror(errno)));
    const fs::path work(pattern);
    // Every failure after this point removes the work folder with all its contents, including
    // "previous" if the old files were moved there.
    auto fail = [&](std::string text) {
        std::error_code ec;
        fs::remove_all(work, ec);
        return Status::failure(std::move(text));
    };
    const fs::path archive = work / "package.tar.gz", files = work / "files";
    {
        std::ofstream out(archive, std::ios::binary);
        out.write(package.data(), static_cast<std::streamsize>(package.size()));
        if (!out) return fail("cannot write the update package");
    }
    std::error_code ec;
    fs::create_directory(files, ec);
    if (ec) return fail("cannot prepare the update: " + ec.message());
    if (run_tar(archive, files) != 0) return fail("the update package cannot be unpacked");
    // An archive that unpacks to nothing is refused before the old files are moved.
    if (fs::is_empty(files, ec)) return fail("the update package is empty");

    const fs::path previous = work / "previous";
    // A missing install folder is treated as a first install: nothing is moved aside and nothing
    // needs restoring.
    const bool had_files = fs::exists(target, ec);
    if (had_files) {
        if ((ec = move(target, previous))) return fail("cannot replace the program's files: " + ec.message());
    }
    if ((ec = move(files, target))) {
        if (had_files) {
            // If moving the old files back also fails, the code returns without fail() so the work
            // folder, which now holds the only copy of the old files, is kept.
            if (std::error_code back = move(previous, target)) {
                // Keep the old files where they are rather than deleting them with the work folder.
                return Status::failure("cannot replace the program's files: " + ec.message() +
                                       "; the previous files are in " + previous.string() + " (" + back.message() +
                                       ")");
            }
        }
        return fail("cannot replace the program's files: " + ec.message());
    }
    // On success the old files in "previous" go with the work folder; a cleanup error does not
    // undo the install.
    fs::remove_all(work, ec);
    return Status::success();
}

}  // namespace quillory::hostsvc::updater
