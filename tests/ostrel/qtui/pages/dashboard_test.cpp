/*
 * Feeds the status page JSON snapshots through refresh() and reads back texts, dot colours, button
 * states and widget positions. The fixture's host callbacks read its fields when the page asks and
 * record what the buttons trigger, so a test edits a field or a snapshot and calls show(). Clicks
 * go by the snapshot held in services, not by the one last drawn, which is why the button test
 * sets that pointer. Many tests run a table of cases through one page, so whatever a case leaves
 * behind must be overwritten by the next refresh. Tests of geometry show the page and let its
 * layouts settle before they measure.
 */
#include "ostrel/qtui/pages/dashboard.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

#include "fake_window_services.hpp"
#include "kit_test.hpp"
#include "ostrel/qtui/kit/controls/help.hpp"
#include "ostrel/qtui/kit/live/feed_sync.hpp"
#include "ostrel/qtui/kit/live/gift_feed.hpp"
#include "ostrel/qtui/kit/live/vote_race.hpp"
#include "ostrel/qtui/kit/widgets/card.hpp"
#include "ostrel/qtui/kit/widgets/indicators.hpp"
#include "ostrel/qtui/kit/widgets/lines_label.hpp"
#include "ostrel/qtui/pages/status_helpers.hpp"
#include "sweep.hpp"

namespace ostrel::qtui::pages {
namespace {

using testing::FakeWindowServices;

// A ready Survival snapshot: disconnected, server online with nobody in, no votes, no pool.
Json ready_snap() {
    // Parsed anew on each call, so a case can edit its copy without touching the next one. The
    // defaults matter to the expected texts: next_s of 4.0 becomes "Next spawn in 4 s" once TikTok
    // is connected, and a null pool gives the "Off" row.
    return Json::parse(R"({
      "ready": true, "error": "",
      "tiktok": {"state": "DISCONNECTED", "username": "streamer", "detail": ""},
      "mc": {"online": true, "player": null, "server_running": true},
      "end_destroyed": false, "paused": false, "block": null, "pool": null,
      "votes": {"open": {}, "next_s": 4.0, "last": null,
                "stats": {"votes": 0, "comments": 0, "rounds_won": 0}}
    })");
}

// Connect keeps the text it was handed, so a test can check the exact string; the other actions
// take no argument and are only counted.
struct Recorded {
    std::vector<std::string> connects;
    int disconnects = 0, pauses = 0, starts = 0, next_worlds = 0;
};

// The page is built on the first show() and reused by later calls in the same test. A test that
// needs a second page calls make() again, which replaces the pointer without deleting the earlier
// page.
class DashboardTest : public testing::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        install_theme_once();
        // The page fills its name field from this configuration, so a test that wants another name
        // has to replace it before make().
        services.cfg = std::make_shared<Json>(Json::parse(R"({"tiktok": {"username": "streamer"}})"));
        // An empty object stands for the time before the first snapshot, when there is no TikTok
        // state to read yet.
        services.snap = std::make_shared<Json>(Json::object());
    }
    void make() {
        DashboardHost host;
        host.game_title = [] { return QString("Survival"); };
        // The callbacks capture the fixture and read its fields at the time of the call, so a
        // change to resetting, gifts or can_next takes effect at the next refresh without a new
        // page.
        host.resetting = [this] { return resetting; };
        host.reset_status = [this] { return reset_status; };
        host.can_next_world = [this](const Json&) { return can_next; };
        host.latest = [this] { return gifts; };
        host.on_connect = [this](const std::string& u) { rec.connects.push_back(u); };
        host.on_disconnect = [this] { ++rec.disconnects; };
        host.on_pause = [this] { ++rec.pauses; };
        host.on_start_server = [this] { ++rec.starts; };
        host.on_next_world = [this] { ++rec.next_worlds; };
        // Unlike the callbacks, this flag is copied when the page is built. A test that changes
        // starts_server has to do so before the first show().
        host.starts_server = starts_server;
        page = new Dashboard(services, std::move(host));
    }
    void show(const Json& s) {
        if (!page) make();
        page->refresh(s);
    }
    QString sub() const { return page->sub()->text(); }

    FakeWindowServices services;
    Dashboard* page = nullptr;  // a top-level widget: the fixture's tear-down deletes it
    Recorded rec;
    bool resetting = false;
    std::string reset_status;
    bool can_next = true;
    bool starts_server = true;
    std::vector<GiftEntry> gifts;
};

TEST(StatusHelpers, PluralMobNameAndStateNames) {
    EXPECT_EQ(plural(1, "vote"), "1 vote");
    EXPECT_EQ(plural(0, "vote"), "0 votes");
    EXPECT_EQ(plural(2, "boss", "bosses"), "2 bosses");
    EXPECT_EQ(plural(1, "boss", "bosses"), "1 boss");
    // An empty plural counts as none given, so the plain "s" is added to the word.
    EXPECT_EQ(plural(2, "switch", ""), "2 switchs");
    // The singular is for exactly 1; zero and negative numbers take the plural.
    EXPECT_EQ(plural(-1, "mob"), "-1 mobs");
    // Underscores become spaces one for one, so "a__b" keeps two. A letter is raised after
    // anything that is not a letter, which turns "1st" into "1St", and the other letters are
    // lowered, as ZOMBIE shows.
    const std::vector<std::pair<std::string, QString>> names{{"", ""},
                                                             {"zombie", "Zombie"},
                                                             {"ZOMBIE_villager", "Zombie Villager"},
                                                             {"a__b", "A  B"},
                                                             {"1st_mob", "1St Mob"}};
    for (const auto& [in, out] : names) EXPECT_EQ(mob_name(in), out) << in;
    EXPECT_EQ(tt_name("CONNECTING"), QString::fromUtf8("Connecting\u2026"));
    // A state outside the known ones throws instead of showing its raw name, so a new TikTok state
    // has to be given a name before a snapshot may carry it.
    EXPECT_THROW(tt_name("LOST"), std::out_of_range);
}

// A failed connect's reason takes more lines than "Disconnected": the row grows downwards, and the
// name field and Connect stay where the streamer pressed.
TEST_F(DashboardTest, ALongTikTokReasonLeavesConnectInPlace) {
    // The host is declared before the row and becomes its parent, so it deletes the row when the
    // test ends.
    QWidget host;
    auto [row, user, connect] = tiktok_row(nullptr);
    row->setParent(&host);
    row->set("muted", "Disconnected");
    host.show();
    // The init-capture is there because C++17 does not let a lambda capture a structured binding
    // directly. activate() applies the layout at once; otherwise the positions read next could
    // still be the old ones.
    const auto lay_out = [row = row](int height) {
        row->resize(640, height);
        row->layout()->activate();
    };
    lay_out(row->sizeHint().height());
    const QPoint at = connect->pos();
    const QPoint field = user->pos();
    // The row grown by the lines of a long reason (its card gives it the height they ask for).
    row->set("muted", "Disconnected \u00b7 Can't reach TikTok (www.tiktok.com: the address could not be looked "
                      "up). Check the internet connection. Click Connect again when you are LIVE.");
    // The extra 100 pixels make a wrong alignment visible: a control centred in the row would move
    // down by half of whatever height is added, while one held at the top stays where it was.
    lay_out(row->sizeHint().height() + 100);
    EXPECT_EQ(connect->pos(), at);
    EXPECT_EQ(user->pos(), field);
}

