/*
 * Finds a mode's look by scanning the short table in order, and opens links through Qt's desktop
 * services.
 */
#include "ostrel/qtui/library/look.hpp"

#include <QDesktopServices>
#include <QUrl>

namespace ostrel::qtui::library {

Look look(std::string_view mode) {
    for (const LookRow& row : LOOK)
        if (row.mode == mode) return row.look;
    return LOOK_FALLBACK;
}

bool open_url(const QString& url) { return QDesktopServices::openUrl(QUrl(url)); }

}  // namespace ostrel::qtui::library
