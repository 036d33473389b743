// The Playrooms dashboard following the snapshot: the start-up gate, the subtitle and the game
// pill, the run and test buttons, the mod line, the two connection rows, the latest gifts, and a
// repeated refresh that changes nothing. Fixture snapshots as JSON literals.

#include <gtest/gtest.h>

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ostrel/qtui/kit/widgets/indicators.hpp"
#include "ostrel/qtui/kit/widgets/pill.hpp"
#include "ostrel/qtui/pages/status_helpers.hpp"
#include "ostrel/qtui/playrooms/playrooms_dashboard.hpp"
#include "playrooms_fixture.hpp"

namespace ostrel::qtui::playrooms {
namespace {

using testing::PlayroomsPageTest;

// Plain text to these tests: summary() hands it over as game_dir, and ModLine expects it back
// unchanged after "Game: ".
const char* const DIR = "C:/Games/Playrooms";

// Ready, TikTok disconnected, not paused, with `summary` as the "playrooms" value.
Json snap(const Json& summary = Json(), const Json& tiktok = Json()) {
    // A true "ready" with a null "error" takes refresh() past the start-up gate, so the rest of
    // the page gets filled from the snapshot.
    Json s = {{"t", 1.0}, {"simulate", false}, {"error", nullptr}, {"ready", true}, {"paused", false}};
    // A null argument stands for "use the default", which lets a test write snap(summary()) and
    // still get a valid disconnected TikTok entry.
    s["tiktok"] =
        tiktok.is_null() ? Json{{"state", "DISCONNECTED"}, {"detail", ""}, {"username", ""}} : tiktok;
    // Without a summary the key is left out altogether. That differs from snap(Json::object()),
    // where the key is there but empty; SubtitlePillAndRunButtons expects the same page for both.
    if (!summary.is_null()) s["playrooms"] = summary;
    return s;
}

// The game found with the mod installed; `extra` laid over it.
Json summary(const Json& extra = Json::object()) {
    // The defaults describe a game that is found but neither running nor connected, so a test
    // names just the keys that matter to it.
    Json m = {{"connected", false},  {"phase", "disconnected"}, {"remaining", 0},  {"problem", ""},
              {"build", "26547504"}, {"mod_version", ""},       {"game_dir", DIR}, {"game_running", false},
              {"link_error", ""},    {"reset", nullptr}};
    m["mod"] = {{"loader", true}, {"plugin", true}, {"plugin_current", true}, {"enabled", true}};
    // Each key of `extra` replaces the whole top-level value; nothing is merged deeper.
    // summary({{"mod", {{"plugin", false}}}}) therefore leaves a "mod" without loader,
    // plugin_current or enabled, and refresh() has to cope with that.
    for (const auto& [k, v] : extra.items()) m[k] = v;
    return m;
}

// The username comes back with an @ in front: live() gives "You're live as @x." in the subtitle
// and "@x" in the TikTok row.
Json live(const std::string& user = "x") {
    return {{"state", "CONNECTED"}, {"detail", "Connected to the LIVE"}, {"username", user}};
}

// Each test hands fixture snapshots to d->refresh() and reads the widgets back through sub(),
// pill(), enabled() and row(), which fold several widget states into one string so that a table
// can hold the expected result. The service object `s`, host() and the `latest` gifts are
// inherited.
class PlayroomsRefreshTest : public PlayroomsPageTest {
protected:
    void SetUp() override {
        // The base goes first, because the dashboard is built on the services and the host it
        // provides.
        PlayroomsPageTest::SetUp();
        d = std::make_unique<PlayroomsDashboard>(s, host());
    }
    // Before the kit's tear-down deletes every top-level widget.
    void TearDown() override {
        // `d` owns the dashboard. If the tear-down deleted the widget while `d` still held it, the
        // pointer would delete it a second time.
        d.reset();
        PlayroomsPageTest::TearDown();
    }
    std::string sub() const { return d->sub()->text().toStdString(); }
    // Joins the visible text with the "pill" property, for example "Loading… / warn", so a right
    // text with a wrong tone fails too.
    std::string pill() const {
        return d->game_pill->text().toStdString() + " / " +
               d->game_pill->property("pill").toString().toStdString();
    }
    // Which of launch, continue, new run, the five tests (in order) and Cancel reset are enabled.
    std::string enabled() const {
        // Builds three groups of digits. "011 11101 0" reads: launch off, continue and new run on,
        // the fourth test off and the other tests on, Cancel reset off.
        std::string out;
        auto bit = [&](QPushButton* b) { out += b->isEnabled() ? '1' : '0'; };
        bit(d->launch_btn);
        bit(d->continue_btn);
        bit(d->newrun_btn);
        out += ' ';
        // The digits follow the order of TESTS, so reordering that table changes the expected
        // strings in this file.
        for (const auto& t : PlayroomsDashboard::TESTS) bit(d->test_btns.at(t.key));
        out += ' ';
        bit(d->cancel_reset_btn);
        return out;
    }
    // The colour is compared as the string the dot was given, which may be a theme name such as
    // "muted" or a literal such as "#EF4444".
    std::string row(pages::ConnRow* r) const {
        return r->detail->text().toStdString() + " | " + r->dot->color().toStdString();
    }
    std::unique_ptr<PlayroomsDashboard> d;
};

TEST_F(PlayroomsRefreshTest, TheGateChangesOnlyTitleAndSubtitle) {
    // This snapshot has no "paused", "tiktok" or "playrooms". The refresh must still succeed, so
    // the gate has to be checked before any of those keys is read.
    d->refresh(Json{{"t", 0.5}, {"simulate", false}, {"error", nullptr}, {"ready", false}});
    EXPECT_EQ(d->h1()->text(), "Playrooms Velmora");
    EXPECT_EQ(sub(), "Starting\u2026");
    EXPECT_EQ(pill(), "Not running / muted");
    // All nine buttons are still on, although a ready snapshot without a summary gives "100 00000
    // 0". That difference shows the gate left them untouched.
    EXPECT_EQ(enabled(), "111 11111 1");

    // The error wins over "ready": true, and the other keys may be missing here as well.
    d->refresh(Json{{"error", "port 8795 is taken"}, {"ready", true}});
    EXPECT_EQ(sub(), "The app could not start: port 8795 is taken");
    EXPECT_EQ(enabled(), "111 11111 1");
    EXPECT_TRUE(d->mod_line->text().isEmpty());

    // Once ready, the required keys must be there: the window's poll logs the failure.
    EXPECT_ANY_THROW(d->refresh(Json{{"ready", true}, {"paused", false}}));
    // snap() supplies the required top-level keys, so what fails here is the unknown state. A new
    // TikTok state has to be taught to the dashboard before a snapshot may carry it.
    EXPECT_ANY_THROW(d->refresh(snap(Json(), Json{{"state", "SLEEPING"}, {"detail", ""}})));
}

TEST_F(PlayroomsRefreshTest, SubtitlePillAndRunButtons) {
    struct Case {
        const char* what;
        Json snap;
        std::string sub;
        std::string pill;
        std::string enabled;
    };
    // The subtitle is a TikTok sentence followed by a sentence about the game. The loading and
    // cutscene cases have no second sentence and expect the text without the trailing space, so
    // they don't use `off`.
    const std::string off = "TikTok is not connected. ";
    // "paused" belongs to the snapshot and not to the summary, so this case is put together before
    // the table.
    Json paused = snap(summary({{"connected", true}, {"phase", "playing"}, {"game_running", true}}));
    paused["paused"] = true;
    // The phase counts only with a connection: "playing, not connected" gives the same page as a
    // game that isn't running. Launch is off for a running game except in its menu, where all
    // three run buttons are on. The tests need the playing phase, and the fourth of them stays off
    // as long as no countdown runs.
    const std::vector<Case> cases{
        {"live and playing",
         snap(summary(
                  {{"connected", true}, {"phase", "playing"}, {"remaining", 1234}, {"game_running", true}}),
              live()),
         "You're live as @x. 1,234 balls left to collect.", "Playing (Slot 3) / ok", "011 11101 0"},
        {"no summary", snap(), off + "Playrooms was not found in your Steam libraries.",
         "Not running / muted", "100 00000 0"},
        {"empty summary", snap(Json::object()), off + "Playrooms was not found in your Steam libraries.",
         "Not running / muted", "100 00000 0"},
        {"no plugin", snap(summary({{"mod", {{"plugin", false}}}})),
         off + "Install the Velmora mod on the Gameplay page first.", "Not running / muted", "100 00000 0"},
        {"not connected", snap(summary()), off + "Click Launch game to start.", "Not running / muted",
         "100 00000 0"},
        {"menu", snap(summary({{"connected", true}, {"phase", "menu"}, {"game_running", true}})),
         off + "The game is in its menu: click Continue run or Start New Run.", "In the main menu / warn",
         "111 00000 0"},
        {"other save", snap(summary({{"connected", true}, {"phase", "other_save"}, {"game_running", true}})),
         off + "The game is playing another save: click Continue run to switch to Slot 3.",
         "Playing another save (not Slot 3) / warn", "011 00000 0"},
        {"loading", snap(summary({{"connected", true}, {"phase", "loading"}, {"game_running", true}})),
         "TikTok is not connected.", "Loading\u2026 / warn", "000 00000 0"},
        {"running without the mod", snap(summary({{"game_running", true}})),
         off + "Click Launch game to start.", "Starting / warn", "000 00000 0"},
        {"cutscene", snap(summary({{"connected", true}, {"phase", "cutscene"}, {"game_running", true}})),
         "TikTok is not connected.", "Cutscene / warn", "000 00000 0"},
        {"playing, not connected", snap(summary({{"phase", "playing"}})), off + "Click Launch game to start.",
         "Not running / muted", "100 00000 0"},
        {"connecting", snap(summary(), Json{{"state", "CONNECTING"}, {"detail", ""}}),
         "Connecting to TikTok\u2026 Click Launch game to start.", "Not running / muted", "100 00000 0"},
        {"reconnecting", snap(summary(), Json{{"state", "RECONNECTING"}, {"detail", ""}}),
         "Reconnecting to TikTok\u2026 Click Launch game to start.", "Not running / muted", "100 00000 0"},
        {"paused", paused, off + "0 balls left to collect. Gifts are paused.", "Playing (Slot 3) / ok",
         "011 11101 0"},
    };
    // All cases go through one dashboard, so each refresh also has to undo what the case before it
    // left behind.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        d->refresh(c.snap);
        EXPECT_EQ(sub(), c.sub);
        EXPECT_EQ(pill(), c.pill);
        EXPECT_EQ(enabled(), c.enabled);
        // Reading a missing key from a const Json is undefined, but snap() puts "paused" into
        // every snapshot of the table.
        EXPECT_EQ(d->pause_btn->text(), c.snap["paused"] == true ? "Resume gifts" : "Pause gifts");
    }
}

TEST_F(PlayroomsRefreshTest, TestsAndCancelResetFollowTheCountdown) {
    const Json playing = {{"connected", true}, {"phase", "playing"}, {"game_running", true}};
    d->refresh(snap(summary(playing)));
    EXPECT_EQ(enabled(), "011 11101 0");
    Json counting = playing;
    // An object under "reset" means a countdown is running, null means there is none.
    counting["reset"] = {{"remaining", 41.5}, {"total", 60.0}, {"viewer", "mika"},
                         {"gift", "Rose"},    {"test", false}, {"hold", nullptr}};
    d->refresh(snap(summary(counting)));
    // Compared with the line before the countdown, the third and the fourth test trade places
    // (11101 becomes 11011) and Cancel reset comes on.
    EXPECT_EQ(enabled(), "011 11011 1");
    // A countdown while the game is in its menu: only Cancel reset.
    counting["phase"] = "menu";
    d->refresh(snap(summary(counting)));
    // The run buttons follow the menu phase again and the tests go off, but Cancel reset stays on
    // because it depends on the countdown and not on the phase.
    EXPECT_EQ(enabled(), "111 00000 1");
}

TEST_F(PlayroomsRefreshTest, ModLine) {
    const std::string dot = " \u00B7 ";
    struct Case {
        const char* what;
        Json summary;
        std::string line;
    };
    // Missing details have fixed results: a null build leaves the space after "Steam build" empty,
    // and a null "mod" reads as not installed. The tested build number is added only when the
    // game's build differs from it. With no game folder the line holds the problem, or nothing at
    // all.
    const std::vector<Case> cases{
        {"current", summary(),
         std::string("Game: ") + DIR + dot + "Steam build 26547504" + dot + "Velmora mod installed"},
        {"other build", summary({{"build", "1"}}),
         std::string("Game: ") + DIR + dot + "Steam build 1 (mod tested with 26547504)" + dot +
             "Velmora mod installed"},
        {"outdated", summary({{"mod", {{"plugin", true}, {"plugin_current", false}}}}),
         std::string("Game: ") + DIR + dot + "Steam build 26547504" + dot +
             "Velmora mod installed (update available)"},
        {"no plugin", summary({{"mod", {{"plugin", false}}}}),
         std::string("Game: ") + DIR + dot + "Steam build 26547504" + dot + "Velmora mod NOT installed"},
        {"no build", summary({{"build", nullptr}}),
         std::string("Game: ") + DIR + dot + "Steam build " + dot + "Velmora mod installed"},
        {"null mod", summary({{"mod", nullptr}}),
         std::string("Game: ") + DIR + dot + "Steam build 26547504" + dot + "Velmora mod NOT installed"},
        {"problem alone", summary({{"game_dir", ""}, {"problem", "x"}}), "Mod problem: x"},
        {"markup stays text", summary({{"game_dir", ""}, {"problem", "<i>x</i>"}}), "Mod problem: <i>x</i>"},
        {"neither", summary({{"game_dir", ""}}), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        d->refresh(snap(c.summary));
        EXPECT_EQ(d->mod_line->text().toStdString(), c.line);
    }
    // text() returns the raw string whatever the format, so the markup case above would pass even
    // if the label rendered the tags. This check is what proves they are shown as typed.
    EXPECT_EQ(d->mod_line->textFormat(), Qt::PlainText);
}

TEST_F(PlayroomsRefreshTest, ConnectionRows) {
    struct Case {
        const char* what;
        Json tiktok;
        Json summary;
        std::string tt;
        std::string button;  // text / kind, user field enabled
        std::string game;
    };
    const std::string dot = " \u00B7 ";
    // The game row for a summary without a connection and without a link error; half of the cases
    // share it.
    const std::string waiting = "Waiting for Playrooms (local only, 127.0.0.1) | muted";
    // The TikTok and the game row are checked together, so a change in one that leaks into the
    // other shows up. An empty mod_version keeps its place and leaves "mod " before the next dot.
    const std::vector<Case> cases{
        {"live", live(), summary(), "Connected" + dot + "@x | live", "Disconnect / secondary / 0", waiting},
        {"connecting", Json{{"state", "CONNECTING"}, {"detail", "LIVE not started"}}, summary(),
         "Connecting\u2026" + dot + "LIVE not started | warn_fg", "Disconnect / secondary / 0", waiting},
        {"disconnected", Json{{"state", "DISCONNECTED"}, {"detail", ""}}, summary(), "Disconnected | muted",
         "Connect / primary / 1", waiting},
        {"mod connected", Json(),
         summary({{"connected", true}, {"phase", "playing"}, {"mod_version", "1.2"}, {"game_running", true}}),
         "Disconnected | muted", "Connect / primary / 1",
         "Connected" + dot + "mod 1.2" + dot + "Playing (Slot 3) | live"},
        {"no version", Json(), summary({{"connected", true}, {"phase", "playing"}, {"game_running", true}}),
         "Disconnected | muted", "Connect / primary / 1",
         "Connected" + dot + "mod " + dot + "Playing (Slot 3) | live"},
        {"link error", Json(), summary({{"link_error", "Could not open port 8795"}}), "Disconnected | muted",
         "Connect / primary / 1", "Could not open port 8795 | #EF4444"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Mind the order: the table lists TikTok first, snap() takes the summary first.
        d->refresh(snap(c.summary, c.tiktok));
        EXPECT_EQ(row(d->r_tt), c.tt);
        // The last digit is the username field, which is locked while TikTok is connected or
        // connecting and open again once Connect is offered.
        EXPECT_EQ(d->connect_btn->text().toStdString() + " / " +
                      d->connect_btn->property("kind").toString().toStdString() + " / " +
                      (d->user->isEnabled() ? "1" : "0"),
                  c.button);
        EXPECT_EQ(row(d->r_game), c.game);
    }
    // Simulated and off air: this mode has no Go LIVE (a simulated LIVE ends at a mode switch),
    // so the row says so and how to try gifts, after the last Connect's answer.
    Json simulated =
        snap(summary(), Json{{"state", "DISCONNECTED"}, {"detail", "@x is not LIVE"}, {"username", "x"}});
    // snap() sets "simulate" to false and has no "sim_live", so both are set here. The other cases
    // show that the hint stays away without them.
    simulated["simulate"] = true;
    simulated["sim_live"] = false;
    d->refresh(simulated);
    EXPECT_EQ(row(d->r_tt),
              "Disconnected" + dot + "@x is not LIVE" + dot +
                  "Simulated LIVE is off, and this mode has no Go LIVE (a simulated LIVE ends at a mode "
                  "switch). Give a gift an action on the Gifts page, then try it with its Test button"
                  " | muted");
}

TEST_F(PlayroomsRefreshTest, LatestGifts) {
    d->refresh(snap());
    // isHidden() can be read although the dashboard is not shown: a child counts as hidden only
    // when it was hidden itself. isVisible() would be false for every widget here.
    EXPECT_FALSE(d->gifts_empty->isHidden());
    // The kind decides the wording: "test" drops the @name for "Test" and puts "Test ·" before the
    // status, while "unmapped" gives a muted pill. A count of 3 adds ×3, a count of 1 adds
    // nothing.
    latest = {{"TEST", "Rose", "test", 2.0, "Waiting", 3},
              {"mika", "Galaxy", "unmapped", 1.0, "Not assigned", 1}};
    // The snapshot equals the one before, so the new rows can only have come from `latest`.
    d->refresh(snap());
    std::vector<std::string> shown;
    for (const auto& [w, text, p] : d->gift_row_parts) {
        // Rows without a gift stay in gift_row_parts and are hidden, so they have to be skipped
        // here.
        if (w->isHidden()) continue;
        shown.push_back(text->text().toStdString() + " | " + p->text().toStdString() + " / " +
                        p->property("pill").toString().toStdString());
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"Test sent Rose \u00D73 | Test \u00B7 Waiting / warn",
                                               "@mika sent Galaxy | Not assigned / muted"}));
    EXPECT_TRUE(d->gifts_empty->isHidden());
    // One gift after two: the first row is written over and the second has to disappear again,
    // which the last check of this test covers.
    latest = {{"<b>bo</b>", "Rose", "gift", 3.0, "Delivered", 1}};
    d->refresh(snap());
    const auto& [w0, text0, pill0] = d->gift_row_parts[0];
    EXPECT_EQ(text0->text(), "@<b>bo</b> sent Rose");
    // As with the mod line, comparing text() can't tell whether the tags would be rendered, so the
    // format is checked as well.
    EXPECT_EQ(text0->textFormat(), Qt::PlainText);
    EXPECT_EQ(pill0->property("pill").toString(), "ok");
    EXPECT_TRUE(std::get<0>(d->gift_row_parts[1])->isHidden());
}

// Counts what a second refresh with the same snapshot would change.
struct ChangeCounter : QObject {
    int changes = 0;
    // Counts the events Qt sends a widget when its state really changes. ShowToParent and
    // HideToParent are used because they also reach children of a dashboard that isn't on screen,
    // which plain Show and Hide do not.
    bool eventFilter(QObject*, QEvent* e) override {
        switch (e->type()) {
            case QEvent::DynamicPropertyChange:
            case QEvent::EnabledChange:
            case QEvent::ShowToParent:
            case QEvent::HideToParent:
            case QEvent::StyleChange:
            case QEvent::ToolTipChange:
                ++changes;
                break;
            default:
                break;
        }
        // False passes the event on, so the widgets behave as they would without the filter.
        return false;
    }
};

TEST_F(PlayroomsRefreshTest, ASecondRefreshChangesNothing) {
    latest = {{"mika", "Rose", "gift", 3.0, "Waiting", 5}};
    Json counting =
        summary({{"connected", true}, {"phase", "playing"}, {"remaining", 12480}, {"game_running", true}});
    // Two keys are enough for a countdown; viewer, gift, test and hold may be missing.
    counting["reset"] = {{"remaining", 12.0}, {"total", 60.0}};
    const Json s1 = snap(counting, live());
    d->refresh(s1);
    std::vector<std::pair<QLabel*, QString>> texts;
    // A new label text sends none of the counted events, so the texts are kept and compared
    // separately.
    for (QLabel* l : d->findChildren<QLabel*>()) texts.emplace_back(l, l->text());
    ChangeCounter counter;
    // Installed after the first refresh, whose changes are expected and must not be counted.
    for (QWidget* w : d->findChildren<QWidget*>()) w->installEventFilter(&counter);
    d->refresh(s1);
    EXPECT_EQ(counter.changes, 0);
    for (const auto& [l, t] : texts) EXPECT_EQ(l->text(), t);
    // The counter sees a real change: the countdown ends.
    counting["reset"] = nullptr;
    d->refresh(snap(counting, live()));
    // Guards the zero above against a counter that sees nothing. Ending the countdown takes the
    // buttons from "011 11011 1" to "011 11101 0", so three of them change their enabled state.
    EXPECT_GT(counter.changes, 0);
}

}  // namespace
}  // namespace ostrel::qtui::playrooms
