// "horror.save_settings" against the real bridge in the mode "horror" without a controller (the
// Gameplay page also saves after a failed start-up): the file, the engine's configuration as a job
// on the loop reads it afterwards and the published view; a failed save and an abandoned one
// changing nothing.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "bridge_fixture.hpp"
#include "ostrel/bridge/backend.hpp"
#include "ostrel/bridge/mode_table.hpp"
#include "ostrel/config/modes.hpp"
#include "ostrel/ops/horror.hpp"
#include "ostrel/ops/save_claim.hpp"

namespace ostrel::testing {
namespace {

namespace fs = std::filesystem;

class HorrorSettingsOpTest : public BridgeTest {
protected:
    // Loaded as the program loads the mode; no controller and no game, whatever this build offers.
    Backend& start_horror() {
        cfg = modes::load("horror", root() / "config.json");
        registry->set_server(
            "horror", [](const Json&) { return unavailable_server("horror"); }, false);
        registry->set_controller("horror", {});
        BackendOptions o;
        o.mode = "horror";
        o.start_server = false;
        return start(o);
    }
    static std::string save(Backend& b, Json values, std::shared_ptr<ops::SaveClaim> claim = nullptr) {
        return b.call(ops::horror::save_settings(std::move(values), std::move(claim))).wait_for(20.0);
    }
    // The engine's own configuration, read on the loop as the controller would.
    static Json engine_horror(Backend& b) {
        return b.call([&b] { return b.cfg()["horror"]; }, 10.0);
    }
    fs::path file() const { return root() / "config_horror.json"; }
    Json on_disk() const { return parse_json(read_file(file())); }
};

TEST_F(HorrorSettingsOpTest, SavedValuesReachTheFileTheEngineAndThePublishedView) {
    Backend& b = start_horror();
    EXPECT_EQ(save(b, {{"auto_launch", true}}), "saved");
    EXPECT_EQ(on_disk()["horror"]["auto_launch"], true);
    EXPECT_EQ(engine_horror(b)["auto_launch"], true);
    EXPECT_EQ((*b.config())["horror"]["auto_launch"], true);

    EXPECT_EQ(save(b, {{"reset_seconds", 45}, {"punch_force", 1.25}}), "saved");
    const Json h = engine_horror(b);
    EXPECT_EQ(h["reset_seconds"], 45);
    EXPECT_EQ(h["punch_force"], 1.25);
    EXPECT_EQ(h["auto_launch"], true);
    EXPECT_EQ(on_disk()["horror"]["punch_force"], 1.25);
}

TEST_F(HorrorSettingsOpTest, AFailedOrAbandonedSaveChangesNothing) {
    Backend& b = start_horror();
    const std::string before = read_file(file());
    const auto published = b.config();
    const Json engine = engine_horror(b);

    write_file(file(), "{\"horror\": ");
    const std::string answer = save(b, {{"punch_force", 2.0}});
    EXPECT_NE(answer.find("line 1 column"), std::string::npos) << answer;
    EXPECT_EQ(read_file(file()), "{\"horror\": ");
    write_file(file(), before);

    auto claim = std::make_shared<ops::SaveClaim>();
    ASSERT_TRUE(claim->abandon());
    EXPECT_EQ(save(b, {{"punch_force", 2.0}}, claim), "abandoned");

    EXPECT_EQ(read_file(file()), before);
    EXPECT_EQ(*b.config(), *published);
    EXPECT_EQ(engine_horror(b), engine);
}

}  // namespace
}  // namespace ostrel::testing
