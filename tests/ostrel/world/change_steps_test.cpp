// Every world change, run once as a dry run that lists its file-system steps, then with a kill
// after each step and an error at each step (and a kill after each step of what the error set
// off): one whole world in place, the replaced world whole where the log says, nothing outside the
// change's own folders touched, and the words true, both right after and after the next start's
// settle.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include "ostrel/util/files.hpp"
#include "lock_holder.hpp"
#include "world_fixture.hpp"

namespace ostrel::testing {
namespace {

const char* const STEP_SUFFIXES[] = {"", "_nether", "_the_end"};

struct Change {
    const char* name;
    bool restore;
    bool backup;      // New World: keep the old world
    bool other_disk;  // the backups folder on another disk: every move there a copy
};

void PrintTo(const Change& c, std::ostream* os) { *os << c.name; }

const Change CHANGES[] = {
    {"restore, one disk", true, true, false},
    {"restore across disks", true, true, true},
    {"New World with a backup", false, true, false},
    {"New World with a backup across disks", false, true, true},
    {"New World without a backup", false, false, false},
};

const std::errc ERRORS[] = {std::errc::permission_denied, std::errc::no_space_on_device, std::errc::io_error};

struct FsStep {
    std::string op;
    fs::path path;
};

class StepsTest : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        // Hundreds of runs: the disk's flushes are the steps' business, not this test's.
        detail::fsync_hook = [](int) { return 0; };
        old_world = world_now();
        write_file(source() / "world" / "level.dat", "222");
        for (const char* s : STEP_SUFFIXES)
            write_file(source() / (std::string("world") + s) / "marker.txt", std::string("backup") + s);
        write_file(source() / "world_the_end" / "region" / "r.0.0.mca", "end chunks");
        for (const auto& [f, bytes] : files_under(source())) backup_world[f] = bytes;
    }
    void TearDown() override {
        world::fs_steps_for_tests({});
        world::force_copy_moves_for_tests(false);
        detail::fsync_hook = nullptr;
        WorldTest::TearDown();
    }
    fs::path source() const { return root() / "old_backup"; }

    // The old world in place, the server up, and what lies beside it.
    void arrange() {
        fs::remove_all(dir);
        fs::remove_all(root() / "backups");
        write_file(dir / "server.properties", "#Minecraft server properties\nlevel-name=world\nlevel-seed=111\n");
        for (const auto& [f, bytes] : old_world) write_file(dir / f, bytes);
        write_file(dir / "plugins" / "Felnor.jar", "plugin");
        write_file(root() / "sentinel.txt", "above");
        write_file(backups() / "world_2026-01-01_00-00-00" / "world" / "level.dat", "an older backup");
        mock.world().with([](MockWorldState& w) { w.seed = 111; });
        server.go_down();
        server.bring_up();
        clock.advance(5);
        outside_before = outside();
    }

    // Runs the change; the error text, or none.
    std::optional<std::string> run(const Change& c) {
        world::force_copy_moves_for_tests(c.other_disk);
        std::optional<std::string> error;
        try {
            if (c.restore)
                world::restore_backup(*reset, source());
            else
                reset->run(c.backup);
        } catch (const world::ResetError& e) {
            error = e.what();
        } catch (const fs::filesystem_error& e) {
            error = e.what();  // a restore's failed copy, passed on as it came
        }
        world::force_copy_moves_for_tests(false);
        world::fs_steps_for_tests({});
        return error;
    }

    std::map<std::string, std::string> world_now() const { return world_files(dir); }
    static std::map<std::string, std::string> world_files(const fs::path& at) {
        std::map<std::string, std::string> out;
        for (const char* s : STEP_SUFFIXES) {
            const std::string n = std::string("world") + s;
            for (const auto& [file, bytes] : files_under(at / n)) out[n + "/" + file] = bytes;
        }
        return out;
    }
    // A change's own names: the world folders, their copies, a kept folder of this test's stamps.
    bool change_owned(const std::string& rel) const {
        const std::string year = stamp().substr(0, 4);
        for (const std::string top : {"server/", "backups/server/"}) {
            if (!rel.starts_with(top)) continue;
            const std::string name = rel.substr(top.size(), rel.find('/', top.size()) - top.size());
            if (name.starts_with("world_" + year) || name.starts_with("_replaced_world_" + year)) return true;
            if (top == "server/" && (name == "world" || name == "world_nether" || name == "world_the_end" ||
                                     name.ends_with(".part") || name == world::CHANGE_RECORD ||
                                     name == "server.properties"))
                return true;
        }
        return false;
    }
    std::map<std::string, std::string> outside() const {
        std::map<std::string, std::string> out;
        for (const auto& [f, bytes] : files_under(root()))
            if (!change_owned(f)) out[f] = bytes;
        return out;
    }

