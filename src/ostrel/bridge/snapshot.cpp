#include "ostrel/bridge/snapshot.hpp"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <utility>
#include <vector>

#include "ostrel/bridge/backend.hpp"
#include "ostrel/bridge/backend_impl.hpp"
#include "ostrel/bridge/server_view.hpp"
#include "ostrel/bridge/snap_view.hpp"
#include "ostrel/config/limits.hpp"
#include "ostrel/controller/app.hpp"
#include "ostrel/overlay/save_gift.hpp"
#include "ostrel/server/minecraft.hpp"
#include "ostrel/server/ownership.hpp"
#include "ostrel/server/server_object.hpp"
#include "ostrel/sim/fake_live.hpp"
#include "ostrel/tiktok/source.hpp"
#include "ostrel/world/worldpool.hpp"

namespace ostrel {

namespace {

constexpr std::size_t BOSS_JOBS_SHOWN = 50;

// A configuration number taken as a whole number, as int() would.
std::int64_t whole(const Json& v, const char* what) {
    if (v.is_number_integer()) return v.get<std::int64_t>();
    if (v.is_number_float()) {
        const double d = v.get<double>();
        if (!std::isfinite(d)) throw std::invalid_argument(std::string(what) + " is not a finite number");
        return static_cast<std::int64_t>(std::trunc(d));
    }
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    throw std::invalid_argument(std::string(what) + " is not a number");
}

// Python's truth of a JSON value.
bool truthy(const Json& v) {
    if (v.is_null()) return false;
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number_integer()) return v.get<std::int64_t>() != 0;
    if (v.is_number_unsigned()) return v.get<std::uint64_t>() != 0;
    if (v.is_number_float()) return v.get<double>() != 0.0;
    if (v.is_string() || v.is_array() || v.is_object()) return !v.empty();
    return true;
}

Json optional_text(const std::optional<std::string>& s) { return s ? Json(*s) : Json(nullptr); }

Json tally(const VoteTally& votes) {
    Json out = Json::object();
    for (const auto& [mob, n] : votes) out[mob] = n;
    return out;
}

Json tiktok_section(const TikTokSource& src) {
    return Json{
        {"state", src.state()}, {"detail", src.detail()}, {"username", src.username()}, {"busy", src.busy()}};
}

// What is known of the folder's server, in one place for both windows: "ours" (it runs; the
// gateway may not have reached it yet), "starting" (this run started it and it does not answer
// yet), "refused" (it refuses the RCON password), "other" (another program's server holds "port" of
// the folder), "named" (the server config.json names, the streamer's own: played on, never started
// or stopped) or "none" (nothing of the folder runs); "text" says refused, other and named in the
// streamer's words.
Json server_state(const Minecraft& mc, ServerObject& server) {
    const auto state = [](const char* word, std::string text = {}) {
        return Json{{"state", word}, {"text", std::move(text)}};
    };
    // The streamer's own server, named in config.json: never the folder's, whatever it answers.
    if (std::string named = server.named(); !named.empty()) {
        Json out = mc.password_refused() ? state("refused", mc.held_off()) : state("named", std::move(named));
        out["named"] = true;
        return out;
    }
    if (mc.online()) return state("ours");
    if (mc.password_refused()) return state("refused", mc.held_off());
    // Only offline, and the verdict as last seen: a look can walk every process of the machine,
    // which the server object does off the loop when something it rests on changes.
    const ownership::Verdict v = server.kept_whose();
    switch (v.whose) {
        case ownership::Whose::OTHER: {
            Json out = state("other", server.other_text(v));
            out["port"] = v.port;
            return out;
        }
        case ownership::Whose::OURS: return state(server.status() == "starting" ? "starting" : "ours");
        case ownership::Whose::NONE: break;
    }
    // A start of this run's that the last look came before: its process runs, the game does not
    // answer yet (the next look finds it ours).
    if (server.status() == "starting" && server.started_here()) return state("starting");
    return state("none");
}

Json mc_section(const Minecraft& mc, ServerObject& server) {
    const bool online = mc.online();
    if (online) server.reached();
    const std::string failure = server.start_failure();
    const std::string at_once = server.ended_at_once();
    const std::string ended = server.unexpected_end();
    const std::string refused = server.start_refusal();
    Json known = server_state(mc, server);
    const std::string& word = known["state"].get_ref<const std::string&>();
    const bool running = word != "none" && word != "other";
    return Json{{"online", online},
                {"player", optional_text(mc.player())},
                {"server", std::move(known)},
                {"server_running", running},
                {"start_failure", failure.empty() ? Json(nullptr) : Json(failure)},
                {"at_once", at_once.empty() ? Json(nullptr) : Json(at_once)},
                {"ended", ended.empty() ? Json(nullptr) : Json(ended)},
                {"start_refused", refused.empty() ? Json(nullptr) : Json(refused)}};
}

Json bosses_section(App& app) {
    const Json& section = limits::get_path(app.cfg(), {"bosses"});
    Json per = Json::object();
    for (const TrackedMob& m : app.mobs().bosses()) {
        Json& n = per[m.mob];
        n = n.is_null() ? 1 : n.get<std::int64_t>() + 1;
    }
    Json max_per = Json::object();
    if (section.is_object()) {
        if (auto it = section.find("max_per_type"); it != section.end() && it->is_object()) max_per = *it;
    }
    return Json{{"n", app.mobs().bosses().size()},
                {"max", whole(limits::get_path(app.cfg(), {"bosses", "max_total"}), "bosses.max_total")},
                {"per", std::move(per)},
                {"max_per", std::move(max_per)}};
}

Json queue_section(App& app) {
    GiftProcessor& gifts = app.gifts();
    // Never a list of every job: the window polls this a few times a second, whatever the queue's
    // length. The counts, the head of the boss queue and the summary cost the same for any length.
    const GiftProcessor::QueueSummary& summary = gifts.queue_summary();
    Json waiting = Json::array();
    for (const auto& [viewer, gift] : summary.waiting) waiting.push_back(Json::array({viewer, gift}));
    Json boss_jobs = Json::array();
    std::size_t n = 0;
    for (const Job& j : gifts.boss_jobs) {
        if (n++ == BOSS_JOBS_SHOWN) break;
        boss_jobs.push_back(Json{{"mob", j.mob},
                                 {"viewer", j.viewer},
                                 {"gift", j.gift},
                                 {"test", j.test},
                                 {"why", app.boss_wait(j)},
                                 {"attempts", j.attempts}});
    }
    return Json{{"give", gifts.give_jobs.size()},
                {"give_why", app.item_wait()},
                {"boss", gifts.boss_jobs.size()},
                {"paid", summary.paid},
                {"waiting", std::move(waiting)},
                {"boss_jobs", std::move(boss_jobs)}};
}

Json votes_section(App& app) {
    VoteCounter& votes = app.votes();
    // The counter's own clock (the process's steady clock in the program; a test's manual clock).
    const double now = votes.now();
    const std::int64_t current = votes.round_index(now);
    Json open = Json::object();
    for (const auto& [index, round] : votes.rounds()) {
        if (index <= votes.closed_through()) continue;
        for (const auto& [mob, n] : round.counts) {
            Json& total = open[mob];
            total = total.is_null() ? n : total.get<std::int64_t>() + n;
        }
    }
    Json last = nullptr;
    if (!app.history().empty()) {
        const RoundRecord& r = app.history().back();
        last = Json{{"round", r.round}, {"winner", r.winner}, {"votes", tally(r.votes)}};
    }
    const AppStats& s = app.stats();
    return Json{{"open", std::move(open)},
                {"next_s", std::max(0.0, votes.round_end(current) - now)},
                {"window", votes.window()},
                {"last", std::move(last)},
                {"stats", Json{{"comments", s.comments},
                               {"votes", s.votes},
                               {"rounds_won", s.rounds_won},
                               {"rounds_skipped", s.rounds_skipped}}}};
}

Json gift_stats(const GiftProcessor& gifts) {
    Json out = Json::object();
    for (const auto& [name, n] : gifts.stats.items()) out[name] = n;
    return out;
}

// "save_gift_name": the name of the summary's own save gift, "" when it has none.
void add_save_gift_name(Json& section) {
    std::string name;
    if (section.is_object()) {
        if (auto g = section.find("save_gift"); g != section.end() && g->is_object()) {
            if (auto n = g->find("name"); n != g->end() && n->is_string()) name = n->get<std::string>();
        }
    }
    section["save_gift_name"] = name;
}

void mode_section(Backend& b, App& app, Json& snap) {
    const std::string_view mode = app.mode_id();
    if (mode == "blocks" || mode == "replace") {
        snap["blocks"] = app.summary();
        return;
    }
    if (mode == "playrooms" || mode == "horror") {
        Json section = app.summary();
        if (!section.is_object()) section = Json::object();
        add_save_gift_name(section);
        snap[std::string(mode)] = std::move(section);
        return;
    }
    Json summary = app.summary();
    if (summary.is_null()) return;  // Survival: no mode section
    // The Parkour controller: its summary and the save gift, looked up again only when the gifts
    // table changed (the look-up reads the gift catalogue).
    Backend::Impl& impl = b.impl();
    const std::string key = gifts_key(limits::get_path(app.cfg(), {"gifts"}));
    if (!impl.save_gift_key || *impl.save_gift_key != key) {
        Json gift = nullptr;
        if (const SaveGiftFn& fn = impl.registry.save_gift()) gift = fn(app.cfg(), b.catalog_dir());
        // Only once the look-up returned: a failing one is tried again at the next snapshot.
        impl.save_gift = std::make_shared<const Json>(std::move(gift));
        impl.save_gift_key = key;
    }
    if (!summary.is_object()) summary = Json::object();
    summary["save_gift"] = *impl.save_gift;
    snap["parkour"] = std::move(summary);
}

}  // namespace

