// Every world change, run once as a dry run that lists its file-system steps, then with a kill
// after each step and an error at each step (and a kill after each step of what the error set
// off): one whole world in place, the replaced world whole where the log says, nothing outside the
// change's own folders touched, and the words true, both right after and after the next start's
// settle.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>

#include "ostrel/util/files.hpp"
#include "world_fixture.hpp"

namespace ostrel::testing {
namespace {

const char* const SUFFIXES[] = {"", "_nether", "_the_end"};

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

// snapshot() without its canonical paths: this test takes thousands.
std::map<std::string, std::string> files_under(const fs::path& dir) {
    std::map<std::string, std::string> files;
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(dir, ec))) return files;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.symlink_status().type() == fs::file_type::regular)
            files[e.path().lexically_relative(dir).string()] = read_file(e.path());
    return files;
}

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
        for (const char* s : SUFFIXES)
            write_file(source() / (std::string("world") + s) / "marker.txt", std::string("backup") + s);
        write_file(source() / "world_the_end" / "region" / "r.0.0.mca", "end chunks");
        for (const auto& [f, bytes] : snapshot(source())) backup_world[f] = bytes;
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
        }
        world::force_copy_moves_for_tests(false);
        world::fs_steps_for_tests({});
        return error;
    }

    std::map<std::string, std::string> world_now() const { return world_files(dir); }
    static std::map<std::string, std::string> world_files(const fs::path& at) {
        std::map<std::string, std::string> out;
        for (const char* s : SUFFIXES) {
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
                                w.find("before it moved anything") != std::string::npos)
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
            SCOPED_TRACE("an error at it");
            arrange();
            const std::errc e = ERRORS[k % 3];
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
            table << row << " | " << after.size() << " kills after\n";
        }
    }
    // The step table, for a reader: OSTREL_STEP_TABLE=<file> appends to it.
    if (const char* out = std::getenv("OSTREL_STEP_TABLE")) std::ofstream(out, std::ios::app) << table.str();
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
        const auto before = snapshot(root());
        std::vector<FsStep> steps;
        world::fs_steps_for_tests([&](const std::string& op, const fs::path& p) { steps.push_back({op, p}); });
        const auto error = run(c);
        ASSERT_TRUE(error);
        EXPECT_NE(error->find((dir / "world").string() + " is a link to " + elsewhere.string()), std::string::npos)
            << *error;
        EXPECT_NE(error->find("Nothing was changed"), std::string::npos) << *error;
        EXPECT_TRUE(steps.empty());
        EXPECT_EQ(snapshot(root()), before);
        EXPECT_TRUE(fs::is_symlink(dir / "world"));
        fs::remove(dir / "world");
        fs::rename(elsewhere, dir / "world");
    }
}

}  // namespace
}  // namespace ostrel::testing
