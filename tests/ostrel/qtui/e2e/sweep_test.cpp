// Every page of every mode, in the states a streamer meets, with every enabled control pressed
// through the accessibility tree: each press shows something in view (a box, a window, a text, a
// state) or is listed below with the reason it needs none, and a text that appears moves no
// other control. The real window over the real engine and the simulated game server; one CTest
// entry per mode and state.

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QStackedWidget>
#include <QTcpServer>
#include <cstdio>
#include <set>
#include <iostream>

#include "ostrel/bridge/snap_view.hpp"
#include "ostrel/qtui/kit/dialogs/ask.hpp"
#include "ostrel/qtui/launcher/home_page.hpp"
#include "ostrel/qtui/launcher/sidebar.hpp"
#include "server_window_fixture.hpp"
#include "sweep.hpp"

using namespace ostrel;
using namespace ostrel::qtui;

namespace {

// Controls whose press needs no answer of its own, by the words on them, and why.
const std::map<std::string, std::string>& needs_none() {
    static const std::map<std::string, std::string> m{
        {"Switch to light mode", "the whole window changes its colours"},
        {"Switch to dark mode", "the whole window changes its colours"},
    };
    return m;
}

// Found by the sweep and not mended yet: a press that shows nothing ("silent") or a text that
// moves other controls ("moves"), by page and control ("*": any control of the page). A finding not
// in this list fails the sweep; the list only shrinks.
const std::set<std::string>& not_mended_yet() {
    static const std::set<std::string> s{
        "silent Dashboard: Start New Run",
        "silent Dashboard: Start server",
        "silent Gameplay: Full victory celebration (off: a VICTORY! title only)",
        "silent Gameplay: Save",
        "silent Gameplay: Save #2",
        "silent Gameplay: Test Celebration",
    };
    return s;
}

// Disclosures open a part of the page and a row's Remove takes its row away: either moves what is
// below it, and that is the answer.
bool opens_a_part(const std::string& control) {
    return control.rfind("\u25B8 ", 0) == 0 || control.rfind("Remove", 0) == 0;
}

// Controls never pressed by the sweep, and why.
const std::map<std::string, std::string>& never_pressed() {
    static const std::map<std::string, std::string> m{};
    return m;
}

struct Case {
    const char* mode;
    const char* state;
};

std::string case_name(const ::testing::TestParamInfo<Case>& i) {
    std::string s = std::string(i.param.mode) + "_" + i.param.state;
    for (char& c : s)
        if (c == ' ') c = '_';
    return s;
}

class WindowSweep : public ostrel::testing::ServerWindowTest, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override {
        ServerWindowTest::SetUp();
        dialogs::clear_shown_for_tests();
    }

    // The window in the case's state, shown at its first size.
    MainWindow& open(const Case& c) {
        const std::string state = c.state;
        const std::string mode = c.mode;
        tune = [this](MainWindow::Options& o) {
            o.open_url = [this](const QString& u) {
                opened.push_back(u.toStdString());
                return true;
            };
            // A picker the streamer cancels: it showed.
            o.pick_folder = [this](QWidget*, const QString& title, const QString&) {
                opened.push_back("folder picker " + title.toStdString());
                return QString();
            };
            o.pick_file = [this](QWidget*, const QString& title, const QString&, const QString&) {
                opened.push_back("file picker " + title.toStdString());
                return QString();
            };
            o.site_url = QString("https://site.test");
            o.pick_color = [this](const QColor&, QWidget*, const QString& title) {
                opened.push_back("colour picker " + title.toStdString());
                return QColor();
            };
            o.start_process = [](const std::vector<std::string>&, const std::filesystem::path&, bool) {
                return pid_t(-1);
            };
        };
        MainWindow* w = nullptr;
        if (state == "failed start") {
            java_found = false;
            w = &start_with_server();
        } else if (state == "foreign server") {
            holder = std::make_unique<QTcpServer>();
            EXPECT_TRUE(holder->listen(QHostAddress::LocalHost, quint16(game_port)));
            java_found = false;
            w = &start_with_server();
        } else if (state == "waiting") {
            use_parkour(mode);
            std::filesystem::remove_all(root_.path() / ostrel::parkour::SERVER_DIR);
            w = &start(mode, false);
            pump_until([&] {
                w->poll();
                return !SnapView(w->snap()).text("waiting").empty();
            });
        } else {
            cfg["tiktok"]["username"] = "sweeper";
            w = &start(mode);
            if (state == "connected" || state == "paused") {
                EXPECT_TRUE(connect_live());
            }
            if (state == "paused") {
                w->toggle_pause();
                pump_until([&] {
                    poll_sync();
                    return SnapView(w->snap()).truthy("paused");
                });
            }
        }
        w->show();
        poll_sync();
        return *w;
    }

