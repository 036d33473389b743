#include <gtest/gtest.h>

#include "special_files.hpp"
#include "world_fixture.hpp"

namespace ostrel::testing {
namespace {

TEST(SetProperty, ChangesOnlyTheKeyAndWritesLineFeeds) {
    struct Case {
        const char* name;
        std::string before;
        std::string key;
        std::string value;
        std::string after;
    };
    const std::vector<Case> cases{
        {"missing key appended", "motd=Hi\n#end", "level-seed", "", "motd=Hi\n#end\nlevel-seed=\n"},
        {"both lines of a repeated key", "level-seed=1\nx=2\nlevel-seed=3\n", "level-seed", "",
         "level-seed=\nx=2\nlevel-seed=\n"},
        {"a seed cleared", "level-seed=123\n", "level-seed", "", "level-seed=\n"},
        {"CR LF becomes LF", "a=1\r\nlevel-seed=5\r\nb=2\r\n", "level-seed", "7", "a=1\nlevel-seed=7\nb=2\n"},
        {"a blank before the key does not match", " level-seed=5\n", "level-seed", "",
         " level-seed=5\nlevel-seed=\n"},
        {"a blank before = does not match", "level-seed =5\n", "level-seed", "",
         "level-seed =5\nlevel-seed=\n"},
        {"a longer key does not match", "level-seed-x=5\n", "level-seed", "1",
         "level-seed-x=5\nlevel-seed=1\n"},
        {"undecodable bytes replaced", "motd=\xff\n", "k", "v", "motd=\xef\xbf\xbd\nk=v\n"},
        {"empty file", "", "k", "v", "k=v\n"},
    };
    TempDir tmp;
    for (const Case& c : cases) {
        const fs::path file = tmp.path() / "server.properties";
        write_file(file, c.before);
        world::set_property(file, c.key, c.value);
        EXPECT_EQ(read_file(file), c.after) << c.name;
    }
    EXPECT_THROW(world::set_property(tmp.path() / "missing.properties", "k", "v"), fs::filesystem_error);

    // What is no regular file of a properties file's size is refused at once with the reader's text:
    // a FIFO would hold New World for good.
    const fs::path p = tmp.path() / "server.properties";
    for (const auto& row : refused_file_rows(p, 1, "level-seed=1\n")) {
        SCOPED_TRACE(row.what);
        fs::remove_all(p);
        row.make();
        EXPECT_EQ(refusal_in_time([&] { world::set_property(p, "level-seed", ""); }, p), row.error);
    }
}

TEST(FolderMove, CopyAndDeleteKeepsEverythingAndFailsWithoutAHalfCopy) {
    TempDir tmp;
    const fs::path src = tmp.path() / "world";
    write_file(src / "region" / "r.0.0.mca", "chunks");
    write_file(src / "level.dat", "1");
    fs::create_symlink("level.dat", src / "link");
    for (bool copy : {false, true}) {
        world::force_copy_moves_for_tests(copy);
        const fs::path dst = tmp.path() / "moved";
        world::move_folder(src, dst);
        EXPECT_FALSE(fs::exists(src));
        EXPECT_EQ(read_file(dst / "region" / "r.0.0.mca"), "chunks");
        EXPECT_TRUE(fs::is_symlink(dst / "link"));
        world::move_folder(dst, src);
    }
    // A destination that exists is refused: nothing is merged into it.
    fs::create_directories(tmp.path() / "taken");
    EXPECT_THROW(world::move_folder(src, tmp.path() / "taken"), fs::filesystem_error);
    // A move that cannot be made, by rename or by copy, leaves the source complete and no copy.
    write_file(tmp.path() / "blocker", "a file where a folder should be");
    for (bool copy : {false, true}) {
        world::force_copy_moves_for_tests(copy);
        EXPECT_THROW(world::move_folder(src, tmp.path() / "blocker" / "world"), fs::filesystem_error);
        EXPECT_EQ(files_under(src).size(), 2u);
        EXPECT_EQ(read_file(tmp.path() / "blocker"), "a file where a folder should be");
    }
    world::force_copy_moves_for_tests(false);
}

// The restore, on the same stand-in server; the backup is one that New World made.
class RestoreTest : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        backup = root() / "old_backup";
        for (const char* suffix : {"", "_nether", "_the_end"})
            write_file(backup / (std::string("world") + suffix) / "marker.txt",
                       std::string("backup") + suffix);
        write_file(backup / "world" / "level.dat", "222");
        write_file(backup / "backup_info.txt", "seed: 222\n");
    }
    // The folder a restore keeps the replaced world in (its stamp is the time after the stop).
    fs::path keep() const { return backups() / ("world_" + stamp() + "_before_restore"); }
    fs::path backup;
};

