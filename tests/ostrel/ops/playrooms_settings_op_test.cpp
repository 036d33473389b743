// "playrooms.save_settings" and "playrooms.save_follow" against the real bridge in the mode
// "playrooms" (the test registry has no controller for it: the loop runs after a start-up that found
// none): saved and republished, a failed save changing nothing, the claim against an abandoned save.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "bridge_fixture.hpp"
#include "ostrel/bridge/backend.hpp"
#include "ostrel/config/modes.hpp"
#include "ostrel/ops/playrooms.hpp"

namespace ostrel::testing {
namespace {

namespace fs = std::filesystem;

class PlayroomsSettingsOpTest : public BridgeTest {
protected:
    Backend& start_playrooms() {
        cfg = modes::load("playrooms", root() / "config.json");
        BackendOptions o;
        o.mode = "playrooms";
        o.start_server = false;
        return start(o);
    }
    static std::string wait(Future<std::string> f) { return f.wait_for(20.0); }
    fs::path file() const { return root() / "config_playrooms.json"; }
    Json on_disk() const { return parse_json(read_file(file())); }
};

TEST_F(PlayroomsSettingsOpTest, SavesReachTheFileAndThePublishedConfiguration) {
    Backend& b = start_playrooms();
    EXPECT_EQ(wait(b.call(ops::playrooms::save_settings({{"monsters", false}, {"counter_scale", 120}}))),
              "saved");
    EXPECT_EQ((*b.config())["playrooms"]["monsters"], false);
    EXPECT_EQ((*b.config())["playrooms"]["counter_scale"], 120);
    EXPECT_EQ(on_disk()["playrooms"]["monsters"], false);
    EXPECT_EQ(on_disk()["playrooms"]["counter_scale"], 120);

    EXPECT_EQ(wait(b.call(ops::playrooms::save_follow("pr_add_balls", 1000))), "saved");
    const Json follow = {{"action", "pr_add_balls"}, {"qty", 1000}};
    EXPECT_EQ((*b.config())["follow"], follow);
    EXPECT_EQ(on_disk()["follow"], follow);

    // A write that fails (a folder where the temporary file goes) changes neither side.
    fs::create_directory(root() / "config_playrooms.tmp");
    const std::string before = read_file(file());
    const auto published = b.config();
    const std::string answer = wait(b.call(ops::playrooms::save_settings({{"monsters", true}})));
    EXPECT_NE(answer.find("config_playrooms.tmp"), std::string::npos) << answer;
    EXPECT_NE(wait(b.call(ops::playrooms::save_follow("", 5))), "saved");
    EXPECT_EQ(read_file(file()), before);
    EXPECT_EQ(*b.config(), *published);
    fs::remove(root() / "config_playrooms.tmp");

    // Abandoned by the window before the loop reached it: never written.
    auto claim = std::make_shared<ops::SaveClaim>();
    ASSERT_TRUE(claim->abandon());
    EXPECT_EQ(wait(b.call(ops::playrooms::save_settings({{"monsters", true}}, claim))), "abandoned");
    EXPECT_EQ(read_file(file()), before);
    EXPECT_EQ(*b.config(), *published);
}

}  // namespace
}  // namespace ostrel::testing
