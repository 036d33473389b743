// The pool running: the maintenance loop, generation, recovery, retirement and the Next World
// switch against a simulated streaming server and a simulated generator, on a ManualClock.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "ostrel/util/files.hpp"
#include "ostrel/world/folder_move.hpp"
#include "ostrel/util/log.hpp"
#include "pool_fixture.hpp"

namespace ostrel::testing {
namespace {

namespace fs = std::filesystem;
using namespace worldpool;
using log::Level;

// Makes a world's three folders: the Overworld under the plain name, then `_nether` and
// `_the_end`. With `end_level` false only the End lacks its level.dat, which gives a world that
// looks present but is incomplete.
void make_group(const fs::path& base, const std::string& name, bool end_level = true) {
    for (const auto& f : WorldPool::_folders(base, name)) {
        fs::create_directories(f);
        if (end_level || f.filename().string().ends_with("_nether") || f.filename() == name)
            write_file(f / "level.dat", "x");
    }
}

class PoolRunTest : public PoolTest {
protected:
    // The base set-up comes first because it creates `main_dir` and `cfg`. The jar is needed by
    // the generator's set-up, which copies it from the streaming folder.
    void SetUp() override {
        PoolTest::SetUp();
        write_file(main_dir / "paper.jar", "paper");
        write_file(main_dir / "eula.txt", "eula=true\n");
        cfg["world_pool"]["gen_rcon_port"] = generator.port();  // the generator "runs": its port answers
    }

    // The free space is fixed at 100 GB so that the machine's real disk does not decide whether
    // worlds are generated. The reference lasts only until the next make_pool, which destroys the
    // pool before it.
    WorldPool& ready_pool() {
        WorldPool& p = make_pool();
        p.free_gb = [](const fs::path&) { return 100.0; };
        return p;
    }

