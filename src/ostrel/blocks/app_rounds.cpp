// The round loop: ten times a second the countdown takes the time that passed off the round unless
// something pauses it; when the time is up the winner is deleted around the streamer by the
// plugin, the deletion is followed to its end, recorded, counted and announced, and the next round
// starts. A round end that goes wrong never stops the loop.

#include <algorithm>
#include <nlohmann/json.hpp>

#include "ostrel/blocks/app.hpp"
#include "ostrel/blocks/app_log.hpp"
#include "ostrel/blocks/plugin_text.hpp"
#include "ostrel/server/rcon.hpp"
#include "ostrel/server/server_proc.hpp"
#include "ostrel/util/json_access.hpp"
#include "ostrel/util/pyvalue.hpp"
#include "ostrel/util/text.hpp"

namespace ostrel::blocks {

namespace {

void bump(Json& stats, const char* key, std::int64_t by = 1) {
    stats[key] = stats[key].get<std::int64_t>() + by;
}

}  // namespace

Awaitable<void> BlockApp::process_rounds(std::optional<double>) { co_return; }

Awaitable<void> BlockApp::vote_loop() {
    double base = clock_.monotonic();
    while (!stop_.is_set()) {
        co_await clock_.sleep(ROUND_TICK);
        const double now = clock_.monotonic();
        const double dt = now - base;
        base = now;
        bool ended = false;
        try {
            if (round_.tick(dt, pause_reasons())) {
                ended = true;
                co_await finish_round();
            }
        } catch (const RconError& e) {
            logger.error("%s round: Minecraft connection problem (%s); the next round starts", label(),
                         e.what());
            deleting_ = nullptr;
            round_.next_round();
        } catch (const std::exception& e) {
            if (is_cancellation(e)) throw;
            logger.exception("%s round failed; the next round starts", label());
            deleting_ = nullptr;
            round_.next_round();
        }
        // The round end's own time is not the new round's: it starts with its full length.
        if (ended) base = clock_.monotonic();
    }
}

Awaitable<Json> BlockApp::finish_round() {
    RoundResult res = round_.take();
    const std::optional<std::string> p = target_player();
    bump(bstats_, "rounds");

    if (!res.winner) {
        bump(bstats_, "empty");
        logger.info("Round %d: no valid block votes; the next round starts", res.round);
        Json rec = Json::object();
        rec["round"] = res.round;
        rec["key"] = nullptr;
        rec["name"] = "";
        rec["votes"] = 0;
        rec["total"] = 0;
        rec["found"] = 0;
        rec["t"] = clock_.wall();
        last_round_ = rec;
        round_.next_round();
        if (p && py_truthy(json_member(s_, "announce_rounds"))) {
            const Json bar{{"text", "No block votes - next round!"}, {"color", "gray"}};
            co_await tell("title " + *p + " actionbar " + dump_line(bar));
        }
        co_return rec;
    }

    const std::string key = *res.winner;
    const std::string name = blocks_->name(key);
    narrate(name);
    std::vector<std::string> mats;
    for (auto& id : blocks_->blocks(key))
        if (command_id(id)) mats.push_back(std::move(id));
    const std::int64_t n = res.votes.get(key);

    std::vector<std::pair<std::string, long long>> order(res.votes.begin(), res.votes.end());
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    std::string top;
    for (std::size_t i = 0; i < order.size() && i < 4; ++i) {
        if (i) top += ", ";
        top += blocks_->name(order[i].first) + ":" + std::to_string(order[i].second);
    }

    // Without a player there is nobody to delete around: the loop's failure path, nothing sent.
    if (!p) throw std::runtime_error("no player online for the round's deletion");
    const std::string out = co_await mc_.cmd(delete_command(*p, mats, s_));
    const ReplyFields info(out);

    Json rec = Json::object();
    rec["round"] = res.round;
    rec["key"] = key;
    rec["name"] = name;
    rec["votes"] = n;
    rec["total"] = res.total;
    rec["found"] = 0;
    rec["chunk"] = info.text("chunk");
    rec["area"] = info.text("area");
    rec["size"] = info.text("size");
    rec["world"] = info.text("world");
    rec["ms"] = nullptr;
    rec["t"] = clock_.wall();

    if (out.rfind("DELETE", 0) != 0) {
        const std::string said = first_chars(py_strip(out), 120);
        if (unknown_command(out) || subcommand_unknown(out, "ttblocks")) {
            // What the streamer can act on, for the window too: the reply alone names no plugin.
            const std::string reason = "Block Destruction needs the Felnor plugin 1.11 on this server: " +
                                       server_proc::plugin_advice("restart the Minecraft server once");
            logger.error(reason);
            plugin_lacking(reason);
            rec["reason"] = reason;
        } else {
            logger.error("Round %d: %s won but could not be deleted: %s", res.round, name, said);
        }
        rec["error"] = said;
        last_round_ = rec;
        round_.next_round();
        co_return rec;
    }

    const std::int64_t found = info.whole("found");
    rec["found"] = found;
    const std::optional<std::string> job = info.get("id");
    Json deleting = Json::object();
    deleting["name"] = name;
    deleting["found"] = found;
    deleting["removed"] = info.whole("done");
    deleting["id"] = job ? Json(*job) : Json();
    deleting_ = std::move(deleting);

    // The deletion is confirmed: from here on the round is recorded whatever the server meets.
    if (py_truthy(json_member(s_, "announce_rounds"))) co_await tell(round_announcement(*p, found, name));

    const double t0 = clock_.monotonic();
    while (found != 0 && job && clock_.monotonic() - t0 < JOB_LIMIT) {
        std::string j;
        try {
            j = co_await mc_.cmd("ttblocks job " + *job);
        } catch (const RconError& e) {
            // The plugin deletes on its own: the round is recorded without how long it took.
            logger.error("%s round: Minecraft connection problem (%s); the next round starts", label(),
                         e.what());
            break;
        }
        const ReplyFields jd(j);
        deleting_["removed"] = jd.whole("removed");
        if (jd.text("state") == "done" || j.rfind("JOB unknown", 0) == 0) {
            rec["ms"] = jd.whole("ms");
            break;
        }
        co_await clock_.sleep(JOB_POLL);
    }

    bump(bstats_, "removed", found);
    std::string tail;
    if (rec["ms"].is_number() && rec["ms"].get<std::int64_t>() != 0)
        tail = " (" + py::format("%.1f", {rec["ms"].get<std::int64_t>() / 1000.0}) + " s)";
    logger.warning("ROUND %d: %s won with %d of %d vote(s) [%s]: %d block(s) deleted in the %sx%s area %s%s",
                   res.round, name, n, res.total, top, found, rec["size"].get<std::string>(),
                   rec["size"].get<std::string>(), rec["area"].get<std::string>(), tail);
    last_round_ = rec;
    rounds_.push_back(rec);
    while (rounds_.size() > MAX_ROUNDS) rounds_.pop_front();
    deleting_ = nullptr;
    round_.next_round();
    co_return rec;
}

}  // namespace ostrel::blocks
