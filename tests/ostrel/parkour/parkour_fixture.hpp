#pragma once

// The Parkour controller against the simulated game server: MockPaperServer with the parkour
// plugin, the game's "title" and "bossbar" commands and the player "Steve" online, a real gateway
// to it, the Parkour (or Dropper) configuration made by the mode's own loader in a temporary ROOT,
// and the loop on a manual clock (LoopTest).

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "log_lines.hpp"
#include "loop_fixture.hpp"
#include "ostrel/config/config.hpp"
#include "ostrel/config/modes/parkour.hpp"
#include "ostrel/parkour/app.hpp"
#include "ostrel/sim/mock_parkour.hpp"
#include "ostrel/sim/mock_survival.hpp"

namespace ostrel::testing {

inline constexpr const char* STEVE = "Steve";

class ParkourTest : public LoopTest {
public:
    void SetUp() override {
        LoopTest::SetUp();
        plugin = mock_parkour::install_parkour_handlers(server);
        mock_survival::install_survival_handlers(server);
        server.world().add_player(STEVE);
        std::filesystem::copy_file(std::filesystem::path(OSTREL_SOURCE_DIR) / "assets" / "config.json",
                                   root() / "config.json");
        cfg = parkour::default_config(load_config(root() / "config.json"));
    }

    void TearDown() override {
        app.reset();
        mc.reset();
    }

    // The Dropper's configuration: the Parkour one with a Dropper map selected.
    void use_dropper(const std::string& map = "dropper") {
        cfg["parkour"]["map"] = map;
        dropper = true;
    }
    std::filesystem::path state_dir() const { return root() / "state" / (dropper ? "dropper" : "parkour"); }

    parkour::ParkourApp& make_app() {
        app = std::make_unique<parkour::ParkourApp>(ctx.get_executor(), cfg, *mc, state_dir(), false, clock);
        return *app;
    }

    // The app with the gateway connected and the target player resolved, as its start would.
    parkour::ParkourApp& connected_app() {
        parkour::ParkourApp& a = make_app();
        EXPECT_TRUE(run(mc->try_connect()));
        run(mc->resolve_player(""));
        return a;
    }

    // The commands the server received since the last call.
    std::vector<std::string> take_commands() {
        auto out = server.commands();
        server.clear_commands();
        return out;
    }

    template <class F>
    auto with_plugin(F&& fn) {
        return plugin->with(std::forward<F>(fn));
    }

    LogLines log{"parkour", true};
    std::shared_ptr<mock_parkour::ParkourPlugin> plugin;
    Json cfg;
    bool dropper = false;
    std::unique_ptr<parkour::ParkourApp> app;
};

}  // namespace ostrel::testing
