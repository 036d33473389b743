/*
 * Hashes text with OpenSSL's one-shot digest call and keeps the first 8 bytes, which give the 16
 * digits; JSON values take the same path as compact text.
 */
#include "ostrel/dropper/hash.hpp"

#include <openssl/evp.h>

#include <stdexcept>

#include "ostrel/util/text.hpp"

namespace ostrel::dropper {

std::string sha1_16(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &len, EVP_sha1(), nullptr) != 1 || len < 8)
        throw std::runtime_error("SHA-1 is not available");
    return hex_lower(digest, 8);
}

std::string design_hash(const Json& value) { return sha1_16(dump_compact(value)); }

}  // namespace ostrel::dropper
