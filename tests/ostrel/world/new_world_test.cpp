/*
 * Replaces a Minecraft world through WorldReset against a fake server and real folders, then
 * checks the files, the progress lines and the commands that arrived. A run passes its checks,
 * saves and stops the server, pauses, moves the old folders away, starts the server and examines
 * the new world. Refusals happen before the move and must leave the folder as it was; later
 * failures must bring the old world back and start the server again. The tests share the fixture's
 * server, mock, reset and records of progress and pauses, so faults have to be arranged before
 * run() is called.
 */
#include <gtest/gtest.h>

#include "world_fixture.hpp"

namespace ostrel::testing {
namespace {

// Serves both as the filter for commands_like and as the expected answer, so a comparison with it
// proves that each command was sent, once and in this order.
const std::vector<std::string> DAYTIME_COMMANDS(std::begin(world::DAYTIME), std::end(world::DAYTIME));

TEST_F(WorldTest, NewWorldMovesTheOldWorldIntoABackupAndLocksTheNewOneToNoon) {
    log::Capture capture;
    const auto result = reset->run();

    const fs::path dest = backups() / ("world_" + stamp());
    const std::vector<std::string> expected{
        "saving the world and stopping the Minecraft server...",
        "backing up the current world to " + dest.string(),
        "starting the Minecraft server (a new world takes about a minute to generate)...",
        "locking the new world to noon with clear weather...",
        "done: new world with seed " + result.seed + ", backup in " + dest.string(),
    };
    EXPECT_EQ(progress, expected);
    // Keeps only the INFO lines of the "world" logger that carry the prefix, so other messages of
    // the run do not disturb the comparison.
    std::vector<std::string> logged;
    for (const auto& r : capture.records())
        if (r.name == "world" && r.level == log::Level::INFO && r.message().starts_with("New World: "))
            logged.push_back(r.message());
    // Each progress line must also be in the log, in the same order, with the prefix added.
    std::vector<std::string> said;
    for (const auto& text : expected) said.push_back("New World: " + text);
    EXPECT_EQ(logged, said);

    // The old world, whole, in the backup.
    for (const char* suffix : {"", "_nether", "_the_end"})
        EXPECT_EQ(read_file(dest / (std::string("world") + suffix) / "marker.txt"),
                  std::string("old world") + suffix);
    // The fake's level.dat holds the seed as plain text, so "111" identifies the old world.
    EXPECT_EQ(read_file(dest / "world" / "level.dat"), "111");
    EXPECT_EQ(read_file(dest / "backup_info.txt"),
              "World backup made by Velmora on " + world::local_stamp(clock.wall(), "%Y-%m-%d %H:%M:%S") +
                  "\nseed: 111\nfolders: world, world_nether, world_the_end\n"
                  "To restore: see README, 'Restoring an old world'.\n");

    // A new world with a new seed, the seed no longer fixed.
    EXPECT_EQ(read_file(dir / "server.properties"),
              "#Minecraft server properties\nlevel-name=world\nlevel-seed=\n");
    EXPECT_FALSE(fs::exists(dir / "world" / "marker.txt"));
    EXPECT_EQ(read_file(dir / "world" / "level.dat"), result.seed);
    EXPECT_NE(result.seed, "111");
    EXPECT_EQ(result.old_seed, "111");
    EXPECT_EQ(result.backup, dest.string());
    EXPECT_EQ(reset->backup_path, dest);
    EXPECT_EQ(commands_like(DAYTIME_COMMANDS), DAYTIME_COMMANDS);
    // 6000 is noon in the game's day of 24000 ticks.
    EXPECT_EQ(
        mock.world().with([](MockWorldState& w) { return w.weather + " " + std::to_string(w.day_time); }),
        "clear 6000");
    EXPECT_TRUE(serving());
    // The old world was saved before the stop, and the pause after the stop was taken.
    EXPECT_EQ(commands_like({"save-all flush", "stop"})[0], "save-all flush");
    // The pause is the first one of the run. The listener_in_pause case below hooks into this same
    // 2.0.
    EXPECT_EQ(slept.front(), 2.0);
    // The server was told its end was coming before "stop" went out: it is no unexpected end.
    EXPECT_EQ(server.ends_expected_at, std::vector<int>{0});
}

TEST_F(WorldTest, AServerThatIsNotRunningIsNotAskedAndIsStartedAnyway) {
    server.go_down();
    const auto result = reset->run(/*backup=*/false);

    // Every command went to the new server: nothing asked the old one for players or its seed.
    std::vector<std::string> expected{"list", "save-all flush", "seed"};
    // The whole list is compared, so a single extra question to the old server would fail the
    // test.
    expected.insert(expected.end(), DAYTIME_COMMANDS.begin(), DAYTIME_COMMANDS.end());
    EXPECT_EQ(mock.commands(), expected);
    // With the old server down its seed cannot be asked for, so it stays empty instead of being
    // guessed.
    EXPECT_EQ(result.old_seed, std::nullopt);
    EXPECT_EQ(result.backup, std::nullopt);
    EXPECT_EQ(reset->backup_path, std::nullopt);
    // Without a backup the old world only steps aside beside it, and goes once the new one stands.
    EXPECT_EQ(progress[0], "setting the current world aside in " + (dir / ("_replaced_world_" + stamp())).string() +
                               " (removed once the new world stands)");
    EXPECT_EQ(progress.back(), "done: new world with seed " + result.seed);
    EXPECT_FALSE(fs::exists(backups() / ("_replaced_world_" + stamp())));
    EXPECT_TRUE(serving());
}

TEST_F(WorldTest, TheInfoFileSaysWhenTheSeedIsUnknownAndNamesOnlyTheFoldersMoved) {
    server.go_down();
    fs::remove_all(dir / "world_nether");
    fs::remove_all(dir / "world_the_end");
    reset->run();
    const std::string info = read_file(backups() / ("world_" + stamp()) / "backup_info.txt");
    // The line breaks at both ends make these whole lines: "folders: world, world_nether" would
    // not match.
    EXPECT_NE(info.find("\nseed: unknown\nfolders: world\n"), std::string::npos) << info;
}

// Refusals: each leaves every file of the server folder as it was.
struct Refusal {
    const char* name;
    // Runs before the files are recorded, so what it removes or changes counts as the state that
    // must be preserved.
    std::function<void(WorldTest&, FakeServer&, MockPaperServer&, world::WorldReset&)> arrange;
    std::string text;  // "<dir>" stands for the server folder
    bool stopped;      // the server is down afterwards
};

// Found by GoogleTest through the argument's type. Without it a failing case would be shown as raw
// bytes.
void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

class RefusalTest : public WorldTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusalTest, LeavesEveryFileAsItWas) {
    // Declared outside the branches, so a port once taken stays taken until the test ends.
    std::unique_ptr<Listener> listener;
    const Refusal& c = GetParam();
    // The two listener cases are chosen by name, since arrange cannot reach the local listener.
    // Here the game port is held from the start, so it still looks in use after the server has
    // stopped.
    if (std::string(c.name) == "listener_before_stop")
        listener = std::make_unique<Listener>(server.game_port);
    if (std::string(c.name) == "listener_in_pause")
        on_sleep = [&](double s) {
            // Takes the port during the pause after the stop, when the server has already let go
            // of it. The second condition keeps a later pause of the same length from binding it
            // again.
            if (s == 2.0 && !listener) listener = std::make_unique<Listener>(server.game_port);
        };
    c.arrange(*this, server, mock, *reset);
    // Recorded after arrange, as no_overworld deletes a world folder itself.
    const auto before = files_under(dir);

