#include "ostrel/qtui/actions/action_texts.hpp"

#include <stdexcept>

#include "ostrel/util/text.hpp"

namespace ostrel::qtui::actions {

std::string error_message(const std::exception_ptr& e) {
    if (!e) return {};
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return ex.what();
    } catch (...) {
        return "unknown error";
    }
}

std::string first_chars(std::string_view text, std::size_t n) {
    std::size_t i = 0;
    for (std::size_t k = 0; k < n && i < text.size(); ++k) utf8_next(text, i);
    return std::string(text.substr(0, i));
}

}  // namespace ostrel::qtui::actions
