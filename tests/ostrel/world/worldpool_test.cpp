// The world pool's settings and names, its saved state, its folder operations and the generation
// hold against a simulated streaming server and a simulated generator.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ostrel/util/log.hpp"
#include "pool_fixture.hpp"

namespace ostrel::testing {
namespace {

namespace fs = std::filesystem;
using namespace worldpool;

// A generator that dies at once, looked at every 2 s of the manual clock for ten minutes: the
// starts thin out, a warning comes at the first failure and at each longer wait, and a generator
// that then runs ten minutes makes the next failure a first one again.
TEST(GeneratorRestarts, BackOffSchedule) {
    ManualClock clock;
    RestartBackoff b;
    std::vector<double> starts;
    std::vector<double> warned;
    b.started(clock.monotonic());
    starts.push_back(clock.monotonic());
    const double t0 = clock.monotonic();
    // Each pass first reports the death and then asks for a restart, so every start is found dead
    // 2 s later. With waits counted from the failure, the starts fall at 0, 6, 16, 34, 68, 134,
    // 264 and 522 s: eight. The last failure, at 524 s, sets a wait of 300 s, which runs past the
    // end of the loop.
    while (clock.monotonic() - t0 < 600.0) {
        clock.advance(2.0);
        const double now = clock.monotonic();
        // stopped() gives a value only when there is something to warn about. It is called on each
        // pass, also while no start is outstanding, and must then give nothing, or the list would
        // fill with repeats.
        if (auto w = b.stopped(now)) warned.push_back(*w);
        if (b.due(now)) {
            b.started(now);
            starts.push_back(now);
        }
    }
    EXPECT_LE(starts.size(), 8u);
    EXPECT_EQ(warned, (std::vector<double>{4, 8, 16, 32, 64, 128, 256, 300}));
    // Two gaps need three starts, hence i = 2. The gaps must grow strictly, so a schedule that
    // repeats a wait before the cap fails here.
    for (std::size_t i = 2; i < starts.size(); ++i)
        EXPECT_GT(starts[i] - starts[i - 1], starts[i - 1] - starts[i - 2]) << i;
    // The wait stops growing at five minutes, and a second failure there is not warned again.
    EXPECT_EQ(b.stopped(clock.monotonic() + 1.0), std::nullopt);  // no start outstanding: nothing
    // The wait is already at the cap, so three more quick failures must leave it there. started()
    // is called without asking due() first; the failures count all the same.
    for (int i = 0; i < 3; ++i) {
        b.started(clock.monotonic());
        clock.advance(1.0);
        b.stopped(clock.monotonic());
    }
    EXPECT_EQ(b.wait_s(), RestartBackoff::MAX_S);
    b.started(clock.monotonic());
    clock.advance(1.0);
    EXPECT_EQ(b.stopped(clock.monotonic()), std::nullopt);
    // One second short of the 300 s wait, counted from the failure just reported.
    EXPECT_FALSE(b.due(clock.monotonic() + 299.0));

    // Ten minutes of running: the failure after it is restarted at once, the next one is the first.
    b.started(clock.monotonic());
    // A run of exactly HEALTHY_S already counts as healthy. Its end gives no warning and leaves no
    // wait, and the quick failure after it gets 4 s again instead of 300.
    clock.advance(RestartBackoff::HEALTHY_S);
    EXPECT_EQ(b.stopped(clock.monotonic()), std::nullopt);
    EXPECT_TRUE(b.due(clock.monotonic()));
    b.started(clock.monotonic());
    clock.advance(1.0);
    EXPECT_EQ(b.stopped(clock.monotonic()), 4.0);
}

// User settings are laid over the defaults key by key: a given key replaces its default, an
// unknown one is kept, and a missing section gives the defaults alone. The order of the keys is
// checked too.
TEST(PoolSettings, MergedOverTheDefaults) {
    const std::vector<std::string> eleven = {"enabled",      "ready_target",       "gen_dir",      "gen_port",
                                             "gen_rcon_port", "gen_ram_max",       "gen_worker_threads",
                                             "keep_backups", "min_free_disk_gb",   "gen_timeout_s",
                                             "switch_timeout_s"};
    EXPECT_EQ(keys(pool_cfg(parse_json("{}"))), eleven);
    EXPECT_EQ(pool_cfg(parse_json("{}")), DEFAULTS());
    EXPECT_EQ(pool_cfg(parse_json("{}"))["gen_rcon_port"], 25577);

    const Json merged = pool_cfg(parse_json(R"({"world_pool": {"ready_target": 3, "confirm": false}})"));
    // Eleven defaults plus the unknown "confirm"; ready_target replaces a default and adds
    // nothing.
    EXPECT_EQ(merged.size(), 12u);
    EXPECT_EQ(merged["ready_target"], 3);
    EXPECT_EQ(merged["confirm"], false);
    EXPECT_EQ(merged["gen_dir"], "genserver");
    EXPECT_EQ(DEFAULTS()["ready_target"], 2);  // the defaults themselves never change

    // Merging does not convert: the text "3" stays text until as_int reads it, and text that is no
    // number throws there.
    const Json text = pool_cfg(parse_json(R"({"world_pool": {"ready_target": "3"}})"));
    EXPECT_EQ(text["ready_target"], "3");
    EXPECT_EQ(as_int(text["ready_target"], "ready_target"), 3);
    EXPECT_THROW(as_int(Json("three"), "ready_target"), std::invalid_argument);

    // A section that is present but no object is an error, null included. Only a missing section
    // means "use the defaults".
    EXPECT_THROW(pool_cfg(parse_json(R"({"world_pool": [1, 2]})")), std::invalid_argument);
    EXPECT_THROW(pool_cfg(parse_json(R"({"world_pool": null})")), std::invalid_argument);
}

TEST(PoolSettings, NamePattern) {
    struct Case {
        std::string name;
        bool ok;
    };
    // A valid name is "ttw_" and then 1 to 40 lower-case letters, digits or underscores, so 40
    // passes and 41 fails. The name of a nether folder passes as well: the pattern alone does not
    // tell a world from one of its dimension folders. The huge last name must simply give false,
    // where a matcher that recurses per character could run out of stack.
    const std::vector<Case> cases = {
        {"ttw_a", true},
        {"ttw_", false},
        {"ttw_" + std::string(40, 'a'), true},
        {"ttw_" + std::string(41, 'a'), false},
        {"ttw_Abc", false},
        {"ttw_a-b", false},
        {"world", false},
        {"ttw_20250314_201502_3fa9_nether", true},
        {"ttw_" + std::string(300000, 'a'), false},
    };
    // The cut keeps the 300,004-character name out of a failure message; the other names are
    // shorter than 50 and show whole.
    for (const auto& c : cases) EXPECT_EQ(valid_name(c.name), c.ok) << c.name.substr(0, 50);
}

TEST(PoolSettings, AbsAndPassword) {
    TempDir dir;
    set_root_for_tests(dir.path());
    // A relative folder is taken from the root, set just before to the temporary folder, and not
    // from the working directory. An absolute one is left as it is.
    EXPECT_EQ(_abs("genserver"), dir.path() / "genserver");
    EXPECT_EQ(_abs("/srv/gen"), fs::path("/srv/gen"));
    const std::string a = new_password();
    EXPECT_EQ(a.size(), 24u);
    EXPECT_EQ(a.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
    EXPECT_NE(a, new_password());
}

// ---- state ----

TEST_F(PoolTest, StateFileCases) {
    struct Case {
        const char* what;
        const char* file;  // nullptr: no file
        std::vector<std::string> ready;
        const char* active;
    };
    // A file of the wrong shape is dropped whole: one bad record also loses the "active" beside
    // it, so "world" comes back and not "ttw_b". Missing members are fine, and a null "active"
    // counts as none. The last file lists the newer world first, so the expected order shows that
    // ready() sorts; the date in the names makes name order age order.
    const std::vector<Case> cases = {
        {"missing", nullptr, {}, "world"},
        {"only active", R"({"active": "ttw_a"})", {}, "ttw_a"},
        {"broken", R"({"worlds": {)", {}, "world"},
        {"a list", R"([1, 2])", {}, "world"},
        {"worlds not an object", R"({"worlds": [], "active": "ttw_b"})", {}, "world"},
        {"a record not an object", R"({"worlds": {"ttw_a": 3}, "active": "ttw_b"})", {}, "world"},
        {"ready oldest first, records without status ignored",
         R"({"worlds": {"ttw_20250315_000000_0000": {"status": "ready"}, "ttw_x": {"seed": 1},
                        "ttw_20250314_000000_0000": {"status": "ready"}}, "active": null, "own": [1]})",
         {"ttw_20250314_000000_0000", "ttw_20250315_000000_0000"},
         "world"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the case before left behind; the "missing" case depends on it. The file has
        // to be in place before make_pool(), since the pool starts from it.
        fs::remove_all(root() / "state");
        if (c.file) write_file(root() / "state" / "world_pool.json", c.file);
        WorldPool& p = make_pool();
        EXPECT_EQ(p.ready(), c.ready);
        EXPECT_TRUE(p.generating().empty());
        const Json s = p.summary();
        EXPECT_EQ(keys(s), (std::vector<std::string>{"active", "ready", "generating", "switching",
                                                     "switch_status", "status", "error", "taken", "held",
                                                     "gen_paused", "hold_reason"}));
        EXPECT_EQ(s["active"], c.active);
        EXPECT_EQ(s["ready"], c.ready.size());
        EXPECT_EQ(s["status"], "starting");
        // Even after a broken file "worlds" is an object, which the _set() below needs to add its
        // record.
        EXPECT_TRUE(p.state["worlds"].is_object());
    }
    // The last file's extra member is written back as it was.
    pool->_set("ttw_c", "ready");
    EXPECT_EQ(parse_json(read_file(root() / "state" / "world_pool.json"))["own"], parse_json("[1]"));
}

// _set() merges into the record. The second call changes "status" in its first place, keeps seed
// and created, and appends its own members at the end. A broken file on disk does not stop the
// pool from writing a good one over it.
TEST_F(PoolTest, SetKeepsKeyOrderAndWritesThroughTmp) {
    write_file(root() / "state" / "world_pool.json", "{broken");
    WorldPool& p = make_pool();
    p._set("ttw_a", "generating", Json{{"seed", -5}, {"created", 1700000000.5}});
    p._set("ttw_a", "ready", Json{{"gen_s", 73.5}, {"chunks", "READY ms=73500"}});
    const Json rec = p.state["worlds"]["ttw_a"];
    EXPECT_EQ(keys(rec), (std::vector<std::string>{"status", "seed", "created", "gen_s", "chunks"}));
    EXPECT_EQ(rec["status"], "ready");
    EXPECT_EQ(rec["seed"], -5);
    const std::string text = read_file(root() / "state" / "world_pool.json");
    // The 13 characters are the brace, the line break, one space of indent and the "worlds" key,
    // so that key must come first.
    EXPECT_EQ(text.substr(0, 13), "{\n \"worlds\": ");
    EXPECT_NE(text.find("\n  \"ttw_a\": {\n   \"status\": \"ready\""), std::string::npos) << text;
    EXPECT_EQ(parse_json(text), p.state);
    // No temporary file may be left beside the state once the write is done.
    EXPECT_FALSE(fs::exists(root() / "state" / "world_pool.tmp"));

    // Non-ASCII goes out escaped.
    p._set("ttw_b", "ready", Json{{"note", "\xc3\xa9"}});
    EXPECT_NE(read_file(root() / "state" / "world_pool.json").find("\\u00e9"), std::string::npos);
}

// One pool object sees every edit of server.properties, so the name is read afresh on each call
// and not remembered. A missing file or key gives "world", and blanks around the value are
// trimmed. With no active world in the state, summary() shows this name.
TEST_F(PoolTest, MainGroupFromTheStreamingServer) {
    WorldPool& p = make_pool();
    EXPECT_EQ(p.main_group(), "world");
    write_file(main_dir / "server.properties", "motd=x\n");
    EXPECT_EQ(p.main_group(), "world");
    write_file(main_dir / "server.properties", "level-name=  my world  \n");
    EXPECT_EQ(p.main_group(), "my world");
    EXPECT_EQ(p.summary()["active"], "my world");
}

// ---- folders ----

// A complete group: each folder has its level.dat and `files` region files.
void make_group_with_regions(const fs::path& base, const std::string& name, int files = 2) {
    for (const auto& f : WorldPool::_folders(base, name)) {
        fs::create_directories(f / "region");
        write_file(f / "level.dat", "x");
        for (int i = 0; i < files; ++i) write_file(f / "region" / ("r." + std::to_string(i) + ".mca"), "data");
    }
}

TEST_F(PoolTest, CompleteNeedsThreeLevelFiles) {
    WorldPool& p = make_pool();
    make_group_with_regions(main_dir, "ttw_a");
    EXPECT_TRUE(p._complete(main_dir, "ttw_a"));
    fs::remove(main_dir / "ttw_a_nether" / "level.dat");
    EXPECT_FALSE(p._complete(main_dir, "ttw_a"));
    // A plain existence test would accept this folder, so the check has to ask for a regular file.
    fs::create_directories(main_dir / "ttw_a_nether" / "level.dat");  // a folder is no level file
    EXPECT_FALSE(p._complete(main_dir, "ttw_a"));
}

// Two separate guards are covered. Three of the names fail the name pattern; "ttw_main" fits it
// but is the level the streaming server is set to, and deleting it would take the world in use.
TEST_F(PoolTest, DeleteRefusesNamesThatAreNoPoolWorlds) {
    write_file(main_dir / "server.properties", "level-name=ttw_main\n");
    WorldPool& p = make_pool();
    make_group_with_regions(main_dir, "ttw_main");
    for (const std::string& name : std::vector<std::string>{"world", "ttw_main", "ttw_Abc", "ttw_" + std::string(41, 'a')}) {
        cap.clear();
        EXPECT_FALSE(p._delete(main_dir, name, "test")) << name;
        EXPECT_TRUE(cap.contains(log::Level::ERROR, "Refusing to delete '" + name + "'")) << name;
    }
    EXPECT_TRUE(fs::exists(main_dir / "ttw_main" / "level.dat"));
}

TEST_F(PoolTest, DeleteRemovesOrKeepsBackups) {
    cfg["world_pool"]["keep_backups"] = true;
    WorldPool& p = make_pool();
    // Folders that are not there count as removed, so a delete can be repeated without harm.
    EXPECT_TRUE(p._delete(main_dir, "ttw_none", "retired after Next World"));
    EXPECT_TRUE(cap.contains(log::Level::INFO, "Removed world ttw_none (retired after Next World)"));

    make_group_with_regions(main_dir, "ttw_a");
    make_group_with_regions(gen_dir, "ttw_b");
    // The retired world from the streaming server's folder is moved to backups/pool_worlds. The
    // failed one from the generator's folder is removed with no copy, although keep_backups is on.
    EXPECT_TRUE(run_sync(ctx, p.delete_async(main_dir, "ttw_a", "retired after Next World")));
    EXPECT_TRUE(p._delete(gen_dir, "ttw_b", "failed to generate"));
    for (const auto& f : WorldPool::_folders(main_dir, "ttw_a")) {
        EXPECT_FALSE(fs::exists(f));
        EXPECT_TRUE(fs::exists(root() / "backups" / "pool_worlds" / f.filename() / "level.dat"));
    }
    for (const auto& f : WorldPool::_folders(gen_dir, "ttw_b")) {
        EXPECT_FALSE(fs::exists(f));
        EXPECT_FALSE(fs::exists(root() / "backups" / "pool_worlds" / f.filename()));
    }
}

TEST_F(PoolTest, DeleteGoesOnPastAFolderThatStays) {
    WorldPool& p = make_pool();
    make_group_with_regions(main_dir, "ttw_a");
    const fs::path stuck = main_dir / "ttw_a_nether";
    // Only the nether folder fails, as if another process held it. The other two must still go,
    // and the false result tells the caller that work is left.
    p.remove_tree = [stuck](const fs::path& f) {
        if (f == stuck) throw fs::filesystem_error("remove", f, std::make_error_code(std::errc::device_or_resource_busy));
        fs::remove_all(f);
    };
    EXPECT_FALSE(p._delete(main_dir, "ttw_a", "retired after Next World"));
    const auto warnings = cap.messages(log::Level::WARNING);
    // ASSERT, because the next line reads warnings[0]. The text holds the bare system message, not
    // the exception's what(), which would carry more than that.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "Could not remove " + stuck.string() + " yet (" +
                               std::make_error_code(std::errc::device_or_resource_busy).message() +
                               "); will try again");
    EXPECT_FALSE(fs::exists(main_dir / "ttw_a"));
    EXPECT_FALSE(fs::exists(main_dir / "ttw_a_the_end"));
    EXPECT_TRUE(fs::exists(stuck));
    EXPECT_FALSE(cap.contains(log::Level::INFO, "Removed world ttw_a (retired after Next World)"));

