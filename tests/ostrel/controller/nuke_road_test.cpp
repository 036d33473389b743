// The nuke on the gift road: the item pass runs the real sequence against the simulated server
// with the Survival and nuke families installed.

#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>

#include "app_fixture.hpp"
#include "ostrel/sim/mock_nuke.hpp"
#include "ostrel/sim/mock_pool.hpp"
#include "ostrel/sim/mock_survival.hpp"

namespace ostrel::testing {
namespace {

using log::Level;
using ::testing::Contains;
using ::testing::StartsWith;
namespace fs = std::filesystem;

// Counts the nuke jobs' sounds (gift "Lion"); `during` runs inside the first one (the bomb has just
// begun to fall).
class SoundApp : public App {
public:
    using App::App;
    // Tests set this back to 0 to arm `during` again, because the hook fires on the count reaching
    // 1.
    int sounds = 0;
    // May stay empty: sound() tests it before the call, so a test that needs no hook leaves it
    // unset.
    std::function<void()> during;

protected:
    // The gift name is tested first, so the sounds of other gifts leave the count alone. The hook
    // runs synchronously before App::sound, which lets a test look at files and state in the
    // middle of the sequence, while the pass is still under way.
    void sound(Job& job) override {
        if (job.gift == "Lion" && ++sounds == 1 && during) during();
        App::sound(job);
    }
};

// Returns cmds.size() when nothing matches, so a result must be checked against the size before it
// is used as an index. A `from` equal to the size is allowed and gives the size again, so a failed
// search carries through a chain of searches.
std::size_t index_of(const std::vector<std::string>& cmds, const std::string& prefix, std::size_t from = 0) {
    for (std::size_t i = from; i < cmds.size(); ++i)
        if (cmds[i].starts_with(prefix)) return i;
    return cmds.size();
}

// Matches the text anywhere in the command, because many commands are wrapped in "execute in
// <dimension> run ..." and a prefix test would miss them.
std::size_t count_with(const std::vector<std::string>& cmds, const std::string& part) {
    return static_cast<std::size_t>(std::count_if(
        cmds.begin(), cmds.end(), [&](const std::string& c) { return c.find(part) != std::string::npos; }));
}

class NukeRoadTest : public AppTest {
public:
    void SetUp() override {
        AppTest::SetUp();
        mock_survival::install_survival_handlers(server);
        mock_nuke::install_nuke_handlers(server);
    }

    // Change cfg before calling this, so that the app is built from the changed options. The cast
    // holds because the app installed just above is a SoundApp. Calling it again installs another
    // app, so take the reference from the last call.
    SoundApp& sound_app(bool world_pool = false) {
        install_app(std::make_unique<SoundApp>(ctx.get_executor(), cfg, *mc, root() / "state", false,
                                               world_pool, clock));
        EXPECT_TRUE(run(mc->try_connect()));
        run(mc->setup());
        run(mc->resolve_player(""));
        return static_cast<SoundApp&>(*app);
    }

    // The smallest options the limits allow for the configured nuke action.
    void small_nuke() {
        // Assigns the whole action, dropping the options configured before. A test that wants
        // another value, such as a start_s of 0.6, has to set it afterwards.
        cfg["actions"]["nuke"] = {{"type", "nuke"}, {"radius", 4}, {"height", 15},   {"fall_s", 2},
                                  {"start_s", 0},   {"init_s", 0}, {"cooldown_s", 0}};
    }

    // The gift name "Lion" is what SoundApp::sound counts, and the viewer's name comes back in the
    // DELIVERED and "set aside" log lines.
    void nuke_gift(App& a, const std::string& viewer = "Console") {
        a.gifts().make_jobs(a.gifts().action_pairs({"nuke"}), viewer, "Lion", false, "lion");
    }
    void apples_gift(App& a) { a.gifts().make_jobs(a.gifts().action_pairs({"golden_apples"}), "bert", "GG"); }

    // One call of run_give_jobs without the job loop around it, so an exception from a delivery
    // reaches the test instead of being logged by the loop.
    void pass(App& a) { run_sync_jumping(ctx, clock, a.run_give_jobs(), 60.0); }