TEST_F(DashboardTest, ConstructionAndActions) {
    // This configured name counts as not set: the field stays empty and shows its hint instead of
    // the text.
    services.cfg = std::make_shared<Json>(Json::parse(R"({"tiktok": {"username": "YOUR_TIKTOK_USERNAME"}})"));
    make();
    EXPECT_EQ(page->user->text(), "");
    EXPECT_EQ(page->user->placeholderText(), "your TikTok username");
    EXPECT_TRUE(page->vote_rows.isEmpty());
    EXPECT_TRUE(page->gift_rows().empty());
    EXPECT_TRUE(page->tiles_box->isHidden());
    EXPECT_TRUE(page->race->isHidden());
    EXPECT_TRUE(page->feed()->isHidden());
    EXPECT_FALSE(page->race->swatch());
    EXPECT_NE(page->findChild<QLabel*>(QString(), Qt::FindChildrenRecursively), nullptr);
    bool found = false;
    for (auto* l : page->findChildren<QLabel*>()) found = found || l->text() == "Mob vote";
    EXPECT_TRUE(found);

    // Before the first snapshot: connect with the field's text, as typed.
    page->user->setText(" streamer_1 ");
    page->connect_btn->click();
    Q_EMIT page->user->returnPressed();
    EXPECT_EQ(rec.connects, (std::vector<std::string>{" streamer_1 ", " streamer_1 "}));
    // Any other state disconnects, from the button and from Return alike.
    for (const char* st : {"CONNECTING", "CONNECTED", "RECONNECTING"}) {
        Json s = ready_snap();
        s["tiktok"]["state"] = st;
        services.snap = std::make_shared<Json>(s);
        page->connect_btn->click();
        Q_EMIT page->user->returnPressed();
    }
    EXPECT_EQ(rec.disconnects, 6);
    EXPECT_EQ(rec.connects.size(), 2u);
    // QPushButton::click() does nothing on a disabled button, so the counts of 1 also show that
    // these three are enabled before any refresh.
    page->next_btn->click();
    page->pause_btn->click();
    page->server_btn->click();
    EXPECT_EQ(rec.next_worlds, 1);
    EXPECT_EQ(rec.pauses, 1);
    EXPECT_EQ(rec.starts, 1);
}

// The window's polish folds the long empty-vote text into the vote card's "?" and leaves the
// connections card and the feed alone; the first refresh then decides what shows.
TEST_F(DashboardTest, PolishFoldsTheEmptyVoteText) {
    make();
    polish_page(page);
    EXPECT_TRUE(page->vote_empty->isHidden());
    EXPECT_FALSE(page->gifts_empty->isHidden());
    // Exactly one dot is expected, so a second fold of the same text would fail here.
    EXPECT_EQ(page->vote_card->findChildren<controls::InfoDot*>().size(), 1);
    EXPECT_TRUE(page->conn_card->findChildren<controls::InfoDot*>().isEmpty());
    EXPECT_EQ(page->feed(), page->feed_);
    // Polishing hid vote_empty, but refresh() sets its visibility from the votes: with none open
    // and no last round, the text is back on the card.
    page->refresh(ready_snap());
    EXPECT_FALSE(page->vote_empty->isHidden());
    EXPECT_TRUE(page->race->isHidden());
}

TEST_F(DashboardTest, StartUpGatesChangeOnlyTheTitles) {
    // With no "ready" key the page stops at its titles and leaves the cards as they were built,
    // which is why next_spawn is still empty.
    show(Json::object());
    EXPECT_EQ(page->h1()->text(), "Survival");
    EXPECT_EQ(sub(), QString::fromUtf8("Starting the Minecraft server and the app\u2026"));
    EXPECT_EQ(page->connect_btn->text(), "Connect");
    EXPECT_EQ(page->next_spawn->text(), "");
    Json s = ready_snap();
    // An error outranks a snapshot that is otherwise ready. The CONNECTED state set beside it must
    // not reach the card: the button still says Connect and the row's detail stays empty.
    s["error"] = "port 25565 busy";
    s["tiktok"]["state"] = "CONNECTED";
    show(s);
    EXPECT_EQ(sub(), "The app could not start: port 25565 busy");
    EXPECT_EQ(page->connect_btn->text(), "Connect");
    EXPECT_EQ(page->r_tt->detail->text(), "");
    EXPECT_FALSE(page->vote_empty->isHidden());
}

// What the streamer just set stays in the lines the subtitle draws: beside another program's server
// in a 120-character folder, Pause changes what is seen at the minimum window width.
TEST_F(DashboardTest, WhatTheStreamerSetIsInTheDrawnLines) {
    // "/srv/" is 5 characters and the filler 115, which makes the 120 of the path. A text this
    // long takes up the subtitle's room, so a sentence placed after it could fall outside the
    // drawn lines.
    const std::string folder = "/srv/" + std::string(115, 'f');
    Json s = ready_snap();
    s["mc"] = {
        {"online", false},
        {"player", nullptr},
        {"server_running", false},
        {"server",
         {{"state", "other"},
          {"port", 25575},
          {"text", "Port 25575 is taken by the server in " + folder +
                       ": Velmora neither plays on it nor stops it. Stop that server where it runs, or "
                       "give server/ other ports."}}}};
    show(s);
    page->resize(1100, 720);
    page->show();
    // The label needs its real width before shown_lines() can tell how the text breaks, so the
    // page is shown and its pending events are run first.
    QApplication::processEvents();
    auto* line = dynamic_cast<widgets::LinesLabel*>(page->sub());
    ASSERT_NE(line, nullptr);
    const QStringList before = line->shown_lines(line->width());
    for (const char* key : {"paused", "block", "queue"}) {
        SCOPED_TRACE(key);
        // Each key starts from the plain offline snapshot, so a hold set in one round cannot help
        // the next one pass.
        Json held = s;
        held["tiktok"]["state"] = "CONNECTED";
        if (std::string(key) == "paused") held["paused"] = true;
        if (std::string(key) == "block") held["block"] = "boss fight";
        if (std::string(key) == "queue") held["queue"] = {{"give", 1}, {"give_why", "player1 is dead"}};
        show(held);
        QApplication::processEvents();
        // A sentence may wrap at any space. Joining the drawn lines with spaces lets the search
        // find it across a break, and text that was cut off is still missing from the result.
        const QString drawn = line->shown_lines(line->width()).join(' ');
        const QString said = std::string(key) == "paused"  ? "Interactions are paused."
                             : std::string(key) == "block" ? "Spawning is on hold (boss fight)."
                                                           : "The next gift waits: player1 is dead.";
        EXPECT_TRUE(drawn.contains(said)) << drawn.toStdString();
        // The drawn lines must also differ from those without a hold, so that pressing the control
        // changes something on the screen.
        EXPECT_NE(line->shown_lines(line->width()), before);
    }
}

