/*
 * Builds the timeout text with six significant digits, so 0.1 gives "no answer within 0.1 s".
 */
#include "ostrel/util/future.hpp"

#include <charconv>

namespace ostrel {

std::string no_answer_text(double seconds) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, seconds, std::chars_format::general, 6);
    return "no answer within " + std::string(buf, r.ptr) + " s";
}

}  // namespace ostrel
