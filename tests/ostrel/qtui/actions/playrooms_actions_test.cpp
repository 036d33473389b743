/*
 * Drives the Playrooms actions without a game: each test scripts what the named bridge operations
 * answer, presses the actions, and compares the dialogs, the calls and the "gui" log lines. The
 * snapshot supplies the connection and the game folder, the configuration the settings of the gift
 * actions. An operation has to be scripted before the press that uses it, and settle() has to run
 * before a job's result can be checked. Time-outs of queued jobs are fired by hand through the
 * fake scheduler. Where the arguments matter, a wrapper in pr.ops notes them and passes the call
 * on to the real operation, so the call list stays complete.
 */
#include "ostrel/qtui/actions/playrooms_actions.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ostrel/ops/playrooms.hpp"
#include "outside_games_fixture.hpp"

namespace ostrel::qtui::actions {
namespace {

using Strings = std::vector<std::string>;

// The ball-notifications window's double.
class FakeNotes : public shell::StreamWindow, public shell::NotesPush, public shell::Restylable {
public:
    using StreamWindow::StreamWindow;
    // Keeps every summary instead of the last, so a test can count how often the window was given
    // one.
    void update_state(const Json& summary) override { states.push_back(summary); }
    void push(const std::string& text, const std::string& color) override {
        lines.push_back(text + " " + color);
    }
    void restyle() override { ++restyles; }
    std::vector<Json> states;
    Strings lines;
    int restyles = 0;
};

// Notes every kind asked for, also the ones it refuses, and keeps the windows it made so that a
// test can look into them.
class NotesFactory : public shell::StreamWindowFactory {
public:
    shell::StreamWindow* make(const std::string& kind, QWidget* owner, WindowServices&) override {
        kinds.push_back(kind);
        // Null means that there is no window of this kind.
        if (kind != shell::BALL_NOTES) return nullptr;
        // The owner is the Qt parent and deletes the window; Qt::Window keeps it a top-level
        // window all the same.
        made.push_back(new FakeNotes(owner, Qt::Window));
        return made.back();
    }
    Strings kinds;
    // Guarded pointers, because the factory does not own the windows: an entry turns null when its
    // window is deleted.
    std::vector<QPointer<FakeNotes>> made;
};

// The arguments of one gift test. The settings are held by value, so they show what was passed at
// the time of the press.
struct GiftTest {
    std::string label;
    std::string action;
    Json settings;
};

// Starts each test from a connected game with a known folder and a full set of gift actions; a
// test then changes just the part it is about.
class PlayroomsActionsTest : public testing::OutsideGamesTest {
protected:
    void SetUp() override {
        OutsideGamesTest::SetUp();
        report("playrooms");
        set_snap(R"({"playrooms": {"connected": true, "game_dir": "/games/Playrooms"}})");
        // The counts 100 and 250 differ from the 500 that the test buttons use, so a test can tell
        // the configured number from the tested one.
        set_cfg(R"({
            "playrooms": {"monsters": true},
            "follow": {"action": "pr_add_balls", "qty": 1},
            "actions": {
                "pr_add_balls": {"type": "playrooms", "op": "add", "n": 100},
                "pr_remove_balls": {"type": "playrooms", "op": "remove", "n": 250},
                "pr_reset": {"type": "playrooms", "op": "reset", "hold": 3},
                "pr_save": {"type": "playrooms", "op": "save"},
                "pr_instant_reset": {"type": "playrooms", "op": "instant_reset"}
            }})");
        // A fixed path that the install test can expect as the second argument.
        pr.backups = "/velmora/backups";
        // The wrapper returns the real operation, so the services still record
        // "playrooms.test_gift" and give the scripted answer.
        pr.ops.test_gift = [this](const std::string& label, const std::string& action, const Json& settings) {
            gift_tests.push_back({label, action, settings});
            return ops::playrooms::test_gift(label, action, settings);
        };
        // Keeps the flag, which the recorded operation name does not tell: true for a new run,
        // false to continue.
        pr.ops.start_run = [this](bool fresh) {
            runs.push_back(fresh);
            return ops::playrooms::start_run(fresh);
        };
    }