TEST_F(RestoreTest, PutsACopyOfTheBackupInPlaceAndKeepsTheReplacedWorld) {
    const auto backup_before = files_under(backup);
    auto world_before = files_under(dir);
    world::restore_backup(*reset, backup);

    EXPECT_EQ(progress,
              (std::vector<std::string>{
                  "saving the world and stopping the Minecraft server...",
                  "copying the backup " + backup.string() + " beside the world...",
                  "putting the backup's world in place...",
                  "starting the Minecraft server on the restored world..."}));
    EXPECT_EQ(files_under(backup), backup_before);
    EXPECT_EQ(read_file(dir / "world" / "marker.txt"), "backup");
    EXPECT_EQ(read_file(dir / "world_the_end" / "marker.txt"), "backup_the_end");
    EXPECT_FALSE(fs::exists(dir / "backup_info.txt"));
    // The replaced world, whole, with no info file of its own.
    const std::string properties = world_before.at("server.properties");
    world_before.erase("server.properties");
    EXPECT_EQ(files_under(keep()), world_before);
    EXPECT_EQ(read_file(dir / "server.properties"), properties);
    EXPECT_TRUE(serving());
}

TEST_F(RestoreTest, ABackupWithOnlyTheOverworldLetsTheServerMakeTheOtherDimensions) {
    fs::remove_all(backup / "world_nether");
    fs::remove_all(backup / "world_the_end");
    server.go_down();  // not running: nothing to stop, and it is started anyway
    world::restore_backup(*reset, backup);
    EXPECT_EQ(progress.size(), 3u);  // no stop
    EXPECT_EQ(read_file(keep() / "world_nether" / "marker.txt"), "old world_nether");
    EXPECT_TRUE(fs::exists(dir / "world_nether"));  // made by the server's start
    EXPECT_FALSE(fs::exists(dir / "world_nether" / "marker.txt"));
    EXPECT_TRUE(serving());
}

TEST_F(RestoreTest, RefusesWithoutChangingAnything) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string text;
    };
    const std::vector<Case> cases{
        {"not a backup", [&] { fs::remove(backup / "world" / "level.dat"); },
         backup.string() + " is not a backup of 'world' (no world/level.dat inside)."},
        {"another level name",
         [&] {
             write_file(backup / "world" / "level.dat", "222");
             write_file(dir / "server.properties", "level-name=stream\n");
             fs::rename(dir / "world", dir / "stream");
         },
         backup.string() + " is not a backup of 'stream' (no stream/level.dat inside)."},
        {"players",
         [&] {
             write_file(dir / "server.properties", "level-name=world\nlevel-seed=111\n");
             fs::rename(dir / "stream", dir / "world");
             mock.world().add_player("Ann");
         },
         "Players are still connected."},
        {"no answer",
         [&] {
             mock.world().remove_player("Ann");
             mock.set_online(false);
         },
         "Could not check who is online (the server does not answer RCON): the backup was not restored."},
    };
    for (const Case& c : cases) {
        c.arrange();
        const auto before = files_under(root());
        try {
            world::restore_backup(*reset, backup);
            ADD_FAILURE() << c.name << ": no refusal";
        } catch (const world::ResetError& e) {
            EXPECT_EQ(std::string(e.what()), c.text) << c.name;
        }
        EXPECT_EQ(files_under(root()), before) << c.name;
        EXPECT_TRUE(server.up) << c.name;
    }
}

