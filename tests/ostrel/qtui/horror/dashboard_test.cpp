// The Murkfall dashboard over FakeWindowServices with fixture snapshots: the page as built, the
// wiring to the window's actions, and refresh as tables (header, tiles, pill, program line,
// connection rows, latest gifts), the two button handlers and the snapshot's required keys.

#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPoint>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "fake_window_services.hpp"
#include "horror_sample.hpp"
#include "kit_test.hpp"
#include "log_lines.hpp"
#include "ostrel/qtui/horror/horror_dashboard.hpp"
#include "ostrel/qtui/kit/live/feed_sync.hpp"
#include "ostrel/qtui/kit/live/gift_feed.hpp"
#include "ostrel/qtui/kit/widgets/indicators.hpp"
#include "ostrel/qtui/kit/widgets/pill.hpp"
#include "ostrel/qtui/kit/widgets/stat_tile.hpp"
#include "ostrel/qtui/pages/status_helpers.hpp"

namespace ostrel::qtui::horror {
namespace {

using testing::FakeWindowServices;

// Decodes the expected text as UTF-8, for the literals that hold an ellipsis, a dash, a middle dot
// or a multiplication sign.
QString u8(const char* s) { return QString::fromUtf8(s); }

// The page and the test body share this fixture's state: the callbacks from make() record into
// `calls` and read `gifts` and `launch_answer`. No poll runs here, so a test edits a snapshot,
// calls refresh() itself and reads the widgets straight after.
class HorrorDashboardTest : public testing::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        install_theme_once();
        // The username here is a placeholder, and AsBuilt expects the user field to stay blank for
        // it, while a real name such as "ana" is shown. The configuration is shared as const, so a
        // test that needs another one replaces the whole pointer instead of editing it.
        s.cfg = std::make_shared<const Json>(Json{{"mode", "horror"},
                                                  {"tiktok", {{"username", "YOUR_TIKTOK_USERNAME"}}},
                                                  {"horror", Json::object()}});
    }
    // Every callback captures the fixture, so a page must not outlive it; the tests keep the page
    // in a local, which goes before the fixture's members do. The page also sees later changes to
    // `s`: ConnectAndLaunch sets `s.snap` after make() and the button follows it.
    std::unique_ptr<HorrorDashboard> make() {
        HorrorDashboardHost h;
        h.game_title = [] { return QString("Murkfall"); };
        // Returns a copy of the list as it is at the time of the call, so a test may change
        // `gifts` after make() and the next refresh picks it up.
        h.latest = [this] { return gifts; };
        h.on_connect = [this](const std::string& u) { calls.push_back("connect " + u); };
        h.on_disconnect = [this] { calls.push_back("disconnect"); };
        h.on_pause = [this] { calls.push_back("pause"); };
        // Unlike the other recorded actions this one has a result: the page puts words for it on
        // its launch message line. It is read at click time, so `launch_answer` has to be set
        // before the click.
        h.hz_launch = [this] {
            calls.push_back("launch");
            return launch_answer;
        };
        h.hz_new_run = [this] { calls.push_back("new run"); };
        h.hz_goto = [this](const std::string& t) { calls.push_back("goto " + t); };
        h.hz_cancel_reset = [this] { calls.push_back("cancel reset"); };
        h.pk_overlay = [this](const std::string& kind) { calls.push_back("overlay " + kind); };
        return std::make_unique<HorrorDashboard>(s, std::move(h));
    }
    // A started engine without a horror summary: TikTok disconnected, nothing waiting.
    static Json started() {
        // With `give` at 0 and `jobs_done` at 5, the gifts tile reads "0 | 5 delivered this
        // session | muted". Several tests rely on that pair of numbers, so a change here moves
        // their expected texts too.
        return Json::parse(
            R"({"ready": true, "tiktok": {"state": "DISCONNECTED", "username": "", "detail": ""},
            "paused": false, "queue": {"give": 0}, "gift_stats": {"jobs_done": 5}})");
    }
    // `started()` with a connected game in `phase` at `level`.
    static Json linked(const char* phase, long long level = 12) {
        Json j = started();
        // A braced list of pairs with string keys becomes a JSON object. It has no `reset`, so no
        // countdown runs unless a test adds one, and `best` is 0, which the level tile replaces
        // with the current level: 12 gives "best 12".
        j["horror"] = {{"connected", true},
                       {"phase", phase},
                       {"level", level},
                       {"level_name", "Docks"},
                       {"best", 0},
                       {"falls", 2},
                       {"deaths", 1},
                       {"game_running", true},
                       {"game_version", "1.4"}};
        return j;
    }
    // Joins value, note and tone, so one comparison checks the three together, as in "4 s | RESET
    // by bob | warn". The tone is read from the note's dynamic property, not from a rendered
    // colour.
    static QString tile(widgets::StatTile* t) {
        return t->value->text() + " | " + t->note->text() + " | " + t->note->property("tone").toString();
    }

    FakeWindowServices s;
    testing::LogLines gui;
    std::vector<GiftEntry> gifts;
    // Holds the actions in the order they happened, with their arguments as the page passed them.
    // Comparing the whole list therefore also catches an extra call or a wrong order.
    std::vector<std::string> calls;
    std::string launch_answer;
};

