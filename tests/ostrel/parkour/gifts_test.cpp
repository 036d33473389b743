// Viewers' gifts on the parkour run and the victory celebration, against the simulated plugin and
// the sound board on its manual output.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "../sound/sound_fixtures.hpp"
#include "ostrel/parkour/run.hpp"
#include "ostrel/server/rcon.hpp"
#include "ostrel/sound/device.hpp"
#include "ostrel/sound/sounds.hpp"
#include "parkour_fixture.hpp"

namespace ostrel::parkour {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::read_file;

// Drives viewers' gifts from the queue to the simulated plugin and compares the commands sent, the
// log lines, the sounds and the saved run. A test calls ready() for an app at a chosen level,
// queues jobs with queue() or queue_entry(), and lets deliver() make one pass over the queue.
// Commands and log lines are recorded until somebody takes them, so ready() and deliver() both
// empty those records and each check sees only its own pass. Time is a manual clock that moves
// only when a test moves it.
class GiftsTest : public testing::ParkourTest {
protected:
    // Installing a board replaces the one in use, so no sound settings carry over. One file serves
    // for both sounds, because the tests count starts and do not care what is heard.
    void SetUp() override {
        ParkourTest::SetUp();
        // A board of its own whatever an earlier test installed: sounds for the gift and the victory.
        sound_cfg = Json{{"sounds", Json::object()}, {"_path", (root() / "sound_cfg.json").string()}};
        board = sounds::install(sound_cfg, root() / "sound_state", backend);
        const fs::path wav = root() / "picked" / "one.wav";
        fs::create_directories(wav.parent_path());
        testing::write_wav(wav, 44100, 2, 2.0);
        board->assign("rose", wav);
        board->assign(std::string(VICTORY_SOUND), wav);
    }
    // The null check covers a SetUp that ended before the board was installed.
    void TearDown() override {
        ParkourTest::TearDown();
        if (board) board->engine()->stop_all();
    }
    // Sounds started so far (the manual output never finishes one).
    int plays() const { return board->engine()->playing(); }

    // Gives a new app on a new run: the old app goes first, then its run file, so the next one has
    // nothing to load. The level is set directly, without a command to the plugin, and whatever
    // connecting sent or logged is thrown away. The gift queue is not cleared here; a test that
    // leaves jobs waiting has to deal with them itself.
    ParkourApp& ready(long long level = 0) {
        app.reset();
        fs::remove(state_dir() / "parkour_run.json");
        ParkourApp& a = connected_app();
        a.run.level = level;
        take_commands();
        log.take();
        return a;
    }
    // Queues the action as a gift Rose from anna (or a test of it) with the gift's sound.
    void queue(ParkourApp& a, const std::string& action, bool test = false) {
        // A test job carries the name TEST in place of a viewer's, as it does in the log lines.
        // "rose" is the key the fixture assigned a sound to.
        a.gifts().make_jobs(a.gifts().action_pairs({action}), test ? "TEST" : "anna", "Rose", test, "rose");
    }
    // Queues a job whose entry is `entry` as it stands.
    void queue_entry(ParkourApp& a, const Json& entry) {
        // The job is made as a normal UP 1 and only its items are swapped, so its log lines still
        // say pk_up_1 whatever the entry holds. The items are shared and const, which is why the
        // whole array is replaced instead of edited.
        queue(a, "pk_up_1");
        Job& job = a.gifts().give_jobs.back();
        job.items = std::make_shared<const Json>(Json::array({entry}));
    }
    // Delivers the queue; the commands sent and the log lines.
    std::pair<std::vector<std::string>, std::vector<std::string>> deliver(ParkourApp& a) {
        // One pass, which may deliver several jobs or stop at the first that has to wait. If the
        // pass throws, nothing is taken and the records stay for the next call.
        run(a.run_give_jobs());
        return {take_commands(), log.take()};
    }