TEST_F(DashboardTest, StatusSentence) {
    struct Case {
        std::function<void(Json&)> edit;
        bool resetting;
        const char* sub;
        const char* next_spawn;
    };
    // The expected sentences keep an order: what holds things up, then TikTok, then the world or
    // the server. The spawn line follows its own rule: a block or a TikTok state other than
    // CONNECTED puts it on hold.
    const std::vector<Case> cases{
        {[](Json& s) {
             s["tiktok"]["state"] = "CONNECTED";
             s["mc"]["player"] = "player1";
             s["end_destroyed"] = true;
             // Pausing alone leaves the countdown running: with TikTok connected and no block, the
             // spawn line still reads "Next spawn in 4 s".
             s["paused"] = true;
         },
         false,
         "Interactions are paused. You're live as @streamer. player1 is in the world. A nuke destroyed the "
         "End: press Next World for a fresh world.",
         "Next spawn in 4 s"},
        {[](Json& s) {
             s["tiktok"]["state"] = "CONNECTING";
             s["block"] = "boss fight";
         },
         false, "Connecting to TikTok\u2026 Join localhost in Minecraft to start.", "Spawning on hold"},
        {[](Json& s) {
             s["tiktok"]["state"] = "CONNECTED";
             s["paused"] = true;
             // With both set, the subtitle names the pause and leaves out the block's reason,
             // while the spawn line still goes on hold because of the block.
             s["block"] = "boss fight";
         },
         false, "Interactions are paused. You're live as @streamer. Join localhost in Minecraft to start.",
         "Spawning on hold"},
        {[](Json& s) {
             s["tiktok"]["state"] = "CONNECTED";
             s["block"] = "boss fight";
         },
         false,
         "Spawning is on hold (boss fight). You're live as @streamer. Join localhost in Minecraft to start.",
         "Spawning on hold"},
        {[](Json& s) {
             s["mc"] = {{"online", false}, {"player", nullptr}, {"server_running", false}};
         },
         false, "TikTok is not connected. The Minecraft server is offline.", "Spawning on hold"},
        {[](Json& s) {
             s["mc"] = {{"online", false}, {"player", nullptr}, {"server_running", true}};
         },
         false, "TikTok is not connected. The Minecraft server is starting.", "Spawning on hold"},
        // A server that ended during its start names its log's last line, as its row does.
        {[](Json& s) {
             s["mc"] = {{"online", false},
                        {"player", nullptr},
                        {"server_running", false},
                        {"start_failure", "Error: Invalid or corrupt jarfile paper.jar"}};
         },
         false, "TikTok is not connected. Stopped during start: Error: Invalid or corrupt jarfile paper.jar",
         "Spawning on hold"},
        {[](Json& s) {
             s["mc"] = {{"online", false}, {"player", nullptr}, {"server_running", false}, {"ended", "exit status 137"}};
         },
         false,
         "TikTok is not connected. The Minecraft server was killed from outside this window (often "
         "too little memory). Click Start server to start it again.",
         "Spawning on hold"},
        // A start that launched nothing (no Java 21) says why, not only that the server is offline.
        {[](Json& s) {
             s["mc"] = {{"online", false},
                        {"player", nullptr},
                        {"server_running", false},
                        {"start_refused", "Java 21 not found: click Install what Velmora needs"}};
         },
         false,
         "TikTok is not connected. The Minecraft server did not start: Java 21 not found: click Install "
         "what Velmora needs.",
         "Spawning on hold"},
        {[](Json& s) {
             // A running process outranks the reason kept from an earlier start: the same
             // start_failure that was named above gives way to "is starting" once server_running
             // is true.
             s["mc"] = {{"online", false},
                        {"player", nullptr},
                        {"server_running", true},
                        {"start_failure", "Error: Invalid or corrupt jarfile paper.jar"}};
         },
         false, "TikTok is not connected. The Minecraft server is starting.", "Spawning on hold"},
        // The item queue's reason, except while paused (the sentence says so already).
        {[](Json& s) {
             s["mc"]["player"] = "player1";
             // The queue's reason goes in front of the TikTok sentence and is taken over word for
             // word, semicolon included; the page adds the lead-in and the full stop.
             s["queue"] = {{"give", 2}, {"give_why", "player1 is dead; the nuke waits until they respawn"}};
         },
         false,
         "The next gift waits: player1 is dead; the nuke waits until they respawn. TikTok is not connected. "
         "player1 is in the world.",
         "Spawning on hold"},
        {[](Json& s) {
             s["paused"] = true;
             s["queue"] = {{"give", 2}, {"give_why", "paused"}};
         },
         false, "Interactions are paused. TikTok is not connected. Join localhost in Minecraft to start.",
         "Spawning on hold"},
        {[](Json& s) { s["tiktok"]["state"] = "RECONNECTING"; }, true,
         "Reconnecting to TikTok\u2026 A new world is being created.", "Spawning on hold"},
    };
    for (const Case& c : cases) {
        Json s = ready_snap();
        c.edit(s);
        // The page reads this through a host callback during refresh(), so it has to be set before
        // show().
        resetting = c.resetting;
        show(s);
        EXPECT_EQ(sub(), QString::fromUtf8(c.sub));
        EXPECT_EQ(page->next_spawn->text(), QString::fromUtf8(c.next_spawn));
        // The button's wording follows the paused flag alone; a block or a waiting gift leaves it
        // at "Pause interactions".
        EXPECT_EQ(page->pause_btn->text(),
                  s["paused"].get<bool>() ? "Resume interactions" : "Pause interactions");
    }
}

// Texts from outside of `n` characters: a name with no space to break at, a folder's path, a
// reason in words.
std::string outside_name(int n) {
    // The 16-character piece is repeated past n and then cut, so the result has exactly n
    // characters: for 30, two copies give 32 and the last two go.
    std::string s;
    while (int(s.size()) < n) s += "Wandering_Gamer_";
    return s.substr(0, std::size_t(n));
}
std::string outside_folder(int n) {
    // Cutting may end inside a folder name: n = 10 gives "/srv/strea". The exact length matters
    // here, not a path that exists.
    std::string s = "/srv";
    while (int(s.size()) < n) s += "/streams";
    return s.substr(0, std::size_t(n));
}
std::string outside_reason(int n) {
    // Spaces let this one wrap, unlike the name: n = 10 gives "the server", and longer values
    // repeat the phrase and may stop in the middle of a word.
    std::string s;
    while (int(s.size()) < n) s += "the server answered with a refusal ";
    return s.substr(0, std::size_t(n));
}

