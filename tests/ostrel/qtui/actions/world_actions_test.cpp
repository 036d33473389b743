// Next World and New World on the window side: the offer, the checks and dialogs, the New World
// state and its wrap-up, against FakeWindowServices (jobs answered by name) and a reset the test
// runs in place of WorldReset.

#include "ostrel/qtui/actions/world_actions.hpp"

#include <gtest/gtest.h>

#include <QWidget>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "fake_window_services.hpp"
#include "kit_test.hpp"
#include "ostrel/ops/worlds.hpp"
#include "ostrel/util/log.hpp"

using namespace ostrel;
using namespace ostrel::qtui;
using ostrel::testing::FakeWindowServices;

namespace {

// Drives WorldActions through both of its buttons and compares dialogs, job names, log lines and
// the shared resetting flag as whole values. Next World runs from the snapshot checks through an
// optional confirmation to one job. New World runs check, question, pause, reset on its own
// thread, then a wrap-up found by a scheduled look. The fixture owns the state that the host and
// options reach into, so a test scripts the answers by job name, calls make(), and fires the
// scheduler by hand to let a reset finish.
const std::string NEXT_TEXT =
    "Move to a brand-new world now?\n\nYour inventory, ender chest, XP and effects are reset. The world you "
    "are "
    "in now is deleted afterwards (unless keep_backups is on in config.json; your original world is never "
    "deleted).\nTikTok stays connected; gifts sent meanwhile are kept.";
// The level name inside the quotes comes from the server properties; this copy fits the fixture's
// default, 'world'. The paragraph about waiting gifts is not part of it, since it is added only
// when jobs are pending.
const std::string ASK_TEXT =
    "This REPLACES your current streaming world ('world', overworld, Nether and End) with a brand-new world "
    "with a new random seed.\n\nEverything in it starts fresh: your inventory, armor, ender chest, position, "
    "health, hunger, XP and advancements. Your app settings (gifts, God Kit, voting, bosses, gift library) "
    "are "
    "kept. The server is stopped, the new world is generated, locked to noon with clear weather, and started "
    "again on the same localhost address.";

// A one-shot gate for the reset thread.
struct Gate {
    std::mutex mu;
    std::condition_variable cv;
    bool open = false;
    // The flag is set under the lock and the waiters are woken after it is given up, so a woken
    // thread can take the mutex at once.
    void release() {
        {
            std::lock_guard lock(mu);
            open = true;
        }
        cv.notify_all();
    }
    void wait() {
        std::unique_lock lock(mu);
        // The predicate covers spurious wake-ups and also a release() that came before the wait,
        // which then returns at once.
        cv.wait(lock, [this] { return open; });
    }
};

// Polls `done` for at most `bound_s` real seconds.
bool eventually(const std::function<bool()>& done, double bound_s = 20.0) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(bound_s);
    // The condition is tried before the deadline, so it is checked at least once. The loop only
    // sleeps and runs no Qt events, which suits state that another thread changes.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Meets every condition for offering Next World: a ready world, no switch under way, and a named
// player online. Tests spoil one part of a fresh copy.
Json good_snapshot() {
    return Json::parse(R"({"pool": {"ready": 2, "generating": 0, "switching": false, "confirm": true},
                          "mc": {"online": true, "player": "Streamer"}})");
}