    // The host is built from the list, the factory and the owner, and the actions from the host.
    // Members are initialised in the order they are declared, so these have to stay in this order.
    shell::Overlays overlays;
    NotesFactory factory;
    // Deleted with the other top-level widgets by the tear-down, its stream windows with it.
    QWidget* owner = new QWidget;
    shell::StreamWindowHost host{overlays, factory, owner};
    PlayroomsActions pr{s, host};
    std::vector<GiftTest> gift_tests;
    std::vector<bool> runs;
};

TEST_F(PlayroomsActionsTest, WithoutPlayroomsControllerTheButtonsSayWhy) {
    // Each button answers why (the start-up's error, what it waits for, or that it is still
    // starting) and asks nothing; the follow-ups of a settings change stay silent.
    for (const testing::EngineAbsent& c : testing::engine_absent_cases(
             R"({"playrooms": {"connected": true, "game_dir": "/games/Playrooms"}})", "horror")) {
        SCOPED_TRACE(c.snap);
        report(c.mode);
        set_snap(c.snap);
        s.shown.clear();
        // A yes lies ready for any question, so an empty call list at the end cannot be put down
        // to a refused one.
        s.confirm_answers = {true, true, true};
        // Launch hands its text back to the caller, which is why it has no entry in the dialogs
        // below.
        EXPECT_EQ(pr.pr_launch(), c.why);
        pr.pr_start_run(true);
        pr.pr_start_run(false);
        pr.pr_cancel_reset();
        pr.pr_test("add");
        pr.pr_test_follow();
        pr.pr_game_preview("+500 BALLS", true);
        // This and the restyle follow a settings change rather than a press for the engine, so
        // they add no dialog.
        pr.pr_refresh_game();
        pr.pr_notes_restyle();
        EXPECT_EQ(s.shown, (Strings{"info|Start New Run|" + c.why, "info|Continue run|" + c.why,
                                    "info|Cancel reset|" + c.why, "info|Test|" + c.why,
                                    "info|Test follow|" + c.why, "info|Preview|" + c.why}));
    }
    settle();
    EXPECT_EQ(s.called, Strings{});
    // A press that was turned away uses up no job number.
    EXPECT_EQ(pr._pr_test_n, 0);
}

// Launch waits for its answer inside the call, so there is no settle() before the result is
// compared.
TEST_F(PlayroomsActionsTest, LaunchAnswersItsTextOrTheFailure) {
    s.answer<std::string>("playrooms.launch_game", "");
    EXPECT_EQ(pr.pr_launch(), "");
    s.answer<std::string>("playrooms.launch_game", "Playrooms is already running and connected.");
    EXPECT_EQ(pr.pr_launch(), "Playrooms is already running and connected.");
    // Read from a fresh object, since the shared one gets a shorter wait below.
    EXPECT_EQ(PlayroomsActions(s, host).launch_wait_s, 10.0);
    s.hold("playrooms.launch_game");
    // This wait runs in real time and not on the fake scheduler, so it is cut from 10 s to 0.05 s;
    // the message names the value in force.
    pr.launch_wait_s = 0.05;
    EXPECT_EQ(pr.pr_launch(), "no answer within 0.05 s");
    EXPECT_EQ(s.shown, Strings{});
}

TEST_F(PlayroomsActionsTest, StartRun) {
    // The part that is the same for both monsters settings; the ending is added where the dialogs
    // are compared.
    const std::string question =
        "confirm|Start New Run|Start a new Playrooms Velmora run in Slot 3? The current Slot 3 run ends "
        "(balls, "
        "pits and money start over). Your own saves in slots 1 and 2 are not touched.\n\nMonsters: ";
    // Not connected: the hint, whatever was pressed.
    set_snap(R"({"playrooms": {"connected": false}})");
    // A summary that says not connected and a missing summary lead to the same hint, for a new run
    // as for continuing.
    pr.pr_start_run(true);
    set_snap(R"({})");
    pr.pr_start_run(false);
    EXPECT_EQ(s.shown, (Strings{"info|Playrooms|Playrooms is not running yet. Click Launch game first.",
                                "info|Playrooms|Playrooms is not running yet. Click Launch game first."}));
    EXPECT_EQ(s.called, Strings{});

    // Continue never asks; a new run asks with the monsters setting (missing counts as on).
    set_snap(R"({"playrooms": {"connected": true}})");
    s.shown.clear();
    s.answer<std::string>("playrooms.start_run", "");
    pr.pr_start_run(false);
    settle();
    set_cfg(R"({"playrooms": {"monsters": false}})");
    // Yes to the question with the monsters off, then no to the one with the setting missing. Both
    // questions are shown, but the second starts nothing.
    s.confirm_answers = {true};
    pr.pr_start_run(true);
    settle();
    set_cfg(R"({})");
    s.confirm_answers = {false};
    pr.pr_start_run(true);
    // Continue gave false and the confirmed new run true; the refused one never reached the
    // operation.
    EXPECT_EQ(runs, (std::vector<bool>{false, true}));
    // Two questions and nothing else: continuing asked none, and an empty answer from a started
    // run is not announced.
    EXPECT_EQ(s.shown, (Strings{question + "off (Cozy).", question + "on (they can't end the run)."}));
    EXPECT_EQ(s.confirm_ok, Strings(2, "Start New Run"));

    // A refused run shows in the error dialog.
    s.shown.clear();
    // Text in the answer means refused. It is shown under the title "Playrooms Velmora", not under
    // that of the button.
    s.answer<std::string>("playrooms.start_run", "The game refused: no save slot");
    pr.pr_start_run(false);
    settle();
    EXPECT_EQ(s.shown, Strings{"error|Playrooms Velmora|The game refused: no save slot"});
}

// Gift tests may overlap, unlike the run and mod actions: a counter gives every press its own job
// key, so a quick second press is not dropped as busy.
TEST_F(PlayroomsActionsTest, TestPressesEachTakeTheirOwnKey) {
    s.hold("playrooms.test_gift");
    s.hold("playrooms.follow_test");
    pr.pr_test("add");
    pr.pr_test("add");
    pr.pr_test("add");
    // Shares the counter with the gift tests, which makes this fourth press "pr-test-4".
    pr.pr_test_follow();
    EXPECT_EQ(s.called, (Strings{"playrooms.test_gift", "playrooms.test_gift", "playrooms.test_gift",
                                 "playrooms.follow_test"}));
    for (const char* key : {"pr-test-1", "pr-test-2", "pr-test-3", "pr-test-4"})
        EXPECT_TRUE(s.jobs().job_running(key)) << key;
    // Their time-out is 10 s.
    s.scheduler_fake().fire_all();
    settle();
    // One message per press, each under the title of the button that was used, in an info dialog
    // and not an error.
    EXPECT_EQ(s.shown,
              (Strings{"info|Test|no answer within 10 s", "info|Test|no answer within 10 s",
                       "info|Test|no answer within 10 s", "info|Test follow|no answer within 10 s"}));
}

// The settings handed to a test come from the configuration, but with a count of 500 for adding
// and removing; that change must not find its way back into the configuration.
TEST_F(PlayroomsActionsTest, TestsCarryACopyOfTheirSettings) {
    s.answer<std::string>("playrooms.test_gift", "");
    for (const char* kind : {"add", "remove", "reset", "save", "instant"}) pr.pr_test(kind);
    settle();
    ASSERT_EQ(gift_tests.size(), 5u);
    // Refers into the current configuration, which is not replaced before the end of the test.
    const Json& actions = (*s.cfg)["actions"];
    // In the order of the presses. The last three expect the configured settings unchanged, so the
    // reset keeps its "hold" of 3. The kind "instant" stands for the action "pr_instant_reset".
    const struct {
        const char* label;
        const char* action;
        Json settings;
    } want[] = {
        {"ADD BALLS 500", "pr_add_balls", Json::parse(R"({"type": "playrooms", "op": "add", "n": 500})")},
        {"REMOVE BALLS 500", "pr_remove_balls",
         Json::parse(R"({"type": "playrooms", "op": "remove", "n": 500})")},
        {"RESET", "pr_reset", actions["pr_reset"]},
        {"SAVE RESET", "pr_save", actions["pr_save"]},
        {"INSTANT RESET", "pr_instant_reset", actions["pr_instant_reset"]},
    };
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(gift_tests[i].label, want[i].label);
        EXPECT_EQ(gift_tests[i].action, want[i].action);
        EXPECT_EQ(gift_tests[i].settings, want[i].settings) << want[i].label;
    }
    // The configuration keeps its own counts.
    EXPECT_EQ(actions["pr_add_balls"]["n"], 100);
    // Still 250 after a test with 500: the number was changed in a copy.
    EXPECT_EQ(actions["pr_remove_balls"]["n"], 250);
    EXPECT_EQ(s.shown, Strings{});
}