// The status sentence under the Dashboard's title names folders, players, TikTok names and
// refusals of any length: on the stage the window gives it, in every state and at every width
// from the window's minimum to a full screen, no length of them moves a control on the screen
// (nor changes its size), and a text too long for its lines is cut with its whole form in the
// tooltip.
TEST_F(DashboardTest, AStatusTextOfAnyLengthMovesNothing) {
    // n is passed to the edit so that one state can be drawn at several lengths. Comparing
    // different states with each other would prove nothing, as they may rightly show different
    // controls.
    struct State {
        const char* name;
        std::function<void(Json&, int)> edit;  // the snapshot with outside texts of n characters
    };
    const std::vector<State> states{
        {"player in the world", [](Json& s, int n) { s["mc"]["player"] = outside_name(n); }},
        {"live",
         [](Json& s, int n) {
             s["tiktok"] = {{"state", "CONNECTED"}, {"username", outside_name(n)}, {"detail", ""}};
             s["mc"]["player"] = outside_name(n);
         }},
        {"paused",
         [](Json& s, int n) {
             s["paused"] = true;
             s["mc"]["player"] = outside_name(n);
         }},
        {"spawning on hold",
         [](Json& s, int n) {
             s["tiktok"] = {{"state", "CONNECTED"}, {"username", outside_name(n)}, {"detail", ""}};
             s["block"] = outside_reason(n);
         }},
        {"gift waits",
         [](Json& s, int n) {
             s["mc"]["player"] = outside_name(n);
             s["queue"] = {{"give", 2}, {"give_why", outside_reason(n)}};
         }},
        {"foreign server",
         [](Json& s, int n) {
             // The folder appears twice in this text, so n = 120 adds 240 characters to the fixed
             // words. The row has a port as well, because the server's state is "other".
             s["mc"] = {{"online", false},
                        {"player", nullptr},
                        {"server",
                         {{"state", "other"},
                          {"port", 25565},
                          {"text", "Port 25565 is taken by " + outside_folder(n) +
                                       ": Velmora neither plays on it nor stops it. Stop that server where it "
                                       "runs, or give server/ other ports (server-port and rcon.port in " +
                                       outside_folder(n) + "/server/server.properties)."}}}};
         }},
        {"stopped during start",
         [](Json& s, int n) {
             s["mc"] = {{"online", false}, {"player", nullptr}, {"start_failure", outside_reason(n)}};
         }},
        {"start refused",
         [](Json& s, int n) {
             s["mc"] = {{"online", false}, {"player", nullptr}, {"start_refused", outside_reason(n)}};
         }},
        {"ended",
         [](Json& s, int n) {
             s["mc"] = {{"online", false}, {"player", nullptr}, {"ended", outside_reason(n)}};
         }},
        {"pool error",
         [](Json& s, int n) {
             s["mc"]["player"] = outside_name(n);
             s["pool"] = {{"switching", false}, {"error", outside_reason(n)}, {"ready", 0}, {"generating", 0}};
         }},
    };
    // The first length only sets the baseline for its page; the five longer ones are compared with
    // it. Putting another value first changes what the later ones are measured against.
    const int lengths[] = {10, 30, 45, 60, 100, 120};
    // The Dashboard's width in windows of 1100 (the minimum) to 1920 pixels.
    const int widths[] = {860, 1126, 1360, 1680};
    int compared = 0, cut = 0;
    for (const State& st : states) {
        for (const int w : widths) {
            // Each pair of state and width gets its own page, so the baseline cannot inherit a
            // size or a place from the pair before.
            page = nullptr;
            make();
            page->set_stage("survival", true);
            page->resize(w, 900);
            page->show();
            testing::Places first;
            for (const int n : lengths) {
                SCOPED_TRACE(std::string(st.name) + ", width " + std::to_string(w) + ", texts of " +
                             std::to_string(n) + " characters");
                Json s = ready_snap();
                st.edit(s, n);
                page->refresh(s);
                // Qt puts off layout work to later events. Places read straight after refresh()
                // could be those of the previous text, and the comparison would then miss a move.
                testing::settle_layouts();
                const auto now = testing::screen_places(page);
                if (first.empty())
                    first = now;
                else
                    EXPECT_EQ(testing::moves(first, now), std::vector<std::string>{});
                auto* status = static_cast<widgets::LinesLabel*>(page->sub());
                // The tooltip carries the full text exactly when the label had to cut it, and must
                // be cleared when a text fits.
                EXPECT_EQ(status->toolTip(), status->is_cut() ? status->text() : QString());
                cut += status->is_cut();
                ++compared;
            }
        }
    }
    std::printf("DASHBOARD-LAYOUT | survival | %zu states x %zu lengths x %zu widths | %d laid out, %d cut\n",
                states.size(), std::size(lengths), std::size(widths), compared, cut);
    // Ten states, six lengths and four widths make 240 layouts, baselines included. The total
    // guards against a loop that skips cases without failing.
    EXPECT_EQ(compared, int(states.size() * std::size(lengths) * std::size(widths)));
    // If no text were ever cut, the tooltip check would have covered just its empty side.
    EXPECT_GT(cut, 0) << "no text was long enough to be cut";
}

// Under --no-server the program starts no game server: the subtitle says so while it starts and
// while no server answers, never that the server is starting.
TEST_F(DashboardTest, NoServerSaysThatNoServerIsStarted) {
    // Set before the first show() because make() copies the flag into the host.
    starts_server = false;
    const Json offline = {{"online", false}, {"player", nullptr}, {"server_running", false}};
    // A case with an "mc" key replaces that part of a ready snapshot; a case without one is the
    // whole snapshot, which leaves "ready" absent or false and so tests the start-up text. A
    // "waiting" text then takes the place of the general sentence.
    const std::vector<std::pair<Json, const char*>> cases{
        {Json::object(),
         "Starting the app\u2026 This run starts no Minecraft server by itself (--no-server)."},
        {Json{{"ready", false}},
         "Starting the app\u2026 This run starts no Minecraft server by itself (--no-server)."},
        {Json{{"ready", false}, {"waiting", "Waiting for the server folder"}},
         "Waiting for the server folder"},
        {Json{{"mc", offline}},
         "TikTok is not connected. This run starts no Minecraft server by itself (--no-server): click Start "
         "server, or start it yourself."},
        // The folder's own server runs without answering: not one this run started.
        {Json{{"mc",
               {{"online", false},
                {"player", nullptr},
                {"server", {{"state", "ours"}, {"text", ""}}},
                {"server_running", true}}}},
         "TikTok is not connected. The Minecraft server of this folder is running but does not answer yet. This "
         "run starts no Minecraft server by itself (--no-server)."},
        // Another program's server on the folder's ports: what the engine says, never "starting".
        {Json{{"mc",
               {{"online", false},
                {"player", nullptr},
                {"server", {{"state", "other"}, {"text", "Port 25575 is taken by another server."}, {"port", 25575}}},
                {"server_running", false}}}},
         "TikTok is not connected. Port 25575 is taken by another server."},
        {Json{{"mc", {{"online", true}, {"player", "Steve"}, {"server_running", true}}}},
         "TikTok is not connected. Steve is in the world."},
    };
    for (const auto& [patch, want] : cases) {
        Json s = patch.contains("mc") ? ready_snap() : patch;
        if (patch.contains("mc")) s["mc"] = patch["mc"];
        show(s);
        EXPECT_EQ(sub(), QString::fromUtf8(want)) << patch.dump();
    }
}

