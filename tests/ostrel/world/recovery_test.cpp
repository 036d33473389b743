// The restore file, the game-mode change without a chat line and the recovery of an interrupted
// nuke, against the simulated server through the real gateway.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "nuke_fixture.hpp"
#include "ostrel/util/files.hpp"
#include "ostrel/util/log.hpp"

namespace ostrel::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace fs = std::filesystem;

// The commands without the gateway's player-state reads.
std::vector<std::string> actions(const std::vector<std::string>& cmds) {
    // The prefix names Streamer and ends in a space, so a read of some other player stays in the
    // list and fails an exact match against it.
    std::vector<std::string> out;
    for (const auto& c : cmds)
        if (!c.starts_with("data get entity Streamer ")) out.push_back(c);
    return out;
}

// The y value is a whole number on purpose of the format: 70 must load as well as 12.5, and it
// goes out as 70.000 in the teleport command.
const std::string NETHER_FILE =
    R"({"player": "Streamer", "gamemode": "survival", "dim": "minecraft:the_nether", "pos": [12.5, 70, -3.25]})";

// Walks the whole sequence for a player who is online and in spectator mode: clear the tagged
// entities, teleport, read the feedback rule in three worlds, switch it off, change the game mode,
// switch it on again. The matcher fixes both the order and the full set, so an extra command fails
// the test too.
TEST_F(NukeTest, RecoverGivesASpectatorTheirPlaceAndGameModeBack) {
    set_player("spectator");
    write_restore(NETHER_FILE);
    EXPECT_TRUE(nuke->needs_recovery());
    drive(nuke->recover(std::string("Streamer")));
    EXPECT_THAT(actions(sent()),
                ElementsAre("kill @e[tag=ttnuke]",
                            "execute in minecraft:the_nether run tp Streamer 12.500 70.000 -3.250",
                            "execute in minecraft:overworld run gamerule send_command_feedback",
                            "execute in minecraft:the_nether run gamerule send_command_feedback",
                            "execute in minecraft:the_end run gamerule send_command_feedback",
                            "execute in minecraft:overworld run gamerule send_command_feedback false",
                            "execute in minecraft:the_nether run gamerule send_command_feedback false",
                            "execute in minecraft:the_end run gamerule send_command_feedback false",
                            "gamemode survival Streamer",
                            "execute in minecraft:overworld run gamerule send_command_feedback true",
                            "execute in minecraft:the_nether run gamerule send_command_feedback true",
                            "execute in minecraft:the_end run gamerule send_command_feedback true"));
    EXPECT_EQ(
        count_lines(log::Level::WARNING,
                    "Nuke was interrupted earlier: gave Streamer back game mode survival and their position"),
        1);
    // Both files have to go once the work is done, since needs_recovery() answers from them and
    // would otherwise report the same interrupted nuke again.
    EXPECT_FALSE(fs::exists(restore_file()));
    EXPECT_FALSE(fs::exists(feedback_file()));
    EXPECT_FALSE(nuke->needs_recovery());
    const MockPlayer p = player();
    EXPECT_EQ(p.game_mode, "survival");
    EXPECT_EQ(p.dimension, "minecraft:the_nether");
    // These coordinates survive the three-decimal command text exactly (12.5 becomes 12.500),
    // which is why a plain equality check works here.
    EXPECT_EQ(p.pos, (MockVec3{12.5, 70.0, -3.25}));
}