// The name New World's dialog shows is one of the folder's backups: a restore by that name finds
// it there. A folder that is nowhere is said to be missing, with where the backups are.
TEST_F(RestoreTest, ABackupIsFoundByItsNameAmongTheBackupsOrSaidToBeMissing) {
    const std::string name = "world_2026-12-28_23-17-30";
    fs::create_directories(backups());
    fs::rename(backup, backups() / name);
    const struct {
        fs::path given;
        std::string text;
    } missing[] = {
        {"world_2026-12-28_23-17-31", "The backup folder world_2026-12-28_23-17-31 is missing (neither in the working "
                                      "folder nor in " + backups().string() + "). New World keeps its backups in " +
                                          backups().string() + ": give one of their names or a folder's path."},
        {root() / "gone" / name, "The backup folder " + (root() / "gone" / name).string() +
                                     " is missing (no such folder). New World keeps its backups in " +
                                     backups().string() + ": give one of their names or a folder's path."},
    };
    for (const auto& m : missing) {
        const auto before = files_under(root());
        try {
            world::restore_backup(*reset, m.given);
            ADD_FAILURE() << m.given << ": no refusal";
        } catch (const world::ResetError& e) {
            EXPECT_EQ(std::string(e.what()), m.text);
        }
        EXPECT_EQ(files_under(root()), before);
        EXPECT_TRUE(server.up);
    }
    world::restore_backup(*reset, name);
    EXPECT_EQ(read_file(dir / "world" / "marker.txt"), "backup");
    EXPECT_TRUE(serving());
}

TEST_F(RestoreTest, RefusesWhatWouldNotBeARestoreBeforeAnythingMoves) {
    const fs::path live = dir / "world";
    const fs::path region = backup / "world" / "region";
    fs::create_directories(region);
    write_file(root() / "secret.txt", "not the backup's");
    struct Case {
        const char* name;
        fs::path from;
        std::function<void()> arrange, undo;
        std::string text;
    };
    const auto live_text = [&](const fs::path& from) {
        return (from / "world").string() + " is the live world " + live.string() + " itself, not a backup of it.";
    };
    const fs::path dotted = root() / "." / "server";
    const fs::path linked = root() / "server_link";
    const fs::path a_file = root() / "a_file";
    const std::vector<Case> cases{
        {"the live server folder", dir, [] {}, [] {}, live_text(dir)},
        {"the same through ./", dotted, [] {}, [] {}, live_text(dotted)},
        {"a link to it", linked, [&] { fs::create_directory_symlink(dir, linked); },
         [&] { fs::remove(linked); }, live_text(linked)},
        {"a link out of the backup", backup,
         [&] { fs::create_symlink(root() / "secret.txt", region / "r.0.0.mca"); },
         [&] { fs::remove(region / "r.0.0.mca"); },
         "the backup's link " + (region / "r.0.0.mca").string() + " points outside the backup (" +
             (fs::canonical(root()) / "secret.txt").string() + ")."},
        {"a link to a folder", backup,
         [&] { fs::create_directory_symlink(backup / "world_nether", region / "dim"); },
         [&] { fs::remove(region / "dim"); },
         "the backup's link " + (region / "dim").string() + " points to a folder (" +
             fs::canonical(backup / "world_nether").string() + "); only links to files can be restored."},
        // CI runs as root, which reads every folder: the hook fails the reads as the system would.
        {"an unreadable backup folder", backup, [&] { world::fail_folder_reads_for_tests(backup); },
         [] { world::fail_folder_reads_for_tests(std::nullopt); },
         "the backup folder " + backup.string() + " cannot be read (Permission denied)."},
        {"an unreadable folder inside", backup, [&] { world::fail_folder_reads_for_tests(region); },
         [] { world::fail_folder_reads_for_tests(std::nullopt); },
         "the backup's folder " + region.string() + " cannot be read (Permission denied)."},
        {"a file in place of the backup folder", a_file, [&] { write_file(a_file, "not a folder"); },
         [&] { fs::remove(a_file); }, a_file.string() + " is not a folder."},
    };
    for (const Case& c : cases) {
        c.arrange();
        const auto before = files_under(root());
        try {
            world::restore_backup(*reset, c.from);
            ADD_FAILURE() << c.name << ": no refusal";
        } catch (const world::ResetError& e) {
            EXPECT_EQ(std::string(e.what()), c.text) << c.name;
        }
        EXPECT_EQ(files_under(root()), before) << c.name;
        EXPECT_EQ(read_file(live / "marker.txt"), "old world") << c.name;
        EXPECT_TRUE(server.up) << c.name;
        c.undo();
    }
}