TEST_F(DashboardTest, NextSpawnRoundsHalfToEven) {
    // 2.01 and 3.01 have the same fraction, yet one shows 2 and the other 4: the rounding ends on
    // a tie there and the even neighbour wins. 4.2 goes up to 5 and an exact 4.0 stays at 4. Zero
    // and negative times are raised to 1, so the line does not promise a spawn in 0 s.
    const std::vector<std::pair<double, const char*>> cases{
        {0.0, "Next spawn in 1 s"},  {4.0, "Next spawn in 4 s"},  {4.2, "Next spawn in 5 s"},
        {2.01, "Next spawn in 2 s"}, {3.01, "Next spawn in 4 s"}, {-3.0, "Next spawn in 1 s"}};
    for (const auto& [next_s, text] : cases) {
        Json s = ready_snap();
        s["tiktok"]["state"] = "CONNECTED";
        s["votes"]["next_s"] = next_s;
        show(s);
        EXPECT_EQ(page->next_spawn->text(), text) << next_s;
    }
    // The page built in the loop is still in use; the next refresh asks the host again and
    // disables the button.
    can_next = false;
    show(ready_snap());
    EXPECT_FALSE(page->next_btn->isEnabled());
}

TEST_F(DashboardTest, VoteCard) {
    show(ready_snap());
    EXPECT_TRUE(page->race->isHidden());
    EXPECT_FALSE(page->vote_empty->isHidden());
    EXPECT_EQ(page->vote_foot->text(), "0 votes from 0 comments, 0 mobs spawned this session");

    Json s = ready_snap();
    // With no vote open, the race shows the last round instead: zombie leads skeleton by 12 to 4
    // and so gets rank 0. The footer puts the winner in front of the totals, and rounds_won is
    // what it calls mobs spawned.
    s["votes"]["last"] = Json::parse(R"({"winner": "zombie", "votes": {"skeleton": 4, "zombie": 12}})");
    s["votes"]["stats"] = {{"votes", 12}, {"comments", 30}, {"rounds_won", 3}};
    show(s);
    EXPECT_FALSE(page->race->isHidden());
    EXPECT_TRUE(page->vote_empty->isHidden());
    EXPECT_EQ(page->vote_foot->text(),
              QString::fromUtf8(
                  "Last spawn: Zombie \u00B7 12 votes from 30 comments, 3 mobs spawned this session"));
    ASSERT_NE(page->race->row("zombie"), nullptr);
    EXPECT_EQ(page->race->row("zombie")->rank, 0);

    s = ready_snap();
    // Seven mobs have an entry but five rows are expected. Equal votes fall in name order, Cave
    // Spider before Zombie at 5 and Creeper before Slime at 3; Witch follows with 2. Bee with 1
    // vote is sixth and drops out, as does Pig with none.
    s["votes"]["open"] = Json::parse(
        R"({"bee": 1, "cave_spider": 5, "creeper": 3, "zombie": 5, "witch": 2, "slime": 3, "pig": 0})");
    show(s);
    // Motion is off: the rows that left are gone at once.
    std::vector<std::pair<int, QString>> ranks;
    for (const auto& [key, row] : page->race->items())
        if (row.ta > 0.0) ranks.emplace_back(row.rank, row.name);
    // Sorting by rank first makes the comparison independent of the order in which items() hands
    // the rows out.
    std::sort(ranks.begin(), ranks.end());
    const std::vector<std::pair<int, QString>> want{
        {0, "Cave Spider"}, {1, "Zombie"}, {2, "Creeper"}, {3, "Slime"}, {4, "Witch"}};
    EXPECT_EQ(ranks, want);
}

