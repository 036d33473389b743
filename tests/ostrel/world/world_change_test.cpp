// Changes of a world's folders cut short at every step, and records that are not a change's own.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "ostrel/server/server_proc.hpp"
#include "world_fixture.hpp"

namespace ostrel::testing {
namespace {

void copy_all(const fs::path& from, const fs::path& to) {
    fs::create_directories(to);
    if (fs::exists(from)) fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

const char* const SUFFIXES[] = {"", "_nether", "_the_end"};

// A record of a kill-cut change names only what such a change writes; anything else is refused
// before anything moves, whatever lies beside, in and above the server folder.
TEST_F(WorldTest, RecordsThatAreNoChangeOfTheWorldAreRefusedAndTouchNothing) {
    const fs::path file = dir / world::CHANGE_RECORD;
    const std::string keep = "world_2026-12-18_10-00-00_before_restore";
    const fs::path elsewhere = root() / "elsewhere";
    const auto record = [&](const std::string& keep_json, const std::string& in, const std::string& out) {
        return R"({"backup": "/b", "keep": )" + keep_json + R"(, "out": )" + out + R"(, "in": )" + in + "}";
    };
    const std::string three = R"(["world", "world_nether", "world_the_end"])";
    const std::string good_keep = "\"" + keep + "\"";
    struct Case {
        const char* name;
        std::string text;                // the record
        std::function<void()> arrange;   // more on disk
        std::string reason;
    };
    const std::string not_ours = "none of the world folders world, world_nether, world_the_end";
    const std::vector<Case> cases{
        {"a NUL name that reads as the folder above", record(good_keep, R"(["..\u0000"])", three), {},
         "a name in \"in\" that is " + not_ours},
        {"the plugins folder", record(good_keep, R"(["plugins"])", three), {}, "a name in \"in\" that is " + not_ours},
        {"server.properties", record(good_keep, three, R"(["server.properties"])"), {},
         "a name in \"out\" that is " + not_ours},
        {"a name outside the level's three", record(good_keep, R"(["world_old"])", three), {},
         "a name in \"in\" that is " + not_ours},
        {"a keep above", record("\"..\"", three, three), {}, "\"keep\" is no kept folder of the world world"},
        {"a keep of another level", record("\"stream_2026-12-18_10-00-00\"", three, three), {},
         "\"keep\" is no kept folder of the world world"},
        {"a NUL in the keep", record("\"" + keep + "\\u0000\"", three, three), {},
         "\"keep\" holds a control character"},
        {"a keep that is a file", record(good_keep, three, three), [&] { write_file(dir / keep, "a file"); },
         (dir / keep).string() + " is no folder"},
        {"a kept folder in the backups that is a file", record(good_keep, three, three),
         [&] { write_file(backups() / keep, "a file"); }, (backups() / keep).string() + " is no folder"},
        {"a link at the kept folder", record(good_keep, three, three),
         [&] { fs::create_directory_symlink(elsewhere, dir / keep); }, (dir / keep).string() + " is a link"},
        {"a link at the kept folder in the backups", record(good_keep, three, three),
         [&] { fs::create_directory_symlink(elsewhere, backups() / keep); },
         (backups() / keep).string() + " is a link"},
        {"a link at backups/<server>", record(good_keep, three, three),
         [&] {
             fs::rename(backups(), root() / "backups" / "moved");
             fs::create_directory_symlink(elsewhere, backups());
         },
         backups().string() + " is a link"},
        {"a link in place of a copy", record(good_keep, three, three),
         [&] {
             fs::remove_all(dir / "world.part");
             fs::create_directory_symlink(elsewhere, dir / "world.part");
         },
         (dir / "world.part").string() + " is a link"},
        {"the record itself a link", "", [&] {
             write_file(elsewhere / "record.json", record(good_keep, three, three));
             fs::create_symlink(elsewhere / "record.json", file);
         },
         file.string() + " is a link, not a file."},
        {"no JSON", "{\"keep\": ", {}, "it is no JSON: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir);
        fs::remove_all(root() / "backups");
        fs::remove_all(elsewhere);
        // Sentinels beside, in and above the server folder, in the backups and where links lead.
        write_file(root() / "sentinel.txt", "above");
        write_file(elsewhere / "world" / "marker.txt", "elsewhere");
        write_file(dir / "server.properties", "level-name=world\n");
        write_file(dir / "plugins" / "Felnor.jar", "plugin");
        for (const char* s : SUFFIXES) {
            write_file(dir / (std::string("world") + s) / "marker.txt", std::string("old world") + s);
            write_file(dir / (std::string("world") + s + ".part") / "marker.txt", std::string("copy") + s);
        }
        write_file(backups() / "world_2026-01-01_00-00-00" / "world" / "level.dat", "old backup");
        write_file(root() / "backups" / "sentinel.txt", "backups");
        if (!c.text.empty()) write_file(file, c.text);
        if (c.arrange) c.arrange();
        const auto before = files_under(root(), TreeEntries::all);
        try {
            world::settle_world_change(dir);
            ADD_FAILURE() << "not refused";
        } catch (const world::ResetError& e) {
            const std::string text = e.what();
            const std::string head = file.string() + " is no record of a world change this program makes (";
            const std::string tail = "); nothing was moved. Check the world folders in " + dir.string() +
                                     ", then remove " + file.string() + " to start the mode again.";
            EXPECT_TRUE(text.starts_with(head + c.reason)) << text;
            EXPECT_TRUE(text.ends_with(tail)) << text;
        }
        EXPECT_EQ(files_under(root(), TreeEntries::all), before);
    }
}

// What a kill at `label` would have left: the server folder and the backups folder as they were.
struct Cut {
    std::string label;
    fs::path at;
};

class CutTest : public WorldTest {
protected:
    // Takes the disk as it is now; `damage` then acts on the copy as a kill inside a step would.
    void take(const std::string& label, const std::function<void(const fs::path& server, const fs::path& backups)>& damage = {}) {
        const fs::path at = root() / "cuts" / std::to_string(cuts.size());
        copy_all(dir, at / "server");
        copy_all(root() / "backups", at / "backups");
        if (damage) damage(at / "server", at / "backups" / "server");
        cuts.push_back({label, at});
    }
    // Puts a cut in place of the server and backups folders.
    void put_back(const Cut& cut) {
        fs::remove_all(dir);
        fs::remove_all(root() / "backups");
        fs::rename(cut.at / "server", dir);
        fs::rename(cut.at / "backups", root() / "backups");
    }
    std::map<std::string, std::string> world_now() const {
        std::map<std::string, std::string> out;
        for (const char* s : SUFFIXES) {
            const fs::path f = dir / (std::string("world") + s);
            for (const auto& [file, bytes] : files_under(f)) out[std::string("world") + s + "/" + file] = bytes;
        }
        return out;
    }
    // Nothing of the change is left in the server folder: no record, no copies, no kept folder.
    void expect_settled() const {
        for (const auto& e : fs::directory_iterator(dir)) {
            const std::string name = e.path().filename().string();
            EXPECT_TRUE(name == "server.properties" || name == "world" || name == "world_nether" ||
                        name == "world_the_end")
                << name << " left in the server folder";
        }
        if (!fs::exists(backups())) return;
        for (const auto& e : fs::directory_iterator(backups()))
            EXPECT_FALSE(e.path().filename().string().ends_with(".part")) << e.path();
    }
    std::vector<Cut> cuts;
};

// A restore whose backups folder lies on another disk (every move there a copy), killed at each of
// its steps, inside the copy of the third folder and inside the moves to the backups folder: the
// next start settles to the whole backup with the whole old world kept, or to the whole old world.
TEST_F(CutTest, ACrossDiskRestoreKilledAnywhereSettlesToOneWholeWorld) {
    const fs::path backup = root() / "old_backup";
    for (const char* s : SUFFIXES) write_file(backup / (std::string("world") + s) / "marker.txt", std::string("backup") + s);
    write_file(backup / "world" / "level.dat", "222");
    write_file(backup / "world_the_end" / "region" / "r.0.0.mca", "end chunks");
    const auto old_world = world_now();
    const auto backup_world = files_under(backup);
    world::force_copy_moves_for_tests(true);
    reset->on_folder_copied = [&](const fs::path& copied) {
        take("copied " + copied.filename().string());
        if (copied.filename() == "world_the_end")
            take("inside the End's copy", [](const fs::path& server, const fs::path&) {
                fs::remove(server / "world_the_end.part" / "region" / "r.0.0.mca");
            });
    };
    reset->on_change_step = [&](const std::string& step, const fs::path& path) {
        take(step + " " + path.filename().string());
        if (step == "copied")
            take("inside the copy to the backups", [&](const fs::path&, const fs::path& backups) {
                fs::remove_all(backups / path.filename() / "world_the_end");
            });
        if (step == "crossed")
            take("inside the removal after the copy", [&](const fs::path& server, const fs::path&) {
                fs::remove_all(server / path.filename() / "world_nether");
            });
    };
    world::restore_backup(*reset, backup);
    world::force_copy_moves_for_tests(false);
    const fs::path keep = backups() / ("world_" + stamp() + "_before_restore");
    EXPECT_GE(cuts.size(), 12u);
    server.go_down();
    int restored = 0, put_back_old = 0;
    for (const Cut& cut : cuts) {
        SCOPED_TRACE(cut.label);
        put_back(cut);
        world::force_copy_moves_for_tests(true);
        EXPECT_TRUE(world::settle_world_change(dir));
        world::force_copy_moves_for_tests(false);
        expect_settled();
        const auto now = world_now();
        if (now == old_world) {
            ++put_back_old;
            EXPECT_FALSE(fs::exists(keep));
        } else {
            ++restored;
            std::map<std::string, std::string> kept;
            for (const auto& [f, bytes] : files_under(keep)) kept[f] = bytes;
            EXPECT_EQ(now, backup_world);
            EXPECT_EQ(kept, old_world);
        }
    }
    EXPECT_GT(restored, 0);
    EXPECT_GT(put_back_old, 0);
}

// New World killed after each of its moves, and in the move of the old world to the backups folder
// on another disk: all the folders of one world in place (none: the next start makes them), and
// the backup whole or absent.
TEST_F(CutTest, NewWorldKilledAfterAnyMoveLeavesOneWorldAndAWholeBackupOrNone) {
    const auto old_world = world_now();
    for (bool other_disk : {false, true}) {
        SCOPED_TRACE(other_disk ? "backups on another disk" : "one disk");
        cuts.clear();
        world::force_copy_moves_for_tests(other_disk);
        reset->on_change_step = [&](const std::string& step, const fs::path& path) {
            take(step + " " + path.filename().string());
            if (step == "copied")
                take("inside the copy to the backups", [&](const fs::path&, const fs::path& backups) {
                    fs::remove_all(backups / path.filename() / "world");
                });
        };
        reset->run();
        world::force_copy_moves_for_tests(false);
        const fs::path dest = backups() / ("world_" + stamp());
        EXPECT_GE(cuts.size(), other_disk ? 7u : 4u);
        server.go_down();
        int moved_on = 0, put_back_old = 0;
        for (const Cut& cut : cuts) {
            SCOPED_TRACE(cut.label);
            put_back(cut);
            EXPECT_TRUE(world::settle_world_change(dir));
            expect_settled();
            const auto now = world_now();
            bool any_old = false;
            for (const auto& [f, bytes] : now) any_old = any_old || bytes.starts_with("old world") || bytes == "111";
            if (now == old_world) {
                ++put_back_old;
                EXPECT_FALSE(fs::exists(dest));
            } else {
                ++moved_on;
                EXPECT_FALSE(any_old) << "part of the old world beside a new one";
                auto kept = files_under(dest);
                kept.erase("backup_info.txt");
                EXPECT_EQ(kept, old_world);
            }
        }
        EXPECT_GT(moved_on, 0);
        // The next round starts from the old world again, the server up.
        fs::remove_all(dir);
        fs::remove_all(root() / "backups");
        write_file(dir / "server.properties", "level-name=world\nlevel-seed=111\n");
        for (const auto& [f, bytes] : old_world) write_file(dir / f, bytes);
        mock.world().with([](MockWorldState& w) { w.seed = 111; });
        server.bring_up();
        clock.advance(5);
    }
}

// New World without a backup, killed after any move: before its point of no return the old world
// comes back whole; once the new world was committed it stays, and the old one goes.
TEST_F(CutTest, NewWorldWithoutABackupKilledAfterAnyMoveGetsTheOldWorldBack) {
    const auto old_world = world_now();
    reset->on_change_step = [&](const std::string& step, const fs::path& path) {
        take(step + " " + path.filename().string());
    };
    reset->run(false);
    const auto new_world = world_now();
    ASSERT_EQ(cuts.size(), 5u);  // the record, each folder kept, the commit
    server.go_down();
    for (const Cut& cut : cuts) {
        SCOPED_TRACE(cut.label);
        put_back(cut);
        EXPECT_TRUE(world::settle_world_change(dir));
        expect_settled();
        EXPECT_EQ(world_now(), cut.label.starts_with("committed") ? new_world : old_world);
    }
}

// The earlier version's restore, run step by step as its code ran: the backup copied beside the
// world, the record written, each world folder moved to backups/<server>/<keep>/ (across disks a copy
// under the final name, the source removed after it), each copy renamed into place. Killed after
// each step, inside each copy and inside each removal; the next start settles every cut to one
// whole world, the replaced world whole where the words say.
TEST_F(CutTest, RecordsOfTheEarlierVersionSettleFromWhatIsOnDisk) {
    const fs::path backup = root() / "old_backup";
    for (const char* s : SUFFIXES) write_file(backup / (std::string("world") + s) / "marker.txt", std::string("backup") + s);
    write_file(backup / "world" / "level.dat", "222");
    write_file(dir / "world_nether" / "region" / "r.0.0.mca", "nether chunks");
    const auto old_world = world_now();
    const auto backup_world = files_under(backup);
    const std::string keep = "world_2026-12-18_10-00-00_before_restore";
    const fs::path kept = backups() / keep;
    server.go_down();
    std::vector<std::string> names;
    for (const char* s : SUFFIXES) names.push_back(std::string("world") + s);
    // Removes the first (or, with `rest`, all but the first) regular file under `p`.
    const auto drop_files = [](const fs::path& p, bool rest) {
        bool first = true;
        std::vector<fs::path> files;
        for (const auto& e : fs::recursive_directory_iterator(p))
            if (e.is_regular_file()) files.push_back(e.path());
        std::sort(files.begin(), files.end());
        for (const auto& f : files) {
            if (first != rest) fs::remove(f);
            first = false;
        }
    };
    for (const auto& n : names) copy_all(backup / n, dir / (n + ".part"));
    take("copied");
    write_file(dir / world::CHANGE_RECORD,
               R"({"backup": ")" + backup.string() + R"(", "keep": ")" + keep +
                   R"(", "out": ["world", "world_nether", "world_the_end"], "in": ["world", "world_nether", "world_the_end"]})");
    take("record");
    for (const auto& n : names) {
        fs::create_directories(kept);
        copy_all(dir / n, kept / n);
        take("inside the copy of " + n, [&](const fs::path&, const fs::path& backups) { drop_files(backups / keep / n, true); });
        take("copied " + n + " under its final name");
        take("inside the removal of " + n, [&](const fs::path& server, const fs::path&) { drop_files(server / n, false); });
        fs::remove_all(dir / n);
        take("moved out " + n);
    }
    for (const auto& n : names) {
        fs::rename(dir / (n + ".part"), dir / n);
        take("moved in " + n);
    }
    int restored = 0, put_back_old = 0;
    for (const Cut& cut : cuts) {
        SCOPED_TRACE(cut.label);
        put_back(cut);
        log::Capture capture;
        world::force_copy_moves_for_tests(true);
        EXPECT_TRUE(world::settle_world_change(dir));
        world::force_copy_moves_for_tests(false);
        expect_settled();
        const auto words = capture.messages(log::Level::WARNING);
        ASSERT_EQ(words.size(), 1u);
        const auto now = world_now();
        if (now == old_world) {
            ++put_back_old;
            EXPECT_FALSE(fs::exists(kept));
            EXPECT_TRUE(words[0].find(cut.label == "copied" ? "before its record was written"
                                                             : "put the world it replaced back in place") !=
                        std::string::npos)
                << words[0];
        } else {
            ++restored;
            EXPECT_EQ(now, backup_world);
            std::map<std::string, std::string> kept_world;
            for (const auto& [f, bytes] : files_under(kept)) kept_world[f] = bytes;
            EXPECT_EQ(kept_world, old_world);
            EXPECT_NE(words[0].find("finished it"), std::string::npos) << words[0];
            EXPECT_NE(words[0].find("kept in " + kept.string()), std::string::npos) << words[0];
        }
    }
    EXPECT_GT(restored, 0);
    EXPECT_GT(put_back_old, 0);
}

// Two records of the earlier version that no kill of it leaves as they are: one whose copies are
// gone (the replaced world comes back from the backups folder), one whose kept folder is some other
// backup (refused, nothing moved).
TEST_F(CutTest, EarlierRecordsWithoutCopiesOrWithAnotherBackupAreSettledSoundly) {
    const auto old_world = world_now();
    const std::string keep = "world_2026-12-18_10-00-00_before_restore";
    const fs::path kept = backups() / keep;
    const std::string record = R"({"backup": "/b", "keep": ")" + keep +
                               R"(", "out": ["world", "world_nether", "world_the_end"], "in": ["world", "world_nether", "world_the_end"]})";
    server.go_down();
    fs::create_directories(kept);
    for (const char* s : SUFFIXES) fs::rename(dir / (std::string("world") + s), kept / (std::string("world") + s));
    write_file(dir / world::CHANGE_RECORD, record);
    world::force_copy_moves_for_tests(true);
    EXPECT_TRUE(world::settle_world_change(dir));
    world::force_copy_moves_for_tests(false);
    expect_settled();
    EXPECT_EQ(world_now(), old_world);
    EXPECT_FALSE(fs::exists(kept));

    // Some other backup under the kept name, the live world and the copies whole beside it.
    write_file(kept / "world" / "level.dat", "an older world");
    write_file(kept / "backup_info.txt", "seed: 5\n");
    for (const char* s : SUFFIXES)
        write_file(dir / (std::string("world") + s + ".part") / "marker.txt", std::string("copy") + s);
    write_file(dir / world::CHANGE_RECORD, record);
    const auto before = files_under(root());
    try {
        world::settle_world_change(dir);
        ADD_FAILURE() << "not refused";
    } catch (const world::ResetError& e) {
        EXPECT_NE(std::string(e.what()).find(kept.string() + " is some other backup"), std::string::npos) << e.what();
    }
    EXPECT_EQ(files_under(root()), before);
}

