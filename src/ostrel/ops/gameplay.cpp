/*
 * Applies gameplay settings to the engine's configuration, through the controller when there is
 * one and directly otherwise. Both jobs republish the configuration after their change. The limits
 * arrive ready to use, while a switch is also saved here, so it alone needs the way back through
 * Previous and put_back.
 */
#include "ostrel/ops/gameplay.hpp"

#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>

#include "ostrel/bridge/backend.hpp"
#include "ostrel/bridge/backend_async.hpp"
#include "ostrel/config/brightness.hpp"
#include "ostrel/config/limits.hpp"
#include "ostrel/controller/app.hpp"
#include "ostrel/server/rcon.hpp"

namespace ostrel::ops::gameplay {

namespace {

// A missing or non-numeric limit counts as 0, so a new limit of 0 or more is then not seen as
// lowered.
double max_active_of(const Json& cfg) {
    const Json v = limits::read(cfg).value("max_active", Json());
    return v.is_number() ? v.get<double>() : 0.0;
}

// The "gameplay" section and the key's value as they were, to put back after a failed save.
struct Previous {
    bool had_section = false;
    std::optional<Json> value;
};

// Has to run before the save. An empty `value` with `had_section` set means the key was absent,
// which put_back restores by erasing it; a key holding null still counts as a value.
Previous previous(const Json& cfg, const std::string& key) {
    Previous p;
    const auto s = cfg.find("gameplay");
    if (s == cfg.end() || !s->is_object()) return p;
    p.had_section = true;
    if (const auto v = s->find(key); v != s->end()) p.value = *v;
    return p;
}

// brightness::save_gameplay changes memory before it writes the file; a failed write must not
// leave the engine (and so the brightness loop) with a value the file does not hold.
void put_back(Json& cfg, const std::string& key, const Previous& p) {
    if (!p.had_section) {
        cfg.erase("gameplay");
        return;
    }
    Json& s = cfg["gameplay"];
    if (!s.is_object()) return;
    if (p.value)
        s[key] = *p.value;
    else
        s.erase(key);
}

}  // namespace

jobs::Job<std::vector<std::string>> apply_limits(const Json& values) {
    // The job may run after the caller's `values` is gone, so it keeps its own copy.
    auto clean = std::make_shared<const Json>(values);
    return jobs::plain_job<std::vector<std::string>>("limits.apply", [clean](Backend& b) {
        Json& cfg = b.cfg();
        App* app = b.has_controller() ? b.app() : nullptr;
        // Read before limits::apply overwrites it. With 80 before and 60 now, 60 < 80 starts the
        // trim; from 60 to 80 nothing is removed.
        const double before = max_active_of(cfg);
        auto changes = app ? limits::apply(*app, cfg, *clean) : limits::apply(cfg, *clean);
        const auto now = clean->find("max_active");
        if (app && now != clean->end() && now->is_number() && now->get<double>() < before)
            (void)limits::start_trim(*app);
        b.publish_config();
        return changes;
    });
}

jobs::Job<SetOutcome> set(const std::string& key, bool on) {
    // Thrown straight at the caller, before a job exists. The last else branch below relies on
    // this check: any key that reaches it is "god_pickaxe_3x3".
    if (key != "mining_brightness" && key != "bright_end" && key != "god_pickaxe_3x3")
        throw std::invalid_argument("unknown gameplay switch " + key);
    return jobs::coro_job<SetOutcome>("gameplay.set", [key, on](Backend& b) -> Awaitable<SetOutcome> {
        SetOutcome out;
        Json& cfg = b.cfg();
        const Previous before = previous(cfg, key);
        App* app = b.has_controller() ? b.app() : nullptr;
        bool restore = false;
        try {
            if (!app)
                brightness::save_gameplay(cfg, key, on);
            else if (key == "mining_brightness")
                co_await app->set_mining_brightness(on);
            else if (key == "bright_end")
                co_await app->set_bright_end(on);
            else
                co_await app->set_god_pickaxe_3x3(on);
        } catch (const RconError& e) {
            // Only the send talks to the game server: the setting is saved.
            out.send_error = e.what();
        } catch (const std::exception& e) {
            // Whatever is not an RconError counts as a failed save, so only this path restores the
            // old value; after a failed send the new one stays, as it is already saved.
            out.save_error = e.what();
            restore = true;
        }
        if (restore) put_back(cfg, key, before);
        // Republished after every outcome caught above, and after put_back, so readers never get
        // the value of a failed save.
        b.publish_config();
        co_return out;
    });
}

}  // namespace ostrel::ops::gameplay