    // What is in place and what the log said, judged. `settled`: after the next start's settle.
    // Returns "old" or "new" for the step table.
    std::string judge(const Change& c, const std::vector<std::string>& words, const std::optional<std::string>& error,
                      bool settled) {
        const auto now = world_now();
        const bool old_in = now == old_world;
        bool new_in = false;
        if (c.restore) {
            new_in = now == backup_world;
        } else {
            new_in = now.size() == 1 && now.count("world/level.dat") && now.at("world/level.dat") != "111";
        }
        EXPECT_TRUE(old_in || new_in) << "a mixed world in place: " << ::testing::PrintToString(now);
        EXPECT_EQ(outside(), outside_before) << "something outside the change was touched";
        std::string all;
        for (const auto& w : words) all += w + "\n";
        if (error) all += *error + "\n";
        // Every place that holds the old world whole.
        std::vector<fs::path> holding;
        for (const fs::path& top : {dir, backups()}) {
            if (!fs::exists(top)) continue;
            for (const auto& e : fs::directory_iterator(top))
                if (e.is_directory() && world_files(e.path()) == old_world) holding.push_back(e.path());
        }
        if (new_in) {
            const bool named = std::any_of(holding.begin(), holding.end(), [&](const fs::path& p) {
                return all.find(p.string()) != std::string::npos;
            });
            // Silence is right only where nothing was left to say (a change that had ended).
            if (c.backup) {
                EXPECT_FALSE(holding.empty()) << "the replaced world is lost";
                if (!all.empty()) {
                    EXPECT_TRUE(named) << "no word says where the replaced world is: " << all;
                }
            } else if (!holding.empty() || fs::exists(dir / ("_replaced_world_" + stamp()))) {
                EXPECT_TRUE(all.find("_replaced_world_") != std::string::npos) << all;
            }
        } else {
            EXPECT_TRUE(error || settled || words.empty()) << all;
        }
        if (settled) {
            EXPECT_LE(words.size(), 1u) << all;
            for (const auto& e : fs::directory_iterator(dir)) {
                const std::string name = e.path().filename().string();
                EXPECT_TRUE(name == "server.properties" || name == "plugins" || name == "world" ||
                            name == "world_nether" || name == "world_the_end")
                    << name << " left in the server folder";
            }
            for (const auto& e : fs::directory_iterator(backups()))
                EXPECT_FALSE(e.path().filename().string().ends_with(".part")) << e.path();
            if (!words.empty()) {
                const std::string& w = words.front();
                if (old_in)
                    EXPECT_TRUE(w.find("put the world it replaced back in place") != std::string::npos ||
                                w.find("had not moved") != std::string::npos ||
                                w.find("before its record was written") != std::string::npos)
                        << w;
                else
                    EXPECT_NE(w.find("finished it"), std::string::npos) << w;
            }
        }
        return old_in ? "old" : "new";
    }

    // The world area's warnings and errors since the last call.
    std::vector<std::string> said() {
        std::vector<std::string> out;
        for (const auto& r : capture.records())
            if (r.name == "world" && (r.level == log::Level::WARNING || r.level == log::Level::ERROR))
                out.push_back(r.message());
        capture.clear();
        return out;
    }

    void take(std::vector<fs::path>& cuts) {
        const fs::path at = cuts_dir.path() / std::to_string(next_cut++);
        for (const auto& [from, to] : {std::pair{dir, at / "server"}, std::pair{root() / "backups", at / "backups"}}) {
            fs::create_directories(to);
            fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        }
        cuts.push_back(at);
    }
    void put_back(const fs::path& cut) {
        fs::remove_all(dir);
        fs::remove_all(root() / "backups");
        fs::rename(cut / "server", dir);
        fs::rename(cut / "backups", root() / "backups");
        fs::remove(cut);
    }
    // The next start: the server down, the settle, judged.
    std::string settle_and_judge(const Change& c) {
        server.go_down();
        said();
        world::settle_world_change(dir);
        return judge(c, said(), std::nullopt, true);
    }

    std::map<std::string, std::string> old_world, backup_world, outside_before;
    log::Capture capture;
    TempDir cuts_dir;  // what kills left, beside the root so that nothing walks them
    int next_cut = 0;
};

// Fails a step as the system would; a removal fails halfway, with part of what it removes gone.
[[noreturn]] void fail(const FsStep& s, std::errc e) {
    std::error_code ec;
    if (s.op == "remove" && fs::is_directory(fs::symlink_status(s.path, ec)))
        for (const auto& entry : fs::recursive_directory_iterator(s.path))
            if (entry.is_regular_file()) {
                fs::remove(entry.path());
                break;
            }
    throw fs::filesystem_error("cannot " + s.op, s.path, std::make_error_code(e));
}

class EveryStep : public StepsTest, public ::testing::WithParamInterface<Change> {};