TEST_F(DashboardTest, ConnectionsCard) {
    // Colours are compared as the dot holds them, either a theme token such as "warn_fg" or a
    // literal hex value. A null mc_text stands for the new world's text, which is put together in
    // the loop because it contains the cut status.
    struct Case {
        std::function<void(Json&)> edit;
        bool resetting;
        const char* tt_color;
        const char* tt_text;
        const char* button;
        bool button_enabled;
        bool field_enabled;
        const char* mc_color;
        const char* mc_text;
        bool server_btn;
    };
    // Eighty characters are more than the row takes: the loop expects the first 60 after "Creating
    // a new world", so the limit applies to the status and not to the whole line.
    const std::string long_status(80, 'p');
    reset_status = long_status;
    const std::vector<Case> cases{
        {[](Json& s) {
             s["tiktok"]["state"] = "CONNECTED";
             // The detail belongs to a failed or ended connection. While connected, the row shows
             // the user name in its place, and this text must not turn up.
             s["tiktok"]["detail"] = "ignored while live";
             s["mc"]["player"] = "Steve";
         },
         false, "live", "Connected \u00B7 @streamer", "Disconnect", true, false, "live",
         "Ready \u00B7 Steve is playing", false},
        {[](Json& s) { s["tiktok"]["detail"] = "user is offline"; }, false, "muted",
         "Disconnected \u00B7 user is offline", "Connect", true, true, "live",
         "Ready \u00B7 join localhost in Minecraft 1.21.11", false},
        {[](Json& s) {
             s["tiktok"]["state"] = "CONNECTING";
             // server_running stays true from the ready snapshot, so a server that does not answer
             // counts as starting, and Start server is not offered.
             s["mc"]["online"] = false;
         },
         false, "warn_fg", "Connecting\u2026", "Disconnect", true, false, "warn_fg",
         "Starting\u2026 please wait", false},
        {[](Json& s) {
             s["mc"] = {{"online", false}, {"player", nullptr}, {"server_running", false}};
         },
         false, "muted", "Disconnected", "Connect", true, true, "#EF4444", "Offline", true},
        {[](Json& s) {
             // The snapshot is the same as in the case before; only resetting differs. Connect is
             // then disabled while the name can still be edited, and Start server goes away
             // because the reset is handling the server.
             s["mc"] = {{"online", false}, {"player", nullptr}, {"server_running", false}};
         },
         true, "muted", "Disconnected", "Connect", false, true, "warn_fg", nullptr, false},
        // A server that ended during its start names its log's last line until the next start.
        {[](Json& s) {
             s["mc"] = {{"online", false},
                        {"player", nullptr},
                        {"server_running", false},
                        {"start_failure", "Error: Invalid or corrupt jarfile paper.jar"}};
         },
         false, "muted", "Disconnected", "Connect", true, true, "#EF4444",
         "Stopped during start: Error: Invalid or corrupt jarfile paper.jar", true},
        // A server that ended after its start without the program ending it (a crash, a kill).
        {[](Json& s) {
             s["mc"] = {{"online", false}, {"player", nullptr}, {"server_running", false}, {"ended", "exit status 137"}};
         },
         false, "muted", "Disconnected", "Connect", true, true, "#EF4444", "Killed from outside", true},
        {[](Json& s) {
             // The exit status picks the wording: 137 reads as killed, 1 gives its error code, and
             // 0 in the next case is a plain stop with a muted dot instead of a red one. Start
             // server is offered in each of them.
             s["mc"] = {{"online", false},
                        {"player", nullptr},
                        {"server_running", false},
                        {"ended", "exit status 1"}};
         },
         false, "muted", "Disconnected", "Connect", true, true, "#EF4444",
         "Ended unexpectedly (error code 1)", true},
        // A clean stop this run did not ask for (a stop command, a restore from the command line).
        {[](Json& s) {
             s["mc"] = {{"online", false}, {"player", nullptr}, {"server_running", false}, {"ended", "exit status 0"}};
         },
         false, "muted", "Disconnected", "Connect", true, true, "muted", "Stopped from outside", true},
        // A start that launched nothing: why, and Start server again once it is mended.
        {[](Json& s) {
             s["mc"] = {{"online", false},
                        {"player", nullptr},
                        {"server_running", false},
                        {"start_refused", "Java 21 not found: click Install what Velmora needs"}};
         },
         false, "muted", "Disconnected", "Connect", true, true, "#EF4444",
         "Not started \u00B7 Java 21 not found: click Install what Velmora needs", true},
        {[](Json& s) {
             // Only two keys are changed, so server_running is still true. The kept failure text
             // must then give way to "Starting", as it does in the subtitle.
             s["mc"]["start_failure"] = "Error: Invalid or corrupt jarfile paper.jar";
             s["mc"]["online"] = false;
         },
         false, "muted", "Disconnected", "Connect", true, true, "warn_fg", "Starting\u2026 please wait",
         false},
        // What the engine knows of the folder's server: another program's on a port of the folder
        // (no Start server until the port is free), a refused password, a server of the folder's
        // own that this run did not start.
        {[](Json& s) {
             // The row builds its short text from the port field and does not repeat the engine's
             // longer sentence, which the subtitle shows.
             s["mc"] = {{"online", false},
                        {"player", nullptr},
                        {"server", {{"state", "other"}, {"text", "Port 25575 is taken by ..."}, {"port", 25575}}},
                        {"server_running", false}};
         },
         false, "muted", "Disconnected", "Connect", true, true, "#EF4444",
         "Port 25575 is taken by another server", false},
        {[](Json& s) {
             s["mc"] = {{"online", false},
                        {"player", nullptr},
                        {"server", {{"state", "refused"}, {"text", "The Minecraft server ... refused ..."}}},
                        {"server_running", true}};
         },
         false, "muted", "Disconnected", "Connect", true, true, "#EF4444", "RCON password refused", false},
        {[](Json& s) {
             s["mc"] = {{"online", false},
                        {"player", nullptr},
                        {"server", {{"state", "ours"}, {"text", ""}}},
                        {"server_running", true}};
         },
         false, "muted", "Disconnected", "Connect", true, true, "warn_fg", "Running \u00B7 not answering yet",
         false},
        {[](Json& s) {
             // The state "none" must give the same row as a snapshot without a server object:
             // Offline, with Start server on offer.
             s["mc"] = {{"online", false},
                        {"player", nullptr},
                        {"server", {{"state", "none"}, {"text", ""}}},
                        {"server_running", false}};
         },
         false, "muted", "Disconnected", "Connect", true, true, "#EF4444", "Offline", true},
        // The simulated LIVE says where it goes LIVE while it is off, and only then; the last
        // Connect's answer leads it.
        {[](Json& s) {
             s["simulate"] = true;
             s["sim_live"] = false;
         },
         false, "muted", "Disconnected \u00B7 Simulated LIVE is off: press Go LIVE on the Gameplay page",
         "Connect", true, true, "live", "Ready \u00B7 join localhost in Minecraft 1.21.11", false},
        {[](Json& s) {
             s["simulate"] = true;
             s["sim_live"] = false;
             // The answer from TikTok comes first and the hint about the simulated LIVE follows
             // it, so the reason for the last failure is not hidden behind the advice.
             s["tiktok"]["detail"] = "@streamer is not LIVE";
         },
         false, "muted",
         "Disconnected \u00B7 @streamer is not LIVE \u00B7 Simulated LIVE is off: press Go LIVE on the "
         "Gameplay page",
         "Connect", true, true, "live", "Ready \u00B7 join localhost in Minecraft 1.21.11", false},
        {[](Json& s) {
             s["simulate"] = true;
             s["sim_live"] = true;
             s["tiktok"]["detail"] = "@streamer is not LIVE";
         },
         false, "muted", "Disconnected \u00B7 @streamer is not LIVE", "Connect", true, true, "live",
         "Ready \u00B7 join localhost in Minecraft 1.21.11", false},
        {[](Json& s) {
             s["simulate"] = true;
             s["sim_live"] = false;
             // The hint belongs to the disconnected state: once a connection is under way the row
             // shows just that, even with the simulated LIVE still off.
             s["tiktok"]["state"] = "CONNECTING";
         },
         false, "warn_fg", "Connecting\u2026", "Disconnect", true, false, "live",
         "Ready \u00B7 join localhost in Minecraft 1.21.11", false},
    };
    for (const Case& c : cases) {
        Json s = ready_snap();
        c.edit(s);
        resetting = c.resetting;
        show(s);
        EXPECT_EQ(page->r_tt->dot->color(), c.tt_color);
        EXPECT_EQ(page->r_tt->detail->text(), QString::fromUtf8(c.tt_text));
        EXPECT_EQ(page->connect_btn->text(), c.button);
        // The button's look hangs on this property and has to change together with its text:
        // primary for Connect, secondary for Disconnect.
        EXPECT_EQ(page->connect_btn->property("kind").toString(),
                  QString(c.button) == "Connect" ? "primary" : "secondary");
        EXPECT_EQ(page->connect_btn->isEnabled(), c.button_enabled);
        EXPECT_EQ(page->user->isEnabled(), c.field_enabled);
        EXPECT_EQ(page->r_mc->dot->color(), c.mc_color);
        // QString(60, 'p') is what remains of the 80 characters in reset_status.
        const QString mc_text = c.mc_text
                                    ? QString::fromUtf8(c.mc_text)
                                    : QString::fromUtf8("Creating a new world\u2026 ") + QString(60, 'p');
        EXPECT_EQ(page->r_mc->detail->text(), mc_text);
        EXPECT_EQ(!page->server_btn->isHidden(), c.server_btn);
    }
}