// A server start settles the folder first, and a start pressed while a settle runs waits for it.
TEST_F(CutTest, AServerStartWaitsForTheSettle) {
    const std::string keep = "world_2026-12-18_10-00-00_before_restore";
    server.go_down();
    fs::create_directories(dir / keep);
    for (const char* s : SUFFIXES) {
        fs::rename(dir / (std::string("world") + s), dir / keep / (std::string("world") + s));
        write_file(dir / (std::string("world") + s + ".part") / "marker.txt", std::string("backup") + s);
    }
    write_file(dir / world::CHANGE_RECORD,
               R"({"backup": "/b", "keep": ")" + keep +
                   R"(", "out": ["world", "world_nether", "world_the_end"], "in": ["world", "world_nether", "world_the_end"]})");
    write_file(dir / "server.properties",
               "level-name=world\nserver-port=" + std::to_string(free_port()) + "\nrcon.port=" +
                   std::to_string(free_port()) + "\n");

    std::mutex mu;
    std::condition_variable cv;
    bool inside = false, release = false;
    std::vector<std::string> order;
    world::settle_steps_for_tests([&](const std::string& step, const fs::path&) {
        if (step != "in") return;
        std::unique_lock lock(mu);
        inside = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
        order.push_back("settled");
    });
    bool start_settling = false;
    server_proc::set_before_start([&](const fs::path& d) {
        {
            std::lock_guard lock(mu);
            start_settling = true;
        }
        cv.notify_all();
        world::settle_world_change(d);
    });
    std::thread settling([&] { world::settle_world_change(dir); });
    {
        std::unique_lock lock(mu);
        cv.wait(lock, [&] { return inside; });
    }
    std::string started;
    std::thread starting([&] {
        server_proc::PaperServer paper(Json{{"minecraft", {{"server_dir", dir.string()}}}});
        started = paper.start();
        std::lock_guard lock(mu);
        order.push_back("start returned");
    });
    {
        // The start is at its settle while the first one is still inside its moves.
        std::unique_lock lock(mu);
        cv.wait(lock, [&] { return start_settling; });
        release = true;
    }
    cv.notify_all();
    settling.join();
    starting.join();
    world::settle_steps_for_tests({});
    server_proc::set_before_start({});
    EXPECT_EQ(order, (std::vector<std::string>{"settled", "start returned"}));
    EXPECT_EQ(started, (dir / "paper.jar").string() + " is missing: open the setup guide (Account & updates) and run the Server step");
    EXPECT_FALSE(fs::exists(dir / world::CHANGE_RECORD));
    for (const char* s : SUFFIXES)
        EXPECT_EQ(read_file(dir / (std::string("world") + s) / "marker.txt"), std::string("backup") + s);
    EXPECT_EQ(read_file(backups() / keep / "world" / "marker.txt"), "old world");
}

}  // namespace
}  // namespace ostrel::testing