    Json sound_cfg;
    // Nothing reaches a real sound device, and a started sound keeps counting as playing until it
    // is stopped.
    std::shared_ptr<sounds::ManualAudioBackend> backend = std::make_shared<sounds::ManualAudioBackend>();
    std::shared_ptr<sounds::SoundBoard> board;
};

// Level 98 plus 5 would be 103, so the target is capped at 100 and the note tells the real gain,
// +2, not the gift's 5.
TEST_F(GiftsTest, UpFiveNearTheTop) {
    ParkourApp& a = ready(98);
    queue(a, "pk_up_5");
    const auto done = a.gifts().stats["jobs_done"];
    const auto [commands, lines] = deliver(a);
    EXPECT_THAT(commands, ElementsAre("vlpk goto Steve 100", "vlpk note Steve green +2 LEVELS"));
    EXPECT_THAT(lines, ElementsAre("INFO UP 5 (Rose from anna): level 98 -> 100 / 100",
                                   "INFO DELIVERED pk_up_5 (gift Rose from anna)"));
    EXPECT_EQ(plays(), 1);
    EXPECT_EQ(a.gifts().stats["jobs_done"], done + 1);
    EXPECT_TRUE(a.gifts().give_jobs.empty());
    // Read back from the file and not from the app, to show that the pass itself saved the level
    // and the best.
    const parkour::Run saved = load_run(a.run_file, 0.0);
    EXPECT_EQ(saved.level, 100);
    EXPECT_EQ(saved.best, 100);
    EXPECT_EQ(saved.started, clock.wall());
}

// One gift per row on a new app, checked from all sides: commands, log, sound, level and the note
// in the ring. Rows where nothing changes matter as much as the others, since such a gift must
// still be finished and must not stay in the queue.
TEST_F(GiftsTest, TheOpsAsOneTable) {
    struct Case {
        std::string action;
        long long level;
        bool countdown;  // a countdown by anna runs
        bool punches_off;
        std::vector<std::string> commands;
        std::vector<std::string> lines;  // before the DELIVERED line
        int sounds;
        long long level_after;
        std::string note;  // the last note in the ring; empty: none made
        std::string color;
    };
    // Level 0 counts as level 1: DOWN 1 from 0 sends goto 1 without a note, as nothing was lost,
    // and UP 1 from 0 leads to 2. At the lower end the result is held at 1, so DOWN 5 from level 3
    // gives 3 - 5 = -2, becomes 1 and is noted as -2 LEVELS. The RESET that meets a running
    // countdown is the one row without a sound.
    const Case cases[] = {
        {"pk_up_1",
         100,
         false,
         false,
         {"vlpk note Steve yellow MAX LEVEL"},
         {"INFO UP 1 (Rose from anna): already at level 100, nothing to change"},
         1,
         100,
         "MAX LEVEL",
         "yellow"},
        {"pk_down_1",
         1,
         false,
         false,
         {"vlpk note Steve yellow ALREADY LEVEL 1"},
         {"INFO DOWN 1 (Rose from anna): already at level 1, nothing to change"},
         1,
         1,
         "ALREADY LEVEL 1",
         "yellow"},
        {"pk_down_1",
         0,
         false,
         false,
         {"vlpk goto Steve 1"},
         {"INFO DOWN 1 (Rose from anna): level 1 -> 1 / 100"},
         1,
         1,
         "",
         ""},
        {"pk_up_1",
         0,
         false,
         false,
         {"vlpk goto Steve 2", "vlpk note Steve green +1 LEVEL"},
         {"INFO UP 1 (Rose from anna): level 1 -> 2 / 100"},
         1,
         2,
         "+1 LEVEL",
         "green"},
        {"pk_down_5",
         3,
         false,
         false,
         {"vlpk goto Steve 1", "vlpk note Steve red -2 LEVELS"},
         {"INFO DOWN 5 (Rose from anna): level 3 -> 1 / 100"},
         1,
         1,
         "-2 LEVELS",
         "red"},
        {"pk_final",
         37,
         false,
         false,
         {"vlpk goto Steve 100", "vlpk note Steve gold FINAL LEVEL 100!"},
         {"INFO TO FINAL LEVEL (Rose from anna): level 37 -> 100 / 100"},
         1,
         100,
         "FINAL LEVEL 100!",
         "gold"},
        {"pk_final",
         100,
         false,
         false,
         {"vlpk note Steve yellow ALREADY FINAL LEVEL"},
         {"INFO TO FINAL LEVEL (Rose from anna): already on the final level 100"},
         1,
         100,
         "ALREADY FINAL LEVEL",
         "yellow"},
        {"pk_instant_reset",
         37,
         true,
         false,
         {"vlpk goto Steve 1", "vlpk note Steve red INSTANT RESET! LEVEL 1"},
         {"INFO INSTANT RESET (Rose from anna) ends the SAVE ME countdown (RESET by anna)",
          "WARNING INSTANT RESET (Rose from anna): level 37 -> 1"},
         1,
         1,
         "INSTANT RESET! LEVEL 1",
         "red"},
        {"pk_instant_reset",
         1,
         false,
         false,
         {"vlpk goto Steve 1", "vlpk note Steve red INSTANT RESET! LEVEL 1"},
         {"WARNING INSTANT RESET (Rose from anna): level 1 -> 1"},
         1,
         1,
         "INSTANT RESET! LEVEL 1",
         "red"},
        {"pk_punch",
         5,
         false,
         false,
         {"vlpk punch Steve 1 2 12", "vlpk note Steve aqua PUNCH 2"},
         {"INFO PUNCH (Rose from anna): 1 arrow(s), Punch 2, 12 ticks apart"},
         1,
         5,
         "PUNCH 2",
         "aqua"},
        {"pk_punch",
         5,
         false,
         true,
         {},
         {"INFO PUNCH (Rose from anna): punches are switched OFF, nothing happens"},
         1,
         5,
         "",
         ""},
        {"pk_reset",
         5,
         true,
         false,
         {},
         {"INFO RESET by anna (Rose) ignored: a SAVE ME countdown is already running (60 s left, RESET by "
          "anna)"},
         0,
         5,
         "",
         ""},
        {"pk_reset",
         5,
         false,
         false,
         {},
         {"WARNING RESET by anna (Rose): 60 s to SAVE ME, or back to level 1"},
         1,
         5,
         "SAVE ME!",
         "red"},
        {"pk_save",
         5,
         false,
         false,
         {},
         {"INFO SAVE RESET by anna (Rose): no reset is pending, nothing happens"},
         1,
         5,
         "",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action + " at " + std::to_string(c.level));
        ParkourApp& a = ready(c.level);
        if (c.countdown) {
            // Started directly and not through a gift, so the countdown leaves no job behind. Its
            // own log line is dropped to keep it out of the comparison.
            a.request_reset("anna", "Rose", false);
            log.take();
        }
        a.run.punches_off = c.punches_off;
        // Sets the sound count to zero after the countdown was started, so that plays() counts
        // this row's gift alone.
        board->engine()->stop_all();
        // Counted after the countdown as well, because only a note made by the gift itself may
        // change the number.
        const std::size_t notes = a.notes().size();
        queue(a, c.action);
        const auto [commands, lines] = deliver(a);
        EXPECT_EQ(commands, c.commands);
        std::vector<std::string> want = c.lines;
        // Every row ends with this line, even when the gift had no effect: having nothing to do
        // counts as delivered.
        want.push_back("INFO DELIVERED " + c.action + " (gift Rose from anna)");
        EXPECT_EQ(lines, want);
        EXPECT_EQ(plays(), c.sounds);
        EXPECT_EQ(a.run.level, c.level_after);
        if (c.note.empty()) {
            // Without an expected note the ring must not have grown; looking at the last entry
            // would not do, as it may come from the countdown.
            EXPECT_EQ(a.notes().size(), notes);
        } else {
            ASSERT_FALSE(a.notes().empty());
            EXPECT_EQ(a.notes().back().text, c.note);
            EXPECT_EQ(a.notes().back().color, c.color);
        }
        // Back at level 1 there is nothing left to save, so the countdown has to end with the
        // instant reset.
        if (c.action == "pk_instant_reset") {
            EXPECT_FALSE(a.reset);
        }
    }
}

TEST_F(GiftsTest, PunchesOnAndOff) {
    use_dropper();
    ParkourApp& a = ready(5);
    // Fills in what the app remembers having sent for the bar, so that the first switch is a
    // change from a known state.
    a._punch_bar_sent = ParkourApp::BarState{true, false, "Steve"};
    // Two switches in one pass: the second must see the result of the first, and the run ends
    // where it began. Both directions are covered by the one list of commands.
    queue(a, "pk_punch_toggle");
    queue(a, "pk_punch_toggle");
    const auto [commands, lines] = deliver(a);
    EXPECT_THAT(commands, ElementsAre("vlpk note Steve green PUNCHES OFF", "vlpk punchbar off",
                                      "bossbar remove velmora:punches",
                                      "vlpk note Steve light_purple PUNCHES ON", "vlpk punchbar on"));
    EXPECT_THAT(
        lines,
        ElementsAre(
            "WARNING PUNCHES OFF (Rose from anna): PUNCH gifts do nothing until the next PUNCHES ON/OFF",
            "INFO Top of the screen: PUNCHES OFF", "INFO DELIVERED pk_punch_toggle (gift Rose from anna)",
            "WARNING PUNCHES ON (Rose from anna): PUNCH gifts work again",
            "INFO Top of the screen: PUNCHES ON", "INFO DELIVERED pk_punch_toggle (gift Rose from anna)"));
    EXPECT_FALSE(a.run.punches_off);
    // The file has to agree with the memory, since a restart takes the switch from there.
    EXPECT_FALSE(load_run(a.run_file, 0.0).punches_off);
    EXPECT_EQ(plays(), 2);
}

// Once all levels are done, gifts that would move the level or start a countdown only produce the
// RUN COMPLETE note. The sound still plays and the job is still finished, so the viewer's gift is
// not left waiting.
TEST_F(GiftsTest, ACompletedRunStaysComplete) {
    for (const std::string action :
         {"pk_up_1", "pk_down_1", "pk_reset", "pk_save", "pk_final", "pk_instant_reset"}) {
        SCOPED_TRACE(action);
        ParkourApp& a = ready(100);
        a.run.completed = true;
        a.run.best = 100;
        const parkour::Run before = a.run;
        board->engine()->stop_all();
        queue(a, action);
        const auto [commands, lines] = deliver(a);
        // This message names the operation and not the gift's label, so INSTANT_RESET appears with
        // its underscore here.
        const std::string op = action == "pk_up_1"     ? "UP"
                               : action == "pk_down_1" ? "DOWN"
                               : action == "pk_reset"  ? "RESET"
                               : action == "pk_save"   ? "SAVE"
                               : action == "pk_final"  ? "FINAL"
                                                       : "INSTANT_RESET";
        EXPECT_THAT(commands, ElementsAre("vlpk note Steve gold RUN COMPLETE"));
        EXPECT_THAT(lines,
                    ElementsAre("INFO " + op +
                                    " (Rose from anna): the run is complete (all 100 levels) - it stays "
                                    "complete, nothing changes",
                                "INFO DELIVERED " + action + " (gift Rose from anna)"));
        EXPECT_EQ(plays(), 1);
        // Compares the whole run, so a change to the level, the best, the completed mark or any
        // other field it compares would show.
        EXPECT_EQ(a.run, before);
        EXPECT_FALSE(a.reset);
    }
    // PUNCH acts as usual.
    ParkourApp& a = ready(100);
    // PUNCH leaves the level alone, so the completed mark does not hold it back.
    a.run.completed = true;
    queue(a, "pk_punch");
    EXPECT_EQ(deliver(a).first[0], "vlpk punch Steve 1 2 12");
}

// A job that the plugin refuses for the moment stays at the head of the queue and holds back those
// behind it, which keeps the gifts in the order they came. The reason is logged on the first pass
// only, while the count of attempts rises with each.
TEST_F(GiftsTest, JobsWait) {
    ParkourApp& a = ready(10);
    // A dead player cannot be moved: the plugin answers with the ERR text that becomes the job's
    // reason for waiting.
    with_plugin([](mock_parkour::ParkourPlugin& p) { p.kill(testing::STEVE); });
    queue(a, "pk_up_5");
    queue(a, "pk_up_1");
    for (int i = 1; i <= 3; ++i) {
        const auto [commands, lines] = deliver(a);
        EXPECT_THAT(commands, ElementsAre("vlpk goto Steve 15"));  // the job behind waits too
        if (i == 1)
            EXPECT_THAT(lines,
                        ElementsAre("WARNING UP 5 (Rose from anna) waits: ERR Steve is dead; respawn first"));
        else
            EXPECT_THAT(lines, IsEmpty());
        EXPECT_EQ(a.gifts().give_jobs.front().attempts, i);
        EXPECT_EQ(a.gifts().give_jobs.size(), 2u);
    }
    // The sound belongs to the effect. Three failed tries must not play it three times.
    EXPECT_EQ(plays(), 0);
    // The raised count is on disk: a restart keeps it.
    a.gifts().force_flush();
    // The flush makes sure the file is up to date before it is read; the job at the head is the
    // one with three tries.
    EXPECT_EQ(parse_json(read_file(a.gifts().queue_file))["give"][0]["attempts"], 3);

    with_plugin([](mock_parkour::ParkourPlugin& p) { p.revive(testing::STEVE); });
    // One pass now delivers both, the second starting from the first one's result: 10 + 5 = 15,
    // then 15 + 1 = 16.
    const auto [commands, lines] = deliver(a);
    EXPECT_THAT(commands, ElementsAre("vlpk goto Steve 15", "vlpk note Steve green +5 LEVELS",
                                      "vlpk goto Steve 16", "vlpk note Steve green +1 LEVEL"));
    EXPECT_EQ(a.run.level, 16);
    EXPECT_TRUE(a.gifts().give_jobs.empty());
}

TEST_F(GiftsTest, PunchCooldown) {
    ParkourApp& a = ready(5);
    // Changed while the app is running, so the cooldown has to be read from the settings at
    // delivery time.
    cfg["parkour"]["punch_cooldown_s"] = 3;
    queue(a, "pk_punch");
    deliver(a);
    // One second into a cooldown of three, so the second punch stays queued. It waits without a
    // command and without a log line, because this is normal pacing and not a problem.
    clock.advance(1.0);
    queue(a, "pk_punch");
    const auto [commands, lines] = deliver(a);
    EXPECT_THAT(commands, IsEmpty());
    EXPECT_THAT(lines, IsEmpty());
    EXPECT_EQ(a.gifts().give_jobs.size(), 1u);

    // Zero turns the cooldown off, and both punches go out in the same pass.
    cfg["parkour"]["punch_cooldown_s"] = 0;
    ParkourApp& b = ready(5);
    // The first half left a punch waiting. Clearing the queue makes sure that the two jobs below
    // are the only ones delivered.
    b.gifts().give_jobs.clear();
    queue(b, "pk_punch");
    queue(b, "pk_punch");
    EXPECT_EQ(deliver(b).first.size(), 4u);  // two punches, two notes
    EXPECT_TRUE(b.gifts().give_jobs.empty());
}

// The previous test calls each pass by hand; here the running job loop has to come back on its own
// when the cooldown ends.
TEST_F(GiftsTest, PunchCooldownWakesTheQueue) {
    ParkourApp& a = ready(5);
    cfg["parkour"]["punch_cooldown_s"] = 3;
    queue(a, "pk_punch");
    deliver(a);
    // Delivery does not move the manual clock, so this is the moment of the first punch and the
    // cooldown ends at fired + 3.
    const double fired = clock.monotonic();
    clock.advance(1.0);
    queue(a, "pk_punch");
    deliver(a);
    // With the job loop running: delivered once the cooldown has passed, not before. The punch
    // crosses the real RCON thread, so the manual clock stops while it travels: it is stepped to
    // a point and held there, never moved on while waiting for the server to see the command.
    a.spawn(a.job_loop(), "job_loop");
    // Moves the manual clock in steps of 10 ms and gives the app about 2 ms of real time after
    // each, so that timers fire in order. The restart() is needed because an io_context that has
    // run out of work is stopped, and run_for() would then return at once.
    const auto step_to = [&](double t) {
        while (clock.monotonic() < t) {
            advance(0.01);
            ctx.restart();
            ctx.run_for(std::chrono::milliseconds(2));
        }
    };
    // 10 ms short of the end of the cooldown.
    step_to(fired + 2.99);
    ctx.restart();
    // Real time, with the manual clock standing still. Without this pause a punch sent too early
    // might still be under way, and the zero below would prove nothing.
    ctx.run_for(std::chrono::milliseconds(200));  // a punch sent too early reaches the server
    // The first punch is not counted: deliver() has already taken it from the record.
    EXPECT_EQ(count_prefix("vlpk punch"), 0u);
    // A few steps past the three seconds, so the loop's wake-up time has certainly been reached.
    step_to(fired + 3.06);
    // The limit is on the real clock because the command crosses a real connection. It only ends
    // the wait when the punch never comes; normally the loop stops as soon as it is seen.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (count_prefix("vlpk punch") == 0 && std::chrono::steady_clock::now() < deadline) {
        ctx.restart();
        ctx.run_for(std::chrono::milliseconds(2));
    }
    // Exactly one: the wake-up must not send the punch twice.
    EXPECT_EQ(count_prefix("vlpk punch"), 1u);
    // The spawned loop would otherwise go on running, so it is ended before the fixture is taken
    // down.
    run(a.shutdown());
}