    // Lets the loop run until `done`, at most `passes` times half a second of the clock.
    // The loop's blocking steps run on real worker threads, so the bound is real time.
    void pump(const std::function<bool()>& done, double real_s = 20.0) {
        // Running out of time is not reported here, so callers repeat their condition as an
        // expectation after the pump.
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(real_s);
        while (!done() && std::chrono::steady_clock::now() < end) {
            drive(clock.sleep(0.5));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // Counts the commands that begin with `prefix`, since the last clear. Unlike gen_sent it
    // leaves the record as it is, so later counts in a test include the earlier commands.
    std::size_t gen_count(const std::string& prefix) {
        std::size_t n = 0;
        for (const auto& c : generator.commands()) n += c.rfind(prefix, 0) == 0;
        return n;
    }
    // An empty prefix matches every command, so main_count("") is the total.
    std::size_t main_count(const std::string& prefix) {
        std::size_t n = 0;
        for (const auto& c : server.commands()) n += c.rfind(prefix, 0) == 0;
        return n;
    }
    // The player is resolved after the connection is up, because that needs answers from the
    // server. A failed assertion here leaves only this helper, not the test that called it.
    void online() {
        ASSERT_TRUE(drive(mc->try_connect()));
        drive(mc->resolve_player(""));
    }
};

// ---- the maintenance loop ----

TEST_F(PoolRunTest, DisabledOrGeneratorThatCannotStart) {
    cfg["world_pool"]["enabled"] = false;
    WorldPool& off = make_pool();
    drive(off.run());
    EXPECT_EQ(off.status, "disabled");
    EXPECT_TRUE(generator.commands().empty());
    EXPECT_TRUE(server.commands().empty());
    EXPECT_FALSE(fs::exists(gen_dir / "paper.jar"));

    // The jar is gone by the time this pool runs, so its set-up fails at the copy. run() must then
    // return with a status and one ERROR rather than throw or keep trying.
    cfg["world_pool"]["enabled"] = true;
    fs::remove(main_dir / "paper.jar");
    WorldPool& broken = make_pool();
    drive(broken.run());
    EXPECT_EQ(broken.status, "generator could not start");
    // Plain words, never the library's "filesystem error: cannot copy file: ...".
    EXPECT_EQ(broken.error, "Could not copy file " + (main_dir / "paper.jar").string() + " to " +
                                (gen_dir / "paper.jar").string() + ": No such file or directory");
    const auto errors = cap.messages(Level::ERROR);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "World pool: background generator could not start: " + broken.error);
    EXPECT_TRUE(generator.commands().empty());
}

TEST_F(PoolRunTest, LoopWaitsForBothServersThenRecovers) {
    WorldPool& p = ready_pool();
    cfg["world_pool"]["ready_target"] = 0;
    // The pool is already built, so the target has to change in `pc`, the settings it works with;
    // changing `cfg` alone comes too late.
    p.pc["ready_target"] = 0;
    generator.set_online(false);  // runs (its port accepts) but does not answer yet
    host->pool_spawn(p.run(), "world_pool");
    pump([&] { return p.status == "generator starting"; });
    EXPECT_EQ(p.status, "generator starting");
    EXPECT_EQ(main_count(""), 0u);

    generator.set_online(true);
    // Drops the gateway made while the generator was silent, so that the loop has to make a new
    // one now that it answers.
    p.gen.mc.reset();
    // Two status questions mean the loop has gone past the generator's check more than once, which
    // makes the missing recovery below more than a matter of timing.
    pump([&] { return gen_count("ttworld status") >= 2; });
    EXPECT_FALSE(mc->online());
    EXPECT_EQ(main_count("ttworld status"), 0u);  // "POOL" but the streaming server offline: no recovery
    EXPECT_EQ(p.status, "generator starting");

    online();
    pump([&] { return p.status == "0 world(s) ready"; });
    EXPECT_EQ(p.status, "0 world(s) ready");
    EXPECT_TRUE(cap.contains(Level::INFO, "World pool ready: active world, 0 ready, 0 to generate"));
    EXPECT_EQ(gen_count("ttworld generate"), 0u);  // a target of 0 generates nothing
    // The shut-down has to come first: run() goes on until the stop event is set, and settle waits
    // for run() to end.
    drive(p.shutdown());
    settle();
}

// With no target configured two worlds are wanted. The first tick starts one; the second moves it
// over and starts the next, so it says "1 ready" while generating; the third finishes that one;
// the fourth finds nothing to do.
TEST_F(PoolRunTest, GeneratesUpToTheTargetOneAtATime) {
    WorldPool& p = ready_pool();
    online();
    drive(p._recover());
    std::vector<std::string> statuses;
    std::string first;
    for (int i = 0; i < 4; ++i) {
        drive(p._tick());
        statuses.push_back(p.status);
        if (i == 0) first = p.generating().at(0);
    }
    EXPECT_EQ(statuses, (std::vector<std::string>{"generating a new world (0 ready)", "generating a new world (1 ready)",
                                                  "2 world(s) ready", "2 world(s) ready"}));
    ASSERT_EQ(p.ready().size(), 2u);
    EXPECT_EQ(gen_count("ttworld generate"), 2u);
    const std::regex name_re(R"(ttw_\d{8}_\d{6}_[0-9a-f]{4})");
    for (const auto& name : p.ready()) {
        EXPECT_TRUE(std::regex_match(name, name_re)) << name;
        const Json rec = p.state["worlds"][name];
        EXPECT_EQ(keys(rec), (std::vector<std::string>{"status", "seed", "created", "gen_s", "chunks"}));
        EXPECT_EQ(rec["gen_s"], 73.5);
        EXPECT_EQ(rec["chunks"].get<std::string>().substr(0, 5), "READY");
        // The seed is signed, and this is the lower end of its range, -2^62.
        EXPECT_GE(rec["seed"].get<long long>(), -(1LL << 62));
        for (const auto& f : WorldPool::_folders(main_dir, name)) {
            EXPECT_TRUE(fs::exists(f / "level.dat"));
            EXPECT_FALSE(fs::exists(f / "session.lock"));
            // The folder has left the generator, so the world was moved and not copied. The
            // session.lock is gone as well, since it belonged to the server that had the world
            // loaded.
            EXPECT_FALSE(fs::exists(gen_dir / f.filename()));
        }
    }
    EXPECT_TRUE(cap.contains(Level::INFO, "World pool: " + first + " ready (generated in 73.5 s); 1 ready now"));
    EXPECT_EQ(p.stats["generated"], 2);
    EXPECT_EQ(p.stats["gen_times"], parse_json("[73.5, 73.5]"));
    // No server.properties in the streaming folder: view distance 10, radius 12.
    gen_plugin->with([](mock_pool::PoolPlugin& g) {
        // The radius is the last word of the generate command: the fallback view distance 10 and a
        // margin of 2 make 12.
        EXPECT_EQ(g.generate_args[0].substr(g.generate_args[0].rfind(' ') + 1), "12");
    });
}

// The radius is the view distance plus 2, so 8 gives 10; a missing file or an empty value counts
// as 10 and gives 12. A `pregen_radius` of 0 or "" means "work it out", while 20 is used as it
// stands.
TEST_F(PoolRunTest, RadiusTable) {
    struct Case {
        const char* props;  // nullptr: no file
        Json pregen;        // null: absent
        long long radius;
    };
    const std::vector<Case> cases = {
        {"view-distance=8\n", nullptr, 10},
        {nullptr, nullptr, 12},
        {"view-distance=\n", nullptr, 12},
        {"view-distance=8\n", 0, 10},
        {"view-distance=8\n", 20, 20},
        {"view-distance=8\n", "", 10},
    };
    for (const auto& c : cases) {
        // File and setting outlive a case, so both are taken away before the next one is arranged.
        fs::remove(main_dir / "server.properties");
        if (c.props) write_file(main_dir / "server.properties", c.props);
        cfg["world_pool"].erase("pregen_radius");
        if (!c.pregen.is_null()) cfg["world_pool"]["pregen_radius"] = c.pregen;
        EXPECT_EQ(make_pool().pregen_radius(), c.radius) << (c.props ? c.props : "none") << " " << c.pregen;
    }
}

// Each refusal doubles the wait from 30 s up to a ceiling of 600 s: 30, 60, 120, 240, 480, then
// 600 in place of 960. One accepted generation puts it back to 30.
TEST_F(PoolRunTest, GenerationRefusalsBackOff) {
    WorldPool& p = ready_pool();
    online();
    drive(p._recover());
    const std::string reply = "ERR " + std::string(300, 'x');
    gen_plugin->with([&](mock_pool::PoolPlugin& g) { g.refusal = "  " + reply + "  "; });
    std::vector<long long> delays;
    for (int i = 0; i < 7; ++i) {
        const double before = clock.monotonic();
        drive(p._tick());
        // Adding 0.5 before the cast rounds to the nearest second, so a tiny floating-point error
        // cannot turn 30 into 29.
        delays.push_back(static_cast<long long>(p._gen_retry_at - before + 0.5));
        // If this second tick asked again, the generator would have 14 commands in the end instead
        // of 7.
        drive(p._tick());  // within the delay: nothing starts
        clock.advance_to(p._gen_retry_at);
    }
    EXPECT_EQ(delays, (std::vector<long long>{30, 60, 120, 240, 480, 600, 600}));
    EXPECT_EQ(gen_count("ttworld generate"), 7u);
    // The reply is 304 characters long. The error shown to the user keeps its first 200, the log
    // line keeps it whole, and the spaces around it are gone from both.
    EXPECT_EQ(p.error, "Generator: " + reply.substr(0, 200) + " (retrying in 600 s)");
    const auto errors = cap.messages(Level::ERROR);
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors[0].find(": " + reply + " (retry in 30 s)"), std::string::npos);
    EXPECT_TRUE(p.state["worlds"].empty());

