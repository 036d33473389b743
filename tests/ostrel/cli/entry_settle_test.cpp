// Every entry that starts a game server over a folder or writes in its worlds, in a process the
// program's entry prepared, settles a change of the world that a kill cut short before it writes
// anything there: a record the settle refuses stops each of them with the settle's words and the
// folder exactly as the cut left it.

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "free_port.hpp"
#include "java_script.hpp"
#include "lock_holder.hpp"
#include "program.hpp"
#include "ostrel/cli/cli.hpp"
#include "ostrel/parkour/parkour_server.hpp"
#include "ostrel/parkour/setup.hpp"
#include "ostrel/replace/setup.hpp"
#include "ostrel/server/server_proc.hpp"
#include "ostrel/world/world_change.hpp"
#include "ostrel/world/world_reset.hpp"
#include "ostrel/world/worldpool.hpp"
#include "temp_root.hpp"

namespace ostrel::cli {
namespace {

namespace fs = std::filesystem;

// A server folder ready to start but for Java, its world holding the data pack the Chunk
// Replacement start removes, and a record of a change that names a folder no change moves.
void cut_folder(const fs::path& dir) {
    testing::write_file(dir / "server.properties",
                        "enable-rcon=true\nrcon.password=pw\nrcon.port=" + std::to_string(testing::free_port()) +
                            "\nserver-port=" + std::to_string(testing::free_port()) + "\nlevel-name=world\n");
    testing::write_file(dir / "paper.jar", "paper");
    testing::write_file(dir / "eula.txt", "eula=true\n");
    for (const char* s : {"", "_nether", "_the_end"})
        testing::write_file(dir / (std::string("world") + s) / "level.dat", std::string("world") + s);
    testing::write_file(dir / "world" / "datapacks" / replace::OLD_DATAPACK / "pack.mcmeta", "{}");
    testing::write_file(dir / world::CHANGE_RECORD, R"({"backup": "/b", "keep": "..", "out": [], "in": ["plugins"]})");
}

Json folder_cfg(const fs::path& dir) {
    Json cfg = Json::object();
    cfg["minecraft"] = Json::object({{"server_dir", dir.string()}});
    return cfg;
}

class EntrySettleTest : public testing::RootTest {};

TEST_F(EntrySettleTest, EveryEntrySettlesBeforeItWritesInTheWorlds) {
    prepare_process();
    struct Entry {
        std::string what;
        std::function<void(const fs::path& dir)> run;  // throws what the entry throws
    };
    const std::vector<Entry> entries{
        {"Survival server start", [](const fs::path& d) { server_proc::PaperServer(folder_cfg(d)).start(); }},
        {"Block Destruction server start",
         [](const fs::path& d) {
             Json cfg = folder_cfg(d);
             cfg["mode"] = "blocks";
             blocks::BlocksServer(cfg).start();
         }},
        {"Chunk Replacement server start",
         [](const fs::path& d) {
             Json cfg = folder_cfg(d);
             cfg["mode"] = "replace";
             replace::ReplaceServer(cfg).start();
         }},
        {"Parkour server start",
         [&](const fs::path& d) {
             parkour::ParkourServer server(folder_cfg(d));
             server.places = testing::no_places();
             server.start();
         }},
        {"Prepare Parkour",
         [&](const fs::path& d) {
             // Nothing answers at these addresses: no download leaves the machine.
             server_setup::Endpoints ep;
             ep.paper_service = ep.vendor_api = ep.vendor_code_host =
                 "https://127.0.0.1:" + std::to_string(testing::free_port());
             parkour::prepare({}, {}, d, parkour::map_of(Json::object()), ep, testing::no_places());
         }},
        {"the Dropper world's repair",
         [](const fs::path& d) {
             Json cfg = folder_cfg(d);
             cfg["parkour"] = Json::object({{"map", parkour::DROPPER_ORDER.front()}});
             parkour::ParkourServer server(cfg);
             parkour::repair_world(server);
         }},
        {"restore-world",
         [&](const fs::path& d) {
             testing::write_file(d.parent_path() / "a_backup" / "world" / "level.dat", "backup");
             world::restore_backup(folder_cfg(d), d.parent_path() / "a_backup", {});
         }},
        {"New World",
         [&](const fs::path& d) {
             server_proc::PaperServer paper(folder_cfg(d));
             world::PaperResetServer target(paper);
             world::WorldReset(folder_cfg(d), target).run(false);
         }},
        {"the world generator's start",
         [&](const fs::path& d) {
             Json pc = worldpool::pool_cfg(Json::object());
             pc["gen_dir"] = d.string();
             worldpool::GenServer(pc, root() / "server").start();
         }},
    };
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.what);
        const fs::path dir = root() / e.what / "server";
        cut_folder(dir);
        const auto before = testing::files_under(dir, testing::TreeEntries::all);
        std::string said;
        try {
            e.run(dir);
        } catch (const std::exception& error) {
            said = error.what();
        }
        EXPECT_TRUE(said.starts_with((dir / world::CHANGE_RECORD).string() + " is no record")) << said;
        EXPECT_EQ(testing::files_under(dir, testing::TreeEntries::all), before);
    }
    server_proc::set_before_start({});
}

// A restore cut after its copies were whole and its old world moved out: all it needs is there.
void whole_cut(const fs::path& dir) {
    const std::string keep = "world_2026-12-18_10-00-00_before_restore";
    testing::write_file(dir / "server.properties", "level-name=world\n");
    for (const char* s : {"", "_nether", "_the_end"}) {
        testing::write_file(dir / keep / (std::string("world") + s) / "level.dat", "old");
        testing::write_file(dir / (std::string("world") + s + ".part") / "level.dat", "backup");
    }
    testing::write_file(dir / world::CHANGE_RECORD,
                        R"({"backup": "/b", "keep": ")" + keep +
                            R"(", "out": ["world", "world_nether", "world_the_end"], "in": ["world", "world_nether", "world_the_end"]})");
}

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1)) ++n;
    return n;
}