// A queue write that failed after a delivery is retried while gifts are paused, so a crash then
// cannot restore the delivered job.
TEST_F(GiftsTest, AFailedQueueWriteIsRetriedWhilePaused) {
    ParkourApp& a = ready(5);
    queue(a, "pk_up_1");
    // A folder in the place of a file cannot be opened for writing. With both the temporary file
    // and the journal blocked in this way, the queue has no way left to reach the disk.
    fs::create_directories(state_dir() / "pending_jobs.tmp");
    fs::remove(state_dir() / "pending_jobs.journal");
    fs::create_directories(state_dir() / "pending_jobs.journal");
    // The error leaves the pass, but only after the gift took effect: the job is gone from memory
    // while the file may still list it. save_pending() remembers that difference.
    EXPECT_THROW(deliver(a), fs::filesystem_error);
    ASSERT_TRUE(a.gifts().give_jobs.empty());
    ASSERT_TRUE(a.gifts().save_pending());
    // Paused before the way is cleared, so the write that follows cannot be a side effect of
    // another delivery.
    a.set_paused(true);
    fs::remove(state_dir() / "pending_jobs.tmp");
    fs::remove(state_dir() / "pending_jobs.journal");
    a.spawn(a.job_loop(), "job_loop");
    // Waits for the job loop to make the write good by itself; nothing here asks for it.
    ASSERT_TRUE(advance_until([&] { return !a.gifts().save_pending(); }));
    // An empty list on disk means that a restart has no delivered job to bring back.
    EXPECT_EQ(parse_json(read_file(state_dir() / "pending_jobs.json"))["give"], Json::array());
    run(a.shutdown());
}