    gen_plugin->with([&](mock_pool::PoolPlugin& g) { g.refusal.clear(); });
    drive(p._tick());
    EXPECT_EQ(p.generating().size(), 1u);
    // The plugin forgets the running generation and refuses the next one, so a single tick both
    // drops the lost world and meets a refusal. The wait of 30 s shows that the accepted
    // generation before it had reset the backoff from 600.
    gen_plugin->with([&](mock_pool::PoolPlugin& g) {
        g.refusal = "ERR again";
        g.generations.clear();  // the generator forgets it: lost, and the replacement is refused
    });
    const double before = clock.monotonic();
    drive(p._tick());
    EXPECT_EQ(p._gen_retry_at - before, 30.0);
}

TEST_F(PoolRunTest, GenerationOutcomes) {
    WorldPool& p = ready_pool();
    online();
    drive(p._recover());

    // Too little free space: no command.
    p.pc["min_free_disk_gb"] = 1e6;
    drive(p._tick());
    EXPECT_EQ(p.error, "Not generating new worlds: only 100.0 GB free disk space");
    EXPECT_EQ(gen_count("ttworld generate"), 0u);
    p.pc["min_free_disk_gb"] = 3;

    // An unload that is not confirmed: the record stays "generating" and is asked again.
    drive(p._tick());
    const std::string a = p.generating().at(0);
    // The generation itself is finished, but its folders may only be touched once the generator
    // confirms the unload. Until then the record has to stay, or the world would be forgotten
    // while still loaded.
    generator.set_reply("ttworld unload", "ERR busy");
    drive(p._tick());
    EXPECT_EQ(p.error, "Generator could not unload " + a + ": ERR busy");
    EXPECT_EQ(p.generating(), std::vector<std::string>{a});
    generator.clear_replies();

    // One level.dat missing: the group deleted, its record removed, nothing moved.
    gen_plugin->with([&](mock_pool::PoolPlugin& g) { g.no_level_dat.insert(a + "_the_end"); });
    drive(p._tick());
    EXPECT_FALSE(p.state["worlds"].contains(a));
    for (const auto& f : WorldPool::_folders(gen_dir, a)) EXPECT_FALSE(fs::exists(f));
    for (const auto& f : WorldPool::_folders(main_dir, a)) EXPECT_FALSE(fs::exists(f));
    ASSERT_EQ(p.generating().size(), 1u);  // its replacement started in the same tick

    // Lost ("UNKNOWN") and overdue generations start over in the same tick.
    const std::string b = p.generating().at(0);
    gen_plugin->with([&](mock_pool::PoolPlugin& g) { g.generations.erase(b); });
    drive(p._tick());
    EXPECT_TRUE(cap.contains(Level::WARNING, "World pool: generation of " + b + " was lost or took too long (UNKNOWN " +
                                                 b + "); starting over"));
    ASSERT_EQ(p.generating().size(), 1u);
    const std::string c = p.generating().at(0);
    EXPECT_NE(c, b);
    // A count this high keeps the plugin answering GENERATING, so only the pool's own time limit
    // can end this generation. The 601 s below go past it.
    gen_plugin->with([&](mock_pool::PoolPlugin& g) { g.generations[c] = 1000; });
    clock.advance(601);
    drive(p._tick());
    EXPECT_TRUE(cap.contains(Level::WARNING, "World pool: generation of " + c +
                                                 " was lost or took too long (GENERATING " + c + " 40%); starting over"));
    EXPECT_FALSE(p.state["worlds"].contains(c));
    EXPECT_EQ(p.generating().size(), 1u);
}

// ---- recovery ----

TEST_F(PoolRunTest, RecoveryWithoutThePlugin) {
    // The program's plugin file is there and the server has an old copy: a restart updates it.
    write_file(root() / "plugin" / "Felnor.jar", "the makers' plugin");
    write_file(root() / "server" / "plugins" / "Felnor.jar", "an old copy");
    write_file(root() / "state" / "world_pool.json",
               R"({"worlds": {"ttw_a": {"status": "generating"}}, "active": null})");
    WorldPool& p = ready_pool();
    // Recovery tells the generator to resume on every try and not only when this flag is set: the
    // second try starts with it already false, yet two genresume commands are counted below.
    p.gen_paused = true;
    online();
    // A usable status reply needs both parts, the word POOL and an `active=` field. The first
    // reply lacks the field, the second the word, and either one counts as a missing plugin.
    for (const char* reply : {"POOL loaded=0", "Unknown or incomplete command active=x"}) {
        server.set_reply("ttworld status", reply);
        EXPECT_THROW(drive(p._recover()), RconError);
        EXPECT_EQ(p.status, "Felnor plugin 1.1 not installed on the streaming server yet (restart it once)");
        EXPECT_EQ(p.error, p.status);
        EXPECT_FALSE(p.gen_paused);
        // The records stay as they were, because without the active world's name recovery cannot
        // tell which world is safe to remove.
        EXPECT_EQ(p.state["worlds"]["ttw_a"]["status"], "generating");
    }
    EXPECT_EQ(gen_count("ttworld genresume"), 2u);
    server.clear_replies();
    drive(p._recover());
    EXPECT_EQ(p.error, "");
}

// The plugin's word on the active world beats the file. The file names ttw_old_active, the plugin
// ttw_gen_active, so the latter becomes active although it was recorded as "generating", and the
// former is retired.
TEST_F(PoolRunTest, RecoveryPutsTheRecordsRight) {
    cfg["world_pool"]["keep_backups"] = true;
    write_file(root() / "state" / "world_pool.json", R"({"worlds": {
        "ttw_gen_active": {"status": "generating"},
        "ttw_old_active": {"status": "active"},
        "ttw_ready_ok": {"status": "ready"},
        "ttw_ready_broken": {"status": "ready"},
        "ttw_interrupted": {"status": "generating"}}, "active": "ttw_old_active"})");
    make_group(main_dir, "ttw_ready_ok");
    // Recorded as ready but without the End's level.dat, this world could not be switched to, so
    // recovery drops the record and the folders.
    make_group(main_dir, "ttw_ready_broken", false);
    make_group(main_dir, "ttw_gen_active");
    make_group(gen_dir, "ttw_interrupted");
    // Neither name has the form of a pool world: one has a capital letter, the other nothing after
    // the prefix. The sweep must leave such folders alone, as they may be somebody's own.
    fs::create_directories(main_dir / "ttw_Abc");
    fs::create_directories(main_dir / "ttw_");
    make_group(gen_dir, "ttw_leftover");
    plugin->with([](mock_pool::PoolPlugin& s) { s.active = "ttw_gen_active"; });
    server.set_reply("ttworld unload", "UNLOADED");
    generator.set_reply("ttworld unload", "UNLOADED");
    WorldPool& p = ready_pool();
    p.error = "earlier";
    online();
    drive(p._recover());

