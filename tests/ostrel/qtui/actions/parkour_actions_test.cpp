// The parkour actions: the look-up, the new run's question, the level parsing, Emergency Unstuck
// from a button and from the shortcut, the celebration test, the cancel and the SAVE ME window.

#include "ostrel/qtui/actions/parkour_actions.hpp"

#include <gtest/gtest.h>

#include <QApplication>

#include "blocks_parkour_fixture.hpp"
#include "ostrel/util/log.hpp"

namespace ostrel::testing {
namespace {

using qtui::actions::ParkourActions;

// The actions under test run against the base fixture's fake services: a test scripts how a named
// bridge operation answers, presses, and then reads the dialogs from s.shown and the operations
// from s.called.
class ParkourActionsTest : public ModeActionsTest {
protected:
    // One object serves the whole test, so what it recorded in s stays from step to step; that is
    // why the tests clear s.shown between steps but compare s.called as a running total.
    ParkourActions pk{s, host};
    // The mode alone does not mark parkour: Survival reports the same empty mode below, without
    // the second argument.
    void parkour() { report("", true); }
};

// Eight presses are made per case but five dialogs are expected: the shortcut's unstuck and the
// two settings pushes stay silent, while the celebration test answers through its callback.
TEST_F(ParkourActionsTest, WithoutAParkourControllerEveryButtonSaysWhy) {
    // Not ready, Survival, and a block controller: none offers the parkour operations. The answer is
    // why: the start-up's error, what the start-up waits for, or that it is still starting.
    struct Case {
        // None stands for no controller at all, an empty string for Survival.
        std::optional<std::string> mode;
        const char* snap;
        std::string why;
    };
    // The first three snapshots hold level 37, at which a new run would normally ask its question.
    // Getting the reason instead shows that the controller is checked before the level is looked
    // at.
    const Case cases[] = {
        {std::nullopt, R"({"parkour":{"level":37}})", "The app is still starting."},
        {"", R"({"parkour":{"level":37}})", "The app is still starting."},
        {"blocks", R"({"parkour":{"level":37}})", "The app is still starting."},
        {std::nullopt, R"({"error":"No Java found","ready":false})", "The app could not start: No Java found"},
        {std::nullopt, R"({"error":null,"ready":false,"waiting":"Prepare Parkour once to start."})",
         "Prepare Parkour once to start."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.snap);
        report(c.mode);
        set_snap(c.snap);
        s.shown.clear();
        pk.pk_new_run();
        pk.pk_goto("42");
        // Not a level, yet the answer is the reason and not the hint about 1 to 100: the
        // controller check comes before the parsing.
        pk.pk_goto("abc");
        pk.pk_unstuck("shortcut");  // from the shortcut nothing is visible
        pk.pk_safety_changed();
        pk.pk_victory_changed();
        pk.pk_cancel_reset();
        // Without an argument the press counts as coming from the button, so this one does show a
        // dialog.
        pk.pk_unstuck();
        EXPECT_EQ(s.shown, (std::vector<std::string>{"info|Start New Run|" + c.why, "info|Go to level|" + c.why,
                                                     "info|Go to level|" + c.why, "info|Cancel reset|" + c.why,
                                                     "info|Emergency Unstuck|" + c.why}));
        // The reason has to arrive during the call itself; nothing is pumped before the check.
        std::vector<std::string> done;
        pk.pk_test_celebration([&done](const std::string& t) { done.push_back(t); });
        EXPECT_EQ(done, std::vector<std::string>{c.why});
    }
    // Never cleared in the loop, so this covers the presses of all five cases.
    EXPECT_TRUE(s.called.empty());
}

TEST_F(ParkourActionsTest, NewRunAsksOnlyPastLevelOne) {
    parkour();
    // Holding the operation leaves the job unanswered until complete() is called, which gives the
    // test a time in which the run counts as busy.
    s.hold("parkour.new_run");
    // Before any snapshot, and at level 1: no question, the job at once.
    const std::string started = "info|Start New Run|A new run started at Level 1.";
    pk.pk_new_run();
    EXPECT_TRUE(s.shown.empty());
    EXPECT_EQ(s.called, std::vector<std::string>{"parkour.new_run"});
    EXPECT_TRUE(s.jobs().job_running("pk-run"));
    // A second press while the first runs starts nothing and says so.
    pk.pk_new_run();
    EXPECT_EQ(s.shown, std::vector<std::string>{"info|Start New Run|The new run is still being started\u2026"});
    EXPECT_EQ(s.called.size(), 1u);
    s.shown.clear();
    // The answer reaches the action through the event loop, so pump() has to come between
    // completing the job and checking the dialog.
    s.complete<std::string>("parkour.new_run", "");
    pump();
    // An empty answer is success, said also when the level shown stays 1.
    EXPECT_EQ(s.shown, std::vector<std::string>{started});
    s.shown.clear();
    set_snap(R"({"parkour":{"level":1}})");
    pk.pk_new_run();
    EXPECT_TRUE(s.shown.empty());
    EXPECT_EQ(s.called.size(), 2u);
    // The hold from the start of the test still applies, so the second job needs its own
    // completion.
    s.complete<std::string>("parkour.new_run", "");
    pump();
    EXPECT_EQ(s.shown, std::vector<std::string>{started});
    s.shown.clear();

    // At level 37: the question; a refusal starts nothing.
    set_snap(R"({"parkour":{"level":37}})");
    // No confirm answer is scripted here, which the fake treats as a refusal: the number of calls
    // stays at 2.
    pk.pk_new_run();
    EXPECT_EQ(s.shown,
              std::vector<std::string>{"confirm|Start New Run|Start a new run at Level 1? The current run "
                                       "(Level 37) ends. Gifts, sounds and settings stay."});
    EXPECT_EQ(s.confirm_ok, std::vector<std::string>{"Start New Run"});
    EXPECT_EQ(s.called.size(), 2u);

    // Confirmed: the job runs, and its refusal shows in the error dialog.
    s.shown.clear();
    s.confirm_answers = {true};
    // Replaces the hold, so the third job answers by itself with a refusal text.
    s.answer<std::string>("parkour.new_run",
                          std::string("No player online: join localhost in Minecraft first."));
    pk.pk_new_run();
    pump();
    // The last entry is read because the question was recorded before it.
    EXPECT_EQ(s.shown.back(), "error|Start New Run|No player online: join localhost in Minecraft first.");
    EXPECT_EQ(s.called.size(), 3u);
}

// The parser is checked on its own first, then the button that uses it, so a failure shows which
// of the two is wrong.
TEST_F(ParkourActionsTest, GoToLevelAcceptsOnlyWholeLevelsFromOneToHundred) {
    struct Case {
        const char* text;
        std::optional<int> level;
    };
    // Outer white space, a plus sign and leading zeros are accepted ("007" gives 7). A fraction,
    // an exponent or a blank between digits gives no level, and so does a number too large for an
    // int: it must not wrap into the range.
    for (const Case& c :
         {Case{" 42 ", 42}, Case{"1", 1}, Case{"100", 100}, Case{"\t7\n", 7}, Case{"+5", 5}, Case{"007", 7},
          Case{"0", {}}, Case{"101", {}}, Case{"-3", {}}, Case{"4.5", {}}, Case{"", {}}, Case{"   ", {}},
          Case{"abc", {}}, Case{"4 2", {}}, Case{"1e2", {}}, Case{"99999999999999999999", {}}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(qtui::actions::parse_level(c.text), c.level);
    }

    parkour();
    s.answer<std::string>("parkour.set_level", std::string(""));
    // Each bad text costs one hint and no call, hence five equal dialogs.
    for (const char* bad : {"0", "101", "4.5", "", "abc"}) pk.pk_goto(bad);
    EXPECT_TRUE(s.called.empty());
    EXPECT_EQ(s.shown, std::vector<std::string>(5, "info|Go to level|Enter a level from 1 to 100."));
    s.shown.clear();
    pk.pk_goto(" 42 ");
    pump();
    EXPECT_EQ(s.called, std::vector<std::string>{"parkour.set_level"});
    // Unlike a new run, a level change that succeeds says nothing.
    EXPECT_TRUE(s.shown.empty());
    // A refusal, and the 20 s time-out, in the error dialog titled "Go to level".
    s.hold("parkour.set_level");
    pk.pk_goto("100");
    pk.pk_goto("99");  // busy: ignored
    // One call from the accepted 42 and one from 100; the 99 neither starts a job nor replaces the
    // one that runs.
    EXPECT_EQ(s.called.size(), 2u);
    ASSERT_FALSE(s.scheduler_fake().calls.empty());
    EXPECT_EQ(s.scheduler_fake().calls.back().ms, 20000);
    // Runs the recorded time-outs at once, so the test does not wait the 20 s.
    s.scheduler_fake().fire_all();
    EXPECT_EQ(s.shown, std::vector<std::string>{"error|Go to level|no answer within 20 s"});
}

// The same outcome is reported in two ways: a button press shows it in a dialog, a shortcut press
// writes it to the log. Success is silent for both.
TEST_F(ParkourActionsTest, EmergencyUnstuckAnswersByItsSource) {
    parkour();
    log::Capture cap;
    struct Case {
        const char* source;
        const char* answer;  // null: no answer within 10 s
        std::vector<std::string> shown;
        std::vector<std::string> logged;
    };
    // The job's own time-out text ends up in the brackets of the sentence that is shown or logged.
    const std::string late = "No answer from the Parkour server (no answer within 10 s).";
    const std::vector<Case> cases = {
        {"button", "", {}, {}},
        {"shortcut", "", {}, {}},
        {"button", "Just done: wait a moment.", {"info|Emergency Unstuck|Just done: wait a moment."}, {}},
        {"shortcut",
         "Just done: wait a moment.",
         {},
         {"Emergency Unstuck shortcut: Just done: wait a moment."}},
        {"button", nullptr, {"info|Emergency Unstuck|" + late}, {}},
        {"shortcut", nullptr, {}, {"Emergency Unstuck shortcut: " + late}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " " + (c.answer ? c.answer : "(late)"));
        // Each case gets its own services, so its lists start empty and a job left from the case
        // before cannot make the first press count as busy.
        FakeWindowServices f;
        f.controller = qtui::ControllerInfo{"", true};
        if (c.answer)
            f.answer<std::string>("parkour.unstuck", std::string(c.answer));
        else
            f.hold("parkour.unstuck");
        ParkourActions a(f, host);
        cap.clear();
        a.pk_unstuck(c.source);
        a.pk_unstuck(c.source);  // while the job runs: ignored without a sign
        pump();
        if (!c.answer) {
            // While the job waits nothing may be said, not even about the second press.
            EXPECT_TRUE(f.shown.empty());
            // A single time-out for two presses: the ignored one arms none.
            ASSERT_EQ(f.scheduler_fake().calls.size(), 1u);
            EXPECT_EQ(f.scheduler_fake().calls[0].ms, 10000);
            f.scheduler_fake().fire_all();
        }
        EXPECT_EQ(f.called, std::vector<std::string>{"parkour.unstuck"});
        EXPECT_EQ(f.shown, c.shown);
        std::vector<std::string> logged;
        // Records are picked by logger name and unformatted text, so other lines captured during
        // the press do not count; message() then gives the text with its argument filled in.
        for (const auto& r : cap.records())
            if (r.name == "gui" && r.fmt == "Emergency Unstuck shortcut: %s") {
                EXPECT_EQ(r.level, log::Level::INFO);
                logged.push_back(r.message());
            }
        EXPECT_EQ(logged, c.logged);
    }
}

// Every outcome goes to the callback of the press it belongs to, and none to a dialog.
TEST_F(ParkourActionsTest, CelebrationTestReportsThroughDone) {
    parkour();
    s.hold("parkour.test_celebration");
    std::vector<std::string> first, second;
    pk.pk_test_celebration([&first](const std::string& t) { first.push_back(t); });
    pk.pk_test_celebration([&second](const std::string& t) { second.push_back(t); });
    // The busy text comes at once and to the second callback, while the first still waits for its
    // own answer.
    EXPECT_EQ(second, std::vector<std::string>{"The celebration test is still running\u2026"});
    EXPECT_TRUE(first.empty());
    s.complete<std::string>("parkour.test_celebration", std::string("The celebration is already playing."));
    pump();
    EXPECT_EQ(first, std::vector<std::string>{"The celebration is already playing."});
    // The time-out of 10 s.
    s.hold("parkour.test_celebration");
    // The completed job has freed the action, so this press starts a new one instead of getting
    // the busy text.
    pk.pk_test_celebration([&first](const std::string& t) { first.push_back(t); });
    EXPECT_EQ(s.scheduler_fake().calls.back().ms, 10000);
    s.scheduler_fake().fire_all();
    EXPECT_EQ(first.back(), "No answer from the Parkour server (no answer within 10 s).");
    EXPECT_TRUE(s.shown.empty());
}

TEST_F(ParkourActionsTest, PushesAndTheCancelGoToTheLoopWithoutAWait) {
    parkour();
    for (const char* name : {"parkour.push_safety", "parkour.push_victory", "parkour.cancel_reset"})
        s.answer<void>(name);
    pk.pk_safety_changed();
    pk.pk_victory_changed();
    pk.pk_cancel_reset();  // refused
    EXPECT_EQ(s.shown,
              std::vector<std::string>{"confirm|Cancel reset|Cancel the running SAVE ME countdown (and "
                                       "any the level stays as it is)?"});
    EXPECT_EQ(s.confirm_ok, std::vector<std::string>{"Cancel reset"});
    s.confirm_answers = {true};
    pk.pk_cancel_reset();
    // The cancel was pressed twice but is listed once, since the refused question hands nothing
    // over. No pump() is needed: the calls are recorded during the presses.
    EXPECT_EQ(s.called, (std::vector<std::string>{"parkour.push_safety", "parkour.push_victory",
                                                  "parkour.cancel_reset"}));
    EXPECT_EQ(s.jobs().size(), 0u) << "no keyed job, no time-out";
}

TEST_F(ParkourActionsTest, SaveMeWindowOnceWithTheFirstPresentSummary) {
    struct Case {
        const char* snap;
        const char* want;
    };
    // An empty or null summary counts as missing, so with "parkour":{} the horror summary
    // {"level":9} is used. A blocks summary is not considered, and with nothing to use the window
    // gets an empty object.
    for (const Case& c : {Case{R"({"parkour":{"level":3},"horror":{"level":9}})", R"({"level":3})"},
                          Case{R"({"parkour":{},"horror":{"level":9}})", R"({"level":9})"},
                          Case{R"({"parkour":null,"playrooms":{"balls":4}})", R"({"balls":4})"},
                          Case{R"({"blocks":{"remaining":5}})", "{}"}, Case{"{}", "{}"}}) {
        SCOPED_TRACE(c.snap);
        set_snap(c.snap);
        auto* w = window("saveme");
        // Hidden first, so that being visible below proves that this press showed it.
        if (w) w->hide();
        pk.pk_overlay();
        w = window("saveme");
        ASSERT_TRUE(w);
        EXPECT_EQ(w->states.back(), Json::parse(c.want));
        EXPECT_TRUE(w->isVisible());
    }
    // Five rounds, one window: hiding it does not make the next press build another.
    EXPECT_EQ(factory.made["saveme"], 1);
    EXPECT_EQ(overlays.size(), 1u);

    // Restyle: a repaint request for every open window; none open is no failure.
    ParkourActions with_windows(s, {overlays, factory, owner});
    // An empty list of its own gives the action no window to repaint; the call just has to return.
    qtui::shell::Overlays empty;
    ParkourActions nothing(s, {empty, factory, owner});
    nothing.pk_overlay_restyle();
    auto* w = window("saveme");
    // Paints still pending from showing the window must be done before the count is taken, or they
    // would pass for the restyle's.
    pump();
    const int before = w->paints;
    with_windows.pk_overlay_restyle();
    pump();
    EXPECT_GT(w->paints, before);
}

}  // namespace
}  // namespace ostrel::testing
