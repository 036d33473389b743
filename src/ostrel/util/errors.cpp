/*
 * Turns caught exceptions into text and keeps one that escapes a thread's body from ending the
 * process. run_guarded_thread passes it to report_failure, which logs the line describe_exception
 * builds with exception_type_name. error_message stands apart and gives the bare text.
 */
#include "ostrel/util/errors.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

#include "ostrel/util/fault.hpp"
#include "ostrel/util/log.hpp"

namespace ostrel {

std::string error_message(const std::exception_ptr& e) {
    if (!e) return {};
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& x) {
        return x.what();
    } catch (...) {
        return "unknown error";
    }
}

std::string exception_type_name(const std::exception& e) {
    const char* mangled = typeid(e).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = (status == 0 && demangled) ? demangled : mangled;
    std::free(demangled);
    if (!name.starts_with("ostrel::")) return "Error";
    auto template_start = name.find('<');
    // Searching back from the first '<' skips any "::" inside template arguments:
    // ostrel::Box<ostrel::Item> gives Box<ostrel::Item>. Without a '<', npos searches the whole
    // name.
    auto last = name.rfind("::", template_start);
    return name.substr(last + 2);
}

// `e` must not be null: rethrow_exception needs an exception, and only error_message checks first.
std::string describe_exception(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return exception_type_name(ex) + ": " + ex.what();
    } catch (...) {
        return "Error: unknown exception";
    }
}

void report_failure(const log::Logger& logger, std::string_view what, const std::exception_ptr& e) noexcept {
    try {
        logger.error("%s failed: %s", std::string(what), describe_exception(e));
    } catch (...) {
        // Logging itself failed (out of memory): nothing more can be done here.
    }
}

void run_guarded_thread(const log::Logger& logger, const std::string& name,
                        const std::function<void()>& fn) noexcept {
    // Set-up has its own try block, so fn still runs when set-up throws.
    try {
        log::set_thread_name(name);
        fault::enable_alt_signal_stack();
    } catch (...) {
    }
    try {
        fn();
    } catch (...) {
        report_failure(logger, name, std::current_exception());
    }
}

}  // namespace ostrel