Json snapshot_short(const Backend& b) {
    // The ready flag first: the error and the controller are read only once it is seen set, so a
    // start-up that ends between the reads never shows as ready without its error.
    const bool ready = b.ready();
    const auto error = ready ? b.error() : std::nullopt;
    Json snap{{"t", default_clock().monotonic()},
              {"simulate", b.simulate()},
              {"error", optional_text(error)},
              {"ready", ready && b.app() != nullptr}};
    if (!ready) {
        if (auto waiting = b.waiting()) snap["waiting"] = *waiting;
    }
    // The overlay web server serves whether the start-up got far or not: every form carries it.
    if (const auto overlay = b.overlay()) {
        snap["overlay"] = Json{{"port", overlay->port ? Json(*overlay->port) : Json(nullptr)},
                               {"off", overlay->port ? Json(nullptr) : Json(overlay->off)}};
    }
    return snap;
}

std::string engine_absent_text(const std::shared_ptr<const Json>& snap) {
    const SnapView s(snap);
    if (const std::string error = s.text("error"); !error.empty()) return "The app could not start: " + error;
    if (const std::string waiting = s.text("waiting"); !waiting.empty()) return waiting;
    return "The app is still starting.";
}

std::string engine_absent_text(const Backend& b) {
    return engine_absent_text(std::make_shared<const Json>(snapshot_short(b)));
}

