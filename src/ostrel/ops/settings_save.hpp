#pragma once

// The outside-game and Parkour modes' settings saves share one shape: under the engine's settings
// lock (two saves land in the order the window handed them over), a save the window still claims
// finds its file on the loop, writes it on the worker pool, then, back on the loop, merges the
// same values into the engine's configuration and publishes it. The file goes first, so a failed
// write leaves the configuration the controller reads as it was.
//
//   return settings_save("horror.save_settings", claim, {locate, write, merge});
//   // answers "saved", "abandoned" (the window gave the save up) or the failure's text

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "ostrel/bridge/job.hpp"
#include "ostrel/ops/save_claim.hpp"
#include "ostrel/util/json.hpp"

namespace ostrel::ops {

struct SettingsSteps {
    // On the loop: the file to write, from the engine's configuration; throws to refuse the save.
    std::function<std::filesystem::path(const Json& cfg)> locate;
    // On the worker pool: writes the values into that file.
    std::function<void(const std::filesystem::path& file)> write;
    // On the loop, after the write: the same values into the engine's configuration.
    std::function<void(Json& cfg)> merge;
};

jobs::Job<std::string> settings_save(std::string name, std::shared_ptr<SaveClaim> claim, SettingsSteps steps);

}  // namespace ostrel::ops
