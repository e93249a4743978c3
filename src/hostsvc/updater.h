// Self-update: asks the update endpoint whether a newer version exists,
// downloads its package, checks the package's signature against the
// compiled-in public key and only then replaces the program's files.
//
// Endpoint answer: 204 (or an empty body) when there is no update, otherwise
// a JSON manifest:
//   {"version": "0.2.0", "notes": "...", "pub_date": "2026-01-31T10:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "<base64>"}}}
// (a flat {"version", "url", "signature", ...} is read the same way).
//
// Keys and signatures are the two-line files of the usual Ed25519 signing tool,
// each handed around as one base64 line:
//   public key: "untrusted comment: ...\n" + base64("Ed" | key id (8) | key (32))
//   signature:  "untrusted comment: ...\n" + base64("Ed"/"ED" | key id (8) | sig (64))
//               "\ntrusted comment: <text>\n" + base64(sig over sig (64) | <text>)
// "ED" signs the BLAKE2b-512 hash of the package, "Ed" the package itself.
//
// The version is part of what is signed: the trusted comment holds
// tab-separated "name:value" fields, among them "version:<semver>". A package
// is installed only when its signed version is newer than the running one and
// equals the version the manifest offered, so an old signed package cannot be
// passed off as new by a manifest that claims a higher version.
//
// On Linux the package is a gzip-compressed tar archive holding the whole
// install folder; installing swaps the folder for the archive's content.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <system_error>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/result.h"

namespace quillory::hostsvc::updater {

using platform::Result;
using platform::Status;

struct Settings {
    std::vector<std::string> endpoints;  // templates with {{target}}, {{arch}}, {{current_version}}
    std::string pubkey;                  // base64 of the public-key file
    std::string current_version = "0.1.0";
    std::string target = "linux";
    std::string arch = "x86_64";
    std::filesystem::path install_dir;  // the folder whose files an update replaces
};

struct PublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

// The key of the setting, or the reason it cannot verify anything.
Result<PublicKey> parse_public_key(std::string_view base64_file);

// Checks `signature_base64` (base64 of a signature file) over `data`: the
// signed (trusted) comment when the signature is good.
Result<std::string> verify(const PublicKey& key, std::string_view data, std::string_view signature_base64);

// The "version:" field of a trusted comment, or none.
std::optional<std::string> signed_version(std::string_view trusted_comment);

// Semantic versions: -1, 0 or 1; none when either is no version.
std::optional<int> compare_versions(std::string_view a, std::string_view b);

std::string endpoint_url(std::string_view templ, const Settings& settings);

struct Update {
    std::string version;
    std::string current_version;
    std::string date;
    std::string notes;
    std::string url;
    std::string signature;
    nlohmann::json raw;
};

// Reads a manifest: none when it names no newer version than the current
// one; a failure when the manifest is malformed.
Result<std::optional<Update>> read_manifest(const nlohmann::json& manifest, const Settings& settings);

// Asks the endpoints in order. Fails when the key is unusable or no endpoint
// gave a readable answer (with the last endpoint's failure); none when there
// is no newer version.
Result<std::optional<Update>> check(const Settings& settings);

// Downloads, verifies and installs. Nothing is written before the signature
// has been verified; an update that is not newer is refused. Succeeds when
// the new files are in place.
Status download_and_install(const Settings& settings, const Update& update);

// Downloads the package and verifies it: the verified bytes. Nothing is
// written anywhere.
Result<std::string> download_verified(const Settings& settings, const Update& update);

// Moves a folder in one step (a rename); the error when it cannot.
using MoveFolder = std::function<std::error_code(const std::filesystem::path& from, const std::filesystem::path& to)>;
std::error_code rename_folder(const std::filesystem::path& from, const std::filesystem::path& to);

// Installs verified package bytes (a .tar.gz) into settings.install_dir: the
// old folder is moved aside, the new one moved in; when that fails the old
// folder is moved back, so the program's files are always whole.
Status install_package(const std::filesystem::path& install_dir, std::string_view package,
                       const MoveFolder& move = rename_folder);

}  // namespace quillory::hostsvc::updater