TEST_F(PlayroomsActionsTest, RefusedTestsAndPreviewsShowTheirReason) {
    s.answer<std::string>("playrooms.test_gift", "Gifts are paused. Click 'Resume gifts' first.");
    s.answer<std::string>(
        "playrooms.follow_test",
        "No Playrooms Velmora run is being played. Click Start New Run (or Continue run) on the "
        "Dashboard.");
    s.answer<std::string>("playrooms.notify_preview", "Playrooms is not running.");
    pr.pr_test("reset");
    pr.pr_test_follow();
    pr.pr_game_preview("+500 BALLS", true);
    settle();
    EXPECT_EQ(s.shown,
              (Strings{"info|Test|Gifts are paused. Click 'Resume gifts' first.",
                       "info|Test follow|No Playrooms Velmora run is being played. Click Start New Run (or "
                       "Continue run) on the Dashboard.",
                       "info|Preview|Playrooms is not running."}));
    // Previews count on their own and take no number from the tests.
    EXPECT_EQ(pr._pr_prev_n, 1);
}

TEST_F(PlayroomsActionsTest, TestFollowWithoutAFollowActionOnlyHints) {
    // No follow section, no action in it and an empty action are treated alike.
    for (const char* cfg : {R"({})", R"({"follow": {}})", R"({"follow": {"action": ""}})"}) {
        set_cfg(cfg);
        pr.pr_test_follow();
    }
    const std::string hint = "info|Test follow|Choose what a follow does and click Save first.";
    EXPECT_EQ(s.shown, (Strings{hint, hint, hint}));
    EXPECT_EQ(s.called, Strings{});
    // The hint comes before a job number is taken.
    EXPECT_EQ(pr._pr_test_n, 0);
}