    p.remove_tree = [](const fs::path& f) { fs::remove_all(f); };
    // The second try finds two folders already gone and only the nether left. Only now is the
    // world logged as removed.
    EXPECT_TRUE(p._delete(main_dir, "ttw_a", "retired after Next World"));
    EXPECT_FALSE(fs::exists(stuck));
    EXPECT_TRUE(cap.contains(log::Level::INFO, "Removed world ttw_a (retired after Next World)"));
}

// ---- the hold ----

TEST_F(PoolTest, HealthFromTheStreamingServersFigures) {
    WorldPool& p = make_pool();
    struct Case {
        const char* reply;  // nullptr: the server's own figures (mspt 24.9, tps 19.5)
        bool healthy;
    };
    // mspt must be below 25: 24.9 passes, 25 does not. A tps of 18.9 is too low and 19.5 is
    // enough. A missing tps is ignored, and without mspt even tps=5 passes, but an mspt that is
    // there and unreadable counts as unhealthy.
    const std::vector<Case> cases = {
        {nullptr, true},
        {"PERF mspt=25 tps=20.0", false},
        {"PERF mspt=10.0 tps=18.9", false},
        {"PERF mspt=24.9", true},
        {"PERF mspt=30", false},
        {"PERF tps=5", true},  // no mspt: healthy
        {"PERF mspt=- tps=20", false},
    };
    server.world().with([](MockWorldState& w) {
        w.mspt = 24.9;
        w.tps = 19.5;
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply ? c.reply : "own figures");
        server.clear_replies();
        if (c.reply) server.set_reply("ttperf", c.reply);
        EXPECT_EQ(drive(p._main_healthy()), c.healthy);
    }
    server.clear_replies();
    // A server that does not know ttperf counts as healthy, otherwise the generator could never
    // resume beside it. One that cannot be reached does not.
    server.set_reply("ttperf", MockPaperServer::unknown_command_reply("ttperf"));
    EXPECT_TRUE(drive(p._main_healthy()));
    server.set_online(false);
    EXPECT_FALSE(drive(p._main_healthy()));
}

