/*
 * Chooses the widget that becomes the window's root and answers small lookups about light colours
 * and renderer names. The make_root() without arguments collects the facts of this run and hands
 * them to the overloads that take them as parameters, so the decision can be exercised with
 * made-up values. NightRoot is the fallback for a refused, null or throwing OpenGL root.
 */
#include "ostrel/qtui/kit/motion/backdrop.hpp"

#include <QColor>
#include <QGuiApplication>
#include <cctype>
#include <cstdlib>
#include <exception>
#include <string>

#include "ostrel/qtui/kit/base/guard.hpp"
#include "ostrel/qtui/kit/base/gui_log.hpp"
#include "ostrel/qtui/kit/motion/aura_root.hpp"
#include "ostrel/qtui/kit/motion/night_root.hpp"

namespace ostrel::qtui::backdrop {

bool software_renderer(std::string_view renderer) {
    std::string low(renderer);
    // tolower is undefined for negative values other than EOF, and a plain char may be negative,
    // hence the cast to unsigned char.
    for (char& c : low) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* name : {"llvmpipe", "softpipe", "swrast", "swiftshader", "gdi generic", "basic render driver",
                             "software"})
        if (low.find(name) != std::string::npos) return true;
    return false;
}

const Light& light_for(const std::optional<std::string>& mode) {
    if (mode && !mode->empty()) {
        for (const auto& row : GAME_LIGHT) {
            if (row.mode == *mode) return row.colours;
        }
    }
    return HOUSE_LIGHT;
}

// "#FF6B5C" gives 1.0, 107/255 (about 0.42) and 92/255 (about 0.36). A text that QColor cannot
// parse gives black.
std::array<double, 3> rgb(std::string_view hex) {
    QColor c(QString::fromLatin1(hex.data(), qsizetype(hex.size())));
    return {c.red() / 255.0, c.green() / 255.0, c.blue() / 255.0};
}

bool gl_possible(const std::optional<std::string>& no_gl, const QString& platform) {
    if (no_gl && *no_gl == "1") return false;
    return platform != "offscreen" && platform != "minimal";
}

bool gl_possible() {
    const char* v = std::getenv("VELMORA_NO_GL");
    std::optional<std::string> no_gl = v ? std::optional<std::string>(v) : std::nullopt;
    QString platform = QGuiApplication::instance() ? QGuiApplication::platformName() : QString();
    return gl_possible(no_gl, platform);
}

QWidget* make_root(bool gl, const std::function<QWidget*()>& aura) {
    if (gl && aura) {
        try {
            // A null result is not an error here: it falls through to the night root without a log
            // line.
            if (QWidget* root = aura()) return root;
        } catch (...) {
            gui_log().warning("Viruz Eder could not be created; painted night sky instead: %s",
                              describe_exception(std::current_exception()));
        }
    }
    return new NightRoot;
}

}  // namespace ostrel::qtui::backdrop

namespace ostrel::qtui::backdrop {

// The kit is always built with Qt's OpenGL classes.
bool aura_available() { return true; }

QWidget* make_root() {
    return make_root(gl_possible() && aura_available(), [] { return new AuraRoot(CROWN_HOME); });
}

}  // namespace ostrel::qtui::backdrop