    // The player must be in the simulated world: the found pointer is used without a check. A test
    // that removed the player adds them again first.
    void set_mode(const std::string& mode) {
        server.world().with([&](MockWorldState& w) { w.find_player(PLAYER)->game_mode = mode; });
    }
    // Undoes what a nuke run leaves on the player: death, the move away from the start position
    // and a changed game mode.
    void revive() {
        server.world().with([](MockWorldState& w) {
            MockPlayer* p = w.find_player(PLAYER);
            p->health = 20;
            p->pos = {0.5, 64, 0.5};
            p->game_mode = "survival";
        });
    }

    // Present while a nuke is under way and gone after a run that ended normally, so its existence
    // tells whether the player still has something to get back.
    fs::path restore_file() const { return root() / "state" / "nuke_restore.json"; }
};

TEST_F(NukeRoadTest, ANukeGiftFromStartToEnd) {
    SoundApp& a = sound_app();
    nuke_gift(a);
    Json saved;
    std::optional<std::string> reason;
    // The record is read inside the hook because the finished pass has removed it. Both results go
    // into locals that outlive the pass and are checked after it.
    a.during = [&] {
        saved = parse_json(read_file(restore_file()));
        reason = a.spawn_block_reason();
    };
    pass(a);

    EXPECT_EQ(a.sounds, 1);
    // Also stops the test if the hook never ran: `saved` would still be null.
    ASSERT_TRUE(saved.is_object());
    std::vector<std::string> keys;
    for (const auto& [k, v] : saved.items()) keys.push_back(k);
    // The order counts too: the keys are expected as they were written, while sorted keys would
    // begin with "dim".
    EXPECT_EQ(keys, (std::vector<std::string>{"player", "gamemode", "dim", "pos"}));
    EXPECT_EQ(reason, "nuke in progress");
    EXPECT_FALSE(fs::exists(restore_file()));
    EXPECT_FALSE(a.nuke_running());
    EXPECT_TRUE(a.gifts().give_jobs.empty());
    EXPECT_TRUE(logged(Level::INFO, "DELIVERED nuke to Streamer (gift Lion from Console)"));

    const auto cmds = server.commands();
    const std::size_t preload = index_of(cmds, "ttnuke preload Streamer minecraft:overworld 45");
    ASSERT_LT(preload, cmds.size());
    // Checked by position, so no other command may slip in between: 19 summons or rides follow the
    // preload, then the item display. The parts appear at y 109, which is 45 above the player at y
    // 64.
    for (std::size_t i = 1; i <= 19; ++i)
        EXPECT_TRUE(
            cmds[preload + i].starts_with("execute in minecraft:overworld positioned 0.500 109.000 0.500 run "
                                          "summon minecraft:block_display") ||
            cmds[preload + i].starts_with("ride @e[tag=ttnuke_0_1_p"))
            << cmds[preload + i];
    EXPECT_THAT(cmds[preload + 20],
                StartsWith("execute in minecraft:overworld run summon minecraft:item_display "));
    const std::size_t queue = index_of(cmds, "ttnuke queue ", preload);
    EXPECT_EQ(count_with(cmds, "ttnuke queue ttnuke_0_1 "), 21u);
    // The search starts at the queue commands, so finding the title proves the order. Had no queue
    // command been sent, `queue` would be the size, this search would give the size as well, and
    // the assertion below would stop the test.
    const std::size_t title = index_of(cmds, "title @a actionbar ", queue);
    ASSERT_LT(title, cmds.size());
    EXPECT_EQ(cmds[title],
              "title @a actionbar [{\"text\": \"\\u2622 \", \"color\": \"red\"}, {\"text\": \"Console\", "
              "\"color\": \"yellow\"}, {\"text\": \" launched a nuke\", \"color\": \"white\"}]");
    EXPECT_EQ(cmds[title + 1],
              "execute in minecraft:overworld run playsound minecraft:block.bell.use master Streamer "
              "0.5 109.0 0.5 4 0.5");
    // The first step of the fall: from y 109.000 down to 108.352, sent after the bell and before
    // the camera starts at title + 4.
    EXPECT_EQ(cmds[title + 2],
              "execute in minecraft:overworld run tp @e[tag=ttnuke_0_1_bomb,limit=1] 0.500 108.352 0.500");
    EXPECT_EQ(index_of(cmds, "ttnuke start Streamer ttnuke_0_1_cam", title), title + 4);
    const std::size_t boom = index_of(cmds, "ttnuke boom ttnuke_0_1 20 Streamer survival ", title);
    ASSERT_LT(boom, cmds.size());
    // Counts the bomb's commands between the title and the blast, the blast itself left out. The
    // range is valid because `boom` was searched from `title` on, so it can't lie before it.
    EXPECT_GE(count_with(std::vector<std::string>(cmds.begin() + static_cast<long>(title),
                                                  cmds.begin() + static_cast<long>(boom)),
                         "_bomb,limit=1]"),
              40u);
    EXPECT_EQ(count_with(cmds, "particle minecraft:campfire_signal_smoke"), 6u);
    // The log names the block the player stands in, so 0.5 64 0.5 reads as 0 64 0.
    EXPECT_TRUE(
        logged(Level::WARNING, "NUKE falling on Streamer at minecraft:overworld 0 64 0 (crater radius 32)"));
    // The message has a measured time in the middle, so its two ends are matched and the seconds
    // are left open.
    EXPECT_THAT(
        cap.messages(Level::WARNING),
        Contains(::testing::AllOf(StartsWith("NUKE detonated: crater radius 32 carved with one pass ("),
                                  ::testing::EndsWith(" s; Streamer died at the detonation"))));
}

TEST_F(NukeRoadTest, ANukeHoldsTheWorldPoolsGeneration) {
    MockPaperServer generator;
    mock_pool::install_pool_handlers(generator);
    // Started before the properties file is written, since that file has to carry the generator's
    // port and password.
    generator.start();
    write_file(root() / "genserver" / "server.properties",
               "server-port=" + std::to_string(free_port()) + "\nrcon.port=" + std::to_string(generator.port()) +
                   "\nrcon.password=" + generator.password() + "\n");
    // With the option off there is no pool, whichever argument the app gets. Below, the option and
    // the argument are both on, and the pool exists.
    cfg["world_pool"]["enabled"] = false;
    EXPECT_EQ(sound_app(true).pool(), nullptr);
    EXPECT_EQ(sound_app(false).pool(), nullptr);

    cfg["world_pool"]["enabled"] = true;
    SoundApp& a = sound_app(true);
    ASSERT_NE(a.pool(), nullptr);
    EXPECT_EQ(a.pool()->state_file, root() / "state" / "world_pool.json");
    // Taken before the pass, so the hold seen in the hook must reach at least 25 seconds past the
    // moment the gift was queued.
    const double t0 = clock.monotonic();
    bool held = false;
    a.during = [&] { held = a.pool()->hold_reason == "nuke" && a.pool()->_hold_until >= t0 + 25; };
    nuke_gift(a);
    pass(a);
    // The hold's own sync pauses the generator. Each hold starts one, so two may cross: the
    // generator is asked at least once and the pause is told once.
    EXPECT_TRUE(until([&] { return a.pool()->gen_paused; }));
    settle();
    EXPECT_TRUE(held);
    EXPECT_TRUE(a.gifts().give_jobs.empty());
    EXPECT_GE(generator.count("ttworld genpause"), 1u);
    // No resume is expected: at this point the generator has been told to pause and nothing has
    // lifted that.
    EXPECT_EQ(generator.count("ttworld genresume"), 0u);
    const auto infos = cap.messages(Level::INFO);
    EXPECT_EQ(std::count(infos.begin(), infos.end(), "World pool: background generation paused (nuke)"), 1);
}

TEST_F(NukeRoadTest, AnOldPluginCarvesTheCraterWithFills) {
    // Set before the app connects, so that the app meets the old plugin from its first command on.
    server.world().with([](MockWorldState& w) { w.plugin_minor = 1; });
    SoundApp& a = sound_app();
    nuke_gift(a);
    pass(a);
    const auto cmds = server.commands();
    const auto warnings = cap.messages(Level::WARNING);
    EXPECT_EQ(
        std::count_if(warnings.begin(), warnings.end(),
                      [](const std::string& w) {
                          return w.starts_with("Nuke: Felnor plugin 1.2 not active on the server yet (");
                      }),
        1);
    EXPECT_EQ(count_with(cmds, "ttnuke queue"), 0u);
    // The same number must appear in three places: the fills, the commands that place air, and the
    // count in the detonation message.
    EXPECT_EQ(count_with(cmds, "run fill "), 1082u);
    EXPECT_EQ(count_with(cmds, " minecraft:air strict"), 1082u);
    const std::size_t first_fill = index_of(cmds, "execute in minecraft:overworld run fill ");
    // Neighbouring commands pin the order: smoke right before the first fill, then the orbs killed
    // right before the finish and the player moved right after it.
    EXPECT_TRUE(cmds[first_fill - 1].starts_with(
        "execute in minecraft:overworld run particle minecraft:large_smoke"));
    const std::size_t finish = index_of(cmds, "ttnuke finish ", first_fill);
    EXPECT_TRUE(cmds[finish - 1].starts_with(
        "execute in minecraft:overworld run kill @e[type=minecraft:experience_orb"));
    EXPECT_THAT(cmds[finish + 1],
                StartsWith("execute in minecraft:overworld run tp Streamer 7.500 69.000 0.500 "));
    EXPECT_THAT(cmds, Contains("gamemode survival Streamer"));
    // Searched from the finish on, so the player's death has to come after the crater is carved.
    EXPECT_EQ(index_of(cmds, "kill Streamer", finish) < cmds.size(), true);
    EXPECT_THAT(warnings,
                Contains(StartsWith("NUKE detonated: crater radius 32 carved with 1082 fills in ")));
    EXPECT_TRUE(logged(Level::INFO, "DELIVERED nuke to Streamer (gift Lion from Console)"));
}

TEST_F(NukeRoadTest, ANukeThatCannotRunYetStaysAtTheFront) {
    small_nuke();
    SoundApp& a = sound_app();
    nuke_gift(a);
    apples_gift(a);
    set_mode("spectator");
    const double start = clock.monotonic();
    int passes = 0;
    // Ends because the refused passes move the simulated clock on. Many passes are needed to show
    // that the warning and the save don't repeat.
    while (clock.monotonic() - start < 600.0) {
        pass(a);
        ++passes;
    }
    // The apples could be delivered to a spectating player or not; they must wait either way,
    // because the nuke in front keeps its place.
    ASSERT_EQ(a.gifts().give_jobs.size(), 2u);
    EXPECT_EQ(a.gifts().give_jobs.front().action, "nuke");
    // The count in memory grows with the passes, while the saved one checked below stays at 1.
    EXPECT_EQ(a.gifts().give_jobs.front().attempts, passes);
    EXPECT_EQ(a.sounds, 0);
    // Told once, and the queue saved only then.
    EXPECT_EQ(app_messages(Level::WARNING),
              std::vector<std::string>{"Could not run nuke for Streamer yet (job 1 stays queued)"});
    EXPECT_EQ(count_prefix("give Streamer"), 0u);
    const Json saved = parse_json(read_file(root() / "state" / "pending_jobs.json"));
    EXPECT_EQ(saved["give"][0]["attempts"], 1);  // saved at the first refusal only

    set_mode("survival");
    // One pass now clears the queue in order, the nuke and then the apples behind it.
    pass(a);
    EXPECT_TRUE(a.gifts().give_jobs.empty());
    EXPECT_EQ(a.sounds, 1);
    EXPECT_EQ(count_prefix("give Streamer"), 1u);
}

// The first nuke kills the player; the simulated player respawns as on a real server, so the
// second nuke and the Rose behind it go out.
TEST_F(NukeRoadTest, ASecondNukeAndTheRoseBehindItGoOutAfterTheRespawn) {
    small_nuke();
    SoundApp& a = sound_app();
    nuke_gift(a, "anna");
    nuke_gift(a, "bert");
    // Comes in as a real gift event, so it also covers the way from the gift's name to its
    // configured action, here a totem.
    a.on_gift(gift("Rose", 5655, "carl"));
    // The limit is in simulated seconds and makes a queue that never empties fail the checks below
    // instead of hanging the test.
    const double start = clock.monotonic();
    while (!a.gifts().give_jobs.empty() && clock.monotonic() - start < 120.0) pass(a);
    EXPECT_TRUE(a.gifts().give_jobs.empty());
    EXPECT_TRUE(logged(Level::INFO, "DELIVERED nuke to Streamer (gift Lion from anna)"));
    EXPECT_TRUE(logged(Level::INFO, "DELIVERED nuke to Streamer (gift Lion from bert)"));
    EXPECT_TRUE(logged(Level::INFO, "DELIVERED totem to Streamer (gift Rose from carl)"));
    EXPECT_EQ(a.sounds, 2);
}

// A nuke that waits on a dead player says so in the status line and the queue's reason, and goes
// once the player is back.
TEST_F(NukeRoadTest, ANukeWaitingOnADeadPlayerSaysWhy) {
    small_nuke();
    SoundApp& a = sound_app();
    // Keeps the simulated player dead until revive() is called, so the second nuke has to wait.
    server.world().with([](MockWorldState& w) { w.respawn_after_commands = -1; });
    nuke_gift(a, "anna");
    nuke_gift(a, "bert");
    const double start = clock.monotonic();
    while (a.gifts().give_jobs.size() > 1 && clock.monotonic() - start < 120.0) pass(a);
    ASSERT_EQ(a.gifts().give_jobs.size(), 1u);
    pass(a);
    pass(a);
    const std::string why = "Streamer is dead; the nuke waits until they respawn";
    EXPECT_EQ(a.item_wait(), why);
    EXPECT_TRUE(a.status_line().ends_with(" | item queue waits: " + why)) << a.status_line();
    a.set_paused(true);
    // The pause takes precedence over the dead player as the reason shown.
    EXPECT_EQ(a.item_wait(), "paused");
    a.set_paused(false);

    // While it falls it no longer waits.
    std::optional<std::string> falling;
    // The first nuke brought the count to 1. Without this reset the second would make it 2 and the
    // hook wouldn't run.
    a.sounds = 0;
    a.during = [&] { falling = a.item_wait(); };
    revive();
    pass(a);
    // An empty string, not an empty optional: this also proves that the hook ran.
    EXPECT_EQ(falling, "");
    EXPECT_TRUE(a.gifts().give_jobs.empty());
    EXPECT_EQ(a.item_wait(), "");
    EXPECT_TRUE(a.status_line().find("waits") == std::string::npos) << a.status_line();
}

// A step the server does not take is never DELIVERED: the nuke is set aside with the server's words
// at once (a new try would show the bomb again), and the gift behind it goes out.
TEST_F(NukeRoadTest, FailedForGoodIsSetAsideWithTheServersWords) {
    small_nuke();
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> replies;
        std::string error;
        std::string reason;
        int sounds;
    };
    // The sound count shows how far the sequence got. A refused summon ends it before the fall, so
    // 0. In the second case the bomb is already falling when "ttnuke start" and then /spectate are
    // refused, so 1.
    const std::vector<Case> cases{
        {"summon",
         {{"execute in minecraft:overworld positioned", "Unable to summon entity"}},
         "Nuke: could not summon the bomb: Unable to summon entity",
         "nuke: could not summon the bomb: refused by the server: Unable to summon entity",
         0},
        {"spectate",
         {{"ttnuke start", "ERR no"}, {"spectate", "Spectating is not possible now"}},
         "Nuke: /spectate failed: Spectating is not possible now",
         "nuke: /spectate failed: the server said: Spectating is not possible now",
         1},
    };
    SoundApp& a = sound_app();
    // Two jobs are queued per case, so the nukes have ids 1 and 3.
    std::int64_t id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        a.sounds = 0;
        cap.clear();
        // Without this the refused summon of the first case would also stop the second one before
        // it reached the camera.
        server.clear_replies();
        for (const auto& [prefix, text] : c.replies) server.set_reply(prefix, text);
        nuke_gift(a);
        apples_gift(a);
        pass(a);
        EXPECT_TRUE(logged(Level::ERROR, c.error));
        EXPECT_TRUE(logged(Level::ERROR, "Gift job " + std::to_string(id) +
                                             " (nuke, gift Lion from Console) set aside: " + c.reason));
        EXPECT_FALSE(logged(Level::INFO, "DELIVERED nuke to Streamer (gift Lion from Console)"));
        EXPECT_TRUE(logged(Level::INFO, "DELIVERED golden_apples to Streamer (gift GG from bert)"));
        EXPECT_TRUE(a.gifts().give_jobs.empty());
        EXPECT_EQ(a.sounds, c.sounds);
        EXPECT_FALSE(fs::exists(restore_file()));
        // The player must be as before the nuke, in position and game mode, although the sequence
        // broke off halfway.
        const MockPlayer p = *server.world().player(PLAYER);
        EXPECT_EQ(p.game_mode, "survival");
        EXPECT_EQ(p.pos, (MockVec3{0.5, 64, 0.5}));
        id += 2;
    }
}

