// Every page of every mode, in the states a streamer meets, with every enabled control pressed
// through the accessibility tree: each press shows something in view (a box, a window, a text, a
// state) or is listed below with the reason it needs none, and a text that appears moves no
// other control. The real window over the real engine and the simulated game server; one CTest
// entry per mode and state, or per share of a case of many controls (see Case).

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QPushButton>
#include <QListView>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTcpServer>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <iterator>
#include <random>
#include <set>

#include "ostrel/bridge/snap_view.hpp"
#include "ostrel/config/modes.hpp"
#include "ostrel/qtui/gifts/gifts_page.hpp"
#include "ostrel/qtui/kit/dialogs/ask.hpp"
#include "ostrel/qtui/kit/look/theme_manager.hpp"
#include "ostrel/qtui/launcher/home_page.hpp"
#include "ostrel/qtui/launcher/sidebar.hpp"
#include "ostrel/qtui/library/game_tile.hpp"
#include "ostrel/qtui/pages/dashboard.hpp"
#include "ostrel/qtui/parkour/dashboard.hpp"
#include "../../sound/sound_fixtures.hpp"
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

// Controls of the shipped build that answer nothing yet, and why; each is a fault to mend, listed
// so that the rest of the sweep holds meanwhile.
const std::map<std::string, std::string>& known_silent() {
    static const std::map<std::string, std::string> m{
    };
    return m;
}

// Moves the sweep finds that are faults still to mend, by the pressed control and the control that
// moves, and why; listed so that every other move still fails.
const std::map<std::pair<std::string, std::string>, std::string>& known_moves() {
    static const std::map<std::pair<std::string, std::string>, std::string> m{
    };
    return m;
}

// The known move of `mover` (a control's name, or "label " and its text) under a press of `pressed`.
const std::string* known_move(const std::string& pressed, const std::string& mover) {
    for (const auto& [k, why] : known_moves())
        if (k.first == pressed && mover.rfind(k.second, 0) == 0) return &why;
    return nullptr;
}

// Pages that do not fit the window at its minimum size yet, by mode and page, and why; each is a
// fault to mend, listed so that every other page's reach still fails.
const std::map<std::pair<std::string, std::string>, std::string>& known_out_of_reach() {
    static const std::map<std::pair<std::string, std::string>, std::string> m{
    };
    return m;
}

// Controls a press could not reach, by page and control, and why; faults to mend.
const std::map<std::pair<std::string, std::string>, std::string>& known_unreached() {
    static const std::map<std::pair<std::string, std::string>, std::string> m{
    };
    return m;
}

// Disclosures open a part of the page, a row's Remove takes its row away and a chip clicked away
// ("Let chat vote Tnt again") leaves its row of chips, whose add box comes last: each moves what
// follows it, and that is the answer.
bool opens_a_part(const std::string& control) {
    return control.rfind("\u25B8 ", 0) == 0 || control.rfind("Remove", 0) == 0 ||
           (control.rfind("Let chat vote ", 0) == 0 && control.ends_with(" again"));
}

// Controls never pressed by the sweep, and why.
const std::map<std::string, std::string>& never_pressed() {
    static const std::map<std::string, std::string> m{};
    return m;
}

// One entry: a mode in a state, pressing every control or its share of them. A case of many
// controls is split into entries of a few dozen presses, so that none lives near its time bound on
// a loaded machine; each entry opens the window in the case's state. The cut runs through the
// mode's own page (`split_page`, its largest): its controls in `shares` - 1 runs in the order the
// sweep meets them, entry k < `shares` pressing run k, the last entry every page after it in the
// sweep's order. The pages before it (the Dashboard) are pressed by the first entry and again by
// the last, so every page meets the state the presses before it left, as in a case of one entry
// (the Dashboard's presses end the LIVE that the Gameplay page's simulated TikTok then answers).
// The parts every mode shares (the gift editor, the header, Home, the sidebar) end the second entry
// (the only one of a case of one), whose own share is the lightest.
struct Case {
    const char* mode;
    const char* state;
    int shares = 1;
    int share = 1;
    const char* split_page = "";
};