// Connect and Disconnect change the TikTok row's text under the streamer's eyes: Start server in
// the row below stays where it was, whichever way the text changes length (the simulated LIVE's
// long "press Go LIVE" reason, then "Connecting…"; "Connected · @name", then "Disconnected"), also
// where the row's share of a narrow window shifts with the texts.
TEST_F(DashboardTest, ATikTokStateChangeMovesNothingInTheRowsBelow) {
    // One refresh of the TikTok row. The server's part of the snapshot is the same in each step,
    // so a shift of the button can come only from the row above it.
    struct Step {
        const char* state;
        const char* detail;
        bool sim_live;
    };
    // The runs cover both directions: from the long hint to a short text and back, and from a live
    // or reconnecting state to a plain one. The first step of each run sets the place that the
    // others are held to.
    const std::vector<std::vector<Step>> runs{
        {{"DISCONNECTED", "", false}, {"CONNECTING", "@streamer", false}, {"DISCONNECTED", "", false}},
        {{"CONNECTED", "room 7", true}, {"DISCONNECTED", "", true}, {"CONNECTING", "@streamer", true}},
        {{"RECONNECTING", "retry in 2s", true},
         {"DISCONNECTED", "", true},
         {"CONNECTING", "@streamer", true}},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.front().state);
        // A new page per run keeps a height reached in one run from hiding a shift in the next.
        page = nullptr;
        make();
        page->resize(1000, 900);
        page->show();
        std::vector<int> tops;
        for (const Step& st : run) {
            Json s = ready_snap();
            s["simulate"] = true;
            s["sim_live"] = st.sim_live;
            // The server is down in all steps because Start server, the widget being measured,
            // shows only when there is a server to start.
            s["mc"] = {{"online", false}, {"player", nullptr}, {"server_running", false}};
            s["tiktok"]["state"] = st.state;
            s["tiktok"]["detail"] = st.detail;
            page->refresh(s);
            // One layout pass can post a request to the parent's layout, so a single round may
            // leave the outer rows unsettled. Three rounds let the change work its way up.
            for (int i = 0; i < 3; ++i) {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                QApplication::processEvents();
            }
            // The place of a hidden button says nothing about what the streamer sees, so the test
            // stops here if it is not on the screen.
            ASSERT_TRUE(page->server_btn->isVisible());
            tops.push_back(page->server_btn->mapTo(page, QPoint(0, 0)).y());
        }
        // The expected list repeats the first value, so a failure prints the tops of the whole run
        // and shows at which step the button moved.
        EXPECT_EQ(tops, std::vector<int>(run.size(), tops.front()))
            << page->r_tt->detail->text().toStdString();
    }
}

TEST_F(DashboardTest, WorldPoolRow) {
    const std::string long_error(120, 'e');
    const std::string taken_text =
        "The background world generator cannot start: Port 25577 is taken by java (process 48213) working in "
        "/home/anna/Velmora-old/genserver: Velmora neither plays on it nor stops it. Stop that server where it runs, or give genserver/ other "
        "ports (server-port and rcon.port in genserver/server.properties).";
    struct Case {
        // A null pool means that the feature is off, which is different from a pool with no worlds
        // ready: that one still reports "0 fresh worlds ready".
        Json pool;
        const char* color;
        QString text;
    };
    // Switching outranks an error, and an error outranks the number of ready worlds. The dot is
    // live with at least one world ready and muted with none. A paused generator names its hold
    // reason, or "game busy" when that is empty. An ordinary error is cut to 90 characters plus an
    // ellipsis: 89 letters and the emoji make exactly 90, although the emoji takes two UTF-16
    // units.
    const std::vector<Case> cases{
        {nullptr, "muted", "Off (world_pool in config.json)"},
        {Json{{"ready", 1},
              {"generating", 0},
              {"error", "boom"},
              {"switching", true},
              {"switch_status", "copying"}},
         "warn_fg", QString::fromUtf8("Switching worlds: copying\u2026")},
        {Json{{"ready", 2}, {"generating", 1}, {"error", ""}, {"switching", false}, {"switch_status", ""}},
         "live", QString::fromUtf8("2 fresh worlds ready \u00B7 generating another")},
        {Json{{"ready", 1},
              {"generating", 1},
              {"error", ""},
              {"switching", false},
              {"switch_status", ""},
              {"gen_paused", true},
              {"hold_reason", ""}},
         "live", QString::fromUtf8("1 fresh world ready \u00B7 generation paused (game busy)")},
        {Json{{"ready", 0},
              {"generating", 0},
              {"error", ""},
              {"switching", false},
              {"switch_status", ""},
              {"gen_paused", true},
              {"hold_reason", "LIVE gifts"}},
         "muted", QString::fromUtf8("0 fresh worlds ready \u00B7 generation paused (LIVE gifts)")},
        {Json{{"ready", 3},
              {"generating", 0},
              {"error", long_error},
              {"switching", false},
              {"switch_status", ""}},
         "warn_fg", QString(90, 'e') + QString::fromUtf8("\u2026")},
        // The generator's "taken" text stays whole: its holder and advice come last.
        {Json{{"ready", 3},
              {"generating", 0},
              {"error", taken_text},
              {"taken", true},
              {"switching", false},
              {"switch_status", ""}},
         "warn_fg", QString::fromStdString(taken_text)},
        // Cut after a colon, the row still does not end in one; a switch with no step yet has none.
        {Json{{"ready", 3},
              {"generating", 0},
              {"error", std::string(89, 'e') + ": the reason"},
              {"switching", false},
              {"switch_status", ""}},
         "warn_fg", QString(89, 'e') + QString::fromUtf8(":\u2026")},
        {Json{{"ready", 1}, {"generating", 0}, {"error", ""}, {"switching", true}, {"switch_status", ""}},
         "warn_fg", QString::fromUtf8("Switching worlds\u2026")},
        // Characters, not UTF-16 units: the emoji at the cut stays whole.
        {Json{{"ready", 0},
              {"generating", 0},
              {"error", std::string(89, 'e') + "\U0001F525 hot"},
              {"switching", false},
              {"switch_status", ""}},
         "warn_fg", QString(89, 'e') + QString::fromUtf8("\U0001F525\u2026")},
    };
    for (const Case& c : cases) {
        Json s = ready_snap();
        s["pool"] = c.pool;
        // One page goes through all the pools, so a dot colour or text left from the case before
        // would show up as a failure here.
        show(s);
        EXPECT_EQ(page->r_pool->dot->color(), c.color) << c.pool.dump();
        EXPECT_EQ(page->r_pool->detail->text(), c.text) << c.pool.dump();
    }
    // The streamer's own server keeps its world whatever world_pool says: the row does not send
    // them to a setting that changes nothing.
    Json s = ready_snap();
    s["pool"] = nullptr;
    // The pool is null as in the first case above; the server's "named" state alone swaps the
    // "Off" text for this one.
    s["mc"]["server"] = {{"state", "named"}, {"text", "your server at 127.0.0.1:25601"}, {"named", true}};
    show(s);
    EXPECT_EQ(page->r_pool->dot->color(), "muted");
    EXPECT_EQ(page->r_pool->detail->text(), "Not used: your own server keeps its world");
}

