// The paid side of Chunk Replacement: the AIR / LAVA / COBWEB CHUNK gifts replace the area around
// the streamer at once; the BLACK HOLE gift has the plugin swallow the world, after which every
// item gift waits until the streamer switches to a prepared world. A chunk gift is delivered only
// on the plugin's own words; a refusal (a plugin that lacks the command, an "error" field, a world
// already consumed) sets it aside with its reason; only the "not now" cases (no player, server
// offline, streamer dead, a Black Hole running) keep a job queued.

#include <nlohmann/json.hpp>

#include "ostrel/config/modes/replace.hpp"
#include "ostrel/replace/app.hpp"
#include "ostrel/replace/app_log.hpp"
#include "ostrel/replace/reply_values.hpp"
#include "ostrel/server/minecraft.hpp"
#include "ostrel/server/server_proc.hpp"
#include "ostrel/util/json_access.hpp"
#include "ostrel/util/pyvalue.hpp"
#include "ostrel/util/text.hpp"

namespace ostrel::replace {

namespace {

std::string test_prefix(const Job& job) { return job.test ? "TEST " : ""; }

std::string_view consumed_text(BlackHole state) {
    return state == BlackHole::running ? "being consumed" : "consumed";
}

// The radius of a Black Hole job: its whole number, BLACK_HOLE_RADIUS when absent, null or 0.
// (Restored jobs were checked on the way in; jobs made from the configuration carry 32 to 96.)
std::int64_t radius_of(const Json& spec) {
    const Json& r = json_member(spec, "radius");
    if (r.is_number() && !r.is_boolean()) {
        const auto v = static_cast<std::int64_t>(r.get<double>());
        if (v != 0) return v;
    }
    return BLACK_HOLE_RADIUS;
}

}  // namespace

bool ReplaceApp::is_black_hole(const Job& job) {
    if (job.kind != "chunk" || job.item_list().empty()) return false;
    const Json& chunk = json_member(job.item_list()[0], "chunk");
    const Json& fill = json_member(chunk, "fill");
    return fill.is_string() && fill.get_ref<const std::string&>() == "black_hole";
}

Awaitable<Outcome> ReplaceApp::premium_chunk(Job& job, const Json& spec) {
    if (!mc_.online()) co_return Outcome::waiting(mc_.held_off().empty() ? "Minecraft is offline" : mc_.held_off());
    if (!target_player()) co_return Outcome::waiting("no player online");
    const Json& fill = json_member(spec, "fill");
    const std::string fill_text = fill.is_string() ? fill.get<std::string>() : "";
    if (fill_text == "black_hole") co_return co_await black_hole(job, spec);
    if (bh_state_ != BlackHole::idle)
        co_return Outcome::waiting("the world is " + std::string(consumed_text(bh_state_)));
    const auto block = fill.is_string() ? lookup(FILLS, fill_text) : std::nullopt;
    if (!block) co_return Outcome::refused("unknown chunk gift " + py::repr(to_py(fill)));
    const std::string title(*lookup(TITLES, fill_text));
    const std::string name = title_letters(title.substr(0, title.find_last_not_of('!') + 1));
    const ReplaceResult done = co_await replace_area(std::string(*block), true);
    if (auto error = done.error()) {
        if (error->find("dead") != std::string::npos) co_return Outcome::waiting("the player is dead");
        logger.error("%s%s from %s: could not be placed: %s", test_prefix(job), title, job.viewer, *error);
        if (done.plugin_reason) co_return Outcome::refused(*done.plugin_reason);
        // A REPLACE line with its "error" field, or the plugin's ERR: its refusal. Anything else
        // (an empty reply, words it never gives) counts toward the bound.
        if (done.fields.get("error") || error->starts_with("ERR") || error->starts_with("FAILED") ||
            minecraft::refusal(*error))
            co_return Outcome::refused("could not be placed: " + *error);
        co_return Outcome::unclear(*error);
    }
    const blocks::ReplyFields& r = done.fields;
    bstats_["premium"] = bstats_["premium"].get<std::int64_t>() + 1;
    logger.warning("%s%s from %s: %s, %s block(s) in the %sx%s area %s (y %s)", test_prefix(job), title,
                   job.viewer, name, field(r, "found"), field(r, "size"), field(r, "size"), field(r, "area"),
                   field(r, "y"));
    co_return Outcome::delivered();
}

Awaitable<Outcome> ReplaceApp::black_hole(Job& job, const Json& spec) {
    const std::string who = test_prefix(job) + "BLACK HOLE from " + job.viewer;
    // A second Black Hole is never stacked: one in a world being or already consumed is refused.
    if (bh_state_ != BlackHole::idle)
        co_return Outcome::refused(std::string("this world is ") + (bh_state_ == BlackHole::running
                                                                        ? "already being consumed"
                                                                        : "already consumed"));
    const std::string player = target_player().value_or("");
    const std::int64_t radius = radius_of(spec);
    // The rounds stop from the first moment: no replacement is followed any more.
    replacing_.reset();
    round_.reset();
    const std::string reply =
        co_await mc_.cmd("ttblocks blackhole " + player + " radius=" + std::to_string(radius));
    const blocks::ReplyFields f(reply);
    if (reply.starts_with("BLACKHOLE started")) {
        bh_state_ = BlackHole::running;
        bh_ = Json::object();
        bh_["id"] = whole_or_missing(f, "id").value_or(0);
        bh_["world"] = f.text("world");
        bh_["viewer"] = job.viewer;
        bh_["state"] = "forming";
        bh_["removed"] = 0;
        bh_["total"] = 0;
        bh_["t"] = clock_.wall();
        bh_["test"] = job.test;
        bstats_["premium"] = bstats_["premium"].get<std::int64_t>() + 1;
        round_.reset();
        logger.warning(
            "%s: the world %s is being consumed (radius %s, %s loaded chunks); Chunk Replacement stops until "
            "you "
            "switch to a prepared world",
            who, field(f, "world"), field(f, "radius"), field(f, "chunks"));
        co_return Outcome::delivered();
    }
    if (reply.starts_with("BLACKHOLE busy")) {
        bh_state_ = BlackHole::running;
        co_return Outcome::refused("a Black Hole is already running");
    }
    if (reply.starts_with("BLACKHOLE consumed")) {
        bh_state_ = BlackHole::consumed;
        co_return Outcome::refused("this world is already consumed (switch to a prepared world)");
    }
    if (reply.find("dead") != std::string::npos) co_return Outcome::waiting("the player is dead");
    if (reply.find("nknown") != std::string::npos || reply.find("usage") != std::string::npos) {
        co_return Outcome::refused(
            "needs the Felnor plugin 1.17 on the Chunk Replacement server - " +
            server_proc::plugin_advice("restart the Minecraft server once (Velmora updates it then)"));
    }
    co_return minecraft::read_reply(refusal_text(reply, 160), {});
}

Awaitable<void> ReplaceApp::run_give_jobs() {
    if (bh_state_ == BlackHole::idle) {
        co_await App::run_give_jobs();
        co_return;
    }
    // Everything waits for the next world, in order and without an attempt counted; queued Black
    // Holes leave (a second one is never stacked).
    auto& queue = gifts_.give_jobs;
    for (auto it = queue.begin(); it != queue.end();) {
        if (!is_black_hole(*it)) {
            ++it;
            continue;
        }
        const auto next = std::next(it);
        const std::int64_t next_id = next == queue.end() ? 0 : next->id;
        set_aside(queue, it, "this world is already " + std::string(consumed_text(bh_state_)));
        it = std::find_if(queue.begin(), queue.end(), [&](const Job& j) { return j.id == next_id; });
    }
}

Awaitable<void> ReplaceApp::bh_sync() {
    const auto player = target_player();
    if (!mc_.online() || !player) co_return;
    const std::string reply = co_await mc_.cmd("ttblocks bhstatus " + *player);
    if (!reply.starts_with("BHSTATUS")) co_return;  // an older plugin: nothing to learn
    const blocks::ReplyFields f(reply);
    const bool here = f.get("consumed") == "1";
    const auto state = f.get("state");
    if (bh_state_ == BlackHole::running) {
        // A field that is not a whole number counts as missing: the poll goes on.
        const auto own = bh_.is_object() ? json_whole(bh_["id"]) : std::nullopt;
        if (own && f.get("id") == std::to_string(*own)) {
            bh_["state"] = state ? Json(*state) : Json();
            bh_["removed"] = whole_or_missing(f, "removed").value_or(0);
            bh_["total"] = whole_or_missing(f, "total").value_or(0);
        }
        if (state == "finishing" || state == "done" || state == "idle") {
            bh_state_ = here ? BlackHole::consumed : BlackHole::idle;
            logger.warning(
                "BLACK HOLE finished: the world %s is CONSUMED (%s of %s blocks gone so far, %s ms server "
                "time). "
                "Switch to a prepared world to continue.",
                field(f, "world"), field(f, "removed"), field(f, "total"), field(f, "ms"));
        }
    } else if (here && bh_state_ == BlackHole::idle) {
        bh_state_ = BlackHole::consumed;
        round_.reset();
        logger.warning(
            "Chunk Replacement: you're in a world a Black Hole consumed; switch to a prepared world");
    } else if (!here && bh_state_ == BlackHole::consumed) {
        bh_state_ = BlackHole::idle;
        bh_ = Json();
        round_.reset();
    }
}

}  // namespace ostrel::replace