// Entries that make no sense are finished and not retried, since another try would meet the same
// entry and block the gifts behind it.
TEST_F(GiftsTest, OddJobs) {
    ParkourApp& a = ready(5);
    const auto done = a.gifts().stats["jobs_done"];
    // Four kinds of odd entry: an operation nobody knows, a count that is not a number, a bare
    // string in place of an object, and an entry with no Parkour part. The first three are logged
    // as errors; the last passes without one.
    queue_entry(a, Json{{"parkour", {{"op", "fly"}}}});
    queue_entry(a, Json{{"parkour", {{"op", "up"}, {"n", "abc"}}}});
    queue_entry(a, Json{{"parkour", "up"}});
    queue_entry(a, Json{{"item", "diamond"}});
    const auto [commands, lines] = deliver(a);
    EXPECT_THAT(commands, IsEmpty());
    EXPECT_THAT(lines,
                ElementsAre("ERROR Unknown Parkour action {'op': 'fly'} (Rose from anna); skipped",
                            "INFO DELIVERED pk_up_1 (gift Rose from anna)",
                            "ERROR Unknown Parkour action {'op': 'up', 'n': 'abc'} (Rose from anna); skipped",
                            "INFO DELIVERED pk_up_1 (gift Rose from anna)",
                            "ERROR Unknown Parkour action 'up' (Rose from anna); skipped",
                            "INFO DELIVERED pk_up_1 (gift Rose from anna)",
                            "INFO DELIVERED pk_up_1 (gift Rose from anna)"));
    // All four count as done, as they have left the queue for good.
    EXPECT_EQ(a.gifts().stats["jobs_done"], done + 4);
    EXPECT_EQ(plays(), 0);

    // A test job: its lines say so and it is not counted.
    queue(a, "pk_up_1", true);
    // The test job really moves the level, 5 to 6, but is told as a test and left out of the
    // count: jobs_done stays at done + 4.
    const auto [test_commands, test_lines] = deliver(a);
    EXPECT_THAT(test_lines, ElementsAre("INFO UP 1 (TEST Rose from TEST): level 5 -> 6 / 100",
                                        "INFO TEST DELIVERED pk_up_1 (test of gift Rose, not a real gift)"));
    EXPECT_EQ(a.gifts().stats["jobs_done"], done + 4);

    // Paused: nothing is taken. Steve gone: the pass ends.
    a.set_paused(true);
    // This job stays in the queue through both checks: first because gifts are paused, then
    // because there is no player to receive it.
    queue(a, "pk_up_1");
    EXPECT_THAT(deliver(a).first, IsEmpty());
    a.set_paused(false);
    server.world().remove_player(testing::STEVE);
    // Makes the app look up the player again, so that it knows nobody is there. The commands of
    // that lookup are thrown away before the pass is judged.
    run(mc->resolve_player(""));
    take_commands();
    EXPECT_THAT(deliver(a).first, IsEmpty());
    EXPECT_EQ(a.gifts().give_jobs.size(), 1u);
}

