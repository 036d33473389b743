/*
 * Turns chat comments, gifts and follows into mobs and deliveries on the Minecraft server. A
 * comment becomes a vote in a timed round; vote_loop waits for the round's end and process_rounds
 * spawns the winner, while gifts and follows become jobs kept by gifts_ and announced with
 * wake_jobs. start tries the connection once and then launches the loops, which share the pause,
 * switch and connection state and test stop_ on each pass. shutdown sets stop_, uses the
 * connection while it is there, and saves the queue after the tasks have ended.
 */
#include "ostrel/controller/app.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <exception>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "ostrel/config/config.hpp"
#include "ostrel/config/items.hpp"
#include "ostrel/config/modes/playrooms.hpp"
#include "ostrel/config/setup_advice.hpp"
#include "ostrel/controller/app_log.hpp"
#include "ostrel/controller/app_values.hpp"
#include "ostrel/server/rcon.hpp"
#include "ostrel/server/server_ports.hpp"
#include "ostrel/util/json_access.hpp"
#include "ostrel/util/paths.hpp"
#include "ostrel/util/pyvalue.hpp"
#include "ostrel/util/text.hpp"

namespace ostrel {

namespace {

using app_values::MAX_ITEM_COUNT;
using app_values::seconds_or;
using app_values::section;
using app_values::whole;

// Folds an empty string into "none", so that callers have a single test for a missing name.
std::optional<std::string> non_empty(const std::optional<std::string>& s) {
    if (s && !s->empty()) return s;
    return std::nullopt;
}

std::string top_list(const VoteTally& votes) {
    // Sorted on a copy, because the caller still stores the tally in its own order. Ties keep that
    // order: zombie 2, creeper 5, cow 2, pig 1 gives "creeper:5, zombie:2, cow:2".
    VoteTally sorted = votes;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    if (sorted.size() > 3) sorted.resize(3);
    std::string out;
    for (const auto& [mob, n] : sorted) {
        if (!out.empty()) out += ", ";
        out += mob + ":" + std::to_string(n);
    }
    return out;
}

// "cave_spider" with 7 votes is shown as "Chat spawned CAVE SPIDER (7 votes)".
std::string announcement(const std::string& winner, int votes) {
    std::string name = winner;
    for (char& c : name) {
        // toupper is undefined for negative values, which a plain char can hold; hence the cast to
        // unsigned char.
        c = c == '_' ? ' ' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // Built as JSON instead of joined text, so that quotes or backslashes in a name are escaped in
    // the command.
    Json text = Json::object();
    text["text"] = "Chat spawned " + name + " (" + std::to_string(votes) + " votes)";
    text["color"] = "yellow";
    return "title @a actionbar " + dump_line(text, true);
}

double vote_window(const Json& cfg) {
    double window = seconds_or(section(cfg, "voting"), "window_s", 1.0);
    // Written as a negation so that NaN fails too, as it compares false with everything. 0, -3,
    // NaN and infinity all give 1.0, while 0.25 is kept.
    if (!(window > 0.0) || !std::isfinite(window)) {
        logger.warning("voting.window_s must be a number of seconds above 0; using 1.0");
        return 1.0;
    }
    return window;
}

// A check interval of 0 or less would make the performance loop spin.
double check_interval(const Json& cfg) {
    double interval = seconds_or(section(cfg, "performance"), "check_interval_s", 2.0);
    // Infinity is turned down as well: the loop sleeps before its first check, and that sleep
    // would not end.
    if (!(interval > 0.0) || !std::isfinite(interval)) {
        logger.warning("performance.check_interval_s must be a number of seconds above 0; using 2.0");
        return 2.0;
    }
    return interval;
}

std::vector<std::string> chat_allowed(const Json& cfg) {
    // A missing "mobs" section is an error, but a missing or malformed "chat_allowed" gives an
    // empty list, and entries that are not strings are passed over.
    auto mobs_it = cfg.find("mobs");
    if (mobs_it == cfg.end()) throw ConfigError("config.json is missing the 'mobs' section");
    std::vector<std::string> out;
    auto it = mobs_it->find("chat_allowed");
    if (it != mobs_it->end() && it->is_array()) {
        for (const Json& id : *it) {
            if (id.is_string()) out.push_back(id.get<std::string>());
        }
    }
    return out;
}

mobs::ExtraAliases extra_aliases(const Json& cfg) {
    mobs::ExtraAliases out;
    const Json& m = section(cfg, "mobs");
    auto it = m.find("extra_aliases");
    if (it != m.end() && it->is_object()) {
        // Aliases whose target is not a string are left out without a message; the others still
        // count.
        for (const auto& [alias, mob] : it->items()) {
            if (mob.is_string()) out.emplace_back(alias, mob.get<std::string>());
        }
    }
    return out;
}

std::string match_mode(const Json& cfg) {
    const Json& v = section(cfg, "voting");
    auto it = v.find("match_mode");
    // A missing value, or one that is not text, reads as "contains".
    return it != v.end() && it->is_string() ? it->get<std::string>() : "contains";
}

std::filesystem::path state_folder(const std::filesystem::path& given) {
    return given.empty() ? ROOT() / "state" : given;
}

}  // namespace

// -------------------------------------------------------------------------------------------------
// Construction

App::App(Executor loop, Json& cfg, Minecraft& mc, std::filesystem::path state_dir, bool live, bool world_pool,
         Clock& clock)
    : loop_(std::move(loop)),
      clock_(clock),
      cfg_(cfg),
      mc_(mc),
      live_(live),
      matcher_(chat_allowed(cfg), extra_aliases(cfg), match_mode(cfg)),
      votes_(std::make_unique<VoteCounter>(vote_window(cfg), [&clock] { return clock.monotonic(); })),
      mobs_(mc, cfg, clock),
      gifts_(cfg, state_folder(state_dir), clock),
      nuke_(mc, gifts_.state_dir, clock),
      pool_(make_pool(cfg, world_pool, gifts_.state_dir)),
      tiktok_connected_(!live),
      tiktok_status_(live ? "not started" : "TEST MODE (no TikTok)"),
      wake_jobs_(std::make_shared<Event>()),
      task_group_(loop_, clock) {}

// Returns null when the pool is not to run, so users of pool_ test it first. This is called from
// the constructor's initializer list: App is still being built when the pool receives *this, so
// the pool's constructor may keep the reference but must not call through it yet.
std::unique_ptr<worldpool::WorldPool> App::make_pool(const Json& cfg, bool world_pool,
                                                     const std::filesystem::path& state_dir) {
    if (!world_pool || !worldpool::as_bool(worldpool::pool_cfg(cfg)["enabled"])) return nullptr;
    // The pool swaps the worlds of the program's own server folder: the streamer's own server
    // keeps its world.
    if (const auto named = named_server(cfg)) {
        logger.info("World pool: off, %s", server_ports::named_text(*named, config_file_name(cfg)));
        return nullptr;
    }
    return std::make_unique<worldpool::WorldPool>(cfg, *this, state_dir);
}

TaskHandle App::pool_spawn(Awaitable<void> task, std::string name) { return spawn(std::move(task), std::move(name)); }

void App::pool_clear_end_destroyed() { nuke_.end_destroyed = false; }

void App::pool_discard_votes() { votes_->discard_open(); }

Awaitable<int> App::pool_remove_mobs() { co_return co_await mobs_.remove_all(false); }

App::~App() = default;

void App::replace_votes(double window) {
    // The lambda captures the Clock object this name refers to, not the App, so the clock has to
    // outlive the counter. The new counter starts without the votes of the one it replaces.
    Clock& clock = clock_;
    votes_ = std::make_unique<VoteCounter>(window, [&clock] { return clock.monotonic(); });
}

// The one test for "somebody is there to play for"; an empty name counts as nobody.
std::optional<std::string> App::target_player() const { return non_empty(mc_.player()); }

// -------------------------------------------------------------------------------------------------
// TikTok entries

void App::on_gift(const GiftInput& g) {
    auto jobs = gifts_.handle(g);
    // With no jobs there is nothing to deliver, so the job loop is left asleep.
    if (!jobs.empty()) wake_jobs();
}

void App::on_tiktok_status(const std::string& status) {
    // A connect announces its first attempt twice (at the click and as the attempt begins): the
    // same status again is news to nobody.
    if (status == tiktok_status_) return;
    // Read before the flag changes, so that votes are dropped and the warning is given only on the
    // step from connected to not connected. Further failed attempts after that are plain
    // information.
    const bool was_connected = tiktok_connected_;
    tiktok_status_ = status;
    // The start of the text decides, so "DISCONNECTED" does not count as connected.
    if (status.starts_with("CONNECTED")) {
        tiktok_connected_ = true;
        logger.info("TikTok: %s", status);
        return;
    }
    tiktok_connected_ = false;
    if (was_connected) {
        logger.warning("TikTok: %s", status);
        // Votes from before the break must not decide a round that closes after it.
        votes_->discard_open();
        logger.warning("Mob spawning stopped while TikTok is disconnected");
    } else {
        logger.info("TikTok: %s", status);
    }
}

void App::on_comment(const std::string& viewer, const std::string& nickname, const std::string& text,
                     std::optional<double> t) {
    // A time passed in has to come from the same monotonic clock, as the vote counter sorts votes
    // into rounds by it.
    const double when = t ? *t : clock_.monotonic();
    // Counted before the switch test, so the status line's comment figure keeps growing while
    // worlds are switched.
    ++stats_.comments;
    if (switching_) return;
    std::optional<std::string> mob = matcher_.match(text);
    if (!mob) return;
    logger.debug("comment %s: %r -> %s", nickname, first_chars(text, 80), *mob);
    // The id identifies the voter, with the nickname standing in when there is none. A pause is
    // not tested here: process_rounds turns the winner down when the round closes.
    if (votes_->add_vote(viewer.empty() ? nickname : viewer, *mob, when)) ++stats_.votes;
}

// Gives one action or none. It reads the configuration anew at each follow, so a changed follow
// action applies from the next follow on.
ActionPairs App::follow_actions() const {
    const Json& follow = section(cfg_, "follow");
    auto action_it = follow.find("action");
    if (action_it == follow.end() || !action_it->is_string() ||
        action_it->get_ref<const std::string&>().empty())
        return {};
    const std::string name = action_it->get<std::string>();
    const Json& actions = section(cfg_, "actions");
    auto settings_it = actions.find(name);
    // An action that is missing, empty or not an object makes the follow do nothing, without an
    // error.
    if (settings_it == actions.end() || !py_truthy(*settings_it) || !settings_it->is_object()) return {};
    Json copy = *settings_it;  // the configuration itself never changes

    auto qty_it = follow.find("qty");
    // A quantity of 0 is falsy, so it leaves the action's own amount in place without the warning
    // below.
    if (qty_it != follow.end() && py_truthy(*qty_it)) {
        // The quantity takes the place of an amount the configuration check held to its range, so
        // it is held to the same one; outside it, the action keeps its own amount.
        auto in_range = [&](long long qty, long long top) {
            if (qty >= 1 && qty <= top) return true;
            logger.warning("follow.qty %s is not within 1..%d: the %s action keeps its own amount",
                           qty_it->dump(), top, name);
            return false;
        };
        const std::string type = copy.value("type", "");
        const std::string op =
            copy.contains("op") && copy["op"].is_string() ? copy["op"].get<std::string>() : "";
        // With pr_add_balls, a quantity of 250 replaces its 100; 150000 is above the top of
        // 100000, so a warning is logged and 100 stays.
        if (type == "playrooms" && (op == "add" || op == "remove")) {
            const long long qty = whole(*qty_it, "follow.qty");
            if (in_range(qty, playrooms::MAX_AMOUNT)) copy["n"] = qty;
        } else if (type == "give") {
            // [] on the copy adds a missing "items" as null, which then becomes an empty list and
            // fails the size test below.
            Json& items = copy["items"];
            if (items.is_null()) items = Json::array();
            // One quantity fits one item; a give of several items keeps the counts it has.
            if (items.is_array() && items.size() == 1 && items[0].is_object()) {
                // The stack rules of the configuration check too: the game refuses more than 100
                // stacks in one give, or more than one stack into an equipment slot, at every try.
                const Json& item = items[0];
                const auto id = item.find("item");
                const auto equip = item.find("equip");
                long long top = MAX_ITEM_COUNT;
                if (id != item.end() && id->is_string()) {
                    // A view into the copy's own string, so the item must not change until the
                    // limit is worked out. "minecraft:stone" is looked up as "stone".
                    std::string_view bare = id->get_ref<const std::string&>();
                    if (bare.starts_with("minecraft:")) bare.remove_prefix(10);
                    // The lower of the general limit and the item's own applies; an id that is not
                    // text leaves just the general one.
                    top = std::min<long long>(
                        top, items::most_at_once(bare, equip != item.end() && py_truthy(*equip)));
                }
                const long long qty = whole(*qty_it, "follow.qty");
                if (in_range(qty, top)) items[0]["count"] = qty;
            }
        }
    }
    return {ActionPair{name, std::make_shared<const Json>(std::move(copy))}};
}

void App::on_follow(const std::string& user_id, const std::string& nickname, bool test) {
    // Looked up before the viewer is remembered: without a follow action nobody is recorded, so
    // the same viewer can still count once one is set.
    ActionPairs actions = follow_actions();
    if (actions.empty()) return;
    if (!followers_) followers_.emplace();
    const std::string& key = user_id.empty() ? nickname : user_id;
    // A test neither looks at the set nor enters it, so it can be repeated and does not use up a
    // real viewer's one follow.
    if (!test) {
        if (followers_->count(key) != 0) {
            logger.info("FOLLOW from %s again: ignored (counts once per viewer)", nickname);
            return;
        }
        followers_->insert(key);
    }
    std::vector<Job> jobs = gifts_.make_jobs(actions, test ? std::string("TEST") : nickname, "Follow", test, "");
    logger.info("%sFOLLOW from %s -> %s", test ? "TEST " : "", nickname, actions.front().name);
    wake_jobs();
    // On disk as a gift's jobs are, so that a delivery step journaled later names a job the
    // restore knows. A failed write throws; the jobs stay queued and the next flush writes them.
    gifts_.save_added(jobs);
}

// The tests run from the server outwards, and the first obstacle is the one reported. An empty
// result means the test may run.
std::optional<std::string> App::test_block_reason(bool boss) const {
    if (!mc_.online()) {
        // Where the gateway knows why (another program's server on the port, a refused password),
        // "start it" would be untrue: its words say what it is and what to do.
        if (!mc_.held_off().empty()) return mc_.held_off();
        return "The Minecraft server is not running or not reachable. Start it and wait for 'Ready'.";
    }
    if (!target_player()) return "No player is online. Join localhost in Minecraft first.";
    if (paused_) {
        std::string step = setup_advice::resume_step();
        // The step's wording is never empty, so its first character exists: "click
        // 'Connect'"-style fragments begin with a small letter, and "type resume" becomes "Type
        // resume first."
        step[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(step[0])));  // it opens a sentence
        return "Spawning and gifts are paused. " + step + " first.";
    }
    if (switching_) return "A Next World switch is running. Try again in a few seconds.";
    if (boss) {
        // One boss test at a time: a second is refused for as long as an earlier one stands in the
        // queue.
        for (const Job& job : gifts_.boss_jobs) {
            if (job.test) return "A boss test is still waiting in the boss queue. Wait until it has spawned.";
        }
    }
    return std::nullopt;
}

std::optional<std::string> App::test_gift(const std::string& gift_label, const ActionPairs& actions,
                                          const std::string& sound) {
    auto type_is = [](const Json& settings, const char* type) {
        auto it = settings.find("type");
        return it != settings.end() && *it == type;
    };
    // True only for a list made up wholly of sounds, which need neither server nor player. An
    // empty list starts as false and so goes through the checks.
    bool sound_only = !actions.empty();
    bool any_boss = false;
    for (const ActionPair& action : actions) {
        if (!type_is(*action.settings, "sound")) sound_only = false;
        if (type_is(*action.settings, "boss")) any_boss = true;
    }
    if (!sound_only) {
        if (auto reason = test_block_reason(any_boss)) {
            logger.warning("TEST of %s not run: %s", gift_label, *reason);
            return reason;
        }
    }
    gifts_.enqueue_test(gift_label, actions, sound);
    wake_jobs();
    return std::nullopt;
}

// Holds back the winners of vote rounds. It is stricter than delivery_hold: a lost TikTok
// connection, a performance pause and a running nuke also count. With several reasons at once, the
// first in this order is named.
std::optional<std::string> App::spawn_block_reason() const {
    if (paused_) return "paused";
    if (!tiktok_connected_) return "TikTok disconnected";
    if (!mc_.online()) return "Minecraft server offline";
    if (!target_player()) return "no player online";
    if (mobs_.perf_paused()) return "performance pause";
    if (nuke_running()) return "nuke in progress";
    if (switching_) return "switching worlds";
    return std::nullopt;
}

// What holds back both queues, whatever their jobs are; empty when nothing does.
std::string App::delivery_hold() const {
    if (paused_) return "paused";
    if (switching_) return "switching worlds";
    // A server that answers but is not played on (another program's, a refused password) is said
    // as what it is.
    if (!mc_.online()) return mc_.held_off().empty() ? "Minecraft is offline" : mc_.held_off();
    if (!target_player()) return "no player online";
    return "";
}

std::string App::item_wait() const {
    if (gifts_.give_jobs.empty()) return "";
    // What holds both queues comes before the front job's own reason, which could not be acted on
    // until the hold is lifted.
    if (std::string hold = delivery_hold(); !hold.empty()) return hold;
    if (nuke_running()) return "";  // the front job is on its way
    // The stored reason belongs to one job id. Once another job is at the front, the old reason is
    // no longer shown.
    return gifts_.give_jobs.front().id == head_wait_id_ ? head_wait_ : "";
}

std::string App::boss_wait(const Job& job) const {
    // A full slot is the job's own reason and outlasts a pause or a player's absence.
    if (std::string slot = mobs_.boss_slot_free(job.mob).reason; !slot.empty()) return slot;
    return delivery_hold();
}

// In test mode a line may read "TikTok: TEST MODE (no TikTok) | MC: online player=- | running |
// mobs 3/40 bosses 0 | queue: 2 item, 0 boss | comments 12 votes 5".
std::string App::status_line() const {
    std::string out = "TikTok: " + tiktok_status_;
    out += " | MC: ";
    out += mc_.online() ? "online" : "OFFLINE";
    if (!mc_.online() && !mc_.held_off().empty()) out += " (" + mc_.held_off() + ")";
    out += " player=" + target_player().value_or("-");
    out += " | ";
    out += paused_ ? "PAUSED" : "running";
    if (mobs_.perf_paused()) out += " PERF-PAUSE";
    out += " | mobs " + std::to_string(mobs_.regular().size()) + "/" + std::to_string(mobs_.max_active());
    out += " bosses " + std::to_string(mobs_.bosses().size());
    out += " | queue: " + std::to_string(gifts_.give_jobs.size()) + " item, " +
           std::to_string(gifts_.boss_jobs.size()) + " boss | comments " + std::to_string(stats_.comments);
    out += " votes " + std::to_string(stats_.votes);
    // Paused, offline and no player are in the line already.
    if (!paused_ && mc_.online() && target_player()) {
        if (const std::string why = item_wait(); !why.empty()) out += " | item queue waits: " + why;
    }
    return out;
}

void App::set_paused(bool paused, std::string_view by) {
    paused_ = paused;
    logger.warning("%s by %s", paused ? "PAUSED (votes ignored, gifts stay queued)" : "RESUMED", std::string(by));
    // Otherwise a quick resume could spawn the winner of votes cast before the pause.
    if (paused) votes_->discard_open();
    // Woken on both changes, so that the job loop looks at the new state without delay.
    wake_jobs();
}

// -------------------------------------------------------------------------------------------------
// Start and shut-down

Json App::summary() const { return nullptr; }

Awaitable<void> App::start() {
    // A failed attempt does not end the start: the loops are launched either way, and
    // connection_loop repeats the connect and setup steps.
    if (co_await mc_.try_connect()) {
        co_await mc_.setup();
        const Json& minecraft = section(cfg_, "minecraft");
        std::string wanted = minecraft.contains("player") && minecraft["player"].is_string()
                                 ? minecraft["player"].get<std::string>()
                                 : std::string();
        co_await mc_.resolve_player(wanted);
        co_await remove_leftovers();
        // Nobody online yet: the connection loop removes them once a player is there.
        leftovers_done_ = target_player().has_value();
    } else if (mc_.held_off().empty()) {
        // "Still starting?" only where a start is under way (not under --no-server, not after a
        // start that was refused).
        if (mc_.start_under_way())
            logger.warning(
                "Minecraft server not reachable yet (still starting?); will keep retrying every 2 s");
        else
            logger.warning(
                "Minecraft server not reachable (Velmora did not start it); will keep retrying every 2 s");
    }  // else the gateway or the server object has said why, once
    // Launched after the first attempt, so that connection_loop cannot be connecting at the same
    // time as the code above.
    tasks_.push_back(task_group_.spawn(vote_loop(), "vote_loop"));
    tasks_.push_back(task_group_.spawn(cleanup_loop(), "cleanup_loop"));
    tasks_.push_back(task_group_.spawn(perf_loop(), "perf_loop"));
    tasks_.push_back(task_group_.spawn(connection_loop(), "connection_loop"));
    tasks_.push_back(task_group_.spawn(job_loop(), "job_loop"));
    tasks_.push_back(task_group_.spawn(status_loop(), "status_loop"));
    tasks_.push_back(task_group_.spawn(brightness_loop(), "brightness_loop"));
    if (pool_) tasks_.push_back(task_group_.spawn(pool_->run(), "world_pool"));
}

Awaitable<void> App::shutdown(bool remove_mobs) {
    // Set before the first wait below, so that a loop which wakes up meanwhile ends at its own
    // condition.
    stop_.set();
    // Sent while the target player is still known. An RconError in the first command skips the
    // second and the shutdown goes on.
    if ((mining_brightness() || bright_end()) && mc_.online()) {
        if (auto player = target_player()) {
            try {
                co_await mc_.cmd("ttbright " + *player + " off");
                co_await mc_.cmd("ttbright " + *player + " end off");
            } catch (const RconError&) {
            }
        }
    }
    // The pool is shut down before the cancel below, which also ends its run() task.
    if (pool_) {
        try {
            co_await pool_->shutdown();
        } catch (const RconError&) {
        }
    }
    task_group_.cancel();
    // cancel() asks the tasks to end and join() waits until they have, so the save below sees a
    // queue that no loop is still changing.
    co_await task_group_.join();
    gifts_.save();
    // Comes after the join, so no vote round can spawn another mob behind the removal; the queue
    // is already saved if the connection fails here.
    if (remove_mobs && mc_.online()) {
        try {
            int n = co_await mobs_.remove_all(false);
            logger.info("Removed %d viewer-spawned mob(s) on exit", n);
        } catch (const RconError&) {
        }
    }
}

// -------------------------------------------------------------------------------------------------
// Votes and rounds

Awaitable<void> App::vote_loop() {
    while (!stop_.is_set()) {
        const double now = clock_.monotonic();
        const double end = votes_->round_end(votes_->round_index(now));
        // The extra 10 ms carry the wake-up past the boundary, so that the round counts as over:
        // with 0.3 s left the sleep is 0.31 s. max() covers an end that has already passed.
        co_await clock_.sleep(std::max(0.0, end - now) + 0.01);
        co_await process_rounds();
    }
}

Awaitable<void> App::process_rounds(std::optional<double> now) {
    // Held as a vector of its own, so the loop may wait on the server even if votes_ is replaced
    // meanwhile. One call can bring several rounds when the previous spawn took longer than a
    // window.
    const std::vector<RoundResult> results = votes_->close_due(now);
    for (const RoundResult& result : results) {
        if (!result.winner || result.winner->empty()) continue;
        const std::string winner = *result.winner;
        const int winner_votes = result.votes_for(winner);
        // Asked again for each round, because the waits of the round before may have outlasted a
        // pause, a disconnect or the player's leaving.
        if (auto reason = spawn_block_reason()) {
            ++stats_.rounds_skipped;
            logger.info("Round winner %s (%d votes) not spawned: %s", winner, winner_votes, *reason);
            continue;
        }
        logger.info("WINNER %s with %d vote(s) from %d viewer(s) [%s]", winner, winner_votes, result.voters,
                    top_list(result.votes));
        // The try stands inside the loop, so a failure in one round does not cost the rounds after
        // it.
        try {
            const bool ok = co_await mobs_.spawn_regular(winner, target_player().value_or(""));
            // The spawn attempt is what reveals a mob this server does not know; taking it out of
            // the matcher keeps chat from winning further rounds with it.
            if (mc_.unknown_entities().count(winner) != 0) {
                logger.error("Server does not know mob %s; removed it from voting", winner);
                matcher_.disable(winner);
            }
            // A refused spawn raises neither the won nor the skipped count and leaves no entry in
            // the history.
            if (ok) {
                ++stats_.rounds_won;
                history_.push_back(RoundRecord{result.index, winner, result.votes});
                while (history_.size() > MAX_HISTORY) history_.pop_front();
                const Json& minecraft = section(cfg_, "minecraft");
                // The announcement is on unless the setting is present and falsy.
                if (!minecraft.contains("announce_in_chat") || py_truthy(minecraft["announce_in_chat"])) {
                    co_await mc_.cmd(announcement(winner, winner_votes));
                }
            }
        } catch (const RconError& e) {
            logger.error("Spawn failed, Minecraft connection problem: %s", std::string(e.what()));
        } catch (const ConfigError& e) {
            config_problem("Spawn failed, configuration problem", e.what());
        }
    }
}


// -------------------------------------------------------------------------------------------------
// What the loops share (the job loop and the item and boss passes: delivery.cpp)

void App::config_problem(std::string_view what, const std::string& message) {
    // The whole text is the key: a fault met on each pass of a loop is logged once, while the same
    // message from another place, with another opening, is logged separately.
    std::string text(what);
    text += ": ";
    text += message;
    if (!config_errors_logged_.insert(text).second) return;
    logger.error("%s", text);
}

bool App::RepeatGate::due(const std::string& message, double now) {
    // A held-back message does not move the time, so a lasting fault is logged about once a
    // minute: calls at 0, 30 and 60 s give true, false, true. Only the latest message is
    // remembered, so a different one passes at once.
    if (last && *last == message && now - at < 60.0) return false;
    last = message;
    at = now;
    return true;
}

void App::flush_pending_save() {
    // A delivery step whose write failed goes out with the whole queue now.
    if (!gifts_.save_pending()) return;
    try {
        gifts_.flush();
        // A success clears the gate, so the same fault coming back within the minute is logged
        // straight away.
        save_errors_.reset();
    } catch (const std::exception& e) {
        // The exception ends here and the caller goes on; a failed save must not stop deliveries.
        if (save_errors_.due(e.what(), clock_.monotonic()))
            logger.exception("Could not save the gift queue: %s", std::string(e.what()));
    }
}

TaskHandle App::spawn(Awaitable<void> task, std::string name) {
    // In the shared group, so shutdown cancels the task and waits for it like the loops.
    return task_group_.spawn(std::move(task), std::move(name));
}

// -------------------------------------------------------------------------------------------------
// Upkeep loops

Awaitable<void> App::remove_leftovers() {
    // Marked before the option is read, so that a switched-off removal also counts as done and
    // connection_loop does not ask on each pass.
    leftovers_done_ = true;
    const Json& m = section(cfg_, "mobs");
    if (m.contains("remove_leftovers_on_start") && !py_truthy(m["remove_leftovers_on_start"])) co_return;
    const int n = co_await mobs_.remove_other_sessions();
    if (n != 0) logger.info("Removed %d leftover viewer-spawned mob(s) from a previous run", n);
}

Awaitable<void> App::connection_loop() {
    // Empty at first, so a start with nobody online is not logged as a change of player.
    std::optional<std::string> last_seen;
    std::optional<std::string> sync_seen;  // the target player of the previous pass, for the pool's sync
    while (!stop_.is_set()) {
        try {
            if (!mc_.online()) {
                if (co_await mc_.try_connect()) co_await mc_.setup();
            }
            // Tested anew, not as an else: the attempt just above may have brought the server
            // online, and the player is then looked up in the same pass.
            if (mc_.online()) {
                const Json& minecraft = section(cfg_, "minecraft");
                std::string wanted = minecraft.contains("player") && minecraft["player"].is_string()
                                         ? minecraft["player"].get<std::string>()
                                         : std::string();
                co_await mc_.resolve_player(wanted);
                // Taken once after the lookup, so the rest of the pass works with one player even
                // if that changes during its waits.
                const std::optional<std::string> player = target_player();
                if (player && !leftovers_done_) co_await remove_leftovers();
                // An interrupted nuke is repaired once the server answers.
                if (nuke_.needs_recovery() && !nuke_.running) co_await nuke_.recover(player);
                // The gateway learns the active pool world's dimensions once per target player.
                const bool player_changed = player != sync_seen;
                sync_seen = player;
                if (pool_ && !switching_ && (player_changed || !dims_synced_)) {
                    co_await pool_->sync_active();
                    dims_synced_ = true;
                }
                if (player != last_seen) {
                    if (player) {
                        logger.info("Target player: %s", *player);
                    } else {
                        logger.warning(
                            "No target player online: spawns and gifts wait until you join the server");
                    }
                    last_seen = player;
                    // A player who arrives lifts a delivery hold and one who leaves creates it, so
                    // the job loop has to look again.
                    wake_jobs();
                }
            }
        } catch (const RconError&) {
            // The gateway has logged the lost connection; the next pass probes again.
        } catch (const ConfigError& e) {
            config_problem("Connection check paused, configuration problem", e.what());
        }
        // Offline the server is tried every 2 s, as the start message promises; online a slower
        // check of the player will do.
        co_await clock_.sleep(mc_.online() ? 5.0 : 2.0);
    }
}

Awaitable<void> App::cleanup_loop() {
    std::int64_t ticks = 0;
    while (!stop_.is_set()) {
        co_await clock_.sleep(0.5);
        if (!mc_.online()) continue;
        // Counted only while online, so the longer intervals below stand still during an outage.
        ++ticks;
        // A configuration fault (a lifetime that is no number, say) must not end the clean-up for
        // the rest of the run: it is logged, and the steps that do not need that value still run.
        try {
            // The inner catch lets the steps below go on after a configuration fault in the tick;
            // an RconError passes it by and ends the whole pass.
            try {
                co_await mobs_.cleanup_tick();
            } catch (const ConfigError& e) {
                config_problem("Cleanup paused, configuration problem", e.what());
            }
            // Six half-second ticks are about 3 s and twenty about 10 s, plus the time the calls
            // take; on tick 60 both blocks run.
            if (ticks % 6 == 0) {
                co_await mobs_.expired_report();
                co_await mobs_.reconcile();
                // Reconciling can free a boss slot that a waiting job needs.
                wake_jobs();
            }
            if (ticks % 20 == 0) co_await mobs_.sweep_leftovers();
        } catch (const RconError& e) {
            // The program's own stop (New World) is no connection problem: the clean-up waits for it.
            if (mc_.stop_planned().empty())
                logger.error("Cleanup paused, Minecraft connection problem: %s", std::string(e.what()));
        } catch (const ConfigError& e) {
            config_problem("Cleanup paused, configuration problem", e.what());
        }
    }
}

Awaitable<void> App::perf_loop() {
    // Read once as the loop begins, so a changed interval does not affect a loop already running.
    const double interval = check_interval(cfg_);
    while (!stop_.is_set()) {
        co_await clock_.sleep(interval);
        if (!mc_.online()) continue;
        try {
            // A broken performance section stops the lag pause only, not the freeze handling.
            try {
                co_await mobs_.check_performance();
            } catch (const ConfigError& e) {
                config_problem("Performance check paused, configuration problem", e.what());
            }
            mobs_.set_frozen(co_await mc_.tick_frozen());
        } catch (const RconError&) {
        }
    }
}

Awaitable<void> App::status_loop() {
    while (!stop_.is_set()) {
        // Sleeps first, so the first STATUS line comes 30 s after the start and not in the middle
        // of its messages.
        co_await clock_.sleep(30.0);
        try {
            logger.info("STATUS %s", status_line());
        } catch (const ConfigError& e) {
            config_problem("STATUS skipped, configuration problem", e.what());
        }
    }
}

// -------------------------------------------------------------------------------------------------
// Gameplay switches and plugin settings

// The switches, their setters and synchronisers, and the brightness loop: app_plugin.cpp.

// The mob manager's own reading: the plugin's lifetime and the manager's never differ.
double App::lifetime_s() const { return mobs_.lifetime(); }

// 42.4 s left gives "reset 42s", with the hold "paused" it is "reset 42s on hold (paused)";
// without a remaining time the hold is not shown.
std::string reset_status(std::optional<double> remaining, const std::optional<std::string>& hold) {
    if (!remaining) return "reset -";
    std::string out = "reset " + py::format("%.0fs", {*remaining});
    if (hold) out += " on hold (" + *hold + ")";
    return out;
}

}  // namespace ostrel
