// The main window as the streamer first sees it (Home, wide sidebar) and on a game's tab in a
// narrower window (compact sidebar, the block mode's six tabs, the pause shortcut's state).

#include <QApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>

#include "gallery.hpp"
#include "ostrel/bridge/backend.hpp"
#include "ostrel/config/config.hpp"
#include "ostrel/platform/hotkey.hpp"
#include "ostrel/qtui/gameplay/gameplay_page.hpp"
#include "ostrel/qtui/kit/dialogs/ask.hpp"
#include "ostrel/qtui/shell/main_window.hpp"
#include "ostrel/util/leak_check.hpp"

namespace ostrel::gallery {

namespace {

qtui::MainWindow* window(QWidget* parent, const std::string& mode, bool simulate = false) {
    Json cfg = load_config(std::filesystem::path(OSTREL_SOURCE_DIR) / "assets" / "config.json");
    cfg["tiktok"]["username"] = "anna";
    BackendOptions bo;
    bo.start_server = false;
    bo.simulate = simulate;
    bo.mode = mode;
    // Never started; lives as long as the gallery.
    auto* b = kept_for_life(new Backend(std::move(cfg), bo));
    qtui::MainWindow::Options o;
    o.watchdog = false;
    o.poll_timer = false;
    o.hotkey_backend = std::make_shared<platform::FakeHotkeys>();
    o.screen_area = [] { return std::optional<QRect>(); };
    auto* win = new qtui::MainWindow(*b, std::move(o));
    win->setWindowFlags(Qt::Widget);
    win->setMinimumSize(0, 0);
    auto* row = new QHBoxLayout(parent);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(win);
    return win;
}

void build_home(QWidget* parent, const qtui::theme::ThemeTable&) {
    qtui::MainWindow* win = window(parent, "survival");
    // As after the first poll of an engine that is still starting: names and pills filled in.
    win->keep_snapshot(std::make_shared<const Json>(Json::parse(R"({"ready":false})")));
    win->_refresh_header();
}

void build_tab(QWidget* parent, const qtui::theme::ThemeTable&) {
    qtui::MainWindow* win = window(parent, "blocks");
    win->keep_snapshot(std::make_shared<const Json>(Json::parse(R"({"tiktok":{"state":"CONNECTED"}})")));
    win->show_tab(1);
    win->_refresh_header();
}

// Survival on its Gameplay tab: the real page (not ready yet, so its texts are the built ones).
void build_gameplay(QWidget* parent, const qtui::theme::ThemeTable&) {
    qtui::MainWindow* win = window(parent, "survival");
    win->keep_snapshot(std::make_shared<const Json>(Json::parse(R"({"ready":false})")));
    win->show_tab(2);
    win->_refresh_header();
}

// Block Destruction with the simulated LIVE while it waits for its server folder, on its Gameplay tab,
// after Go LIVE was pressed on the Simulated TikTok card: the press says why nothing went live.
qtui::MainWindow* waiting_blocks = nullptr;

void build_waiting_go_live(QWidget* parent, const qtui::theme::ThemeTable&) {
    waiting_blocks = window(parent, "blocks", true);
    waiting_blocks->keep_snapshot(std::make_shared<const Json>(Json::parse(
        R"({"t": 1.0, "simulate": true, "error": null, "ready": false,
            "waiting": "Start the server once to prepare the Block Destruction world."})")));
    waiting_blocks->show_tab(3);
    waiting_blocks->_refresh_header();
}

void press_go_live(QWidget* root) {
    auto* play = dynamic_cast<qtui::gameplay::GameplayPage*>(waiting_blocks->gameplay);
    if (!play || !play->sim) return;
    // The card is the page's last: scrolled into view, as the streamer sees it at the press.
    QApplication::processEvents();
    play->verticalScrollBar()->setValue(play->verticalScrollBar()->maximum());
    // The press's dialog, as info() makes it, laid over the window.
    qtui::dialogs::clear_shown_for_tests();
    qtui::dialogs::keep_shown_for_tests(true);
    qtui::dialogs::set_auto_answer(
        [](const QString&, const QString&, const QStringList&) { return qtui::dialogs::Answer{"ok", false}; });
    play->sim_live_btn->click();
    qtui::dialogs::clear_auto_answer();
    qtui::dialogs::keep_shown_for_tests(false);
    if (qtui::dialogs::shown().empty()) return;
    const auto [title, text] = qtui::dialogs::shown().back();
    place_dialog(root, qtui::dialogs::make_question(root, title, text, {{"OK", "ok", true}}).dialog);
}

GallerySection main_home{{"main_window_home", QSize(1600, 940), build_home, {}, {}}};
GallerySection main_tab{{"main_window_tab", QSize(1300, 800), build_tab, {}, {}}};
GallerySection main_gameplay{{"main_window_gameplay", QSize(1300, 800), build_gameplay, {}, {}}};
GallerySection waiting_go_live{
    {"main_window_waiting_go_live", QSize(1300, 800), build_waiting_go_live, press_go_live, {}}};

}  // namespace

}  // namespace ostrel::gallery
