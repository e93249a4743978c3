// A signing key made for tests, in the signing tool's file formats (see
// src/hostsvc/updater.h): the public-key setting and signatures of packages.
#pragma once

#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <sodium.h>

namespace quillory::testing {

inline std::string b64(std::string_view bytes) {
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);
    return out;
}

// A signing key made for the tests, in the signing tool's file formats.
struct TestKey {
    unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
    std::string id = std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8);

    TestKey() {
        EXPECT_GE(sodium_init(), 0);
        crypto_sign_keypair(pk, sk);
    }
    std::string pubkey_setting() const {
        std::string raw = "Ed" + id + std::string(reinterpret_cast<const char*>(pk), sizeof pk);
        return b64("untrusted comment: test public key 0807060504030201\n" + b64(raw) + "\n");
    }
    // The trusted comment names the package's version, as the release process signs it.
    static std::string comment_for(std::string_view version) {
        return "timestamp:1700000000\tfile:package.tar.gz\tversion:" + std::string(version);
    }
    std::string sign(std::string_view data, std::string trusted = comment_for("0.2.0")) const {
        unsigned char hash[crypto_generichash_BYTES_MAX];
        crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr,
                           0);
        unsigned char sig[crypto_sign_BYTES];
        crypto_sign_detached(sig, nullptr, hash, sizeof hash, sk);
        std::string sig_bytes(reinterpret_cast<const char*>(sig), sizeof sig);
        std::string global_input = sig_bytes + trusted;
        unsigned char global[crypto_sign_BYTES];
        crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(global_input.data()),
                             global_input.size(), sk);
        return b64("untrusted comment: signature from test key\n" + b64("ED" + id + sig_bytes) + "\ntrusted comment: " +
                   trusted + "\n" + b64(std::string(reinterpret_cast<const char*>(global), sizeof global)) + "\n");
    }
};

}  // namespace quillory::testing