// Once the plugin has confirmed the effect the job is done, whatever fails after it.
TEST_F(GiftsTest, DoneOnceTheEffectIsConfirmed) {
    ParkourApp& a = ready(10);
    queue(a, "pk_up_5");
    // The server answers the goto and then drops the connection, so the level has changed but the
    // note can no longer be sent.
    server.close_after_reply("vlpk goto Steve 15");
    const auto [commands, lines] = deliver(a);
    EXPECT_THAT(commands, ElementsAre("vlpk goto Steve 15"));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "INFO UP 5 (Rose from anna): level 10 -> 15 / 100");
    EXPECT_THAT(lines[1], ::testing::StartsWith(
                              "WARNING UP 5 (Rose from anna) was done, but its note or save failed: "));
    // DELIVERED follows the warning: a lost note must not bring the gift back, or the player would
    // be moved a second time.
    EXPECT_EQ(lines[2], "INFO DELIVERED pk_up_5 (gift Rose from anna)");
    EXPECT_EQ(a.run.level, 15);
    EXPECT_TRUE(a.gifts().give_jobs.empty());
    server.set_online(true);
    ASSERT_TRUE(run(mc->try_connect()));
    // Another pass after reconnecting would repeat the gift if it were still queued anywhere.
    run(a.run_give_jobs());
    EXPECT_EQ(server.count("vlpk goto Steve 15"), 0u);  // the first went with deliver()

    // A run file that cannot be written: one flip, the warning, the job gone.
    fs::create_directories(state_dir() / "parkour_run.tmp");
    // Empties the records of the reconnect and the extra pass, so the second half starts clean.
    take_commands();
    log.take();
    queue(a, "pk_punch_toggle");
    const auto [toggle_commands, toggle_lines] = deliver(a);
    // The switch was flipped once and stays flipped in memory, although the run could not be
    // saved. Trying the job again would flip it back.
    EXPECT_TRUE(a.run.punches_off);
    ASSERT_FALSE(toggle_lines.empty());
    EXPECT_THAT(toggle_lines,
                ::testing::Contains(::testing::StartsWith(
                    "WARNING PUNCHES OFF (Rose from anna) was done, but its note or save failed: ")));
    EXPECT_TRUE(a.gifts().give_jobs.empty());
}