    EXPECT_EQ(p.state["active"], "ttw_gen_active");
    const Json& w = p.state["worlds"];
    // The retired world keeps its record here; deleting retired worlds is the work of later ticks.
    EXPECT_EQ(keys(w), (std::vector<std::string>{"ttw_gen_active", "ttw_old_active", "ttw_ready_ok"}));
    EXPECT_EQ(w["ttw_gen_active"]["status"], "active");
    EXPECT_EQ(w["ttw_old_active"]["status"], "retired");
    EXPECT_EQ(w["ttw_ready_ok"]["status"], "ready");
    for (const auto& f : WorldPool::_folders(main_dir, "ttw_ready_broken")) EXPECT_FALSE(fs::exists(f));
    for (const auto& f : WorldPool::_folders(gen_dir, "ttw_interrupted")) EXPECT_FALSE(fs::exists(f));
    for (const auto& f : WorldPool::_folders(gen_dir, "ttw_leftover")) {
        EXPECT_FALSE(fs::exists(f));
        EXPECT_FALSE(fs::exists(root() / "backups" / "pool_worlds" / f.filename()));  // deleted, never kept
    }
    EXPECT_TRUE(fs::exists(root() / "backups" / "pool_worlds" / "ttw_ready_broken"));  // the streaming side's kept
    EXPECT_TRUE(fs::exists(main_dir / "ttw_Abc"));
    EXPECT_TRUE(fs::exists(main_dir / "ttw_"));
    EXPECT_TRUE(fs::exists(main_dir / "ttw_gen_active" / "level.dat"));
    // The active world has the player in it, so recovery must not even ask for its unload.
    EXPECT_EQ(main_count("ttworld unload ttw_gen_active"), 0u);
    EXPECT_EQ(gen_count("ttworld unload ttw_interrupted"), 1u);
    // The last number is the target of 2 less the one ready world; the active world does not count
    // towards it.
    EXPECT_TRUE(cap.contains(Level::INFO, "World pool ready: active ttw_gen_active, 1 ready, 1 to generate"));
    // Each world removed is said once, though the sweep meets each of its three folders.
    EXPECT_EQ(count_lines(Level::INFO, "Removed world ttw_leftover (left over from an earlier run)"), 1);
    EXPECT_EQ(p.error, "");
    // Recovery saves what it changed: a restart right after it reads the same records.
    EXPECT_EQ(parse_json(read_file(p.state_file)), p.state);
}

// A damaged state file loses its records, not the worlds on disk: its bytes are kept as a numbered
// copy with one ERROR, and the recovery removes the pool worlds that no record names once their
// server says they are not loaded, so no start leaves them stranded beside new ones.
TEST_F(PoolRunTest, RecoveryAfterADamagedStateLeavesNoWorldBehind) {
    struct Case {
        const char* name;
        std::string file;
        std::string why;
    };
    const std::string good =
        R"({"worlds": {"ttw_20250101_000000_aaaa": {"status": "ready"}, "ttw_20250101_000001_bbbb": {"status": "ready"}}, "active": null})";
    const std::vector<Case> cases{
        {"cut", good.substr(0, 40), "Expecting value: line 1 column 41"},
        {"byte-order mark", "\xEF\xBB\xBF" + good,
         "Unexpected UTF-8 BOM (decode using utf-8-sig): line 1 column 1"},
        {"a list", "[1, 2]", "the file does not hold a JSON object"},
        {"a null record", R"({"worlds": {"ttw_20250101_000000_aaaa": null}, "active": null})",
         "the record of 'ttw_20250101_000000_aaaa' is not an object"},
    };
    const fs::path file = root() / "state" / "world_pool.json";
    const fs::path copy = numbered_copy_name(file, "corrupt", 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the copy kept in the case before, so that each case saves its own under number 1.
        fs::remove_all(root() / "state");
        make_group(main_dir, "ttw_20250101_000000_aaaa");
        make_group(main_dir, "ttw_20250101_000001_bbbb");
        make_group(gen_dir, "ttw_20250101_000002_cccc", false);
        write_file(file, c.file);
        cap.clear();
        // The file is read when the pool is built, so the ERROR and the copy are already there
        // before any recovery runs.
        WorldPool& p = ready_pool();
        EXPECT_EQ(cap.messages(Level::ERROR),
                  std::vector<std::string>{"Could not read " + file.string() + " (" + c.why +
                                           "); saved a copy as " + copy.string() +
                                           " and starting an empty world pool"});
        ASSERT_TRUE(fs::is_regular_file(copy));
        EXPECT_EQ(read_file(copy), c.file);
        EXPECT_TRUE(p.state["worlds"].empty());

        online();
        drive(p._recover());
        for (const char* name : {"ttw_20250101_000000_aaaa", "ttw_20250101_000001_bbbb"})
            for (const auto& f : WorldPool::_folders(main_dir, name)) EXPECT_FALSE(fs::exists(f)) << f;
        for (const auto& f : WorldPool::_folders(gen_dir, "ttw_20250101_000002_cccc"))
            EXPECT_FALSE(fs::exists(f)) << f;
        EXPECT_EQ(parse_json(read_file(file)), p.state);
        // Recovery writes a new state file, but the copy still holds the damaged bytes.
        EXPECT_EQ(read_file(copy), c.file);
        // Ends this case's pool before the next one deletes its state folder.
        pool.reset();
    }
}

// ---- retirement ----

