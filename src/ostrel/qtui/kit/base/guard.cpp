/*
 * Ties the engine's failure reporting to the window's log, and lets a titled report show a
 * UserError in a dialog instead.
 */
#include "ostrel/qtui/kit/base/guard.hpp"

#include <functional>

#include "ostrel/qtui/kit/base/gui_log.hpp"
#include "ostrel/qtui/kit/dialogs/ask.hpp"
#include "ostrel/util/errors.hpp"

namespace ostrel::qtui {

void report_failure(std::string_view what, const std::exception_ptr& e) noexcept {
    ostrel::report_failure(gui_log(), what, e);
}

void report_failure(QWidget* parent, std::string_view what, const std::exception_ptr& e,
                    const QString& title) noexcept {
    if (!title.isEmpty()) {
        try {
            // Rethrown only to learn its type: anything but a UserError falls through to the log
            // below.
            std::rethrow_exception(e);
        } catch (const UserError& user) {
            try {
                dialogs::error(parent, title, QString::fromUtf8(user.what()));
                return;
            } catch (...) {
                // Logs the dialog's own exception, which must not leave this noexcept function.
                report_failure(what, std::current_exception());
                return;
            }
        } catch (...) {
        }
    }
    report_failure(what, e);
}

void run_guarded_thread(const std::string& name, const std::function<void()>& fn) noexcept {
    ostrel::run_guarded_thread(gui_log(), name, fn);
}

}  // namespace ostrel::qtui
