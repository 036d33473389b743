#pragma once

// The descriptors this process has open, for tests that check a path gives back what it opened.

#include <cstddef>
#include <filesystem>
#include <system_error>

namespace ostrel::testing {

inline std::size_t open_descriptors() {
    std::error_code ec;
    std::size_t n = 0;
    for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec))
        ++n;
    return n;
}

}  // namespace ostrel::testing