TEST_F(PoolRunTest, RetiredWorldsGo) {
    write_file(root() / "state" / "world_pool.json",
               R"({"worlds": {"ttw_a": {"status": "retired"}, "ttw_b": {"status": "retired"}}, "active": "x"})");
    make_group(main_dir, "ttw_a");
    make_group(main_dir, "ttw_b");
    WorldPool& p = ready_pool();
    p.pc["ready_target"] = 0;
    online();
    const fs::path stuck = main_dir / "ttw_b_nether";
    // One folder of ttw_b refuses to go. The world then keeps its "retired" record, so the next
    // tick tries again, and `deleted` counts only ttw_a, the world that went completely.
    p.remove_tree = [stuck](const fs::path& f) {
        if (f == stuck) throw fs::filesystem_error("remove", f, std::make_error_code(std::errc::device_or_resource_busy));
        fs::remove_all(f);
    };
    drive(p._tick());  // "Unknown world" replies: both may go
    EXPECT_FALSE(p.state["worlds"].contains("ttw_a"));
    EXPECT_EQ(p.state["worlds"]["ttw_b"]["status"], "retired");
    EXPECT_EQ(p.stats["deleted"], 1);
    EXPECT_EQ(main_count("ttworld unload ttw_b"), 1u);

    p.switching = true;  // a tick during a switch changes nothing
    p.status = "switch";
    drive(p._tick());
    EXPECT_EQ(main_count("ttworld unload ttw_b"), 1u);
    EXPECT_EQ(p.status, "switch");
    p.switching = false;

    p.remove_tree = [](const fs::path& f) { fs::remove_all(f); };
    drive(p._tick());
    // The retry asks for the unload again instead of relying on the earlier answer, as the world
    // could have been loaded since.
    EXPECT_EQ(main_count("ttworld unload ttw_b"), 2u);
    EXPECT_TRUE(p.state["worlds"].empty());
    EXPECT_EQ(p.stats["deleted"], 2);
    EXPECT_EQ(p.status, "0 world(s) ready");
}

// ---- the pool's moves, cut ----

void fill_group(const fs::path& base, const std::string& name) {
    make_group(base, name);
    for (const auto& f : WorldPool::_folders(base, name)) {
        // The text names its folder, so a comparison also notices chunks that ended up in the
        // wrong dimension.
        write_file(f / "region" / "r.0.0.mca", "chunks of " + f.filename().string());
        write_file(f / "region" / "r.0.1.mca", "more chunks");
    }
}

// A kill inside a move, as the move's own step reports it.
struct MoveKilled {};

// A retired world moving to the backups on another disk, killed after each step of each of its
// three folders (its copy whole as .part, the copy renamed, part of the source removed): the next
// try finishes the move with all three folders whole in the backups and none left behind. A folder
// under the kept name that holds something else is refused and nothing moves.
TEST_F(PoolRunTest, AKeptWorldsMoveCutAfterAnyStepIsFinishedByTheNextTry) {
    cfg["world_pool"]["keep_backups"] = true;
    WorldPool& p = ready_pool();
    const fs::path kept = root() / "backups" / "pool_worlds";
    const auto folders = WorldPool::_folders(main_dir, "ttw_a");
    // The temporary folder lies on one disk, where a plain rename would do; this forces the
    // copying path that has steps to be cut. The switch is global, so it is put back after the
    // loop.
    world::force_copy_moves_for_tests(true);
    for (std::size_t k = 0; k < folders.size(); ++k) {
        for (const std::string& cut : std::vector<std::string>{"copied", "crossed", "removing the source"}) {
            SCOPED_TRACE(folders[k].filename().string() + ": " + cut);
            fs::remove_all(kept);
            fill_group(main_dir, "ttw_a");
            std::map<std::string, std::map<std::string, std::string>> before;
            for (const auto& f : folders) before[f.filename().string()] = files_under(f);
            fs::create_directories(kept);
            // The folders before the k-th have already moved, so the next try also meets sources
            // that no longer exist and must take them as done.
            for (std::size_t i = 0; i < k; ++i) world::move_folder(folders[i], kept / folders[i].filename());
            // There is no step to stop at while the source is being removed. That case is killed
            // at "crossed" too, and part of the source is then deleted by hand below.
            const std::string at = cut == "copied" ? "copied" : "crossed";
            EXPECT_THROW(world::move_folder(folders[k], kept / folders[k].filename(),
                                            [&](const char* step, const fs::path&) {
                                                if (step == at) throw MoveKilled{};
                                            }),
                         MoveKilled);
            if (cut == "removing the source") fs::remove_all(folders[k] / "region");
            cap.clear();
            // For a cut at "removing the source" the source now lacks its region files, so the
            // next try has to keep the finished copy. Copying again from that source would lose
            // the chunks.
            EXPECT_TRUE(p._delete(main_dir, "ttw_a", "retired after Next World"))
                << ::testing::PrintToString(cap.messages(Level::WARNING));
            for (const auto& f : folders) {
                EXPECT_FALSE(fs::exists(f)) << f;
                EXPECT_EQ(files_under(kept / f.filename()), before[f.filename().string()]) << f.filename();
            }
            for (const auto& e : fs::directory_iterator(kept))
                EXPECT_FALSE(e.path().filename().string().ends_with(".part")) << e.path();
        }
    }
    world::force_copy_moves_for_tests(false);

    fill_group(main_dir, "ttw_b");
    // The Nether's place in the backups is taken by a different world. A partly finished move of
    // this world would match its source; this content does not, so it must be neither overwritten
    // nor merged.
    write_file(kept / "ttw_b_nether" / "level.dat", "another world");
    cap.clear();
    EXPECT_FALSE(p._delete(main_dir, "ttw_b", "retired after Next World"));
    EXPECT_TRUE(cap.contains(Level::WARNING, "Could not remove " + (main_dir / "ttw_b_nether").string() + " yet (" +
                                                 std::make_error_code(std::errc::file_exists).message() +
                                                 "); will try again"))
        << ::testing::PrintToString(cap.messages(Level::WARNING));
    EXPECT_EQ(read_file(main_dir / "ttw_b_nether" / "level.dat"), "x");
    EXPECT_EQ(files_under(kept / "ttw_b_nether"), (std::map<std::string, std::string>{{"level.dat", "another world"}}));
}

