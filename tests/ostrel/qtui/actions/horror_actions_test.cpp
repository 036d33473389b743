/*
 * Drives HorrorActions through the services `s` of OutsideGamesTest and checks which operations it
 * sends, which dialogs it shows and what text a launch returns. Sent operations land in s.called
 * by name, and dialogs land in s.shown as "kind|title|text" strings. A test sets up the
 * controller's side first, with s.answer, s.hold or s.fail, and then calls the button's method.
 * Results of the dialog buttons may arrive later, so tests call settle() before reading s.shown,
 * while hz_launch hands its text straight back to the caller. The parse_whole table stands apart
 * and needs no fixture.
 */
#include "ostrel/qtui/actions/horror_actions.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ostrel/ops/horror.hpp"
#include "ostrel/qtui/actions/action_texts.hpp"
#include "outside_games_fixture.hpp"

namespace ostrel::qtui::actions {
namespace {

using Strings = std::vector<std::string>;

class HorrorActionsTest : public testing::OutsideGamesTest {
protected:
    void SetUp() override {
        OutsideGamesTest::SetUp();
        report("horror");
        // Wraps the real operation to note its number, because s.called keeps only the name
        // "horror.set_level". The number is noted when the operation is built.
        hz.set_level_op = [this](int level) {
            levels.push_back(level);
            return ops::horror::set_level(level);
        };
    }
    // Built from `s`, which belongs to the base class and therefore exists before this member is
    // initialised.
    HorrorActions hz{s};
    std::vector<int> levels;
};

// Blanks around the number are dropped, including the no-break space U+00A0 and the ideographic
// space U+3000. What remains must be one optional sign and digits only, and must fit an int:
// 99999999999 is above 2147483647, so it gives nothing. "0" and "-3" do parse, as the limit of 1
// to 100 is hz_goto's own check.
TEST(ActionTextsParseWhole, Table) {
    const std::vector<std::pair<std::string, std::optional<int>>> cases = {{"7", 7},
                                                                           {" 7 ", 7},
                                                                           {"\t12\n", 12},
                                                                           {"\u00A07\u3000", 7},
                                                                           {"+5", 5},
                                                                           {"-3", -3},
                                                                           {"0", 0},
                                                                           {"3.5", std::nullopt},
                                                                           {"x", std::nullopt},
                                                                           {"", std::nullopt},
                                                                           {"   ", std::nullopt},
                                                                           {"+", std::nullopt},
                                                                           {"--3", std::nullopt},
                                                                           {"+-3", std::nullopt},
                                                                           {"7a", std::nullopt},
                                                                           {"1 2", std::nullopt},
                                                                           {"99999999999", std::nullopt}};
    for (const auto& [text, want] : cases) EXPECT_EQ(parse_whole(text), want) << '"' << text << '"';
}

TEST_F(HorrorActionsTest, WithoutHorrorControllerEveryButtonSaysWhy) {
    // Not ready, Survival, another mode: none offers the horror operations. Each button answers why
    // (the start-up's error, what it waits for, or that it is still starting) and asks nothing.
    // The horror summary would make New Run ask and has a countdown to cancel.
    for (const testing::EngineAbsent& c : testing::engine_absent_cases(
             R"({"horror": {"level": 5, "connected": true, "reset": {"remaining": 3}}})", "playrooms")) {
        SCOPED_TRACE(c.snap);
        report(c.mode);
        set_snap(c.snap);
        s.shown.clear();
        // Three yes answers are ready, so a question asked by mistake would go on to send its
        // operation as well as appear in s.shown.
        s.confirm_answers = {true, true, true};
        EXPECT_EQ(hz.hz_launch(), c.why);
        hz.hz_new_run();
        hz.hz_goto("7");
        // A level outside 1 to 100 gets the same answer as a good one: the missing controller is
        // reported before the typed text is judged.
        hz.hz_goto("0");
        hz.hz_cancel_reset();
        EXPECT_EQ(s.shown, (Strings{"info|Start New Run|" + c.why, "info|Go to level|" + c.why,
                                    "info|Go to level|" + c.why, "info|Cancel reset|" + c.why}));
    }
    // s.called is not cleared inside the loop, so after pending work has run this one check covers
    // all the cases.
    settle();
    EXPECT_EQ(s.called, Strings{});
}

// A run counts as one to lose when its level is above 1, even while disconnected, or when the game
// is connected without giving a level, which the question shows as Level 0. Level 1 while
// connected, level 0 while disconnected and an empty snapshot start the new run without asking.
TEST_F(HorrorActionsTest, NewRunAsksOnlyWhenARunCanBeLost) {
    const std::string q0 = "confirm|Start New Run|Start a new run at Level 1? The current run (Level ";
    const std::string q1 = ") ends. Gifts, sounds and settings stay.";
    struct Case {
        const char* snap;
        bool ok;
        std::string answer;  // the controller's
        Strings shown;
        // Stays true in the last case, where the operation does go out and the controller's own
        // refusal comes back as an error dialog after the question.
        bool sent;
    };
    const std::vector<Case> cases = {
        {R"({"horror": {"level": 1, "connected": true}})", true, "", {}, true},
        {R"({"horror": {"level": 2, "connected": true}})", true, "", {q0 + "2" + q1}, true},
        {R"({"horror": {"level": 2, "connected": true}})", false, "", {q0 + "2" + q1}, false},
        {R"({"horror": {"connected": true}})", true, "", {q0 + "0" + q1}, true},
        {R"({"horror": {"level": null, "connected": true}})", true, "", {q0 + "0" + q1}, true},
        {R"({"horror": {"level": 0, "connected": false}})", true, "", {}, true},
        {R"({})", true, "", {}, true},
        {R"({"horror": {"level": 5, "connected": false}})",
         true,
         "The game is not running. Click Launch game first.",
         {q0 + "5" + q1, "error|Start New Run|The game is not running. Click Launch game first."},
         true},
    };
    for (const Case& c : cases) {
        s.called.clear();
        s.shown.clear();
        s.confirm_ok.clear();
        set_snap(c.snap);
        // Assigned, not appended: a case that asks nothing leaves its answer unused, and that
        // answer must not reach the next case.
        s.confirm_answers = {c.ok};
        s.answer<std::string>("horror.new_run", c.answer);
        hz.hz_new_run();
        settle();
        EXPECT_EQ(s.called, c.sent ? Strings{"horror.new_run"} : Strings{}) << c.snap;
        EXPECT_EQ(s.shown, c.shown) << c.snap;
        // The question's button names the action.
        EXPECT_EQ(s.confirm_ok, c.shown.empty() ? Strings{} : Strings{"Start New Run"}) << c.snap;
    }
}

TEST_F(HorrorActionsTest, SecondNewRunWhileTheFirstRunsStartsNothing) {
    // Level 1 needs no question, so both clicks go straight to the operation and only the pending
    // one can stop the second.
    set_snap(R"({"horror": {"level": 1, "connected": true}})");
    s.hold("horror.new_run");
    hz.hz_new_run();
    hz.hz_new_run();
    EXPECT_EQ(s.called, Strings{"horror.new_run"});
    // An empty answer means success, so finishing the held run shows no dialog.
    s.complete<std::string>("horror.new_run", "");
    settle();
    EXPECT_EQ(s.shown, Strings{});
    // The key is free again.
    s.answer<std::string>("horror.new_run", "");
    hz.hz_new_run();
    // Two in total: the held run from before and this one, since s.called was not cleared.
    EXPECT_EQ(s.called.size(), 2u);
}

// Text that is no whole number and a number outside 1 to 100 end in the same hint, and neither
// sends anything. Both limits, 1 and 100, are accepted.
TEST_F(HorrorActionsTest, GoToLevelChecksTheTypedLevel) {
    const struct {
        std::string text;
        std::optional<int> level;
    } cases[] = {{" 7 ", 7},
                 {"1", 1},
                 {"100", 100},
                 {"0", std::nullopt},
                 {"101", std::nullopt},
                 {"-3", std::nullopt},
                 {"3.5", std::nullopt},
                 {"x", std::nullopt},
                 {"", std::nullopt}};
    s.answer<std::string>("horror.set_level", "");
    for (const auto& c : cases) {
        s.called.clear();
        s.shown.clear();
        levels.clear();
        hz.hz_goto(c.text);
        settle();
        if (c.level) {
            // The number sent is the parsed one: " 7 " is sent as 7.
            EXPECT_EQ(levels, std::vector<int>{*c.level}) << c.text;
            EXPECT_EQ(s.called, Strings{"horror.set_level"}) << c.text;
            EXPECT_EQ(s.shown, Strings{}) << c.text;
        } else {
            EXPECT_EQ(s.called, Strings{}) << c.text;
            EXPECT_EQ(s.shown, Strings{"info|Go to level|Enter a level from 1 to 100."}) << c.text;
        }
    }
    // The controller's refusal shows in the error dialog.
    s.answer<std::string>("horror.set_level", "Start a run in the game first.");
    s.shown.clear();
    hz.hz_goto("3");
    settle();
    EXPECT_EQ(s.shown, Strings{"error|Go to level|Start a run in the game first."});
}

TEST_F(HorrorActionsTest, GoToLevelTimeOutShowsTheFailure) {
    s.hold("horror.set_level");
    hz.hz_goto("9");
    // Fires the pending time-out at once, so the 20 s never pass for real. The failure then shows
    // in the same error dialog as a refusal.
    s.scheduler_fake().fire_all();
    settle();
    EXPECT_EQ(s.shown, Strings{"error|Go to level|no answer within 20 s"});
}

TEST_F(HorrorActionsTest, LaunchAnswersItsText) {
    s.answer<std::string>("horror.launch_game", "");
    EXPECT_EQ(hz.hz_launch(), "");
    s.answer<std::string>("horror.launch_game", "The game is already connected.");
    EXPECT_EQ(hz.hz_launch(), "The game is already connected.");
    // An exception is turned into its message and returned like a refusal, so the caller gets text
    // in each outcome and no dialog opens.
    s.fail<std::string>("horror.launch_game", std::make_exception_ptr(std::runtime_error("link down")));
    EXPECT_EQ(hz.hz_launch(), "link down");
    EXPECT_EQ(s.shown, Strings{});
}

TEST_F(HorrorActionsTest, LaunchWithoutAnswerGivesTheTimeOutText) {
    // Checks the default on a fresh object, because hz gets a shorter wait two lines below.
    EXPECT_EQ(HorrorActions(s).launch_wait_s, 10.0);
    s.hold("horror.launch_game");
    hz.launch_wait_s = 0.05;
    EXPECT_EQ(hz.hz_launch(), "no answer within 0.05 s");
    // The late answer goes nowhere.
    s.complete<std::string>("horror.launch_game", "late");
    settle();
    EXPECT_EQ(s.shown, Strings{});
}

TEST_F(HorrorActionsTest, CancelResetAsksThenHandsOver) {
    const std::string q =
        "confirm|Cancel reset|Cancel the running SAVE ME countdown (the level stays as it is)?";
    s.answer<void>("horror.cancel_reset");
    // Taken in order: the first click is declined and sends nothing, the second is accepted.
    s.confirm_answers = {false, true};
    hz.hz_cancel_reset();
    EXPECT_EQ(s.called, Strings{});
    // Without a countdown in the snapshot it still asks; the controller then does nothing.
    hz.hz_cancel_reset();
    settle();
    EXPECT_EQ(s.called, Strings{"horror.cancel_reset"});
    EXPECT_EQ(s.shown, (Strings{q, q}));
    // Two copies of the text, one for each question, the declined one included.
    EXPECT_EQ(s.confirm_ok, Strings(2, "Cancel reset"));
}

}  // namespace
}  // namespace ostrel::qtui::actions
