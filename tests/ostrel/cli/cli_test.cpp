/*
 * Pins down what happens between the command line and a first action: how words become an Args
 * value, which exception or message refuses them, what the help and the Java check print, and how
 * a prepared process settles an unfinished world change before a server starts. The parser tests
 * are tables: parse_args either returns a value, compared with one built by hand, or throws
 * UsageError or HelpRequested. The world test touches disk and process-wide state, so it works
 * under its own root and empties the start hook at its end.
 */
#include "ostrel/cli/cli.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ostrel/server/server_proc.hpp"
#include "ostrel/world/world_change.hpp"
#include "ostrel/world/world_reset.hpp"
#include "free_port.hpp"
#include "temp_root.hpp"

namespace ostrel::cli {
namespace {

using Argv = std::vector<std::string>;

// Whatever starts a server in a process the entry prepared (a window's Start server, a mode's start,
// a command) settles the folder's world first, and a record that is no change's own stops it.
class EntryTest : public testing::RootTest {};

TEST_F(EntryTest, EveryServerStartSettlesTheWorldFirst) {
    namespace fs = std::filesystem;
    const fs::path dir = root() / "server";
    const std::string keep = "world_2026-12-18_10-00-00_before_restore";
    testing::write_file(dir / "server.properties", "level-name=world\nserver-port=" + std::to_string(testing::free_port()) +
                                                      "\nrcon.port=" + std::to_string(testing::free_port()) + "\n");
    // The folder looks as if a change had stopped halfway: the old worlds already lie under keep,
    // the new ones still carry the .part suffix, and no plain world folder exists.
    for (const char* s : {"", "_nether", "_the_end"}) {
        testing::write_file(dir / keep / (std::string("world") + s) / "marker.txt", "old");
        testing::write_file(dir / (std::string("world") + s + ".part") / "marker.txt", "backup");
    }
    const fs::path record = dir / world::CHANGE_RECORD;
    testing::write_file(record, R"({"backup": "/b", "keep": ")" + keep +
                                    R"(", "out": ["world", "world_nether", "world_the_end"], "in": ["world", "world_nether", "world_the_end"]})");
    // The server object is given only its folder and hears nothing of the record, so the settling
    // checked below has to come from what this call sets up for the process.
    prepare_process();
    server_proc::PaperServer paper(Json{{"minecraft", {{"server_dir", dir.string()}}}});
    // No paper.jar was written, so start() returns this message and launches nothing. The record
    // is gone and the backup in place all the same, which shows that the world is settled even
    // when the start then fails.
    EXPECT_EQ(paper.start(), (dir / "paper.jar").string() + " is missing: open the setup guide (Account & updates) and run the Server step");
    EXPECT_FALSE(fs::exists(record));
    EXPECT_EQ(testing::read_file(dir / "world_the_end" / "marker.txt"), "backup");

    // A keep of ".." and an "in" list naming plugins belong to no world change. Such a record has
    // to stop the start with an exception, not with a returned message as the missing jar does.
    testing::write_file(record, R"({"backup": "/b", "keep": "..", "out": [], "in": ["plugins"]})");
    try {
        paper.start();
        ADD_FAILURE() << "started over a refused record";
    } catch (const world::ResetError& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with(record.string() + " is no record")) << e.what();
    }
    // The refused record changed nothing here: the world still holds what the first start put in
    // place.
    EXPECT_EQ(testing::read_file(dir / "world" / "marker.txt"), "backup");
    // The hook belongs to the process, not to paper, so it is emptied to keep later tests in this
    // binary from running it.
    server_proc::set_before_start({});
}

TEST(ParseArgs, AcceptsTheWordsAndOptions) {
    struct Case {
        Argv argv;
        Args want;
    };
    // Each expected value starts from a default Args or from run and changes just the fields its
    // words should touch, so the comparison also catches an option that sets a field too many.
    Args run;
    run.mode = "run";
    Args mock_sim = run;
    mock_sim.mock = mock_sim.simulate = true;
    Args test_all;
    test_all.mode = "test";
    test_all.quick = test_all.yes = test_all.debug = true;
    test_all.config = "my config.json";
    Args restore;
    restore.mode = "restore-world";
    restore.backup = "backups/b1";
    restore.no_server = true;
    // Nothing after the equals sign still counts as a value, and so does a lone dash. When
    // --config comes last or is followed by --mock there is no value, and the next test expects a
    // refusal.
    Args empty_config = run;
    empty_config.config = "";
    Args dash_value = run;
    dash_value.config = "-";

    const std::vector<Case> cases{
        {{}, Args{}},
        {{"run"}, run},
        {{"run", "--mock", "--simulate"}, mock_sim},
        {{"--simulate", "run", "--mock"}, mock_sim},  // options on both sides of the word
        {{"run", "--sim", "--mo"}, mock_sim},         // unique beginnings
        {{"test", "--quick", "--yes", "--debug", "--config", "my config.json"}, test_all},
        {{"test", "--config=my config.json", "--quick", "--yes", "--debug"}, test_all},
        {{"restore-world", "--backup", "backups/b1", "--no-server"}, restore},
        {{"run", "--config="}, empty_config},
        {{"run", "--config", "-"}, dash_value},
        {{"--", "run"}, run},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& a : c.argv) shown += a + " ";
        EXPECT_EQ(parse_args(c.argv), c.want) << shown;
    }
}

