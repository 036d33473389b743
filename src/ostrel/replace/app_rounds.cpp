// The round end of Chunk Replacement: the winning block replaces the terrain around the streamer,
// the narrator says it, the round is recorded and the next round starts at once, never waiting for
// the plugin's work. Also "Test Replace Now".

#include <algorithm>
#include <nlohmann/json.hpp>

#include "ostrel/blocks/plugin_text.hpp"
#include "ostrel/config/modes/replace.hpp"
#include "ostrel/replace/app.hpp"
#include "ostrel/replace/app_log.hpp"
#include "ostrel/replace/reply_values.hpp"
#include "ostrel/replace/vocabulary.hpp"
#include "ostrel/server/server_proc.hpp"
#include "ostrel/util/json_access.hpp"
#include "ostrel/util/pyvalue.hpp"
#include "ostrel/util/text.hpp"

namespace ostrel::replace {

// White space goes first and the cut comes second, so leading blanks in a reply don't use up the
// `n` characters.
std::string refusal_text(std::string_view reply, std::size_t n) {
    return first_chars(py_strip(reply), n);
}

// The settings are read anew at each call, so a changed setting takes effect with the next
// replacement. A size that is not a number falls back to 16 and a budget that is not one to 12.
// Only an "align" of exactly "center" gives grid=0; a missing or different value gives grid=1.
std::string ReplaceApp::replace_command(const std::string& player, const std::string& block,
                                        bool premium) const {
    const Json& size = json_member(s_, "area_size");
    const Json& budget = json_member(s_, "budget_ms");
    const double budget_ms = budget.is_number() && !budget.is_boolean() ? budget.get<double>() : 12.0;
    const Json& align = json_member(s_, "align");
    const bool center = align.is_string() && align.get_ref<const std::string&>() == "center";
    return "ttblocks replace " + player + " " + block +
           " size=" + std::to_string(size.is_number() ? size.get<std::int64_t>() : 16) +
           " depth=all above=all grid=" + (center ? "0" : "1") + " budget=" + py::format("%g", {budget_ms}) +
           " fx=" + (py_truthy(json_member(s_, "effects")) ? "1" : "0") + " premium=" + (premium ? "1" : "0");
}

// Failures come back in two shapes: our own refusals leave `fields` empty, while a REPLACE line
// with an "error" field keeps its fields, and error() reads either. `block` is taken by value so
// that it lives in the coroutine's frame across the wait.
Awaitable<ReplaceResult> ReplaceApp::replace_area(std::string block, bool premium) {
    ReplaceResult result;
    const auto player = target_player();
    if (!player) {
        result.refusal = "no player online";
        co_return result;
    }
    // Nothing typed reaches the command but an id the matcher gave, checked once more here.
    if (!blocks::command_id(block) || (is_premium_id(block) && !premium)) {
        result.refusal = block + " is not allowed";
        co_return result;
    }
    const std::string reply = co_await mc_.cmd(replace_command(*player, block, premium));
    if (!reply.starts_with("REPLACE")) {
        // "nknown" matches both "Unknown" and "unknown". A reply that also says not_allowed
        // doesn't count as a lacking command through this first test and stays an ordinary
        // refusal.
        if ((reply.find("nknown") != std::string::npos && reply.find("not_allowed") == std::string::npos) ||
            blocks::subcommand_unknown(reply, "ttblocks")) {
            result.plugin_reason = "Chunk Replacement needs the Felnor plugin 1.13: " +
                                   server_proc::plugin_advice("restart the Minecraft server once");
            logger.error(*result.plugin_reason);
            plugin_lacking(*result.plugin_reason);
        }
        // Set for a lacking command too, beside plugin_reason, so error() is never empty when the
        // reply was not a REPLACE line.
        result.refusal = refusal_text(reply, 140);
        co_return result;
    }
    result.fields = blocks::ReplyFields(reply);
    const blocks::ReplyFields& f = result.fields;
    // "-" stands for no superseded replacement and is not counted.
    if (auto superseded = f.get("superseded"); superseded && *superseded != "-") {
        bstats_["superseded"] = bstats_["superseded"].get<std::int64_t>() + 1;
    }
    const std::string state = f.text("state");
    // Only work still under way needs following; in other states `replacing_` stays as it was.
    if (state == "running" || state == "pending") {
        Json record = Json::object();
        record["id"] = field_or_null(f, "id");
        record["block"] = block;
        record["name"] = blocks_->name(block);
        record["state"] = state;
        // whole() throws on a field that is not a whole number. The record is still a local here,
        // so `replacing_` keeps its earlier value then.
        record["found"] = f.whole("found");
        record["set"] = f.whole("done");
        record["premium"] = premium;
        // A new object each time, never an overwrite of the old one: track_loop compares pointers
        // after its wait, and drops a reply that belongs to the earlier record.
        replacing_ = std::make_shared<Json>(std::move(record));
    }
    co_return result;
}

// Both references must outlive the wait; end_round keeps the player and the text as locals of its
// own frame while it awaits this.
Awaitable<void> ReplaceApp::title(const std::string& player, const Json& text) {
    co_await tell("title " + player + " actionbar " + dump_line(text));
}

Awaitable<Json> ReplaceApp::finish_round() {
    const double t0 = clock_.monotonic();
    // Taken before the first wait, so the round end works on its own copy of the result while
    // other tasks use the loop.
    const blocks::RoundResult result = round_.take();
    bstats_["rounds"] = bstats_["rounds"].get<std::int64_t>() + 1;
    Json record;
    std::exception_ptr failure;
    try {
        record = co_await end_round(result);
    } catch (...) {
        // Held back rather than passed on at once, because the next round must be set up before
        // the caller sees the failure.
        failure = std::current_exception();
    }
    // The next round starts whatever happened, its countdown less the time this round end took.
    round_.next_round();
    // With a duration of 30 s and a round end of 2 s, 28 s remain. A round end longer than the
    // duration still leaves 0.5 s.
    round_.remaining = std::max(0.5, round_.duration - (clock_.monotonic() - t0));
    if (failure) std::rethrow_exception(failure);
    co_return record;
}

// An exception from replace_area leaves here before anything is narrated or recorded; finish_round
// passes it on after starting the next round.
Awaitable<Json> ReplaceApp::end_round(const blocks::RoundResult& result) {
    const auto player = target_player();
    const bool announce = py_truthy(json_member(s_, "announce_rounds"));
    if (!result.winner) {
        bstats_["empty"] = bstats_["empty"].get<std::int64_t>() + 1;
        logger.info("Round %d: no valid block votes; nothing replaced", result.round);
        Json empty = Json::object();
        empty["round"] = result.round;
        // A null key equals no block id, so track_loop never writes a job's "ms" into an empty
        // round.
        empty["key"] = nullptr;
        empty["name"] = "";
        empty["votes"] = 0;
        empty["total"] = 0;
        empty["found"] = 0;
        empty["t"] = clock_.wall();
        // Empty rounds go here only and not into `rounds_`, from which summary() takes its recent
        // winners.
        last_round_ = empty;
        if (player && announce) {
            // Built before the await: GCC 12 cannot keep a braced JSON temporary across it.
            Json text = Json::object();
            text["text"] = "No block votes";
            text["color"] = "gray";
            co_await title(*player, text);
        }
        co_return empty;
    }
    const std::string key = *result.winner;
    const std::string name = blocks_->name(key);
    const long long votes = result.votes.get(key);
    std::vector<std::pair<std::string, long long>> order(result.votes.begin(), result.votes.end());
    // Stable, so tied blocks keep the order the votes had. The sort serves only the log line,
    // which names at most four blocks; the winner was settled before.
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    std::string leaders;
    for (std::size_t i = 0; i < order.size() && i < 4; ++i) {
        if (i) leaders += ", ";
        leaders += blocks_->name(order[i].first) + ":" + std::to_string(order[i].second);
    }

    const ReplaceResult done = co_await replace_area(key);
    const blocks::ReplyFields& r = done.fields;
    const std::int64_t found = r.whole("found");
    // Both conditions count: with some blocks locked but others found, part of the area does
    // change, and the narrator speaks.
    if (r.whole("locked") > 0 && found == 0) {
        logger.info("Round %d: %s won, but this chunk is a paid chunk (LAVA / COBWEB / AIR): it stays",
                    result.round, name);
    } else {
        narrate(name);  // also when the replacement failed
    }
    Json record = Json::object();
    record["round"] = result.round;
    record["key"] = key;
    record["name"] = name;
    record["votes"] = votes;
    record["total"] = result.total;
    record["id"] = field_or_null(r, "id");
    record["found"] = found;
    record["area"] = r.text("area");
    record["size"] = r.text("size");
    record["world"] = r.text("world");
    record["y"] = r.text("y");
    // Unknown until the plugin's work ends; track_loop fills it in `last_round_` when the job
    // reports done and its block matches the key.
    record["ms"] = nullptr;
    record["t"] = clock_.wall();
    if (auto error = done.error()) {
        // A failed round is still recorded, with its error, but doesn't raise "replaced" and shows
        // no title.
        record["error"] = *error;
        if (done.plugin_reason) record["reason"] = *done.plugin_reason;
        logger.error("Round %d: %s won but could not be placed: %s", result.round, name, *error);
    } else {
        bstats_["replaced"] = bstats_["replaced"].get<std::int64_t>() + 1;
        logger.warning(
            "ROUND %d: %s won with %d of %d vote(s) [%s]: %d block(s) being replaced in the %sx%s area %s (y "
            "%s)",
            result.round, name, votes, result.total, leaders, found, record["size"].get<std::string>(),
            record["size"].get<std::string>(), record["area"].get<std::string>(),
            record["y"].get<std::string>());
        if (player && announce) {
            Json text = Json::object();
            text["text"] = py_upper(name);
            text["color"] = "yellow";
            text["bold"] = true;
            co_await title(*player, text);
        }
    }
    last_round_ = record;
    // Newest at the back: the trim drops from the front, and summary() walks from the back.
    rounds_.push_back(record);
    while (rounds_.size() > MAX_ROUNDS) rounds_.pop_front();
    co_return record;
}

// Leaves the vote round and its records alone, but a running test replacement is followed by
// track_loop like any other, since it goes through replace_area. An RconError reaches the caller.
Awaitable<std::string> ReplaceApp::replace_now(std::string text) {
    const auto key = blocks_->match(text);
    if (!key) {
        // Asked before the general refusal, so that a premium block gets the pointer to its gift's
        // Test button.
        if (is_premium_text(text)) {
            co_return "'" + text +
                "' is premium-only (AIR / LAVA / COBWEB CHUNK): use the Test button of the gift it's "
                "assigned to "
                "on the Gifts page.";
        }
        if (const auto why = blocks_->refusal(text)) co_return "'" + text + "' is " + *why + ".";
        co_return "'" + text + "' is not a block chat could vote for.";
    }
    if (!mc_.online() || !target_player())
        co_return std::string("The Minecraft server and your player must be online.");
    const std::string name = blocks_->name(*key);
    // Spoken before the plugin is asked, so the name is heard even if the replacement is then
    // refused.
    narrate(name);
    const ReplaceResult done = co_await replace_area(*key);
    if (auto error = done.error()) co_return "Not replaced: " + *error;
    const blocks::ReplyFields& r = done.fields;
    logger.warning("TEST REPLACE: %s, %s block(s) in the %sx%s area %s (y %s) of %s", name, field(r, "found"),
                   field(r, "size"), field(r, "size"), field(r, "area"), field(r, "y"), field(r, "world"));
    co_return name + ": " + r.text("found", "0") + " block(s) are being replaced in the " +
        r.text("size", "None") + "\u00d7" + r.text("size", "None") + " area around you (y " +
        r.text("y", "None") + ").";
}

// Block Destruction's delete action lands here through the override, so in this mode it replaces
// terrain and returns the same sentences.
Awaitable<std::string> ReplaceApp::delete_now(std::string text) { return replace_now(std::move(text)); }

}  // namespace ostrel::replace
