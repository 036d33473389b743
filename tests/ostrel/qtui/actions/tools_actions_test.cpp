// The main window's tool actions over a window whose bridge never starts: the overlay server per
// mode and its state provider, the folders, the account dialog and the setup guide, and the LIVE
// switch before the simulated LIVE exists.

#include "ostrel/qtui/actions/tools_actions.hpp"

#include <gtest/gtest.h>

#include <tuple>

#include <QDesktopServices>
#include <QLabel>
#include <QObject>
#include <QUrl>
#include <any>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <fstream>
#include <mutex>
#include <thread>

#include "../shell/shell_fixture.hpp"
#include "http_get.hpp"
#include "log_lines.hpp"
#include "ostrel/bridge/snapshot.hpp"
#include "ostrel/qtui/account/account_dialog.hpp"
#include "ostrel/qtui/horror/horror_dashboard.hpp"
#include "ostrel/qtui/kit/dialogs/ask.hpp"
#include "ostrel/qtui/pages/activity_page.hpp"
#include "ostrel/qtui/playrooms/playrooms_dashboard.hpp"
#include "ostrel/qtui/setup/setup_window.hpp"
#include "ostrel/server/ownership.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/util/paths.hpp"
#include "server_fixture.hpp"

using namespace ostrel;
using namespace ostrel::qtui;

namespace {

// Takes the addresses handed to the desktop for the "file" scheme.
class FileUrls : public QObject {
    Q_OBJECT
public:
    FileUrls() { QDesktopServices::setUrlHandler("file", this, "open"); }
    ~FileUrls() override { QDesktopServices::unsetUrlHandler("file"); }
    std::vector<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl& url) { urls.push_back(url); }
};

// The messages of the "gui" logger.
class ToolsActionsTest : public ostrel::testing::ShellTest {
protected:
    // A configuration with every overlay section; `edit` changes it.
    static Json overlay_config(const std::function<void(Json&)>& edit = {}) {
        Json cfg = shipped_config();
        cfg["parkour"]["web_port"] = 8801;
        cfg["horror"]["web_port"] = 8802;
        cfg["playrooms"]["web_port"] = 8779;
        if (edit) edit(cfg);
        return cfg;
    }
};

