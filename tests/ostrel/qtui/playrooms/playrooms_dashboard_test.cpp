// The Playrooms pages' shared pieces (the number format, the phase labels) and the dashboard as
// built, its wiring and its three handlers, over FakeWindowServices.

#include "ostrel/qtui/playrooms/playrooms_dashboard.hpp"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "control_places.hpp"
#include "ostrel/playrooms/game.hpp"
#include "ostrel/qtui/kit/widgets/pill.hpp"
#include "ostrel/qtui/kit/widgets/segmented.hpp"
#include "ostrel/qtui/pages/status_helpers.hpp"
#include "playrooms_fixture.hpp"

namespace ostrel::qtui::playrooms {
namespace {

using testing::PlayroomsPageTest;

TEST(PlayroomsPagesTest, NumberFormatTakesWholeNumbersOnly) {
    // An en dash, not the ASCII hyphen that negative numbers such as "-4,500" carry.
    const std::string dash = "\u2013";
    const std::vector<std::pair<Json, std::string>> cases{
        {Json(1234567), "1,234,567"},
        {Json(-4500), "-4,500"},
        {Json(0), "0"},
        {Json(999), "999"},
        {Json(1000), "1,000"},
        {Json(12.9), "12"},
        {Json(-0.5), "0"},
        {Json(" 42 "), "42"},
        {Json("-7"), "-7"},
        {Json(true), "1"},
        {Json(false), "0"},
        {Json("4.5"), dash},
        {Json("1,000"), dash},
        {Json(""), dash},
        {Json("+-5"), dash},
        {Json(), dash},
        {Json(std::numeric_limits<double>::quiet_NaN()), dash},
        {Json(std::numeric_limits<double>::infinity()), dash},
        {Json::array({1}), dash},
        {Json::object(), dash},
    };
    // The dump names the failing entry, but NaN and infinity both print as null, just like the
    // empty value, so tell those three apart by their place in the table.
    for (const auto& [v, want] : cases) EXPECT_EQ(_n(v).toStdString(), want) << v.dump();
}

// A phase without a text of its own falls back to its key with a capital at the start of each
// word. The underscore stays and starts a new word: "some_phase" becomes "Some_Phase".
TEST(PlayroomsPagesTest, PhaseLabels) {
    EXPECT_EQ(phase_label("other_save").toStdString(), "Playing another save (not Slot 3)");
    EXPECT_EQ(phase_label("some_phase").toStdString(), "Some_Phase");
    EXPECT_EQ(phase_label("cutscene").toStdString(), "Cutscene");
    const QString loading = phase_label("loading");
    EXPECT_TRUE(loading.endsWith(QChar(0x2026)));
    EXPECT_FALSE(loading.contains("..."));
    // Adding or removing a phase fails here on purpose of the count, so its label gets looked at
    // as well.
    EXPECT_EQ(std::size(PHASES), 5u);
}

class PlayroomsDashboardTest : public PlayroomsPageTest {
protected:
    // The page reads the configuration while it is built, so a test changes cfg and calls
    // publish() before this. The host's callbacks point into the fixture, which the returned page
    // must not outlive.
    std::unique_ptr<PlayroomsDashboard> make() { return std::make_unique<PlayroomsDashboard>(s, host()); }
};

// Checks the page straight from its constructor, with no refresh: the starting texts, the empty
// gift list and the controls filled from the configuration.
TEST_F(PlayroomsDashboardTest, AsBuilt) {
    cfg["playrooms"]["monsters"] = false;
    // This placeholder counts as no name at all: the field stays empty and shows its own hint
    // instead.
    cfg["tiktok"]["username"] = "YOUR_TIKTOK_USERNAME";
    publish();
    auto d = make();
    EXPECT_EQ(d->h1()->text(), "Good evening");
    EXPECT_EQ(d->sub()->text(), QString::fromUtf8("Starting\u2026"));
    EXPECT_EQ(d->game_pill->text(), "Not running");
    EXPECT_EQ(d->game_pill->property("pill").toString(), "muted");
    EXPECT_TRUE(d->launch_msg->text().isEmpty());
    EXPECT_TRUE(d->mod_line->text().isEmpty());
    EXPECT_EQ(d->mod_line->textInteractionFlags(), Qt::TextSelectableByMouse);
    // The page is never shown here, so isVisible() would be false for every widget. isHidden()
    // tells whether the row itself was hidden.
    for (const QWidget* row : d->gift_rows()) EXPECT_TRUE(row->isHidden());
    EXPECT_EQ(d->gift_rows().size(), 6u);
    EXPECT_EQ(d->gifts_empty->text(), "No gifts yet.");
    EXPECT_FALSE(d->gifts_empty->isHidden());
    for (QPushButton* b : d->findChildren<QPushButton*>())
        EXPECT_TRUE(b->isEnabled()) << b->text().toStdString();
    // Segment 1 is "off" and segment 0 is "On", so the stored false selects 1.
    EXPECT_EQ(d->monsters->index(), 1);
    EXPECT_TRUE(d->user->text().isEmpty());
    EXPECT_EQ(d->user->placeholderText(), "your TikTok username");
    // Filling the controls from the configuration must not look like a user's choice: nothing is
    // saved or logged.
    EXPECT_TRUE(saved.empty());
    EXPECT_TRUE(gui.lines().empty());

    // The card's own texts and looks: the minus sign, the test buttons' order and sizes.
    EXPECT_TRUE(d->notes_btn->toolTip().contains(QString::fromUtf8("+N / \u2212N BALLS")));
    std::vector<std::string> labels;
    // Walking TESTS gives the labels in the table's order, and at() throws if an entry has no
    // button under its key.
    for (const auto& t : PlayroomsDashboard::TESTS) {
        labels.push_back(d->test_btns.at(t.key)->text().toStdString());
        EXPECT_EQ(d->test_btns.at(t.key)->property("btnSize").toString(), "small");
    }
    EXPECT_EQ(labels,
              (std::vector<std::string>{"ADD 500", "REMOVE 500", "RESET", "SAVE RESET", "INSTANT RESET"}));
    EXPECT_EQ(d->launch_btn->property("btnSize").toString(), "big");
    EXPECT_EQ(d->user->width(), 170);

    // No stored choice: On; a stored name shows.
    cfg["playrooms"].erase("monsters");
    cfg["tiktok"]["username"] = "anna";
    publish();
    // A second page is needed because these checks are about what the constructor picks up from
    // the newly published values.
    auto d2 = make();
    EXPECT_EQ(d2->monsters->index(), 0);
    EXPECT_EQ(d2->user->text(), "anna");
    // The default On is only displayed; it is not written back to the configuration.
    EXPECT_TRUE(saved.empty());
}

// Each control is driven by its own signal and must leave exactly one line in the host's record.
// "anna" is the name from the fixture's configuration, which the page put in the field.
TEST_F(PlayroomsDashboardTest, EveryControlReachesItsAction) {
    auto d = make();
    struct Case {
        std::function<void()> act;
        std::string want;
    };
    const std::vector<Case> cases{
        {[&] { d->test_btns.at("add")->click(); }, "pr_test add"},
        {[&] { d->test_btns.at("remove")->click(); }, "pr_test remove"},
        {[&] { d->test_btns.at("reset")->click(); }, "pr_test reset"},
        {[&] { d->test_btns.at("save")->click(); }, "pr_test save"},
        // A checked click passes true: the key stays the button's own.
        {[&] { Q_EMIT d->test_btns.at("instant")->clicked(true); }, "pr_test instant"},
        {[&] { d->newrun_btn->click(); }, "pr_start_run true"},
        {[&] { d->continue_btn->click(); }, "pr_start_run false"},
        {[&] { d->pause_btn->click(); }, "on_pause"},
        {[&] { d->cancel_reset_btn->click(); }, "pr_cancel_reset"},
        {[&] { d->notes_btn->click(); }, "pr_notes_window"},
        {[&] { d->save_win_btn->click(); }, "pk_overlay saveme"},
        {[&] { d->connect_btn->click(); }, "on_connect anna"},
        {[&] { Q_EMIT d->user->returnPressed(); }, "on_connect anna"},
        {[&] { d->launch_btn->click(); }, "pr_launch"},
    };
    for (const Case& c : cases) {
        actions.clear();
        c.act();
        // The whole list is compared, so a control wired twice, or one that also sets off another
        // action, fails as well.
        EXPECT_EQ(actions, std::vector<std::string>{c.want});
    }
}

// A choice is saved at once and logged. When the save fails, the control returns to the stored
// choice, and that return must not start a save of its own.
TEST_F(PlayroomsDashboardTest, MonstersSavesAndAFailedSaveGoesBack) {
    auto d = make();
    d->monsters->buttons()[1]->click();
    EXPECT_EQ(saved, (std::vector<Json>{Json{{"monsters", false}}}));
    // take() also empties the record, which is what lets the later check show that a failed save
    // logs nothing.
    EXPECT_EQ(gui.take(),
              std::vector<std::string>{"Playrooms monsters: off (Cozy) (applies to the next new run)"});
    // The chosen segment again: no change, no save.
    d->monsters->buttons()[1]->click();
    EXPECT_EQ(saved.size(), 1u);

    fail_saves("config_playrooms.tmp: Is a directory");
    d->monsters->buttons()[0]->click();
    // The host records a save before its outcome is known, so the refused one counts too.
    EXPECT_EQ(saved.size(), 2u);
    // The published configuration still holds false, so the control goes back from 0 to 1.
    EXPECT_EQ(d->monsters->index(), 1);
    EXPECT_EQ(s.shown, std::vector<std::string>{
                           "error|Monsters|Could not save: config_playrooms.tmp: Is a directory"});
    EXPECT_TRUE(gui.lines().empty());
    EXPECT_EQ(saved.size(), 2u);  // putting the choice back saved nothing

    // The same from "On": the control shows "On (can't end the run)" again.
    cfg["playrooms"]["monsters"] = true;
    publish();
    auto d2 = make();
    // The failure set above is still in force, so this click is refused as well.
    d2->monsters->buttons()[1]->click();
    EXPECT_EQ(d2->monsters->index(), 0);
}

// One button and the Return key both connect or disconnect. CONNECTING, RECONNECTING and CONNECTED
// lead to a disconnect; DISCONNECTED, or no state at all, leads to a connect.
TEST_F(PlayroomsDashboardTest, ConnectFollowsTheLastSnapshot) {
    auto d = make();
    // The name is handed on as typed, with its blanks and "@". The expected line therefore has two
    // spaces: one from the recorder's "on_connect " and one from the field.
    d->user->setText(" @someone ");
    const std::vector<std::pair<Json, std::string>> cases{
        {Json::object(), "on_connect  @someone "},
        {Json{{"tiktok", Json::object()}}, "on_connect  @someone "},
        {Json{{"tiktok", {{"state", "DISCONNECTED"}}}}, "on_connect  @someone "},
        {Json{{"tiktok", {{"state", "CONNECTING"}}}}, "on_disconnect"},
        {Json{{"tiktok", {{"state", "RECONNECTING"}}}}, "on_disconnect"},
        {Json{{"tiktok", {{"state", "CONNECTED"}}}}, "on_disconnect"},
    };
    for (const auto& [snap, want] : cases) {
        // The snapshot is swapped without refreshing the page, so the handler has to read it at
        // the moment of the click.
        s.snap = std::make_shared<const Json>(snap);
        actions.clear();
        d->connect_btn->click();
        Q_EMIT d->user->returnPressed();
        EXPECT_EQ(actions, (std::vector<std::string>{want, want})) << snap.dump();
    }
}

// An empty answer means the launch went ahead, and the page shows its own text. Any other answer
// is shown word for word and replaces the one before.
TEST_F(PlayroomsDashboardTest, LaunchShowsItsAnswer) {
    auto d = make();
    d->launch_btn->click();
    EXPECT_EQ(d->launch_msg->text(),
              QString::fromUtf8("Starting Playrooms through Steam\u2026 the run starts by "
                                "itself once the game is in its menu."));
    launch_answer = "The app is still starting.";
    d->launch_btn->click();
    EXPECT_EQ(d->launch_msg->text(), "The app is still starting.");
    launch_answer = "no answer within 10 s";
    d->launch_btn->click();
    EXPECT_EQ(d->launch_msg->text(), "no answer within 10 s");
}

// The answers the game gives by name take three lines beside the big button in a narrow window:
// their room is there before the first press, so an answer moves none of the rows below (the Test
// buttons, the window buttons).
TEST_F(PlayroomsDashboardTest, LaunchsAnswerMovesNothing) {
    // The width decides how many lines an answer wraps to, so a narrow and a wider window are both
    // tried, each with a new page.
    for (const int width : {1000, 1300}) {
        SCOPED_TRACE(width);
        auto d = make();
        d->resize(width, 900);
        // The layout has to be applied before places can be measured.
        d->show();
        const auto before = testing::control_places(d.get());
        // Without this, two empty sets of places would compare as equal and the test would prove
        // nothing.
        ASSERT_TRUE(before.contains("button ADD 500"));
        for (const std::string_view answer :
             {std::string_view(), ostrel::playrooms::NOT_FOUND, ostrel::playrooms::MOD_MISSING,
              ostrel::playrooms::ALREADY_RUNNING}) {
            launch_answer = std::string(answer);
            d->launch_btn->click();
            // Every answer is compared with the places from before the first press, so a small
            // shift cannot build up unnoticed from one answer to the next.
            EXPECT_EQ(testing::control_places(d.get()), before) << d->launch_msg->text().toStdString();
        }
    }
}

}  // namespace
}  // namespace ostrel::qtui::playrooms
