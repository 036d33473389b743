// The Playrooms game object over a test-made Steam folder and game folder: its three caches, the
// launch's refusals and hand-over through a test link opener, the set-up hook, and the caches read
// by several threads at once.

#include "ostrel/playrooms/game.hpp"

#include <gmock/gmock.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>

#include "log_lines.hpp"
#include "ostrel/util/async.hpp"
#include "temp_root.hpp"

namespace ostrel::testing {
namespace {

namespace fs = std::filesystem;
using playrooms::PlayroomsGame;
using playrooms::SteamPlaces;
using Entry = platform::ProcessEntry;

// A game object whose mod status read can be made to fail and is counted.
class TestGame : public PlayroomsGame {
public:
    using PlayroomsGame::PlayroomsGame;
    std::atomic<bool> fail_status{false};
    std::atomic<int> status_reads{0};

protected:
    Json read_mod_status(const std::optional<fs::path>& dir) override {
        ++status_reads;
        if (fail_status) throw std::runtime_error("mod files unreadable");
        return PlayroomsGame::read_mod_status(dir);
    }
};

class GameTest : public RootTest {
protected:
    void SetUp() override {
        RootTest::SetUp();
        write_file(root() / "games/playrooms_mod/VelmoraPlayrooms.dll", "plugin v2");
        fs::create_directories(steam() / "steamapps");
        write_file(steam() / "steamapps" / "appmanifest_5037510.acf",
                   "\"AppState\"\n{\n\t\"installdir\"\t\t\"Playrooms\"\n\t\"buildid\"\t\t\"26547504\"\n}\n");
        write_file(game() / "Playrooms.exe", "MZ");
    }
    fs::path steam() const { return root() / "Steam"; }
    fs::path game() const { return steam() / "steamapps/common/Playrooms"; }
    fs::path plugin() const { return game() / "BepInEx/plugins/VelmoraPlayrooms/VelmoraPlayrooms.dll"; }
    void install(const std::string& bytes) {
        write_file(game() / "winhttp.dll", "w");
        write_file(game() / "BepInEx/core/BepInEx.Unity.IL2CPP.dll", "b");
        write_file(plugin(), bytes);
    }
    // The opener script: records its argument, then runs `tail`.
    fs::path opener(const std::string& tail) {
        const fs::path p = root() / "opener.sh";
        write_file(p, "#!/bin/sh\nprintf '%s' \"$*\" > '" + opened().string() + "'\n" + tail);
        fs::permissions(p, fs::perms::owner_all);
        return p;
    }
    fs::path opened() const { return root() / "opened.txt"; }
    SteamPlaces places(const fs::path& opener_program = {}) {
        SteamPlaces p;
        p.steam = {steam()};
        p.processes = [this] {
            ++process_scans;
            return std::vector<Entry>(processes);
        };
        if (!opener_program.empty()) p.opener = opener_program;
        p.opener_wait_s = 0.5;
        return p;
    }