TEST_F(ToolsActionsTest, OverlayStartPerMode) {
    struct Case {
        std::string mode;
        std::function<void(Json&)> edit;
        std::optional<int> port;  // none: no server
        std::string error = {};   // the ERROR line of a refused port
        std::string off = {};     // then the snapshot's reason
    };
    const std::vector<Case> cases{
        {"survival", {}, std::nullopt},
        {"blocks", {}, std::nullopt},
        {"replace", {}, std::nullopt},
        {"parkour", {}, 8801},
        {"dropper", {}, 8801},
        {"horror", {}, 8802},
        {"playrooms", {}, 8779},
        {"playrooms", [](Json& c) { c["playrooms"].erase("web_port"); }, 8778},
        {"playrooms", [](Json& c) { c.erase("playrooms"); }, 8778},
        {"horror", [](Json& c) { c["horror"]["web_port"] = "8790"; }, 8790},
        {"horror", [](Json& c) { c["horror"]["web_port"] = Json::array(); }, 8778},
        // A port number that does not exist is refused, not cut to 16 bits (70000 is 4464).
        {"horror", [](Json& c) { c["horror"]["web_port"] = 70000; }, std::nullopt,
         "ERROR 'horror.web_port' must be a whole number from 1 to 65535 (it is 70000): the overlay pages "
         "are off",
         "The overlay pages are off: 'horror.web_port' must be a whole number from 1 to 65535 (it is "
         "70000)."},
        {"parkour", [](Json& c) { c["parkour"]["web_port"] = 0; }, std::nullopt,
         "ERROR 'parkour.web_port' must be a whole number from 1 to 65535 (it is 0): the overlay pages are "
         "off",
         "The overlay pages are off: 'parkour.web_port' must be a whole number from 1 to 65535 (it is 0)."},
        {"playrooms", [](Json& c) { c["playrooms"]["web_port"] = "-5"; }, std::nullopt,
         "ERROR 'playrooms.web_port' must be a whole number from 1 to 65535 (it is -5): the overlay pages "
         "are off",
         "The overlay pages are off: 'playrooms.web_port' must be a whole number from 1 to 65535 (it is "
         "-5)."},
    };
    // The close sequence with the engine's shut-down answered at once.
    tune = [](MainWindow::Options& o) {
        o.close_wait_s = 0.05;
        o.take_job = [](const std::string& name, std::any& promise) {
            if (name == "engine.shutdown") std::any_cast<Promise<void>&>(promise).set_value();
            return name == "engine.shutdown";
        };
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode + " " + std::to_string(c.port.value_or(0)));
        ostrel::testing::LogLines log("gui", true);
        auto w = make(c.mode, overlay_config(c.edit));
        if (!c.error.empty()) {
            EXPECT_TRUE(log.has(c.error)) << ::testing::PrintToString(log.lines());
        }
        // What serves, or why nothing does, rides the snapshot for the dashboards' links; the modes
        // without overlay pages carry nothing.
        const Json snap = snapshot_short(*backend_);
        if (c.port)
            EXPECT_EQ(snap.value("overlay", Json()), (Json{{"port", *c.port}, {"off", nullptr}}));
        else if (!c.off.empty())
            EXPECT_EQ(snap.value("overlay", Json()), (Json{{"port", nullptr}, {"off", c.off}}));
        else
            EXPECT_FALSE(snap.contains("overlay"));
        auto* server = dynamic_cast<overlay::OverlayStandIn*>(w->tools->overlay_web.get());
        ASSERT_EQ(server != nullptr, c.port.has_value());
        if (!server) continue;
        EXPECT_EQ(server->port, *c.port);
        EXPECT_TRUE(server->started);
        EXPECT_EQ(server->catalog_dir, std::optional(backend_->catalog_dir()));
        EXPECT_FALSE(server->stopped);
        w->on_close(false);
        EXPECT_TRUE(server->stopped);
    }
}

using ostrel::testing::http_get;

TEST_F(ToolsActionsTest, TheRealOverlayServerServesTheWindowsLastSnapshot) {
    const int port = ostrel::testing::free_port();
    tune = [](MainWindow::Options& o) {
        o.make_overlay = nullptr;  // the real server
        o.close_wait_s = 0.05;
        o.take_job = [](const std::string& name, std::any& promise) {
            if (name == "engine.shutdown") std::any_cast<Promise<void>&>(promise).set_value();
            return name == "engine.shutdown";
        };
    };
    ostrel::testing::LogLines log("overlay", true);
    auto w = make("parkour", overlay_config([port](Json& c) { c["parkour"]["web_port"] = port; }));
    EXPECT_TRUE(log.has("INFO Stream overlays: http://127.0.0.1:" + std::to_string(port) +
                        "/saveme, /notify (Browser Source / link)"));
    EXPECT_EQ(http_get(port, "/state.json"), "{}");

    const Json countdown = {{"remaining", 12.5}, {"total", 30}};
    w->keep_snapshot(std::make_shared<const Json>(
        Json{{"t", 2.0}, {"parkour", {{"level", 37}, {"levels", 100}, {"reset", countdown}}}}));
    const Json doc = parse_json(http_get(port, "/state.json"));
    EXPECT_EQ(doc["level"], 37);
    EXPECT_EQ(doc["levels"], 100);
    EXPECT_EQ(doc["reset"]["remaining"], 12.5);

    w->on_close(false);
    // Nothing listens on the port any more, by the socket table, and where something does, which
    // process: a bind alone failed once in a full run as another user and could not say whose
    // socket held the port.
    EXPECT_FALSE(ownership::held(port)) << "the close sequence left the port taken, by process "
                                        << ownership::listener_of(port) << " (this one: " << ::getpid() << ")";
}

