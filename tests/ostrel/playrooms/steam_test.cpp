// Finding Playrooms in test-made Steam folders, the running check over a fake process list and a
// real one, the launch through a test link opener, and the save folder.

#include "ostrel/playrooms/steam.hpp"

#include <gmock/gmock.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

#include "ostrel/platform/process.hpp"
#include "place_program.hpp"
#include "special_files.hpp"
#include "temp_root.hpp"

namespace ostrel::testing {
namespace {

namespace fs = std::filesystem;
using playrooms::GameLocation;

}  // namespace
}  // namespace ostrel::testing

namespace ostrel::playrooms {
// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stand in GameLocation's own
// namespace; in the test namespace it would not be used. A location without a folder prints as
// (none, "").
void PrintTo(const GameLocation& g, std::ostream* os) {
    *os << "(" << (g.dir ? g.dir->string() : std::string("none")) << ", \"" << g.build << "\")";
}
}  // namespace ostrel::playrooms

namespace ostrel::testing {
namespace {
namespace fs = std::filesystem;
using playrooms::SteamPlaces;

// Builds a made-up Steam tree below a temporary folder. GoogleTest makes a new fixture object for
// each test, so the tests share no files; rows within one test do, and have to reset the tree
// themselves.
class SteamTest : public ::testing::Test {
protected:
    fs::path at(const std::string& rel) const { return dir.path() / rel; }
    fs::path steam() const { return at("Steam"); }
    // The first candidate is never created, so each lookup through places() also shows that a
    // missing Steam folder is passed over for the next one.
    SteamPlaces places() const { return SteamPlaces{{at("no-such-steam"), steam()}}; }
    void vdf(const std::string& body) { write_file(steam() / "steamapps" / "libraryfolders.vdf", body); }
    // Gives just the one key line, without section or braces. Callers can put several in one
    // section or use a line alone as the whole file.
    static std::string path_entry(const fs::path& p) { return "\t\t\"path\"\t\t\"" + p.string() + "\"\n"; }
    // A library with Playrooms's manifest (when `manifest` is not empty) and its program.
    void library(const fs::path& lib, const std::string& manifest, const std::string& folder = "Playrooms",
                 bool program = true) {
        // Made even without manifest and program, so such a library still has its steamapps folder
        // and differs from one that is gone.
        fs::create_directories(lib / "steamapps");
        if (!manifest.empty()) write_file(lib / "steamapps" / "appmanifest_5037510.acf", manifest);
        if (program) write_file(lib / "steamapps" / "common" / folder / "Playrooms.exe", "MZ");
    }
    // An empty argument leaves its key out instead of writing an empty value. acf("", "1")
    // therefore has a buildid but no installdir, which FindGame uses to check the default folder
    // name.
    static std::string acf(const std::string& installdir, const std::string& build) {
        std::string s = "\"AppState\"\n{\n\t\"appid\"\t\t\"5037510\"\n";
        if (!installdir.empty()) s += "\t\"installdir\"\t\t\"" + installdir + "\"\n";
        if (!build.empty()) s += "\t\"buildid\"\t\t\"" + build + "\"\n";
        return s + "}\n";
    }

