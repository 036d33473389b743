#pragma once

// The window's last line against exceptions. No exception may leave a Qt slot, a timer callback,
// a queued call or a thread body: Qt is not exception-safe, and an exception through its event
// loop ends the program. So:
//   - every lambda handed to connect, QTimer::singleShot or QMetaObject::invokeMethod goes
//     through slot(), which logs a failure and returns;
//   - every thread the window starts runs its body through run_guarded_thread();
//   - event-handler overrides (paintEvent, key and mouse handlers, closeEvent, ...) rely on
//     VelmoraApplication::notify, which catches, logs and counts;
//   - no member-function-pointer connect to a slot that can throw (wrap it in slot());
//   - a QPainter is always a local object, so a throw ends its painting.
// A failure is logged as ERROR on "gui": "<what> failed: <Type>: <text>".
//
//   connect(button, &QPushButton::clicked, this, slot(this, "Save", [this] { save(); }));
//   QTimer::singleShot(800, this, slot(this, "update report", [this] { report(); }));

#include <QPointer>
#include <QString>
#include <cstddef>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "ostrel/util/errors.hpp"

class QObject;
class QWidget;

namespace ostrel::qtui {

// The type names and "<Type>: <text>" of the failure lines are the engine's (util/errors.hpp).
using ostrel::describe_exception;
using ostrel::exception_type_name;

// Logs ERROR "<what> failed: <Type>: <text>" on "gui". Never throws.
void report_failure(std::string_view what, const std::exception_ptr& e) noexcept;

// Runs fn; a failure is reported and false returned.
template <class F>
bool guarded(std::string_view what, F&& fn) noexcept {
    try {
        std::forward<F>(fn)();
        return true;
    } catch (...) {
        report_failure(what, std::current_exception());
        return false;
    }
}

// The dialog form, for a user action that shows its errors (GUI thread only): with a title, the
// text of a UserError (the program's errors written for the user) is shown in the error dialog
// `title` and not logged; anything else is logged as report_failure does.
//   guarded(this, "save", [&] { save_gifts(); }, "Gifts");
void report_failure(QWidget* parent, std::string_view what, const std::exception_ptr& e,
                    const QString& title) noexcept;

template <class F>
bool guarded(QWidget* parent, std::string_view what, F&& fn, const QString& title = {}) noexcept {
    try {
        std::forward<F>(fn)();
        return true;
    } catch (...) {
        report_failure(parent, what, std::current_exception(), title);
        return false;
    }
}

namespace detail {

template <class F, class Tuple, std::size_t... I>
constexpr bool invocable_with_first(std::index_sequence<I...>) {
    return std::is_invocable_v<F&, std::tuple_element_t<I, Tuple>...>;
}

// Calls f with the longest prefix of the arguments it accepts: a slot may ignore trailing
// arguments of a signal, as Qt's own connect allows.
template <std::size_t N, class F, class Tuple>
void call_longest(F& f, Tuple& args) {
    if constexpr (invocable_with_first<F, Tuple>(std::make_index_sequence<N>{})) {
        [&]<std::size_t... I>(std::index_sequence<I...>) { f(std::get<I>(args)...); }
        (std::make_index_sequence<N>{});
    } else {
        static_assert(N > 0, "slot(): the function cannot be called with the signal's arguments");
        if constexpr (N > 0) call_longest<N - 1>(f, args);
    }
}

}  // namespace detail

// Wraps fn for connect, singleShot or invokeMethod: fn runs guarded, and not at all once
// `context` (when given) is gone.
template <class F>
auto slot(QObject* context, std::string what, F fn) {
    return [ctx = QPointer<QObject>(context), has_ctx = context != nullptr, what = std::move(what),
            fn = std::move(fn)](auto&&... args) mutable {
        if (has_ctx && !ctx) return;
        auto tuple = std::forward_as_tuple(args...);
        guarded(what, [&] { detail::call_longest<sizeof...(args)>(fn, tuple); });
    };
}

// The body of a thread the window starts: run_guarded_thread() of util/errors.hpp on "gui".
void run_guarded_thread(const std::string& name, const std::function<void()>& fn) noexcept;

}  // namespace ostrel::qtui