// Table of recoveries that differ in the file, the current game mode, the name passed in and
// whether Streamer is online. Each row sets up its own world and files and removes them at the
// end, so rows can be added or reordered freely.
TEST_F(NukeTest, RecoverCases) {
    struct Case {
        const char* name;
        std::string file;
        std::string mode;  // the player's game mode now
        std::optional<std::string> target;
        bool online;
        // True for the rows where the saved player could not be served: offline, a different name,
        // or no name. A later recovery can then still use the file. A damaged file is not kept
        // under its own name.
        bool file_kept;
        // Compared with mode further down to work out whether a game-mode command is expected, so
        // a row that restores needs two different values here.
        std::string mode_after;
        std::string warning;  // "" for none
        std::string damage;   // what the ERROR says is wrong with the file; "" for no ERROR and no copy
    };
    // The dimension is placed between "execute in" and "run", so a value with spaces would bring
    // its own command along. The "run op" check in the loop looks for exactly this text.
    const std::string bad_dim =
        R"({"player": "Streamer", "gamemode": "survival", "dim": "minecraft:overworld run op x", "pos": [1, 2, 3]})";
    // Valid JSON with a valid dimension, but two coordinates where three are needed. The game mode
    // is still usable, so only the teleport is dropped.
    const std::string short_pos =
        R"({"player": "Streamer", "gamemode": "survival", "dim": "minecraft:overworld", "pos": [1, 2]})";
    const std::string unusable =
        "Nuke: the saved position of Streamer was unusable; gave back game mode survival only";
    // The column in the "not JSON" row follows from its text: {"player": with the trailing space
    // is 11 characters long, so the missing value is reported at column 12. Changing that text
    // means changing the number.
    const std::vector<Case> cases{
        {"creative player", NETHER_FILE, "creative", "Streamer", true, false, "creative", "", ""},
        {"saved in spectator mode",
         R"({"player": "Streamer", "gamemode": "spectator", "dim": "minecraft:overworld", "pos": [1, 2, 3]})",
         "spectator", "Streamer", true, false, "spectator", "", ""},
        {"player offline", NETHER_FILE, "spectator", "Streamer", false, true, "spectator", "", ""},
        {"another player", NETHER_FILE, "spectator", "Anna", true, true, "spectator", "", ""},
        {"no player", NETHER_FILE, "spectator", std::nullopt, true, true, "spectator", "", ""},
        {"name in another case", NETHER_FILE, "spectator", "streamer", true, false, "survival",
         "Nuke was interrupted earlier: gave streamer back game mode survival and their position", ""},
        {"not JSON", "{\"player\": ", "spectator", "Streamer", true, false, "spectator", "",
         "Expecting value: line 1 column 12"},
        {"JSON array", "[1, 2]", "spectator", "Streamer", true, false, "spectator", "",
         "the file does not hold a JSON object"},
        {"game mode op",
         R"({"player": "Streamer", "gamemode": "op", "dim": "minecraft:overworld", "pos": [1, 2, 3]})",
         "spectator", "Streamer", true, false, "spectator", "", "its \"gamemode\" is not a game mode"},
        {"dimension with a command", bad_dim, "spectator", "Streamer", true, false, "survival", unusable, ""},
        {"two numbers", short_pos, "spectator", "Streamer", true, false, "survival", unusable, ""},
    };
    // Number 1 holds for every damaged row only because the loop deletes the copy after checking
    // it.
    const fs::path copy = numbered_copy_name(restore_file(), "corrupt", 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cap.clear();
        // Without this, Streamer from an earlier row would still be online in the "player offline"
        // row.
        server.world().with([](MockWorldState& w) { w.players.clear(); });
        if (c.online) {
            server.world().add_player("Streamer");
            set_player(c.mode);
        }
        // Anna is online in every row, so the "another player" row is decided by the name in the
        // file and not by her absence.
        server.world().add_player("Anna");
        write_restore(c.file);
        // Takes the commands recorded so far and drops them, so the list read after recover()
        // holds that call's commands alone.
        sent();
        drive(nuke->recover(c.target));
        const auto cmds = actions(sent());
        // Stops the test before front() is called on an empty vector, which would be undefined
        // behaviour.
        ASSERT_FALSE(cmds.empty());
        // The cleanup of tagged entities does not depend on the player or the file: it comes first
        // even for an offline player or a file that cannot be parsed.
        EXPECT_EQ(cmds.front(), "kill @e[tag=ttnuke]");
        EXPECT_EQ(fs::exists(restore_file()), c.file_kept);
        if (c.online) {
            EXPECT_EQ(player().game_mode, c.mode_after);
        }
        const auto warnings = cap.messages(log::Level::WARNING);
        if (c.warning.empty()) {
            EXPECT_TRUE(warnings.empty());
        } else {
            EXPECT_THAT(warnings, ElementsAre(c.warning));
        }
        // A row with a damage text must also name a target, because the expected message below
        // dereferences c.target.
        if (c.damage.empty()) {
            EXPECT_TRUE(cap.messages(log::Level::ERROR).empty());
            EXPECT_FALSE(fs::exists(copy));
        } else {
            // The streamer learns what to do, and the damaged bytes stay beside the file.
            EXPECT_THAT(
                cap.messages(log::Level::ERROR),
                ElementsAre("Nuke: could not read the restore file " + restore_file().string() + " (" +
                            c.damage + "); kept it as " + copy.string() + ". If " + *c.target +
                            " is still in spectator mode, type \"gamemode survival " + *c.target +
                            "\" (or their own game mode) in the server console to get back into the game"));
            EXPECT_EQ(read_file(copy), c.file);
            fs::remove(copy);
        }
        // Spectator to survival gives true and one command; creative to creative gives false and
        // none. The command carries the name as the caller spelled it, so the "streamer" row
        // counts "gamemode survival streamer", not the spelling in the file.
        const bool restored = c.mode_after != c.mode;
        EXPECT_EQ(std::count(cmds.begin(), cmds.end(), "gamemode survival " + c.target.value_or("")),
                  restored ? 1 : 0);
        // Only the row whose warning mentions "their position" may teleport. The "unusable"
        // warning says "saved position" instead, so those two rows are held to no teleport
        // although the game mode came back.
        for (const auto& cmd : cmds) {
            EXPECT_THAT(cmd, Not(HasSubstr("run op")));
            if (c.warning.find("their position") == std::string::npos) {
                EXPECT_THAT(cmd, Not(HasSubstr(" run tp "))) << "no teleport expected";
            }
        }
        // Clears the file that some rows keep. For the others it is already gone, and fs::remove
        // then just returns false.
        fs::remove(restore_file());
    }
}

