// "parkour.save_settings" against the real bridge in the mode "parkour" (the test registry runs
// its loop without a controller): saved and republished, a failed save changing nothing, the claim
// against a save its caller gave up on.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "bridge_fixture.hpp"
#include "ostrel/bridge/backend.hpp"
#include "ostrel/config/modes.hpp"
#include "ostrel/ops/parkour.hpp"
#include "ostrel/ops/save_claim.hpp"

namespace ostrel::testing {
namespace {

namespace fs = std::filesystem;

class ParkourSettingsOpTest : public BridgeTest {
protected:
    Backend& start_parkour() {
        cfg = modes::load("parkour", root() / "config.json");
        // Without its server folder the start-up fails instead of waiting for it.
        registry->set_folder_wait("parkour", "");
        BackendOptions o;
        o.mode = "parkour";
        o.start_server = false;
        return start(o);
    }

    static std::string save(Backend& b, Json values, std::shared_ptr<ops::SaveClaim> claim = nullptr) {
        return b.call(ops::parkour::save_settings(std::move(values), std::move(claim))).wait_for(20.0);
    }

    fs::path file() const { return root() / "config_parkour.json"; }
    Json on_disk() const { return parse_json(read_file(file())); }
};

TEST_F(ParkourSettingsOpTest, SavedValuesReachTheFileAndThePublishedConfiguration) {
    Backend& b = start_parkour();
    EXPECT_EQ(save(b, {{"reset_seconds", 90}}), "saved");
    EXPECT_EQ((*b.config())["parkour"]["reset_seconds"], 90);
    EXPECT_EQ(on_disk()["parkour"]["reset_seconds"], 90);
}

TEST_F(ParkourSettingsOpTest, AFailedSaveChangesNothingAndPublishesNothing) {
    Backend& b = start_parkour();
    fs::create_directory(root() / "config_parkour.tmp");
    const std::string before = read_file(file());
    const auto published = b.config();
    const std::string answer = save(b, {{"reset_seconds", 90}});
    EXPECT_NE(answer.find("config_parkour.tmp"), std::string::npos) << answer;
    EXPECT_EQ(b.config(), published);  // the very same copy: nothing republished
    EXPECT_EQ(read_file(file()), before);
}

TEST_F(ParkourSettingsOpTest, AnAbandonedSaveIsNeverWritten) {
    Backend& b = start_parkour();
    const std::string before = read_file(file());
    const auto published = b.config();
    auto claim = std::make_shared<ops::SaveClaim>();
    ASSERT_TRUE(claim->abandon());
    EXPECT_EQ(save(b, {{"reset_seconds", 90}}, claim), "abandoned");
    EXPECT_EQ(read_file(file()), before);
    EXPECT_EQ(*b.config(), *published);
}

TEST_F(ParkourSettingsOpTest, OtherModesHaveNoSectionToSaveInto) {
    BackendOptions o;
    o.mode = "survival";
    o.start_server = false;
    Backend& b = start(o);
    const std::string before = read_file(root() / "config.json");
    EXPECT_EQ(save(b, {{"reset_seconds", 90}}), "The parkour settings cannot be saved in this mode.");
    EXPECT_EQ(read_file(root() / "config.json"), before);
    EXPECT_FALSE(b.config()->contains("parkour"));
}

}  // namespace
}  // namespace ostrel::testing
