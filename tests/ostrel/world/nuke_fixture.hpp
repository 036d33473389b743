#pragma once

// A Nuke on a real gateway to a fresh simulated server (the player "Streamer" online, the nuke
// family installed), ROOT and its state folder in a temporary folder and its pauses recorded.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "gateway_fixture.hpp"
#include "ostrel/sim/mock_nuke.hpp"
#include "ostrel/sim/mock_survival.hpp"
#include "ostrel/util/paths.hpp"
#include "ostrel/world/nuke.hpp"
#include "recording_clock.hpp"
#include "temp_root.hpp"

namespace ostrel::testing {

class NukeTest : public GatewayTest {
protected:
    void SetUp() override {
        mock_nuke::install_nuke_handlers(server);
        mock_survival::install_survival_handlers(server);
        GatewayTest::SetUp();
        set_root_for_tests(root());  // the old plugin's line looks for the program's plugin file
        nuke = std::make_unique<nuke::Nuke>(*mc, state(), rec);
    }
    void TearDown() override { nuke.reset(); }

    const std::filesystem::path& root() const { return dir.path(); }
    std::filesystem::path state() const { return dir.path() / "state"; }
    std::filesystem::path restore_file() const { return state() / "nuke_restore.json"; }
    std::filesystem::path feedback_file() const { return state() / "nuke_feedback.json"; }

    void write_restore(const std::string& text) {
        std::filesystem::create_directories(state());
        write_file(restore_file(), text);
    }

    void set_player(const std::string& mode, const std::string& dim = "minecraft:overworld") {
        server.world().with([&](MockWorldState& w) {
            MockPlayer* p = w.find_player("Streamer");
            p->game_mode = mode;
            p->dimension = dim;
        });
    }

    MockPlayer player() { return *server.world().player("Streamer"); }

    TempDir dir;
    RecordingClock rec{clock};
    std::unique_ptr<nuke::Nuke> nuke;
};

}  // namespace ostrel::testing
