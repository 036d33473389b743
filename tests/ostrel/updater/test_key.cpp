/*
 * Builds signed release manifests for the tests from a key that lives as long as the object and
 * its copies. A signature goes from sign() through b64url() into the "sig" member of a manifest,
 * and service() carries the public half of the same key. The two-argument manifest() signs
 * whatever bytes it is given, so a payload can be paired with a signature of something else.
 */
#include "test_key.hpp"

#include <openssl/evp.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace ostrel::testing {

std::string b64url(std::string_view bytes) {
    static constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    std::uint32_t bits = 0;
    int count = 0;
    for (unsigned char c : bytes) {
        bits = (bits << 8) | c;
        count += 8;
        // At most 4 bits wait here from earlier bytes, so count peaks at 12; older bits left
        // higher up in `bits` are masked off.
        while (count >= 6) {
            count -= 6;
            out += ALPHABET[(bits >> count) & 0x3F];
        }
    }
    // The last 2 or 4 bits are filled up with zeros on the right: the single byte 0xFF gives 63
    // and then 0b110000 = 48, so "_w".
    if (count > 0) out += ALPHABET[(bits << (6 - count)) & 0x3F];
    return out;
}

TestKey::TestKey() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), &EVP_PKEY_free) {
    if (!key_) throw std::runtime_error("no Ed25519 key");
}

std::string TestKey::public_key() const {
    std::string raw(32, '\0');
    std::size_t n = raw.size();
    if (EVP_PKEY_get_raw_public_key(key_.get(), reinterpret_cast<unsigned char*>(raw.data()), &n) != 1 ||
        n != 32)
        throw std::runtime_error("no raw public key");
    return raw;
}

std::string TestKey::sign(std::string_view message) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    std::string sig(64, '\0');
    std::size_t n = sig.size();
    // Ed25519 takes no separate digest, hence the null type, and signs the whole message in one
    // call with no update step.
    if (EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
        EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &n,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1)
        throw std::runtime_error("signing failed");
    return sig;
}

updater::ReleaseService TestKey::service(std::string url) const { return {std::move(url), public_key(), {}}; }

Json TestKey::manifest(const Json& payload, std::string_view signed_bytes) const {
    Json m = Json::object();
    m["payload"] = payload;
    m["sig"] = b64url(sign(signed_bytes));
    return m;
}

Json TestKey::manifest(const Json& payload) const { return manifest(payload, updater::canonical(payload)); }

}  // namespace ostrel::testing