    Json cfg = Json{{"playrooms", Json{{"game_dir", ""}}}};
    std::atomic<int> process_scans{0};
    std::vector<Entry> processes;  // the process list the game object sees (set before it looks)
};

TEST_F(GameTest, CachesAnswerUntilTheNextPollOrRefresh) {
    install("plugin v2");
    processes = {{77, "Playrooms.exe"}};
    TestGame g(cfg, places());

    // Before any poll: one look at the process list, then the cache, also after the game closed.
    EXPECT_TRUE(g.running());
    processes.clear();
    EXPECT_TRUE(g.running());
    EXPECT_EQ(g.pid(), 77u);
    EXPECT_EQ(process_scans.load(), 1);

    // The location and the mod: searched once.
    EXPECT_EQ(g.location(), (playrooms::GameLocation{game(), "26547504"}));
    EXPECT_EQ(g.exe(), game() / "Playrooms.exe");
    EXPECT_EQ(g.mod()["plugin_current"], true);
    EXPECT_EQ(g.status_reads.load(), 1);
    fs::rename(game(), root() / "moved");
    EXPECT_EQ(g.location().dir, game());
    g.mod();
    EXPECT_EQ(g.status_reads.load(), 1);

    // refresh: the next location and mod search again on this thread; running stays cached.
    g.refresh();
    EXPECT_EQ(g.location(), (playrooms::GameLocation{}));
    EXPECT_EQ(g.exe(), std::nullopt);
    EXPECT_EQ(g.mod()["plugin"], false);
    EXPECT_EQ(g.status_reads.load(), 2);
    EXPECT_TRUE(g.running());
    EXPECT_EQ(process_scans.load(), 1);

    // poll replaces all three.
    fs::rename(root() / "moved", game());
    g.poll();
    EXPECT_EQ(g.location().dir, game());
    EXPECT_EQ(g.mod()["plugin"], true);
    EXPECT_FALSE(g.running());
    EXPECT_EQ(process_scans.load(), 2);

    // A poll whose status read throws: the new location is kept, the old status and process id.
    processes = {{78, "Playrooms.exe"}};
    fs::rename(game(), root() / "moved");
    g.fail_status = true;
    EXPECT_THROW(g.poll(), std::runtime_error);
    EXPECT_EQ(g.location().dir, std::nullopt);
    EXPECT_EQ(g.mod()["plugin"], true);
    EXPECT_FALSE(g.running());
    EXPECT_EQ(process_scans.load(), 2);

    // A first fill that throws leaves the cache empty: the next read tries again.
    g.refresh();
    EXPECT_THROW(g.mod(), std::runtime_error);
    g.fail_status = false;
    EXPECT_EQ(g.mod()["plugin"], false);
}

TEST_F(GameTest, TheConfiguredFolderIsTakenOnlyWhenTheOwnerSaysSo) {
    write_file(root() / "Own" / "Playrooms.exe", "MZ");
    PlayroomsGame g(cfg, places());
    EXPECT_EQ(g.location().dir, game());
    // Changed by its owner: seen after a refresh, which takes the configuration again.
    cfg["playrooms"]["game_dir"] = (root() / "Own").string();
    g.poll();
    EXPECT_EQ(g.location().dir, game());
    g.refresh();
    EXPECT_EQ(g.location().dir, root() / "Own");
}

TEST_F(GameTest, Launch) {
    const std::string not_found =
        "Playrooms was not found in your Steam libraries. Install it through Steam (or set its folder on "
        "the Gameplay page).";
    const std::string mod_missing =
        "The Velmora mod is not installed in Playrooms yet. Click Install / update mod on the Gameplay page first.";
    const std::string refused =
        "Steam could not start Playrooms (the link opener ended with code 3). Is Steam installed and signed "
        "in?";
    const struct Row {
        const char* what;
        bool running;        // the cached process id is not 0
        bool found;          // Steam knows the game
        const char* plugin;  // the installed plugin's bytes; "" none
        const char* opener;  // the opener's tail
        std::string answer;
        const char* plugin_after;  // "" none
        bool opened;
        bool starting;
    } rows[] = {
        {"running", true, true, "plugin v1", "exit 0\n", "Playrooms is already running.", "plugin v1", false,
         false},
        {"not found", false, false, "", "exit 0\n", not_found, "", false, false},
        {"no plugin", false, true, "", "exit 0\n", mod_missing, "", false, false},
        {"refused", false, true, "plugin v2", "exit 3\n", refused, "plugin v2", true, false},
        {"handed over", false, true, "plugin v1", "exit 0\n", "", "plugin v2", true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove_all(game());
        fs::remove(opened());
        if (row.found) write_file(game() / "Playrooms.exe", "MZ");
        if (*row.plugin) install(row.plugin);
        processes.clear();
        if (row.running) processes = {{77, "Playrooms.exe"}};
        PlayroomsGame g(cfg, places(opener(row.opener)));
        g.poll();
        processes.clear();  // the cache still says what the poll saw
        LogLines log("playrooms");
        EXPECT_EQ(g.launch(), row.answer);
        EXPECT_EQ(fs::exists(plugin()) ? read_file(plugin()) : "", row.plugin_after);
        EXPECT_EQ(fs::exists(opened()), row.opened);
        if (row.opened) {
            EXPECT_EQ(read_file(opened()), "steam://rungameid/5037510");
        }
        EXPECT_EQ(g.status(), row.starting ? "starting" : "not running");
        if (row.starting) {
            // After the silent update.
            EXPECT_EQ(log.lines(),
                      (std::vector<std::string>{"Velmora mod in Playrooms updated to this app's version",
                                                "Starting Playrooms through Steam (app 5037510)"}));
        } else {
            EXPECT_THAT(log.lines(), ::testing::Not(::testing::Contains(::testing::HasSubstr("Starting"))));
        }
        // launch changes no cache.
        EXPECT_EQ(g.running(), row.running);
    }
}

TEST_F(GameTest, StartNeverStartsTheGameAndBringsAnOldPluginUpToDate) {
    install("plugin v1");
    PlayroomsGame found(cfg, places(opener("exit 0\n")));
    EXPECT_EQ(found.start(), "Playrooms: start the game from the Dashboard (Launch game)");
    EXPECT_EQ(read_file(plugin()), "plugin v2");
    EXPECT_FALSE(fs::exists(opened()));
    EXPECT_EQ(found.status(), "not running");

    fs::remove_all(steam());
    PlayroomsGame missing(cfg, places(opener("exit 0\n")));
    EXPECT_EQ(missing.start(), "Playrooms: start the game from the Dashboard (Launch game)");
    EXPECT_EQ(missing.location(), (playrooms::GameLocation{}));

    // The program never stops the game: every wait answers at once.
    EXPECT_TRUE(missing.wait_stopped(90));
    EXPECT_TRUE(missing.wait_stopped());
    EXPECT_TRUE(missing.stop_and_wait(120));
    missing.stop_via_stdin();
    EXPECT_TRUE(missing.props().empty());
}

// The window's probe, the summary's reads and the polls on their own threads at once: every
// answer is one whole record (ThreadSanitizer checks the rest in a local build).
TEST_F(GameTest, ReadersOnOtherThreadsSeeWholeRecords) {
    install("plugin v2");
    processes = {{77, "Playrooms.exe"}};
    PlayroomsGame g(cfg, places());
    std::atomic<bool> stop{false};
    std::atomic<int> probes{0}, reads{0};
    std::thread probe([&] {
        while (!stop) {
            EXPECT_TRUE(g.running());
            ++probes;
        }
    });
    std::thread summary([&] {
        while (!stop) {
            const auto loc = g.location();
            EXPECT_EQ(loc.dir, game());
            EXPECT_EQ(loc.build, "26547504");
            EXPECT_EQ(g.mod()["plugin"], true);
            ++reads;
        }
    });
    for (int i = 0; i < 50; ++i) {
        g.poll();
        if (i % 10 == 0) g.refresh();
    }
    while (probes < 100 || reads < 100) std::this_thread::yield();
    stop = true;
    probe.join();
    summary.join();
}

}  // namespace
}  // namespace ostrel::testing