TEST_F(PlayroomsActionsTest, CancelResetAsksThenHandsOver) {
    const std::string q =
        "confirm|Cancel reset|Cancel the running SAVE ME countdown (the run stays as it is)?";
    s.answer<void>("playrooms.cancel_reset");
    // No first, then yes: the question is asked both times, but the operation is called once.
    s.confirm_answers = {false, true};
    pr.pr_cancel_reset();
    pr.pr_cancel_reset();
    settle();
    EXPECT_EQ(s.called, Strings{"playrooms.cancel_reset"});
    EXPECT_EQ(s.shown, (Strings{q, q}));
}

// One window serves the button and the previews. The button shows or hides it, while a preview
// opens it if needed and adds a line.
TEST_F(PlayroomsActionsTest, NotesWindowIsMadeOnceAndGetsTheSummary) {
    s.answer<void>("playrooms.push_notify_style");
    pr.pr_notes_window();
    pr.pr_notes_preview("+500 BALLS", "#FF3B3B");
    pr.pr_notes_preview("-500 BALLS", "#3B82F6");
    ASSERT_EQ(factory.made.size(), 1u);
    EXPECT_EQ(factory.kinds, Strings{shell::BALL_NOTES});
    FakeNotes& notes = *factory.made[0];
    ASSERT_EQ(overlays.size(), 1u);
    EXPECT_EQ(overlays[0].first, "ballnotes");
    // The double has several base classes, so the cast picks the StreamWindow part, which is what
    // the list holds.
    EXPECT_EQ(overlays[0].second.data(), static_cast<shell::StreamWindow*>(&notes));
    EXPECT_TRUE(notes.isVisible());
    // Opening the window and each of the two previews hand over the summary once.
    ASSERT_EQ(notes.states.size(), 3u);
    EXPECT_EQ(notes.states[0], (*s.snap)["playrooms"]);
    EXPECT_EQ(notes.lines, (Strings{"+500 BALLS #FF3B3B", "-500 BALLS #3B82F6"}));

    // Restyle: the window, then the game's look while the controller runs.
    pr.pr_notes_restyle();
    // Without a controller the second restyle still reaches the window but not the game: two
    // restyles, one push.
    s.controller.reset();
    pr.pr_notes_restyle();
    EXPECT_EQ(notes.restyles, 2);
    EXPECT_EQ(s.called, Strings{"playrooms.push_notify_style"});

    // Without a Playrooms summary the window gets an empty one; it works without a controller.
    set_snap(R"({})");
    // The window is open at this point, so this press hides it and the next one shows it again.
    pr.pr_notes_window();
    EXPECT_FALSE(notes.isVisible()) << "the control that opened it closes it";
    pr.pr_notes_window();
    EXPECT_TRUE(notes.isVisible());
    // An empty object and not null, so the window can look up its keys as usual.
    EXPECT_EQ(notes.states.back(), Json::object());
    EXPECT_EQ(factory.made.size(), 1u);
}

