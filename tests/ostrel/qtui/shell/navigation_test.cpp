// The main window's header and tabs, the launcher side (sidebar picks, search, Home's meta line,
// the display name) and the page entrances.

#include <gtest/gtest.h>

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <algorithm>
#include <array>
#include <fstream>

#include "ostrel/qtui/kit/dialogs/ask.hpp"
#include "ostrel/qtui/kit/look/theme_manager.hpp"
#include "ostrel/qtui/kit/motion/backdrop.hpp"
#include "ostrel/qtui/kit/stage/tab_rail.hpp"
#include "ostrel/qtui/kit/widgets/page.hpp"
#include "ostrel/qtui/launcher/game_card.hpp"
#include "ostrel/qtui/launcher/home_page.hpp"
#include "ostrel/qtui/launcher/nav_row.hpp"
#include "ostrel/qtui/launcher/search_box.hpp"
#include "ostrel/qtui/launcher/sidebar.hpp"
#include "shell_fixture.hpp"

using namespace ostrel;
using namespace ostrel::qtui;
using ostrel::testing::RecordingCrown;
using ostrel::testing::ScopedEnv;
using ostrel::testing::TempDir;

namespace {

class ShellNavigationTest : public ostrel::testing::ShellTest {
protected:
    // Shows the window and fires the first show's delays (crown home, first entrance).
    void show_and_settle(MainWindow& w) {
        w.show();
        sched.fire_all();
    }
    static std::shared_ptr<const Json> snap_of(const char* text) {
        return std::make_shared<const Json>(Json::parse(text));
    }
    // Motion on for one test (the test main turns it off).
    struct MotionOn {
        MotionOn() { qputenv("VELMORA_REDUCE_MOTION", "0"); }
        ~MotionOn() { qputenv("VELMORA_REDUCE_MOTION", "1"); }
    };
};

TEST_F(ShellNavigationTest, ShowTabAndShowHome) {
    MotionOn motion;
    auto w = make("survival", shipped_config(), false, true);
    RecordingCrown& crown = *crown_;
    // Before the first show only the scroll offset is set: the crown stays at its intro place.
    EXPECT_EQ(crown.placed, (std::vector<CrownPlacement>{backdrop::CROWN_INTRO}));
    w->show_tab(2);
    EXPECT_EQ(crown.placed.size(), 1u);
    EXPECT_GE(crown.scrolls(), 1);
    EXPECT_EQ(w->entrances(), 0);

    show_and_settle(*w);
    ASSERT_EQ(crown.intro_s, (std::vector<double>{0.9}));
    EXPECT_EQ(crown.placed.back(), backdrop::CROWN_HOME);
    const int first = w->entrances();
    EXPECT_EQ(first, 1);  // the first entrance, on the tab current at the show
    EXPECT_TRUE(w->shown_once());

    struct Case {
        const char* what;
        int tab;  // -1: Home
        bool snapshot;
        QString side;
        CrownPlacement crown;
        int entrances;  // added by the step
        int refreshes;  // added by the step
    };
    const std::vector<Case> cases{
        {"current tab again", 2, true, "game:survival", backdrop::CROWN_HOME, 0, 1},
        {"current tab, empty snapshot", 2, false, "game:survival", backdrop::CROWN_HOME, 0, 0},
        {"library", 4, false, "library", MainWindow::CROWN_LIBRARY, 1, 0},
        {"dashboard", 0, true, "game:survival", backdrop::CROWN_HOME, 1, 1},
        {"home", -1, true, "home", backdrop::CROWN_HOME, 1, 0},
        {"home again", -1, true, "home", backdrop::CROWN_HOME, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        w->keep_snapshot(c.snapshot ? snap_of(R"({"ready":false})") : nullptr);
        const int e0 = w->entrances(), r0 = w->page_refreshes();
        const std::size_t placed0 = crown.placed.size();
        if (c.tab >= 0) {
            w->tab_btns[c.tab]->click();
            EXPECT_EQ(w->stack->currentIndex(), c.tab);
            for (std::size_t k = 0; k < w->tab_btns.size(); ++k)
                EXPECT_EQ(w->tab_btns[k]->isChecked(), static_cast<int>(k) == c.tab);
            EXPECT_FALSE(w->tab_box->isHidden());
        } else {
            w->show_home();
            EXPECT_EQ(w->stack->currentWidget(), w->home);
            EXPECT_TRUE(w->tab_box->isHidden());
        }
        EXPECT_EQ(w->sidebar->selected(), c.side);
        ASSERT_EQ(crown.placed.size(), placed0 + 1);
        EXPECT_EQ(crown.placed.back(), c.crown);
        EXPECT_EQ(w->entrances() - e0, c.entrances);
        EXPECT_EQ(w->page_refreshes() - r0, c.refreshes);
    }
}

// The columns a label's ink spans when its button has all the room it wants.
int ink_width(QPushButton& b) {
    const QImage img = b.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QColor ground = img.pixelColor(0, 0);
    int first = img.width(), last = -1;
    for (int x = 0; x < img.width(); ++x)
        for (int y = 0; y < img.height(); ++y)
            if (img.pixelColor(x, y) != ground) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
    return last - first + 1;
}

TEST_F(ShellNavigationTest, TheCheckedTabsLabelIsNeverCut) {
    auto w = make("survival", shipped_config(), false, true);
    w->resize(1600, 1000);
    w->show();
    for (int pass = 0; pass < 2; ++pass, theme::manager()->toggle()) {
        SCOPED_TRACE(theme::manager()->name().toStdString());
        for (std::size_t k = 0; k < w->tab_btns.size(); ++k) {
            w->tab_btns[k]->click();
            QApplication::processEvents();
            QPushButton* tab = w->tab_btns[k];
            // The same tab, checked, drawn with room to spare in the header's own style.
            QPushButton roomy(tab->text(), tab->parentWidget());
            roomy.setProperty("kind", "tab");
            roomy.setCheckable(true);
            roomy.setChecked(true);
            roomy.setFixedWidth(tab->width() + 200);
            roomy.ensurePolished();
            EXPECT_GE(tab->width(), ink_width(roomy)) << tab->text().toStdString();
        }
    }
}

TEST_F(ShellNavigationTest, ScrollBarsAreHookedOnceAndOnlyTheCurrentPageMovesTheCrown) {
    auto w = make("survival", shipped_config(), false, true);
    w->resize(1600, 900);
    w->show();
    auto* page = w->dashboard;
    for (int n = 0; n < 4; ++n) {
        w->show_tab(0);
        w->show_tab(1);
    }
    QScrollBar* bar = page->verticalScrollBar();
    EXPECT_TRUE(bar->property("crownHooked").toBool());
    bar->setRange(0, 500);
    crown_->calls.clear();
    bar->setValue(40);  // the dashboard is not current
    EXPECT_EQ(crown_->scrolls(), 0);
    w->show_tab(0);
    crown_->calls.clear();
    bar->setValue(80);
    EXPECT_EQ(crown_->calls, (std::vector<std::string>{"scroll:80"}));  // one connection only
    // Home has its own bar; the painted sky would get nothing at all (no CrownRoot).
}

TEST_F(ShellNavigationTest, PaintedRootGetsNoCrownCalls) {
    auto w = make("survival");
    EXPECT_EQ(w->crown_root(), nullptr);
    show_and_settle(*w);
    EXPECT_FALSE(w->crown_up());
    EXPECT_TRUE(w->shown_once());  // the curtain's first entrance
    EXPECT_EQ(w->entrances(), 1);
    w->show_tab(1);
    EXPECT_EQ(w->stack->currentIndex(), 1);
}

TEST_F(ShellNavigationTest, SidebarNarrowsBelow1560Pixels) {
    auto w = make("survival");
    w->show();
    w->resize(1559, 900);
    EXPECT_TRUE(w->sidebar->compact());
    EXPECT_EQ(w->sidebar->width(), launcher::Sidebar::COMPACT_WIDTH);
    w->resize(1560, 900);
    EXPECT_FALSE(w->sidebar->compact());
}

TEST_F(ShellNavigationTest, HomeMetaLine) {
    struct Case {
        const char* mode;
        const char* snap;
        const char* meta;
        const char* badge = "Running";
    };
    const std::vector<Case> cases{
        {"survival", nullptr, "MINECRAFT JAVA EDITION   \u00B7   RUNNING"},
        {"horror", R"({"tiktok":{"state":"CONNECTED"}})", "UNITY GAME   \u00B7   LIVE NOW"},
        {"playrooms", R"({"tiktok":{}})", "PLAYROOMS ON STEAM   \u00B7   RUNNING"},
        {"blocks", R"({"tiktok":{"state":"CONNECTING"}})", "MINECRAFT JAVA EDITION   \u00B7   RUNNING"},
        {"parkour", R"({"tiktok":{"state":"RECONNECTING"}})", "MINECRAFT JAVA EDITION   \u00B7   RUNNING"},
        {"dropper", R"({"tiktok":{"state":"CONNECTED"}})", "MINECRAFT JAVA EDITION   \u00B7   LIVE NOW"},
        {"survival", R"({"t":1,"simulate":false,"ready":true,"error":"No rcon_password in config"})",
         "MINECRAFT JAVA EDITION   \u00B7   COULD NOT START", "Not started"},
        // Not ready without the game it plays, not running when its server did not start.
        {"horror", R"({"ready":true,"tiktok":{"state":"CONNECTED"},"horror":{"game_exe":""}})",
         "UNITY GAME   \u00B7   GAME NOT FOUND", "Game missing"},
        {"horror", R"({"ready":true,"tiktok":{},"horror":{"game_exe":"/games/murkfall"}})",
         "UNITY GAME   \u00B7   RUNNING", "Running"},
        {"playrooms", R"({"ready":true,"tiktok":{},"playrooms":{"game_dir":""}})",
         "PLAYROOMS ON STEAM   \u00B7   GAME NOT FOUND", "Game missing"},
        {"survival", R"({"ready":true,"tiktok":{},"mc":{"start_failure":"Java 21 not found"}})",
         "MINECRAFT JAVA EDITION   \u00B7   SERVER DID NOT START", "Server failed"},
        {"survival", R"({"ready":true,"tiktok":{},"mc":{"ended":"exit status 137"}})",
         "MINECRAFT JAVA EDITION   \u00B7   SERVER ENDED", "Server ended"},
        // Not ready while another program's server holds the port.
        {"survival", R"({"ready":true,"tiktok":{},"mc":{"server":{"state":"other","port":25575}}})",
         "MINECRAFT JAVA EDITION   \u00B7   ANOTHER SERVER HOLDS THE PORT", "Port taken"},
        {"blocks", R"({"ready":true,"tiktok":{"state":"CONNECTED"},"mc":{"server":{"state":"other"}}})",
         "MINECRAFT JAVA EDITION   \u00B7   ANOTHER SERVER HOLDS THE PORT", "Port taken"},
    };
    for (const Case& c : cases) {
        auto w = make(c.mode);
        if (c.snap) w->keep_snapshot(snap_of(c.snap));
        EXPECT_EQ(w->_home_meta().toStdString(), c.meta) << c.mode;
        EXPECT_EQ(w->_home_badge().toStdString(), c.badge) << c.meta;
    }
    // The Parkour modes are not ready while their server folder lacks the plugin or the maps: the
    // readiness check's answer, asked for by Home too.
    for (const bool ready : {false, true}) {
        tune = [ready](MainWindow::Options& o) {
            // The page's first readiness answer: its folder's status.
            o.take_job = [ready](const std::string& name, std::any& promise) {
                if (name != "parkour.setup_status") return false;
                Json status = Json::object();
                for (const char* key : {"java", "paper", "map", "props", "eula"}) status[key] = true;
                status["plugin"] = ready;
                std::any_cast<Promise<Json>&>(promise).set_value(status);
                return true;
            };
        };
        auto pk = make("parkour");
        QCoreApplication::processEvents();
        EXPECT_EQ(pk->_home_meta().toStdString(),
                  ready ? "MINECRAFT JAVA EDITION   \u00B7   RUNNING"
                        : "MINECRAFT JAVA EDITION   \u00B7   SERVER NOT SET UP");
        EXPECT_EQ(pk->_home_badge().toStdString(), ready ? "Running" : "Setup needed");
    }
    tune = nullptr;
    // The running game's card follows: no "Running" for an engine that failed.
    auto w = make("survival");
    auto badge = [&w] {
        for (launcher::GameCard* card : w->home->cards)
            if (card->mode == "survival") return card->badge.toStdString();
        return std::string();
    };
    EXPECT_EQ(badge(), "Running");
    w->keep_snapshot(snap_of(R"({"t":1,"simulate":false,"ready":true,"error":"No rcon_password in config"})"));
    w->_refresh_page(static_cast<int>(w->pages.size()));
    EXPECT_EQ(badge(), "Not started");
}

// The cards of the outside games that are not running say whether their game is found, from a
// look-up off the GUI thread; the running mode's card keeps the engine's word.
TEST_F(ShellNavigationTest, HomeCardsOfOtherModesSayWhetherTheirGameIsFound) {
    TempDir place;
    // No Steam, no installed copy: only what the configuration names can be found.
    ScopedEnv home("HOME", place.path().string());
    ScopedEnv data("LOCALAPPDATA", (place.path() / "data").string());
    const auto game_exe = place.path() / "Murkfall";
    const auto game_dir = place.path() / "Playrooms";
    std::filesystem::create_directories(game_dir);
    {
        std::ofstream(game_exe) << "x";
        std::ofstream(game_dir / "Playrooms.exe") << "x";
    }
    struct Case {
        const char* running;
        bool configured;
        const char* horror;
        const char* playrooms;
    };
    const std::vector<Case> cases{
        {"survival", false, "Game missing", "Game missing"},
        {"survival", true, "Ready", "Ready"},
        {"blocks", false, "Game missing", "Game missing"},
        {"horror", false, "Running", "Game missing"},
        {"playrooms", true, "Ready", "Running"},
    };
    for (const Case& c : cases) {
        Json cfg = shipped_config();
        if (c.configured) {
            cfg["horror"]["game_path"] = game_exe.string();
            cfg["playrooms"]["game_dir"] = game_dir.string();
        }
        auto w = make(c.running, cfg);
        w->game_looks().drain();
        QCoreApplication::sendPostedEvents();
        auto badge = [&w](const char* mode) {
            for (launcher::GameCard* card : w->home->cards)
                if (card->mode == mode) return card->badge.toStdString();
            return std::string();
        };
        EXPECT_EQ(badge("horror"), c.horror) << c.running << " " << c.configured;
        EXPECT_EQ(badge("playrooms"), c.playrooms) << c.running << " " << c.configured;
        // A fresh folder holds no Dropper server yet.
        EXPECT_EQ(badge("dropper"), "Plugin and maps missing") << c.running;
    }
}

// The Minecraft modes' cards that are not running say what their server still lacks: the Felnor
// plugin where Survival's folder or a block mode's start takes it from, the Parkour modes' plugin
// and map in their server folder.
TEST_F(ShellNavigationTest, HomeCardsOfMinecraftModesNameWhatIsMissing) {
    namespace fs = std::filesystem;
    const fs::path root = root_.path();
    const auto put = [](const fs::path& file) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "x";
    };
    struct Case {
        const char* what;
        bool felnor_in_server;   // server/plugins/Felnor.jar
        bool felnor_beside;      // plugin/Felnor.jar beside the program
        bool parkour_plugin;     // parkour_server/plugins/VelmoraParkour.jar
        bool maps;               // the Parkour and Dropper worlds in parkour_server
        bool server_files;       // parkour_server's paper.jar and server.properties
        std::array<const char*, 5> badges;  // survival, blocks, replace, parkour, dropper
    };
    const char* R = "Ready";
    const char* P = "Plugin missing";
    const char* M = "Maps missing";
    const std::vector<Case> cases{
        {"ready", true, true, true, true, true, {R, R, R, R, R}},
        {"plugins missing", false, false, false, true, true, {P, P, P, P, P}},
        {"maps missing", true, true, true, false, true, {R, R, R, M, M}},
        {"both missing", false, false, false, false, false,
         {P, P, P, "Plugin and maps missing", "Plugin and maps missing"}},
        // A block mode's start copies the program's jar; Survival's never installs one.
        {"Felnor only beside the program", false, true, true, true, true, {P, R, R, R, R}},
        {"Felnor only in Survival's folder", true, false, true, true, true, {R, R, R, R, R}},
        {"the Parkour server not made yet", true, true, true, true, false, {R, R, R, "Setup needed", "Setup needed"}},
    };
    const std::array<const char*, 5> modes{"survival", "blocks", "replace", "parkour", "dropper"};
    for (const Case& c : cases) {
        fs::remove_all(root);
        fs::create_directories(root);
        if (c.felnor_in_server) put(root / "server" / "plugins" / "Felnor.jar");
        if (c.felnor_beside) put(root / "plugin" / "Felnor.jar");
        if (c.parkour_plugin) put(root / "parkour_server" / "plugins" / "VelmoraParkour.jar");
        if (c.maps) {
            put(root / "parkour_server" / "parkour" / "level.dat");
            put(root / "parkour_server" / "dropper" / "datapacks" / "velmora_dropper" / "pack.mcmeta");
        }
        if (c.server_files) {
            put(root / "parkour_server" / "paper.jar");
            put(root / "parkour_server" / "server.properties");
        }
        auto w = make("horror");
        w->game_looks().drain();
        QCoreApplication::sendPostedEvents();
        for (std::size_t i = 0; i < modes.size(); ++i) {
            std::string badge;
            for (launcher::GameCard* card : w->home->cards)
                if (card->mode == modes[i]) badge = card->badge.toStdString();
            EXPECT_EQ(badge, c.badges[i]) << c.what << ": " << modes[i];
        }
    }
}

TEST_F(ShellNavigationTest, SidebarPicks) {
    struct Case {
        const char* key;
        std::optional<QString> site;
        int page;  // -1 Home, -2 unchanged
        std::vector<std::string> opened;
        bool asks;  // a dialog: the account's, the switch question, or no browser
        QString side;
        bool browser = true;
    };
    const std::vector<Case> cases{
        {"home", {}, -1, {}, false, "home"},
        {"library", {}, 4, {}, false, "library"},
        {"support",
         QString("https://example.test"),
         -2,
         {"https://example.test/support"},
         false,
         "game:survival"},
        {"support", {}, -2, {}, false, "game:survival"},
        {"store", {}, -2, {}, false, "game:survival"},
        {"store", QString("https://example.test"), -2, {"https://example.test/store"}, false, "game:survival"},
        {"support", QString("https://example.test"), -2, {"https://example.test/support"}, true, "game:survival",
         false},
        {"account", {}, -2, {}, true, "game:survival"},
        {"game:survival", {}, 0, {}, false, "game:survival"},
        {"game:blocks", {}, -2, {}, true, "game:survival"},
        {"game:", {}, -2, {}, false, "game:survival"},
        {"game:nope", {}, -2, {}, false, "game:survival"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + (c.site ? " with a site" : ""));
        site = c.site;
        browser = c.browser;
        opened.clear();
        auto w = make("survival");
        w->show_tab(1);
        dialogs::clear_shown_for_tests();
        w->_side_picked(c.key);
        // Dialogs are made, not run, offscreen.
        EXPECT_EQ(dialogs::shown().size(), c.asks ? 1u : 0u);
        if (!c.browser && !dialogs::shown().empty()) {
            EXPECT_EQ(dialogs::shown()[0].second, "Could not open the browser: https://example.test/support");
        }
        if (c.page == -1)
            EXPECT_EQ(w->stack->currentWidget(), w->home);
        else
            EXPECT_EQ(w->stack->currentIndex(), c.page == -2 ? 1 : c.page);
        EXPECT_EQ(opened, c.opened);
        EXPECT_EQ(w->sidebar->selected(), c.side);
        // Without a site address Store and Support are not offered at all.
        for (const char* key : {"store", "support"}) EXPECT_EQ(w->sidebar->row(key)->isHidden(), !c.site) << key;
    }
    // A refused switch picked while Home shows leaves the selection on Home.
    dialogs::clear_shown_for_tests();
    auto w = make("survival");
    w->_side_picked("game:parkour");
    ASSERT_EQ(dialogs::shown().size(), 1u);
    EXPECT_TRUE(dialogs::shown()[0].second.startsWith("Switch to 100-Dedur Uzuvode?"));
    EXPECT_EQ(w->sidebar->selected(), "home");
}

TEST_F(ShellNavigationTest, SearchFiltersAndBringsHomeForward) {
    auto w = make("survival");
    w->show();
    w->show_tab(2);
    w->search->setText("   ");
    EXPECT_EQ(w->stack->currentIndex(), 2);
    w->search->setText("drop");
    EXPECT_EQ(w->stack->currentWidget(), w->home);
    std::vector<QString> shown;
    for (launcher::GameCard* card : w->home->cards)
        if (!card->isHidden()) shown.push_back(card->mode);
    EXPECT_EQ(shown, (std::vector<QString>{"dropper"}));
    EXPECT_TRUE(w->home->empty->isHidden());
    w->search->setText("zzz");
    EXPECT_FALSE(w->home->empty->isHidden());
    EXPECT_EQ(w->home->empty->text(), "No game matches your search.");
}

TEST_F(ShellNavigationTest, DisplayName) {
    struct Case {
        std::optional<Json> username;  // none: the key is missing
        const char* snap;
        const char* name;
    };
    const std::vector<Case> cases{
        {Json("anna"), R"({"mc":{"player":"Steve"}})", "anna"},
        {Json("YOUR_TIKTOK_USERNAME"), R"({"mc":{"player":"Steve"}})", "Steve"},
        {Json(""), R"({"mc":{"player":"Steve"}})", "Steve"},
        {std::nullopt, R"({"mc":{"player":"Steve"}})", "Steve"},
        {std::nullopt, R"({})", ""},
        {Json(7), R"({"mc":{}})", ""},
    };
    for (const Case& c : cases) {
        Json cfg = shipped_config();
        if (c.username)
            cfg["tiktok"]["username"] = *c.username;
        else
            cfg["tiktok"].erase("username");
        auto w = make("survival", cfg);
        w->keep_snapshot(snap_of(c.snap));
        EXPECT_EQ(w->display_name().toStdString(), c.name) << c.snap;
    }
}

TEST_F(ShellNavigationTest, EntranceOverTheLiveAura) {
    {
        // Motion off: no effect is ever installed.
        auto w = make("survival", shipped_config(), false, true);
        show_and_settle(*w);
        w->show_tab(1);
        w->show_tab(0);
        EXPECT_EQ(w->entrance(), nullptr);
        for (QWidget* p : w->pages) EXPECT_EQ(p->graphicsEffect(), nullptr);
    }
    MotionOn motion;
    auto w = make("survival", shipped_config(), false, true);
    show_and_settle(*w);
    w->show_tab(1);
    QVariantAnimation* anim = w->entrance();
    ASSERT_NE(anim, nullptr);
    anim->pause();
    EXPECT_EQ(anim->duration(), 420);
    EXPECT_EQ(anim->easingCurve().type(), QEasingCurve::OutCubic);
    auto* fx = qobject_cast<QGraphicsOpacityEffect*>(w->pages[1]->graphicsEffect());
    ASSERT_NE(fx, nullptr);
    anim->setCurrentTime(210);
    EXPECT_GT(fx->opacity(), 0.5);
    EXPECT_LT(fx->opacity(), 1.0);
    anim->setCurrentTime(420);  // finished
    EXPECT_EQ(w->pages[1]->graphicsEffect(), nullptr);

    // Minimising and restoring replays nothing. (The gift page, shown again, still asks for its
    // gift-list download, which waits for an engine that never starts here.)
    const auto window_calls = [this] {
        return std::count_if(sched.calls.begin(), sched.calls.end(),
                             [](const auto& c) { return c.what != "gift list refresh"; });
    };
    const std::size_t intros = crown_->intro_s.size();
    const auto scheduled = window_calls();
    const int entrances = w->entrances();
    w->showMinimized();
    w->showNormal();
    sched.fire_all();
    EXPECT_EQ(crown_->intro_s.size(), intros);
    EXPECT_EQ(window_calls(), scheduled);
    EXPECT_EQ(w->entrances(), entrances);
}

TEST_F(ShellNavigationTest, FirstShowSchedulesTheCrownAndTheEntrance) {
    auto w = make("survival", shipped_config(), false, true);
    // The gift page's own deferred work (its gift list refresh) is not the window's.
    const auto page_calls = std::count_if(sched.calls.begin(), sched.calls.end(),
                                          [](const auto& c) { return c.what.rfind("gift", 0) == 0; });
    w->show();
    ASSERT_EQ(sched.calls.size(), 2u + page_calls);
    EXPECT_EQ(sched.calls[page_calls].ms, 250);
    EXPECT_EQ(sched.calls[page_calls + 1].ms, 60);
    EXPECT_EQ(crown_->intro_s, (std::vector<double>{0.9}));
    const std::size_t placed = crown_->placed.size();
    sched.fire(page_calls);
    EXPECT_EQ(crown_->placed.size(), placed + 1);
    EXPECT_EQ(crown_->placed.back(), backdrop::CROWN_HOME);
    EXPECT_FALSE(w->shown_once());
    sched.fire(page_calls + 1);
    EXPECT_TRUE(w->shown_once());
}

}  // namespace