class WorldActionsTest : public ostrel::testing::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        // The host's lambdas read the fixture's fields at call time, so a test may change `ready`
        // or `props` after make() and the next call sees it.
        host.controller_ready = [this] { return ready; };
        host.server_props = [this] { return props; };
        host.disable_next = [this] { ++disabled; };
        // The flag and the status text are shared by pointer: WorldActions writes them and the
        // tests read them, and a test can also set the flag itself to play a running reset.
        host.resetting = &resetting;
        host.reset_status = &status;
        // Short waits let a held job run into its limit quickly. The value is visible in the
        // messages, as in "no answer within 0.05 s".
        options.check_wait_s = 0.05;
        options.pause_wait_s = 0.05;
        options.after_wait_s = 0.05;
        // Takes the place of the modal dialog: the question is recorded in full and the scripted
        // key and checkbox come back at once.
        options.ask = [this](const QString& title, const QString& text,
                             const std::vector<dialogs::Choice>& choices, const QString& tone,
                             const QString& checkbox, bool checked) {
            asked.push_back({title, text, choices, tone, checkbox, checked});
            return dialogs::Answer{answer_key, answer_checked};
        };
        // The order inside is relied on: the progress texts go out first, then the gate holds, and
        // only then does the reset fail or succeed. A test can thus look at the window in
        // mid-reset with the last progress text already published.
        options.run_reset = [this](bool backup, const actions::WorldActions::Progress& progress) {
            backups.push_back(backup);
            for (const auto& text : progress_texts) progress(text);
            if (hold_reset) hold_reset->wait();
            if (reset_error) throw world::ResetError(*reset_error);
            world::NewWorldResult r;
            r.seed = "4242";
            r.old_seed = "111";
            // The folder is filled only when a backup was asked for, which is what decides whether
            // the final dialog has a backup paragraph.
            if (backup) r.backup = "/root/backups/server/world_2026";
            return r;
        };
    }

    // Each call replaces the previous object, so a reference from an earlier make() must not be
    // used afterwards. The shared fixture state is not reset.
    actions::WorldActions& make() {
        actions_ = std::make_unique<actions::WorldActions>(parent, services, host, options);
        return *actions_;
    }
    // Publishes a copy, so later changes to the caller's Json do not show until snapshot() is
    // called again.
    void snapshot(const Json& s) { services.snap = std::make_shared<const Json>(s); }

    // The scripted answers of a New World whose check passes with `pending` waiting jobs and whose
    // pause replaces `was_paused`.
    void script_new_world(int pending = 0, bool was_paused = false) {
        services.answer<ops::worlds::NewWorldCheck>("worlds.check",
                                                    ops::worlds::NewWorldCheck{std::nullopt, pending});
        services.answer<bool>("worlds.pause", was_paused);
        services.answer<void>("worlds.after_reset");
    }

    // Fires `finish` until the reset's outcome was handled (the reset thread ends on its own).
    bool finish_reset(actions::WorldActions& a, double bound_s = 20.0) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(bound_s);
        while (a.reset_running()) {
            if (std::chrono::steady_clock::now() > end) return false;
            // Fires one unfired call per round and leaves the loop, because a look that finds no
            // outcome schedules another and so grows this very list.
            auto& calls = services.scheduler_fake().calls;
            for (std::size_t i = 0; i < calls.size(); ++i)
                if (!calls[i].fired) {
                    services.scheduler_fake().fire(i);
                    break;
                }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    struct Asked {
        QString title, text;
        std::vector<dialogs::Choice> choices;
        QString tone, checkbox;
        bool checked;
    };

    // A top-level widget: the fixture's tear-down deletes it.
    QWidget* parent = new QWidget;
    FakeWindowServices services;
    actions::WorldHost host;
    actions::WorldActions::Options options;
    bool ready = true;
    std::map<std::string, std::string> props{{"level-name", "world"}};
    int disabled = 0;
    bool resetting = false;
    actions::ResetStatus status;
    std::vector<Asked> asked;
    // With these defaults an unscripted question is answered by going ahead with a backup.
    QString answer_key = "ok";
    bool answer_checked = true;
    std::vector<bool> backups;
    std::vector<std::string> progress_texts;
    // Empty means that the reset succeeds; a text makes it throw ResetError with that text.
    std::optional<std::string> reset_error;
    // Null lets the reset run straight through; a Gate stops it after its progress texts until
    // release().
    std::shared_ptr<Gate> hold_reset;
    // Declared last so that it is destroyed first, while the services, host and flags it refers to
    // still exist.
    std::unique_ptr<actions::WorldActions> actions_;
};