TEST_P(EveryStep, KilledAfterOrFailingAtAnyStepLeavesOneWholeWorldAndSaysWhere) {
    std::ostringstream table;
    const Change& c = GetParam();
    {
        // The dry run lists the steps; a kill after each is the disk before the next.
        arrange();
        std::vector<FsStep> steps;
        std::vector<fs::path> kills;
        world::fs_steps_for_tests([&](const std::string& op, const fs::path& p) {
            take(kills);
            steps.push_back({op, p});
        });
        ASSERT_FALSE(run(c)) << "the dry run failed";
        take(kills);
        said();
        ASSERT_GE(steps.size(), 8u);
        kills.erase(kills.begin());  // before the first step: nothing done
        for (std::size_t k = 0; k < steps.size(); ++k) {
            const FsStep& s = steps[k];
            const std::string label = std::to_string(k) + " " + s.op + " " + s.path.lexically_relative(root()).string();
            SCOPED_TRACE(label);
            std::string row = std::string(c.name) + " | " + label + " | kill: ";
            {
                SCOPED_TRACE("killed after it");
                put_back(kills[k]);
                row += settle_and_judge(c);
            }
            // One errno per step; a rename also fails as across file systems (a world folder that
            // is a mount point of its own).
            std::vector<std::errc> errors{ERRORS[k % 3]};
            if (s.op == "rename") errors.push_back(std::errc::cross_device_link);
            for (const std::errc e : errors) {
                SCOPED_TRACE("an error at it: " + std::make_error_code(e).message());
                arrange();
                std::size_t at = 0;
                std::vector<fs::path> after;
                world::fs_steps_for_tests([&](const std::string& op, const fs::path& p) {
                    if (at++ == k) fail({op, p}, e);
                    if (at > k + 1 && op != "sync") take(after);  // a kill in what the error set off
                });
                const auto error = run(c);
                const auto words = said();
                row += " | " + std::make_error_code(e).message() + ": " + judge(c, words, error, false);
                row += error ? " (refused)" : (words.empty() ? " (done)" : " (done, ERROR)");
                row += " | next start: " + settle_and_judge(c);
                for (std::size_t i = 0; i < after.size(); ++i) {
                    SCOPED_TRACE("then killed at its " + std::to_string(i) + ". step");
                    put_back(after[i]);
                    settle_and_judge(c);
                }
                row += " | " + std::to_string(after.size()) + " kills after";
            }
            table << row << "\n";
        }
    }
    // The step table, for a reader: OSTREL_STEP_TABLE=<file> appends to it.
    if (const char* out = std::getenv("OSTREL_STEP_TABLE")) std::ofstream(out, std::ios::app) << table.str();
}

// The folder's own server as a window's or the console's start sees it: its look and its stop (a
// PaperServer's whose() and stop_and_wait()).
class StandInLook final : public world::SettleServer {
public:
    explicit StandInLook(FakeServer& server) : server_(server) {}
    ownership::Verdict whose() override {
        ownership::Verdict v;
        v.whose = server_.up ? ownership::Whose::OURS : ownership::Whose::NONE;
        return v;
    }
    std::string other_text(const ownership::Verdict&) override { return {}; }
    bool stop() override {
        server_.stop_via_stdin();
        return server_.wait_stopped(120.0);
    }

private:
    FakeServer& server_;
};

