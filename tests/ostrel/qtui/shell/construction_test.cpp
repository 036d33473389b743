// The main window's construction: title, first size, page sets and tabs, kickers, shortcuts and
// the first page.

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <any>
#include <chrono>
#include <thread>

#include "ostrel/qtui/actions/tools_actions.hpp"
#include "ostrel/qtui/blocks/blocks_page.hpp"
#include "ostrel/qtui/gameplay/gameplay_page.hpp"
#include "ostrel/qtui/kit/dialogs/ask.hpp"
#include "ostrel/qtui/kit/widgets/card.hpp"
#include "ostrel/qtui/kit/widgets/page.hpp"
#include "ostrel/qtui/launcher/home_page.hpp"
#include "ostrel/qtui/pages/dashboard.hpp"
#include "ostrel/qtui/pages/worlds_page.hpp"
#include "ostrel/qtui/parkour/gameplay_page.hpp"
#include "ostrel/qtui/setup/setup_window.hpp"
#include "shell_fixture.hpp"

using namespace ostrel;
using namespace ostrel::qtui;

namespace {

// Builds the main window through the fixture's make(), mostly once per mode, and checks what
// construction alone leaves behind: title, size, page stack, kickers, shortcuts and first page.
// The inputs are fixture members and the config passed in; area and tune are set before make(),
// because the window takes them in while it is built. Later tests click buttons or call a page's
// host to see that the pages are wired to the window's actions. Jobs go to a take_job double that
// only records their names, and messages are read back from dialogs::shown().
class ShellConstructionTest : public ostrel::testing::ShellTest {};

std::vector<std::string> titles_of(const MainWindow& w) { return w.tabs; }

TEST_F(ShellConstructionTest, TitleNamesTheSimulation) {
    EXPECT_EQ(make("survival")->windowTitle().toStdString(), "Velmora");
    // The third argument turns the simulation on. The comparison is exact, so the two spaces
    // before the bracket count.
    EXPECT_EQ(make("survival", shipped_config(), true)->windowTitle().toStdString(), "Velmora  [SIMULATION]");
}

TEST_F(ShellConstructionTest, FirstSizeFollowsTheAvailableArea) {
    struct Case {
        std::optional<QRect> area;
        QSize size;
    };
    // The width leaves 60 pixels of a small screen free: 1366 gives 1306, while 1920 stops at
    // 1600. An available height of 728 ends at 720, the minimum height checked below. No area and
    // a null rectangle both fall back to 1600 by 900.
    for (const Case& c :
         {Case{QRect(0, 0, 1920, 1040), {1600, 940}}, Case{QRect(0, 0, 1366, 728), {1306, 720}},
          Case{std::nullopt, {1600, 900}}, Case{QRect(), {1600, 900}}}) {
        area = c.area;
        auto w = make("survival");
        EXPECT_EQ(w->size(), c.size) << (c.area ? c.area->width() : -1);
        EXPECT_EQ(w->minimumSize(), QSize(1100, 720));
    }
}

TEST_F(ShellConstructionTest, TabTitlesAndPageSetsPerMode) {
    using V = std::vector<std::string>;
    // Holds five titles: the four game tabs plus Library, which every mode's list ends with.
    const V four{"Dashboard", "Gifts", "Gameplay", "Activity", "Library"};
    struct Case {
        std::string mode;
        V tabs;
        const char* first_page;  // class of the dashboard
        const char* gameplay;    // class of the gameplay page
        // Whether the mode gets a worlds page; the parkour, dropper, horror and playrooms rows
        // expect a null pointer.
        bool worlds;
    };
    // "nope" stands for an unknown mode: it must give the same tabs and page classes as survival.
    const std::vector<Case> cases{
        {"survival", four, "Dashboard", "GameplayPage", true},
        {"nope", four, "Dashboard", "GameplayPage", true},
        {"blocks",
         {"Dashboard", "Blocks", "Gifts", "Gameplay", "Activity", "Library"},
         "BlocksDashboard",
         "GameplayPage",
         true},
        {"replace",
         {"Dashboard", "Chunk Replacement", "Gifts", "Gameplay", "Activity", "Library"},
         "ReplaceDashboard",
         "GameplayPage",
         true},
        {"parkour", four, "ParkourDashboard", "ParkourGameplayPage", false},
        {"dropper", four, "ParkourDashboard", "ParkourGameplayPage", false},
        {"horror", four, "HorrorDashboard", "HorrorGameplayPage", false},
        {"playrooms", four, "PlayroomsDashboard", "PlayroomsGameplayPage", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        auto w = make(c.mode);
        EXPECT_EQ(titles_of(*w), c.tabs);
        ASSERT_EQ(w->pages.size(), c.tabs.size());
        // Home sits in the stack directly after the tab pages, so tab index and stack index stay
        // equal. With five tabs it is at index 5 and the stack counts 6; with six tabs it is at 6
        // of 7.
        EXPECT_EQ(w->stack->indexOf(w->home), static_cast<int>(c.tabs.size()));
        EXPECT_EQ(w->stack->count(), static_cast<int>(c.tabs.size()) + 1);
        for (std::size_t i = 0; i < w->pages.size(); ++i)
            EXPECT_EQ(w->stack->widget(static_cast<int>(i)), w->pages[i]);
        EXPECT_EQ(w->pages.back(), w->library);
        EXPECT_EQ(w->pages[0], w->dashboard);
        // typeid on a reference to a polymorphic class gives the object's real class. Its name()
        // may be mangled, hence the search for the class name inside it instead of an equality
        // check.
        const QWidget& dashboard = *w->dashboard;
        const QWidget& gameplay = *w->gameplay;
        EXPECT_NE(std::string(typeid(dashboard).name()).find(c.first_page), std::string::npos);
        EXPECT_NE(std::string(typeid(gameplay).name()).find(c.gameplay), std::string::npos);
        EXPECT_EQ(w->tab_btns.size(), c.tabs.size());
        // The worlds page: hidden, outside the pages, no tab.
        EXPECT_EQ(w->worlds != nullptr, c.worlds);
        if (w->worlds) {
            // isHidden() reads the widget's own hidden state. isVisible() would prove nothing
            // here, as it is false for every child of a window that is not shown.
            EXPECT_TRUE(w->worlds->isHidden());
            EXPECT_EQ(w->worlds->parent(), w.get());
            EXPECT_EQ(std::count(w->pages.begin(), w->pages.end(), w->worlds), 0);
            EXPECT_EQ(w->stack->indexOf(w->worlds), -1);
        }
        const bool block = c.mode == "blocks" || c.mode == "replace";
        if (block) {
            // The cast is unchecked and relies on the table above, where both block modes use
            // GameplayPage.
            EXPECT_TRUE(static_cast<gameplay::GameplayPage*>(w->gameplay)->c_mobs->isHidden());
        }
        const bool web =
            c.mode == "parkour" || c.mode == "dropper" || c.mode == "horror" || c.mode == "playrooms";
        EXPECT_EQ(w->tools->overlay_web != nullptr, web);
    }
    // The module's lists are not the windows' lists.
    EXPECT_EQ(shell::TABS.size(), 4u);
    // The constants leave Library out: blocks shows six tabs from a list of five, and
    // tabs_for("survival") returns the four plus Library.
    EXPECT_EQ(shell::BLOCKS_TABS.size(), 5u);
    EXPECT_EQ(shell::tabs_for("survival").size(), 5u);
}

TEST_F(ShellConstructionTest, KickersStagesAndPolish) {
    auto kicker = [](widgets::Page* p) { return p->kicker()->text(); };
    {
        auto w = make("survival");
        EXPECT_EQ(kicker(w->dashboard), widgets::Page::kicker_html("Survival Velmora  \u00B7  Dashboard"));
        EXPECT_EQ(kicker(w->library), widgets::Page::kicker_html("Survival Velmora  \u00B7  Library"));
        // Every page but the library turns its title row into the game's stage.
        for (widgets::Page* p : w->pages)
            EXPECT_EQ(p->h1()->property("role").toString() == "stageH1", p != w->library);
    }
    {
        auto w = make("blocks");
        EXPECT_EQ(kicker(w->pages[1]), widgets::Page::kicker_html("Block Destruction  \u00B7  Blocks"));
    }
    {
        // The mode's own page, named as the mode, says the name once.
        auto w = make("replace");
        EXPECT_EQ(kicker(w->pages[1]), widgets::Page::kicker_html("Chunk Replacement"));
    }
    {
        auto w = make("dropper");
        // Compares only a fragment of the kicker, in the upper case that the label's text carries.
        EXPECT_TRUE(kicker(w->dashboard).contains("DROPPER  \u00B7  DASHBOARD"))
            << kicker(w->dashboard).toStdString();
    }
    {
        auto w = make("nope");
        // An unknown mode has no game name of its own, so the kicker and game_title() fall back to
        // the plain program name.
        EXPECT_TRUE(kicker(w->gifts).contains("VELMORA  \u00B7  GIFTS")) << kicker(w->gifts).toStdString();
        EXPECT_EQ(w->game_title(), "Velmora");
    }
}

TEST_F(ShellConstructionTest, ShortcutsRegisterTheConfiguredOrDefaultCombination) {
    {
        // With a parkour controller reported, a press starts the Emergency Unstuck job.
        std::vector<std::string> taken;
        tune = [&taken](qtui::MainWindow::Options& o) {
            o.controller_info = [] {
                return std::optional<qtui::ControllerInfo>(qtui::ControllerInfo{"", true});
            };
            o.take_job = [&taken](const std::string& name, std::any&) {
                taken.push_back(name);
                return true;
            };
        };
        Json cfg = shipped_config();
        // An empty string counts as not configured, so the default combination is registered.
        cfg["parkour"]["unstuck_hotkey"] = "";
        auto w = make("parkour", cfg);
        // The lambda refers to the local list above, which ends with this block. Clearing it keeps
        // the later make() calls in this test from using a dead reference.
        tune = nullptr;
        ASSERT_TRUE(w->unstuck_key);
        EXPECT_EQ(w->unstuck_key->what(), "Emergency Unstuck");
        EXPECT_EQ(w->unstuck_key->seq(), "Ctrl+Shift+U");
        ASSERT_EQ(hotkeys->calls().size(), 1u);
        auto* page = static_cast<qtui::parkour::ParkourGameplayPage*>(w->gameplay);
        EXPECT_EQ(
            page->key_state->text().toStdString(),
            "Active: press Ctrl+Shift+U while playing (also in Minecraft). The Dashboard's Emergency Unstuck "
              "button always works.");
        // A press arrives on the shortcut's thread; the action runs on the GUI thread.
        const auto [flags, vk] = hotkeys->calls().back();
        // MOD_NOREPEAT belongs to the registration and is not a key being held, so it is masked
        // out of the simulated press.
        EXPECT_EQ(hotkeys->press(flags & ~MOD_NOREPEAT, vk), 1);
        const auto pressed = [&taken] { return std::count(taken.begin(), taken.end(), "parkour.unstuck"); };
        // The action is queued to this thread and needs its event loop turned. The loop ends on
        // the first recorded job, or after 400 rounds of 5 to about 10 ms, roughly two to four
        // seconds.
        for (int n = 0; n < 400 && pressed() == 0; ++n) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(pressed(), 1);
    }
    {
        const ParsedHotkey taken = parse("Ctrl+Alt+J");
        ASSERT_TRUE(taken.ok);
        // Marked both with and without MOD_NOREPEAT, so the combination is refused whichever flags
        // the registration carries.
        hotkeys->mark_taken(taken.mods, taken.vk);
        hotkeys->mark_taken(taken.mods | MOD_NOREPEAT, taken.vk);
        Json cfg = shipped_config();
        cfg["parkour"]["unstuck_hotkey"] = "Ctrl+Alt+J";
        auto w = make("dropper", cfg);
        EXPECT_EQ(
            static_cast<qtui::parkour::ParkourGameplayPage*>(w->gameplay)->key_state->text().toStdString(),
            "Ctrl+Alt+J is already used by another program (or reserved by the desktop). Choose another "
            "shortcut.");
        // A refused shortcut must not stop the construction: five pages plus home are still there.
        EXPECT_EQ(w->stack->count(), 6);
    }
    struct Case {
        std::string mode;
        QString what;
    };
    for (const Case& c :
         {Case{"blocks", "Block Destruction pause"}, Case{"replace", "Chunk Replacement pause"}}) {
        Json cfg = shipped_config();
        // Here the key is missing altogether, unlike the empty string used for parkour, and must
        // also lead to the default. The guards skip the erase where the mode has no section or it
        // is not an object.
        if (cfg.contains(c.mode) && cfg[c.mode].is_object()) cfg[c.mode].erase("pause_hotkey");
        auto w = make(c.mode, cfg);
        ASSERT_TRUE(w->pause_key);
        EXPECT_EQ(w->pause_key->what(), c.what);
        EXPECT_EQ(w->pause_key->seq(), "Ctrl+Shift+P");
        const QString state = w->blocks_page->key_state->text();
        EXPECT_TRUE(state.startsWith("Active: press Ctrl+Shift+P while playing")) << state.toStdString();
    }
    for (const char* mode : {"horror", "playrooms", "survival"}) {
        // The recorded calls add up over all windows of this test, so only the difference around
        // make() shows whether this mode registered anything.
        const std::size_t calls = hotkeys->calls().size();
        auto w = make(mode);
        EXPECT_EQ(hotkeys->calls().size(), calls) << mode;
        EXPECT_FALSE(w->unstuck_key);
        EXPECT_FALSE(w->pause_key);
    }
}

TEST_F(ShellConstructionTest, FirstPageIsHomeUnlessTheRelaunchAskedForTheGame) {
    {
        auto w = make("survival");
        EXPECT_EQ(w->stack->currentWidget(), w->home);
    }
    QSettings().setValue(MainWindow::OPEN_GAME_KEY, true);
    {
        auto w = make("survival");
        EXPECT_EQ(w->stack->currentIndex(), 0);
        EXPECT_TRUE(w->tab_btns[0]->isChecked());
    }
    // The request is used up by the window that honours it; otherwise every later start would skip
    // home, which the next window checks.
    EXPECT_FALSE(QSettings().contains(MainWindow::OPEN_GAME_KEY));
    auto w = make("survival");
    EXPECT_EQ(w->stack->currentWidget(), w->home);
}

}  // namespace

namespace {

// The Survival dashboard reaches the window's actions; the gift page's folders are the engine's.
TEST_F(ShellConstructionTest, SurvivalDashboardAndFoldersComeFromTheWindow) {
    std::vector<std::string> jobs;
    tune = [&jobs](MainWindow::Options& o) {
        o.take_job = [&jobs](const std::string& name, std::any&) {
            jobs.push_back(name);
            return true;  // held for ever
        };
    };
    auto w = make("survival");
    auto* dash = dynamic_cast<pages::Dashboard*>(w->dashboard);
    ASSERT_NE(dash, nullptr);
    // Drops whatever construction may have shown, so the counts below cover the clicks only.
    dialogs::clear_shown_for_tests();
    // A name of blanks only is treated as empty: the click shows a message and takes no job.
    dash->user->setText("  ");
    dash->connect_btn->click();  // no snapshot yet: disconnected, so it connects
    ASSERT_EQ(dialogs::shown().size(), 1u);
    EXPECT_EQ(dialogs::shown()[0].second, "Enter your TikTok username first.");
    // The bridge never started: disconnect does nothing, pause says why; the server start is a job.
    w->keep_snapshot(std::make_shared<const Json>(Json{{"tiktok", {{"state", "CONNECTED"}}}}));
    // The snapshot now says CONNECTED, so the same button means disconnect. The dialog count below
    // rises only from 1 to 2, through Pause, which shows that this click stayed silent.
    dash->connect_btn->click();
    for (QPushButton* b : {dash->pause_btn, dash->server_btn}) {
        // click() does nothing on a disabled button, so both are enabled first to reach their
        // handlers.
        b->setEnabled(true);
        b->click();
    }
    EXPECT_EQ(jobs, (std::vector<std::string>{"connection.start_server"}));
    ASSERT_EQ(dialogs::shown().size(), 2u);
    EXPECT_EQ(dialogs::shown()[1].first, "Pause");
    EXPECT_EQ(dialogs::shown()[1].second, "The app is still starting.");

    // Asks through the WindowServices interface, the way a page would see the window.
    const WindowServices& services = *w;
    EXPECT_EQ(services.gift_state_dir(), backend_->gift_state_dir());
    EXPECT_EQ(services.catalog_dir(), backend_->catalog_dir());
    // Two empty paths would also compare equal, so the folder must be a real value.
    EXPECT_FALSE(services.gift_state_dir().empty());
}

}  // namespace

namespace {

// The Blocks page reaches the window only through its host: "Assign the Lucky Block gift" shows the
// Gifts tab.
TEST_F(ShellConstructionTest, BlocksPageShowsTheGiftsTab) {
    auto w = make("blocks");
    ASSERT_TRUE(w->blocks_page);
    // Checked before the call, so an unset callback fails here as a plain assertion.
    ASSERT_TRUE(w->blocks_page->host.show_gifts);
    w->blocks_page->host.show_gifts();
    // A new window starts on home, so the Gifts page can be current only because of the call
    // above.
    EXPECT_EQ(w->stack->currentWidget(), w->gifts);
}

}  // namespace