TEST_F(NukeRoadTest, ARestoreRecordThatCannotBeWrittenKeepsTheJob) {
    small_nuke();
    SoundApp& a = sound_app();
    // A directory under the temporary file's name makes the write fail, since it can't be opened
    // as a file.
    fs::create_directories(root() / "state" / "nuke_restore.tmp");
    nuke_gift(a);
    server.clear_commands();
    // The real loop is used here because it is what catches the failure and logs that the gifts
    // stay queued.
    a.spawn(a.job_loop(), "jobs");
    started = true;
    a.wake_jobs();
    advance_until([&] {
        for (const auto& m : app_messages(Level::ERROR))
            if (m.starts_with("Gift delivery failed (gifts stay queued): ")) return true;
        return false;
    });
    EXPECT_FALSE(a.nuke_running());
    ASSERT_EQ(a.gifts().give_jobs.size(), 1u);
    EXPECT_EQ(a.gifts().give_jobs.front().action, "nuke");
    for (const auto& m : app_messages(Level::ERROR)) EXPECT_EQ(m.find("set aside"), std::string::npos) << m;
    const auto cmds = server.commands();
    // After the health check only queries may follow: nothing may be summoned, moved or switched
    // in the world before the record is on disk, or a crash would leave the player with no way
    // back.
    const std::size_t health = index_of(cmds, "data get entity Streamer Health");
    ASSERT_LT(health, cmds.size());
    for (std::size_t i = health + 1; i < cmds.size(); ++i)
        EXPECT_TRUE(cmds[i].starts_with("data get entity Streamer") || cmds[i] == "ttworld credits" ||
                    cmds[i] == "list")
            << cmds[i];

    // With the obstacle gone the same queued job goes through, with no new gift.
    fs::remove(root() / "state" / "nuke_restore.tmp");
    a.wake_jobs();
    advance_until([&] { return a.gifts().give_jobs.empty(); });
    EXPECT_TRUE(logged(Level::INFO, "DELIVERED nuke to Streamer (gift Lion from Console)"));
}