// A port another program holds: the overlay logs why it could not start, the snapshot says the pages
// are off and why, and each mode's dashboard with overlay pages shows that in place of a link nobody
// serves; the log line reaches the window's activity log as a problem.
TEST_F(ToolsActionsTest, AnOverlayThatCouldNotStartReadsAsOffOnTheDashboard) {
    struct Case {
        const char* mode;
        // The dashboard refreshed from `snap`, and its line of links; null for another dashboard.
        std::function<QLabel*(QWidget*, const Json& snap)> urls;
    };
    const auto shown_by = [](auto* dash, const Json& snap) -> QLabel* {
        if (!dash) return nullptr;
        dash->refresh(snap);
        return dash->urls;
    };
    const Case cases[] = {
        {"horror",
         [&](QWidget* d, const Json& snap) { return shown_by(dynamic_cast<horror::HorrorDashboard*>(d), snap); }},
        {"playrooms",
         [&](QWidget* d, const Json& snap) {
             return shown_by(dynamic_cast<qtui::playrooms::PlayroomsDashboard*>(d), snap);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        boost::asio::io_context io;
        boost::asio::ip::tcp::acceptor holder(io, {boost::asio::ip::make_address_v4("127.0.0.1"), 0});
        const int port = holder.local_endpoint().port();
        tune = [](MainWindow::Options& o) { o.make_overlay = nullptr; };  // the real server
        ostrel::testing::LogLines log("overlay", true);
        const std::string mode = c.mode;
        auto w = make(mode, overlay_config([port, mode](Json& cfg) { cfg[mode]["web_port"] = port; }));
        const std::string why = "could not start on port " + std::to_string(port) + " (Address already in use)";
        EXPECT_TRUE(log.has("ERROR Overlay pages " + why)) << ::testing::PrintToString(log.lines());
        const std::string off = "The overlay pages are off: they " + why + ".";
        EXPECT_EQ(snapshot_short(*backend_).value("overlay", Json()), (Json{{"port", nullptr}, {"off", off}}));
        w->poll();  // the window's short snapshot until the engine is ready
        QLabel* urls = c.urls(w->dashboard, *w->snapshot());
        ASSERT_NE(urls, nullptr);
        EXPECT_EQ(urls->text().toStdString(), off);
        EXPECT_FALSE(urls->isHidden());
        bool in_activity = false;
        for (const pages::ActivityLine& l : w->activity->lines())
            in_activity = in_activity || (l.name == "overlay" && l.text.find(why) != std::string::npos);
        EXPECT_TRUE(in_activity);
    }
}

TEST_F(ToolsActionsTest, StateProviderReadsTheSectionOfTheLastSnapshot) {
    std::vector<std::optional<Json>> handed;  // what web_state received; none for null
    actions::ToolsActions::Hooks hooks;
    hooks.web_state = [&handed](const Json* summary) {
        handed.push_back(summary ? std::optional(*summary) : std::nullopt);
        return Json{{"doc", handed.size()}};
    };
    hooks.make_overlay = [](overlay::StateProvider state, int port,
                            std::optional<std::filesystem::path> dir) {
        return std::make_unique<overlay::OverlayStandIn>(std::move(state), port, std::move(dir));
    };
    auto w = make("dropper", overlay_config());
    actions::ToolsActions tools(*w, hooks);
    tools._start_overlay_web();
    auto* server = dynamic_cast<overlay::OverlayStandIn*>(tools.overlay_web.get());
    ASSERT_NE(server, nullptr);

    // Before the first snapshot, then a snapshot without the section, one whose section is null,
    // then one with it.
    EXPECT_EQ(server->state(), (Json{{"doc", 1}}));
    w->keep_snapshot(std::make_shared<const Json>(Json{{"t", 1.0}, {"horror", {{"level", 9}}}}));
    server->state();
    w->keep_snapshot(std::make_shared<const Json>(Json{{"t", 1.5}, {"parkour", nullptr}}));
    server->state();
    w->keep_snapshot(std::make_shared<const Json>(Json{{"t", 2.0}, {"parkour", {{"level", 3}}}}));
    server->state();
    ASSERT_EQ(handed.size(), 4u);
    EXPECT_FALSE(handed[0]);
    EXPECT_FALSE(handed[1]);
    EXPECT_FALSE(handed[2]) << "a null section is no summary";
    EXPECT_EQ(handed[3], (Json{{"level", 3}}));
}

// Snapshots replaced on the GUI thread while a request thread asks: every answer is made from one
// whole snapshot, the old or the new one.
TEST_F(ToolsActionsTest, StateProviderNeverSeesATornSnapshot) {
    actions::ToolsActions::Hooks hooks;
    hooks.web_state = [](const Json* summary) { return summary ? *summary : Json(nullptr); };
    auto w = make("parkour", overlay_config());
    actions::ToolsActions tools(*w, hooks);
    const overlay::StateProvider state = tools.overlay_state();
    auto snapshot_of = [](int v) {
        Json notes = Json::array();
        for (int i = 0; i < 200; ++i) notes.push_back(v);
        return std::make_shared<const Json>(Json{{"parkour", {{"level", v}, {"notes", notes}}}});
    };
    w->keep_snapshot(snapshot_of(0));
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0}, reads{0};
    std::thread reader([&] {
        while (!stop.load()) {
            const Json doc = state();
            const int level = doc["level"].get<int>();
            for (const Json& n : doc["notes"]) torn += n.get<int>() != level;
            ++reads;
        }
    });
    for (int i = 1; i <= 2000; ++i) w->keep_snapshot(snapshot_of(i));
    while (reads.load() < 50) std::this_thread::yield();
    stop = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(state()["level"], 2000);
}

// The overlay server does not wait for its request threads when it stops: a request still being
// answered after the window went reads the snapshot the window published last, never the window.
TEST_F(ToolsActionsTest, ARequestAnsweredAfterTheWindowWentReadsItsLastSnapshot) {
    actions::ToolsActions::Hooks hooks;
    hooks.web_state = [](const Json* summary) { return summary ? *summary : Json(nullptr); };
    auto w = make("parkour", overlay_config());
    overlay::StateProvider state;
    {
        actions::ToolsActions tools(*w, hooks);
        state = tools.overlay_state();
    }
    Json notes = Json::array();
    for (int i = 0; i < 64; ++i) notes.push_back("+" + std::to_string(i) + " LEVELS");
    const Json section = {{"level", 6}, {"notes", notes}};
    // The window holds the only reference to its snapshot.
    w->keep_snapshot(std::make_shared<const Json>(Json{{"t", 3.0}, {"parkour", section}}));
    w.reset();
    EXPECT_EQ(state(), section);
}

TEST_F(ToolsActionsTest, FoldersAreMadeAndOpened) {
    FileUrls urls;
    auto w = make("survival");
    ASSERT_FALSE(std::filesystem::exists(ROOT() / "backups"));
    w->tools->open_backups();
    w->tools->open_logs();
    w->tools->open_logs();  // an existing folder is no error
    EXPECT_TRUE(std::filesystem::is_directory(ROOT() / "backups"));
    EXPECT_TRUE(std::filesystem::is_directory(ROOT() / "logs"));
    const std::vector<QUrl> want{QUrl::fromLocalFile(QString::fromStdString((ROOT() / "backups").string())),
                                 QUrl::fromLocalFile(QString::fromStdString((ROOT() / "logs").string())),
                                 QUrl::fromLocalFile(QString::fromStdString((ROOT() / "logs").string()))};
    EXPECT_EQ(urls.urls, want);

    // A plain file where the folder goes: nothing opens, and the streamer is told why.
    urls.urls.clear();
    dialogs::clear_shown_for_tests();
    const auto blocked = ROOT() / "blocked";
    std::ofstream(blocked) << "x";
    w->tools->_open_folder(blocked / "inner");
    w->tools->_open_folder(blocked);
    EXPECT_TRUE(urls.urls.empty());
    ASSERT_EQ(dialogs::shown().size(), 2u);
    for (const auto& [title, text] : dialogs::shown()) {
        EXPECT_EQ(title, "Open folder");
        EXPECT_TRUE(text.startsWith("Could not make the folder " + QString::fromStdString(blocked.string())))
            << text.toStdString();
    }
}

// Without a program that shows folders (no desktop here, no handler) the press names the folder.
TEST_F(ToolsActionsTest, AFolderWithoutAnOpenerIsNamed) {
    auto w = make("survival");
    dialogs::clear_shown_for_tests();
    w->tools->open_logs();
    ASSERT_EQ(dialogs::shown().size(), 1u);
    EXPECT_EQ(dialogs::shown()[0].first, "Open folder");
    EXPECT_EQ(dialogs::shown()[0].second.toStdString(),
              "No program to show folders was found. The folder is:\n\n" + (ROOT() / "logs").string());
}

TEST_F(ToolsActionsTest, AccountIsRecordedAndMadeWithoutShowingUnderAnAnswerer) {
    auto w = make("survival");
    dialogs::clear_shown_for_tests();
    dialogs::set_auto_answer(
        [](const QString&, const QString&, const QStringList&) { return dialogs::Answer{}; });
    w->open_account();
    dialogs::clear_auto_answer();
    const std::vector<std::pair<QString, QString>> want{{"Account & updates", ""}};
    EXPECT_EQ(dialogs::shown(), want);
    ASSERT_NE(w->tools->account_dialog, nullptr);
    EXPECT_FALSE(w->tools->account_dialog->isVisible());
    EXPECT_EQ(w->tools->account_dialog->parent(), w.get());
    // A second opening replaces the first dialog, which goes.
    QPointer<AccountDialog> first = w->tools->account_dialog;
    w->open_account();
    EXPECT_NE(w->tools->account_dialog, first);
    ostrel::testing::drain_deferred_deletes();
    EXPECT_TRUE(first.isNull());
}

// The account dialog's setup entry opens the guide over the window, for the running
// configuration; the call returns at once and a second call replaces the first guide, unless that
// one is installing: then it is shown again with its progress.
TEST_F(ToolsActionsTest, SetupOpensTheGuideOverTheWindow) {
    auto w = make("survival");
    w->open_setup();
    ASSERT_NE(w->tools->setup_win, nullptr);
    EXPECT_TRUE(w->tools->setup_win->isVisible());
    EXPECT_EQ(w->tools->setup_win->windowModality(), Qt::ApplicationModal);
    const SetupWindow* first = w->tools->setup_win.get();
    w->open_setup();
    EXPECT_NE(w->tools->setup_win.get(), first);

    SetupWindow* installing = w->tools->setup_win.get();
    installing->job = std::make_shared<InstallJob>();
    installing->close();
    w->open_setup();
    EXPECT_EQ(w->tools->setup_win.get(), installing);
    EXPECT_TRUE(installing->isVisible());
    installing->job.reset();
    w->tools->setup_win.reset();
}

// Without the running controller (it makes the simulated LIVE) no control of the Simulated TikTok
// card hands anything over, and none falls silent: each logs "[sim] <control> not done: <why>" and
// its dialog says why, in the start-up's words (still starting, waiting for the mode's server folder,
// a failed start). The counter counts only what is handed over.
TEST_F(ToolsActionsTest, SimulatedControlsWithoutTheEngineSayWhy) {
    struct Case {
        const char* name;
        std::optional<Json> snap;  // none: the window's snapshot before the first poll
        std::string why;
    };
    const std::vector<Case> cases = {
        {"still starting", std::nullopt, "The app is still starting."},
        {"waiting for the server folder",
         Json{{"t", 1.0},
              {"ready", false},
              {"error", nullptr},
              {"waiting", "Start the server once to prepare the Block Destruction world."}},
         "Start the server once to prepare the Block Destruction world."},
        {"failed start", Json{{"t", 1.0}, {"ready", false}, {"error", "No Java found"}},
         "The app could not start: No Java found"},
    };
    std::vector<std::string> taken;
    tune = [&taken](MainWindow::Options& o) {
        o.take_job = [&taken](const std::string& name, std::any&) {
            taken.push_back(name);
            return false;
        };
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ostrel::testing::LogLines gui;
        auto w = make("blocks", shipped_config(), true);
        ASSERT_EQ(w->sim(), nullptr);
        if (c.snap) w->keep_snapshot(std::make_shared<const Json>(*c.snap));
        dialogs::clear_shown_for_tests();
        dialogs::set_auto_answer(
            [](const QString&, const QString&, const QStringList&) { return dialogs::Answer{}; });
        taken.clear();
        gui.take();
        const std::vector<std::pair<std::string, std::function<void()>>> controls = {
            {"Go LIVE", [&] { w->tools->sim_toggle_live(); }},
            {"Drop connection", [&] { w->tools->sim_drop(); }},
            {"End LIVE", [&] { w->tools->sim_end_live(); }},
            {"Send comment", [&] { w->tools->sim_send_comment("zombie"); }},
            {"100 comments", [&] { w->tools->sim_flood(); }},
            {"Send gift", [&] { w->tools->sim_send_gift("Rose"); }},
        };
        std::vector<std::pair<QString, QString>> want;
        std::vector<std::string> lines;
        for (const auto& [control, press] : controls) {
            press();
            want.emplace_back(QString::fromStdString(control), QString::fromStdString(c.why));
            lines.push_back("[sim] " + control + " not done: " + c.why);
        }
        dialogs::clear_auto_answer();
        std::vector<std::pair<QString, QString>> shown;
        for (const auto& d : dialogs::shown()) shown.emplace_back(d.first, d.second);
        EXPECT_EQ(shown, want);
        EXPECT_EQ(gui.take(), lines);
        EXPECT_EQ(taken, std::vector<std::string>{}) << "nothing handed over";
        EXPECT_EQ(w->tools->sim_n(), 0);
    }
}

// What the simulated LIVE sends while TikTok is not connected reaches nobody: each control tells
// the streamer what it did not do and why, and nothing is handed over.
TEST_F(ToolsActionsTest, SimulatedControlsWithoutAConnectionSayWhy) {
    ostrel::testing::LogLines gui;
    std::vector<std::string> taken;
    tune = [&taken](MainWindow::Options& o) {
        o.controller_info = [] { return std::optional(ControllerInfo{}); };
        o.take_job = [&taken](const std::string& name, std::any&) {
            taken.push_back(name);
            return false;
        };
    };
    auto w = make("survival", shipped_config(), true);
    const std::string why =
        ": TikTok is not connected.\n\nClick Go LIVE here, then Connect on the Dashboard.";
    const std::vector<std::tuple<std::string, std::function<void()>, std::string>> controls = {
        {"Drop connection", [&] { w->tools->sim_drop(); }, "There is no connection to drop"},
        {"Send comment", [&] { w->tools->sim_send_comment("hello"); }, "The comment was not sent"},
        {"100 comments", [&] { w->tools->sim_flood(); }, "The comments were not sent"},
        {"Send gift", [&] { w->tools->sim_send_gift("Rose"); }, "The gift was not sent"},
    };
    for (const auto& [control, press, said] : controls) {
        SCOPED_TRACE(control);
        dialogs::clear_shown_for_tests();
        dialogs::set_auto_answer(
            [](const QString&, const QString&, const QStringList&) { return dialogs::Answer{}; });
        press();
        dialogs::clear_auto_answer();
        ASSERT_EQ(dialogs::shown().size(), 1u);
        EXPECT_EQ(dialogs::shown()[0].first, "Simulated TikTok");
        EXPECT_EQ(dialogs::shown()[0].second.toStdString(), said + why);
        EXPECT_TRUE(gui.has("[sim] " + control + " not done: TikTok is not connected"));
    }
    // Before Go LIVE there is no LIVE to end.
    dialogs::clear_shown_for_tests();
    dialogs::set_auto_answer([](const QString&, const QString&, const QStringList&) { return dialogs::Answer{}; });
    w->tools->sim_end_live();
    dialogs::clear_auto_answer();
    ASSERT_EQ(dialogs::shown().size(), 1u);
    EXPECT_EQ(dialogs::shown()[0].second.toStdString(),
              "There is no LIVE to end: the simulated LIVE is not on.\n\nClick Go LIVE to start it.");
    EXPECT_TRUE(gui.has("[sim] End LIVE not done: the simulated LIVE is not on"));
    EXPECT_EQ(taken, std::vector<std::string>{}) << "nothing handed over";
    EXPECT_EQ(w->tools->sim_n(), 0);
}

}  // namespace

#include "tools_actions_test.moc"
