#include "ostrel/qtui/kit/base/guard.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <functional>
#include <typeinfo>

#include "ostrel/qtui/kit/base/gui_log.hpp"
#include "ostrel/qtui/kit/dialogs/ask.hpp"
#include "ostrel/util/errors.hpp"
#include "ostrel/util/fault.hpp"

namespace ostrel::qtui {

std::string exception_type_name(const std::exception& e) {
    const char* mangled = typeid(e).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = (status == 0 && demangled) ? demangled : mangled;
    std::free(demangled);
    if (!name.starts_with("ostrel::")) return "Error";
    auto template_start = name.find('<');
    auto last = name.rfind("::", template_start);
    return name.substr(last + 2);
}

std::string describe_exception(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return exception_type_name(ex) + ": " + ex.what();
    } catch (...) {
        return "Error: unknown exception";
    }
}

void report_failure(std::string_view what, const std::exception_ptr& e) noexcept {
    try {
        gui_log().error("%s failed: %s", std::string(what), describe_exception(e));
    } catch (...) {
        // Logging itself failed (out of memory): nothing more can be done here.
    }
}

void report_failure(QWidget* parent, std::string_view what, const std::exception_ptr& e,
                    const QString& title) noexcept {
    if (!title.isEmpty()) {
        try {
            std::rethrow_exception(e);
        } catch (const UserError& user) {
            try {
                dialogs::error(parent, title, QString::fromUtf8(user.what()));
                return;
            } catch (...) {
                report_failure(what, std::current_exception());
                return;
            }
        } catch (...) {
        }
    }
    report_failure(what, e);
}

void run_guarded_thread(const std::string& name, const std::function<void()>& fn) noexcept {
    try {
        log::set_thread_name(name);
        fault::enable_alt_signal_stack();
    } catch (...) {
    }
    guarded(name, fn);
}

}  // namespace ostrel::qtui