TEST_F(WorldActionsTest, CanNextWorldAsOneTable) {
    struct Case {
        const char* name;
        std::function<void(Json&)> change;
        bool resetting;
        bool expected;
    };
    // Each row after the first breaks a single condition, so a failure names the condition that is
    // no longer honoured. The last row leaves the snapshot whole and sets only the window's own
    // flag.
    const std::vector<Case> cases{
        {"all met", [](Json&) {}, false, true},
        {"no pool", [](Json& s) { s.erase("pool"); }, false, false},
        {"pool null", [](Json& s) { s["pool"] = nullptr; }, false, false},
        {"mc missing", [](Json& s) { s.erase("mc"); }, false, false},
        {"mc empty", [](Json& s) { s["mc"] = Json::object(); }, false, false},
        {"offline", [](Json& s) { s["mc"]["online"] = false; }, false, false},
        {"empty player", [](Json& s) { s["mc"]["player"] = ""; }, false, false},
        {"null player", [](Json& s) { s["mc"]["player"] = nullptr; }, false, false},
        {"ready 0", [](Json& s) { s["pool"]["ready"] = 0; }, false, false},
        {"switching", [](Json& s) { s["pool"]["switching"] = true; }, false, false},
        {"resetting", [](Json&) {}, true, false},
    };
    auto& a = make();
    for (const auto& c : cases) {
        Json s = good_snapshot();
        c.change(s);
        // One object serves the whole table: the flag is reached through the host's pointer, so
        // setting it here is enough.
        resetting = c.resetting;
        EXPECT_EQ(a.can_next_world(s), c.expected) << c.name;
    }
}

TEST_F(WorldActionsTest, NextWorldRefusalsShowTheirTextOrNothing) {
    struct Case {
        const char* name;
        bool ready;
        std::function<void(Json&)> change;
        std::vector<std::string> shown;
    };
    // Entries in `shown` read kind|title|text, so a comparison covers the dialog's tone and title
    // as well as its words.
    const std::string not_running =
        "info|Next World|The world pool is not running (see world_pool in config.json).";
    const std::vector<Case> cases{
        // Without a running engine the reason is the start-up's, whatever the pool would say.
        {"not ready", false, [](Json&) {}, {"info|Next World|The app is still starting."}},
        {"waiting for the world",
         false,
         [](Json& s) { s["waiting"] = "Start the server once to prepare the Block Destruction world."; },
         {"info|Next World|Start the server once to prepare the Block Destruction world."}},
        {"failed start",
         false,
         [](Json& s) { s["error"] = "No Java found"; },
         {"info|Next World|The app could not start: No Java found"}},
        {"pool null", true, [](Json& s) { s["pool"] = nullptr; }, {not_running}},
        {"short snapshot",
         true,
         [](Json& s) { s = Json::parse(R"({"ready": false, "error": null})"); },
         {not_running}},
        {"switching", true, [](Json& s) { s["pool"]["switching"] = true; }, {}},
        {"none ready, one generating",
         true,
         [](Json& s) {
             // Both numbers are needed: the base snapshot has nothing generating, and the hint to
             // try again appears only while a world is being made.
             s["pool"]["ready"] = 0;
             s["pool"]["generating"] = 1;
         },
         {"info|Next World|No fresh world is ready yet. A new one is being generated - try again in a few "
          "seconds."}},
        {"none ready, none generating",
         true,
         [](Json& s) { s["pool"]["ready"] = 0; },
         {"info|Next World|No fresh world is ready yet."}},
    };
    // There are two notions of ready: the host's controller_ready and the snapshot's "ready". The
    // short snapshot says false while the host says true, and the pool's text is expected, so the
    // host's answer decides which reason is given.
    for (const auto& c : cases) {
        services.shown.clear();
        ready = c.ready;
        Json s = good_snapshot();
        c.change(s);
        snapshot(s);
        make().on_next_world();
        // The switching row expects an empty list: a click during a switch is turned down without
        // a dialog.
        EXPECT_EQ(services.shown, c.shown) << c.name;
        EXPECT_TRUE(services.called.empty()) << c.name;
        // A refusal must leave the buttons on, because no switch follows that would bring them
        // back.
        EXPECT_EQ(disabled, 0) << c.name;
    }
}