Json snapshot(Backend& b) {
    Json snap = snapshot_short(b);
    // A direct call off the loop always stops here: it must never read engine objects.
    if (!snap["error"].is_null() || !snap["ready"].get<bool>() || !b.on_loop_thread()) return snap;

    App& app = *b.app();
    Minecraft& mc = app.mc();
    if (TikTokSource* src = b.source()) snap["tiktok"] = tiktok_section(*src);
    snap["mc"] = mc_section(mc, b.server());
    snap["paused"] = app.paused();
    snap["block"] = optional_text(app.spawn_block_reason());
    snap["perf_paused"] = app.mobs().perf_paused();
    snap["nuke"] = app.nuke_running();
    snap["end_destroyed"] = app.end_destroyed();
    snap["switching"] = app.switching();
    snap["mobs"] = Json{{"n", app.mobs().regular().size()},
                        {"max", app.mobs().max_active()},
                        {"lifetime", app.mobs().lifetime()}};
    snap["bosses"] = bosses_section(app);
    snap["queue"] = queue_section(app);
    snap["limits"] = limits::read(app.cfg());
    snap["gift_stats"] = gift_stats(app.gifts());
    snap["votes"] = votes_section(app);
    // The gameplay switches the plugin refused, each with its warning's text (needs and advice).
    snap["plugin"] = Json{{"refused", app.plugin_refusals()}};
    if (const worldpool::WorldPool* pool = app.pool())
        snap["pool"] = pool_section(pool->summary(), pool->state, pool->last_switch_s, pool->stats, pool->pc);
    else
        snap["pool"] = nullptr;
    if (b.simulate()) {
        if (FakeLive* fake = b.fake()) snap["sim_live"] = fake->live();
    }
    mode_section(b, app, snap);
    return snap;
}

Json pool_section(const Json& summary, const Json& state, std::optional<double> last_switch_s,
                  const Json& stats, const Json& pc) {
    Json out = summary.is_object() ? summary : Json::object();
    Json worlds = Json::object();
    if (state.is_object()) {
        if (auto w = state.find("worlds"); w != state.end() && w->is_object()) worlds = *w;
    }
    out["worlds"] = std::move(worlds);
    out["last_switch_s"] = last_switch_s ? Json(*last_switch_s) : Json(nullptr);
    out["stats"] = stats;  // a deep copy: a list the pool changes later stays as it was here
    out["ready_target"] = worldpool::ready_target(pc);
    auto confirm = pc.find("confirm");
    out["confirm"] = confirm == pc.end() ? true : truthy(*confirm);
    return out;
}

std::string gifts_key(const Json& gifts) { return overlay::gifts_key(gifts); }

bool own_server_up(Backend& b, const std::shared_ptr<const Json>& snap) {
    if (!b.ready()) return false;
    if (snap && snap->contains("mc")) return server_view((*snap)["mc"]).ours();
    try {
        return b.server().whose().whose == ownership::Whose::OURS;
    } catch (const std::exception&) {
        return false;
    }
}

bool close_asks_server_stop(Backend& b, const std::shared_ptr<const Json>& snap) {
    bool started_here = false;
    try {
        started_here = b.server().started_here();
    } catch (const std::exception&) {
    }
    return close_asks_server_stop(b.mode(), b.start_server(), b.ready(), own_server_up(b, snap),
                                  started_here);
}

}  // namespace ostrel
