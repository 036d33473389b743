// Chunk Replacement comes alive for the streamer: the tracking loop follows each replacement the
// plugin runs until it is done, the world switch moves the streamer into a prepared world (also out
// of a world a Black Hole consumed), the summary shows the mode's state to the window, and the chunk
// gifts get their in-game titles.

#include <nlohmann/json.hpp>

#include "ostrel/config/modes/replace.hpp"
#include "ostrel/replace/app.hpp"
#include "ostrel/replace/app_log.hpp"
#include "ostrel/replace/reply_values.hpp"
#include "ostrel/server/rcon.hpp"
#include "ostrel/util/json_access.hpp"

namespace ostrel::replace {

namespace {

std::string id_text(const Json& id) {
    if (id.is_string()) return id.get<std::string>();
    return id.is_null() ? "None" : id.dump();
}

}  // namespace

Awaitable<void> ReplaceApp::track_loop() {
    std::int64_t pass = 0;
    while (!stop_.is_set()) {
        co_await clock_.sleep(TRACK_EVERY);
        ++pass;
        if (bh_state_ == BlackHole::running || pass % BH_POLL_PASSES == 0) {
            try {
                co_await bh_sync();
            } catch (const RconError&) {
                // The next poll asks again.
            }
        }
        const std::shared_ptr<Json> r = replacing_;
        if (!r || !mc_.online()) continue;
        std::string reply;
        try {
            reply = co_await mc_.cmd("ttblocks rjob " + id_text((*r)["id"]));
        } catch (const RconError&) {
            continue;  // the record stays; the next pass asks again
        }
        // A newer replacement, a Black Hole or a world switch took its place while we asked.
        if (replacing_ != r) continue;
        const blocks::ReplyFields f(reply);
        const auto state = f.get("state");
        if (reply.starts_with("RJOB unknown") || (state != "running" && state != "pending")) {
            if (state == "done") {
                bstats_["removed"] =
                    bstats_["removed"].get<std::int64_t>() + whole_or_missing(f, "total").value_or(0);
                if (last_round_.is_object() && last_round_["key"] == (*r)["block"] &&
                    last_round_["ms"].is_null()) {
                    last_round_["ms"] = whole_or_missing(f, "ms").value_or(0);
                }
            }
            replacing_.reset();
            continue;
        }
        // A set, total or ms that is not a whole number counts as missing: the loop goes on.
        (*r)["state"] = *state;
        (*r)["set"] = whole_or_missing(f, "set").value_or(0);
        if (auto total = whole_or_missing(f, "total")) (*r)["found"] = *total;
    }
}

Awaitable<void> ReplaceApp::start() {
    co_await BlockApp::start();
    tasks_.push_back(spawn(track_loop(), "track_loop"));
}

Awaitable<std::pair<bool, std::string>> ReplaceApp::switch_world(std::optional<std::string> choose) {
    if (!pool_) co_return std::pair<bool, std::string>{false, "The world pool is off for this mode."};
    if (pool_->switching) co_return std::pair<bool, std::string>{false, "A world switch is already running."};
    if (choose) {
        const auto ready = pool_->ready();
        if (std::find(ready.begin(), ready.end(), *choose) == ready.end()) {
            co_return std::pair<bool, std::string>{false, *choose + " is not a prepared world (any more)."};
        }
    }
    if (bh_state_ == BlackHole::running) {
        co_return std::pair<bool, std::string>{
            false, "The Black Hole is still consuming this world: switch when it has finished."};
    }
    const bool consumed = bh_state_ == BlackHole::consumed;
    // The switch is claimed before the first wait below; next_world takes the claim over.
    pool_->switching = true;
    bool handed = false;
    struct Release {
        worldpool::WorldPool& pool;
        const bool& handed;
        ~Release() {
            if (!handed) pool.switching = false;
        }
    } release{*pool_, handed};
    try {
        // Nothing may go on replacing in the old world; a consumed world holds the player as a
        // spectator, which must be released before the move.
        co_await mc_.cmd("ttblocks rcancel");
        if (consumed) {
            if (auto player = target_player()) co_await mc_.cmd("ttblocks bhrelease " + *player);
        }
    } catch (const RconError&) {
    }
    replacing_.reset();
    round_.reset();
    handed = true;
    auto result = co_await pool_->next_world(choose, /*claimed=*/true);
    if (consumed) {
        if (result.first) {
            bh_state_ = BlackHole::idle;
            bh_ = Json();
            logger.warning("Chunk Replacement resumes in the new world (the consumed world is retired)");
        } else if (auto player = target_player()) {
            try {
                co_await mc_.cmd("ttblocks bhlock " + *player);
            } catch (const RconError&) {
            }
        }
    }
    round_.reset();
    forget_where();
    wake_jobs();
    co_return result;
}

Json ReplaceApp::summary() const {
    Json out = BlockApp::summary();
    out["deleting"] = nullptr;
    if (out["phase"] != "voting") {
        // Between a round's end and the next round the countdown shows the full round.
        out["phase"] = "voting";
        out["remaining"] = out["duration"];
    }
    out["replacing"] = replacing_ ? *replacing_ : Json();
    out["mode"] = MODE;
    const Json& size = json_member(s_, "area_size");
    out["area_size"] = size.is_number() ? size.get<std::int64_t>() : 16;
    out["narrator"] = py_truthy(json_member(s_, "narrator"));
    if (bh_state_ == BlackHole::idle) {
        out["black_hole"] = nullptr;
    } else {
        Json hole = bh_.is_object() ? bh_ : Json::object();
        const Json own = json_member(hole, "state");
        hole["state"] = to_text(bh_state_);
        hole["phase"] = own.is_string() ? own : Json("");
        out["black_hole"] = std::move(hole);
    }
    // The rounds won while the window showed another page count as much as the one on screen: the
    // recent rounds travel with every summary, newest first, whatever empty rounds came after them.
    Json recent = Json::array();
    for (auto it = rounds_.rbegin(); it != rounds_.rend() && recent.size() < RECENT_ROUNDS; ++it)
        recent.push_back(*it);
    out["recent"] = std::move(recent);
    if (pool_) {
        Json worlds = Json::object();
        worlds["ready"] = pool_->ready();
        worlds["generating"] = pool_->generating();
        const Json& active = json_member(pool_->state, "active");
        worlds["active"] = active.is_string() && !active.get_ref<const std::string&>().empty()
                               ? active.get<std::string>()
                               : pool_->main_group();
        worlds["switching"] = pool_->switching;
        worlds["switch_status"] = pool_->switch_status;
        out["worlds"] = std::move(worlds);
    }
    return out;
}

std::optional<blocks::BlockApp::Announcement> ReplaceApp::announcement(const Job& job) const {
    if (job.kind != "chunk") return BlockApp::announcement(job);
    std::string fill;
    if (!job.item_list().empty()) {
        const Json& value = json_member(json_member(job.item_list()[0], "chunk"), "fill");
        if (value.is_string()) fill = value.get<std::string>();
    }
    if (fill == "black_hole") return Announcement{"BLACK HOLE!", "weird", ""};
    return Announcement{std::string(lookup(TITLES, fill).value_or("CHUNK!")), "bad", ""};
}

}  // namespace ostrel::replace