TEST_F(WorldActionsTest, NextWorldConfirmsWhenThePoolAsksThenSwitches) {
    // The answer stays scripted under its name, so it serves both switches made further down.
    services.answer<std::pair<bool, std::string>>("worlds.next_world",
                                                  std::pair<bool, std::string>{true, "done"});
    snapshot(good_snapshot());
    auto& a = make();

    // Cancelled: nothing happens.
    a.on_next_world();
    // No confirm answer is queued yet, and the fake then counts the question as cancelled.
    EXPECT_EQ(services.shown, (std::vector<std::string>{"confirm|Next World|" + NEXT_TEXT}));
    EXPECT_EQ(services.confirm_ok, (std::vector<std::string>{"Next World"}));
    EXPECT_TRUE(services.called.empty());
    EXPECT_EQ(disabled, 0);

    // OK: the buttons go off and the switch is handed over.
    services.confirm_answers.push_back(true);
    a.on_next_world("world_3");
    EXPECT_EQ(disabled, 1);
    EXPECT_EQ(services.called, (std::vector<std::string>{"worlds.next_world"}));

    // With confirm off no question is asked.
    Json s = good_snapshot();
    s["pool"]["confirm"] = false;
    snapshot(s);
    services.shown.clear();
    a.on_next_world();
    EXPECT_TRUE(services.shown.empty());
    // `called` is not cleared in between, so the count of 2 is the confirmed switch plus this one.
    EXPECT_EQ(services.called.size(), 2u);
}

TEST_F(WorldActionsTest, ASwitchThatFailsIsLogged) {
    log::Capture cap;
    services.fail<std::pair<bool, std::string>>("worlds.next_world",
                                                std::make_exception_ptr(std::runtime_error("RCON is down")));
    Json s = good_snapshot();
    // Turning the confirmation off leads straight to the job, so its failure is the only thing
    // under test.
    s["pool"]["confirm"] = false;
    snapshot(s);
    make().on_next_world();
    // The job's exception text is put behind the action's name and logged as an error.
    EXPECT_TRUE(cap.contains(log::Level::ERROR, "Next World: RCON is down"));
}

TEST_F(WorldActionsTest, TheCheckRefusesWithItsReasonOrItsFailure) {
    struct Case {
        const char* name;
        std::function<void(FakeWindowServices&)> script;
        std::string shown;
    };
    // The check's own reason is expected word for word in the dialog, without the "Could not check
    // the server" prefix that a failed check gets.
    const std::string tiktok =
        "TikTok is connected. Click Disconnect first (no viewer interactions during a reset).";
    const std::vector<Case> cases{
        {"reason",
         [&](FakeWindowServices& s) {
             s.answer<ops::worlds::NewWorldCheck>("worlds.check", ops::worlds::NewWorldCheck{tiktok, 0});
         },
         "error|New World|" + tiktok},
        {"failure",
         [](FakeWindowServices& s) {
             s.fail<ops::worlds::NewWorldCheck>(
                 "worlds.check", std::make_exception_ptr(std::runtime_error("RCON timed out")));
         },
         "error|New World|Could not check the server: RCON timed out"},
        {"no answer", [](FakeWindowServices& s) { s.hold("worlds.check"); },
         "error|New World|Could not check the server: no answer within 0.05 s"},
    };
    // The rows are the three ways a check can end badly: it answers with a reason, it throws, or
    // it stays silent until check_wait_s is over.
    for (const auto& c : cases) {
        services.shown.clear();
        services.called.clear();
        // Scripting the same job name again replaces the previous row's outcome.
        c.script(services);
        make().on_new_world();
        EXPECT_EQ(services.shown, (std::vector<std::string>{c.shown})) << c.name;
        EXPECT_EQ(services.called, (std::vector<std::string>{"worlds.check"})) << c.name;
        // The question must not come up after a refusal, nor may the window enter its resetting
        // state.
        EXPECT_TRUE(asked.empty()) << c.name;
        EXPECT_FALSE(resetting) << c.name;
    }
}

