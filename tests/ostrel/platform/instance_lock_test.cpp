#include "ostrel/platform/instance_lock.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ostrel/platform/focus.hpp"
#include "temp_root.hpp"

namespace fs = std::filesystem;

namespace ostrel::platform {
namespace {

using testing::TempDir;

TEST(InstanceName, TagIsTheLowerCasedSha1Prefix) {
    EXPECT_EQ(instance_tag_of_text("/tmp/x/config.json"), "a16fdabd59c4");
    EXPECT_EQ(instance_tag_of_text("/TMP/X/CONFIG.JSON"), "a16fdabd59c4");
    EXPECT_EQ(instance_tag_of_text("/srv/\xc3\x96lfeld/config.json"), "3c815095d51e");  // "Ö" lower-cased
}

// Every way of writing one file's path names one lock.
TEST(InstanceName, SpellingsOfOnePathGiveOneName) {
    TempDir dir;
    const fs::path root = dir.path();
    fs::create_directories(root / "inst" / "sub");
    testing::write_file(root / "inst" / "config.json", "{}");
    fs::create_directory_symlink(root / "inst", root / "link");

    const std::string want = instance_name(root / "inst" / "config.json");
    EXPECT_EQ(want.rfind("Ostrel_", 0), 0u);
    EXPECT_EQ(want.size(), 7u + 12u);

    const fs::path cwd = fs::current_path();
    fs::current_path(root / "inst" / "sub");
    const std::vector<fs::path> spellings{
        root / "inst" / "sub" / ".." / "config.json",
        root / "inst" / "." / "config.json",
        root / "link" / "config.json",  // through a symbolic link
        "../config.json",               // relative to the working folder
        fs::path(root.string() + "//inst///config.json"),
    };
    for (const auto& p : spellings) EXPECT_EQ(instance_name(p), want) << p;
    fs::current_path(cwd);

    // Letter case: the same name, even where the file system tells the two apart.
    std::string upper = (root / "inst" / "CONFIG.JSON").string();
    EXPECT_EQ(instance_name(upper), want);
    // Another file, another lock; a file that does not exist yet has a name too.
    EXPECT_NE(instance_name(root / "inst" / "other.json"), want);
    EXPECT_NE(instance_name(root / "missing" / "config.json"), want);
}

TEST(InstanceLock, OneHolderPerConfigurationFile) {
    TempDir dir;
    const fs::path cfg = dir.path() / "config.json";
    const fs::path other = dir.path() / "other.json";

    InstanceLock first;
    ASSERT_TRUE(first.try_acquire(cfg, dir.path()));
    EXPECT_TRUE(first.held());
    EXPECT_EQ(first.file(), dir.path() / (instance_name(cfg) + ".lock"));

    InstanceLock second;
    EXPECT_FALSE(second.try_acquire(cfg, dir.path()));
    EXPECT_FALSE(second.held());
    InstanceLock elsewhere;
    EXPECT_TRUE(elsewhere.try_acquire(other, dir.path()));

    // Released when the holder lets go (or ends): the next one gets it.
    first.release();
    EXPECT_TRUE(second.try_acquire(cfg, dir.path()));
    InstanceLock moved = std::move(second);
    EXPECT_TRUE(moved.held());
    InstanceLock third;
    EXPECT_FALSE(third.try_acquire(cfg, dir.path()));
}

// The private lock file and the one in the configuration's state folder: each that opens is
// taken; a run that can open neither is refused, never let through without a lock.
TEST(InstanceLock, TheStateFolderStandsInAndNeitherOpeningRefuses) {
    // The state folder as the first run finds it.
    enum class State { folder, none, blocked };
    struct Case {
        bool private_opens;
        State state;
    };
    for (const Case c : {Case{true, State::folder}, Case{false, State::folder}, Case{true, State::blocked},
                         Case{false, State::blocked}, Case{true, State::none}}) {
        SCOPED_TRACE(std::to_string(c.private_opens) + std::to_string(int(c.state)));
        TempDir dir;
        const fs::path cfg = dir.path() / "config.json";
        const fs::path locks = dir.path() / "locks";
        const fs::path state = dir.path() / "state";
        // A plain file where a folder is needed makes the open fail.
        if (c.private_opens)
            fs::create_directory(locks);
        else
            testing::write_file(locks, "not a folder");
        if (c.state == State::folder) fs::create_directory(state);
        if (c.state == State::blocked) testing::write_file(state, "not a folder");
        const bool state_opens = c.state != State::blocked;
        const fs::path fallback = state / (instance_name(cfg) + ".lock");
        EXPECT_EQ(fallback_lock_file(cfg), fallback);

        InstanceLock lock;
        if (!c.private_opens && !state_opens) {
            try {
                lock.try_acquire(cfg, locks);
                ADD_FAILURE() << "taken without a lock file";
            } catch (const InstanceLockError& e) {
                const std::string text = e.what();
                EXPECT_NE(text.find((locks / (instance_name(cfg) + ".lock")).string()), std::string::npos) << text;
                EXPECT_NE(text.find(fallback.string()), std::string::npos) << text;
            }
            EXPECT_FALSE(lock.held());
            continue;
        }
        ASSERT_TRUE(lock.try_acquire(cfg, locks));
        EXPECT_TRUE(lock.held());
        EXPECT_EQ(lock.file(), c.private_opens ? locks / (instance_name(cfg) + ".lock") : fallback);
        EXPECT_EQ(lock.problem().empty(), c.private_opens);
        // A second run meets the holder through whichever file it can open: with another private
        // folder (another runtime folder), or with none that opens, where the first run found no
        // state folder.
        TempDir other_locks;
        const fs::path no_private = other_locks.path() / "blocked";
        testing::write_file(no_private, "not a folder");
        fs::path second_locks = locks;
        if (state_opens) second_locks = c.state == State::none ? no_private : other_locks.path();
        InstanceLock second;
        EXPECT_FALSE(second.try_acquire(cfg, second_locks));
        EXPECT_FALSE(second.held());
    }
}

// Whatever the test run inherited (a desktop session's runtime folder, or none), the locks and focus
// files of a test go to a runtime folder of the test process's own, removed when it ends.
TEST(LockDir, ATestProcessHasARuntimeFolderOfItsOwn) {
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    ASSERT_TRUE(xdg && *xdg);
    const fs::path dir(xdg);
    EXPECT_EQ(dir.parent_path(), fs::temp_directory_path());
    EXPECT_EQ(dir.filename().string().rfind("ostrel-test-", 0), 0u) << dir;
    EXPECT_EQ(lock_dir(), dir);
}

TEST(LockDir, RuntimeFolderFirstElseAPrivateFolderUnderTemp) {
    TempDir runtime;
    // Both variables come back at the end: later tests make their folders under TMPDIR.
    testing::ScopedEnv runtime_env("XDG_RUNTIME_DIR", runtime.path().string());
    EXPECT_EQ(lock_dir(), runtime.path());

    TempDir tmp;
    testing::ScopedEnv tmp_env("TMPDIR", tmp.path().string());
    for (const char* xdg : {"", "relative/dir", "/nonexistent-runtime-dir"}) {
        ASSERT_EQ(::setenv("XDG_RUNTIME_DIR", xdg, 1), 0);
        const fs::path dir = lock_dir();
        EXPECT_EQ(dir, tmp.path() / ("ostrel-" + std::to_string(::geteuid()))) << xdg;
        EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all);
    }