    TempDir dir;
};

// The results are compared as vectors, so the order counts too: the Steam folder first, then the
// libraries in the order the file names them.
TEST_F(SteamTest, Libraries) {
    const fs::path lib2 = at("lib2"), lib3 = at("lib3");
    // Only the exact key "path" counts, so "Path" and "paths" add nothing although their folders
    // exist. The 300,000-character path can name no real folder and has to be dropped without an
    // error, while the entry after it is still found.
    const struct {
        const char* what;
        bool steam_folder;
        // With "-" the file is not written at all. The empty string in the first row is never
        // used, because that row makes no Steam folder to put it in.
        std::string vdf;  // "-": none
        std::vector<fs::path> libs;
    } rows[] = {
        {"no Steam folder", false, "", {}},
        {"no library file", true, "-", {steam()}},
        {"the Steam folder again, a library twice, a missing one",
         true,
         "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n" + path_entry(steam()) + "\t}\n\t\"1\"\n\t{\n" +
             path_entry(lib2) + path_entry(lib2 / ".") + path_entry(at("gone")) +
             path_entry(at("Steam-link")) + path_entry(lib3) + "\t}\n}\n",
         {steam(), lib2, lib3}},
        {"other keys and an empty value",
         true,
         "\"Path\"\t\"" + lib2.string() + "\"\n\"paths\"\t\"" + lib3.string() + "\"\n\"path\"\t\"\"\n",
         {steam()}},
        {"a 300,000-character value beside the path",
         true,
         "\"label\"\t\"" + std::string(300000, 'x') + "\"\n\"path\"\t\"" + std::string(300000, 'y') + "\"\n" +
             path_entry(lib2),
         {steam(), lib2}},
        {"doubled backslashes become single ones",
         true,
         "\"path\"\t\"" + lib2.string() + "\\\\\\\\\"\n",
         {steam()}},
    };
    // Made once, outside the loop, because the reset between rows removes only the Steam folder
    // and its link. The folder "gone" is never made, so its entry must not show up in a result.
    fs::create_directories(lib2);
    fs::create_directories(lib3);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove_all(steam());
        // Removes the link itself, not what it points to. A link left from the row before would
        // make create_directory_symlink throw.
        fs::remove(at("Steam-link"));
        if (row.steam_folder) {
            fs::create_directories(steam() / "steamapps");
            // A second name for the Steam folder. The row that lists it expects the folder only
            // once, so comparing the path text alone would not be enough.
            fs::create_directory_symlink(steam(), at("Steam-link"));
            if (row.vdf != "-") vdf(row.vdf);
        }
        EXPECT_EQ(playrooms::steam_libraries(places()), row.libs);
    }
    // A "SteamPath" that no longer exists: no folder, nothing read.
    EXPECT_EQ(playrooms::steam_root(SteamPlaces{{at("gone")}}), std::nullopt);
    // An unreadable library file: the Steam folder alone.
    fs::remove(steam() / "steamapps" / "libraryfolders.vdf");
    // A folder under the file's name cannot be read as a file, whoever runs the test; taking away
    // read permission would not stop root.
    fs::create_directory(steam() / "steamapps" / "libraryfolders.vdf");
    EXPECT_EQ(playrooms::steam_libraries(places()), std::vector<fs::path>{steam()});
}

TEST_F(SteamTest, ManifestIsFlatAndTheLaterKeyWins) {
    // The second buildid sits in a nested section, yet it replaces the first: sections do not
    // separate keys. "UserConfig" is followed by a brace and not a value, so it gives no entry.
    // The stray byte 0xff must not spoil the keys read before it.
    write_file(at("lib/steamapps/appmanifest_5037510.acf"),
               "\"AppState\"\n{\n\t\"buildid\"\t\"1\"\n\t\"UserConfig\"\n\t{\n\t\t\"buildid\"\t\"2\"\n\t}\n"
               "\t\"bad\xff\"\t\"x\"\n}\n");
    const auto m = playrooms::manifest(at("lib"));
    EXPECT_EQ(m.at("buildid"), "2");
    EXPECT_EQ(m.count("UserConfig"), 0u);
    EXPECT_TRUE(playrooms::manifest(at("none")).empty());

    // A value of any length is read whole; the keys around it are still found.
    const std::string long_value(300000, 'v');
    // Overwrites the manifest read above, so the next call also shows that its content is read
    // again. The key after the long value proves that reading goes on past it.
    write_file(at("lib/steamapps/appmanifest_5037510.acf"),
               "\"AppState\"\n{\n\t\"LastOwner\"\t\"" + long_value + "\"\n\t\"buildid\"\t\"3\"\n}\n");
    const auto long_m = playrooms::manifest(at("lib"));
    EXPECT_EQ(long_m.at("LastOwner"), long_value);
    EXPECT_EQ(long_m.at("buildid"), "3");
}

// Steam's files are read only when they are regular files of at most 4 MB: a FIFO or a larger
// file counts as unreadable at once (the libraries: the Steam folder alone; the manifest: empty).
TEST_F(SteamTest, FilesThatAreNoFileOrTooLargeAreRefusedAtOnce) {
    const fs::path vdf_file = steam() / "steamapps" / "libraryfolders.vdf";
    const fs::path acf_file = at("lib/steamapps/appmanifest_5037510.acf");
    const fs::path lib2 = at("lib2");
    fs::create_directories(lib2);
    // The large file has 4 * 1048576 + 1 = 4194305 bytes, one more than the limit. Its head is a
    // valid entry, so a reader that ignored the size could find lib2 or a buildid and fail the
    // checks. The FIFO has no use for the head.
    const struct {
        const char* what;
        std::function<void(const fs::path&, const std::string&)> make;
    } rows[] = {
        {"a FIFO", [](const fs::path& p, const std::string&) { make_fifo(p); }},
        {"over 4 MB",
         [](const fs::path& p, const std::string& head) { make_sparse(p, 4 * 1048576 + 1, head); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove_all(dir.path() / "Steam");
        fs::remove_all(dir.path() / "lib");
        row.make(vdf_file, path_entry(lib2));
        row.make(acf_file, "\"buildid\"\t\"1\"\n");
        // Opening a FIFO for reading normally blocks until a writer comes, so a wrong reader would
        // hang here and not merely give a wrong result. That is why the call runs under a time
        // limit.
        EXPECT_TRUE(returns_in_time(
            [&] { EXPECT_EQ(playrooms::steam_libraries(places()), std::vector<fs::path>{steam()}); },
            vdf_file));
        EXPECT_TRUE(returns_in_time([&] { EXPECT_TRUE(playrooms::manifest(at("lib")).empty()); }, acf_file));
    }
}

TEST_F(SteamTest, FindGame) {
    const fs::path lib2 = at("lib2");
    // The path goes in as plain text, so a trailing slash reaches find_game unchanged; one row
    // relies on this and expects the folder without the slash.
    auto cfg_with = [](const fs::path& dir) { return Json{{"playrooms", {{"game_dir", dir.string()}}}}; };
    struct Row {
        // One case: make builds the disk after the reset, cfg is the configuration or none, and
        // expected is compared as a whole, folder and build.
        const char* what;
        std::function<void()> make;
        std::optional<Json> cfg;
        GameLocation expected;
    };
    const fs::path own = at("own/Playrooms");
    const std::vector<Row> rows = {
        {"nothing anywhere", [] {}, std::nullopt, {}},
        {"a configured folder outside any library",
         [&] { write_file(own / "Playrooms.exe", "MZ"); },
         cfg_with(own),
         {own, ""}},
        {"a configured folder below common gets the library's build",
         [&] {
             // Both libraries hold the game, and the Steam folder comes first in the list. The
             // expected 777 shows that the build comes from the library around the configured
             // folder, not from the first one with a manifest (555).
             library(lib2, acf("Playrooms", "777"));
             library(steam(), acf("Playrooms", "555"));
         },
         cfg_with(lib2 / "steamapps/common/Playrooms/"),
         {lib2 / "steamapps/common/Playrooms", "777"}},
        {"a configured folder below common without a manifest",
         [&] { library(lib2, ""); },
         cfg_with(lib2 / "steamapps/common/Playrooms"),
         {lib2 / "steamapps/common/Playrooms", ""}},
        {"a configured folder without the program falls back",
         [&] { library(steam(), acf("PR", "9"), "PR"); },
         cfg_with(at("empty")),
         {steam() / "steamapps/common/PR", "9"}},
        {"the program file named instead of its folder",
         [&] { library(steam(), acf("PR", "9"), "PR"); },
         cfg_with(steam() / "steamapps/common/PR/Playrooms.exe"),
         {steam() / "steamapps/common/PR", "9"}},
        {"installed twice: the earlier library wins",
         [&] {
             // Without an installdir the folder name falls back to Playrooms. Both installs are
             // complete, so only the library order decides: build 1 from the Steam folder, not 2
             // from lib2.
             library(steam(), acf("", "1"));
             library(lib2, acf("", "2"));
         },
         std::nullopt,
         {steam() / "steamapps/common/Playrooms", "1"}},
        {"no buildid, a library without a manifest passed over",
         [&] {
             // The program is there but no manifest, and without a configured folder that is not
             // enough. The search goes on to lib2, where the missing buildid gives an empty build
             // and no failure.
             library(steam(), "");
             library(lib2, acf("Playrooms", ""));
         },
         std::nullopt,
         {lib2 / "steamapps/common/Playrooms", ""}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove_all(steam());
        fs::remove_all(lib2);
        fs::remove_all(at("own"));
        fs::create_directories(steam() / "steamapps");
        // Lists lib2 in each row, also where the row never creates it, so a listed but missing
        // library must do no harm.
        vdf("\"path\"\t\"" + lib2.string() + "\"\n");
        row.make();
        // A row without configuration passes a null pointer, which find_game has to accept.
        EXPECT_EQ(playrooms::find_game(row.cfg ? &*row.cfg : nullptr, places()), row.expected);
    }
}

TEST_F(SteamTest, GameRunning) {
    using Entry = platform::ProcessEntry;
    // The whole name must match, in any letter case: neither a longer name in front nor ".bak"
    // behind counts. With two matches the first in the list wins (14, not 15), and 0 means not
    // running.
    const struct {
        std::vector<Entry> list;
        std::uint32_t pid;
    } rows[] = {
        {{{10, "steam"}, {11, "PLAYROOMS.EXE"}}, 11},
        {{{12, "MyPlayrooms.exe"}, {13, "Playrooms.exe.bak"}}, 0},
        {{{14, "Playrooms.exe"}, {15, "playrooms.exe"}}, 14},
        {{}, 0},
    };
    for (const auto& row : rows) {
        SteamPlaces p;
        p.processes = [&] { return row.list; };
        EXPECT_EQ(playrooms::game_running(p), row.pid);
    }
    // A process list that throws counts as "not running"; the exception must not reach the caller.
    SteamPlaces failing;
    failing.processes = []() -> std::vector<Entry> { throw std::runtime_error("no /proc"); };
    EXPECT_EQ(playrooms::game_running(failing), 0u);

    // A real process whose program is named Playrooms.exe (a copy of sleep).
    const fs::path game = at("game dir/Playrooms.exe");
    place_program("/bin/sleep", game);
    // The 60 seconds bound the life of the process should the test die before it can kill it.
    const pid_t pid = platform::start_detached({game.string(), "60"}, {}, false);
    std::uint32_t found = 0;
    // The new program may not be visible at once, so this asks up to 500 times with 10 ms between,
    // about 5 seconds of waiting at most. The call without arguments looks at the real processes.
    for (int i = 0; i < 500 && found != static_cast<std::uint32_t>(pid); ++i) {
        found = playrooms::game_running();
        if (found != static_cast<std::uint32_t>(pid))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    EXPECT_EQ(found, static_cast<std::uint32_t>(pid));
}

TEST_F(SteamTest, LaunchThroughSteam) {
    const fs::path got = at("opener-arg.txt");
    // Makes a shell script that first writes its arguments to the file, without a newline, and
    // then runs the tail. The written text can so be compared exactly, whatever the tail does.
    auto opener = [&](const std::string& tail) {
        const fs::path p = at("opener.sh");
        write_file(p, "#!/bin/sh\nprintf '%s' \"$*\" > '" + got.string() + "'\n" + tail);
        // Without the execute permission the script could not be started, and each row would look
        // like a failed launch.
        fs::permissions(p, fs::perms::owner_all);
        return p;
    };
    const std::string fail_head = "Steam could not start Playrooms (";
    const std::string fail_tail = "). Is Steam installed and signed in?";
    const struct {
        const char* what;
        std::string tail;  // "-": no opener program
        std::string expected;
    } rows[] = {
        {"exit 0", "exit 0\n", ""},
        {"exit 3", "exit 3\n", fail_head + "the link opener ended with code 3" + fail_tail},
        {"no opener", "-", fail_head + "No such file or directory" + fail_tail},
        {"still running", "exec sleep 30\n", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Otherwise the link written by an earlier row could pass for the output of this one.
        fs::remove(got);
        SteamPlaces p;
        p.opener = row.tail == "-" ? at("no-opener") : opener(row.tail);
        // The opener that sleeps for 30 seconds outlasts this half second, and one still running
        // by then counts as a success: the expected message is empty.
        p.opener_wait_s = 0.5;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(playrooms::launch_through_steam(p), row.expected);
        // The limit lies below the 30 seconds of the sleeping opener, so a launch that waited for
        // its end would fail here.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
        if (row.tail != "-") {
            EXPECT_EQ(read_file(got), "steam://rungameid/5037510");
        }
    }
}

TEST_F(SteamTest, SaveDir) {
    const std::string tail = "AppData/LocalLow/Two Pixels UG (haftungsbeschränkt)/Playrooms";
    const fs::path lib2 = at("lib2");
    fs::create_directories(steam() / "steamapps");
    fs::create_directories(lib2);
    vdf("\"path\"\t\"" + lib2.string() + "\"\n");
    // Set for the whole test, so that no lookup falls back to the real home folder.
    ScopedEnv home("HOME", at("home").string());
    {
        // While both variables are set, USERPROFILE wins over HOME. The inner block ends this
        // setting before the next check unsets the variable.
        ScopedEnv profile("USERPROFILE", at("profile").string());
        EXPECT_EQ(playrooms::save_dir(places()), at("profile") / tail);
    }
    ScopedEnv no_profile("USERPROFILE", std::nullopt);
    EXPECT_EQ(playrooms::save_dir(places()), at("home") / tail);
    // The prefix lies in the second library, so save_dir has to go through the listed libraries
    // and not just the Steam folder. Once it exists it comes before HOME.
    const fs::path prefix = lib2 / "steamapps/compatdata/5037510/pfx/drive_c/users/steamuser";
    fs::create_directories(prefix);  // made after a first call: found at the next
    EXPECT_EQ(playrooms::save_dir(places()), prefix / tail);
}

TEST(PlayroomsConstants, IdentityAndTheLoaderAddress) {
    EXPECT_EQ(playrooms::APP_ID, 5037510u);
    EXPECT_EQ(playrooms::EXE_NAME, "Playrooms.exe");
    EXPECT_EQ(playrooms::TESTED_BUILD, "26547504");
    EXPECT_EQ(playrooms::LABELS().at("pr_save"), "SAVE RESET");
    EXPECT_EQ(playrooms::AMOUNT_OPS(), (std::set<std::string>{"add", "remove"}));
    // The host can be empty, and then there must be no address at all, not a path without a host.
    // Otherwise only the end is compared, so the test does not depend on which host is set; %2B is
    // the encoded plus sign.
    if (playrooms::loader_host().empty()) {
        EXPECT_EQ(playrooms::bepinex_url(), "");
    } else {
        EXPECT_THAT(playrooms::bepinex_url(),
                    ::testing::EndsWith(
                        "/projects/bepinex_be/788/BepInEx-Unity.IL2CPP-win-x64-6.0.0-be.788%2B5b766a3.zip"));
    }
}

}  // namespace
}  // namespace ostrel::testing