TEST_F(WorldActionsTest, TheQuestionNamesTheLevelAndTheWaitingJobs) {
    auto& a = make();
    answer_key = "cancel";
    // The pair is (go ahead, back up). On cancel the checkbox value is still passed back, here
    // true, and the first half alone says no.
    EXPECT_EQ(a.ask_new_world(3), std::make_pair(false, true));
    answer_key = "ok";
    answer_checked = false;
    EXPECT_EQ(a.ask_new_world(0), std::make_pair(true, false));
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].title, "New World");
    // With 3 pending jobs the paragraph is appended after the standard text; the call with 0 gets
    // the standard text alone.
    EXPECT_EQ(asked[0].text.toStdString(),
              ASK_TEXT +
                  "\n\n3 paid gift action(s) are still waiting to be delivered. They are KEPT and delivered "
                  "in the new world as soon as you join it.");
    EXPECT_EQ(asked[1].text.toStdString(), ASK_TEXT);
    ASSERT_EQ(asked[0].choices.size(), 2u);
    EXPECT_EQ(asked[0].choices[0].text, "Cancel");
    EXPECT_EQ(asked[0].choices[0].key, "cancel");
    EXPECT_FALSE(asked[0].choices[0].primary);
    EXPECT_EQ(asked[0].choices[1].text, "Create New World");
    EXPECT_EQ(asked[0].choices[1].key, "ok");
    EXPECT_TRUE(asked[0].choices[1].primary);
    EXPECT_EQ(asked[0].tone, "warn");
    EXPECT_EQ(asked[0].checkbox, "Back up the current world first (recommended)");
    EXPECT_TRUE(asked[0].checked);

    // Another level name, and none set.
    props = {{"level-name", "stream_world"}};
    a.ask_new_world(0);
    // Looks only for the quoted name with its bracket and comma, as the rest of the text was
    // compared above. The same object picks up the new name, so the properties are read for each
    // question.
    EXPECT_NE(asked.back().text.indexOf("('stream_world',"), -1);
    props.clear();
    a.ask_new_world(0);
    // An absent level-name falls back to 'world'.
    EXPECT_NE(asked.back().text.indexOf("('world',"), -1);
}

TEST_F(WorldActionsTest, NothingRunsBeforeTheControllerOrAfterCancel) {
    // Without the controller nothing runs, and the dialog says the start-up's reason.
    ready = false;
    const std::vector<std::pair<const char*, std::string>> absent = {
        {R"({"ready": false})", "The app is still starting."},
        {R"({"ready": false, "waiting": "Start the server once to prepare the Block Destruction world."})",
         "Start the server once to prepare the Block Destruction world."},
        {R"({"ready": false, "error": "No Java found"})", "The app could not start: No Java found"},
    };
    // The dialog is an info, not an error, and not even worlds.check is sent.
    for (const auto& [snap, why] : absent) {
        services.shown.clear();
        services.snap = std::make_shared<const Json>(Json::parse(snap));
        make().on_new_world();
        EXPECT_TRUE(services.called.empty());
        EXPECT_EQ(services.shown, (std::vector<std::string>{"info|New World|" + why}));
        EXPECT_TRUE(asked.empty());
    }

    ready = true;
    // The pause and wrap-up are scripted as well, so the cancel alone is what keeps them from
    // being called.
    script_new_world(2);
    answer_key = "cancel";
    make().on_new_world();
    EXPECT_EQ(services.called, (std::vector<std::string>{"worlds.check"}));
    EXPECT_FALSE(resetting);
    ASSERT_EQ(asked.size(), 1u);
    // The count from the check's answer, 2, has travelled into the question.
    EXPECT_NE(asked[0].text.indexOf("\n\n2 paid gift action(s)"), -1);
}

