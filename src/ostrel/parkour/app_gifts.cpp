// Viewers' gifts on the parkour run: the item queue worked strictly in order, each job's one
// parkour op (level moves, the final level, INSTANT RESET, punches, and RESET / SAVE RESET handed
// to the SAVE ME countdown), and the plugin's PUNCH.
//
// Once the plugin has confirmed an op's effect the job counts as done: a failure of what follows
// (its note, the run file, the punch bar) is logged and the job leaves the queue, since a retry
// from its first step would repeat the effect.

#include <algorithm>
#include <exception>
#include <nlohmann/json.hpp>

#include "ostrel/parkour/app.hpp"
#include "ostrel/parkour/setup.hpp"
#include "ostrel/server/minecraft.hpp"
#include "ostrel/util/json_access.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/util/pyvalue.hpp"
#include "ostrel/util/text.hpp"

namespace ostrel::parkour {

namespace {

// "n" by the configuration check's rule: a JSON whole number from 1 to 100 (never a boolean),
// 1 when absent; none for anything else.
std::optional<long long> op_count(const Json& op) {
    const auto it = op.find("n");
    if (it == op.end()) return 1;
    const std::optional<std::int64_t> n = json_whole(*it);
    if (!n || *n < 1 || *n > 100) return std::nullopt;
    return *n;
}

// The plugin's answer to an op that did not go through, read like every paid action's: a player
// offline, dead or busy waits; a plugin too old for the op (or none) refuses it for good.
Outcome op_outcome(const std::string& answer) { return minecraft::read_reply(answer, {}); }

bool completed_blocks(const std::string& kind) {
    static const char* const kinds[] = {"up", "down", "reset", "save", "final", "instant_reset"};
    return std::find_if(std::begin(kinds), std::end(kinds), [&](const char* k) { return kind == k; }) !=
           std::end(kinds);
}

// What happened after an op's confirmed effect; the first failure is reported once at the end.
struct Aftermath {
    std::string failure;
    void take(const std::exception& e) {
        if (is_cancellation(e)) throw;
        if (failure.empty()) failure = e.what();
    }
};

}  // namespace

Awaitable<std::string> ParkourApp::fire_punch() {
    const std::string player = mc().player().value_or("");
    const long long arrows = whole_setting("punch_arrows", 1);
    const long long power = whole_setting("punch_power", 2);
    const long long gap = whole_setting("punch_gap_ticks", 12);
    co_return co_await mc().cmd(cmd::punch(player, arrows, power, gap));
}

Awaitable<void> ParkourApp::run_give_jobs() {
    auto& queue = gifts().give_jobs;
    while (!queue.empty() && !paused() && target_player() && !stopping()) {
        // References into a deque stay valid while other coroutines append; only this pass
        // removes the front.
        Job& job = queue.front();
        const std::int64_t id = job.id;
        Json op;  // null: the entry holds no parkour op
        const Json& items = job.item_list();
        if (items.is_array() && job.done_items >= 0 &&
            static_cast<std::size_t>(job.done_items) < items.size()) {
            const Json& value = json_member(items[static_cast<std::size_t>(job.done_items)], "parkour");
            if (py_truthy(value)) op = value;
        }
        // Not a conditional expression: GCC 12 destroys a co_await temporary in one twice.
        Outcome got = Outcome::delivered();
        if (!op.is_null()) {
            try {
                got = co_await run_op(job, op);
            } catch (const RconReplyLost& e) {
                got = lost_reply(job, job.action, e);
            }
        }
        if (queue.empty() || queue.front().id != id) co_return;
        const Settled settled = settle_front(job, got, job.action);
        if (settled == Settled::set_aside) continue;
        if (settled == Settled::waiting) {
            gifts().save_step(job);
            wake_later(0.5);
            co_return;
        }
        job.done_items = static_cast<std::int64_t>(job.item_count());
        const Job finished = job;
        queue.pop_front();
        if (!finished.test) ++gifts().stats["jobs_done"];
        gifts().save_removed(finished);
        if (finished.test)
            logger().info("TEST DELIVERED %s (test of gift %s, not a real gift)", finished.action,
                          finished.gift);
        else
            logger().info("DELIVERED %s (gift %s from %s)", finished.action, finished.gift, finished.viewer);
    }
}

Awaitable<Outcome> ParkourApp::run_op(Job& job, const Json& op) {
    const std::string who = (job.test ? "TEST " : "") + job.gift + " from " + job.viewer;
    const std::string player = mc().player().value_or("");
    const Json& kind_value = op.is_object() ? json_member(op, "op") : Json();
    const std::string kind = kind_value.is_string() ? kind_value.get<std::string>() : std::string();
    const bool steps = kind == "up" || kind == "down";
    const std::optional<long long> n = steps && op.is_object() ? op_count(op) : std::optional<long long>(1);
    // A damaged queue file must never stop the queue: anything that is no valid op is skipped.
    const bool known = op.is_object() && kind_value.is_string() && OPS().count(kind) != 0 && n;
    if (!known) {
        logger().error("Unknown Parkour action %s (%s); skipped", py::repr(to_py(op)), who);
        co_return Outcome::delivered();
    }

    if (run.completed && completed_blocks(kind)) {
        logger().info("%s (%s): the run is complete (all %d levels) - it stays complete, nothing changes",
                      py_upper(kind), who, levels);
        sound(job);
        co_await notify("RUN COMPLETE", "gold");
        co_return Outcome::delivered();
    }

    // An op the answer did not carry out is told after its outcome is read: a wait (or an unclear
    // answer) at the job's first try, the status views showing the later ones; a refusal only by
    // the set-aside line that follows, never first as a wait.
    const auto not_done = [&](const std::string& label, const std::string& answer) {
        Outcome got = op_outcome(answer);
        if (job.attempts == 0 && !got.is(Outcome::Kind::refused))
            logger().warning("%s (%s) waits: %s", label, who, py_strip(answer));
        return got;
    };

    Aftermath after;
    // Ends an op whose effect is done: the failure of a later step is told, the job is done.
    const auto finish = [&](const std::string& label) {
        if (!after.failure.empty())
            logger().warning("%s (%s) was done, but its note or save failed: %s", label, who, after.failure);
        return Outcome::delivered();
    };
    const auto moved = [&](long long target, bool touch_best) {
        run.level = target;
        run.completed = false;
        if (touch_best) run.best = std::max(run.best, target);
        if (run.started == 0.0) run.started = App::clock().wall();
        try {
            save_run();
        } catch (const std::exception& e) {
            after.take(e);
        }
    };

    if (steps) {
        const std::string label = py_upper(kind) + " " + std::to_string(*n);
        const long long base = run.level == 0 ? 1 : run.level;
        const long long target = std::clamp(kind == "up" ? base + *n : base - *n, 1LL, std::max(1LL, levels));
        if (target == base && run.level != 0) {
            logger().info("%s %d (%s): already at level %d, nothing to change", py_upper(kind), *n, who,
                          base);
            co_await notify(kind == "up" ? "MAX LEVEL" : "ALREADY LEVEL 1", "yellow");
            sound(job);
            co_return Outcome::delivered();
        }
        const std::string answer = co_await mc().cmd(cmd::go_to(player, target));
        if (!reply::goto_ok(answer)) co_return not_done(label, answer);
        const long long was = run.level == 0 ? 1 : run.level;
        moved(target, true);
        sound(job);
        logger().info("%s %d (%s): level %d -> %d / %d", py_upper(kind), *n, who, was, target, levels);
        const long long change = target - was;
        if (change != 0) {
            try {
                co_await notify(level_text(change), change > 0 ? "green" : "red");
            } catch (const std::exception& e) {
                after.take(e);
            }
        }
        co_return finish(label);
    }

    if (kind == "final") {
        const long long target = levels;
        if (run.level == target) {
            logger().info("TO FINAL LEVEL (%s): already on the final level %d", who, target);
            co_await notify("ALREADY FINAL LEVEL", "yellow");
            sound(job);
            co_return Outcome::delivered();
        }
        const std::string answer = co_await mc().cmd(cmd::go_to(player, target));
        if (!reply::goto_ok(answer)) co_return not_done("TO FINAL LEVEL", answer);
        const long long was = run.level == 0 ? 1 : run.level;
        moved(target, true);
        sound(job);
        logger().info("TO FINAL LEVEL (%s): level %d -> %d / %d", who, was, target, levels);
        try {
            co_await notify("FINAL LEVEL " + std::to_string(target) + "!", "gold");
        } catch (const std::exception& e) {
            after.take(e);
        }
        co_return finish("TO FINAL LEVEL");
    }

    if (kind == "instant_reset") {
        const std::string answer = co_await mc().cmd(cmd::go_to(player, 1));
        if (!reply::goto_ok(answer)) co_return not_done("INSTANT RESET", answer);
        const long long was = run.level == 0 ? 1 : run.level;
        if (reset) {
            logger().info("INSTANT RESET (%s) ends the SAVE ME countdown (RESET by %s)", who, reset->viewer);
            reset.reset();
        }
        moved(1, false);
        sound(job);
        logger().warning("INSTANT RESET (%s): level %d -> 1", who, was);
        try {
            co_await notify("INSTANT RESET! LEVEL 1", "red");
        } catch (const std::exception& e) {
            after.take(e);
        }
        co_return finish("INSTANT RESET");
    }

    if (kind == "punch_toggle") {
        run.punches_off = !run.punches_off;
        const bool off = run.punches_off;
        try {
            save_run();
        } catch (const std::exception& e) {
            after.take(e);
        }
        sound(job);
        if (off)
            logger().warning("PUNCHES %s (%s): PUNCH gifts %s", "OFF", who,
                             "do nothing until the next PUNCHES ON/OFF");
        else
            logger().warning("PUNCHES %s (%s): PUNCH gifts %s", "ON", who, "work again");
        try {
            co_await notify(off ? "PUNCHES OFF" : "PUNCHES ON", off ? "green" : "light_purple");
            try {
                co_await sync_punch_bar(true);
            } catch (const RconError&) {
                // The connection loop's next pass shows it.
            }
        } catch (const std::exception& e) {
            after.take(e);
        }
        co_return finish(off ? "PUNCHES OFF" : "PUNCHES ON");
    }

    if (kind == "punch") {
        if (run.punches_off) {
            logger().info("PUNCH (%s): punches are switched OFF, nothing happens", who);
            sound(job);
            co_return Outcome::delivered();
        }
        const double now = App::clock().monotonic();
        const double cool = number_setting("punch_cooldown_s", 0.0);
        if (cool > 0.0 && now - _last_punch < cool) {
            wake_later(cool - (now - _last_punch) + 0.05);
            co_return Outcome::waiting("the punch cool-down");
        }
        const std::string answer = co_await fire_punch();
        if (!reply::punch_ok(answer)) co_return not_done("PUNCH", answer);
        _last_punch = now;
        sound(job);
        logger().info("PUNCH (%s): %s", who, reply::punch_description(answer));
        try {
            co_await notify("PUNCH " + std::to_string(whole_setting("punch_power", 2)), "aqua");
        } catch (const std::exception& e) {
            after.take(e);
        }
        co_return finish("PUNCH");
    }

    if (kind == "reset") {
        bool started = false;
        try {
            started = request_reset(job.viewer, job.gift, job.test);
        } catch (const std::exception& e) {
            // The countdown runs; only its run file failed.
            after.take(e);
            started = true;
        }
        if (started) sound(job);
        co_return finish("RESET");
    }

    // "save"
    sound(job);
    try {
        co_await request_save(job.viewer, job.gift, job.test);
    } catch (const std::exception& e) {
        after.take(e);
    }
    co_return finish("SAVE RESET");
}

}  // namespace ostrel::parkour