TEST_F(HorrorDashboardTest, AsBuilt) {
    auto p = make();
    EXPECT_EQ(p->h1()->text(), "Good evening");
    EXPECT_EQ(p->sub()->text(), u8("Starting\u2026"));
    // isHidden() asks whether this widget itself was hidden. The page is not on screen here, so
    // isVisible() would be false for every widget and prove nothing.
    EXPECT_TRUE(p->tiles_box->isHidden());
    EXPECT_EQ(p->game_pill->text(), "Not running");
    EXPECT_EQ(p->game_pill->property("pill").toString(), "muted");
    EXPECT_EQ(p->launch_msg->text(), "");
    EXPECT_EQ(p->exe_line->text(), "");
    // The Browser Source line waits for a snapshot that says what the overlay serves.
    EXPECT_EQ(p->urls->text(), "");
    EXPECT_TRUE(p->urls->isHidden());
    EXPECT_EQ(p->user->text(), "");
    EXPECT_EQ(p->user->placeholderText(), "your TikTok username");
    EXPECT_EQ(p->goto_field->placeholderText(), "1-100");
    EXPECT_EQ(p->goto_field->width(), 90);
    // Equal minimum and maximum heights pin the field at 36 pixels whatever the layout offers.
    EXPECT_EQ(p->user->minimumHeight(), 36);
    EXPECT_EQ(p->user->maximumHeight(), 36);
    // The six rows exist from the start and a refresh fills and shows as many as there are gifts:
    // with three gifts, rows 0 to 2 appear and 3 to 5 stay hidden.
    ASSERT_EQ(p->rows.size(), 6u);
    for (const auto& r : p->rows) EXPECT_TRUE(r.row->isHidden());
    EXPECT_EQ(p->gift_rows().size(), 6u);
    EXPECT_FALSE(p->gifts_empty->isHidden());
    EXPECT_EQ(p->gifts_empty->text(), "No gifts yet.");
    // Before the first snapshot the controls are enabled; it is a refresh that turns some off. The
    // first one without a linked game disables New Run and Cancel reset, as TheHeader checks.
    for (QWidget* c :
         std::vector<QWidget*>{p->pause_btn, p->newrun_btn, p->launch_btn, p->goto_field, p->goto_btn,
                               p->cancel_reset_btn, p->save_win_btn, p->user, p->connect_btn})
        EXPECT_TRUE(c->isEnabled());
    EXPECT_EQ(
        p->save_win_btn->toolTip(),
        "The \"Velmora SAVE ME\" window (the same one as in Parkour): add it with Window Capture in TikTok "
        "LIVE Studio");
    EXPECT_TRUE(gui.lines().empty());
    EXPECT_TRUE(calls.empty());

    // The link is what the overlay server serves now, as the snapshot carries it, whatever the
    // configuration's web_port says: the port it listens on, or why the pages are off (a refused
    // value, a start that failed); before the window reported its server, no line. Shown in every
    // state of the engine, its start-up failure included.
    const auto link = [](const char* port) {
        return "Browser Source link: <b>http://127.0.0.1:" + std::string(port) + "/saveme</b>";
    };
    const std::string refused =
        "The overlay pages are off: 'horror.web_port' must be a whole number from 1 to 65535 (it is 70000).";
    const std::string taken =
        "The overlay pages are off: they could not start on port 8778 (Address already in use).";
    // The shape of an overlay that serves nothing: a null port with the reason as text. A working
    // one is the reverse, a port number with a null reason.
    const auto off = [](const std::string& why) { return Json{{"port", nullptr}, {"off", why}}; };
    // `web_port` goes into the configuration and `overlay` into the snapshot, so a row can make
    // the two differ and show which one the line follows.
    struct Row {
        Json web_port;
        Json overlay;  // null: the snapshot carries none
        std::string shown;
    };
    // The string "9000" still gives a link, because the port comes from the overlay. The reason
    // with tags in it must come out escaped: the line is rich text, since the link uses bold, so
    // raw markup in a reason would be rendered.
    const Row rows[] = {
        {8779, {{"port", 8779}, {"off", nullptr}}, link("8779")},
        {"9000", {{"port", 9000}, {"off", nullptr}}, link("9000")},
        {70000, off(refused), refused},
        {8778, off(taken), taken},
        {8778, off("off: <b>x</b> & y"), "off: &lt;b&gt;x&lt;/b&gt; &amp; y"},
        {8778, nullptr, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.overlay.dump());
        // Each row gets its own configuration and then its own page, so no text from the row
        // before can make a check pass.
        s.cfg = std::make_shared<const Json>(
            Json{{"tiktok", {{"username", "ana"}}}, {"horror", {{"web_port", r.web_port}}}});
        auto q = make();
        // The window folds a card's long small print into its "?" tip: never this line.
        polish_page(q.get());
        Json snap = started();
        if (!r.overlay.is_null()) snap["overlay"] = r.overlay;
        // These two lack `tiktok`, `paused` and `queue`, which a full refresh throws without. They
        // pass because the refresh sets the link line and then stops early on an error or while
        // not ready; moving that line further down would break both.
        Json failed{{"error", "port in use"}, {"ready", true}}, starting{{"ready", false}};
        // Edits the two snapshots through pointers, and has to come before the loop below, whose
        // braced list copies them.
        for (Json* early : {&failed, &starting})
            if (!r.overlay.is_null()) (*early)["overlay"] = r.overlay;
        for (const Json& state : {snap, failed, starting}) {
            q->refresh(state);
            EXPECT_EQ(q->urls->text().toStdString(), r.shown);
            EXPECT_EQ(q->urls->isHidden(), r.shown.empty());
        }
        // Three refreshes later the field still holds the configured name, so neither the early
        // returns nor the full refresh clears what is in it.
        EXPECT_EQ(q->user->text(), "ana");
    }
    // The server logs what is wrong with the value once, at its start; the dashboard adds nothing.
    EXPECT_TRUE(gui.lines().empty());
    s.cfg = std::make_shared<const Json>(Json{{"tiktok", Json::object()}});
    EXPECT_EQ(make()->user->text(), "");
}