// Killed before each step, after the last, and while New World's server makes the new world, with
// the folder's server left running; then each entry's settle (a window's or the console's start,
// New World's and the restore's own): nothing in place moves while that server runs. It goes
// forward on a world swapped whole (New World's new world stays under its server), or it stops the
// server first and says so; one whole world after it, the words true. (A server start's own settle
// runs only after its look found no server of the folder.)
TEST_P(EveryStep, KilledWithItsServerLeftRunningEachEntrySettlesWithoutMovingTheWorldUnderIt) {
    const Change& c = GetParam();
    const std::string generating = "while its server makes the new world";
    arrange();
    std::vector<std::string> labels;
    std::vector<fs::path> kills;
    bool taking = true;
    world::fs_steps_for_tests([&](const std::string& op, const fs::path& p) {
        labels.push_back("before " + op + " " + p.lexically_relative(root()).string());
        take(kills);
    });
    mock.on_prefix("time set", [&](const std::string&, MockWorldState&) {
        if (taking) {
            labels.push_back(generating);
            take(kills);
        }
        return std::string("Set the time to 6000");
    });
    ASSERT_FALSE(run(c)) << "the dry run failed";
    labels.push_back("after the last step");
    take(kills);
    taking = false;
    said();
    ASSERT_EQ(std::count(labels.begin(), labels.end(), generating), c.restore ? 0 : 1);
    const char* const entries[] = {"a window's or the console's start",
                                   "New World's or the restore's own settle"};
    int forward = 0, stopped = 0;
    for (std::size_t k = 0; k < kills.size(); ++k) {
        for (int entry = 0; entry < 2; ++entry) {
            SCOPED_TRACE(labels[k] + ", then " + entries[entry]);
            fs::remove_all(dir);
            fs::remove_all(root() / "backups");
            for (const char* top : {"server", "backups"})
                fs::copy(kills[k] / top, top == std::string("server") ? dir : root() / "backups",
                         fs::copy_options::recursive | fs::copy_options::copy_symlinks);
            server.go_down();
            server.bring_up();  // the killed program's server lives on
            world::force_copy_moves_for_tests(c.other_disk);
            const auto world_before = world_now();
            const auto disk_before = files_under(root());
            std::optional<std::string> refused;
            try {
                if (entry == 0) {
                    StandInLook look(server);
                    world::settle_world_change(dir, look);
                } else {
                    world::settle_world_change(*reset);
                }
            } catch (const world::ResetError& e) {
                refused = e.what();
            }
            world::force_copy_moves_for_tests(false);
            const auto words = said();
            EXPECT_FALSE(refused) << *refused;
            if (refused) {
                EXPECT_EQ(files_under(root()), disk_before);
                continue;
            }
            if (server.up) {
                EXPECT_EQ(world_now(), world_before) << "a folder in place moved under the running server";
                if (!words.empty() && words.front().find("so it went forward") != std::string::npos)
                    ++forward;
            } else {
                ++stopped;
                ASSERT_EQ(words.size(), 1u);
                EXPECT_NE(words.front().find("the folder's own server was stopped first, its world saved"),
                          std::string::npos)
                    << words.front();
            }
            const std::string ended = judge(c, words, std::nullopt, true);
            if (labels[k] == generating) {
                EXPECT_TRUE(server.up) << "New World's server stopped while it made the new world";
                EXPECT_EQ(ended, "new");
            }
        }
    }
    EXPECT_GT(stopped, 0);
    if (!c.restore) {
        EXPECT_GT(forward, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Changes, EveryStep, ::testing::ValuesIn(CHANGES), [](const auto& info) {
    std::string name;
    for (const char* p = info.param.name; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
    return name;
});

// A world folder that is a link (a world kept on another disk) is refused before anything moves,
// with words that say why, by New World and by the restore alike.
TEST_F(StepsTest, AWorldFolderThatIsALinkIsRefusedBeforeAnythingMoves) {
    for (const Change& c : {CHANGES[0], CHANGES[2]}) {
        SCOPED_TRACE(c.name);
        arrange();
        const fs::path elsewhere = root() / "elsewhere";
        fs::remove_all(elsewhere);
        fs::rename(dir / "world", elsewhere);
        fs::create_directory_symlink(elsewhere, dir / "world");
        const auto before = files_under(root());
        std::vector<FsStep> steps;
        world::fs_steps_for_tests([&](const std::string& op, const fs::path& p) { steps.push_back({op, p}); });
        const auto error = run(c);
        ASSERT_TRUE(error);
        EXPECT_NE(error->find((dir / "world").string() + " is a link to " + elsewhere.string()), std::string::npos)
            << *error;
        EXPECT_NE(error->find("Nothing was changed"), std::string::npos) << *error;
        EXPECT_TRUE(steps.empty());
        EXPECT_EQ(files_under(root()), before);
        EXPECT_TRUE(fs::is_symlink(dir / "world"));
        fs::remove(dir / "world");
        fs::rename(elsewhere, dir / "world");
    }
}

}  // namespace
}  // namespace ostrel::testing

namespace ostrel::testing {
namespace {

// What each fsync of the test process flushed, by path, in order.
std::mutex synced_mu;
std::vector<std::string> synced;  // under synced_mu
int recording_fsync(int fd) {
    std::error_code ec;
    const fs::path p = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
    std::lock_guard lock(synced_mu);
    synced.push_back(p.string());
    return 0;
}

// A restore across disks reaches the disk at every step it relies on: each staged file before the
// swap, the server folder after its renames, the crossed copy before its source goes, and the
// server folder after the record goes.
TEST_F(StepsTest, ARestoreAcrossDisksSyncsWhatEachStepReliesOn) {
    arrange();
    detail::fsync_hook = recording_fsync;
    std::vector<std::pair<std::string, std::size_t>> at;  // each step with the syncs before it
    world::fs_steps_for_tests([&](const std::string& op, const fs::path& p) {
        std::lock_guard lock(synced_mu);
        at.emplace_back(op + " " + p.string(), synced.size());
    });
    const auto count_before = [&](const std::string& step) {
        for (const auto& [s, n] : at)
            if (s == step) return n;
        ADD_FAILURE() << "no step " << step;
        return std::size_t{0};
    };
    const Change across{"restore across disks", true, true, true};
    ASSERT_FALSE(run(across));
    detail::fsync_hook = [](int) { return 0; };
    const std::string keep = "world_" + stamp() + "_before_restore";
    std::lock_guard lock(synced_mu);
    const auto synced_in = [&](const fs::path& p, std::size_t upto) {
        return std::count(synced.begin(), synced.begin() + static_cast<std::ptrdiff_t>(upto), p.string()) > 0;
    };
    const std::size_t swap = count_before("write " + (dir / world::CHANGE_RECORD).string());
    for (const auto& [f, bytes] : backup_world) EXPECT_TRUE(synced_in(dir / (fs::path(f).begin()->string() + ".part") / fs::path(f).lexically_relative(*fs::path(f).begin()), swap)) << f;
    const std::size_t crossed = count_before("rename " + (backups() / (keep + ".part")).string());
    EXPECT_TRUE(synced_in(dir, crossed)) << "the server folder after the renames";
    for (const auto& [f, bytes] : old_world) EXPECT_TRUE(synced_in(backups() / (keep + ".part") / f, crossed)) << f;
    const std::size_t gone = count_before("remove " + (dir / keep).string());
    EXPECT_TRUE(synced_in(backups(), gone)) << "the backups folder after the copy's rename";
    EXPECT_EQ(synced.back(), dir.string()) << "the server folder after the record went";
    EXPECT_GE(synced.size(), backup_world.size() + old_world.size() + 6);
}

// A process that holds the folder's lock (as a running change does): a change of this process is
// refused with words that name it, and a settle waits for it instead of taking its copies for a cut
// one. A lock file that a killed process left is taken over.
TEST_F(StepsTest, AChangeOfAnotherProcessIsWaitedForAndItsStaleLockTakenOver) {
    arrange();
    const fs::path lock_file = dir / world::CHANGE_LOCK;
    testing::LockHolder other(lock_file);
    const pid_t child = other.pid();
    try {
        world::WorldChange change(dir, "world", world::keep_name(world::KeepKind::Backup, "world", stamp()), "a new world");
        ADD_FAILURE() << "not refused";
    } catch (const world::ResetError& e) {
        EXPECT_EQ(std::string(e.what()), "A world change of " + dir.string() + " runs in another program (process " +
                                             std::to_string(child) + "); nothing was changed. Try again once it has ended.");
    }
    // The other process's staged copy; a settle must not take it for one a kill left.
    write_file(dir / "world.part" / "level.dat", "its copy");
    said();
    std::atomic<bool> settled{false};
    std::thread settling([&] {
        world::settle_world_change(dir);
        settled = true;
    });
    const std::string waiting = "Waiting for the world change of " + dir.string() + " in another program (process " +
                                std::to_string(child) + ") to end";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!capture.contains(log::Level::WARNING, waiting) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(capture.contains(log::Level::WARNING, waiting));
    EXPECT_FALSE(settled);
    EXPECT_TRUE(fs::exists(dir / "world.part" / "level.dat"));
    other.let_go();  // the other process ends: the kernel lets go of its lock
    settling.join();
    EXPECT_FALSE(fs::exists(dir / "world.part"));  // now a cut-short change's copy: removed
    EXPECT_FALSE(fs::exists(lock_file));

    // A lock file left by a killed process: the next change takes it over.
    write_file(lock_file, std::to_string(child) + "\n");
    {
        world::WorldChange change(dir, "world", world::keep_name(world::KeepKind::Backup, "world", stamp()), "a new world");
        EXPECT_EQ(read_file(lock_file), std::to_string(::getpid()) + "\n");
    }
    EXPECT_FALSE(fs::exists(lock_file));
}

// A level named after one of the server folder's own folders is no world: no change moves it, and a
// record for it is refused. The temporary file of a record a kill cut while it was written goes with
// the settle.
TEST_F(StepsTest, ALevelNamedAfterTheServersOwnFoldersIsRefusedAndARecordsTemporaryFileGoes) {
    arrange();
    server.go_down();
    for (const std::string level : {"plugins", "logs", "config", "libraries", "cache", "versions", "crash-reports"}) {
        SCOPED_TRACE(level);
        write_file(dir / "server.properties", "level-name=" + level + "\n");
        write_file(dir / level / "own.txt", "the server's own");
        EXPECT_THROW(world::WorldChange(dir, level, world::keep_name(world::KeepKind::Backup, level, stamp()), "x"),
                     world::ResetError);
        write_file(dir / world::CHANGE_RECORD,
                   R"({"backup": "/b", "keep": ")" + world::keep_name(world::KeepKind::Backup, level, stamp()) +
                       R"(", "out": [")" + level + R"("], "in": []})");
        try {
            world::settle_world_change(dir);
            ADD_FAILURE() << "not refused";
        } catch (const world::ResetError& e) {
            EXPECT_NE(std::string(e.what()).find("is the server folder's own folder " + level), std::string::npos)
                << e.what();
        }
        EXPECT_EQ(read_file(dir / level / "own.txt"), "the server's own");
        fs::remove(dir / world::CHANGE_RECORD);
    }
    write_file(dir / "server.properties", "level-name=world\n");
    write_file(dir / "ostrel_restore.tmp", R"({"backup": "/b", "ke)");
    EXPECT_TRUE(fs::exists(tmp_path_for(dir / world::CHANGE_RECORD)));
    world::settle_world_change(dir);
    EXPECT_FALSE(fs::exists(dir / "ostrel_restore.tmp"));
    EXPECT_EQ(world_now(), old_world);
}

}  // namespace
}  // namespace ostrel::testing