// A generated world's move into the streaming server's folder that fails at its Nether leaves all
// three folders in the generator's folder; cut after the Overworld's copy crossed (whole in both
// folders), the next try moves the world whole. Copies that cut moves left behind go at the
// recovery; a world change's own copies stay.
TEST_F(PoolRunTest, AGeneratedWorldMovesWholeOrStaysWhole) {
    write_file(main_dir / "ttw_cut.part" / "level.dat", "x");
    write_file(gen_dir / "ttw_cut_nether.part" / "level.dat", "x");
    write_file(main_dir / "world.part" / "level.dat", "a world change's copy");
    WorldPool& p = ready_pool();
    p.pc["ready_target"] = 1;
    online();
    drive(p._recover());
    EXPECT_FALSE(fs::exists(main_dir / "ttw_cut.part"));
    EXPECT_FALSE(fs::exists(gen_dir / "ttw_cut_nether.part"));
    EXPECT_TRUE(fs::exists(main_dir / "world.part" / "level.dat"));

    drive(p._tick());
    ASSERT_EQ(p.generating().size(), 1u);
    const std::string a = p.generating().at(0);
    // The Nether fails after the Overworld has already crossed, so the pool has to bring the
    // Overworld back. Without that the world would lie split between the two servers' folders.
    world::fail_folder_ops_for_tests(gen_dir / (a + "_nether"));
    EXPECT_THROW(drive(p._tick()), fs::filesystem_error);
    world::fail_folder_ops_for_tests(std::nullopt);
    for (const auto& f : WorldPool::_folders(gen_dir, a)) EXPECT_TRUE(fs::exists(f / "level.dat")) << f;
    for (const auto& f : WorldPool::_folders(main_dir, a)) EXPECT_FALSE(fs::exists(f)) << f;
    // The record stays "generating", which is what makes the next tick try the move again.
    EXPECT_EQ(p.generating(), std::vector<std::string>{a});

    // A moved world has no session.lock, so it is removed before the copy that plays the crossed
    // Overworld.
    fs::remove(gen_dir / a / "session.lock");
    fs::copy(gen_dir / a, main_dir / a, fs::copy_options::recursive);
    const auto overworld = files_under(main_dir / a);
    // The failed tick had already gone through the unload, so fixed replies let the generation be
    // seen as finished, and its unload confirmed, a second time.
    generator.set_reply("ttworld genstatus " + a, "READY " + a + " chunks=441 ms=1500");
    generator.set_reply("ttworld unload " + a, "UNLOADED " + a);
    drive(p._tick());
    generator.clear_replies();
    for (const auto& f : WorldPool::_folders(main_dir, a)) EXPECT_TRUE(fs::exists(f / "level.dat")) << f;
    for (const auto& f : WorldPool::_folders(gen_dir, a)) EXPECT_FALSE(fs::exists(f)) << f;
    EXPECT_EQ(files_under(main_dir / a), overworld);
    EXPECT_EQ(p.ready(), std::vector<std::string>{a});
}

// ---- Next World ----

class SwitchTest : public PoolRunTest {
protected:
    // Writes the names newest first (..._000009_..., then ..._000008_...), while the tests expect
    // ready() to give the oldest first, so the order cannot come from the file. The single digit
    // in the name allows at most ten worlds.
    WorldPool& switch_pool(int ready = 1) {
        std::string file = R"({"worlds": {)";
        for (int i = 0; i < ready; ++i)
            file += std::string(i ? "," : "") + "\"ttw_20250101_00000" + std::to_string(9 - i) + "_0000\": {\"status\": \"ready\"}";
        file += R"(}, "active": null})";
        write_file(root() / "state" / "world_pool.json", file);
        WorldPool& p = ready_pool();
        online();
        return p;
    }
    // Waits for the tasks the switch handed to its host as well, so that expectations see their
    // effects. Without a choice the pool picks the world itself.
    std::pair<bool, std::string> next(WorldPool& p, std::optional<std::string> choose = std::nullopt) {
        auto out = drive(p.next_world(std::move(choose)));
        settle();
        return out;
    }
};

TEST_F(SwitchTest, Refusals) {
    WorldPool& p = make_pool();
    online();
    p.switching = true;
    p.switch_status = "busy";
    EXPECT_EQ(next(p), std::pair(false, std::string("A world switch is already running.")));
    // This text belongs to the switch that is running; a refused second request must not overwrite
    // its progress.
    EXPECT_EQ(p.switch_status, "busy");
    p.switching = false;

    EXPECT_EQ(next(p), std::pair(false, std::string("No fresh world is ready yet.")));
    p._set("ttw_g", "generating");
    EXPECT_EQ(next(p).second, "No fresh world is ready yet - one is being generated, try again in a moment.");
    EXPECT_EQ(p.switch_status, "No fresh world is ready yet - one is being generated, try again in a moment.");

    p._set("ttw_r", "ready");
    // A retired world still has a record, but it gets the same answer as a name that never
    // existed: only "ready" worlds can be chosen.
    p._set("ttw_old", "retired");
    EXPECT_EQ(next(p, "ttw_old").second, "ttw_old is not a prepared world any more; pick another one.");
    EXPECT_EQ(next(p, "ttw_none").second, "ttw_none is not a prepared world any more; pick another one.");

    server.world().with([](MockWorldState& w) { w.find_player("Streamer")->in_credits = true; });
    const auto credits = next(p);
    EXPECT_EQ(credits.second,
              "You're watching the End credits. Skip them (Esc) or let them finish, then press Next World again.");
    EXPECT_EQ(p.switch_status, credits.second);

    server.world().remove_player("Streamer");
    // The gateway remembers its player, so it has to look again before it knows that nobody is
    // left.
    drive(mc->resolve_player(""));
    server.clear_commands();
    p.switch_status = "kept";
    EXPECT_EQ(next(p), std::pair(false, std::string("No player is online.")));
    EXPECT_EQ(p.switch_status, "kept");
    // The player check comes before the credits question, which would have nobody to ask about.
    EXPECT_EQ(main_count("ttworld credits"), 0u);
    // A refusal happens before anything is suspended: no switching flag, no discarded votes and no
    // hold, so gameplay goes on undisturbed.
    EXPECT_FALSE(host->switching);
    EXPECT_EQ(host->discards, 0);
    EXPECT_EQ(p.hold_reason, "");
}

