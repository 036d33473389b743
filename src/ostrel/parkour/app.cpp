#include "ostrel/parkour/app.hpp"

#include <nlohmann/json.hpp>

#include "ostrel/parkour/maps.hpp"
#include "ostrel/parkour/setup.hpp"
#include "ostrel/util/log.hpp"

namespace ostrel::parkour {

namespace {

// What the streamer's controls answer until the mode's run controls exist in this build.
constexpr const char* NOT_YET = "This control is not available yet in this version.";

}  // namespace

ParkourApp::ParkourApp(Executor loop, Json& cfg, Minecraft& mc, std::filesystem::path state_dir, bool live,
                       Clock& clock)
    : App(std::move(loop), cfg, mc, std::move(state_dir), live, false, clock),
      map_id(map_of(cfg)),
      map_name(map_info(map_id).name),
      run_file(parkour::run_file(gifts().state_dir, map_id)) {
    _load_run();
    levels = LEVELS;
    reset = run.reset;
    if (run.queued > 0) {
        logger().warning(
            "%d RESET(s) queued by an older version were dropped (only one countdown at a time now)",
            static_cast<long long>(run.queued));
        run.queued = 0;
        save_run();
    }
}

const Json& ParkourApp::pk() const { return cfg().at("parkour"); }

void ParkourApp::_load_run() { run = load_run(run_file, App::clock().wall()); }

void ParkourApp::save_run() { parkour::save_run(run_file, run, reset); }

Awaitable<std::string> ParkourApp::new_run() { co_return NOT_YET; }
Awaitable<std::string> ParkourApp::set_level(int) { co_return NOT_YET; }
Awaitable<std::string> ParkourApp::unstuck(std::string) { co_return NOT_YET; }
Awaitable<void> ParkourApp::push_safety() { co_return; }
Awaitable<void> ParkourApp::push_victory() { co_return; }
Awaitable<std::string> ParkourApp::test_celebration() { co_return NOT_YET; }
void ParkourApp::cancel_reset() {}

}  // namespace ostrel::parkour
