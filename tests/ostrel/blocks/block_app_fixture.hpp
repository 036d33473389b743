#pragma once

// The Block Destruction controller against the simulated game server: Survival's AppTest (real
// RCON, manual clock, temporary ROOT) with the mode's configuration, the player "Alex" and a
// BlockApp whose narrator is a recorder.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "../controller/app_fixture.hpp"
#include "ostrel/blocks/app.hpp"
#include "ostrel/config/modes/blocks.hpp"
#include "ostrel/sim/mock_blocks.hpp"
#include "ostrel/sim/mock_survival.hpp"

namespace ostrel::testing {

inline constexpr const char* ALEX = "Alex";

class BlockAppTest : public AppTest {
public:
    void SetUp() override {
        mock_survival::install_survival_handlers(server);
        mock_blocks::install_blocks_handlers(server);
        AppTest::SetUp();
        server.world().remove_player(PLAYER);
        server.world().add_player(ALEX);
        cfg = blocks::default_config(cfg);
        state = root() / "state" / "blocks";
        std::filesystem::create_directories(state);
    }

    // `live` false counts TikTok as connected, which releases the countdown.
    blocks::BlockApp& make_block_app(bool live = true) {
        auto made =
            std::make_unique<blocks::BlockApp>(ctx.get_executor(), cfg, *mc, state, live, false, clock);
        made->set_narrator(
            [this](const std::string& name, double volume, const std::filesystem::path& folder) {
                spoken.push_back(name);
                spoken_volume = volume;
                spoken_folder = folder;
            });
        bapp = &install_app(std::move(made));
        return *bapp;
    }

    // Connected as start() would, without the loops.
    blocks::BlockApp& connected_block_app(bool live = true) {
        blocks::BlockApp& b = make_block_app(live);
        EXPECT_TRUE(run(mc->try_connect()));
        run(mc->setup());
        run(mc->resolve_player(""));
        return b;
    }

    Json& section() { return cfg["blocks"]; }

    std::vector<std::string> commands_with(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& c : server.commands())
            if (c.rfind(prefix, 0) == 0) out.push_back(c);
        return out;
    }

    std::filesystem::path state;
    blocks::BlockApp* bapp = nullptr;
    std::vector<std::string> spoken;
    double spoken_volume = -1;
    std::filesystem::path spoken_folder;
};

}  // namespace ostrel::testing