TEST_F(NukeRoadTest, PlayerWhoLeavesDuringTheFallIsRestoredWhenBack) {
    small_nuke();
    cfg["actions"]["nuke"]["start_s"] = 0.6;
    SoundApp& a = sound_app();
    nuke_gift(a);
    // The player vanishes at the moment the camera is attached, and the reply is the one for a
    // missing player.
    server.on_command("spectate", [](const std::string&, MockWorldState& w) {
        w.remove_player(PLAYER);
        return std::string("No player was found");
    });
    pass(a);
    EXPECT_TRUE(logged(Level::WARNING, "Nuke: Streamer left (or the camera is gone); cancelled"));
    EXPECT_EQ(server.count("ttnuke idle"), 1u);
    // Leaving is no refusal by the server: the job stays queued, and the record stays on disk
    // because there is nobody to give the game mode back to.
    ASSERT_EQ(a.gifts().give_jobs.size(), 1u);
    EXPECT_TRUE(fs::exists(restore_file()));

    // Back, still in spectator mode: the connection loop's recovery gives them their game back.
    server.world().add_player(PLAYER);
    set_mode("spectator");
    // Up where the nuke had them, so that the check for y 64 can pass only if the recovery moves
    // them back.
    server.world().with([](MockWorldState& w) { w.find_player(PLAYER)->pos = {0.5, 109, 7.5}; });
    a.spawn(a.connection_loop(), "connection");
    started = true;
    // The record's removal is the signal that the recovery is done, so the player is checked after
    // it.
    advance_until([&] { return !fs::exists(restore_file()); });
    const MockPlayer p = *server.world().player(PLAYER);
    EXPECT_EQ(p.game_mode, "survival");
    EXPECT_EQ(p.pos, (MockVec3{0.5, 64, 0.5}));
    EXPECT_TRUE(
        logged(Level::WARNING,
               "Nuke was interrupted earlier: gave Streamer back game mode survival and their position"));
}

