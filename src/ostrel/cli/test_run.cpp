/*
 * Drives a running controller with invented viewer traffic and judges it by how its counters and
 * queues change; two further coroutines probe the game-server and the TikTok connection on their
 * own. The traffic test goes in a fixed order: wait for a player, votes, gifts, burst, drain, then
 * compare jobs queued with jobs delivered. The gift step picks the gift that the burst step sends,
 * so it has to run first. One event counter feeds the message ids of all steps, which keeps them
 * distinct. Problems are collected rather than thrown, and the verdict is whether the collection
 * is empty.
 */
#include "ostrel/cli/test_run.hpp"

#include <algorithm>
#include <boost/asio/this_coro.hpp>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "ostrel/controller/app.hpp"
#include "ostrel/config/config.hpp"
#include "ostrel/server/minecraft.hpp"
#include "ostrel/sim/mock_server.hpp"
#include "ostrel/server/rcon.hpp"
#include "ostrel/tiktok/source.hpp"
#include "ostrel/util/log.hpp"

namespace ostrel {

namespace {

const log::Logger tlog("test");

// Action types the traffic test never sends: they move the streamer or blow up the world.
const std::set<std::string> NEVER = {"nuke", "tp_end"};
// Sent only to the simulated server: it empties the streamer's inventory.
const std::set<std::string> MOCK_ONLY = {"clear"};

// Looks up with find() at each level, so a missing or malformed action gives an empty text, which
// matches none of the type sets, and the configuration is not changed.
std::string type_of(const Json& cfg, const std::string& action) {
    auto actions = cfg.find("actions");
    if (actions == cfg.end() || !actions->is_object()) return {};
    auto a = actions->find(action);
    if (a == actions->end() || !a->is_object()) return {};
    auto t = a->find("type");
    return t != a->end() && t->is_string() ? t->get<std::string>() : std::string();
}

// The bosses an action summons: mob -> count.
std::map<std::string, int> bosses_of(const Json& cfg, const std::string& action) {
    // The action must exist: operator[] on a const JSON object neither adds nor checks a key.
    // gifts() gets its names from the gift table, whose names validate() has compared with the
    // actions section.
    std::map<std::string, int> out;
    const Json& a = cfg["actions"][action];
    if (a.value("type", std::string()) != "boss") return out;
    // A count of true passes the configuration check but is not a number here, so it falls back to
    // 1, which is the same amount.
    const int count = a.contains("count") && a["count"].is_number() ? a["count"].get<int>() : 1;
    out[a.value("mob", std::string())] += std::max(count, 0);
    return out;
}

// A numeric cap for this mob wins over the total; without one the total applies. With neither the
// result is 0, and gifts() then skips a gift that would summon the mob. The conditional expression
// makes a temporary copy of the section, which the reference keeps alive until the return.
int boss_limit(const Json& cfg, const std::string& mob) {
    const Json& b = cfg.contains("bosses") && cfg["bosses"].is_object() ? cfg["bosses"] : Json::object();
    const int total = b.contains("max_total") && b["max_total"].is_number() ? b["max_total"].get<int>() : 0;
    if (b.contains("max_per_type") && b["max_per_type"].is_object() && b["max_per_type"].contains(mob) &&
        b["max_per_type"][mob].is_number())
        return b["max_per_type"][mob].get<int>();
    return total;
}

int boss_total(const Json& cfg) {
    const Json& b = cfg.contains("bosses") && cfg["bosses"].is_object() ? cfg["bosses"] : Json::object();
    return b.contains("max_total") && b["max_total"].is_number() ? b["max_total"].get<int>() : 0;
}

}  // namespace

TestRun::TestRun(App& app, MockPaperServer* server) : app_(app), server_(server) {}

// Records the problem and returns, so the later steps still run and one test can report several
// problems.
void TestRun::fail(const std::string& what) {
    failures_.push_back(what);
    tlog.error("Traffic test: %s", what);
}

// Success is tested before the deadline, so a player found on the last poll still counts. The
// half-second sleep hands the event loop to the controller; a loop without it would keep the
// connection from ever being made.
Awaitable<bool> TestRun::wait_connected(double timeout_s) {
    const double end = app_.clock().monotonic() + timeout_s;
    while (!(app_.mc().online() && app_.target_player())) {
        if (app_.clock().monotonic() >= end) co_return false;
        co_await app_.clock().sleep(0.5);
    }
    co_return true;
}

// Judges by the difference to the counters read at the start, so rounds and spawns from before the
// test cannot make it pass.
Awaitable<void> TestRun::votes(bool quick) {
    const auto& allowed = app_.matcher().allowed();
    if (allowed.empty()) {
        tlog.info("Traffic test: no chat mobs allowed, votes skipped");
        co_return;
    }
    // Copied into a vector because the votes below pick their mob by index.
    const std::vector<std::string> mobs(allowed.begin(), allowed.end());
    const int viewers = quick ? 15 : 40;
    const int rounds = quick ? 2 : 4;
    const double window = app_.votes().window();
    const auto won_before = app_.stats().rounds_won;
    const auto spawned_before = app_.mobs().stats().spawned;
    tlog.info("Traffic test: %d viewers vote for %d rounds", viewers, rounds);
    for (int r = 0; r < rounds; ++r) {
        // With 15 viewers in round 0, viewers 0, 3, 6, 9 and 12 take index v + r and the other ten
        // take index r. Viewer 0 lands on mobs[0] as well, so that mob is named at least 11 times.
        // The modulo wraps when there are fewer mobs than rounds or viewers.
        for (int v = 0; v < viewers; ++v) {
            // Most viewers agree, so every round has a clear winner.
            const std::string& mob = mobs[(v % 3 == 0 ? v + r : r) % mobs.size()];
            ++n_;
            app_.on_comment("viewer" + std::to_string(v), "Viewer" + std::to_string(v), mob + " please",
                            std::nullopt);
        }
        // One voting window passes between the batches; without the pause all of them would arrive
        // together and could not fill separate rounds.
        co_await app_.clock().sleep(window);
    }
    // Let the last rounds close and their winners spawn.
    const double end = app_.clock().monotonic() + window * 2 + 15.0;
    // The first new spawn ends the wait. With a window of 30 s the limit is 30 * 2 + 15 = 75 s.
    while (app_.mobs().stats().spawned - spawned_before < 1 && app_.clock().monotonic() < end)
        co_await app_.clock().sleep(0.5);
    if (app_.stats().rounds_won == won_before) fail("no voting round was won");
    if (app_.mobs().stats().spawned == spawned_before) fail("no chat mob was spawned");
}

// Decides for each gift whether it can be sent at all, sends it, checks that a job was queued,
// then sends the identical event again. The boss tallies are a forecast kept here, since summons
// are queued and happen later.
Awaitable<void> TestRun::gifts(bool quick) {
    const Json& cfg = app_.cfg();
    // Called without its second argument, so gifts switched off in the configuration are not
    // tested.
    const GiftTable table = gift_table(cfg);
    // The gift names as the configuration writes them (the table holds normalised keys).
    std::map<std::string, std::string> shown;
    if (cfg.contains("gifts") && cfg["gifts"].is_object())
        for (const auto& [name, v] : cfg["gifts"].items()) shown.emplace(normalize_gift_key(name), name);

    std::map<std::string, int> bosses;
    // Bosses already alive count against the caps. The tally only grows during the run; a boss
    // that dies is not subtracted, so the forecast can skip a gift but does not go past a cap.
    for (const auto& b : app_.mobs().bosses()) ++bosses[b.mob];
    int boss_sum = static_cast<int>(app_.mobs().bosses().size());
    int sent = 0;
    std::string first_give;
    for (const auto& [key, actions] : table) {
        std::string why;
        std::map<std::string, int> more;
        // Bosses are summed over all actions of the gift before a cap is looked at: two actions
        // with one wither each need room for two. A single reason is enough to skip the whole
        // gift, and the last one found is the one logged.
        for (const auto& action : actions) {
            const std::string type = type_of(cfg, action);
            if (NEVER.contains(type)) why = "its action " + action + " is never run in the traffic test";
            if (MOCK_ONLY.contains(type) && !server_) why = "its action " + action + " runs only with --mock";
            for (const auto& [mob, c] : bosses_of(cfg, action)) more[mob] += c;
        }
        int add = 0;
        for (const auto& [mob, c] : more) {
            add += c;
            // Filling a cap exactly is allowed. With a limit of 3 and 2 counted, a gift of one
            // more passes (3 > 3 is false) and a gift of two is skipped (4 > 3).
            if (bosses[mob] + c > boss_limit(cfg, mob)) why = "the " + mob + " cap would be reached";
        }
        if (why.empty() && boss_sum + add > boss_total(cfg)) why = "the boss cap would be reached";
        const std::string name = shown.contains(key) ? shown[key] : key;
        if (!why.empty()) {
            tlog.info("Traffic test: gift %s skipped (%s)", name, why);
            continue;
        }
        // Added only once the gift is certain to be sent, so skipped gifts use up no room.
        for (const auto& [mob, c] : more) bosses[mob] += c;
        boss_sum += add;

        // The queue sizes are read before and after on_gift() with no co_await in between. Nothing
        // else on the loop can take a job out meanwhile, so the difference belongs to this gift; a
        // suspension added here would make the checks unreliable.
        const std::size_t queued = app_.gifts().give_jobs.size() + app_.gifts().boss_jobs.size();
        ++n_;
        GiftInput g;
        g.msg_id = "testrun" + std::to_string(n_);
        g.user_id = "gifter" + std::to_string(sent);
        g.nickname = "Gifter" + std::to_string(sent);
        g.gift_id = 0;
        g.gift_name = name;
        g.repeat_count = 1;
        g.repeat_end = true;
        app_.on_gift(g);
        ++sent;
        // A gift that only plays a sound is not expected to queue a job. all_of is true for an
        // empty list, so a gift without actions is excused too.
        const bool sound_only = std::all_of(actions.begin(), actions.end(),
                                            [&](const std::string& a) { return type_of(cfg, a) == "sound"; });
        const std::size_t after = app_.gifts().give_jobs.size() + app_.gifts().boss_jobs.size();
        if (!sound_only && after <= queued) fail("gift " + name + " queued no job");
        // The first gift sent that summons no boss and does more than play a sound is kept for the
        // streak and the burst, where repeating it cannot run into the boss caps.
        if (first_give.empty() && more.empty() && !sound_only) first_give = g.gift_name;

        // The same event again (TikTok repeats messages): nothing more is queued.
        app_.on_gift(g);
        // The second event carried the same msg_id, so the sizes must equal those after the first
        // one.
        if (app_.gifts().give_jobs.size() + app_.gifts().boss_jobs.size() != after)
            fail("a repeated event of gift " + name + " was queued again");
        // Skipped gifts do not count towards the eight.
        if (quick && sent >= 8) break;
        co_await app_.clock().sleep(quick ? 0.05 : 0.2);
    }
    tlog.info("Traffic test: %d gift(s) sent", sent);
    // Assigned even when empty, so a second run does not keep the gift of the first.
    burst_gift_ = first_give;

    // A streak: running counts while the viewer holds the button, then its end.
    if (!first_give.empty()) {
        ++n_;
        // The three events share one group_id but have different message ids, so they are not
        // taken for repeats of each other. The count is a running total: 1, 2, then 3 with
        // repeat_end set.
        for (int count = 1; count <= 3; ++count) {
            GiftInput g;
            g.msg_id = "streak" + std::to_string(n_) + "_" + std::to_string(count);
            g.user_id = "streaker";
            g.nickname = "Streaker";
            g.gift_name = first_give;
            g.repeat_count = count;
            g.repeat_end = count == 3;
            g.streakable = true;
            g.group_id = n_;
            app_.on_gift(g);
            co_await app_.clock().sleep(0.05);
        }
    }
    co_return;
}

// Has no checks of its own: it puts the controller under load, and drain() with the job count in
// run_all() shows whether it kept up.
Awaitable<void> TestRun::burst(bool quick) {
    const int comments = quick ? 200 : 1000;
    const std::vector<std::string> words{"hello", "zombie!", "wow", "creeper pls", "gg", "skeleton"};
    tlog.info("Traffic test: a burst of %d comments", comments);
    // The names repeat after 97 viewers, so viewer 0 writes comments 0, 97 and 194 of the short
    // burst. The texts mix mob words with plain chat.
    for (int i = 0; i < comments; ++i) {
        ++n_;
        app_.on_comment("burst" + std::to_string(i % 97), "Burst" + std::to_string(i % 97),
                        words[static_cast<std::size_t>(i) % words.size()], std::nullopt);
        // After comments 49, 99 and so on a zero-length sleep gives the loop a turn; otherwise the
        // whole burst would be handed over before anything else ran.
        if (i % 50 == 49) co_await app_.clock().sleep(0);
    }
    if (burst_gift_.empty()) co_return;
    const int gifts = quick ? 30 : 150;
    tlog.info("Traffic test: a burst of %d %s gifts", gifts, burst_gift_);
    for (int i = 0; i < gifts; ++i) {
        ++n_;
        GiftInput g;
        // Each gift gets a fresh message id; with a repeated one it would look like a resend and
        // not like new traffic.
        g.msg_id = "burst" + std::to_string(n_);
        g.user_id = "burstgifter" + std::to_string(i % 13);
        g.nickname = "BurstGifter" + std::to_string(i % 13);
        g.gift_name = burst_gift_;
        g.repeat_count = 1;
        g.repeat_end = true;
        app_.on_gift(g);
        if (i % 10 == 9) co_await app_.clock().sleep(0);
    }
}

// Waits for both job queues to be empty at the same moment. Running out of time is recorded as a
// problem here, so the caller does not report it again.
Awaitable<bool> TestRun::drain(double timeout_s) {
    const double end = app_.clock().monotonic() + timeout_s;
    for (;;) {
        const auto& g = app_.gifts();
        if (g.give_jobs.empty() && g.boss_jobs.empty()) co_return true;
        if (app_.clock().monotonic() >= end) {
            fail(std::to_string(g.give_jobs.size()) + " item job(s) and " +
                 std::to_string(g.boss_jobs.size()) + " boss job(s) still queued after " +
                 std::to_string(static_cast<int>(timeout_s)) + " s");
            co_return false;
        }
        co_await app_.clock().sleep(0.5);
    }
}

// Clears the problems of an earlier run but not the event counter, so message ids stay distinct
// when the same object runs twice.
Awaitable<bool> TestRun::run_all(bool quick) {
    failures_.clear();
    tlog.info("Traffic test started (%s)", std::string(quick ? "quick" : "full"));
    if (!co_await wait_connected(30.0)) {
        fail("the Minecraft server is not reachable or no player is online");
        co_return false;
    }
    tlog.info("Traffic test: player %s is online", *app_.target_player());
    // Read before any traffic is sent, so that the differences below cover only this test.
    const auto boss_before = app_.mobs().stats().boss_spawned;
    const auto jobs_before = app_.gifts().stats.get("jobs");
    const auto done_before = app_.gifts().stats.get("jobs_done");
    co_await votes(quick);
    co_await gifts(quick);
    co_await burst(quick);
    const bool drained = co_await drain(quick ? 120.0 : 300.0);
    const auto jobs = app_.gifts().stats.get("jobs") - jobs_before;
    const auto done = app_.gifts().stats.get("jobs_done") - done_before;
    tlog.info("Traffic test: %d job(s) queued, %d delivered", jobs, done);
    // Checked only after a full drain, since jobs still waiting were reported by drain(). With 40
    // jobs queued and 38 done, the two missing ones left a queue without being delivered.
    if (drained && done < jobs) fail(std::to_string(jobs - done) + " job(s) left the queues undelivered");
    // The boss figure is counted from the start of the test; the other three are the controller's
    // totals up to now.
    const auto& ms = app_.mobs().stats();
    tlog.info("Traffic test: %d comment(s), %d round(s) won, %d chat mob(s) and %d boss(es) spawned",
              app_.stats().comments, app_.stats().rounds_won, ms.spawned, ms.boss_spawned - boss_before);
    if (failures_.empty()) {
        tlog.info("Traffic test PASSED");
        co_return true;
    }
    tlog.error("Traffic test FAILED: %d problem(s)", static_cast<std::int64_t>(failures_.size()));
    co_return false;
}

// --- self-test ---------------------------------------------------------------------------------------

Awaitable<bool> run_selftest(Minecraft& mc, std::string player) {
    // Goes from the plain connection to a full summon and removal, each stage relying on the one
    // before. The step text is updated ahead of each stage so that the RconError handler can say
    // where it stopped.
    tlog.info("Self-test: connecting to the Minecraft server over RCON (%s)", mc.rcon().repr());
    std::string step = "connect";
    try {
        std::string list = "list";
        co_await mc.cmd(list);
        tlog.info("Self-test: RCON answers");
        step = "set-up";
        co_await mc.setup();
        step = "player";
        const auto who = co_await mc.resolve_player(player);
        if (!who) {
            tlog.error("Self-test FAILED: %s", player.empty() ? std::string("no player is online")
                                                              : "the player " + player + " is not online");
            co_return false;
        }
        tlog.info("Self-test: player %s is online", *who);
        step = "player state";
        // No state is not a failure: the line is left out of the log and the test goes on.
        if (const auto st = co_await mc.player_state(*who))
            tlog.info("Self-test: %s is in %s (%s) at %.1f %.1f %.1f", *who, st->gamemode, st->dim,
                      st->pos[0], st->pos[1], st->pos[2]);
        step = "performance";
        const Performance perf = co_await mc.performance();
        tlog.info("Self-test: tick time %s ms, %s TPS",
                  perf.mspt ? py::float_repr(*perf.mspt) : std::string("unknown"),
                  perf.tps ? py::float_repr(*perf.tps) : std::string("unknown"));
        step = "test mob";
        // This tag is what exists() and remove() select by, so the checks and the removal leave
        // other mobs alone.
        const std::string uid = "ttlive_selftest";
        std::vector<std::string> tags{std::string(minecraft::TAG_ALL), uid};
        std::string mob = "chicken";
        const SummonResult s = co_await mc.summon_near(*who, mob, tags, 2, 4);
        if (!s.ok) {
            tlog.error("Self-test FAILED: the test mob could not be summoned (%s)", s.reason);
            co_return false;
        }
        // The answer to the summon is not taken as proof; the world is asked for the tag as well.
        if (!co_await mc.exists(uid)) {
            tlog.error("Self-test FAILED: the test mob is not in the world after its summon");
            co_return false;
        }
        std::string selector = "tag=" + uid;
        std::string how = "kill";
        const RemoveResult r = co_await mc.remove(selector, how);
        // Both must hold: something was reported as removed, and nothing with the tag is left.
        if (r.removed < 1 || co_await mc.exists(uid)) {
            tlog.error("Self-test FAILED: the test mob could not be removed");
            co_return false;
        }
        tlog.info("Self-test: a test mob was summoned %s and removed again", s.reason);
    } catch (const RconAuthError&) {
        // Passed on instead of becoming false, so the caller can tell a refused password from
        // other failures. This handler has to stay ahead of the one for RconError.
        throw;
    } catch (const RconError& e) {
        tlog.error("Self-test FAILED at %s: %s", step, std::string(e.what()));
        co_return false;
    }
    tlog.info("Self-test passed");
    co_return true;
}

// --- live test ---------------------------------------------------------------------------------------

Awaitable<bool> run_livetest(Json& cfg, const cli::Args&) {
    // The source runs on the executor of this coroutine, so its callbacks share the loop with the
    // code below.
    const Executor ex = co_await boost::asio::this_coro::executor;
    Clock& clock = default_clock();
    // The callbacks hold references to these variables. They are declared before the source and so
    // are destroyed after it.
    long comments = 0, gifts = 0;
    std::string last_status;
    TikTokSource src(
        ex, clock, cfg,
        [&](const std::string&, const std::string&, const std::string&, double) { ++comments; },
        [&](const GiftInput&) { ++gifts; }, [&](const std::string& s) { last_status = s; });
    // The live test has no Connect to click: it is run again.
    src.set_reconnect_hint("until the live test runs again");
    src.set_retry_hint("Run livetest again when you are LIVE");
    bool ok = false;
    const Json& tt = cfg.contains("tiktok") && cfg["tiktok"].is_object() ? cfg["tiktok"] : Json::object();
    tlog.info("Live test: connecting to the TikTok LIVE of %s",
              tt.contains("username") && tt["username"].is_string() ? tt["username"].get<std::string>()
                                                                    : std::string("(no username)"));
    if (!src.connect()) {
        tlog.error("Live test FAILED: no connection could be started (%s)",
                   src.detail().empty() ? src.status_text() : src.detail());
    } else {
        const double end = clock.monotonic() + 30.0;
        // Ends on a connection, on a disconnected state with no attempt in progress, or after 30
        // s. A disconnected state while the source is busy is not final, so the wait goes on.
        while (src.state() != CONNECTED && (src.busy() || src.state() != DISCONNECTED) &&
               clock.monotonic() < end)
            co_await clock.sleep(0.25);
        if (src.state() == CONNECTED) {
            tlog.info("Live test: connected; listening for 15 s");
            // The pass depends on the connection alone; a quiet stream with no comments and no
            // gifts passes too.
            co_await clock.sleep(15.0);
            tlog.info("Live test passed: %d comment(s) and %d gift(s) received", comments, gifts);
            ok = true;
        } else {
            // The most specific reason known is used: the source's detail, else the last status it
            // reported, else a time-out.
            tlog.error("Live test FAILED: the connection to TikTok failed (%s)",
                       src.detail().empty() ? (last_status.empty() ? std::string("timed out") : last_status)
                                            : src.detail());
        }
    }
    // Awaited on success and failure alike, before the source and the variables its callbacks use
    // go out of scope.
    co_await src.stop();
    co_return ok;
}

}  // namespace ostrel
