// The Gameplay page's ops against the real Backend and MockPaperServer: the limits' live apply
// (with and without a controller, the trim only when the chat-mob limit went down) and the gameplay
// switches (saved and sent, saved but not sent, not saved).

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "bridge_fixture.hpp"
#include "ostrel/bridge/backend.hpp"
#include "ostrel/bridge/backend_async.hpp"
#include "ostrel/controller/app.hpp"
#include "ostrel/mobs/mobmanager.hpp"
#include "ostrel/ops/gameplay.hpp"
#include "ostrel/util/json.hpp"

namespace ostrel::testing {
namespace {

using log::Level;
using Changes = std::vector<std::string>;

class GameplayOpsTest : public BridgeTest {
protected:
    std::size_t chat_mobs(Backend& b) {
        return b.call([&b] { return b.app()->mobs().regular().size(); }, 10.0);
    }
    void spawn(Backend& b, const std::vector<std::string>& mobs) {
        for (const auto& m : mobs) {
            Future<bool> f = b.call(jobs::coro_job<bool>("test.spawn", [m](Backend& bb) -> Awaitable<bool> {
                co_return co_await bb.app()->mobs().spawn_regular(m, "Streamer");
            }));
            ASSERT_TRUE(f.wait_for(10.0)) << m;
        }
    }
    Json file_json() const { return Json::parse(read_file(root() / "config.json")); }
    bool app_logged(const std::string& message) const {
        for (const auto& r : cap.records())
            if (r.name == "app" && r.message() == message) return true;
        return false;
    }
};

TEST_F(GameplayOpsTest, LimitsApplyWithAControllerTrimsOnlyWhenTheLimitWentDown) {
    Backend& b = start({.start_server = false});
    ASSERT_TRUE(b.has_controller()) << b.error().value_or("");
    spawn(b, {"pig", "cow", "sheep", "chicken", "rabbit"});
    ASSERT_EQ(chat_mobs(b), 5u);

    EXPECT_EQ(b.call(ops::gameplay::apply_limits(Json{{"max_active", 80}, {"window_s", 2.5}})).wait_for(10.0),
              (Changes{"Maximum chat mobs 60 -> 80", "Spawn interval 1.0 -> 2.5"}));
    EXPECT_EQ((*b.config())["mobs"]["max_active"], 80) << "republished";
    EXPECT_EQ(b.call([&b] { return b.app()->mobs().max_active(); }, 10.0), 80);
    EXPECT_EQ(b.call(ops::gameplay::apply_limits(Json{{"max_active", 80}})).wait_for(10.0), Changes{});
    EXPECT_EQ(chat_mobs(b), 5u) << "a raised limit removes nobody";
    EXPECT_EQ(server.world().entities().size(), 5u);

    EXPECT_EQ(b.call(ops::gameplay::apply_limits(Json{{"max_active", 2}})).wait_for(10.0),
              Changes{"Maximum chat mobs 80 -> 2"});
    // Never waited for by the op: the mock's world shows when the surplus is gone, oldest first.
    auto alive = [&](const std::string& type) {
        std::size_t n = 0;
        for (const auto& e : server.world().entities()) n += e.type == "minecraft:" + type;
        return n;
    };
    EXPECT_TRUE(eventually([&] { return alive("pig") + alive("cow") + alive("sheep") == 0; }));
    EXPECT_EQ(alive("chicken") + alive("rabbit"), 2u);
    // The manager drops each mob from its table after the kill's reply, a moment after the world.
    EXPECT_TRUE(eventually([&] { return chat_mobs(b) == 2u; })) << chat_mobs(b);
    EXPECT_EQ(b.call([&b] { return b.app()->mobs().regular().front().mob; }, 10.0), "chicken");
}

TEST_F(GameplayOpsTest, LimitsApplyWithoutAControllerChangesTheConfigurationOnly) {
    cfg["minecraft"]["rcon_host"] = "192.168.1.10";  // a start-up that fails: no controller
    Backend& b = start({.start_server = false});
    ASSERT_FALSE(b.has_controller());
    EXPECT_EQ(b.call(ops::gameplay::apply_limits(Json{{"max_active", 40}})).wait_for(10.0),
              Changes{"Maximum chat mobs 60 -> 40"});
    EXPECT_EQ((*b.config())["mobs"]["max_active"], 40);
    bridge = nullptr;
}

TEST_F(GameplayOpsTest, SwitchWithoutAController) {
    cfg["minecraft"]["rcon_host"] = "192.168.1.10";
    Backend& b = start({.start_server = false});
    ASSERT_FALSE(b.has_controller());
    const Json before = file_json();

    auto r = b.call(ops::gameplay::set("bright_end", true)).wait_for(10.0);
    EXPECT_EQ(r.save_error, "");
    EXPECT_EQ(r.send_error, "");
    const std::string text = read_file(root() / "config.json");
    Json expect = before;
    expect["gameplay"]["bright_end"] = true;
    EXPECT_EQ(Json::parse(text), expect) << "every other value unchanged";
    EXPECT_EQ(text, dump_indented(expect, 2)) << "the section writer: indent 2, escaped, no final line break";
    EXPECT_EQ((*b.config())["gameplay"]["bright_end"], true);

    // A save that fails leaves the engine and the published configuration on the saved value.
    std::filesystem::create_directories(root() / "config.tmp");
    r = b.call(ops::gameplay::set("mining_brightness", true)).wait_for(10.0);
    EXPECT_NE(r.save_error, "");
    EXPECT_EQ(r.send_error, "");
    EXPECT_EQ(read_file(root() / "config.json"), text);
    EXPECT_FALSE((*b.config())["gameplay"].value("mining_brightness", false));
    EXPECT_FALSE(b.call([&b] { return b.cfg()["gameplay"].value("mining_brightness", false); }, 10.0));
    bridge = nullptr;
}

TEST_F(GameplayOpsTest, SwitchWithAControllerSavesThenSends) {
    Backend& b = start({.start_server = false});
    ASSERT_TRUE(b.has_controller()) << b.error().value_or("");

    auto r = b.call(ops::gameplay::set("mining_brightness", true)).wait_for(10.0);
    EXPECT_EQ(r.save_error, "");
    EXPECT_EQ(r.send_error, "");
    EXPECT_TRUE(
        app_logged("Mining Brightness ON: Night Vision in the Overworld (not in the Nether or the End)"));
    EXPECT_EQ(file_json()["gameplay"]["mining_brightness"], true);
    EXPECT_EQ((*b.config())["gameplay"]["mining_brightness"], true);

    // The gateway still counts the server online, the connection ends under the send: saved, the
    // send failed. (Ended at the command itself: a server taken offline first could be noticed by
    // the gateway before the switch is sent.)
    ASSERT_TRUE(b.call([&b] { return b.app()->mc().online(); }, 10.0));
    server.lose_reply("ttbright Streamer end ", MockPaperServer::Lost::cut_before_run);
    r = b.call(ops::gameplay::set("bright_end", true)).wait_for(30.0);
    EXPECT_EQ(r.save_error, "");
    EXPECT_NE(r.send_error, "");
    EXPECT_EQ(file_json()["gameplay"]["bright_end"], true);
    EXPECT_EQ((*b.config())["gameplay"]["bright_end"], true);

    // Once the gateway knows the server is gone, nothing is sent and nothing failed. (Back online
    // first: the lost reply's own offline must not be taken for the server's.)
    auto online = [&b] { return b.call([&b] { return b.app()->mc().online(); }, 10.0); };
    ASSERT_TRUE(eventually(online));
    server.set_online(false);
    ASSERT_TRUE(eventually([&] { return !online(); }));
    r = b.call(ops::gameplay::set("god_pickaxe_3x3", false)).wait_for(30.0);
    EXPECT_EQ(r.save_error, "");
    EXPECT_EQ(r.send_error, "");
    EXPECT_EQ(file_json()["gameplay"]["god_pickaxe_3x3"], false);
    server.set_online(true);
}

}  // namespace
}  // namespace ostrel::testing
