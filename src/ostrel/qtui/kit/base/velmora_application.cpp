/*
 * Wraps Qt's event delivery so that an exception from a handler is counted, logged with the
 * event's and receiver's names, and answered with false.
 */
#include "ostrel/qtui/kit/base/velmora_application.hpp"

#include <QEvent>
#include <QMetaEnum>
#include <charconv>
#include <exception>
#include <string>

#include "ostrel/qtui/kit/base/guard.hpp"

namespace ostrel::qtui {

VelmoraApplication::VelmoraApplication(int& argc, char** argv) : QApplication(argc, argv) {}

VelmoraApplication::~VelmoraApplication() = default;

VelmoraApplication* VelmoraApplication::instance() {
    // The class has no Q_OBJECT, so qobject_cast could not tell it from a plain QApplication.
    return dynamic_cast<VelmoraApplication*>(QCoreApplication::instance());
}

bool VelmoraApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        failures_.fetch_add(1);
        // Taken before the inner try, so that both reports below carry the handler's exception
        // even if building the text throws.
        auto error = std::current_exception();
        try {
            const char* type = QMetaEnum::fromType<QEvent::Type>().valueToKey(event->type());
            std::string name;
            if (type) {
                name = type;
            } else {
                // Event types without an enum name, such as a custom 1001, are logged by number;
                // 16 characters hold any int.
                char digits[16];
                auto end = std::to_chars(digits, digits + sizeof digits, int(event->type())).ptr;
                name.assign(digits, end);
            }
            std::string what =
                "event " + name + " to " + (receiver ? receiver->metaObject()->className() : "nothing");
            report_failure(what, error);
        } catch (...) {
            report_failure("event", error);
        }
        return false;
    }
}

}  // namespace ostrel::qtui
