// The "blocks" summary the window polls: a new object that shares nothing with the controller.

#include <cmath>
#include <nlohmann/json.hpp>

#include "ostrel/blocks/app.hpp"
#include "ostrel/util/json_access.hpp"

namespace ostrel::blocks {

namespace {

// A timer value as a float; the default for anything that is not a finite number (only a
// hand-edited file holds such a value).
double timer_seconds(const Json& timer, const char* key, double fallback) {
    const Json& v = json_member(timer, key);
    if (v.is_number() && !v.is_boolean()) {
        const double d = v.get<double>();
        if (std::isfinite(d)) return d;
    }
    return fallback;
}

}  // namespace

Json BlockApp::summary() const {
    Json ranking = Json::array();
    for (const auto& [key, votes] : round_.ranking(8))
        ranking.push_back(Json::array({key, blocks_->name(key), votes}));
    const double t = clock_.monotonic();
    Json lucky = Json::array();
    const std::size_t from = lucky_events_.size() > 6 ? lucky_events_.size() - 6 : 0;
    for (std::size_t i = from; i < lucky_events_.size(); ++i) lucky.push_back(lucky_events_[i]);
    const Json& timer = json_member(s_, "timer");

    Json out = Json::object();
    out["t"] = t;
    out["remaining"] = round_.remaining;
    out["duration"] = round_.duration;
    out["phase"] = round_.phase;
    out["round"] = round_.round;
    out["paused"] = round_.paused();
    out["reasons"] = round_.paused_by;
    out["manual"] = manual_pause_;
    out["menu_open"] = menu_open_;
    out["menu_reason"] = menu_.reason;
    out["ranking"] = std::move(ranking);
    out["round_votes"] = round_.counts.total();
    out["last"] = last_round_;
    out["deleting"] = deleting_;
    out["where"] = where_;
    out["plugin_ok"] = plugin_ok_ ? Json(*plugin_ok_) : Json();
    out["lucky"] = std::move(lucky);
    out["stats"] = bstats_;
    out["ignored_paused"] = round_.ignored_paused;
    out["warn_s"] = timer_seconds(timer, "warn_s", 10.0);
    out["danger_s"] = timer_seconds(timer, "danger_s", 5.0);
    out["auto_menu"] = py_truthy(json_member(s_, "auto_pause_menu"));
    out["test_mode"] = test_mode_;
    out["types"] = blocks_->name_count();
    return out;
}

}  // namespace ostrel::blocks
