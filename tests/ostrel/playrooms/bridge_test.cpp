/*
 * Checks the files a Playrooms link leaves on disk and the WebSocket handshake a mod must pass.
 * The fixture builds a link over temporary folders; a test starts it, inspects the files or
 * connects a client, and may stop it. The main file and its copy in the game folder appear at the
 * start and go at the stop, so checks of their content have to sit between the two. A subclass
 * whose removal throws plays the part of a copy that is held by another program.
 */
#include "ostrel/playrooms/bridge.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "../link/link_fixture.hpp"
#include "log_lines.hpp"

namespace ostrel::testing {
namespace {

namespace fs = std::filesystem;
using playrooms::PlayroomsBridge;

// Returns the permission bits alone. The struct starts zeroed and the result of stat is not looked
// at, so a missing file gives 0 and fails a comparison with 0600 instead of stopping the test.
unsigned file_mode(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
}

// A link whose removal of the game-folder copy fails.
class StuckCopyBridge : public PlayroomsBridge {
public:
    using PlayroomsBridge::PlayroomsBridge;

protected:
    void remove_copy(const fs::path& copy) override {
        throw fs::filesystem_error("cannot remove", copy,
                                   std::make_error_code(std::errc::device_or_resource_busy));
    }
};

class PlayroomsLinkTest : public LinkTest {
protected:
    // Builds a fresh link on a free port and hands it to keep(), which takes the ownership, so the
    // returned reference must not be deleted. L lets a test put in a subclass with the same
    // constructor.
    template <class L = PlayroomsBridge>
    L& playrooms(std::optional<fs::path> game_dir, bool write_file = true) {
        return keep(std::make_unique<L>(free_port(), std::string(), write_file, std::move(game_dir), clock));
    }
    fs::path main_file() const { return local_app_data() / "Velmora" / "playrooms_bridge.json"; }
    fs::path game_folder() const { return games_.path() / "Playrooms"; }
    fs::path config_folder() const { return game_folder() / "BepInEx" / "config"; }
    fs::path copy_file() const { return config_folder() / "velmora_playrooms_bridge.json"; }

private:
    TempDir games_;
};

TEST_F(PlayroomsLinkTest, TheBridgeFileAndItsCopyInTheGameFolder) {
    struct Case {
        std::string name;
        std::optional<fs::path> game_dir;
        bool with_config = false;  // BepInEx/config exists in the game folder
        bool write_file = true;
        bool copy = false;  // a copy is written
    };
    const std::vector<Case> cases = {
        {"no game folder", std::nullopt},
        {"an empty game folder name", fs::path()},
        {"a game folder without BepInEx/config", game_folder()},
        {"a game folder with BepInEx/config", game_folder(), true, true, true},
        {"write_file false", game_folder(), true, false, false},
    };
    for (const auto& c : cases) {
        // The folders outlive a case, so each round starts from a bare game folder. Otherwise the
        // BepInEx folder of the fourth case would still be there for the fifth.
        fs::remove_all(game_folder());
        fs::create_directories(game_folder());
        if (c.with_config) fs::create_directories(config_folder());
        auto& l = playrooms(c.game_dir, c.write_file);
        // An optional that holds an empty path counts as no folder: the second case passes
        // fs::path() and expects has_value() to be false.
        EXPECT_EQ(l.game_dir().has_value(), c.game_dir && !c.game_dir->empty()) << c.name;
        run(l.start());
        EXPECT_EQ(fs::exists(main_file()), c.write_file) << c.name;
        EXPECT_EQ(fs::exists(copy_file()), c.copy) << c.name;
        EXPECT_EQ(fs::exists(game_folder() / "BepInEx"), c.with_config) << c.name;  // never made
        if (c.write_file) {
            // The text is compared character by character, spaces after the colons included, so
            // another JSON writer with different spacing would fail here.
            EXPECT_EQ(read_file(main_file()), "{\"port\": " + std::to_string(l.port()) + ", \"token\": \"" +
                                                  l.token() + "\", \"pid\": " + std::to_string(::getpid()) +
                                                  "}")
                << c.name;
            EXPECT_EQ(file_mode(main_file()), 0600u) << c.name;
        }
        if (c.copy) {
            EXPECT_EQ(read_file(copy_file()), read_file(main_file())) << c.name;
            EXPECT_EQ(file_mode(copy_file()), 0600u) << c.name;
            // A temporary file left beside the copy would mean that the write was not completed by
            // a rename or a cleanup.
            EXPECT_FALSE(fs::exists(config_folder() / "velmora_playrooms_bridge.tmp")) << c.name;
        }
        stop(l);
        EXPECT_FALSE(fs::exists(main_file())) << c.name;
        EXPECT_FALSE(fs::exists(copy_file())) << c.name;
    }
}

TEST_F(PlayroomsLinkTest, AtTheStopACopyThatIsNotOursStays) {
    fs::create_directories(config_folder());
    struct Case {
        std::string name;
        std::string copy_text;
    };
    // The first text is well-formed and differs from our own copy in its pid, ours plus one. The
    // other two cannot yield a pid at all, and they must be kept as well.
    const std::vector<Case> cases = {
        {"another process's copy",
         "{\"port\": 1, \"token\": \"t\", \"pid\": " + std::to_string(::getpid() + 1) + "}"},
        {"a copy that is no JSON", "{\"port\": 1, "},
        {"a copy that is no object", "[1, 2]"},
    };
    for (const auto& c : cases) {
        auto& l = playrooms(game_folder());
        run(l.start());
        // Written after the start, because the start puts our own copy at this path; the stop then
        // meets the foreign text.
        write_file(copy_file(), c.copy_text);
        stop(l);
        EXPECT_EQ(read_file(copy_file()), c.copy_text) << c.name;
        EXPECT_FALSE(fs::exists(main_file())) << c.name;
    }
    // The copy's folder is looked at again at the stop: gone meanwhile, nothing is touched there.
    auto& l = playrooms(game_folder());
    run(l.start());
    fs::remove_all(game_folder() / "BepInEx");
    stop(l);
    EXPECT_FALSE(fs::exists(game_folder() / "BepInEx"));
    EXPECT_FALSE(fs::exists(main_file()));
}

TEST_F(PlayroomsLinkTest, AFailedRemovalOfTheCopyChangesNothingElse) {
    fs::create_directories(config_folder());
    auto& l = playrooms<StuckCopyBridge>(game_folder());
    run(l.start());
    // Created after the start, so the empty list further down speaks for the stop alone.
    LogLines log("horror", true);
    stop(l);
    EXPECT_TRUE(fs::exists(copy_file()));
    EXPECT_FALSE(fs::exists(main_file()));
    EXPECT_EQ(log.lines(), std::vector<std::string>{});
    WsClient late;
    EXPECT_THROW(late.connect(l.port(), "/playrooms"), std::runtime_error);  // the server closed
}

TEST_F(PlayroomsLinkTest, OnlyThePlayroomsModIsLetIn) {
    LogLines log("horror", true);
    auto& l = playrooms(std::nullopt);
    EXPECT_EQ(l.hello(), Json::object());  // readable before any mod has connected
    run(l.start());
    {
        WsClient murkfall_path;
        try {
            murkfall_path.connect(l.port(), "/murkfall");
            ADD_FAILURE() << "upgraded on /murkfall";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("HTTP 404"), std::string::npos) << e.what();
        }
    }
    {
        WsClient wrong_game;
        wrong_game.connect(l.port(), "/playrooms");
        // The token is right and the game name is wrong, so the name by itself is enough to be
        // closed with 4001.
        wrong_game.hello(l.token(), "murkfall");
        EXPECT_EQ(wrong_game.wait_closed(), 4001);
        EXPECT_EQ(wrong_game.close_reason(), "auth");
    }
    WsClient mod;
    mod.connect(l.port(), "/playrooms");
    mod.hello(l.token(), "playrooms", "n7", "0.9.1", 777);
    const Json welcome = mod.read_json();
    // The link proves that it knows the token too: its answer is computed from the token and the
    // nonce "n7" sent in the hello.
    EXPECT_EQ(welcome["proof"], link::proof(l.token(), "n7"));
    EXPECT_TRUE(soon([&] { return l.connected(); }));
    EXPECT_TRUE(log.has("INFO Playrooms connected (game 0.9.1, pid 777)"));
    EXPECT_EQ(call([&] { return l.hello().value("version", ""); }), "0.9.1");
    mod.close();
    EXPECT_TRUE(soon([&] { return !l.connected(); }));
    EXPECT_TRUE(log.has("WARNING Playrooms disconnected"));
}

}  // namespace
}  // namespace ostrel::testing