// The case's entries, one per share.
std::vector<Case> in_shares(Case c, const char* split_page, int shares) {
    std::vector<Case> out;
    for (int k = 1; k <= shares; ++k) out.push_back({c.mode, c.state, shares, k, split_page});
    return out;
}

std::vector<Case> operator+(std::vector<Case> a, const std::vector<Case>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Why a control is left to another entry of its case.
constexpr const char* OTHER_SHARE = "pressed by another entry of this case";

// The lengths of the folder another program's server works in, which the status sentence names:
// from a short one to one longer than most checkouts lie in.
constexpr int FOLDER_LENGTHS[] = {10, 30, 45, 60, 100, 120};
// The window's widths: its minimum, a laptop's, the Xvfb screen's, a full-HD screen's.
constexpr QSize SIZES[] = {{1100, 720}, {1366, 768}, {1600, 1000}, {1920, 1080}};
// The outside texts' lengths the presses meet, the shortest to the longest, and the screen a
// maximized window fills.
constexpr int PRESS_LENGTHS[] = {10, 40, 120};
constexpr QRect FULL_HD{0, 0, 1920, 1080};

// Absolute folders of given lengths under a fresh one in /tmp (five characters of its own), so
// that neither the checkout's place nor the temp folder's name decides them; removed at the end.
class FolderLengths {
public:
    FolderLengths() {
        std::random_device rd;
        const char* abc = "abcdefghijklmnopqrstuvwxyz0123456789";
        for (;;) {
            std::string name = "/tmp/";
            for (int i = 0; i < 5; ++i) name += abc[rd() % 36];
            std::error_code ec;
            if (std::filesystem::create_directory(name, ec)) {
                base_ = name;
                break;
            }
            if (ec) throw std::filesystem::filesystem_error("no folder in /tmp", name, ec);
        }
    }
    ~FolderLengths() {
        std::error_code ec;
        std::filesystem::remove_all(base_, ec);
    }
    // A folder whose absolute path has `n` characters (n >= 10), made.
    std::filesystem::path of(int n) const {
        std::string p = base_.string();
        for (char c = 'a'; int(p.size()) < n; c = c == 'z' ? 'a' : char(c + 1)) {
            p += int(p.size()) + 1 < n ? std::string("/") + c : std::string(1, c);
            if (int(p.size()) > n) p.resize(std::size_t(n));
        }
        std::filesystem::create_directories(p);
        return p;
    }

private:
    std::filesystem::path base_;
};

// Holds a loopback port as another program would, and holds it again from a new socket without
// letting go in between (both share the port): the engine's look sees a new holder.
class PortHolder {
public:
    ~PortHolder() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool hold(int port) {
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (s < 0) return false;
        const int one = 1;
        ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        ::setsockopt(s, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(std::uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s, 8) != 0) {
            ::close(s);
            return false;
        }
        if (fd_ >= 0) ::close(fd_);
        fd_ = s;
        return true;
    }

private:
    int fd_ = -1;
};

// A TikTok name of `n` characters.
std::string name_of(int n) {
    std::string name = "sweeper";
    for (char c = 'a'; int(name.size()) < n; c = c == 'z' ? 'a' : char(c + 1)) name += c;
    return name;
}

// Every entry, in the order CTest lists them. Block Destruction's cases press 100-115 controls, 48
// of them on its Blocks page, whose presses are the slowest, and Replace's 90-105, 37 on its Chunk
// Replacement page; the others 55-85. Those two are split, and so is Survival beside another
// program's server, whose folder looks cost the most, so that each entry takes about as long as one
// of the others (7-12 s alone on an idle machine).
const std::vector<Case>& cases() {
    static const std::vector<Case> all =
        std::vector<Case>{{"survival", "not connected"}, {"survival", "connected"}, {"survival", "paused"},
                          {"survival", "failed start"}} +
        in_shares({"survival", "foreign server"}, "Gameplay", 2) +
        in_shares({"blocks", "foreign server"}, "Blocks", 4) + std::vector<Case>{{"parkour", "foreign server"}} +
        in_shares({"replace", "foreign server"}, "Chunk Replacement", 2) +
        std::vector<Case>{{"dropper", "foreign server"}, {"parkour", "waiting"}, {"dropper", "waiting"},
                          {"parkour", "not connected"}} +
        in_shares({"blocks", "not connected"}, "Blocks", 4) +
        in_shares({"replace", "not connected"}, "Chunk Replacement", 2) +
        std::vector<Case>{{"horror", "not connected"}, {"playrooms", "not connected"}} +
        in_shares({"blocks", "connected"}, "Blocks", 4);
    return all;
}

std::string case_name_of(const Case& c) {
    std::string s = std::string(c.mode) + "_" + c.state;
    if (c.shares > 1) s += "_" + std::to_string(c.share) + "of" + std::to_string(c.shares);
    for (char& ch : s)
        if (ch == ' ') ch = '_';
    return s;
}

std::string case_name(const ::testing::TestParamInfo<Case>& i) { return case_name_of(i.param); }

class WindowSweep : public ostrel::testing::ServerWindowTest, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override {
        ServerWindowTest::SetUp();
        dialogs::clear_shown_for_tests();
        ostrel::testing::screen_for_tests() = {};
        if (theme::manager()) theme_at_start = theme::manager()->name();
    }
    void TearDown() override {
        ostrel::testing::screen_for_tests() = {};
        if (theme::manager() && theme::manager()->name() != theme_at_start) theme::manager()->set(theme_at_start);
        ServerWindowTest::TearDown();
    }

    // The window in the case's state, shown at its first size.
    MainWindow& open(const Case& c) {
        const std::string state = c.state;
        const std::string mode = c.mode;
        mode_ = mode;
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
            // The mode's own configuration and server folder, its game port held by a program
            // that is none of this one's; the start-up's server start finds it taken.
            if (mode != "survival") {
                const std::filesystem::path survival = root_.path() / "config.json";
                ostrel::testing::write_file(survival, cfg.dump(2));
                cfg = modes::load(mode, survival);
                ostrel::testing::write_file(
                    root_.path() / cfg["minecraft"]["server_dir"].get<std::string>() / "server.properties",
                    "server-port=" + std::to_string(game_port) + "\nenable-rcon=true\nrcon.port=" +
                        std::to_string(rcon_port) + "\nrcon.password=" + password + "\n");
            }
            holder = std::make_unique<PortHolder>();
            EXPECT_TRUE(holder->hold(game_port));
            java_found = false;
            w = &start_with_server(mode);
        } else if (state == "waiting") {
            use_parkour(mode);
            std::filesystem::remove_all(root_.path() / ostrel::parkour::SERVER_DIR);
            w = &start(mode, false);
            pump_until([&] {
                w->poll();
                return !SnapView(w->snap()).text("waiting").empty();
            });
        } else {
            // The LIVE's name as long as a TikTok name can be.
            cfg["tiktok"]["username"] = name_of(24);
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
        // A map's preparation runs on a thread of its own that the Dashboard polls: its end is what stays.
        for (auto* d : win->findChildren<qtui::parkour::ParkourDashboard*>())
            if (d->_prep_timer) pump_until([d] { return !d->_prep_timer->isActive(); }, 60.0);
        // A connection attempt is the engine's, no job of the window's: its end is what stays.
        pump_until([this] {
            poll_sync();
            return SnapView(win->snap()).text("tiktok/state") != "CONNECTING";
        }, 20.0);
        sched.fire_all();
        poll_sync();
        QApplication::processEvents();
    }

    void sweep(const Case& c) {
        MainWindow& w = open(c);
        // The layouts are the case's first entry's to check; every entry presses from the last folder.
        if (std::string(c.state) == "foreign server") foreign_folders(w, c.share == 1);
        // The Library's tile of the game that runs is the chosen one already: its press changes nothing.
        std::set<std::string> chosen;
        // GameTile has no meta-object of its own: findChildren<GameTile*> would match every widget.
        for (auto* widget : w.findChildren<QWidget*>())
            if (auto* t = dynamic_cast<library::GameTile*>(widget); t && t->picked)
                chosen.insert(ostrel::testing::control_name(t));
        ostrel::testing::Sweep s;
        s.settle = [this] { settle(); };
        s.before_press = [this] { jobs_before = win->jobs().size(); };
        s.skip = never_pressed();
        s.outside = [this] { return opened; };
        // A Dashboard's pause of the interactions says so in the status line, whatever the line
        // carries beside it (a block mode's countdown pause shows in its round card).
        s.state_shown = [](const std::string& control, QWidget* root) -> const QLabel* {
            auto* page = qobject_cast<pages::Dashboard*>(root);
            const bool pause = control == "Pause interactions" || control == "Resume interactions";
            return page && pause ? page->sub() : nullptr;
        };
        conditions(w, c, s);
        const bool last_share = c.share == c.shares, shared_parts = c.share == std::min(2, c.shares);
        // Every page this entry presses is judged first, each by one entry of its case: those
        // before the cut and the cut page by the first, those after it by the last, the shared parts by
        // the second.
        std::vector<ostrel::testing::PageRef> judged;
        {
            bool past = c.shares == 1;
            for (std::size_t i = 0; i < w.tabs.size(); ++i) {
                const bool cut = c.shares > 1 && w.tabs[i] == c.split_page;
                if (past ? last_share : c.share == 1)
                    judged.push_back({w.tabs[i], [&w, i] { w.show_tab(int(i)); }, w.stack->widget(int(i))});
                past = past || cut;
            }
            if (shared_parts) {
                if (auto* page = w.findChild<gifts::GiftsPage*>(); page && page->model->rowCount() > 0)
                    judged.push_back({"Gift editor", editor_shown(w, page), page->ed_scroll});
                if (auto* header = w.findChild<QWidget*>("Header"))
                    judged.push_back({"header", [&w] { w.show_tab(0); }, header});
                judged.push_back({"Home", [&w] { w.show_home(); }, w.home});
                if (w.sidebar) judged.push_back({"sidebar", [&w] { w.show_tab(0); }, w.sidebar});
            }
        }
        s.grab_prefix = case_name_of(c);
        s.judge(judged);
        bool after_split = c.shares == 1;
        for (std::size_t i = 0; i < w.tabs.size(); ++i) {
            s.show = [&w, i] { w.show_tab(int(i)); };
            if (c.shares > 1 && w.tabs[i] == c.split_page) {
                after_split = true;
                if (!last_share) press_run(s, w.tabs[i], w.stack->widget(int(i)), c.share, c.shares - 1);
            } else if (after_split ? last_share : c.share == 1 || last_share) {
                s.press_all(w.tabs[i], w.stack->widget(int(i)));
            }
        }
        EXPECT_TRUE(after_split) << "no page " << c.split_page << " to split";
        if (shared_parts) {
            press_editor(w, s);
            s.show = [&w] { w.show_tab(0); };
            if (auto* header = w.findChild<QWidget*>("Header")) s.press_all("header", header);
            s.show = [&w] { w.show_home(); };
            s.press_all("Home", w.home);
            // Last: its game rows switch the window to another mode.
            s.show = [&w] { w.show_tab(0); };
            if (w.sidebar) s.press_all("sidebar", w.sidebar);
        }

        std::vector<std::string> silent, moved, unreached;
        for (const auto& p : s.presses) {
            std::string base = p.control.substr(0, p.control.find(" #"));
            std::string answer = p.answer;
            if (answer.empty() && needs_none().contains(base)) answer = "needs none: " + needs_none().at(base);
            if (answer.empty() && p.page == "Library" && chosen.contains(p.control))
                answer = "needs none: the running game's tile is the chosen one already";
            std::printf("SWEEP | %s | %s | %s | %s | %s%s\n", c.mode, c.state, p.condition.c_str(), p.page.c_str(),
                        (p.control + " -> " + (answer.empty() ? "NOTHING" + (p.gone.empty() ? "" : " (gone a round later: " + p.gone + ")") : answer)).c_str(),
                        p.moved.empty() ? "" : (" | MOVED " + p.moved.front()).c_str());
            const std::string at = p.page + ": " + p.control;
            if (answer.empty() && known_silent().contains(base)) {
                std::printf("SWEEP | %s | %s | known silent: %s: %s\n", c.mode, c.state, at.c_str(),
                            known_silent().at(base).c_str());
                continue;
            }
            if (!p.unreached.empty()) {
                if (known_out_of_reach().contains({c.mode, p.page}) || known_unreached().contains({p.page, base}))
                    std::printf("SWEEP | %s | %s | known out of reach: %s\n", c.mode, c.state, at.c_str());
                else
                    unreached.push_back(at + " @ " + p.condition + ": " + p.unreached);
                continue;
            }
            for (const auto& o : p.out_of_reach) unreached.push_back(at + " @ " + p.condition + " brought " + o);
            if (answer.empty()) silent.push_back(at + " @ " + p.condition);
            if (!p.unshown.empty()) silent.push_back(at + " @ " + p.condition + ": not in the drawn lines \"" + p.unshown + "\"");
            if (!p.moved.empty() && !opens_a_part(p.control) && !needs_none().contains(base))
                for (const auto& m : p.moved) {
                    const std::string mover = m.substr(0, m.find(" ("));
                    if (const std::string* why = known_move(base, mover.substr(0, mover.find(" #")))) {
                        std::printf("SWEEP | %s | %s | known move: %s moved %s: %s\n", c.mode, c.state, at.c_str(),
                                    m.c_str(), why->c_str());
                        continue;
                    }
                    moved.push_back(at + " @ " + p.condition + " moved " + m);
                }
        }
        std::map<std::string, int> kinds;
        for (const auto& p : s.presses) {
            const std::string& a = p.answer;
            const std::string kind = a.empty()                              ? "none"
                                     : a.rfind("box ", 0) == 0              ? "box"
                                     : a.rfind("opened outside", 0) == 0    ? "outside"
                                     : a.rfind("own: ", 0) == 0             ? "own state"
                                     : a.rfind("text: ", 0) == 0            ? "text elsewhere"
                                     : a.rfind("not pressed", 0) == 0       ? "not pressed"
                                                                            : "window";
            ++kinds[kind];
        }
        std::string tally;
        for (const auto& [k, n] : kinds) tally += " " + k + "=" + std::to_string(n);
        std::printf("SWEEP-COUNT | %s | %s | %zu presses |%s | transient=%d\n", c.mode, c.state, s.presses.size(),
                    tally.c_str(), s.transient);
        std::vector<std::string> reach;
        for (const auto& f : s.reach) {
            const auto known = known_out_of_reach().find({c.mode, f.substr(0, f.find(" @ "))});
            std::printf("SWEEP | %s | %s | REACH %s%s\n", c.mode, c.state, f.c_str(),
                        known == known_out_of_reach().end() ? "" : (" (known: " + known->second + ")").c_str());
            if (known == known_out_of_reach().end()) reach.push_back(f);
        }
        EXPECT_TRUE(reach.empty()) << ::testing::PrintToString(reach);
        EXPECT_TRUE(unreached.empty()) << ::testing::PrintToString(unreached);
        EXPECT_TRUE(silent.empty()) << ::testing::PrintToString(silent);
        EXPECT_TRUE(moved.empty()) << ::testing::PrintToString(moved);
    }

    // Run `run` of `runs` of the controls of `page` pressed, in the order the sweep meets them; the
    // others are left to the case's other entries and not listed here.
    void press_run(ostrel::testing::Sweep& s, const std::string& page, QWidget* root, int run, int runs) {
        std::vector<std::string> others;
        if (s.show) s.show();
        ostrel::testing::settle_layouts();
        // Without the third and later of a list's equal rows, which the sweep leaves out.
        std::vector<std::string> names;
        for (const auto& [name, w] : ostrel::testing::pressable(root)) {
            const auto at = name.rfind(" #");
            if (at == std::string::npos || std::stoi(name.substr(at + 2)) <= 2) names.push_back(name);
        }
        for (std::size_t i = 0; i < names.size(); ++i)
            if (int(i * std::size_t(runs) / names.size()) != run - 1 && s.skip.try_emplace(names[i], OTHER_SHARE).second)
                others.push_back(names[i]);
        s.press_all(page, root);
        for (const auto& name : others) s.skip.erase(name);
        std::erase_if(s.presses, [&](const auto& p) {
            return p.page == page && p.answer == std::string("not pressed: ") + OTHER_SHARE;
        });
    }

    // Brings up the gift editor: the Gifts page with its first row chosen.
    static std::function<void()> editor_shown(MainWindow& w, gifts::GiftsPage* page) {
        int tab = -1;
        for (int i = 0; i < w.stack->count(); ++i)
            if (w.stack->widget(i) == page || w.stack->widget(i)->isAncestorOf(page)) tab = i;
        return [&w, page, tab] {
            w.show_tab(tab);
            if (page->ed_stack->currentIndex() != 0) page->close_assign();
            if (!page->current) page->view->setCurrentIndex(page->model->index(0, 0));
        };
    }

    // The gift editor, which shows once a row of the Gifts list is chosen: the first row, given a
    // sound as the streamer's file pick would, and every control of the editor pressed. Each press
    // starts from that row in the editor (Change gift leaves it for the Assign panel).
    void press_editor(MainWindow& w, ostrel::testing::Sweep& s) {
        auto* page = w.findChild<gifts::GiftsPage*>();
        if (!page || page->model->rowCount() == 0) return;
        page->pick_sound = [this](QWidget*, const QString& title, const QString&) {
            opened.push_back("file picker " + title.toStdString());
            return QString();
        };
        s.show = editor_shown(w, page);
        s.show();
        const std::filesystem::path wav = root_.path() / "picked" / "horn.wav";
        std::filesystem::create_directories(wav.parent_path());
        ostrel::testing::write_wav(wav, 44100, 2, 0.2);
        EXPECT_TRUE(page->assign_sound(QString::fromStdString(wav.string()))) << page->snd_msg->text().toStdString();
        page->_snd_note({});
        // Remove assignment last: Test and Save go with the row, and the settle fires its Undo's delay.
        const std::string last = "Remove assignment";
        s.skip[last] = "pressed last";
        s.press_all("Gift editor", page->ed_scroll);
        s.skip.erase(last);
        std::erase_if(s.presses, [&](const auto& p) { return p.page == "Gift editor" && p.control == last; });
        s.show();
        s.presses.push_back(s.press("Gift editor", last, page->remove_btn, page->ed_scroll));
    }

    // The states the pages are judged and pressed at: the window at its minimum size and maximized on
    // a full-HD screen, in both themes, with the TikTok name at each of the press lengths, and where
    // the case names another program's folder, that folder at the same length.
    void conditions(MainWindow& w, const Case& c, ostrel::testing::Sweep& s) {
        for (const bool full : {false, true})
            s.sizes.push_back({full ? "1920x1080 maximized" : "1100x720", [&w, full] {
                                   const QRect frame = full ? FULL_HD : QRect(QPoint(0, 0), w.minimumSize());
                                   if (ostrel::testing::screen_for_tests() == (full ? FULL_HD : QRect()) &&
                                       w.geometry() == frame)
                                       return;
                                   ostrel::testing::screen_for_tests() = full ? FULL_HD : QRect();
                                   w.setGeometry(frame);
                                   ostrel::testing::settle_layouts();
                               }});
        for (const QString& name : {QString("dark"), QString("light")})
            s.themes.push_back({name.toStdString() + " theme", [name] {
                                    if (theme::manager()->name() == name) return;
                                    theme::manager()->set(name);
                                    ostrel::testing::settle_layouts();
                                }});
        // The entries press in the two themes in turn: a change of theme restyles the whole window.
        const auto& all = cases();
        for (std::size_t i = 0; i < all.size(); ++i)
            if (std::string(all[i].mode) == c.mode && std::string(all[i].state) == c.state && all[i].share == c.share)
                s.press_theme = i % 2;
        const bool foreign = std::string(c.state) == "foreign server";
        // The longest first: the Dashboard's presses, the first, meet the status line it fills.
        for (auto n_at = std::rbegin(PRESS_LENGTHS); n_at != std::rend(PRESS_LENGTHS); ++n_at)
            s.lengths.push_back({(foreign ? "folder and TikTok name of " : "TikTok name of ") + std::to_string(*n_at),
                                 [this, &w, n = *n_at, foreign] {
                                     if (foreign) use_folder(w, n);
                                     use_name(n);
                                 }});
    }

    // The TikTok name in the configuration has `n` characters (a hand-edited file holds any): the
    // window shows it wherever it names the streamer. A LIVE keeps the name it was connected as.
    void use_name(int n) {
        if (name_now == n) return;
        bridge->set_username(name_of(n)).get();
        poll_sync();
        name_now = n;
    }

    // The holder of the game port works in a folder of `n` characters (the program is the holder,
    // so its own working folder), and the window names it.
    void use_folder(MainWindow& w, int n) {
        if (folder_now == n) return;
        const std::filesystem::path dir = folders.of(n), was = std::filesystem::current_path();
        std::filesystem::current_path(dir);
        ASSERT_TRUE(holder->hold(game_port));
        const bool named = pump_until([&] {
            poll_sync();
            return SnapView(w.snap()).text("mc/server/text").find(dir.string() + ":") != std::string::npos;
        });
        std::filesystem::current_path(was);
        ASSERT_TRUE(named) << "the look did not name " << dir << ": " << SnapView(w.snap()).text("mc/server/text");
        folder_now = n;
    }

    // The holder works in folders of every length in turn (the program is the holder, so its own
    // working folder): at each window size the controls of the Dashboard are where they are with
    // the shortest folder, and the window keeps its size. The press sweep then runs from the last.
    // Without `layouts`, only the last folder is taken, for the presses.
    void foreign_folders(MainWindow& w, bool layouts) {
        const std::filesystem::path was = std::filesystem::current_path();
        w.show_tab(0);
        std::map<int, ostrel::testing::Places> first;  // by width
        int tables = 0;
        for (const int n : FOLDER_LENGTHS) {
            if (!layouts && n != std::end(FOLDER_LENGTHS)[-1]) continue;
            const std::filesystem::path dir = folders.of(n);
            ASSERT_EQ(int(dir.string().size()), n);
            std::filesystem::current_path(dir);
            ASSERT_TRUE(holder->hold(game_port));
            const bool named = pump_until([&] {
                poll_sync();
                return SnapView(w.snap()).text("mc/server/text").find(dir.string() + ":") != std::string::npos;
            });
            ASSERT_TRUE(named) << "the look did not name " << dir << ": " << SnapView(w.snap()).text("mc/server/text");
            for (const QSize size : SIZES) {
                if (!layouts) break;
                w.resize(size);
                ostrel::testing::settle_layouts();
                const auto now = ostrel::testing::screen_places(&w);
                auto [at, fresh] = first.try_emplace(size.width(), now);
                std::printf("SWEEP-LAYOUT | %s | foreign server | folder %d | %dx%d | %zu controls%s\n", mode_.c_str(),
                            n, size.width(), size.height(), now.size(), fresh ? " (reference)" : "");
                if (!fresh) {
                    EXPECT_EQ(ostrel::testing::moves(at->second, now), std::vector<std::string>{})
                        << "folder of " << n << " characters, window " << size.width() << "x" << size.height();
                }
                ++tables;
            }
        }
        std::filesystem::current_path(was);
        folder_now = std::end(FOLDER_LENGTHS)[-1];
        w.resize(SIZES[0]);
        ostrel::testing::settle_layouts();
        EXPECT_EQ(tables, layouts ? int(std::size(FOLDER_LENGTHS) * std::size(SIZES)) : 0);
    }

    FolderLengths folders;
    int folder_now = 0, name_now = 0;
    QString theme_at_start = "dark";
    std::string mode_;
    std::size_t jobs_before = 0;
    std::unique_ptr<PortHolder> holder;
    std::vector<std::string> opened;
};

TEST_P(WindowSweep, EveryPressShowsSomethingAndNothingMoves) { sweep(GetParam()); }

INSTANTIATE_TEST_SUITE_P(States, WindowSweep, ::testing::ValuesIn(cases()), case_name);

}  // namespace