TEST_F(PoolTest, HoldPausesAndResumesTheGenerator) {
    WorldPool& p = make_pool();
    const double t0 = clock.monotonic();
    p.hold(25, "nuke");
    // The end of the hold is set inside hold() itself; the pause command goes out when settle()
    // lets the started work run.
    EXPECT_EQ(p._hold_until, t0 + 25);
    settle();
    EXPECT_EQ(gen_sent(), std::vector<std::string>{"ttworld genpause"});
    EXPECT_TRUE(p.gen_paused);
    EXPECT_EQ(count_lines(log::Level::INFO, "World pool: background generation paused (nuke)"), 1);
    EXPECT_EQ(p.summary()["hold_reason"], "nuke");

    drive(p._sync_hold());  // paused and still wanted: nothing goes out
    clock.advance(10);
    // At t0+10 this hold would end at t0+15. The later end, t0+25, stays, but the newer reason
    // replaces the old one.
    p.hold(5, "Next World");
    settle();
    EXPECT_EQ(p._hold_until, t0 + 25);
    EXPECT_EQ(p.hold_reason, "Next World");
    EXPECT_TRUE(gen_sent().empty());
    EXPECT_TRUE(sent().empty());

    // After the hold: the streaming server too busy, then healthy.
    clock.advance(16);
    server.world().with([](MockWorldState& w) { w.mspt = 25.0; });
    drive(p._sync_hold());
    EXPECT_EQ(sent(), std::vector<std::string>{"ttperf"});
    EXPECT_TRUE(gen_sent().empty());
    // It is now t0+26 and the timed hold is over, but the busy server extends it to t0+28 instead
    // of letting the generator resume.
    EXPECT_EQ(p._hold_until, clock.monotonic() + 2);
    EXPECT_TRUE(p.gen_paused);

    drive(p._sync_hold());  // within the 2 s: still wanted, nothing asked
    EXPECT_TRUE(sent().empty());

    // The clock now stands exactly on _hold_until, which already counts as over.
    clock.advance(2);
    server.world().with([](MockWorldState& w) {
        w.mspt = 24.9;
        w.tps = 19.5;
    });
    // A resume the generator does not confirm leaves it paused.
    generator.set_reply("ttworld genresume", MockPaperServer::unknown_command_reply("ttworld genresume"));
    drive(p._sync_hold());
    EXPECT_EQ(gen_sent(), std::vector<std::string>{"ttworld genresume"});
    EXPECT_TRUE(p.gen_paused);
    EXPECT_EQ(p.summary()["hold_reason"], "Next World");

    generator.clear_replies();
    cap.clear();
    // The clock has not moved: an unconfirmed resume is asked again on the very next sync. Reason
    // and paused flag are cleared only by the confirmed one.
    drive(p._sync_hold());
    EXPECT_EQ(gen_sent(), std::vector<std::string>{"ttworld genresume"});
    EXPECT_FALSE(p.gen_paused);
    EXPECT_EQ(count_lines(log::Level::INFO, "World pool: background generation continues"), 1);
    EXPECT_EQ(p.summary()["hold_reason"], "");

    drive(p._sync_hold());  // free and not wanted: nothing
    EXPECT_TRUE(gen_sent().empty());
}