TEST_F(WorldActionsTest, ANewWorldWithBackupReportsItsSeedAndFolder) {
    log::Capture cap;
    script_new_world(0, /*was_paused=*/false);
    progress_texts = {"saving the world and stopping the Minecraft server...",
                      "locking the new world to noon..."};
    // Keeps the reset from finishing, so that the checks in between see the window while it is
    // still running.
    hold_reset = std::make_shared<Gate>();
    // Seeds a leftover text, which the new reset's progress has to overwrite.
    status = "an earlier reset's last text";
    auto& a = make();
    // Returns although the reset is still held at the gate: the reset runs on its own thread and
    // the window stays usable.
    a.on_new_world();
    EXPECT_TRUE(resetting);
    EXPECT_EQ(services.called, (std::vector<std::string>{"worlds.check", "worlds.pause"}));
    // One look for the outcome is scheduled, 500 ms ahead. The fake does not run it by itself; the
    // test fires it.
    ASSERT_EQ(services.scheduler_fake().calls.size(), 1u);
    EXPECT_EQ(services.scheduler_fake().calls[0].ms, 500);

    // While it runs: the progress shows, Next World is not offered and a second New World does
    // nothing.
    ASSERT_TRUE(eventually([&] { return status.get() == "locking the new world to noon..."; }));
    // The snapshot would allow Next World, so the refusal comes from the running reset alone.
    EXPECT_FALSE(a.can_next_world(good_snapshot()));
    a.on_new_world();
    EXPECT_EQ(services.called.size(), 2u);
    services.scheduler_fake().fire(0);  // the outcome is not there yet: looks again later
    EXPECT_TRUE(resetting);
    EXPECT_EQ(services.scheduler_fake().calls.size(), 2u);

    // Opened only after the mid-reset checks; the outcome can now appear and one of the next looks
    // will find it.
    hold_reset->release();
    ASSERT_TRUE(finish_reset(a));
    EXPECT_FALSE(resetting);
    EXPECT_EQ(backups, (std::vector<bool>{true}));
    EXPECT_EQ(services.called,
              (std::vector<std::string>{"worlds.check", "worlds.pause", "worlds.after_reset"}));
    EXPECT_EQ(services.shown,
              (std::vector<std::string>{
                  "info|New World|Your new world is ready (seed 4242).\n\nOld world backed up in:\n"
                  "/root/backups/server/world_2026\n\nJoin localhost in Minecraft as usual."}));
    EXPECT_TRUE(
        cap.contains(log::Level::INFO, "New world ready (seed 4242). Join localhost in Minecraft as usual."));
    // The status keeps its last progress text after success; the result itself goes to the dialog
    // and the log.
    EXPECT_EQ(status.get(), "locking the new world to noon...");
}

TEST_F(WorldActionsTest, WithoutBackupTheDialogHasNoBackupParagraph) {
    script_new_world();
    auto& a = make();
    // The callback gets the number of waiting jobs and returns (go ahead, back up), the same pair
    // as ask_new_world.
    a.on_new_world([](int) { return std::make_pair(true, false); });
    ASSERT_TRUE(finish_reset(a));
    EXPECT_TRUE(asked.empty()) << "the given confirmation replaces the question";
    EXPECT_EQ(backups, (std::vector<bool>{false}));
    // The seed line is followed directly by the joining line, with no gap where the backup
    // paragraph would be.
    EXPECT_EQ(services.shown,
              (std::vector<std::string>{"info|New World|Your new world is ready (seed 4242).\n\n"
                                        "Join localhost in Minecraft as usual."}));
}

