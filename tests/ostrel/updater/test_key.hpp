#pragma once

// An Ed25519 key pair made at run time (no private key is kept anywhere) and the manifests it signs.

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "ostrel/updater/manifest.hpp"

typedef struct evp_pkey_st EVP_PKEY;

namespace ostrel::testing {

// URL-safe Base64 without the "=" padding, as the release service writes a signature.
std::string b64url(std::string_view bytes);

class TestKey {
public:
    TestKey();
    std::string public_key() const;            // the raw 32 bytes
    std::string sign(std::string_view message) const;  // the raw 64 bytes
    updater::ReleaseService service(std::string url = "https://updates.example") const;
    // {"payload": payload, "sig": the signature of `signed_bytes`}.
    Json manifest(const Json& payload, std::string_view signed_bytes) const;
    // The same, signed over canonical(payload).
    Json manifest(const Json& payload) const;

private:
    std::shared_ptr<EVP_PKEY> key_;
};

}  // namespace ostrel::testing