// A hold's sync and the loop's can both ask the generator to pause before either hears back: the
// pause is said once, and so is the resume.
TEST_F(PoolTest, SyncsUnderWayAtOnceSayThePauseOnce) {
    WorldPool& p = make_pool();
    p.hold(25, "nuke");
    p.hold(25, "nuke");
    settle();
    EXPECT_TRUE(p.gen_paused);
    EXPECT_EQ(count_lines(log::Level::INFO, "World pool: background generation paused (nuke)"), 1);
    clock.advance(26);
    // A hold of 0 s at t0+26 ends at once, so these two calls only start two syncs, both of which
    // find the generator free to resume.
    p.hold(0, "nuke");
    p.hold(0, "nuke");
    settle();
    EXPECT_FALSE(p.gen_paused);
    EXPECT_EQ(count_lines(log::Level::INFO, "World pool: background generation continues"), 1);
}

TEST_F(PoolTest, NukeOrSwitchKeepsTheHoldWanted) {
    WorldPool& p = make_pool();
    for (int which = 0; which < 2; ++which) {
        SCOPED_TRACE(which == 0 ? "nuke" : "switch");
        // One flag at a time and no timed hold, so each flag alone must keep the generator paused.
        host->nuke_running = which == 0;
        p.switching = which == 1;
        EXPECT_TRUE(p.hold_wanted());
        drive(p._sync_hold());
        EXPECT_EQ(gen_sent(), std::vector<std::string>{"ttworld genpause"});
        EXPECT_TRUE(p.gen_paused);
        drive(p._sync_hold());
        EXPECT_TRUE(gen_sent().empty());
        EXPECT_TRUE(sent().empty());
        host->nuke_running = false;
        p.switching = false;
        drive(p._sync_hold());
        EXPECT_FALSE(p.gen_paused);
        // Reading the sent commands also empties the list. Without this the resume and the ttperf
        // of this round would show up in the next round's checks.
        gen_sent();
        sent();
    }
}

TEST_F(PoolTest, AnUnreachableGeneratorChangesNothing) {
    WorldPool& p = make_pool();
    generator.set_reply("ttworld genpause", "Unknown command");
    p.hold(25, "nuke");
    settle();
    EXPECT_FALSE(p.gen_paused);
    generator.clear_replies();
    generator.set_online(false);
    // The clock stands still, so the 25 s hold is still wanted and each sync tries the pause
    // again. Neither a refusal nor a lost connection may set gen_paused, or the later sync would
    // send nothing.
    drive(p._sync_hold());
    EXPECT_FALSE(p.gen_paused);
    EXPECT_FALSE(cap.contains(log::Level::INFO, "World pool: background generation paused (nuke)"));
    generator.set_online(true);
    p.gen.mc.reset();  // a fresh gateway, as the pool makes after finding the generator stopped
    drive(p._sync_hold());
    EXPECT_TRUE(p.gen_paused);
}

}  // namespace
}  // namespace ostrel::testing