    // The engine's answers in: the jobs the press began finished (one already under way, a server
    // start, may run on), the delays fired, a snapshot taken after.
    void settle() {
        pump_until([this] { return win->jobs().size() <= jobs_before; }, 20.0);
        sched.fire_all();
        poll_sync();
        QApplication::processEvents();
    }

    void sweep(const Case& c) {
        MainWindow& w = open(c);
        ostrel::testing::Sweep s;
        s.settle = [this] { settle(); };
        s.before_press = [this] { jobs_before = win->jobs().size(); };
        s.skip = never_pressed();
        s.outside = [this] { return opened; };
        for (std::size_t i = 0; i < w.tabs.size(); ++i) {
            s.show = [&w, i] { w.show_tab(int(i)); };
            s.press_all(w.tabs[i], w.stack->widget(int(i)));
        }
        s.show = [&w] { w.show_tab(0); };
        if (auto* header = w.findChild<QWidget*>("Header")) s.press_all("header", header);
        s.show = [&w] { w.show_home(); };
        s.press_all("Home", w.home);
        // Last: its game rows switch the window to another mode.
        s.show = [&w] { w.show_tab(0); };
        if (w.sidebar) s.press_all("sidebar", w.sidebar);

        std::vector<std::string> silent, moved;
        for (const auto& p : s.presses) {
            std::string base = p.control.substr(0, p.control.find(" #"));
            std::string answer = p.answer;
            if (answer.empty() && needs_none().contains(base)) answer = "needs none: " + needs_none().at(base);
            std::printf("SWEEP | %s | %s | %s | %s%s\n", c.mode, c.state, p.page.c_str(),
                        (p.control + " -> " + (answer.empty() ? "NOTHING" : answer)).c_str(),
                        p.moved.empty() ? "" : (" | MOVED " + p.moved.front()).c_str());
            const std::string at = p.page + ": " + p.control;
            if (answer.empty() && !not_mended_yet().contains("silent " + at)) silent.push_back(at);
            if (!p.moved.empty() && !opens_a_part(p.control) && !needs_none().contains(base) &&
                !not_mended_yet().contains("moves " + at) && !not_mended_yet().contains("moves " + p.page + ": *"))
                for (const auto& m : p.moved) moved.push_back(at + " moved " + m);
        }
        EXPECT_TRUE(silent.empty()) << ::testing::PrintToString(silent);
        EXPECT_TRUE(moved.empty()) << ::testing::PrintToString(moved);
    }

    std::size_t jobs_before = 0;
    std::unique_ptr<QTcpServer> holder;
    std::vector<std::string> opened;
};

TEST_P(WindowSweep, EveryPressShowsSomethingAndNothingMoves) { sweep(GetParam()); }

INSTANTIATE_TEST_SUITE_P(States, WindowSweep,
                         ::testing::Values(Case{"survival", "not connected"}, Case{"survival", "connected"},
                                           Case{"survival", "paused"}, Case{"survival", "failed start"},
                                           Case{"parkour", "waiting"},
                                           Case{"dropper", "waiting"}, Case{"parkour", "not connected"},
                                           Case{"blocks", "not connected"}, Case{"replace", "not connected"},
                                           Case{"horror", "not connected"}, Case{"playrooms", "not connected"},
                                           Case{"blocks", "connected"}),
                         case_name);

}  // namespace