    // A folder of that name that is open to others is refused, not used.
    ASSERT_EQ(::unsetenv("XDG_RUNTIME_DIR"), 0);
    fs::permissions(lock_dir(), fs::perms::all);
    EXPECT_THROW(lock_dir(), std::system_error);
}

// A lock folder that cannot be trusted is not used: the program starts with the lock in the
// configuration's state folder, and says so once.
TEST(SingleInstance, AnUnusableLockFolderWarnsOnceAndStarts) {
    TempDir tmp;
    testing::ScopedEnv runtime_env("XDG_RUNTIME_DIR", std::nullopt);
    testing::ScopedEnv tmp_env("TMPDIR", tmp.path().string());
    testing::write_file(tmp.path() / ("ostrel-" + std::to_string(::geteuid())), "not a folder");

    ::testing::internal::CaptureStderr();
    const bool first = acquire_single_instance(tmp.path() / "config.json");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(first);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("is not a private folder of this user"), std::string::npos) << err;
    EXPECT_NE(err.find(fallback_lock_file(tmp.path() / "config.json").string()), std::string::npos) << err;
    // The file planted there is left alone.
    EXPECT_EQ(testing::read_file(tmp.path() / ("ostrel-" + std::to_string(::geteuid()))), "not a folder");
}

// The windows' start: the lock taken, or the refusal they show in their own box.
TEST(SingleInstance, AWindowsStartTakesTheLockOrSaysWhyNot) {
    TempDir runtime;
    testing::ScopedEnv runtime_env("XDG_RUNTIME_DIR", runtime.path().string());
    struct Told {
        std::string text;
        bool error;
    };
    const struct {
        const char* what;
        std::function<void(const fs::path& cfg, InstanceLock& other)> arrange;
        int code;
        std::optional<Told> told;
    } rows[] = {
        {"free", [](const fs::path&, InstanceLock&) {}, 0, std::nullopt},
        {"held by a window that does not answer",
         [](const fs::path& cfg, InstanceLock& other) { ASSERT_TRUE(other.try_acquire(cfg)); }, 3,
         Told{"The app is already running (check your taskbar).", false}},
        {"no lock file opens",
         [&](const fs::path& cfg, InstanceLock&) {
             // A folder where the private lock file goes, a plain file where the state folder goes.
             fs::create_directories(runtime.path() / (instance_name(cfg) + ".lock"));
             testing::write_file(cfg.parent_path() / "state", "not a folder");
         },
         3, Told{"", true}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        const fs::path cfg = dir.path() / "config.json";
        InstanceLock other;
        row.arrange(cfg, other);
        std::vector<Told> told;
        EXPECT_EQ(hold_instance_lock(cfg,
                                     [&](const std::string& text, bool error) {
                                         told.push_back({text, error});
                                     }),
                  row.code);
        ASSERT_EQ(told.size(), row.told ? 1u : 0u);
        if (!row.told) continue;
        EXPECT_EQ(told[0].error, row.told->error);
        // The lock error's text names the files it tried.
        if (row.told->error)
            EXPECT_NE(told[0].text.find(fallback_lock_file(cfg).string()), std::string::npos) << told[0].text;
        else
            EXPECT_EQ(told[0].text, row.told->text);
    }
}

}  // namespace
}  // namespace ostrel::platform