TEST_F(PlayroomsActionsTest, NotesWithoutWindowsMakeNone) {
    // Held in a variable for the whole test, because the host gets a reference to the factory and
    // does not keep it alive.
    const std::shared_ptr<shell::StreamWindowFactory> none = shell::no_stream_windows();
    PlayroomsActions bare(s, {overlays, *none, owner});
    s.answer<void>("playrooms.push_notify_style");
    bare.pr_notes_window();
    bare.pr_notes_preview("+500 BALLS", "#FF3B3B");
    bare.pr_notes_restyle();
    // A factory that makes nothing must leave no empty entry in the list.
    EXPECT_TRUE(overlays.empty());
    // The game's look still goes out.
    EXPECT_EQ(s.called, Strings{"playrooms.push_notify_style"});
}

// --- the mod ------------------------------------------------------------------------------------

TEST_F(PlayroomsActionsTest, ModActionsWithoutGameFolder) {
    // No summary, a summary without a folder and an empty folder all count as not found.
    for (const char* snap :
         {R"({})", R"({"playrooms": {"connected": true}})", R"({"playrooms": {"game_dir": ""}})"}) {
        set_snap(snap);
        pr.pr_install_mod();
        pr.pr_toggle_mod();
        pr.pr_uninstall_mod();
    }
    const std::string nf =
        "error|Install mod|Playrooms was not found. Install it through Steam (or choose its folder).";
    // One message per round, from the install button. Switching and uninstalling do nothing
    // visible when there is no folder.
    EXPECT_EQ(s.shown, (Strings{nf, nf, nf}));
    // Without a folder not even the check for a running game is made.
    EXPECT_EQ(s.called, Strings{});
}

TEST_F(PlayroomsActionsTest, ModActionsRefuseWhileTheGameRuns) {
    // Any number other than 0 means that the game runs; the tests that go further answer 0.
    s.answer<long long>("playrooms.game_running", 4242LL);
    pr.pr_install_mod();
    settle();
    pr.pr_toggle_mod();
    settle();
    pr.pr_uninstall_mod();
    settle();
    EXPECT_EQ(s.shown, (Strings{"error|Install mod|Close Playrooms first, then install the mod.",
                                "error|Playrooms mod|Close Playrooms first.",
                                "error|Uninstall mod|Close Playrooms first."}));
    // Each action stops after this check: no status is read and no question asked.
    EXPECT_EQ(s.called, Strings(3, "playrooms.game_running"));
}

// The question is put together from the mod's status: a missing loader adds the download note,
// other plugins add their names joined with commas ("A, B").
TEST_F(PlayroomsActionsTest, InstallQuestionNamesLoaderAndOtherMods) {
    const std::string head =
        "confirm|Install mod|Install the Velmora mod into\n/games/Playrooms?\n\nYour Playrooms saves are "
        "backed up "
        "first (to the Velmora backups folder).";
    s.answer<long long>("playrooms.game_running", 0LL);
    const struct {
        const char* status;
        std::string host;  // the build's loader host
        std::string shown;
    } cases[] = {
        {R"({"loader": true, "other_plugins": []})", "builds.bepinex.dev", head},
        {R"({"loader": false, "other_plugins": ["A", "B"]})", "builds.bepinex.dev",
         head + "\n\nBepInEx 6 (the free, open-source mod loader for Unity games) is not installed yet: it "
                "will be "
                "downloaded from builds.bepinex.dev (about 34 MB).\n\nOther mods found (kept as they are): "
                "A, B."},
        // A build that names no download source says nothing of a download.
        {R"({"loader": false, "other_plugins": []})", "", head},
    };
    // Checked before the loop overwrites it: the default comes from the build and is empty when
    // the build has no source.
    EXPECT_EQ(pr.loader_host,
              ostrel::playrooms::has_loader_source() ? std::string(ostrel::playrooms::loader_host()) : "");
    for (const auto& c : cases) {
        s.shown.clear();
        pr.loader_host = c.host;
        s.answer<Json>("playrooms.mod_status", Json::parse(c.status));
        // A refusal ends each round at the question, so no install operation has to be scripted.
        s.confirm_answers = {false};
        pr.pr_install_mod();
        settle();
        EXPECT_EQ(s.shown, Strings{c.shown});
    }
    // For every round the running check comes first and the status second, because the question
    // needs both.
    EXPECT_EQ(s.called, (Strings{"playrooms.game_running", "playrooms.mod_status", "playrooms.game_running",
                                 "playrooms.mod_status", "playrooms.game_running", "playrooms.mod_status"}));
    EXPECT_EQ(s.confirm_ok, Strings(3, "Install"));
}