TEST_F(NukeTest, FeedbackFileAloneIsSetBackWithoutAPlayer) {
    fs::create_directories(state());
    // Four entries, two usable. The third has a name that is no dimension and the fourth a value
    // that is neither "true" nor "false", so neither may lead to a command.
    write_file(feedback_file(), R"({"minecraft:overworld": "false", "minecraft:the_nether": "true", )"
                                R"("minecraft:overworld run op x": "true", "minecraft:the_end": "maybe"})");
    EXPECT_TRUE(nuke->needs_recovery());
    drive(nuke->recover(std::nullopt));
    // Uses the unfiltered list, so it also shows that no player state is read when there is no
    // player. The overworld goes back to "false": the saved value counts, not a fixed "true".
    EXPECT_THAT(sent(),
                ElementsAre("kill @e[tag=ttnuke]",
                            "execute in minecraft:overworld run gamerule send_command_feedback false",
                            "execute in minecraft:the_nether run gamerule send_command_feedback true"));
    EXPECT_FALSE(nuke->needs_recovery());

    // An unreadable one sets the rule on in the three standard worlds.
    write_file(feedback_file(), "not json");
    drive(nuke->recover(std::string()));
    EXPECT_THAT(sent(), ElementsAre("kill @e[tag=ttnuke]",
                                    "execute in minecraft:overworld run gamerule send_command_feedback true",
                                    "execute in minecraft:the_nether run gamerule send_command_feedback true",
                                    "execute in minecraft:the_end run gamerule send_command_feedback true"));
    EXPECT_FALSE(fs::exists(feedback_file()));

    // Damaged names of 60,000 characters (one of dimension characters, one not): each skipped with
    // one warning, the good entry set back, the file gone.
    const std::string long_id = "minecraft:" + std::string(60000, 'a');
    // Together with the 10 characters of "minecraft:" the first name is 60010 long and this one
    // 60000, the lengths quoted in the warnings. The warnings show just the first 60 characters.
    const std::string long_text(60000, 'Z');
    write_file(feedback_file(), "{\"" + long_id + "\": \"true\", \"" + long_text +
                                    "\": \"true\", \"minecraft:the_end\": \"false\"}");
    // Hides the fixture's capture of the same name and starts after the unreadable-file step, so
    // only warnings from the next recovery are compared.
    log::Capture cap;
    drive(nuke->recover(std::nullopt));
    EXPECT_THAT(sent(), ElementsAre("kill @e[tag=ttnuke]",
                                    "execute in minecraft:the_end run gamerule send_command_feedback false"));
    EXPECT_FALSE(fs::exists(feedback_file()));
    // The order is that of the file. Sorted keys would put the "Z" name before "minecraft:", so
    // this comparison also depends on entries being handled as written.
    EXPECT_EQ(cap.messages(log::Level::WARNING),
              (std::vector<std::string>{
                  "Nuke: skipped a damaged world name in " + feedback_file().string() + ": " +
                      long_id.substr(0, 60) + " (60010 characters)",
                  "Nuke: skipped a damaged world name in " + feedback_file().string() + ": " +
                      long_text.substr(0, 60) + " (60000 characters)"}));
}