// The page hands on the text as typed: " 7 " arrives with its spaces, "abc" is not refused, and
// the placeholder "1-100" is a hint, not a check. Trimming and range checks belong to whoever
// receives the action. Return in a field does the same as its button.
TEST_F(HorrorDashboardTest, EveryControlCallsItsAction) {
    auto p = make();
    p->goto_field->setText("abc");
    p->goto_btn->click();
    p->goto_field->setText(" 7 ");
    QTest::keyClick(p->goto_field, Qt::Key_Return);
    p->goto_field->clear();
    p->goto_btn->click();
    p->user->setText(" @x ");
    QTest::keyClick(p->user, Qt::Key_Return);
    p->connect_btn->click();
    p->save_win_btn->click();
    p->newrun_btn->click();
    p->pause_btn->click();
    p->cancel_reset_btn->click();
    EXPECT_EQ(calls,
              (std::vector<std::string>{"goto abc", "goto  7 ", "goto ", "connect  @x ", "connect  @x ",
                                        "overlay saveme", "new run", "pause", "cancel reset"}));
}

// The subtitle is built from a TikTok sentence, then a game sentence that depends on phase and
// level, then a note when gifts are paused. The cases vary one part at a time on copies of a live
// snapshot.
TEST_F(HorrorDashboardTest, TheHeader) {
    struct Case {
        const char* what;
        Json snap;
        const char* sub;
        const char* pause;
    };
    Json live_menu = linked("menu", 0);
    // The detail must not reach the subtitle: while connected, the header names the user and
    // nothing more. The connection row is where a detail can show.
    live_menu["tiktok"] = {{"state", "CONNECTED"}, {"username", "x"}, {"detail", "ignored"}};
    Json live_level = linked("playing", 12);
    live_level["tiktok"] = live_menu["tiktok"];
    Json paused = live_level;
    paused["paused"] = true;
    Json victory = live_level;
    victory["horror"]["phase"] = "victory";
    // Two different pauses: the top-level `paused` holds the gifts, while the phase "paused" is
    // the game's own menu. Here the phase alone changes, so the button stays "Pause gifts" and the
    // subtitle drops the level sentence.
    Json own_pause = live_level;
    own_pause["horror"]["phase"] = "paused";
    Json dying = live_level;
    dying["horror"]["phase"] = "dying";
    Json connecting = started();
    connecting["tiktok"]["state"] = "CONNECTING";
    Json reconnecting = started();
    reconnecting["tiktok"]["state"] = "RECONNECTING";
    // A summary without any keys must read the same as no summary at all, so the page treats its
    // fields as optional.
    Json empty_summary = started();
    empty_summary["horror"] = Json::object();
    const std::vector<Case> cases{
        {"no summary", started(), "TikTok is not connected. Launch the game to start.",
         "Pause gifts"},
        {"empty summary", empty_summary, "TikTok is not connected. Launch the game to start.",
         "Pause gifts"},
        {"menu", live_menu,
         "You're live as @x. The game is in its main menu: click Play or New Run there.",
         "Pause gifts"},
        {"playing", live_level, "You're live as @x. Level 12 of 100.", "Pause gifts"},
        {"dying", dying, "You're live as @x. Level 12 of 100.", "Pause gifts"},
        {"paused gifts", paused, "You're live as @x. Level 12 of 100. Gifts are paused.",
         "Resume gifts"},
        {"victory", victory, "You're live as @x.", "Pause gifts"},
        {"the game's pause", own_pause, "You're live as @x.", "Pause gifts"},
        {"connecting", connecting, "Connecting to TikTok\u2026 Launch the game to start.",
         "Pause gifts"},
        {"reconnecting", reconnecting, "Reconnecting to TikTok\u2026 Launch the game to start.",
         "Pause gifts"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto p = make();
        p->refresh(c.snap);
        EXPECT_EQ(p->h1()->text(), "Murkfall");
        EXPECT_EQ(p->sub()->text(), u8(c.sub));
        EXPECT_EQ(p->pause_btn->text(), c.pause);
    }

    // Without a summary: every tile, the pill, the program line, the link row and the buttons.
    auto p = make();
    p->refresh(started());
    EXPECT_EQ(tile(p->t_level), u8("\u2013 | No run yet | muted"));
    EXPECT_EQ(tile(p->t_reset), u8("\u2013 | No reset pending | muted"));
    EXPECT_EQ(tile(p->t_game), "Not running | Click Launch game | muted");
    EXPECT_EQ(tile(p->t_gifts), "0 | 5 delivered this session | muted");
    EXPECT_EQ(p->game_pill->text(), "Not running");
    EXPECT_EQ(p->exe_line->text(),
              "The Murkfall game was not found. Set its location on the Gameplay page (Game program).");
    EXPECT_EQ(p->r_game->detail->text(), "Waiting for the game (local only, 127.0.0.1)");
    EXPECT_EQ(p->r_game->dot->color(), "muted");
    EXPECT_TRUE(p->launch_btn->isEnabled());
    // New Run needs a linked game, whereas Launch needs a game that is not running yet. With
    // neither running nor linked, Launch is the one left on.
    EXPECT_FALSE(p->newrun_btn->isEnabled());
    EXPECT_FALSE(p->cancel_reset_btn->isEnabled());
    // The tiles stay hidden after a refresh too, yet their texts are kept up to date, which is why
    // the tests can read them.
    EXPECT_TRUE(p->tiles_box->isHidden());

    // A failed start-up: only the header; not ready yet: "Starting…"; the rest as it was.
    Json failed = linked("playing");
    failed["error"] = "boom";
    p->refresh(failed);
    EXPECT_EQ(p->sub()->text(), "The app could not start: boom");
    EXPECT_EQ(p->game_pill->text(), "Not running");
    EXPECT_EQ(p->exe_line->text(),
              "The Murkfall game was not found. Set its location on the Gameplay page (Game program).");
    Json starting = linked("playing");
    starting["ready"] = false;
    p->refresh(starting);
    EXPECT_EQ(p->sub()->text(), u8("Starting\u2026"));
    EXPECT_FALSE(p->newrun_btn->isEnabled());
    // A snapshot without `ready` counts as not ready, so an empty object is accepted and does not
    // throw over its missing keys.
    p->refresh(Json::object());
    EXPECT_EQ(p->sub()->text(), u8("Starting\u2026"));
}

TEST_F(HorrorDashboardTest, TheCountdownTile) {
    // Seconds are rounded up, with a small tolerance: 4.0005 still shows 4, while 4.002 already
    // shows 5, and 59.9 shows 60. The tolerance stops a tiny excess from adding a second. Values
    // below zero are held at 0.
    const std::pair<double, const char*> shown[] = {{4.0, "4 s"}, {4.0005, "4 s"}, {4.002, "5 s"},
                                                    {4.5, "5 s"}, {59.9, "60 s"},  {0.0005, "0 s"},
                                                    {-2, "0 s"}};
    auto p = make();
    for (const auto& [remaining, text] : shown) {
        Json j = linked("playing");
        j["horror"]["reset"] = {
            {"remaining", remaining}, {"total", 60.0}, {"viewer", "bob"}, {"hold", nullptr}};
        p->refresh(j);
        EXPECT_EQ(tile(p->t_reset).toStdString(), std::string(text) + " | RESET by bob | warn") << remaining;
        // Cancel reset depends on a countdown being present, not on the time left, so it stays
        // enabled at "0 s" as well.
        EXPECT_TRUE(p->cancel_reset_btn->isEnabled());
    }
    Json held = linked("menu");
    // This reset has no `total`, so the tile must do without it. A hold replaces the viewer in the
    // note, and the remaining 12 seconds still show.
    held["horror"]["reset"] = {{"remaining", 12.0}, {"viewer", "bob"}, {"hold", "game not in a run"}};
    p->refresh(held);
    EXPECT_EQ(tile(p->t_reset), "12 s | On hold: game not in a run | warn");
    EXPECT_EQ(reset_seconds_shown(4.0005), 4);
}

// The tiles row stays hidden: the line beside Cancel reset is where the streamer sees the countdown,
// held or running, and its words never move the button.
TEST_F(HorrorDashboardTest, TheCountdownLineShowsAHold) {
    auto p = make();
    // The button's position means something only once the layout has run, so the page gets a size
    // and is really shown.
    p->resize(1300, 900);
    p->show();
    struct Case {
        const char* name;
        Json reset;
        const char* line;
    } cases[] = {
        {"none", nullptr, ""},
        {"running",
         {{"remaining", 4.0}, {"viewer", "bob"}, {"hold", nullptr}},
         "SAVE ME 4 s \u00b7 RESET by bob"},
        {"held",
         {{"remaining", 45.0}, {"viewer", "bob"}, {"hold", "game not in a run"}},
         "SAVE ME 45 s \u00b7 On hold: game not in a run"},
    };
    std::optional<QPoint> cancel_at;
    for (const Case& c : cases) {
        Json j = linked("menu");
        j["horror"]["reset"] = c.reset;
        p->refresh(j);
        // Lets the layout requests posted by the refresh run, so the position read below is the
        // settled one.
        QCoreApplication::processEvents();
        EXPECT_EQ(p->reset_line->text().toStdString(), c.line) << c.name;
        // The line stays visible with no countdown as well. Hiding it would free its space in the
        // layout and could shift the button under the streamer's pointer.
        EXPECT_TRUE(p->reset_line->isVisibleTo(p.get())) << c.name;
        const QPoint at = p->cancel_reset_btn->mapTo(p.get(), QPoint(0, 0));
        // The first case has nothing to compare with; each later one is compared with the case
        // before, so the whole chain must share one position.
        if (cancel_at) {
            EXPECT_EQ(at, *cancel_at) << c.name;
        }
        cancel_at = at;
    }
}

// Checks which rule wins. Completion beats the level, so level 12 still shows 100/100. A negative
// level is a penalty while a linked game is in a run, its own pause included. In the menu or
// without a link, the tile falls back to the level name and best.
TEST_F(HorrorDashboardTest, TheLevelTile) {
    struct Case {
        const char* what;
        // Applied to a linked game playing level 12 with best 0, so each case states just what
        // differs from that.
        std::function<void(Json&)> edit;
        const char* want;
    };
    const std::vector<Case> cases{
        {"completed", [](Json& j) { j["horror"]["completed"] = true; },
         "100/100 | All 100 levels completed! | ok"},
        {"penalty cleared", [](Json& j) { j["horror"]["level"] = 0; },
         "0/100 | Penalty cleared \u00B7 Level 1 course | ok"},
        {"-1", [](Json& j) { j["horror"]["level"] = -1; },
         "-1/100 | Penalty: Level 1 course 1 more time | warn"},
        {"-3", [](Json& j) { j["horror"]["level"] = -3; },
         "-3/100 | Penalty: Level 1 course 3 more times | warn"},
        {"-3 in the game's pause",
         [](Json& j) {
             j["horror"]["level"] = -3;
             j["horror"]["phase"] = "paused";
         },
         "-3/100 | Penalty: Level 1 course 3 more times | warn"},
        {"-3 in the menu",
         [](Json& j) {
             // With `best` still 0 the tile shows the level in its place, and this happens for a
             // negative level too: hence "best -3". It is not the larger of the two numbers.
             j["horror"]["level"] = -3;
             j["horror"]["phase"] = "menu";
         },
         "-3/100 | Docks \u00B7 best -3 | ok"},
        {"-3 not connected",
         [](Json& j) {
             j["horror"]["level"] = -3;
             // The phase still says "playing", so this case shows that the lost link alone is
             // enough to end the penalty wording. The recorded best of 7 is then shown as it is.
             j["horror"]["connected"] = false;
             j["horror"]["best"] = 7;
         },
         "-3/100 | Docks \u00B7 best 7 | ok"},
        {"level 12, best 0", [](Json&) {}, "12/100 | Docks \u00B7 best 12 | ok"},
        {"level 12, best 14", [](Json& j) { j["horror"]["best"] = 14; },
         "12/100 | Docks \u00B7 best 14 | ok"},
        {"a name that looks like markup", [](Json& j) { j["horror"]["level_name"] = "<b>x</b>"; },
         "12/100 | <b>x</b> \u00B7 best 12 | ok"},
        {"level 0 in the menu",
         [](Json& j) {
             // Level 0 has two meanings: during play it is a penalty just worked off ("Penalty
             // cleared"), in the menu it means that no run exists.
             j["horror"]["level"] = 0;
             j["horror"]["phase"] = "menu";
         },
         "\u2013 | No run yet | muted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto p = make();
        Json j = linked("playing");
        c.edit(j);
        p->refresh(j);
        EXPECT_EQ(tile(p->t_level), u8(c.want));
        // The level name comes from the game, so the note must be plain text: "<b>x</b>" appears
        // letter for letter.
        EXPECT_EQ(p->t_level->note->textFormat(), Qt::PlainText);
    }
}

TEST_F(HorrorDashboardTest, TheGiftsWaitingTile) {
    struct Case {
        const char* phase;
        long long waiting;
        bool paused;
        const char* want;
    };
    // The order of the rules: nothing waiting comes first, so a pause with 0 gifts still shows the
    // delivered count. Then the streamer's pause, which beats the menu. Then a game in its menu or
    // its own pause. Otherwise gifts are being delivered, also in the victory phase.
    const Case cases[] = {
        {"playing", 3, true, "3 | Paused: they wait | warn"},
        {"menu", 3, true, "3 | Paused: they wait | warn"},
        {"menu", 3, false, "3 | Waiting for the game | warn"},
        {"paused", 3, false, "3 | Waiting for the game | warn"},
        {"playing", 3, false, "3 | Delivering\u2026 | ok"},
        {"victory", 3, false, "3 | Delivering\u2026 | ok"},
        {"playing", 0, false, "0 | 5 delivered this session | muted"},
        {"playing", 0, true, "0 | 5 delivered this session | muted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.phase) + " " + std::to_string(c.waiting) + (c.paused ? " paused" : ""));
        auto p = make();
        Json j = linked(c.phase);
        j["queue"]["give"] = c.waiting;
        j["paused"] = c.paused;
        p->refresh(j);
        EXPECT_EQ(tile(p->t_gifts), u8(c.want));
    }
    // Not linked at all: the gifts wait for the game.
    auto p = make();
    Json j = started();
    j["queue"]["give"] = 1;
    p->refresh(j);
    EXPECT_EQ(tile(p->t_gifts), "1 | Waiting for the game | warn");
}

TEST_F(HorrorDashboardTest, TheGameTilePillAndProgramLine) {
    auto p = make();
    Json dying = linked("dying");
    dying["horror"]["game_exe"] = "/games/Murkfall.exe";
    dying["horror"]["port"] = 8790;
    p->refresh(dying);
    EXPECT_EQ(tile(p->t_game), u8("Connected | Caught! \u00B7 falls 2 \u00B7 caught 1 | ok"));
    EXPECT_EQ(p->game_pill->text(), "Caught!");
    EXPECT_EQ(p->game_pill->property("pill").toString(), "ok");
    EXPECT_EQ(p->exe_line->text(), u8("Game program: /games/Murkfall.exe \u00B7 local link 127.0.0.1:8790"));
    // Launch is off as soon as the game runs, even before it links, as the starting case further
    // down shows; New Run waits for the link.
    EXPECT_FALSE(p->launch_btn->isEnabled());
    EXPECT_TRUE(p->newrun_btn->isEnabled());

    Json no_phase = linked("");
    p->refresh(no_phase);
    EXPECT_EQ(p->t_game->note->text(), u8(" \u00B7 falls 2 \u00B7 caught 1"));
    EXPECT_EQ(p->game_pill->text(), "Connected");

    p->refresh(linked("loading"));
    EXPECT_EQ(p->game_pill->text(), "Loading");
    // A phase that has no wording of its own is shown with its words capitalised, so "<img src=x>"
    // becomes "<Img Src=X>". Since any text can end up there, the pill has to be plain text.
    Json markup = linked("<img src=x>");
    p->refresh(markup);
    EXPECT_EQ(p->game_pill->text(), "<Img Src=X>");
    EXPECT_EQ(p->game_pill->textFormat(), Qt::PlainText);

    Json starting = started();
    // The state between launch and link: the process runs but has not connected. Level, falls and
    // deaths are absent, and the refresh must accept that.
    starting["horror"] = {{"connected", false}, {"phase", "not running"}, {"game_running", true}};
    p->refresh(starting);
    EXPECT_EQ(tile(p->t_game), "Starting | Waiting for the game to connect | warn");
    EXPECT_EQ(p->game_pill->text(), "Starting");
    EXPECT_EQ(p->game_pill->property("pill").toString(), "warn");
    EXPECT_FALSE(p->launch_btn->isEnabled());
    EXPECT_FALSE(p->newrun_btn->isEnabled());

    // On the same page, going back to no summary must undo the starting state, or Launch would
    // stay disabled after the game is gone.
    p->refresh(started());
    EXPECT_TRUE(p->launch_btn->isEnabled());
    EXPECT_EQ(p->game_pill->text(), "Not running");
}

TEST_F(HorrorDashboardTest, TheConnectionRows) {
    struct Case {
        const char* state;
        const char* detail;
        const char* color;
        const char* text;
        const char* button;
    };
    // What follows the state differs: CONNECTED ignores the detail "room 7" and shows the user
    // name, while CONNECTING and DISCONNECTED show the detail. Without a detail the separator dot
    // goes too.
    const Case cases[] = {
        {"CONNECTED", "room 7", "live", "Connected \u00B7 @x", "Disconnect"},
        {"CONNECTING", "@x", "warn_fg", "Connecting\u2026 \u00B7 @x", "Disconnect"},
        {"RECONNECTING", "", "warn_fg", "Reconnecting\u2026", "Disconnect"},
        {"DISCONNECTED", "offline: <b>ended</b>", "muted", "Disconnected \u00B7 offline: <b>ended</b>",
         "Connect"},
        {"DISCONNECTED", "", "muted", "Disconnected", "Connect"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        auto p = make();
        Json j = started();
        j["tiktok"] = {{"state", c.state}, {"username", "x"}, {"detail", c.detail}};
        p->refresh(j);
        EXPECT_EQ(p->r_tt->dot->color(), c.color);
        EXPECT_EQ(p->r_tt->detail->text(), u8(c.text));
        EXPECT_EQ(p->connect_btn->text(), c.button);
        // Every state but DISCONNECTED counts as busy, reconnecting included: the button then
        // disconnects, and the name cannot be edited under a connection that uses it.
        const bool busy = std::string(c.state) != "DISCONNECTED";
        EXPECT_EQ(p->connect_btn->property("kind").toString(), busy ? "secondary" : "primary");
        EXPECT_EQ(p->user->isEnabled(), !busy);
    }

    auto p = make();
    {
        // Simulated and off air: this mode has no Go LIVE (a simulated LIVE ends at a mode switch),
        // so the row says so and how to try gifts, after the last Connect's answer.
        Json j = started();
        j["simulate"] = true;
        j["sim_live"] = false;
        j["tiktok"] = {{"state", "DISCONNECTED"}, {"username", "x"}, {"detail", "@x is not LIVE"}};
        p->refresh(j);
        EXPECT_EQ(p->r_tt->detail->text(),
                  u8("Disconnected \u00B7 @x is not LIVE \u00B7 "
                     "Simulated LIVE is off, and this mode has no Go LIVE (a simulated LIVE ends at a mode "
                     "switch). Give a gift an action on the Gifts page, then try it with its Test button"));
    }
    p->refresh(linked("playing"));
    EXPECT_EQ(p->r_game->dot->color(), "live");
    EXPECT_EQ(p->r_game->detail->text(), u8("Connected \u00B7 game 1.4 \u00B7 Playing"));
    Json err = started();
    // A link error takes the place of the waiting text and turns the dot red, so the streamer sees
    // why the game cannot connect.
    err["horror"] = {{"connected", false}, {"link_error", "port in use"}};
    p->refresh(err);
    EXPECT_EQ(p->r_game->dot->color(), "#EF4444");
    EXPECT_EQ(p->r_game->detail->text(), "port in use");
    EXPECT_EQ(p->r_game->detail->textFormat(), Qt::PlainText);
}

TEST_F(HorrorDashboardTest, TheLatestGifts) {
    auto p = make();
    gifts = testing::horror_latest_gifts();
    p->refresh(linked("playing"));
    // The fixture holds three gifts, newest row first filled, so the rows from index 3 on must be
    // hidden.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(p->rows[i].row->isHidden(), i >= 3) << i;
    EXPECT_EQ(p->rows[0].text->text(), u8("@ana sent Rose \u00D73"));
    EXPECT_EQ(p->rows[0].pill->text(), "Waiting");
    EXPECT_EQ(p->rows[0].pill->property("pill").toString(), "warn");
    EXPECT_EQ(p->rows[1].text->text(), "Test sent Galaxy");
    EXPECT_EQ(p->rows[1].pill->text(), u8("Test \u00B7 Delivered"));
    EXPECT_EQ(p->rows[1].pill->property("pill").toString(), "ok");
    EXPECT_EQ(p->rows[2].text->text(), "@carl sent Finger Heart");
    EXPECT_EQ(p->rows[2].pill->text(), "Not assigned");
    EXPECT_EQ(p->rows[2].pill->property("pill").toString(), "muted");
    EXPECT_EQ(p->rows[0].text->textFormat(), Qt::PlainText);
    EXPECT_TRUE(p->gifts_empty->isHidden());

    gifts.clear();
    p->refresh(linked("playing"));
    for (const auto& r : p->rows) EXPECT_TRUE(r.row->isHidden());
    EXPECT_FALSE(p->gifts_empty->isHidden());

    // As the window shows it: the polish turns the rows into the feed, which shows the same lines.
    gifts = testing::horror_latest_gifts();
    // Has to come before the refresh and sync_feed(): feed() must exist by then. From here on the
    // rows are hidden even with gifts, but a refresh still writes their texts, which the
    // comparison with the feed's first entry uses.
    polish_page(p.get());
    ASSERT_NE(p->feed(), nullptr);
    p->refresh(linked("playing"));
    sync_feed(p.get(), gifts);
    for (const auto& r : p->rows) EXPECT_TRUE(r.row->isHidden());
    ASSERT_EQ(p->feed()->entries().size(), 3u);
    EXPECT_EQ(p->feed()->entries()[0].who + " " + p->feed()->entries()[0].what, p->rows[0].text->text());
    EXPECT_EQ(p->feed()->entries()[0].status, "Waiting");
    EXPECT_FALSE(p->feed()->isHidden());
}

// Counts the events a write causes on any widget of the page.
struct ChangeCounter : QObject {
    int changes = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        switch (e->type()) {
            case QEvent::StyleChange:
            case QEvent::DynamicPropertyChange:
            case QEvent::EnabledChange:
            case QEvent::ShowToParent:
            case QEvent::HideToParent:
            case QEvent::LayoutRequest:
            case QEvent::FontChange:
                ++changes;
                break;
            default:
                break;
        }
        // Passes the event on; returning true would swallow it and alter the behaviour being
        // measured.
        return false;
    }
};

TEST_F(HorrorDashboardTest, TheSameSnapshotAgainChangesNothing) {
    auto p = make();
    gifts = testing::horror_latest_gifts();
    p->resize(1300, 900);
    p->show();
    const Json snap = testing::horror_live_snapshot();
    p->refresh(snap);
    // Delivers what the first refresh and show() posted, before the counter is installed, so those
    // events are not counted against the repeats.
    QApplication::processEvents();
    ChangeCounter counter;
    const auto children = p->findChildren<QWidget*>();
    for (QWidget* w : children) w->installEventFilter(&counter);
    // The texts are compared as well, so a repeat that writes different words is caught even if it
    // sends none of the counted events.
    const QString before = p->sub()->text() + p->exe_line->text() + p->rows[0].text->text();
    p->refresh(snap);
    p->refresh(snap);
    EXPECT_EQ(counter.changes, 0);
    EXPECT_EQ(p->sub()->text() + p->exe_line->text() + p->rows[0].text->text(), before);
}

TEST_F(HorrorDashboardTest, ConnectAndLaunch) {
    auto p = make();
    p->user->setText("x");
    // The handler decides from the window's current snapshot, not from the last refresh, as this
    // test has made none by then. A snapshot without a TikTok state connects; the three busy
    // states disconnect; DISCONNECTED connects again.
    s.snap = std::make_shared<const Json>(Json::object());  // no snapshot yet
    p->on_connect_btn();
    for (const char* state : {"CONNECTING", "RECONNECTING", "CONNECTED", "DISCONNECTED"}) {
        Json j = started();
        j["tiktok"]["state"] = state;
        s.snap = std::make_shared<const Json>(j);
        p->on_connect_btn();
    }
    EXPECT_EQ(calls,
              (std::vector<std::string>{"connect x", "disconnect", "disconnect", "disconnect", "connect x"}));

    const std::pair<const char*, const char*> answers[] = {
        {"", "Starting the game\u2026 it connects by itself in a few seconds."},
        {"The game is already connected.", "The game is already connected."},
        {"no answer within 10 s", "no answer within 10 s"},
        {"<a href=x>link</a>", "<a href=x>link</a>"},
    };
    for (const auto& [answer, shown] : answers) {
        // Set before the click, because the callback returns it at that moment. An error or a
        // refusal is shown word for word, and plain text keeps a link in it from becoming
        // clickable.
        launch_answer = answer;
        p->launch_btn->click();
        EXPECT_EQ(p->launch_msg->text(), u8(shown));
    }
    EXPECT_EQ(p->launch_msg->textFormat(), Qt::PlainText);
    // The refresh leaves the answer alone.
    p->refresh(linked("playing"));
    EXPECT_EQ(p->launch_msg->text(), "<a href=x>link</a>");
}

// The counterpart to the optional horror fields: these keys are the engine's side of the contract,
// and a missing one must surface as an exception instead of a page with made-up values.
TEST_F(HorrorDashboardTest, ARequiredKeyMissingEndsTheRefreshWithAnError) {
    struct Case {
        const char* what;
        std::function<void(Json&)> edit;
    };
    const Case cases[] = {
        {"tiktok", [](Json& j) { j.erase("tiktok"); }},
        {"tiktok state", [](Json& j) { j["tiktok"].erase("state"); }},
        {"paused", [](Json& j) { j.erase("paused"); }},
        {"queue", [](Json& j) { j.erase("queue"); }},
        {"gift_stats", [](Json& j) { j.erase("gift_stats"); }},
        {"tiktok detail", [](Json& j) { j["tiktok"].erase("detail"); }},
        {"the reset's viewer",
         [](Json& j) {
             j["horror"]["reset"] = {{"remaining", 3.0}, {"hold", nullptr}};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto p = make();
        Json j = linked("playing");
        // Must be 0 for the gift_stats case: with gifts waiting the refresh never reads that key,
        // and nothing would throw.
        j["queue"]["give"] = 0;
        c.edit(j);
        EXPECT_THROW(p->refresh(j), std::exception);
    }
    // Set before the failing step stays set: the subtitle before "queue".
    auto p = make();
    Json j = linked("playing");
    j.erase("queue");
    EXPECT_THROW(p->refresh(j), std::exception);
    EXPECT_EQ(p->sub()->text(), "TikTok is not connected. Level 12 of 100.");
    EXPECT_EQ(tile(p->t_level), u8("12/100 | Docks \u00B7 best 12 | ok"));
    EXPECT_EQ(tile(p->t_gifts), u8("\u2013 |  | muted"));
    // gift_stats is read only when nothing waits.
    Json waiting = linked("playing");
    waiting.erase("gift_stats");
    waiting["queue"]["give"] = 2;
    EXPECT_NO_THROW(p->refresh(waiting));
}

}  // namespace
}  // namespace ostrel::qtui::horror
