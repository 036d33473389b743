/*
 * Starts one-shot Qt timers tied to a context object and converts their delays to milliseconds.
 */
#include "ostrel/qtui/bridge/scheduler.hpp"

#include <QTimer>
#include <cmath>

#include "ostrel/qtui/kit/base/guard.hpp"

namespace ostrel::qtui {

// 1.9996 s gives 1999; the product must fit an int, just under 24.9 days.
int timeout_ms(double seconds) { return static_cast<int>(std::trunc(seconds * 1000.0)); }

void QtScheduler::single_shot(int ms, QObject* context, std::string what, std::function<void()> fn) {
    QTimer::singleShot(ms, context, slot(context, std::move(what), std::move(fn)));
}

QtScheduler& QtScheduler::instance() {
    static QtScheduler* s = new QtScheduler;  // never destroyed: timers may outlive static teardown
    return *s;
}

}  // namespace ostrel::qtui
