/*
 * Resolves a stored theme name to a colour table and pushes that table into the application as
 * palette and style sheet. The manager keeps only the name: t() looks the table up from it on each
 * call, so name_ must be one that is_theme() accepts. A change runs through set(), which stores
 * the name and ends in apply(); toggle() takes the same path. tok() reads the installed manager's
 * table.
 */
#include "ostrel/qtui/kit/look/theme_manager.hpp"

#include <QApplication>
#include <QFont>
#include <QSettings>
#include <QStyleHints>

#include "ostrel/qtui/kit/base/qs.hpp"
#include "ostrel/qtui/kit/controls/aurakit.hpp"
#include "ostrel/qtui/kit/look/cardstyle.hpp"
#include "ostrel/qtui/kit/look/fonts.hpp"
#include "ostrel/qtui/kit/look/stylesheet.hpp"
#include "ostrel/qtui/kit/look/wheel_guard.hpp"
#include "ostrel/util/paths.hpp"

namespace ostrel::qtui::theme {

namespace {

ThemeManager* g_manager = nullptr;  // made by install(), kept for the rest of the process

std::function<void(ThemeManager&)>& created_hook() {
    static auto* hook = new std::function<void(ThemeManager&)>;
    return *hook;
}

bool is_theme(const QString& name) { return table_for(name.toStdString()) != nullptr; }

}  // namespace

ThemeManager::ThemeManager(QApplication& app, QSettings* settings) : QObject(nullptr), app_(app) {
    if (settings) {
        settings_ = settings;
    } else {
        own_settings_ = std::make_unique<QSettings>(qs(PRODUCT_NAME), qs(PRODUCT_NAME));
        settings_ = own_settings_.get();
        if (!settings_->contains("theme")) {
            for (auto old_name : OLD_NAMES) {
                QSettings old(qs(old_name), qs(old_name));
                QString old_theme = old.value("theme").toString();
                if (old.contains("theme") && is_theme(old_theme)) {
                    settings_->setValue("theme", old_theme);
                    settings_->sync();
                    break;
                }
            }
        }
    }
    QString stored = settings_->value("theme", "dark").toString();
    // A revision other than THEME_REV, or none at all, puts the choice back to dark. The new
    // revision is written with it, so later starts keep what the user picks.
    if (settings_->value("theme_rev", "").toString() != qs(THEME_REV)) {
        stored = "dark";
        settings_->setValue("theme", "dark");
        settings_->setValue("theme_rev", qs(THEME_REV));
        settings_->sync();
    }
    // t() dereferences the lookup unchecked, so a stored name without a table must not get into
    // name_.
    name_ = is_theme(stored) ? stored : QString("dark");
    // The hook is handed the object itself because install() sets g_manager only after this
    // constructor returns.
    if (created_hook()) created_hook()(*this);
}

void ThemeManager::set_created_hook_for_tests(std::function<void(ThemeManager&)> hook) {
    created_hook() = std::move(hook);
}

ThemeManager::~ThemeManager() = default;

const ThemeTable& ThemeManager::t() const { return *table_for(name_.toStdString()); }

void ThemeManager::apply() {
    const ThemeTable& table = t();
    QApplication::setPalette(palette(table));
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    QGuiApplication::styleHints()->setColorScheme(name_ == "dark" ? Qt::ColorScheme::Dark
                                                                  : Qt::ColorScheme::Light);
#endif
    std::string sheet = stylesheet(table);
    // The night rules go after the base sheet, because among equally specific rules the later one
    // wins.
    if (table.night()) sheet += cardstyle::extra_qss();
    app_.setStyleSheet(QString::fromStdString(sheet));
    // Emitted last, so that slots already find the new palette and sheet in place.
    Q_EMIT changed(name_);
}

void ThemeManager::set(const QString& name) {
    if (!is_theme(name)) return;
    // name_ changes before apply(), which reads its table through it.
    name_ = name;
    settings_->setValue("theme", name);
    settings_->sync();
    apply();
}

void ThemeManager::toggle() { set(name_ == "light" ? "dark" : "light"); }

std::filesystem::path here() { return ROOT(); }

void load_fonts() { look::register_font_folder(here() / "fonts"); }

ThemeManager* manager() { return g_manager; }

ThemeManager* install(QApplication& app, QSettings* settings) {
    load_fonts();
    QApplication::setStyle("Fusion");
    QFont font(qs(FONT));
    font.setPixelSize(14);
    QApplication::setFont(font);
    // The gift actions' icons and the mode picker ask for the Windows emoji family by name.
    QFont::insertSubstitution("Segoe UI Emoji", "Noto Color Emoji");
    // The SAVE ME window's blocky text asks for "Arial Black"; where it is missing, the shipped
    // family at the weight asked for (Black: Inter Tight 900) stands in.
    QFont::insertSubstitution("Arial Black",
                              QString::fromUtf8(theme::FONT.data(), qsizetype(theme::FONT.size())));
    // A repeated install() destroys the previous manager, so pointers obtained from manager()
    // before it must not be used afterwards.
    delete g_manager;
    g_manager = new ThemeManager(app, settings);
    // Runs after g_manager is set, so a slot on changed that calls tok() gets colours from this
    // manager.
    g_manager->apply();
    wheelguard::install(app);
    aurakit::install(app);
    return g_manager;
}

QColor tok(std::string_view key) {
    const ThemeTable& table = g_manager ? g_manager->t() : DARK;
    return QColor(qs(table.at(key)));
}

}  // namespace ostrel::qtui::theme

#include "moc_theme_manager.cpp"