TEST_F(GiftsTest, Victory) {
    ParkourApp& a = ready(100);
    a.run.completed = true;
    // Switching the celebration off takes away the sound but not the note, and the run still
    // counts as celebrating.
    cfg["parkour"]["victory_enabled"] = false;
    run(a.victory());
    EXPECT_EQ(a.notes().back().text, "ALL 100 LEVELS COMPLETED!");
    EXPECT_EQ(a.notes().back().color, "gold");
    EXPECT_THAT(take_commands(), IsEmpty());
    EXPECT_EQ(plays(), 0);
    EXPECT_TRUE(a.celebrating());

    cfg["parkour"]["victory_enabled"] = true;
    run(a.victory());
    EXPECT_EQ(plays(), 1);

    // Silence without an error: entry off, all muted, no entry.
    board->set_enabled(std::string(VICTORY_SOUND), false);
    run(a.victory());
    // Still the one sound from before: a disabled entry starts nothing and stops nothing.
    EXPECT_EQ(plays(), 1);
    board->set_enabled(std::string(VICTORY_SOUND), true);
    board->set_muted(true);  // also stops what plays
    run(a.victory());
    EXPECT_EQ(plays(), 0);
    board->set_muted(false);
    // With the entry gone there is no sound to look up, and the victory has to go on regardless.
    board->remove(std::string(VICTORY_SOUND));
    run(a.victory());
    EXPECT_EQ(plays(), 0);
}

// Two sources say whether the celebration is on. The plugin's state wins whenever it has the
// entry, in both directions; only without it does the app's own 15 second timer decide.
TEST_F(GiftsTest, CelebratingAsOneTable) {
    ParkourApp& a = ready(100);
    a.run.completed = true;
    run(a.victory());
    a.state = {{"celebrating", "1"}};
    // Far beyond the 15 seconds, so this answer can only come from the plugin's state.
    clock.advance(60.0);
    EXPECT_TRUE(a.celebrating());

    run(a.victory());
    // Just 2 of the 15 seconds have passed, yet the plugin's "0" ends it.
    clock.advance(2.0);
    a.state = {{"celebrating", "0"}};
    EXPECT_FALSE(a.celebrating());

    a.state = {};
    EXPECT_TRUE(a.celebrating());
    // 2.0 + 12.9 = 14.9 seconds since the victory, just inside the timer. The next step of 0.2
    // makes it 15.1.
    clock.advance(12.9);
    EXPECT_TRUE(a.celebrating());
    clock.advance(0.2);
    EXPECT_FALSE(a.celebrating());

    run(a.victory());
    a.run.completed = false;  // a new run within the 15 s
    EXPECT_FALSE(a.celebrating());
}

TEST_F(GiftsTest, PushVictory) {
    ParkourApp& a = ready(5);
    cfg["parkour"]["victory_volume"] = 80;
    run(a.push_victory());
    EXPECT_THAT(take_commands(), ElementsAre("vlpk victory on 80"));
    EXPECT_THAT(log.take(), ElementsAre("INFO Victory celebration: ON, volume 80 %"));
    cfg["parkour"]["victory_enabled"] = false;
    cfg["parkour"]["victory_volume"] = 100;
    run(a.push_victory());
    EXPECT_THAT(take_commands(), ElementsAre("vlpk victory off 100"));
    EXPECT_THAT(log.take(), ElementsAre("INFO Victory celebration: OFF (plain title), volume 100 %"));
    // What the plugin last accepted, as on/off and volume. It is compared with the settings later
    // to see whether they must be sent again.
    EXPECT_EQ(a._victory_sent, std::make_pair(false, 100LL));

    // A refused push must not be recorded as sent: the pair keeps the old values, so it still
    // differs from the settings and the change is not lost.
    with_plugin([](mock_parkour::ParkourPlugin& p) { p.refuse_settings = true; });
    cfg["parkour"]["victory_volume"] = 50;
    run(a.push_victory());
    EXPECT_THAT(log.take(), IsEmpty());
    EXPECT_EQ(a._victory_sent, std::make_pair(false, 100LL));
}

TEST_F(GiftsTest, TestCelebrationAsOneTable) {
    ParkourApp& a = ready(37);
    // Pretends that "on, 100" was sent earlier. Switching the victory off below then makes the
    // settings differ, and they have to go out first.
    a._victory_sent = std::make_pair(true, 100LL);
    // The test celebration is for show: level, completed mark, timer and notes must all stay as
    // they were, whatever the plugin answered.
    const auto unchanged = [&] {
        EXPECT_EQ(a.run.level, 37);
        EXPECT_FALSE(a.run.completed);
        EXPECT_EQ(a._celebrate_until, 0.0);
        EXPECT_THAT(a.notes(), IsEmpty());
    };

    // Settings changed since the last push: sent first. The sound plays even with the victory off.
    cfg["parkour"]["victory_enabled"] = false;
    // An empty string means it was started; any other text is the explanation for the user.
    EXPECT_EQ(run(a.test_celebration()), "");
    EXPECT_THAT(take_commands(), ElementsAre("vlpk victory off 100", "vlpk celebrate Steve test"));
    EXPECT_THAT(log.take(), ElementsAre("INFO Victory celebration: OFF (plain title), volume 100 %",
                                        "INFO TEST: victory celebration playing (the run is not changed)"));
    EXPECT_EQ(plays(), 1);
    unchanged();

    const std::string too_old =
        "The Parkour plugin is too old for the celebration: restart the Parkour server.";
    // A usage error and an unknown command both mean that the plugin lacks the celebration, so
    // they share one answer. Other text is passed on with its outer blanks removed: "nope "
    // becomes (nope).
    for (const auto& [reply, answer] :
         {std::pair<std::string, std::string>{"ERR busy: playing", "The celebration is already playing."},
          {"ERR usage: vlpk", too_old},
          {"Unknown or incomplete command", too_old},
          {"nope ", "Could not start it (nope)."}}) {
        SCOPED_TRACE(reply);
        server.set_reply("vlpk celebrate", reply);
        EXPECT_EQ(run(a.test_celebration()), answer);
        unchanged();
    }
    // Still the sound of the first, accepted start. A refused one plays nothing.
    EXPECT_EQ(plays(), 1);

    // Online without a player; offline with a player name still known.
    server.world().remove_player(testing::STEVE);
    run(mc->resolve_player(""));
    EXPECT_EQ(run(a.test_celebration()), "No player online: join localhost in Minecraft first.");
    // The player is brought back and looked up again before the server goes away, so the app still
    // knows a name. The answer must then be about the server and not about a missing player.
    server.world().add_player(testing::STEVE);
    run(mc->resolve_player(""));
    server.set_online(false);
    // The failed attempt is what tells the app that the server is gone.
    EXPECT_FALSE(run(mc->try_connect()));
    EXPECT_EQ(run(a.test_celebration()), "The Parkour server is not running.");
    unchanged();
}

}  // namespace
}  // namespace ostrel::parkour

