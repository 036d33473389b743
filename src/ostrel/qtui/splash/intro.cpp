/*
 * Decides whether the intro is wanted, supplies the curves its animation follows, and passes
 * control from the intro to the main window.
 */
#include "ostrel/qtui/splash/intro.hpp"

#include <QSettings>
#include <algorithm>
#include <memory>

#include "ostrel/qtui/kit/base/guard.hpp"
#include "ostrel/qtui/splash/splash.hpp"

namespace ostrel::qtui::splash {

bool skip_intro() {
    try {
        QSettings store;
        if (store.status() != QSettings::NoError) return false;
        const QVariant v = store.value(SKIP_KEY, false);
        // The store keeps the flag as text ("true"/"false"); other text is no flag at all.
        if (v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QByteArray) {
            const QString s = v.toString().trimmed().toLower();
            return s == "true" || s == "1";
        }
        if (!v.canConvert<bool>()) return false;
        return v.toBool();
    } catch (...) {
        return false;
    }
}

double _ease(double t) {
    const double c = std::max(0.0, std::min(1.0, t));
    const double r = 1.0 - c;
    return 1.0 - r * r * r * r;
}

// At 1.0 s both factors are 1 and the bars are fully in; they begin to open at 1.8 s, and at 2.6 s
// the second factor reaches 0.
double _bars(double t) { return _ease(t / 0.7) * (1.0 - _ease((t - (REVEAL_S - 0.5)) / 0.8)); }

bool intro_wanted(bool skip_flag, const char* no_intro_env, bool ran_setup) {
    if (skip_flag) return false;
    if (no_intro_env && *no_intro_env) return false;
    return !ran_setup;
}

void hand_over(Splash& intro, std::function<void()> show_main) {
    // Both connections share this one callable, so the signal that comes first empties it for the
    // other.
    auto once = std::make_shared<std::function<void()>>(std::move(show_main));
    auto run = [once] {
        if (!*once) return;
        // Moved out and cleared before the call, so a signal raised while f runs finds nothing
        // left to call.
        auto f = std::move(*once);
        *once = nullptr;
        f();
    };
    QObject::connect(&intro, &Splash::entered, &intro, slot(&intro, "intro hand-over", run));
    QObject::connect(&intro, &Splash::dismissed, &intro, slot(&intro, "intro hand-over", run));
}

}  // namespace ostrel::qtui::splash