// The console words, run as the streamer runs them: "run" and "test" play on the configured server
// and settle its folder first (a refused record stops them, a whole one is finished); the words
// that leave its folder alone say once that a change waits there, and move nothing.
TEST(ConsoleEntrySettles, TheConsoleWordsSettleOrSayWhyNot) {
    struct Row {
        std::vector<std::string> args;
        std::string input;
        bool whole;        // a cut the settle finishes, else a record it refuses
        bool settles;
        std::string program = "OSTREL";
    };
    const std::vector<Row> rows{
        {{"run"}, "quit\n", false, true},
        {{"run"}, "quit\n", false, true, "ostrel-cli"},
        {{"test", "--yes", "--quick"}, "", false, true},
        {{"run"}, "quit\n", true, true},
        {{"selftest"}, "", true, false},
        {{"run", "--mock"}, "quit\n", true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.program + " " + ::testing::PrintToString(row.args) +
                     (row.whole ? " over a whole cut" : " over a refused record"));
        testing::Program p(testing::unanswered_rcon_config(), fs::path(OSTREL_BINARY_DIR) / row.program);
        const fs::path dir = p.root() / "server";
        if (row.whole) {
            whole_cut(dir);
            // Ports of the folder's own: a default one may be held by another user's program here.
            testing::write_file(dir / "server.properties", "server-port=" + std::to_string(testing::free_port()) +
                                                               "\nrcon.port=" + std::to_string(testing::free_port()) + "\n");
        } else
            cut_folder(dir);
        const auto before = testing::files_under(dir, testing::TreeEntries::all);
        const std::optional<int> code = p.run(row.args, row.input);
        const std::string said = p.out() + p.err();
        const std::string log = p.log(row.args[0] == "run" ? "app.log" : row.args[0] + ".log");
        const std::string record = (dir / world::CHANGE_RECORD).string();
        if (!row.settles) {
            EXPECT_EQ(testing::files_under(dir, testing::TreeEntries::all), before);
            EXPECT_EQ(count(log, "A world change in " + dir.string() + " was cut short; '" + row.args[0]), 1u) << log;
        } else if (!row.whole) {
            EXPECT_EQ(code, std::optional<int>(1)) << said;
            EXPECT_EQ(count(said, "OSTREL could not start: " + record + " is no record"), 1u) << said;
            EXPECT_EQ(testing::files_under(dir, testing::TreeEntries::all), before);
        } else {
            EXPECT_FALSE(fs::exists(record)) << said;
            EXPECT_EQ(testing::file_contents(dir / "world_the_end" / "level.dat"), "backup");
            // The settle's own words, once, before the console reaches for the server.
            const std::string settled = "A world change in " + dir.string() + " was cut short";
            EXPECT_EQ(count(log, settled), 1u) << log;
            EXPECT_LT(log.find(settled), log.find("RCON")) << log;
        }
    }
}

// The console words closed (Ctrl+C, a TERM) while another program holds the folder's change lock:
// each ends at once and says what it stopped waiting for and that nothing was changed; restore-world
// no longer dies on the signal.
TEST(ConsoleEntrySettles, EveryConsoleWordClosedWhileAChangeLockIsHeldSaysItStoppedWaiting) {
    struct Row {
        std::vector<std::string> args;
        int sig;
        int code;
        std::string before;  // what precedes the words on the console
    };
    const std::vector<Row> rows{
        {{"run"}, SIGTERM, 0, ""},
        {{"run"}, SIGINT, 0, ""},
        {{"test", "--yes", "--quick"}, SIGTERM, 0, ""},
        {{"restore-world", "--backup", "world_2026-01-02_03-04-05"}, SIGTERM, 1, "Restore failed: "},
        {{"restore-world", "--backup", "world_2026-01-02_03-04-05"}, SIGINT, 1, "Restore failed: "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.args) + " " + std::to_string(row.sig));
        testing::Program p(testing::unanswered_rcon_config());
        const fs::path dir = p.root() / "server";
        testing::write_file(dir / "server.properties", "level-name=world\n");
        testing::write_file(dir / "world" / "level.dat", "in place");
        testing::write_file(p.root() / "backups" / "server" / row.args.back() / "world" / "level.dat", "backup");
        testing::LockHolder other(dir / world::CHANGE_LOCK);
        const auto before = testing::files_under(p.root() / "backups", testing::TreeEntries::all);
        const auto world_before = testing::files_under(dir / "world", testing::TreeEntries::all);
        p.start(row.args);
        const std::string held = "in another program (process " + std::to_string(other.pid()) + ")";
        ASSERT_TRUE(p.wait_for("Waiting for the world change of " + dir.string() + " " + held + " to end"))
            << p.out() << p.err();
        p.signal(row.sig);
        const std::optional<int> code = p.wait_exit();
        const std::string said = p.out() + p.err();
        EXPECT_EQ(code, std::optional<int>(row.code)) << said;
        const std::string words = "Stopped waiting for the world change of " + dir.string() + " " + held +
                                  ": the program is closing. Nothing was changed.";
        EXPECT_EQ(count(said, words), 1u) << said;
        EXPECT_EQ(count(said, row.before + words), 1u) << said;
        EXPECT_EQ(testing::files_under(p.root() / "backups", testing::TreeEntries::all), before);
        EXPECT_EQ(testing::files_under(dir / "world", testing::TreeEntries::all), world_before);
    }
}

}  // namespace
}  // namespace ostrel::cli