TEST_F(NukeTest, RecoverSendsNothingWhileARunOrAnotherRecoveryHoldsTheGuard) {
    write_restore(NETHER_FILE);
    set_player("spectator");
    // Set by hand to stand for a nuke in progress. The restore file must outlive this refused
    // call, because the second half of the test recovers from it.
    nuke->running = true;
    drive(nuke->recover(std::string("Streamer")));
    EXPECT_TRUE(sent().empty());
    nuke->running = false;

    // Two recoveries at once: the second finds the guard held and leaves everything to the first.
    int done = 0;
    // Neither coroutine is awaited here; the handler counts each one as it ends, whether or not it
    // threw.
    for (int i = 0; i < 2; ++i)
        boost::asio::co_spawn(ctx, nuke->recover(std::string("Streamer")),
                              [&](std::exception_ptr) { ++done; });
    // Keeps the context running until both have ended. The handlers write to the local done, so
    // the test must not return before that.
    drive(co_invoke([&]() -> Awaitable<void> {
        while (done < 2) co_await clock.sleep(0.01);
    }));
    EXPECT_EQ(server.count("kill @e[tag=ttnuke]"), 1u);
    EXPECT_EQ(server.count("gamemode survival Streamer"), 1u);
    EXPECT_FALSE(fs::exists(restore_file()));
}

// With three active worlds beside the three standard ones there are 6 queries. One world gives no
// usable answer, which leaves 5 to switch off and later set back.
TEST_F(NukeTest, GameModeChangeQueriesEveryActiveWorld) {
    mc->set_dims("minecraft:ttw_a1", "minecraft:ttw_a1_nether", "minecraft:ttw_a1_the_end");
    server.set_reply("execute in minecraft:ttw_a1_nether run gamerule", "Unknown dimension");
    drive(nuke->_gamemode("Streamer", "creative"));
    const auto cmds = sent();
    EXPECT_EQ(
        std::count_if(cmds.begin(), cmds.end(),
                      [](const std::string& c) { return c.ends_with("gamerule send_command_feedback"); }),
        6);
    // The world that did not answer gets neither a switch-off nor a set-back.
    EXPECT_EQ(std::count_if(
                  cmds.begin(), cmds.end(),
                  [](const std::string& c) { return c.starts_with("execute in minecraft:ttw_a1_nether"); }),
              1);
    EXPECT_EQ(
        std::count_if(cmds.begin(), cmds.end(), [](const std::string& c) { return c.ends_with(" false"); }),
        5);
    EXPECT_EQ(player().game_mode, "creative");
    EXPECT_FALSE(fs::exists(feedback_file()));
    server.world().with([](MockWorldState& w) {
        // The count above only proves the switch-off; this shows that the rule ended up at its
        // earlier value in an active world.
        EXPECT_EQ(w.gamerules["minecraft:ttw_a1"]["send_command_feedback"], "true");
    });
}