TEST_F(PlayroomsActionsTest, InstallReportIsLoggedAndShown) {
    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> installs;
    // Takes the place of the default operation to note the folder and the backup path, then passes
    // the call on.
    pr.ops.install_mod = [&](const std::filesystem::path& dir, const std::filesystem::path& backups) {
        installs.emplace_back(dir, backups);
        return ops::playrooms::install_mod(dir, backups);
    };
    s.answer<long long>("playrooms.game_running", 0LL);
    // The status may leave out the list of other plugins.
    s.answer<Json>("playrooms.mod_status", Json::parse(R"({"loader": true})"));
    s.answer<std::string>("playrooms.install_mod", "Saves backed up to X\nVelmora mod installed: Y");
    s.answer<void>("playrooms.refresh_game");
    s.confirm_answers = {true};
    pr.pr_install_mod();
    settle();
    ASSERT_EQ(installs.size(), 1u);
    EXPECT_EQ(installs[0].first, "/games/Playrooms");
    EXPECT_EQ(installs[0].second, "/velmora/backups");
    // A report of several lines becomes one log line, its line breaks turned into " | "; the
    // dialog keeps them.
    EXPECT_EQ(gui->lines(), Strings{"Playrooms mod: Saves backed up to X | Velmora mod installed: Y"});
    // The question is the first entry and the report the second.
    ASSERT_EQ(s.shown.size(), 2u);
    EXPECT_EQ(
        s.shown[1],
        "info|Install mod|Saves backed up to X\nVelmora mod installed: Y\n\nNow click Launch game on the "
        "Dashboard.");
    // The controller looks the folder up anew.
    EXPECT_EQ(s.called.back(), "playrooms.refresh_game");
}

TEST_F(PlayroomsActionsTest, FailedOrLateInstallShowsWhy) {
    s.answer<long long>("playrooms.game_running", 0LL);
    s.answer<Json>("playrooms.mod_status", Json::parse(R"({"loader": true})"));
    // Here the operation ends with an exception, whose text is put behind "Could not install the
    // mod: ". The held job further down gets the same wording with the time-out's text.
    s.fail<std::string>("playrooms.install_mod",
                        std::make_exception_ptr(std::runtime_error("unsafe path in the BepInEx download")));
    // One yes for each of the two installs.
    s.confirm_answers = {true, true};
    pr.pr_install_mod();
    settle();
    s.hold("playrooms.install_mod");
    pr.pr_install_mod();
    settle();
    // Fires the 300 s time-out of the held install without waiting for it.
    s.scheduler_fake().fire_all();
    settle();
    // Question and error for each press, so the errors stand at 1 and 3.
    ASSERT_EQ(s.shown.size(), 4u);
    EXPECT_EQ(s.shown[1], "error|Install mod|Could not install the mod: unsafe path in the BepInEx download");
    EXPECT_EQ(s.shown[3], "error|Install mod|Could not install the mod: no answer within 300 s");
    // A failed install leaves no report in the log.
    EXPECT_EQ(gui->lines(), Strings{});
}