namespace ostrel::testing {
namespace {

// The flushes of the test's own folders, counted; the one numbered `fail_at` fails with EIO.
std::atomic<int> flushes{0};
std::atomic<int> fail_at{-1};
std::mutex flushed_mu;
std::vector<std::string> flushed;  // under flushed_mu
fs::path flush_root;               // set before the hook is
int failing_fsync(int fd) {
    std::error_code ec;
    const fs::path p = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
    if (ec || !p.string().starts_with(flush_root.string())) return 0;
    const int n = flushes++;
    {
        std::lock_guard lock(flushed_mu);
        flushed.push_back(p.string());
    }
    if (n != fail_at) return 0;
    errno = EIO;
    return -1;
}

// The folders the words name as holding the replaced world or what is left of it.
std::vector<fs::path> named_as_holding(const std::string& words) {
    std::vector<fs::path> out;
    for (const std::string lead : {"left of it in ", "left of it is in ", "kept whole in "}) {
        for (auto at = words.find(lead); at != std::string::npos; at = words.find(lead, at + 1)) {
            const auto begin = at + lead.size();
            const auto end = words.find_first_of(" ,;()\n", begin);
            std::string p = words.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
            while (!p.empty() && p.back() == '.') p.pop_back();
            out.emplace_back(p);
        }
    }
    return out;
}

class EverySync : public StepsTest, public ::testing::WithParamInterface<Change> {};

// Each flush a change makes fails in turn: the change is refused or finishes with words, and the
// words carry the disk's error; one whole world stands, and the next start settles it.
TEST_P(EverySync, AFailedFlushAtAnyStepIsToldAndLeavesOneWholeWorld) {
    const Change& c = GetParam();
    flush_root = root();
    arrange();
    fail_at = -1;
    flushes = 0;
    flushed.clear();
    detail::fsync_hook = failing_fsync;
    ASSERT_FALSE(run(c)) << "the dry run failed";
    said();
    const int total = flushes;
    const std::vector<std::string> paths = flushed;
    ASSERT_GE(total, 6);
    for (int k = 0; k < total; ++k) {
        SCOPED_TRACE(std::to_string(k) + " " + fs::path(paths[static_cast<std::size_t>(k)]).lexically_relative(root()).string());
        detail::fsync_hook = [](int) { return 0; };
        arrange();
        flushes = 0;
        fail_at = k;
        detail::fsync_hook = failing_fsync;
        const auto error = run(c);
        detail::fsync_hook = [](int) { return 0; };
        const auto words = said();
        std::string all = error.value_or("");
        for (const auto& w : words) all += "\n" + w;
        EXPECT_NE(all.find(std::make_error_code(std::errc::io_error).message()), std::string::npos)
            << "the failed flush was not told: " << all;
        judge(c, words, error, false);
        for (const auto& held : named_as_holding(all)) EXPECT_TRUE(fs::exists(held)) << held << " is named, but not there: " << all;
        settle_and_judge(c);
    }
    detail::fsync_hook = [](int) { return 0; };
}

// A change that fails at its first move out and then cannot write its record to go back: the words
// say where the replaced world is, and the kept folder made for it (still empty) is not that place.
TEST_F(StepsTest, AKeptFolderStillEmptyIsNotNamedAsHoldingTheWorld) {
    arrange();
    int writes = 0;
    world::fs_steps_for_tests([&](const std::string& op, const fs::path& p) {
        if (op == "rename" && p == dir / "world") fail({op, p}, std::errc::io_error);
        if (op == "write" && p == dir / world::CHANGE_RECORD && writes++ == 1) fail({op, p}, std::errc::no_space_on_device);
    });
    const auto error = run(CHANGES[2]);
    ASSERT_TRUE(error);
    const std::string keep = (dir / world::keep_name(world::KeepKind::Backup, "world", stamp())).string();
    EXPECT_NE(error->find("the world it replaced is in " + (dir / "world").string()), std::string::npos) << *error;
    EXPECT_EQ(error->find(keep + ","), std::string::npos) << *error;
    EXPECT_EQ(world_now(), old_world);
    // Its record stays for the settle: no server is started on the folder before it.
    EXPECT_FALSE(server.up);
    EXPECT_EQ(error->find("started again"), std::string::npos) << *error;
    settle_and_judge(CHANGES[2]);
}

// The flushes of the server folder itself; the first `dir_fails` of them fail with EIO.
fs::path failing_dir;  // set before the hook is
std::atomic<int> dir_fails{0};
int failing_dir_fsync(int fd) {
    std::error_code ec;
    const fs::path p = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
    if (ec || p != failing_dir || dir_fails <= 0) return 0;
    --dir_fails;
    errno = EIO;
    return -1;
}

// A restore's record is written but not flushed, and cannot be taken back either: the copies it
// names stay beside it (never a record naming copies that are gone), the words say so, and the next
// start settles to the world in place.
TEST_F(StepsTest, ARecordThatCannotBeTakenBackKeepsTheCopiesItNames) {
    struct Row {
        const char* name;
        int dir_flushes_failing;
        bool removal_fails;
    };
    for (const Row& row : {Row{"its removal fails", 1, true}, Row{"its removal is not flushed", 2, false}}) {
        SCOPED_TRACE(row.name);
        arrange();
        failing_dir = dir;
        dir_fails = row.dir_flushes_failing;
        detail::fsync_hook = failing_dir_fsync;
        if (row.removal_fails)
            world::fs_steps_for_tests([&](const std::string& op, const fs::path& p) {
                if (op == "remove" && p == dir / world::CHANGE_RECORD) fail({op, p}, std::errc::io_error);
            });
        const auto error = run(CHANGES[0]);
        detail::fsync_hook = [](int) { return 0; };
        said();
        ASSERT_TRUE(error);
        EXPECT_NE(error->find("the copies staged beside the world stay"), std::string::npos) << *error;
        EXPECT_EQ(fs::exists(dir / world::CHANGE_RECORD), row.removal_fails);
        EXPECT_TRUE(fs::exists(dir / "world.part"));
        EXPECT_EQ(world_now(), old_world);
        settle_and_judge(CHANGES[0]);
    }
}

INSTANTIATE_TEST_SUITE_P(Changes, EverySync, ::testing::ValuesIn(CHANGES), [](const auto& info) {
    std::string name;
    for (const char* p = info.param.name; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
    return name;
});

}  // namespace
}  // namespace ostrel::testing

namespace ostrel::testing {
namespace {

// What stands at the lock's name is handled as the program's other state files are: a link or a
// pipe goes unfollowed and the lock file is made anew (what a link led to untouched); a folder is
// refused with what to do, by the change and by the settle alike, nothing moved.
TEST_F(StepsTest, WhatStandsAtTheLocksNameIsReplacedOrRefusedWithAdvice) {
    const fs::path lock = dir / world::CHANGE_LOCK;
    const fs::path elsewhere = root() / "elsewhere.txt";
    const struct {
        const char* name;
        std::function<void()> lay;
        bool refused;
    } cases[] = {
        {"a link to a file", [&] { write_file(elsewhere, "not the lock's"); fs::create_symlink(elsewhere, lock); }, false},
        {"a dangling link", [&] { fs::create_symlink(root() / "nothing", lock); }, false},
        {"a link to a folder", [&] { fs::create_directory_symlink(dir / "plugins", lock); }, false},
        {"a pipe", [&] { ASSERT_EQ(::mkfifo(lock.c_str(), 0644), 0); }, false},
        {"a folder", [&] { write_file(lock / "x.txt", "in the way"); }, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        arrange();
        fs::remove(elsewhere);
        k.lay();
        outside_before = outside();
        const auto error = run(CHANGES[2]);
        said();
        if (!k.refused) {
            EXPECT_FALSE(error) << *error;
            EXPECT_FALSE(fs::exists(fs::symlink_status(lock)));
            if (fs::exists(elsewhere)) {
                EXPECT_EQ(read_file(elsewhere), "not the lock's");
            }
            continue;
        }
        ASSERT_TRUE(error);
        const std::string text = lock.string() + " is a folder where the lock file of world changes goes; nothing "
                                 "was changed. Remove that folder, then try again.";
        EXPECT_NE(error->find(text), std::string::npos) << *error;
        EXPECT_EQ(world_now(), old_world);
        try {
            world::settle_world_change(dir);
            ADD_FAILURE() << "the settle did not refuse";
        } catch (const world::ResetError& e) {
            EXPECT_EQ(std::string(e.what()), text);
        }
        EXPECT_EQ(world_now(), old_world);
        EXPECT_EQ(read_file(lock / "x.txt"), "in the way");
        fs::remove_all(lock);
    }
}

// A settle that waits for another program's change ends when the program is asked to close: its
// words say so, and nothing of the other change is touched.
TEST_F(StepsTest, ASettleWaitingForAnotherProgramEndsWhenTheProgramCloses) {
    arrange();
    const fs::path lock_file = dir / world::CHANGE_LOCK;
    testing::LockHolder other(lock_file);
    const pid_t child = other.pid();
    write_file(dir / "world.part" / "level.dat", "its copy");
    said();
    std::string text;
    std::thread settling([&] {
        try {
            world::settle_world_change(dir);
        } catch (const world::ResetError& e) {
            text = e.what();
        }
    });
    const std::string waiting = "Waiting for the world change of " + dir.string() + " in another program (process " +
                                std::to_string(child) + ") to end";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!capture.contains(log::Level::WARNING, waiting) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(capture.contains(log::Level::WARNING, waiting));
    world::end_change_waits();
    settling.join();
    world::allow_change_waits_for_tests();
    EXPECT_EQ(text, "Stopped waiting for the world change of " + dir.string() + " in another program (process " +
                        std::to_string(child) + "): the program is closing. Nothing was changed.");
    EXPECT_EQ(read_file(dir / "world.part" / "level.dat"), "its copy");
    EXPECT_EQ(world_now(), old_world);
}

// A process of this user (a world editor, a backup tool) that keeps a file of the world open, or
// works inside a world folder, until the test lets go. The fork runs nothing but system calls.
class WorldHolder {
public:
    WorldHolder(const fs::path& at, bool open_file) {
        int ready[2], release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0) throw std::runtime_error("pipe failed");
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            if (open_file ? ::open(at.c_str(), O_RDONLY) < 0 : ::chdir(at.c_str()) != 0) ::_exit(1);
            char c = 1;
            if (::write(ready[1], &c, 1) != 1) ::_exit(1);
            while (::read(release[0], &c, 1) < 0) {
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        release_ = release[1];
        char c = 0;
        const bool held = ::read(ready[0], &c, 1) == 1;
        ::close(ready[0]);
        if (!held) throw std::runtime_error("the holder did not start");
    }
    ~WorldHolder() {
        ::close(release_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int release_ = -1;
};

// Nothing moves under a process that holds a file of the world: a restore and the settle of a cut
// change are held, named in the words, the world in place untouched; one that merely stands in the
// server folder holds neither.
TEST_F(StepsTest, NothingMovesUnderAProcessThatHoldsAFileOfTheWorld) {
    struct Case {
        const char* name;
        fs::path at;  // under the server folder
        bool open_file;
        bool holds;
    };
    const std::vector<Case> cases{
        {"a Nether file open", fs::path("world_nether") / "held.dat", true, true},
        {"working in the End", "world_the_end", false, true},
        {"working in a staged copy", "world.part", false, true},
        {"standing in the server folder", "", false, false},
    };
    const std::string keep = "world_2026-12-18_10-00-00_before_restore";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool settle : {false, true}) {
            if (!settle && c.at == "world.part") continue;  // a restore makes its copies anew
            SCOPED_TRACE(settle ? "the settle of a cut restore" : "a restore");
            arrange();
            write_file(dir / "world_nether" / "held.dat", "a world editor's");
            if (settle) {
                for (const char* s : STEP_SUFFIXES)
                    write_file(dir / (std::string("world") + s + ".part") / "marker.txt", std::string("backup") + s);
            }
            if (settle)
                write_file(dir / world::CHANGE_RECORD,
                           R"({"backup": "/b", "keep": ")" + keep +
                               R"(", "out": ["world", "world_nether", "world_the_end"], "in": ["world", "world_nether", "world_the_end"]})");
            const auto before = world_now();
            const WorldHolder holder(c.at.empty() ? dir : dir / c.at, c.open_file);
            const fs::path held = fs::canonical(c.at.empty() ? dir : dir / c.at);
            std::optional<std::string> error;
            try {
                if (settle)
                    world::settle_world_change(dir);
                else
                    error = run(CHANGES[0]);
            } catch (const world::ResetError& e) {
                error = e.what();
            }
            if (!c.holds) {
                EXPECT_EQ(error, std::nullopt);
                EXPECT_NE(world_now(), before);
                EXPECT_FALSE(fs::exists(dir / world::CHANGE_RECORD));
                continue;
            }
            ASSERT_TRUE(error.has_value());
            const std::string named = "test_engine_server (process " + std::to_string(holder.pid()) + ") " +
                                      (c.open_file ? "has " + held.string() + " open" : "works in " + held.string());
            EXPECT_NE(error->find(named), std::string::npos) << *error;
            EXPECT_NE(error->find(settle ? "Nothing was moved" : "Nothing was changed"), std::string::npos) << *error;
            EXPECT_EQ(world_now(), before);
            EXPECT_EQ(fs::exists(dir / world::CHANGE_RECORD), settle);
        }
    }
}

}  // namespace
}  // namespace ostrel::testing