TEST_F(NukeTest, GameModeChangeKeepsTheFeedbackFileWhenTheConnectionDrops) {
    // Lose the connection right at the game-mode command: the set-back cannot go out either.
    server.on_command("gamemode", [this](const std::string&, MockWorldState&) {
        // From here on commands fail, after the rule was switched off but before it could be set
        // back. That is the moment the feedback file exists for.
        server.set_online(false);
        return std::string("Set Streamer's game mode to Creative Mode");
    });
    sent();
    EXPECT_THROW(drive(nuke->_gamemode("Streamer", "creative")), RconError);
    ASSERT_TRUE(fs::exists(feedback_file()));
    // The file holds the values from before the switch-off, "true" in each world, although the
    // rule is off on the server by now. Saving the current values would make a later recovery keep
    // it off.
    EXPECT_EQ(
        read_file(feedback_file()),
        R"({"minecraft:overworld": "true", "minecraft:the_nether": "true", "minecraft:the_end": "true"})");
    // No restore file was written in this test, so the feedback file alone is enough to ask for a
    // recovery.
    EXPECT_TRUE(nuke->needs_recovery());
}

TEST_F(NukeTest, RestoreFileRoundTripInEveryKindOfWorld) {
    for (const std::string dim :
         {"minecraft:overworld", "minecraft:the_nether", "minecraft:the_end", "minecraft:ttw_k9x2"}) {
        SCOPED_TRACE(dim);
        server.world().with([&](MockWorldState& w) {
            MockPlayer* p = w.find_player("Streamer");
            p->dimension = dim;
            // The five decimals show where precision is lost: the file keeps -103.52793 in full,
            // while the teleport text has three decimals and leaves the player at -103.528.
            p->pos = {-103.52793, 71.25, 8.0};
            p->game_mode = "adventure";
        });
        const auto st = drive(mc->player_state("Streamer"));
        // The optional is dereferenced right below, so an empty result has to end the test here.
        ASSERT_TRUE(st);
        Json record = Json::object();
        record["player"] = "Streamer";
        record["gamemode"] = st->gamemode;
        record["dim"] = st->dim;
        record["pos"] = Json::array({st->pos[0], st->pos[1], st->pos[2]});
        nuke->_save_restore(record);
        // No temporary file may be left beside the finished one after a save.
        EXPECT_FALSE(fs::exists(state() / "nuke_restore.tmp"));
        // Compares the raw text, so it pins the key order, the spacing and 8.0 keeping its
        // decimal. The keys stay in the order they were added; sorted ones would start with "dim".
        EXPECT_EQ(read_file(restore_file()), R"({"player": "Streamer", "gamemode": "adventure", "dim": ")" +
                                                 dim + R"(", "pos": [-103.52793, 71.25, 8.0]})");
        // Moves the player away and into spectator mode, so that the values checked after the
        // recovery can only have come from the file.
        server.world().with([](MockWorldState& w) {
            MockPlayer* p = w.find_player("Streamer");
            p->dimension = "minecraft:overworld";
            p->pos = {0.5, 200, 0.5};
            p->game_mode = "spectator";
        });
        drive(nuke->recover(std::string("Streamer")));
        const MockPlayer p = player();
        EXPECT_EQ(p.dimension, dim);
        EXPECT_EQ(p.pos, (MockVec3{-103.528, 71.25, 8.0}));
        EXPECT_EQ(p.game_mode, "adventure");
        EXPECT_FALSE(fs::exists(restore_file()));
        nuke->_clear_restore();  // nothing there: no error
    }
}

}  // namespace
}  // namespace ostrel::testing