TEST_F(DashboardTest, OutsideTextShowsLiterally) {
    // By default a QLabel guesses whether its text is rich text, and these tags would pass for it.
    // A player name or an error could then draw bold text or an image in the window.
    const std::string markup = "<b>Big</b> <img src=x>";
    struct Case {
        const char* what;
        std::function<void(Json&)> edit;
        // A function and not a pointer, because the table is built before the first show() creates
        // the page and its labels.
        std::function<QLabel*()> label;
    };
    const std::vector<Case> cases{
        {"TikTok's failure text", [&](Json& s) { s["tiktok"]["detail"] = markup; },
         [this] { return page->r_tt->detail; }},
        {"the pool's error",
         [&](Json& s) {
             s["pool"] = {{"ready", 0}, {"generating", 0}, {"error", markup}, {"switching", false}};
         },
         [this] { return page->r_pool->detail; }},
        {"the player in the row", [&](Json& s) { s["mc"]["player"] = markup; },
         [this] { return page->r_mc->detail; }},
        {"the player in the subtitle", [&](Json& s) { s["mc"]["player"] = markup; },
         [this] { return page->sub(); }},
        {"the start-up error", [&](Json& s) { s["error"] = markup; }, [this] { return page->sub(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Json s = ready_snap();
        c.edit(s);
        show(s);
        const QLabel* l = c.label();
        // The subtitle and the rows put words of their own around the outside text, so the check
        // looks for the markup inside the label and not for an exact match.
        EXPECT_TRUE(l->text().contains(QString::fromStdString(markup))) << l->text().toStdString();
        EXPECT_EQ(l->textFormat(), Qt::PlainText);
    }
}

TEST_F(DashboardTest, GiftFeed) {
    show(ready_snap());
    EXPECT_TRUE(page->feed()->isHidden());
    EXPECT_FALSE(page->gifts_empty->isHidden());
    // The page fetches this list through the host during refresh(), so setting the field changes
    // nothing on the screen until the next show().
    gifts = {GiftEntry{"TEST", "Rose test", "test", 12.5, "Waiting", 1},
             GiftEntry{"anna", "Rose", "gift", 11.0, "Delivered", 5},
             GiftEntry{"bob", "Rose", "gift", 10.0, "Delivered", 1},
             GiftEntry{"cat", "Lion", "unmapped", 9.0, "Not assigned", 1}};
    show(ready_snap());
    EXPECT_FALSE(page->feed()->isHidden());
    EXPECT_TRUE(page->gifts_empty->isHidden());
    const auto& e = page->feed()->entries();
    ASSERT_EQ(e.size(), 4u);
    // The simulated sender loses its capitals and has no @ in front, while viewers get one. A
    // count above 1 adds the multiplication sign, as in "Rose ×5", and a single gift shows just
    // its name.
    EXPECT_EQ(e[0].who, "Test");
    EXPECT_EQ(e[0].status, QString::fromUtf8("Test \u00B7 Waiting"));
    EXPECT_EQ(e[0].tone, "warn");
    EXPECT_EQ(e[1].what, QString::fromUtf8("sent Rose \u00D75"));
    EXPECT_EQ(e[1].tone, "ok");
    EXPECT_EQ(e[2].who, "@bob");
    EXPECT_EQ(e[2].what, "sent Rose");
    EXPECT_EQ(e[3].tone, "muted");
    // Copied before the next refresh, because the reference above points into the feed's own list.
    // The key has to stay the same for an unchanged gift, or the feed could not tell that its row
    // is already there.
    const QString key = e[1].key;
    show(ready_snap());
    EXPECT_EQ(page->feed()->entries()[1].key, key);
}

// Counts what a refresh with the same snapshot must not do again.
class ChangeCounter : public QObject {
public:
    // A running total; the test takes its value before the refresh and compares it afterwards, so
    // events from earlier work do not count against it.
    int changes = 0;
    // Class name and event number for each counted event, printed on failure so that the widget
    // which was touched again can be found.
    std::vector<std::string> seen;
    bool eventFilter(QObject* o, QEvent* e) override {
        switch (e->type()) {
            case QEvent::Show:
            case QEvent::Hide:
            case QEvent::DynamicPropertyChange:
            case QEvent::EnabledChange:
            case QEvent::LayoutRequest:
                ++changes;
                seen.push_back(std::string(o->metaObject()->className()) + ":" +
                               std::to_string(int(e->type())));
                break;
            default:
                break;
        }
        // Returning false lets the event go on to its widget: the counter watches and must not
        // change how the page behaves.
        return false;
    }
};

TEST_F(DashboardTest, SameSnapshotChangesNothing) {
    // The snapshot fills the votes, the pool and the feed, so that the second refresh has content
    // in each card that it might wrongly write again.
    Json s = ready_snap();
    s["tiktok"]["state"] = "CONNECTED";
    s["votes"]["open"] = {{"zombie", 3}};
    s["pool"] =
        Json{{"ready", 2}, {"generating", 1}, {"error", ""}, {"switching", false}, {"switch_status", ""}};
    gifts = {GiftEntry{"anna", "Rose", "gift", 11.25, "Waiting", 1}};
    make();
    page->resize(1200, 800);
    page->show();
    page->refresh(s);
    // Layout requests cascade up one level per pass: let the first refresh settle.
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    std::vector<QString> texts;
    for (auto* l : page->findChildren<QLabel*>()) texts.push_back(l->text());
    ChangeCounter counter;
    // The race and the feed take their lists at every call by design; everything else stays put.
    for (auto* w : page->findChildren<QWidget*>())
        if (w != page->race && w != page->feed()) w->installEventFilter(&counter);
    QApplication::processEvents();
    // Events still waiting from the first refresh have been delivered by now, so whatever is added
    // after this point comes from the second one.
    const int idle = counter.changes;
    page->refresh(s);
    QApplication::processEvents();
    EXPECT_EQ(counter.changes, idle) << ::testing::PrintToString(counter.seen);
    // A new label text need not send any of the counted events, so the texts are compared
    // separately.
    std::vector<QString> again;
    for (auto* l : page->findChildren<QLabel*>()) again.push_back(l->text());
    EXPECT_EQ(texts, again);
}

TEST_F(DashboardTest, MissingKeyFailsPartWay) {
    Json s = ready_snap();
    s.erase("votes");
    make();
    // The error leaves refresh() and reaches the caller instead of being swallowed. Any exception
    // type passes, so the check does not depend on which lookup fails first.
    EXPECT_ANY_THROW(page->refresh(s));
}

}  // namespace
}  // namespace ostrel::qtui::pages
