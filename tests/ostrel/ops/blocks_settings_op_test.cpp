// "blocks.save_settings" against the real bridge (in the block modes without a controller: the loop
// after a start-up that found none; in Survival with its controller): saved and republished, a failed save
// changing nothing, the claim against a save its caller gave up on, the refusal outside the block modes, the
// order of two saves, and the loop answering while a file step is held.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "bridge_fixture.hpp"
#include "ostrel/bridge/backend.hpp"
#include "ostrel/config/modes.hpp"
#include "ostrel/ops/blocks.hpp"
#include "ostrel/ops/save_claim.hpp"

namespace ostrel::testing {
namespace {

namespace fs = std::filesystem;

class BlocksSettingsOpTest : public BridgeTest {
protected:
    void TearDown() override {
        ops::blocks::set_file_step_hook_for_tests(nullptr);
        BridgeTest::TearDown();
    }

    // The engine's configuration of `mode` (its file made by the loader). The test registry has
    // no controller for the block modes or Parkour: their loop runs after a failed start-up.
    Backend& start_in(const std::string& mode) {
        if (mode != "survival") cfg = modes::load(mode, root() / "config.json");
        // Without its server folder the start-up fails instead of waiting for it.
        registry->set_folder_wait(mode, "");
        BackendOptions o;
        o.mode = mode;
        o.start_server = false;
        return start(o);
    }

    // Shuts a bridge down before the test starts another one.
    void finish(Backend& b) {
        if (b.has_controller()) {
            EXPECT_TRUE(b.call(ops::engine::shutdown(false)).wait_ready(30.0));
        }
        bridge = nullptr;
    }

    static std::string save(Backend& b, Json values, std::shared_ptr<ops::SaveClaim> claim = nullptr) {
        return b.call(ops::blocks::save_settings(std::move(values), std::move(claim))).wait_for(20.0);
    }

    fs::path file(const std::string& name) const { return root() / name; }
    Json on_disk(const std::string& name) const { return parse_json(read_file(file(name))); }
};

TEST_F(BlocksSettingsOpTest, SavedValuesReachTheFileAndThePublishedConfiguration) {
    struct Row {
        const char* mode;
        const char* file;
    } rows[] = {{"blocks", "config_blocks.json"}, {"replace", "config_replace.json"}};
    for (const auto& r : rows) {
        Backend& b = start_in(r.mode);
        EXPECT_EQ(save(b, {{"area_size", 30}}), "saved") << r.mode;
        EXPECT_EQ((*b.config())[r.mode]["area_size"], 30) << r.mode;
        EXPECT_EQ(on_disk(r.file)[r.mode]["area_size"], 30) << r.mode;
        const char* other = std::string(r.mode) == "blocks" ? "replace" : "blocks";
        EXPECT_FALSE(on_disk(r.file).contains(other)) << r.mode;
        finish(b);
    }
}

TEST_F(BlocksSettingsOpTest, AFailedSaveChangesNothing) {
    Backend& b = start_in("blocks");
    fs::create_directory(file("config_blocks.tmp"));  // the write cannot make its temporary file
    const std::string before = read_file(file("config_blocks.json"));
    const auto published = b.config();
    const std::string answer = save(b, {{"area_size", 30}});
    EXPECT_NE(answer.find("config_blocks.tmp"), std::string::npos) << answer;
    EXPECT_NE(answer, "saved");
    EXPECT_EQ(*b.config(), *published);
    EXPECT_EQ(read_file(file("config_blocks.json")), before);

    // Values the file step refuses before reading anything.
    EXPECT_EQ(save(b, {{"timer", 5}}), "the settings value 'timer' must be a JSON object");
    EXPECT_EQ(*b.config(), *published);
}

TEST_F(BlocksSettingsOpTest, AnAbandonedSaveIsNeverWritten) {
    Backend& b = start_in("blocks");
    const std::string before = read_file(file("config_blocks.json"));
    const auto published = b.config();
    auto claim = std::make_shared<ops::SaveClaim>();
    ASSERT_TRUE(claim->abandon());
    EXPECT_EQ(save(b, {{"area_size", 30}}, claim), "abandoned");
    EXPECT_EQ(read_file(file("config_blocks.json")), before);
    EXPECT_EQ(*b.config(), *published);

    // Claimed by the op first: the caller can no longer give it up.
    auto taken = std::make_shared<ops::SaveClaim>();
    EXPECT_EQ(save(b, {{"area_size", 20}}, taken), "saved");
    EXPECT_FALSE(taken->abandon());
}

TEST_F(BlocksSettingsOpTest, OtherModesAreRefused) {
    struct Row {
        const char* mode;
        const char* file;
    } rows[] = {{"survival", "config.json"}, {"parkour", "config_parkour.json"}};
    for (const auto& r : rows) {
        Backend& b = start_in(r.mode);
        const std::string before = read_file(file(r.file));
        const auto published = b.config();
        EXPECT_EQ(save(b, {{"area_size", 30}}),
                  "The Block Destruction settings cannot be saved in this mode.")
            << r.mode;
        EXPECT_EQ(read_file(file(r.file)), before) << r.mode;
        EXPECT_EQ(*b.config(), *published) << r.mode;
        EXPECT_FALSE(b.config()->contains("blocks")) << r.mode;
        finish(b);
    }
}

TEST_F(BlocksSettingsOpTest, SavesHandedOverBackToBackLandInOrder) {
    Backend& b = start_in("blocks");
    Future<std::string> first = b.call(ops::blocks::save_settings({{"timer", {{"geometry", {10, 20}}}}}));
    Future<std::string> second = b.call(ops::blocks::save_settings({{"timer", {{"geometry", {30, 40}}}}}));
    EXPECT_EQ(first.wait_for(20.0), "saved");
    EXPECT_EQ(second.wait_for(20.0), "saved");
    const Json geometry = Json::array({30, 40});
    EXPECT_EQ(on_disk("config_blocks.json")["blocks"]["timer"]["geometry"], geometry);
    EXPECT_EQ((*b.config())["blocks"]["timer"]["geometry"], geometry);
    EXPECT_EQ((*b.config())["blocks"]["timer"].size(), 18u);
}

TEST_F(BlocksSettingsOpTest, TheLoopAnswersWhileAFileStepRuns) {
    Backend& b = start_in("blocks");
    auto entered = std::make_shared<Gate>();
    auto release = std::make_shared<Gate>();
    ops::blocks::set_file_step_hook_for_tests([entered, release] {
        entered->open();
        release->wait();
    });
    Future<std::string> held = b.call(ops::blocks::save_settings({{"area_size", 20}}));
    entered->wait();

    // The loop is free: a plain job answers, and a second save waits for the lock.
    EXPECT_EQ(b.call([] { return 7; }, 10.0), 7);
    auto given_up = std::make_shared<ops::SaveClaim>();
    Future<std::string> waiting = b.call(ops::blocks::save_settings({{"area_size", 25}}, given_up));
    EXPECT_EQ(b.call([] { return 8; }, 10.0), 8);  // the second save is queued on the lock by now
    EXPECT_TRUE(given_up->abandon());
    EXPECT_FALSE(held.wait_ready(0.0));

    release->open();
    EXPECT_EQ(held.wait_for(20.0), "saved");
    EXPECT_EQ(waiting.wait_for(20.0), "abandoned");
    EXPECT_EQ(on_disk("config_blocks.json")["blocks"]["area_size"], 20);
    EXPECT_EQ((*b.config())["blocks"]["area_size"], 20);
}

}  // namespace
}  // namespace ostrel::testing