namespace ostrel::parkour {
namespace {

// Each op that sends a command, against every kind of answer: delivered on its own words, set aside
// with the plugin's or the game's refusal, waiting with its reason while the player is offline or
// dead, set aside once the unclear answers reach the bound; the gift behind it goes out every time.
TEST_F(GiftsTest, EveryOpSettlesByThePluginsAnswer) {
    // The four ways a job can end: done at once, set aside at once, kept for as long as the reason
    // lasts, or kept for a limited number of unclear answers and then set aside.
    enum class Ends { delivered, set_aside, waits, bound };
    struct Answer {
        // No value and an empty string are different cases: the first leaves the plugin to answer,
        // the second is a reply with nothing in it, which counts as unclear.
        std::optional<std::string> text;  // none: the plugin answers
        Ends ends;
        std::string words;
    };
    // The answer replaces only the op's own command (from level 10); the gift behind it, a DOWN 1,
    // goes to level 9.
    const std::vector<std::pair<std::string, std::string>> ops{{"pk_up_5", "vlpk goto Steve 15"},
                                                               {"pk_final", "vlpk goto Steve 100"},
                                                               {"pk_instant_reset", "vlpk goto Steve 1"},
                                                               {"pk_punch", "vlpk punch"}};
    // Being offline or dead passes, so those refusals wait. Other ERR texts and an unknown command
    // would be the same next time, so the job is set aside at once. An empty or unreadable reply
    // says neither, which is why it gets a limited number of tries.
    const std::vector<Answer> answers{
        {std::nullopt, Ends::delivered, ""},
        {"ERR Steve is not online", Ends::waits, "the player is not online"},
        {"ERR Steve is dead; respawn first", Ends::waits, "the player is dead"},
        {"ERR usage: vlpk <state|goto|victory|punch|safety|newrun> ...", Ends::set_aside,
         "refused by the server: ERR usage: vlpk"},
        {"ERR level must be 1..100", Ends::set_aside, "refused by the server: ERR level must be 1..100"},
        {"ERR not allowed", Ends::set_aside, "refused by the server: ERR not allowed"},
        {MockPaperServer::unknown_command_reply("vlpk"), Ends::set_aside,
         "refused by the server: Unknown or incomplete command"},
        {"", Ends::bound, "the server said: an empty reply"},
        {"GOTO maybe", Ends::bound, "the server said: GOTO maybe"},
    };
    for (const auto& [action, prefix] : ops) {
        for (const Answer& r : answers) {
            SCOPED_TRACE(action + " <- " + r.text.value_or("(the plugin's own answer)"));
            ParkourApp& a = ready(10);
            // The simulated server outlives the app, so the reply set for the previous case has to
            // be removed.
            server.clear_replies();
            queue(a, action);
            // The set-aside line names the job by its number, which has to be read while the job
            // is still in the queue.
            const std::int64_t id = a.gifts().give_jobs.back().id;
            a.gifts().make_jobs(a.gifts().action_pairs({"pk_down_1"}), "bert", "GG", false, "");
            if (r.text) server.set_reply(prefix, *r.text);
            const std::string aside =
                "Gift job " + std::to_string(id) + " (" + action + ", gift Rose from anna) set aside: ";
            testing::LogLines app_log{"app", true};  // the set-aside line is the controller's
            std::vector<std::string> lines;
            // Adds up the lines of all passes, because the checks below count how often something
            // was said over the job's whole life.
            const auto pass = [&] {
                auto got = deliver(a).second;
                lines.insert(lines.end(), got.begin(), got.end());
            };
            std::vector<std::string> asides;  // the set-aside lines so far
            // Taking the log empties it, so the matching lines are kept in `asides`. It returns
            // the first of them, or an empty string if there is none.
            const auto set_aside = [&] {
                for (const auto& l : app_log.take())
                    if (l.starts_with("ERROR " + aside)) asides.push_back(l);
                return asides.empty() ? std::string() : asides.front();
            };
            pass();
            if (r.ends == Ends::waits) {
                // With the pass above this makes one try more than the bound for unclear answers,
                // and the job is still there: waiting for the player has no such limit. Once the
                // reply is removed, the next pass delivers both gifts.
                for (int k = 0; k < UNCLEAR_TRIES; ++k) {
                    ASSERT_EQ(a.gifts().give_jobs.size(), 2u);
                    EXPECT_NE(a.item_wait().find(r.words), std::string::npos) << a.item_wait();
                    pass();
                }
                server.clear_replies();
                pass();
            } else if (r.ends == Ends::bound) {
                // The pass above was try 1. Each round checks the number told and makes the next
                // try, so the last round makes try UNCLEAR_TRIES. With a bound of 3 the rounds
                // would read "try 1" and "try 2", and the third try would set the job aside and
                // let the gift behind it through.
                for (int k = 1; k < UNCLEAR_TRIES; ++k) {
                    ASSERT_EQ(a.gifts().give_jobs.size(), 2u);
                    EXPECT_NE(a.item_wait().find("(try " + std::to_string(k) + " of"), std::string::npos)
                        << a.item_wait();
                    pass();
                }
            }
            const bool delivered = std::count(lines.begin(), lines.end(),
                                              "INFO DELIVERED " + action + " (gift Rose from anna)") == 1;
            // Waiting cases count as delivered too, since their obstacle was removed in the end.
            // Comparing with == 1 above also rules out a second delivery.
            EXPECT_EQ(delivered, r.ends == Ends::delivered || r.ends == Ends::waits)
                << ::testing::PrintToString(lines);
            if (r.ends == Ends::set_aside || r.ends == Ends::bound)
                EXPECT_NE(set_aside().find(r.words), std::string::npos) << ::testing::PrintToString(lines);
            else
                EXPECT_EQ(set_aside(), "");
            // A try that did not take is told once, after its outcome is read: a refusal by the
            // set-aside line alone, never first as a wait; a wait or an unclear answer by one line.
            const auto waits = std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
                return l.find(" waits: ") != std::string::npos;
            });
            // One line however many passes were made: a wait is told when it begins and not again
            // on every try.
            EXPECT_EQ(waits, r.ends == Ends::waits || r.ends == Ends::bound ? 1 : 0)
                << ::testing::PrintToString(lines);
            // Relies on set_aside() having been called in either branch above, as that call is
            // what fills the list.
            EXPECT_EQ(asides.size(), r.ends == Ends::set_aside || r.ends == Ends::bound ? 1u : 0u);
            EXPECT_EQ(std::count(lines.begin(), lines.end(), "INFO DELIVERED pk_down_1 (gift GG from bert)"),
                      1)
                << ::testing::PrintToString(lines);
            EXPECT_TRUE(a.gifts().give_jobs.empty());
        }
    }
}

