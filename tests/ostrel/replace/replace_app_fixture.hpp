#pragma once

// The Chunk Replacement controller against the simulated game server: Survival's AppTest (real
// RCON, manual clock, temporary ROOT, player "Streamer") with the mode's configuration, its state
// folder and a ReplaceApp whose narrator is a recorder.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "../controller/app_fixture.hpp"
#include "ostrel/config/modes/replace.hpp"
#include "ostrel/replace/app.hpp"
#include "ostrel/sim/mock_blocks.hpp"
#include "ostrel/sim/mock_survival.hpp"

namespace ostrel::testing {

class ReplaceAppTest : public AppTest {
public:
    void SetUp() override {
        AppTest::SetUp();
        mock_survival::install_survival_handlers(server);
        mock_blocks::install_blocks_handlers(server);  // the player's place ("ttblocks chunk")
        cfg = replace::default_config(cfg);
        state = root() / "state" / "replace";
        std::filesystem::create_directories(state);
    }

    // `live` false counts TikTok as connected, which releases the countdown.
    replace::ReplaceApp& make_replace_app(bool live = true, bool world_pool = false) {
        auto made = std::make_unique<replace::ReplaceApp>(ctx.get_executor(), cfg, *mc, state, live,
                                                          world_pool, clock);
        made->set_narrator([this](const std::string& name, double, const std::filesystem::path&) {
            spoken.push_back(name);
        });
        rapp = &install_app(std::move(made));
        return *rapp;
    }

    // Connected as start() would, without the loops.
    replace::ReplaceApp& connected_replace_app(bool live = true, bool world_pool = false) {
        replace::ReplaceApp& r = make_replace_app(live, world_pool);
        EXPECT_TRUE(run(mc->try_connect()));
        run(mc->setup());
        run(mc->resolve_player(""));
        return r;
    }

    Json& section() { return cfg["replace"]; }

    std::vector<std::string> commands_with(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& c : server.commands())
            if (c.rfind(prefix, 0) == 0) out.push_back(c);
        return out;
    }

    // Commands beginning with `prefix` are carried out and recorded, but the connection closes
    // instead of answering, also on the client's one resend.
    void drop_replies(const std::string& prefix) {
        server.on_prefix(prefix, [this](const std::string&, MockWorldState&) {
            server.drop_next_reply();
            return std::string();
        });
    }

    template <class F>
    auto world(F&& f) {
        return server.world().with(std::forward<F>(f));
    }

    std::filesystem::path state;
    replace::ReplaceApp* rapp = nullptr;
    std::vector<std::string> spoken;
};

}  // namespace ostrel::testing