TEST_F(PlayroomsActionsTest, SecondModPressWhileOneRunsStartsNothing) {
    s.hold("playrooms.game_running");
    pr.pr_install_mod();
    pr.pr_install_mod();
    pr.pr_toggle_mod();
    pr.pr_toggle_mod();
    pr.pr_uninstall_mod();
    pr.pr_uninstall_mod();
    // One call for each action: a second press is ignored while the same action runs, but the
    // three actions do not block each other.
    EXPECT_EQ(s.called, Strings(3, "playrooms.game_running"));
}

TEST_F(PlayroomsActionsTest, ModCheckFailureShowsInTheActionsDialog) {
    // The check itself fails, which is neither running nor not running. Each action stops there
    // and shows the exception's text under its own title.
    s.fail<long long>("playrooms.game_running",
                      std::make_exception_ptr(std::runtime_error("no process list")));
    pr.pr_install_mod();
    pr.pr_toggle_mod();
    pr.pr_uninstall_mod();
    settle();
    EXPECT_EQ(s.shown, (Strings{"error|Install mod|no process list", "error|Playrooms mod|no process list",
                                "error|Uninstall mod|no process list"}));
}

// Switching reads the present state and asks for the opposite, so the faked status has to follow
// each change for the second press to go the other way.
TEST_F(PlayroomsActionsTest, SwitchTwiceReturnsToTheFirstState) {
    bool enabled = true;
    // The scripted answer holds the value of enabled at the time of the call, so it has to be
    // scripted anew whenever enabled changes.
    auto script_status = [&] { s.answer<Json>("playrooms.mod_status", Json{{"enabled", enabled}}); };
    // Plays the mod's part: it takes over the requested state and updates the status before the
    // real operation is returned.
    pr.ops.set_mod_enabled = [&](const std::filesystem::path& dir, bool on) {
        enabled = on;
        script_status();
        return ops::playrooms::set_mod_enabled(dir, on);
    };
    s.answer<long long>("playrooms.game_running", 0LL);
    s.answer<void>("playrooms.set_mod_enabled");
    s.answer<void>("playrooms.refresh_game");
    script_status();
    pr.pr_toggle_mod();
    settle();
    EXPECT_FALSE(enabled);
    pr.pr_toggle_mod();
    settle();
    EXPECT_TRUE(enabled);
    EXPECT_EQ(gui->lines(),
              (Strings{"Playrooms mod disabled (Playrooms now starts without it)", "Playrooms mod enabled"}));
    EXPECT_EQ(s.shown, Strings{});

    // A status without the switch counts as on.
    s.answer<Json>("playrooms.mod_status", Json::object());
    // The mod was on after the second switch, so reading the missing key as on makes this press
    // turn it off.
    pr.pr_toggle_mod();
    settle();
    EXPECT_FALSE(enabled);
}

TEST_F(PlayroomsActionsTest, UninstallAsksThenReports) {
    s.answer<long long>("playrooms.game_running", 0LL);
    s.answer<std::string>("playrooms.uninstall_mod",
                          "Removed: /games/Playrooms/BepInEx/plugins/VelmoraPlayrooms");
    s.answer<void>("playrooms.refresh_game");
    // The first press is refused at the question, the second goes through.
    s.confirm_answers = {false, true};
    pr.pr_uninstall_mod();
    settle();
    pr.pr_uninstall_mod();
    settle();
    const std::string q =
        "confirm|Uninstall mod|Remove the Velmora mod from Playrooms? Only Velmora's files are removed; "
        "BepInEx and "
        "other mods stay. Your saves are not touched (Slot 3 keeps its last Playrooms Velmora run).";
    // The refused press leaves just its question, the confirmed one its question and the report.
    EXPECT_EQ(
        s.shown,
        (Strings{q, q, "info|Uninstall mod|Removed: /games/Playrooms/BepInEx/plugins/VelmoraPlayrooms"}));
    EXPECT_EQ(s.confirm_ok, Strings(2, "Uninstall"));
    EXPECT_EQ(gui->lines(),
              Strings{"Playrooms mod: Removed: /games/Playrooms/BepInEx/plugins/VelmoraPlayrooms"});
    // The running check comes before the question and so appears for both presses. The removal and
    // the new look at the folder follow for the confirmed one.
    EXPECT_EQ(s.called, (Strings{"playrooms.game_running", "playrooms.game_running",
                                 "playrooms.uninstall_mod", "playrooms.refresh_game"}));
}

}  // namespace
}  // namespace ostrel::qtui::actions
