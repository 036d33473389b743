/*
 * Sets up the controller around the selected map's run file and provides the saving, settings and
 * error logging its other methods use. The live countdown is kept in reset, apart from run, and
 * save_run joins the two in the file.
 */
#include "ostrel/parkour/app.hpp"

#include <cmath>
#include <nlohmann/json.hpp>

#include "ostrel/parkour/maps.hpp"
#include "ostrel/parkour/setup.hpp"
#include "ostrel/util/files.hpp"
#include "ostrel/util/json_access.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/util/pyvalue.hpp"

namespace ostrel::parkour {

ParkourApp::ParkourApp(Executor loop, Json& cfg, Minecraft& mc, std::filesystem::path state_dir, bool live,
                       Clock& clock)
    : App(std::move(loop), cfg, mc, std::move(state_dir), live, false, clock),
      map_id(map_of(cfg)),
      map_name(map_info(map_id).name),
      run_file(parkour::run_file(gifts().state_dir, map_id)),
      run_sync_(std::make_shared<BackgroundSync>(std::vector<std::filesystem::path>{run_file}, "run-sync")) {
    _load_run();
    levels = LEVELS;
    // Must come before any save_run, which writes reset and not run.reset; otherwise the loaded
    // countdown would be lost from the file.
    reset = run.reset;
    if (run.queued > 0) {
        logger().warning(
            "%d RESET(s) queued by an older version were dropped (only one countdown at a time now)",
            static_cast<long long>(run.queued));
        run.queued = 0;
        save_run();
    }
}

// Throws when the configuration has no "parkour" key.
const Json& ParkourApp::pk() const { return cfg().at("parkour"); }

void ParkourApp::_load_run() { run = load_run(run_file, App::clock().wall(), &run_aside_); }

ParkourApp::~ParkourApp() { BackgroundSync::finish(run_sync_); }

void ParkourApp::save_run() {
    parkour::save_run(run_file, run, reset, false, &run_aside_);
    // Marked after the write, so the later flush covers it.
    BackgroundSync::mark(run_sync_);
}

double ParkourApp::number_setting(std::string_view key, double fallback) const {
    const Json& value = json_member(pk(), key);
    // A key present with null is not missing: it goes on to the warning.
    if (value.is_null() && !(pk().is_object() && pk().contains(key))) return fallback;
    if (value.is_number()) {
        const double d = value.get<double>();
        if (std::isfinite(d)) return d;
    }
    // A text would otherwise end the delivery of every gift with a conversion error.
    const std::string shown = py::repr(to_py(value));
    // insert reports whether the pair of key and value is new, so a setting read repeatedly warns
    // once per bad value.
    if (setting_warned_.insert(std::string(key) + "=" + shown).second)
        logger().warning("Parkour setting %s is not a number (%s); %s is used", std::string(key), shown,
                         py::str(py::Value(fallback)));
    return fallback;
}

long long ParkourApp::whole_setting(std::string_view key, long long fallback) const {
    // The limit lies just below the 64-bit maximum of about 9.22e18, which keeps the cast below
    // defined.
    const double d = number_setting(key, static_cast<double>(fallback));
    // Beyond 64 bits no count of arrows or ticks makes sense: the default.
    if (std::fabs(d) >= 9.0e18) return fallback;
    // Cuts toward zero: 2.9 gives 2 and -2.9 gives -2.
    return static_cast<long long>(std::trunc(d));
}

std::string ParkourApp::wanted_player() const {
    const Json& player = json_member(json_member(cfg(), "minecraft"), "player");
    return player.is_string() ? player.get<std::string>() : std::string();
}

void ParkourApp::loop_failed(const char* loop, RepeatGate& gate, const std::exception& e) {
    const std::string text = e.what();
    // The gate is asked with the error's text, so it can tell a repeat from a new failure.
    if (gate.due(text, App::clock().monotonic()))
        logger().error("Parkour %s failed (it goes on): %s", loop, text);
}

}  // namespace ostrel::parkour