TEST_F(SwitchTest, SwitchesAndRetires) {
    WorldPool& p = switch_pool(2);
    const auto older = p.ready()[0];
    const auto newer = p.ready()[1];
    host->end_destroyed = true;
    std::vector<std::string> seen;
    host->on_step = [&] { seen.push_back(p.switch_status); };
    // The progress texts at the plugin's load and move commands, read on the loop.
    server.on_prefix("ttworld load", [&](const std::string& command, MockWorldState&) {
        // The reply is made in the simulated server's handler, while `switch_status` and `seen`
        // belong to the loop. Posting keeps both on the loop and the entries in order.
        boost::asio::post(ctx, [&] { seen.push_back("load: " + p.switch_status); });
        const std::string name = command.substr(command.rfind(' ') + 1);
        // This handler replaces the simulated load, so it has to note the loaded world itself.
        plugin->with([&](mock_pool::PoolPlugin& s) { s.loaded.insert(name); });
        return std::string("LOADED");
    });
    server.on_prefix("ttworld result", [&](const std::string&, MockWorldState&) {
        boost::asio::post(ctx, [&] { seen.push_back("result: " + p.switch_status); });
        return std::string("DONE");
    });
    const auto [ok, text] = next(p);
    ASSERT_TRUE(ok) << text;
    // The order matters: gameplay is suspended and the mobs are removed before the player moves,
    // and the new world is loaded before the move is asked for.
    EXPECT_EQ(seen, (std::vector<std::string>{"suspending gameplay", "removing viewer mobs and bosses",
                                              "load: loading the new world",
                                              "result: moving you into the new world"}));
    EXPECT_TRUE(std::regex_match(text, std::regex("now in " + older + R"( \(switch took \d+\.\d s\))")));
    EXPECT_TRUE(cap.contains(Level::WARNING, "NEXT WORLD: switching Streamer from world to " + older));
    bool resumed = false;
    for (const auto& m : cap.messages(Level::WARNING))
        resumed |= std::regex_match(m, std::regex("NEXT WORLD: Streamer is now in " + older +
                                                  R"( \(\d+\.\d s\); gifts and voting resume)"));
    EXPECT_TRUE(resumed);
    EXPECT_EQ(p.state["active"], older);
    EXPECT_EQ(p.state["worlds"][older]["status"], "active");
    EXPECT_TRUE(p.state["worlds"][older].contains("since"));
    // The player came from "world", which the pool did not make, so nothing is retired. The second
    // switch below leaves a pool world and retires it.
    EXPECT_EQ(p.names("retired").size(), 0u);
    EXPECT_EQ(p.stats["switches"], 1);
    ASSERT_TRUE(p.last_switch_s);
    EXPECT_EQ(mc->dims()[0], "minecraft:" + older);
    EXPECT_EQ(mc->dims()[2], "minecraft:" + older + "_the_end");
    EXPECT_FALSE(p.switching);
    EXPECT_FALSE(host->switching);
    EXPECT_FALSE(host->end_destroyed);
    EXPECT_EQ(host->removals, 1);
    EXPECT_EQ(host->discards, 1);
    EXPECT_EQ(host->wakes, 1);
    // Gifts and votes stay held for at least 15 s after the move, counted on the pool's clock.
    EXPECT_GE(p._hold_until, clock.monotonic() + 15);

    // A second switch retires the first world.
    EXPECT_TRUE(next(p).first);
    EXPECT_EQ(p.state["active"], newer);
    EXPECT_EQ(p.state["worlds"][older]["status"], "retired");
    EXPECT_EQ(p.stats["switches"], 2);
}

TEST_F(SwitchTest, TwoRequestsAtOnceSwitchOnce) {
    WorldPool& p = switch_pool(2);
    std::optional<std::pair<bool, std::string>> first;
    // Started without being waited for; the completion handler stores its result. The later drive
    // runs the loop that carries both requests.
    boost::asio::co_spawn(ctx, p.next_world(), [&](std::exception_ptr, std::pair<bool, std::string> r) {
        first = std::move(r);
    });
    // Started after the first, on the same loop, while the first waits for its first reply.
    EXPECT_EQ(drive(p.next_world()), std::pair(false, std::string("A world switch is already running.")));
    // Goes on with the first request, moving the manual clock along, until its result is stored or
    // the limit of 60 is reached.
    detail::drive_jumping(ctx, clock, [&] { return first.has_value(); }, 60.0);
    settle();
    ASSERT_TRUE(first && first->first) << (first ? first->second : "no answer");
    EXPECT_EQ(main_count("ttworld switch"), 1u);
    EXPECT_EQ(p.names("active").size(), 1u);
    EXPECT_FALSE(p.switching);
}

TEST_F(SwitchTest, ChosenWorldAndADeadPlayer) {
    WorldPool& p = switch_pool(2);
    // The watcher's short sleeps move the jumping clock while a poll is on the wire; a long wait
    // keeps those jumps from running out the respawn wait before the third poll.
    p.respawn_wait_s = 1e6;
    // Without a choice the older world would be taken, so picking the newer one proves that the
    // choice is followed.
    const auto newer = p.ready()[1];
    // Health 0.0f means dead. The blanks at the end check that the number is still recognised with
    // spaces behind it.
    const std::string dead = "Streamer has the following entity data: 0.0f  ";
    server.set_reply("data get entity Streamer Health", dead);
    std::string while_dead;
    boost::asio::co_spawn(
        ctx,
        [&]() -> Awaitable<void> {
            // The clock jumps while a command is on the wire: wait for the polls themselves.
            while (main_count("data get entity Streamer Health") < 3) co_await clock.sleep(0.05);
            while_dead = p.switch_status;
            // Taking the canned reply away lets the simulated player's real health through, which
            // ends the wait as a respawn would.
            server.clear_replies();
        },
        boost::asio::detached);
    EXPECT_TRUE(next(p, newer).first);
    EXPECT_EQ(while_dead, "waiting for you to respawn");
    EXPECT_GE(main_count("data get entity Streamer Health"), 3u);
    EXPECT_EQ(p.state["active"], newer);
}

