/*
 * Reads one map's run from its JSON file and writes it back. load_run judges each member by
 * itself, so one bad value costs only that value, while a file that is no JSON object is set aside
 * as a whole. save_run puts the live countdown into the run, has run_json lay it out and replaces
 * the file. The two work together through the CopyBeforeWrite object: the one given to load_run
 * must also go to save_run, or a copy still owed would not be made before the file is replaced.
 */
#include "ostrel/parkour/run.hpp"

#include <cmath>
#include <nlohmann/json.hpp>

#include "ostrel/parkour/setup.hpp"
#include "ostrel/util/files.hpp"
#include "ostrel/util/log.hpp"

namespace ostrel::parkour {

namespace fs = std::filesystem;

namespace {

// A whole number as the controller keeps levels: an integer, or a real without a fraction that
// fits (37.0 reads as 37). Booleans are not numbers here.
std::optional<long long> whole(const Json& v) {
    if (v.is_number_integer()) return v.get<long long>();
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // The bound lies below 2^63 (about 9.22e18) because casting a double that does not fit
        // into a long long is undefined. 37.5 fails the floor comparison and gives none.
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.0e18) return static_cast<long long>(d);
    }
    return std::nullopt;
}

// Integers count too, so a "total" written as 30 reads as 30.0.
std::optional<double> real(const Json& v) {
    if (v.is_number()) return v.get<double>();
    return std::nullopt;
}

// The saved countdown, when every member it needs is there with its kind.
std::optional<Reset> countdown(const Json& v, double now) {
    if (!v.is_object()) return std::nullopt;
    // The pointer refers into v and is null for a missing key as well as for a value that is no
    // string.
    auto text = [&](const char* key) -> const Json* {
        const auto it = v.find(key);
        return it != v.end() && it->is_string() ? &*it : nullptr;
    };
    auto number = [&](const char* key) { return v.contains(key) ? real(v[key]) : std::nullopt; };
    const Json* viewer = text("viewer");
    const Json* gift = text("gift");
    const auto test = v.find("test");
    const auto total = number("total");
    const auto remaining = number("remaining");
    if (!viewer || !gift || test == v.end() || !test->is_boolean() || !total || !remaining) return std::nullopt;
    // Only an absent "started" is replaced by `now`. One that is present but no number makes the
    // whole countdown invalid.
    std::optional<double> started = now;
    if (v.contains("started")) started = number("started");
    if (!started) return std::nullopt;
    return Reset{viewer->get<std::string>(), gift->get<std::string>(), test->get<bool>(), *total, *remaining,
                 *started};
}

}  // namespace

fs::path run_file(const fs::path& state_dir, std::string_view map_id) {
    if (map_id == "pp3") return state_dir / "parkour_run.json";
    return state_dir / ("parkour_run_" + std::string(map_id) + ".json");
}

Run load_run(const fs::path& path, double now, CopyBeforeWrite* aside) {
    std::error_code ec;
    // symlink_status does not follow links, so a link whose target is gone still counts as a file
    // that is there and goes on to the read below. Any error other than "not found" does the same,
    // which keeps an unreadable file from passing as a first start.
    if (fs::symlink_status(path, ec).type() == fs::file_type::not_found) return {};  // a first start
    Json doc;
    std::string why;
    try {
        doc = parse_json(read_own_text(path, TEXT_FILE_MB));  // never through a link
        if (!doc.is_object()) why = "the file does not hold a JSON object";
    } catch (const std::exception& e) {
        why = e.what();
    }
    if (!why.empty()) {
        // The streamer's progress is in those bytes: they go aside before a save could replace them.
        CopyBeforeWrite local;
        (aside ? *aside : local)
            .set_aside(logger(), path, why, "a fresh run",
                       aside ? " and the run is not saved until it can be" : "");
        return {};
    }
    Run run;
    auto wrong = [&](const char* key) {
        logger().warning("Run file %s: \"%s\" is not of its kind; its default is used", path.string(), key);
    };
    // The loop goes over what the file holds, not over what a run needs: a missing member keeps
    // the default from Run, and an unknown key matches no branch.
    for (const auto& [key, value] : doc.items()) {
        if (key == "level" || key == "best") {
            // The conditional picks the member itself, not a copy, so the assignment lands in
            // run.level or run.best.
            if (const auto n = whole(value)) (key == "level" ? run.level : run.best) = *n;
            else wrong(key == "level" ? "level" : "best");
        } else if (key == "completed" || key == "punches_off") {
            if (value.is_boolean()) (key == "completed" ? run.completed : run.punches_off) = value.get<bool>();
            else wrong(key == "completed" ? "completed" : "punches_off");
        } else if (key == "started") {
            if (const auto t = real(value)) run.started = *t;
            else wrong("started");
        } else if (key == "queue") {
            // Just the number of old entries is kept, not their contents.
            if (value.is_array()) run.queued = value.size();
            else wrong("queue");
        } else if (key == "reset") {
            // null and {} both mean that no countdown ran.
            if (value.is_null() || (value.is_object() && value.empty())) continue;
            // A refused countdown leaves run.reset empty, and the level and the other members
            // still load.
            run.reset = countdown(value, now);
            if (!run.reset)
                logger().warning("Run file %s: \"reset\" is not a saved countdown; no countdown runs",
                                  path.string());
        }
    }
    return run;
}

Json run_json(const Run& run) {
    Json j = Json::object();
    j["level"] = run.level;
    j["completed"] = run.completed;
    j["best"] = run.best;
    // All six members are written because countdown() refuses a saved one that lacks any of the
    // first five. Without a countdown the null below is read back as "none ran", with no warning.
    if (run.reset) {
        const Reset& r = *run.reset;
        Json reset = Json::object();
        reset["viewer"] = r.viewer;
        reset["gift"] = r.gift;
        reset["test"] = r.test;
        reset["total"] = r.total;
        reset["remaining"] = r.remaining;
        reset["started"] = r.started;
        j["reset"] = std::move(reset);
    } else {
        j["reset"] = nullptr;
    }
    j["queue"] = Json::array();  // an older layout's RESET queue is never written back
    j["punches_off"] = run.punches_off;
    j["started"] = run.started;
    return j;
}

void save_run(const fs::path& path, Run& run, const std::optional<Reset>& reset, bool sync,
              CopyBeforeWrite* aside) {
    // This has to come before the write, which would replace the damaged bytes. If it throws, both
    // the run and the file are still unchanged.
    if (aside) aside->before_write(logger());
    // The run is updated before the write, so after a failed write it already holds the new
    // countdown while the file still has the old one.
    run.reset = reset;
    if (sync)
        write_atomic(path, dump_line(run_json(run)));
    else
        replace_file(path, dump_line(run_json(run)));
}

}  // namespace ostrel::parkour