// Messages are compared whole, which fixes the wording, the quotes and the order of the modes. A
// refused mode is echoed as typed, capitals included.
TEST(ParseArgs, RefusesWithTheParsersMessages) {
    struct Case {
        Argv argv;
        std::string message;
    };
    const std::vector<Case> cases{
        {{"bogus"},
         "argument mode: invalid choice: 'bogus' (choose from 'gui', 'run', 'test', 'selftest', 'livetest', "
         "'restore-world')"},
        {{"Sound-check"},
         "argument mode: invalid choice: 'Sound-check' (choose from 'gui', 'run', 'test', 'selftest', "
         "'livetest', 'restore-world')"},
        {{"run", "test"}, "unrecognized arguments: test"},
        {{"run", "--frob"}, "unrecognized arguments: --frob"},
        {{"run", "-x"}, "unrecognized arguments: -x"},
        {{"run", "--config"}, "argument --config: expected one argument"},
        {{"run", "--config", "--mock"}, "argument --config: expected one argument"},
        {{"restore-world", "--backup"}, "argument --backup: expected one argument"},
        {{"run", "--mock=1"}, "argument --mock: ignored explicit argument '1'"},
    };
    for (const auto& c : cases) {
        try {
            parse_args(c.argv);
            // Records the failure without throwing, so the remaining rows still run.
            ADD_FAILURE() << "accepted: " << c.argv.back();
        } catch (const UsageError& e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }
    // A beginning that names a single option is that option.
    EXPECT_TRUE(parse_args({"run", "--s"}).simulate);
    EXPECT_TRUE(parse_args({"run", "--q"}).quick);
}

TEST(ParseArgs, HelpWinsWhereverItStands) {
    // The last row shows that help can be shortened like the other long options.
    for (const Argv& argv : {Argv{"-h"}, Argv{"run", "--help"}, Argv{"test", "--mock", "-h"}, Argv{"--he"}}) {
        EXPECT_THROW(parse_args(argv), HelpRequested) << argv.back();
    }
}

TEST(HelpText, StartsWithTheUsageAndListsEveryOption) {
    const std::string help = help_text();
    // A backward search that starts at position 0 can match only there, so this is a prefix test.
    EXPECT_EQ(help.rfind(usage_text(), 0), 0u);
    EXPECT_NE(help.find("\nTikTok LIVE -> Minecraft controller\n"), std::string::npos);
    for (const char* line : {"  --mock                use the built-in simulated server (for development)\n",
                             "  --simulate            simulated TikTok instead of the real one (testing)\n",
                             "  --no-server           gui: don't start the Minecraft server\n",
                             "  --backup BACKUP       restore-world: the backup folder to restore\n",
                             "  --quick               shorter high-traffic test\n",
                             "  --yes                 don't ask before test mode spawns bosses\n",
                             "  --config CONFIG\n", "  --debug\n"}) {
        EXPECT_NE(help.find(line), std::string::npos) << line;
    }
}

TEST(JavaCheck, OneItemPerLineIndentedByOneSpace) {
    EXPECT_EQ(java_check_text(std::nullopt, {}),
              "{\n \"ok\": false,\n \"java\": null,\n \"looked_at\": []\n}\n");
    EXPECT_EQ(
        java_check_text("/usr/lib/jvm/j\xc3\xa9/bin/java", {"a", "b"}),
        "{\n \"ok\": true,\n \"java\": \"/usr/lib/jvm/j\\u00e9/bin/java\",\n \"looked_at\": [\n  \"a\",\n"
        "  \"b\"\n ]\n}\n");
}

}  // namespace
}  // namespace ostrel::cli