TEST_F(RestoreTest, ABackupWorldThatIsALinkIsCopiedFromWhatItPointsTo) {
    const fs::path elsewhere = root() / "elsewhere" / "world";
    fs::create_directories(elsewhere.parent_path());
    fs::rename(backup / "world", elsewhere);
    fs::create_directory_symlink(elsewhere, backup / "world");
    fs::create_symlink(elsewhere / "level.dat", elsewhere / "level.link");  // a link inside, to a file inside
    const auto linked_before = files_under(elsewhere);

    world::restore_backup(*reset, backup);
    EXPECT_EQ(fs::symlink_status(dir / "world").type(), fs::file_type::directory);
    EXPECT_EQ(fs::symlink_status(dir / "world" / "level.link").type(), fs::file_type::regular);
    EXPECT_EQ(read_file(dir / "world" / "level.link"), "222");
    EXPECT_EQ(read_file(dir / "world" / "marker.txt"), "backup");
    EXPECT_TRUE(serving());

    // The server plays on in its world; the backup does not change with it.
    write_file(dir / "world" / "marker.txt", "played on");
    write_file(dir / "world" / "level.dat", "333");
    EXPECT_EQ(files_under(elsewhere), linked_before);
    EXPECT_TRUE(fs::is_symlink(elsewhere / "level.link"));
}

TEST_F(RestoreTest, ARefusedStartGivesItsReasonAtOnce) {
    const std::string refusal = "Java 21 not found: open the setup guide (Account & updates) and click Install what Velmora needs";
    server.refuse_with = refusal;
    try {
        world::restore_backup(*reset, backup);
        FAIL() << "no error";
    } catch (const world::ResetError& e) {
        EXPECT_EQ(std::string(e.what()), refusal);
    }
    EXPECT_EQ(slept.size(), 1u) << "only the pause after the stop; no wait for the start";
    EXPECT_EQ(read_file(dir / "world" / "marker.txt"), "backup");
    EXPECT_FALSE(server.up);
}

TEST_F(RestoreTest, AFailedCopyLeavesTheWorldAsItWasAndPassesTheErrorOn) {
    const auto before = files_under(dir);
    world::fail_folder_ops_for_tests(backup / "world_nether");
    try {
        world::restore_backup(*reset, backup);
        FAIL() << "no error";
    } catch (const world::ResetError& e) {
        FAIL() << "turned into a ResetError: " << e.what();
    } catch (const fs::filesystem_error& e) {
        EXPECT_EQ(e.path1(), backup / "world_nether");
    }
    EXPECT_EQ(files_under(dir), before);  // the copied overworld is gone, the old world never moved
    EXPECT_TRUE(files_under(root() / "backups").empty());
    EXPECT_FALSE(fs::exists(keep()));
    // The server stopped for the restore runs again on the world in place, and the progress says so.
    EXPECT_TRUE(serving());
    EXPECT_EQ(progress.back(), "the Minecraft server was started again on the world in place");
}

// The copy takes minutes; a restore cut short at any point of it (killed, a power cut) must leave
// the server a whole world to start: the old one, never part of the backup.
TEST_F(RestoreTest, ThePartlyCopiedBackupNeverStandsWhereTheServerReadsIt) {
    write_file(dir / "world.part" / "region" / "r.9.9.mca", "left by a restore that was killed");
    const auto old_world = files_under(dir);
    std::vector<std::string> seen;
    reset->on_folder_copied = [&](const fs::path& copied) {
        seen.push_back(copied.filename().string());
        auto now = files_under(dir);
        now.erase(world::CHANGE_LOCK);  // the change's claim on the folder
        for (auto it = now.begin(); it != now.end();)
            it = it->first.find(".part/") != std::string::npos ? now.erase(it) : std::next(it);
        auto before = old_world;
        before.erase("world.part/region/r.9.9.mca");
        EXPECT_EQ(now, before) << "after copying " << copied;
    };
    world::restore_backup(*reset, backup);
    EXPECT_EQ(seen, (std::vector<std::string>{"world", "world_nether", "world_the_end"}));
    EXPECT_EQ(read_file(dir / "world" / "marker.txt"), "backup");
    EXPECT_EQ(read_file(dir / "world_nether" / "marker.txt"), "backup_nether");
    EXPECT_EQ(read_file(dir / "world_the_end" / "marker.txt"), "backup_the_end");
    EXPECT_FALSE(fs::exists(dir / "world" / "region" / "r.9.9.mca"));
    for (const char* part : {"world.part", "world_nether.part", "world_the_end.part"})
        EXPECT_FALSE(fs::exists(dir / part)) << part;
    EXPECT_TRUE(serving());
}

