// The Playrooms pages' settings ops: the file step on the worker pool, the memory step on the loop.

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>

#include "ostrel/config/modes/block_settings.hpp"
#include "ostrel/config/modes/playrooms.hpp"
#include "ostrel/ops/playrooms.hpp"
#include "ostrel/ops/settings_save.hpp"

namespace ostrel::ops::playrooms {

namespace pr = ostrel::playrooms;

jobs::Job<std::string> save_settings(Json values, std::shared_ptr<SaveClaim> claim) {
    auto shared = std::make_shared<const Json>(std::move(values));
    return settings_save("playrooms.save_settings", std::move(claim),
                         {[](const Json& cfg) {
                              pr::check_settings(cfg);
                              return block_settings::config_path(cfg);
                          },
                          [shared](const std::filesystem::path& p) { pr::write_settings(p, *shared); },
                          [shared](Json& cfg) { pr::merge_settings(cfg, *shared); }});
}

jobs::Job<std::string> save_follow(std::string action, std::int64_t qty, std::shared_ptr<SaveClaim> claim) {
    Json value = Json::object();
    value["action"] = std::move(action);
    value["qty"] = qty;
    auto shared = std::make_shared<const Json>(std::move(value));
    // The follow section is written in any mode's file that has one to write into.
    return settings_save("playrooms.save_follow", std::move(claim),
                         {[](const Json& cfg) { return block_settings::config_path(cfg); },
                          [shared](const std::filesystem::path& p) { pr::write_follow(p, *shared); },
                          [shared](Json& cfg) { pr::merge_follow(cfg, *shared); }});
}

}  // namespace ostrel::ops::playrooms