TEST_F(NukeRoadTest, ShutDownAfterTheDetonationRecordsTheEntryDelivered) {
    small_nuke();
    SoundApp& a = sound_app();
    nuke_gift(a);
    start_app();
    a.wake_jobs();
    // Stops in the short span where the blast has happened but the sequence still runs, the point
    // where a shutdown could lose the delivery.
    advance_until([&] { return a.nuke().detonated && a.nuke_running(); }, 0.05);
    run(a.shutdown(false));
    started = false;
    EXPECT_FALSE(a.nuke_running());
    EXPECT_EQ(server.count("ttnuke idle"), 0u);
    const Json saved = parse_json(read_file(root() / "state" / "pending_jobs.json"));
    // The entry is still in the file, but with its one item marked done, so the saved queue shows
    // the nuke as delivered.
    ASSERT_EQ(saved["give"].size(), 1u);
    EXPECT_EQ(saved["give"][0]["done_items"], 1);
}

// The server gone right after it answered each command from the blast on (a restart or a crash at
// that moment): the blast it confirmed is never set off again. One bomb, DELIVERED once, the gift
// behind it delivered, and once the server answers nothing of the bomb is left in the world.
TEST_F(NukeRoadTest, ABlastTheServerConfirmedIsNeverSetOffAgain) {
    small_nuke();
    SoundApp& a = sound_app();
    // Looks for the tag prefix alone, because the rest of the tag changes with the run.
    const auto bomb_left = [this] {
        for (const MockEntity& e : server.world().entities())
            for (const std::string& tag : e.tags)
                if (tag.starts_with("ttnuke_")) return true;
        return false;
    };
    const auto try_pass = [&] {
        try {
            pass(a);
        } catch (const RconError&) {
            // The job loop's part: the connection problem is logged there, the gifts stay queued.
        }
    };
    // The commands from the blast on, as a server that stays up receives them.
    nuke_gift(a);
    server.clear_commands();
    pass(a);
    ASSERT_TRUE(a.gifts().give_jobs.empty());
    const auto cmds = server.commands();
    std::vector<std::string> steps;
    // Repeated commands are taken once, since the connection closes at the first match anyway. If
    // no blast was sent the loop doesn't run, and the size check below fails.
    for (std::size_t i = index_of(cmds, "ttnuke boom "); i < cmds.size(); ++i)
        if (std::find(steps.begin(), steps.end(), cmds[i]) == steps.end()) steps.push_back(cmds[i]);
    ASSERT_GE(steps.size(), 5u);
    for (const std::string& after : steps) {
        SCOPED_TRACE("the server gone after: " + after);
        revive();
        cap.clear();
        server.clear_commands();
        nuke_gift(a);
        apples_gift(a);
        // Up to what the next run names anew: its bomb's id.
        server.close_after_reply(after.substr(0, after.find("ttnuke_")));
        try_pass();
        // Proves that the close really happened; without it the case would pass without having
        // tested a lost connection.
        EXPECT_FALSE(run(mc->try_connect())) << "the server stayed up";
        server.set_online(true);
        EXPECT_TRUE(run(mc->try_connect()));
        for (int k = 0; k < 3 && !a.gifts().give_jobs.empty(); ++k) try_pass();
        try_pass();  // what the run left undone is finished at the next pass, queue or none
        EXPECT_TRUE(a.gifts().give_jobs.empty());
        // The commands were cleared at the start of the case, so this covers the run before the
        // loss and the tries after it together.
        EXPECT_EQ(count_with(server.commands(), "ttnuke boom "), 1u);
        std::size_t delivered = 0;
        for (const auto& m : cap.messages(Level::INFO))
            delivered += m == "DELIVERED nuke to Streamer (gift Lion from Console)";
        EXPECT_EQ(delivered, 1u);
        EXPECT_TRUE(logged(Level::INFO, "DELIVERED golden_apples to Streamer (gift GG from bert)"));
        EXPECT_FALSE(bomb_left());
        // Nothing may be pending either: an empty world alone wouldn't show that the cleanup list
        // was worked off.
        EXPECT_TRUE(mc->cleanups_left().empty());
    }
}

}  // namespace
}  // namespace ostrel::testing