// Each case breaks one step of a switch. Up to and including a refused move the records must stay
// as they were; after an accepted one the pool asks the plugin which world is active and records
// that, even though the switch is reported as failed.
TEST_F(SwitchTest, FailuresTable) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::string text;      // the failure text; "{}" stands for the world's name
        bool records_follow;   // the plugin's active world is recorded by the mended step
        bool move_sent;
    };
    const std::vector<Case> cases = {
        {"player left", [this] { server.set_reply("data get entity Streamer Health", "No player was found"); },
         "player left the game", false, false},
        {"load refused", [this] { server.set_reply("ttworld load", "ERR disk full"); },
         "could not load {}: ERR disk full", false, false},
        {"move refused", [this] { server.set_reply("ttworld switch", "ERR nope"); }, "ERR nope", false, true},
        {"pending", [this] { plugin->with([](mock_pool::PoolPlugin& s) { s.pending_polls = 1000; }); },
         "move failed: PENDING Streamer", true, true},
        {"creative", [this] { plugin->with([](mock_pool::PoolPlugin& s) { s.mode_after = "creative"; }); },
         "player not in the new world afterwards: ", true, true},
        {"two keys", [this] { server.set_reply("ttworld keys", "KEYS a b"); },
         "player not in the new world afterwards: ", true, true},
        {"status fails after",
         [this] {
             plugin->with([](mock_pool::PoolPlugin& s) { s.mode_after = "creative"; });
             // The player check fails as in the creative case, but the status reply now has no
             // `active=`. The pool cannot learn where the player is, so it leaves its records
             // alone.
             server.set_reply("ttworld status", "POOL loaded=1");
         },
         "player not in the new world afterwards: ", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server.clear_replies();
        // An earlier case may have moved the player and the plugin's active world, so both start
        // again in "world" and in survival.
        plugin->with([](mock_pool::PoolPlugin& s) {
            s.pending_polls = 0;
            s.mode_after = "survival";
            s.active = "world";
        });
        server.world().with([](MockWorldState& w) {
            auto* pl = w.find_player("Streamer");
            pl->dimension = "minecraft:overworld";
            pl->game_mode = "survival";
        });
        // Keeps the case with 1000 pending polls short. It is set before the pool is built.
        cfg["world_pool"]["switch_timeout_s"] = 1;
        WorldPool& p = switch_pool(1);
        const std::string name = p.ready()[0];
        c.arrange();
        host->end_destroyed = true;
        // The host lives through all cases, so its wakes are compared with the count before this
        // one.
        const int wakes = host->wakes;
        server.clear_commands();
        cap.clear();
        const auto dims = mc->dims();
        const auto [ok, text] = next(p);
        std::string failure = c.text;
        if (auto at = failure.find("{}"); at != std::string::npos) failure.replace(at, 2, name);
        EXPECT_FALSE(ok);
        EXPECT_EQ(text.rfind("switch failed: " + failure, 0), 0u) << text;
        EXPECT_EQ(p.switch_status, text);
        // 15 is the length of "switch failed: ", the part that `error` leaves out.
        EXPECT_EQ(p.error, text.substr(15));
        EXPECT_TRUE(cap.contains(Level::ERROR, "NEXT WORLD failed: " + p.error + " (you stay in world)"));
        EXPECT_FALSE(p.switching);
        EXPECT_FALSE(host->switching);
        EXPECT_EQ(host->wakes, wakes + 1);
        // The flag is cleared on failure too, and gameplay is woken and held as after a success,
        // so a failed switch does not leave the game suspended.
        EXPECT_FALSE(host->end_destroyed);
        EXPECT_GE(p._hold_until, clock.monotonic() + 15);
        EXPECT_EQ(main_count("ttworld switch") > 0, c.move_sent);
        // "KEYS a b" names two dimensions instead of three. The active world can still be
        // recorded, but the gateway's dimensions have to stay as they were.
        if (c.records_follow && std::string(c.what) != "two keys")
            EXPECT_EQ(mc->dims()[0], "minecraft:" + name);
        else
            EXPECT_EQ(mc->dims(), dims);
        if (c.records_follow) {
            EXPECT_EQ(p.state["active"], name);
            EXPECT_EQ(p.state["worlds"][name]["status"], "active");
        } else {
            EXPECT_TRUE(p.state["active"].is_null());
            EXPECT_EQ(p.state["worlds"][name]["status"], "ready");
        }
    }
}

TEST_F(SwitchTest, SyncActiveAndShutdown) {
    WorldPool& p = make_pool();
    online();
    const auto before = mc->dims();
    plugin->with([](mock_pool::PoolPlugin& s) { s.active = "ttw_x"; });
    // The gateway takes the dimensions only as a full set of three real names. One missing ("-"),
    // two names or four leave the old set in place, since a partial change would mix two worlds.
    for (const char* keys_reply : {"KEYS a - c", "KEYS a b", "KEYS a b c d"}) {
        server.set_reply("ttworld keys", keys_reply);
        drive(p.sync_active());
        EXPECT_EQ(mc->dims(), before) << keys_reply;
    }
    server.set_reply("ttworld status", "POOL loaded=0");
    drive(p.sync_active());
    // The three questions are those of the loop above: a status without an active world ends the
    // sync before it asks for the keys.
    EXPECT_EQ(main_count("ttworld keys"), 3u);
    server.clear_replies();
    drive(p.sync_active());
    EXPECT_EQ(mc->dims()[1], "minecraft:ttw_x_nether");
    EXPECT_TRUE(cap.contains(Level::INFO,
                             "Active world dimensions: minecraft:ttw_x, minecraft:ttw_x_nether, minecraft:ttw_x_the_end"));

    // Nothing runs on the generator's port any more: the stop event only.
    generator.stop();
    drive(p.shutdown());
    EXPECT_TRUE(p._stop.is_set());
}

}  // namespace
}  // namespace ostrel::testing
