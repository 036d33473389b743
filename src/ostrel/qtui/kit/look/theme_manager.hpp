#pragma once

// The theme in effect ("light" or "dark"), kept per user in the settings store and applied to the
// whole application: palette, style sheet and, at night, the glass-card rules. install() prepares
// the application once at start, before any window exists: fonts, the Fusion style, the base
// font, the manager, the wheel guard and the popover kit. GUI thread only.
//
//   theme::install(app);                       // at start
//   theme::manager()->toggle();                // the header's theme button
//   painter.setPen(theme::tok("muted"));       // a widget that paints itself

#include <QColor>
#include <QObject>
#include <QString>
#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "ostrel/qtui/kit/look/theme.hpp"

class QApplication;
class QSettings;

namespace ostrel::qtui::theme {

// Older settings stores (organisation and application name alike) a saved theme is taken from.
inline constexpr std::array<std::string_view, 1> OLD_NAMES = {"Larkvane"};

class ThemeManager : public QObject {
    Q_OBJECT
public:
    // Without `settings` the manager uses Qt's native per-user store for PRODUCT_NAME (on Linux
    // $XDG_CONFIG_HOME/Velmora/Velmora.conf) and takes a theme over from an older store once.
    // Reads the stored theme; applies nothing and emits nothing.
    explicit ThemeManager(QApplication& app, QSettings* settings = nullptr);
    ~ThemeManager() override;

    const QString& name() const { return name_; }
    // The current table.
    const ThemeTable& t() const;
    QSettings& settings() { return *settings_; }

    // Palette, (Qt 6.8+: colour-scheme hint), style sheet (+ the glass rules at night); then
    // changed(name).
    void apply();
    // A theme name is stored, synced and applied (also the current one); anything else is ignored.
    void set(const QString& name);
    void toggle();

    // Test hook: called at the end of every construction (install's manager included), so a test
    // can connect to changed before install applies the theme.
    static void set_created_hook_for_tests(std::function<void(ThemeManager&)> hook);

Q_SIGNALS:
    void changed(const QString& name);

private:
    QApplication& app_;
    std::unique_ptr<QSettings> own_settings_;
    QSettings* settings_;
    QString name_;
};

// The folder of the program (ROOT): it holds fonts/ and the window icon.
std::filesystem::path here();

// Registers every "*.ttf" of here()/fonts; a missing folder or a bad file is passed over.
void load_fonts();

// The process's theme manager, or null before install().
ThemeManager* manager();

// Once at start: fonts, the "Fusion" style, FONT at 14 px, "Noto Color Emoji" standing in for
// "Segoe UI Emoji" and FONT for "Arial Black", the manager (which applies its theme
// and so emits changed once), the wheel guard and the popover kit. Returns the manager.
ThemeManager* install(QApplication& app, QSettings* settings = nullptr);

// One token of the current theme (the dark table before install) as a colour; rgba(...) texts and
// the night flag give Qt's invalid colour. std::out_of_range for a key no table holds.
QColor tok(std::string_view key);

}  // namespace ostrel::qtui::theme