// Each op with the server gone right after it answered each of the op's commands (a restart or a
// crash at that moment): an op whose own command the plugin confirmed is never sent again; its
// note that met no server is only told. One effect, DELIVERED once, the gift behind it delivered.
TEST_F(GiftsTest, AnOpThePluginConfirmedIsNeverSentAgain) {
    // The second value is a prefix that only the op's own command matches. The DOWN 1 behind it
    // goes to 14 after UP 5, to 99 after FINAL and to 9 after PUNCH, and after the instant reset
    // it finds level 1 and sends a note only, so it never adds to the count.
    const std::vector<std::pair<std::string, std::string>> ops{{"pk_up_5", "vlpk goto Steve 15"},
                                                               {"pk_final", "vlpk goto Steve 100"},
                                                               {"pk_instant_reset", "vlpk goto Steve 1"},
                                                               {"pk_punch", "vlpk punch"}};
    for (const auto& [action, effect] : ops) {
        ParkourApp& clean = ready(10);
        queue(clean, action);
        // An undisturbed delivery shows which commands the op sends, so the loop below can break
        // the connection after each in turn. For UP 5 these are the goto to level 15 and its note.
        const std::vector<std::string> steps = deliver(clean).first;
        ASSERT_FALSE(steps.empty()) << action;
        for (const std::string& after : steps) {
            SCOPED_TRACE(action + ", the server gone after: " + after);
            ParkourApp& a = ready(10);
            queue(a, action);
            a.gifts().make_jobs(a.gifts().action_pairs({"pk_down_1"}), "bert", "GG", false, "");
            testing::LogLines app_log{"app", true};
            std::vector<std::string> lines;
            std::vector<std::string> sent;
            const auto pass = [&] {
                // When the connection drops after the last command of the op, the gift behind it
                // is the first to notice and the pass ends with an exception. Commands and lines
                // stay recorded in that case and are picked up by a later take.
                try {
                    auto [cmds, got] = deliver(a);
                    sent.insert(sent.end(), cmds.begin(), cmds.end());
                    lines.insert(lines.end(), got.begin(), got.end());
                } catch (const RconError&) {
                    // The job loop's part: the connection problem is logged there, the gifts stay queued.
                }
            };
            server.close_after_reply(after);
            pass();
            // Makes sure that the break really happened. If the expected command had never been
            // sent, the server would still be up and the case would test nothing.
            EXPECT_FALSE(run(mc->try_connect())) << "the server stayed up";
            server.set_online(true);
            EXPECT_TRUE(run(mc->try_connect()));
            // A few passes are enough for what is left. The limit keeps a job that never settles
            // from running the test forever, and the check after it reports such a job.
            for (int k = 0; k < 3 && !a.gifts().give_jobs.empty(); ++k) pass();
            EXPECT_TRUE(a.gifts().give_jobs.empty());
            // Collects commands that a pass ending in an exception left in the record, so that a
            // second effect could not go unnoticed.
            for (const std::string& c : take_commands()) sent.push_back(c);
            const std::string& op = effect;  // a lambda takes no structured binding (clang)
            const auto effects = std::count_if(sent.begin(), sent.end(),
                                               [&](const std::string& c) { return c.starts_with(op); });
            // One effect over the whole break and reconnect: none would be a lost gift, two a gift
            // applied twice.
            EXPECT_EQ(effects, 1) << ::testing::PrintToString(sent);
            const auto said = [&](const std::string& line) {
                return std::count(lines.begin(), lines.end(), line);
            };
            EXPECT_EQ(said("INFO DELIVERED " + action + " (gift Rose from anna)"), 1)
                << ::testing::PrintToString(lines);
            EXPECT_EQ(said("INFO DELIVERED pk_down_1 (gift GG from bert)"), 1) << ::testing::PrintToString(lines);
        }
    }
}

}  // namespace
}  // namespace ostrel::parkour
