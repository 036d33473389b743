#pragma once

// The SHA-256 of bytes in lowercase hex, as the download records and signed manifests carry it.

#include <string>
#include <string_view>

#include "ostrel/server/server_setup.hpp"

namespace ostrel::testing {

inline std::string sha256_hex(std::string_view bytes) {
    server_setup::Sha256 digest;
    digest.update(bytes.data(), bytes.size());
    return digest.hex();
}

}  // namespace ostrel::testing