TEST_F(WorldActionsTest, AFailingResetShowsItsTextAndKeepsTheLastProgress) {
    log::Capture cap;
    script_new_world();
    progress_texts = {"starting the Minecraft server (a new world takes about a minute to generate)..."};
    // The reset throws this after its progress text went out, so both the error dialog and the
    // remaining status can be checked.
    reset_error = "The new world has the same seed as the old one.";
    auto& a = make();
    a.on_new_world();
    ASSERT_TRUE(finish_reset(a));
    EXPECT_FALSE(resetting);
    EXPECT_EQ(services.shown,
              (std::vector<std::string>{"error|New World|The new world has the same seed as the old one."}));
    EXPECT_EQ(status.get(), progress_texts[0]);
    EXPECT_TRUE(
        cap.contains(log::Level::ERROR, "New World failed: The new world has the same seed as the old one."));
    // The wrap-up still ran: it puts the pause back (and, for a failed reset, keeps the mobs).
    EXPECT_EQ(services.called.back(), "worlds.after_reset");
}

TEST_F(WorldActionsTest, APauseThatNeverAnswersEndsTheNewWorldAndIsUndone) {
    // A default check has no reason and no pending jobs, so it passes.
    services.answer<ops::worlds::NewWorldCheck>("worlds.check", ops::worlds::NewWorldCheck{});
    services.hold("worlds.pause");
    // The undo gets no answer either, yet on_new_world() must come back: undoing is requested and
    // not waited for.
    services.hold("worlds.undo_pause");
    auto& a = make();
    a.on_new_world();
    EXPECT_FALSE(resetting);
    EXPECT_FALSE(a.reset_running());
    // An empty list proves that the reset was not started without a confirmed pause.
    EXPECT_TRUE(backups.empty());
    EXPECT_EQ(services.shown,
              (std::vector<std::string>{"error|New World|Could not pause the app: no answer within 0.05 s"}));
    EXPECT_EQ(services.called,
              (std::vector<std::string>{"worlds.check", "worlds.pause", "worlds.undo_pause"}));

    // A pause that fails outright is undone the same way (its empty cell changes nothing).
    services.called.clear();
    services.shown.clear();
    // Replaces the held pause with one that throws. The dialog keeps the same lead-in and shows
    // the exception's text in place of the time limit.
    services.fail<bool>("worlds.pause",
                        std::make_exception_ptr(std::runtime_error("The app is still starting")));
    a.on_new_world();
    EXPECT_EQ(
        services.shown,
        (std::vector<std::string>{"error|New World|Could not pause the app: The app is still starting"}));
    EXPECT_FALSE(resetting);
}

TEST_F(WorldActionsTest, AWrapUpThatNeverAnswersStillFreesTheWindow) {
    log::Capture cap;
    services.answer<ops::worlds::NewWorldCheck>("worlds.check", ops::worlds::NewWorldCheck{});
    // The app was already paused before the reset, and that earlier state has to outlast it.
    services.answer<bool>("worlds.pause", true);
    services.hold("worlds.after_reset");
    services.answer<void>("worlds.set_paused");
    auto& a = make();
    a.on_new_world();
    ASSERT_TRUE(finish_reset(a));
    EXPECT_FALSE(resetting);
    // When the wrap-up runs out of time, worlds.set_paused follows as a fallback, so the pause
    // does not depend on the silent job.
    EXPECT_EQ(services.called, (std::vector<std::string>{"worlds.check", "worlds.pause", "worlds.after_reset",
                                                         "worlds.set_paused"}));
    // The missing wrap-up is reported in the log only, because the world itself was made and the
    // dialog still announces it as ready.
    EXPECT_EQ(cap.messages(log::Level::ERROR),
              (std::vector<std::string>{"New World: no answer within 0.05 s"}));
    ASSERT_EQ(services.shown.size(), 1u);
    // rfind from position 0 gives 0 only when the text begins this way; the remainder is covered
    // by the backup test.
    EXPECT_EQ(services.shown[0].rfind("info|New World|Your new world is ready (seed 4242).", 0), 0u);
}

}  // namespace