    std::string text = c.text;
    // 5 is the length of "<dir>". The real path is known only when the test runs.
    if (auto at = text.find("<dir>"); at != std::string::npos) text.replace(at, 5, dir.string());
    try {
        reset->run();
        FAIL() << "no refusal";
    } catch (const world::ResetError& e) {
        EXPECT_EQ(std::string(e.what()), text);
    }
    EXPECT_EQ(files_under(dir), before);
    EXPECT_EQ(server.up, !c.stopped);
    // A refusal must not leave a started backup behind either.
    EXPECT_TRUE(files_under(root() / "backups").empty());
}

INSTANTIATE_TEST_SUITE_P(
    NewWorld, RefusalTest,
    ::testing::Values(
        Refusal{"no_overworld",
                [](WorldTest&, FakeServer&, MockPaperServer&, world::WorldReset&) {
                    // Only the overworld goes. That alone refuses the run, and the server is not
                    // stopped for it.
                    fs::remove_all(fs::path(ROOT()) / "server" / "world");
                },
                "World folder <dir>/world not found.", false},
        Refusal{"players",
                [](WorldTest&, FakeServer&, MockPaperServer& m, world::WorldReset&) {
                    // Two names, to show that they are joined with a comma and a space.
                    m.world().add_player("Ann");
                    m.world().add_player("Bob");
                },
                "Players are still connected: Ann, Bob. Leave the server first.", false},
        Refusal{"rcon_refuses",
                [](WorldTest&, FakeServer&, MockPaperServer& m, world::WorldReset&) { m.set_online(false); },
                "Could not check who is online (the server does not answer RCON): New World not started.",
                false},
        Refusal{"ignores_stop",
                [](WorldTest&, FakeServer& s, MockPaperServer&, world::WorldReset& r) {
                    s.ignore_stop = true;
                    // Cuts the wait to half a second. The message still speaks of 2 minutes
                    // because its wording does not follow this value.
                    r.stop_wait_s = 0.5;
                },
                "The Minecraft server did not stop within 2 minutes; nothing was changed.", false},
        Refusal{"listener_in_pause", [](WorldTest&, FakeServer&, MockPaperServer&, world::WorldReset&) {},
                "The Minecraft server is still running; nothing was changed.", true},
        Refusal{"listener_before_stop", [](WorldTest&, FakeServer&, MockPaperServer&, world::WorldReset&) {},
                "The Minecraft server did not stop within 2 minutes; nothing was changed.", true}),
    [](const auto& info) { return std::string(info.param.name); });

// Refused at its swap, New World starts the server it stopped again on the world in place.
TEST_F(WorldTest, AFailedMoveBringsBackWhatMovedAndStartsTheServerAgain) {
    const auto before = files_under(dir);
    // Makes the folder operations on the Nether fail. A world folder moved before it has to be
    // brought back, or the server would start on an incomplete world.
    world::fail_folder_ops_for_tests(dir / "world_nether");
    try {
        reset->run();
        FAIL() << "no error";
    } catch (const world::ResetError& e) {
        const std::string text = e.what();
        // Only the beginning and the end are compared, as the text in between comes from the
        // system. It must still name the folder that failed.
        EXPECT_TRUE(text.starts_with("Could not move the world folders (")) << text;
        EXPECT_TRUE(text.ends_with("); the current world was left in place. The Minecraft server was started again."))
            << text;
        EXPECT_NE(text.find("world_nether"), std::string::npos) << text;
    }
    EXPECT_EQ(files_under(dir), before);
    EXPECT_TRUE(serving());
    // Just the restart on the old world: the run never got as far as starting a new one.
    EXPECT_EQ(server.starts, 1);
}

// Failures after the move: the old world comes back and the server runs again.
struct AfterMove {
    const char* name;
    // What goes wrong in the first start after the move. The text below is the reason as it
    // appears in both the error and the progress line.
    StartFault fault;
    std::string text;
};

void PrintTo(const AfterMove& c, std::ostream* os) { *os << c.name; }

class AfterMoveTest : public WorldTest, public ::testing::WithParamInterface<AfterMove> {};

TEST_P(AfterMoveTest, PutsTheOldWorldBackAndRestartsTheServer) {
    const AfterMove& c = GetParam();
    // Keeps the never_answers case short, and is the "5 s" in its expected message.
    reset->start_timeout = 5;
    // A single entry affects only the next start, so the start during the recovery succeeds.
    server.next_start.push_back(c.fault);
    const auto before = files_under(dir);
    try {
        reset->run();
        FAIL() << "no error";
    } catch (const world::ResetError& e) {
        EXPECT_EQ(std::string(e.what()),
                  c.text + ". Your previous world was restored and the server restarted.");
    }
    EXPECT_EQ(read_file(dir / "world" / "marker.txt"), "old world");
    EXPECT_EQ(read_file(dir / "world_nether" / "marker.txt"), "old world_nether");
    // Only the seed line changed: the restored level.dat carries the old seed.
    auto after = files_under(dir);
    // Taken out of both sides before the comparison, and erase returning 1 also proves that the
    // file is still there.
    EXPECT_EQ(after.erase("server.properties"), 1u);
    auto was = before;
    was.erase("server.properties");
    EXPECT_EQ(after, was);
    // The backup was moved back, not copied, so no folder of that name may remain.
    EXPECT_FALSE(fs::exists(backups() / ("world_" + stamp())));
    EXPECT_TRUE(serving());
    EXPECT_NE(std::find(progress.begin(), progress.end(),
                        "new world failed (" + c.text + "); restoring the previous world..."),
              progress.end());
}

INSTANTIATE_TEST_SUITE_P(
    NewWorld, AfterMoveTest,
    ::testing::Values(
        AfterMove{"exits_while_starting", StartFault::EXIT_WHILE_STARTING,
                  "The Minecraft server stopped while starting (see logs\\server_*.log)."},
        AfterMove{"never_answers", StartFault::NEVER_OPEN_RCON,
                  "The Minecraft server did not come up within 5 s."},
        AfterMove{"same_seed", StartFault::KEEP_OLD_SEED, "The new world has the same seed as the old one."},
        AfterMove{"no_level_dat", StartFault::NO_LEVEL_DAT, "The new world was not created correctly."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WorldTest, ARecoveryWhoseRestartFailsSaysTheServerDidNotStart) {
    log::Capture capture;
    // Unlike next_start this holds for each start, so the new world and the recovery both fail
    // with the same reason.
    server.every_start = StartFault::EXIT_WHILE_STARTING;
    const std::string failure = "The Minecraft server stopped while starting (see logs\\server_*.log).";
    try {
        reset->run();
        FAIL() << "no error";
    } catch (const world::ResetError& e) {
        EXPECT_EQ(std::string(e.what()),
                  failure + ". Your previous world was restored, but the server did not start again (" +
                      failure + ").");
    }
    EXPECT_TRUE(capture.contains(log::Level::ERROR,
                                 "Server did not come back after restoring the old world: " + failure));
    // A failed restart must not cost the player the old world: the folders are back before the
    // server is tried again.
    EXPECT_EQ(read_file(dir / "world" / "marker.txt"), "old world");
    EXPECT_FALSE(server.up);
}

TEST_F(WorldTest, AServerThatNeverStartsIsEndedBeforeTheOldWorldGoesBack) {
    // RCON never opens, so the recovery's "stop" cannot reach it: it is ended instead.
    reset->start_timeout = 5;
    // The process runs but cannot be reached. It must be gone before the folders are moved, or two
    // worlds would be in use in one place.
    server.next_start.push_back(StartFault::NEVER_OPEN_RCON);
    EXPECT_THROW(reset->run(), world::ResetError);
    EXPECT_EQ(server.kills, 1);
    EXPECT_NE(std::find(slept.begin(), slept.end(), 3.0), slept.end());
    EXPECT_TRUE(serving());
}

TEST_F(WorldTest, PlayersAndSeedAreReadFromTheRepliesAsTheGameWritesThem) {
    struct Case {
        std::string reply;
        std::vector<std::string> players;
    };
    // Names are trimmed and empty pieces dropped, so "Ann," gives one player. A reply without a
    // list gives an empty list, not nullopt.
    for (const Case& c : std::vector<Case>{
             {"There are 0 of a max of 20 players online: ", {}},
             {"There are 2 of a max of 20 players online:  Ann ,Bob ", {"Ann", "Bob"}},
             {"There are 1 of a max of 20 players online: Ann,", {"Ann"}},
             {"no players here", {}},
         }) {
        mock.set_reply("list", c.reply);
        EXPECT_EQ(reset->online_players(), c.players) << c.reply;
    }
    struct SeedCase {
        std::string reply;
        std::optional<std::string> seed;
    };
    // The seed is the first bracket with a whole number in it: "[x]" is passed over, and "[-]" has
    // no digit. It is kept as text, sign included.
    for (const SeedCase& c : std::vector<SeedCase>{
             {"Seed: [-4172144997902289642]", "-4172144997902289642"},
             {"Seed: [x] [12]", "12"},
             {"Seed: [-]", std::nullopt},
             {"Seed: 12", std::nullopt},
         }) {
        mock.set_reply("seed", c.reply);
        EXPECT_EQ(reset->_seed(), c.seed) << c.reply;
    }
    // The canned replies are removed first, so the calls below really meet a server that is down.
    // They must give nullopt, because an empty list would claim that nobody is online and let a
    // reset go ahead.
    mock.clear_replies();
    server.go_down();
    EXPECT_EQ(reset->online_players(), std::nullopt);
    EXPECT_EQ(reset->_seed(), std::nullopt);
}

TEST_F(WorldTest, EveryCommandUsesAConnectionOfItsOwn) {
    // Counted as a difference, so connections made during the set-up do not matter.
    const int before = mock.connections();
    reset->_cmd("list");
    reset->_cmd("seed");
    EXPECT_EQ(mock.connections() - before, 2);
}

}  // namespace
}  // namespace ostrel::testing