// A restore killed between two of its folder moves leaves the server folder with part of each
// world. The next start finds the restore's record and settles the moves before a server starts
// there: the backup's whole world while its copies are whole, else the replaced one, whole again.
TEST_F(RestoreTest, AKillBetweenTheMovesIsSettledByTheNextStart) {
    struct Case {
        const char* name;
        int cut_after;          // the world folders moved in when the kill comes
        const char* lost_part;  // a copy gone since the kill, none
        bool restored;          // the backup's world in place, else the old one
    };
    const Case cases[] = {
        {"killed after the overworld moved in", 1, nullptr, true},
        {"killed after the Nether moved in", 2, nullptr, true},
        {"killed after the overworld moved in, the End's copy lost since", 1, "world_the_end.part", false},
    };
    const auto old_world = files_under(dir);
    const fs::path cut = root() / "cut";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int moved_in = 0;
        reset->on_folder_moved_in = [&](const fs::path&) {
            if (++moved_in != c.cut_after) return;
            // What the disk holds at this moment is what a kill here would leave.
            fs::create_directories(cut);
            fs::copy(dir, cut / "server", fs::copy_options::recursive | fs::copy_options::copy_symlinks);
            fs::create_directories(root() / "backups");
            fs::copy(root() / "backups", cut / "backups",
                     fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        };
        world::restore_backup(*reset, backup);
        ASSERT_EQ(moved_in, 3);
        server.go_down();
        fs::remove_all(dir);
        fs::remove_all(root() / "backups");
        fs::rename(cut / "server", dir);
        fs::rename(cut / "backups", root() / "backups");
        EXPECT_FALSE(fs::exists(dir / "world_the_end" / "marker.txt")) << "the kill left the End out";
        if (c.lost_part) fs::remove_all(dir / c.lost_part);

        log::Capture cap;
        EXPECT_TRUE(world::settle_world_change(dir));
        EXPECT_FALSE(world::settle_world_change(dir)) << "settled once";
        EXPECT_EQ(cap.messages(log::Level::WARNING).size(), 1u);
        for (const char* part :
             {"world.part", "world_nether.part", "world_the_end.part", world::CHANGE_RECORD})
            EXPECT_FALSE(fs::exists(dir / part)) << part;
        if (c.restored) {
            for (const char* suffix : {"", "_nether", "_the_end"})
                EXPECT_EQ(read_file(dir / (std::string("world") + suffix) / "marker.txt"),
                          std::string("backup") + suffix);
            auto kept = old_world;
            kept.erase("server.properties");
            EXPECT_EQ(files_under(keep()), kept);
        } else {
            EXPECT_EQ(files_under(dir), old_world);
            EXPECT_FALSE(fs::exists(keep()));
        }
        // The next row starts from the old world again.
        fs::remove_all(dir);
        fs::remove_all(root() / "backups");
        for (const auto& [file, bytes] : old_world) write_file(dir / file, bytes);
        server.bring_up();
    }
}

TEST_F(RestoreTest, TheKeptWorldOfARestoreCanItselfBeRestored) {
    world::restore_backup(*reset, backup);
    const fs::path first = keep();
    world::restore_backup(*reset, first);  // the stop's pause gives it a stamp of its own
    EXPECT_EQ(read_file(dir / "world" / "marker.txt"), "old world");
    EXPECT_EQ(read_file(backups() / ("world_" + stamp() + "_before_restore") / "world" / "marker.txt"),
              "backup");
}

}  // namespace
}  // namespace ostrel::testing
