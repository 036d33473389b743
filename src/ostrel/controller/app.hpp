#pragma once

// `App`: the Survival mode's controller and the base of every mode controller. It ties the TikTok
// events to the chat votes and the gift jobs, and those to the game server, which it reaches only
// through the `Minecraft` gateway.
//
//   App app(loop, cfg, mc, state_dir);   // on the controller loop; cfg is shared, never copied
//   co_await app.start();               // connects when it can and starts the loops
//   app.on_gift(gift);                  // from the TikTok connection: queued, the job loop wakes
//   ...
//   co_await app.shutdown();            // loops ended, queues saved, this run's mobs removed
//
// Every operation runs on the controller loop. Plain operations never wait; the loops, start and
// shutdown are coroutines. Mode controllers derive from App and replace the virtual operations.
// Time comes only from the injected Clock (monotonic for rounds, spacing and sleeps; wall for the
// boss back-off saved with the queue).

#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ostrel/gifts/gifts.hpp"
#include "ostrel/server/minecraft.hpp"
#include "ostrel/mobs/mobmanager.hpp"
#include "ostrel/config/mobs.hpp"
#include "ostrel/tiktok/source.hpp"
#include "ostrel/util/async.hpp"
#include "ostrel/util/json.hpp"
#include "ostrel/controller/voting.hpp"
#include "ostrel/world/nuke.hpp"
#include "ostrel/world/worldpool.hpp"

namespace ostrel {

// The controller's counters, shown in the snapshot and the status line.
struct AppStats {
    std::int64_t comments = 0;
    std::int64_t votes = 0;
    std::int64_t rounds_won = 0;
    std::int64_t rounds_skipped = 0;
};

// The two plugin settings as the plugin confirmed them: 3x3 mining and the viewer-mob lifetime in
// whole seconds.
struct PluginSettings {
    bool god_pickaxe_3x3 = true;
    std::int64_t lifetime_s = 0;
    bool operator==(const PluginSettings&) const = default;
};

// One won voting round.
struct RoundRecord {
    std::int64_t round = 0;
    std::string winner;
    VoteTally votes;
    bool operator==(const RoundRecord&) const = default;
};

class App : public TikTokListener, public worldpool::PoolHost {
public:
    static constexpr std::size_t MAX_HISTORY = 500;

    // Builds the members in their fixed order: matcher, votes, mobs, gifts (which restores the
    // saved queues), the nuke (on the gateway, the gift processor's state folder and the clock) and
    // the world pool (only with `world_pool` and the setting world_pool.enabled true). `cfg` must outlive the controller
    // and is read, never replaced. An empty `state_dir` means ROOT/state. Throws
    // std::invalid_argument for an unknown mob in mobs.chat_allowed and the configuration's own
    // errors for a missing section.
    App(Executor loop, Json& cfg, Minecraft& mc, std::filesystem::path state_dir = {}, bool live = true,
        bool world_pool = false, Clock& clock = default_clock());
    ~App() override;
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // --- members read by the snapshot, the bridge, the world switch and the limits ---------------
    Json& cfg() const { return cfg_; }
    Minecraft& mc() const { return mc_; }
    bool live() const { return live_; }
    Clock& clock() const { return clock_; }
    const Executor& executor() const { return loop_; }
    mobs::MobMatcher& matcher() { return matcher_; }
    VoteCounter& votes() { return *votes_; }
    // A new counter of `window` seconds starting now; the open rounds' votes are dropped.
    void replace_votes(double window);
    MobManager& mobs() { return mobs_; }
    GiftProcessor& gifts() { return gifts_; }
    bool paused() const { return paused_; }
    bool switching() const { return switching_; }
    void set_switching(bool on) { switching_ = on; }
    AsyncLock& world_lock() { return world_lock_; }
    bool tiktok_connected() const { return tiktok_connected_; }
    const std::string& tiktok_status() const { return tiktok_status_; }
    const AppStats& stats() const { return stats_; }
    // Won rounds, oldest first, at most MAX_HISTORY.
    const std::deque<RoundRecord>& history() const { return history_; }
    bool leftovers_done() const { return leftovers_done_; }
    void set_leftovers_done(bool done) { leftovers_done_ = done; }
    bool dims_synced() const { return dims_synced_; }
    // The loop tasks made by start(), in their order.
    const std::vector<TaskHandle>& tasks() const { return tasks_; }
    bool stopping() const { return stop_.is_set(); }
    // The gateway's target player, none when there is none (an empty name counts as none).
    std::optional<std::string> target_player() const;
    // Whether the plugin gives whole kits: none until a kit command finds it too old, then false.
    std::optional<bool> kit_plugin() const { return kit_plugin_; }
    // The controller's nuke: its `running` and `end_destroyed` for the snapshot and the world switch.
    nuke::Nuke& nuke() { return nuke_; }
    const nuke::Nuke& nuke() const { return nuke_; }
    // A nuke sequence is running.
    virtual bool nuke_running() const { return nuke_.running; }
    // A nuke destroyed the End (until the next world switch).
    virtual bool end_destroyed() const { return nuke_.end_destroyed.value_or(false); }
    // The world pool; null when this controller keeps none.
    worldpool::WorldPool* pool() { return pool_.get(); }
    const worldpool::WorldPool* pool() const { return pool_.get(); }

    // What the world pool uses of the controller.
    Minecraft& pool_gateway() override { return mc_; }
    Clock& pool_clock() override { return clock_; }
    TaskHandle pool_spawn(Awaitable<void> task, std::string name) override;
    bool pool_nuke_running() override { return nuke_running(); }
    void pool_clear_end_destroyed() override;
    bool pool_switching() override { return switching_; }
    void pool_set_switching(bool on) override { switching_ = on; }
    AsyncLock& pool_world_lock() override { return world_lock_; }
    void pool_wake_jobs() override { wake_jobs(); }
    void pool_discard_votes() override;
    Awaitable<int> pool_remove_mobs() override;

    // --- what the window's snapshot reads of a mode controller -----------------------------------
    // The mode's id as the snapshot's mode section knows it ("blocks", "replace", "horror",
    // "playrooms"); empty for Survival and for the Parkour controller, which has none.
    virtual std::string_view mode_id() const { return {}; }
    // A new plain object of the mode's state for the window; null for Survival, which has none.
    virtual Json summary() const;

    // Wakes the job loop (limits, the world switch, the console).
    void wake_jobs() { wake_jobs_->set(); }
    // Starts `task` with the controller's loops, so that shutdown cancels it and waits for it.
    // Only on the controller loop; after shutdown the task starts already cancelled.
    TaskHandle spawn(Awaitable<void> task, std::string name);

    // --- TikTok entries (plain, never wait) ------------------------------------------------------
    // A chat comment becomes at most one vote; `t` is its arrival on the monotonic clock.
    virtual void on_comment(const std::string& viewer, const std::string& nickname, const std::string& text,
                            std::optional<double> t = std::nullopt);
    void on_comment(const std::string& viewer, const std::string& nickname, const std::string& text,
                    double arrival) override {
        on_comment(viewer, nickname, text, std::optional<double>(arrival));
    }
    // The follow action with the follow quantity applied: empty, or one pair. Throws
    // std::invalid_argument when follow.qty is needed and is no number.
    ActionPairs follow_actions() const;
    // Runs the follow action once per viewer for as long as the controller lives (tests always).
    virtual void on_follow(const std::string& user_id, const std::string& nickname, bool test);
    void on_follow(const std::string& user_id, const std::string& nickname) override {
        on_follow(user_id, nickname, false);
    }
    // A gift event becomes jobs; the job loop wakes when any were queued.
    void on_gift(const GiftInput& g) override;
    void on_tiktok_status(const std::string& status) override;

    // Why a Test button cannot run now, or none.
    virtual std::optional<std::string> test_block_reason(bool boss = false) const;
    // A gift test through the normal queues: the refusal text, or none when it was queued.
    std::optional<std::string> test_gift(const std::string& gift_label, const ActionPairs& actions,
                                         const std::string& sound = "");
    // Why spawning waits ("paused", "TikTok disconnected", ...), or none.
    virtual std::optional<std::string> spawn_block_reason() const;
    // Why the front item job waits (paused, no player, the nuke's or the server's reason at its
    // last try); empty when nothing holds it.
    std::string item_wait() const;
    // Why boss job `job` waits (its slot is full, paused, no player); empty when nothing holds it.
    std::string boss_wait(const Job& job) const;
    // One line of status; the status loop logs it as "STATUS %s".
    virtual std::string status_line() const;
    // Pauses or resumes spawning and gift delivery; `by` names who asked, for the log line.
    void set_paused(bool paused, std::string_view by = "console command");

    // --- lifecycle -------------------------------------------------------------------------------
    // Connects when the server answers (set-up, target player, leftovers), then starts the loops.
    virtual Awaitable<void> start();
    // Stops the loops, switches Night Vision off, saves the queues and, with `remove_mobs` and the
    // server online, removes this run's viewer mobs.
    virtual Awaitable<void> shutdown(bool remove_mobs = true);

    // --- loops and passes (public for the tests and the mode controllers) --------------------------
    virtual Awaitable<void> vote_loop();
    // Closes the due rounds (at `now`, default the counter's clock) and spawns their winners.
    virtual Awaitable<void> process_rounds(std::optional<double> now = std::nullopt);
    virtual Awaitable<void> cleanup_loop();
    virtual Awaitable<void> perf_loop();
    virtual Awaitable<void> connection_loop();
    virtual Awaitable<void> job_loop();
    // One item pass and one boss pass; the job loop holds world_lock for both.
    virtual Awaitable<void> run_give_jobs();
    virtual Awaitable<void> run_boss_jobs();
    // Boss jobs the boss passes have looked at so far (their cost while the queue waits).
    std::uint64_t boss_jobs_looked_at() const { return boss_jobs_looked_at_; }
    virtual Awaitable<void> status_loop();
    Awaitable<void> brightness_loop();

    // --- gift actions a mode controller may replace ------------------------------------------------
    // A chunk gift outside Chunk Replacement: refused, it has no effect in this mode.
    virtual Awaitable<Outcome> premium_chunk(Job& job, const Json& spec);
    // A Lucky Block next to the player, delivered on the plugin's "LUCKY spawned".
    virtual Awaitable<Outcome> spawn_lucky(Job& job);
    // One nuke entry for `player`, delivered once the bomb went off.
    virtual Awaitable<Outcome> run_nuke(Job& job, const Json& spec, const std::string& player);

    // --- gameplay switches and plugin settings -----------------------------------------------------
    bool mining_brightness() const;  // gameplay.mining_brightness, default false
    bool bright_end() const;         // gameplay.bright_end, default false
    bool god_pickaxe_3x3() const;    // gameplay.god_pickaxe_3x3, default true
    // mobs.lifetime_s as the mob manager reads it (default 60); ConfigError when it is no number.
    double lifetime_s() const;
    Awaitable<void> set_mining_brightness(bool on);
    Awaitable<void> set_bright_end(bool on);
    Awaitable<void> set_god_pickaxe_3x3(bool on);
    Awaitable<void> sync_brightness(bool force = false);
    Awaitable<void> sync_end(bool force = false);
    Awaitable<void> sync_plugin_settings(bool force = false);
    // What the plugin last confirmed: (player, "on"/"off") for each night-vision switch, ("", "")
    // before the first answer and ("?", "?") after a refusal; the plugin settings, none before the
    // first answer and after a refusal, when plugin_old() holds.
    const std::pair<std::string, std::string>& bright_sent() const { return bright_sent_; }
    const std::pair<std::string, std::string>& end_sent() const { return end_sent_; }
    const std::optional<PluginSettings>& plugin_sent() const { return plugin_sent_; }
    bool plugin_old() const { return plugin_old_; }
    // The switches the plugin refused at their last send, by key under "gameplay", each with the
    // warning's text (what it needs and the advice); a confirmation takes its key out.
    const Json& plugin_refusals() const { return plugin_refusals_; }

protected:
    // What holds back both queues (paused, switching worlds, offline, no player); empty: nothing.
    std::string delivery_hold() const;
    // Plays the job's gift sound the first time it is called for that job.
    virtual void sound(Job& job);
    // The end of a job-loop cycle: a queue save that failed is tried again with the whole queue;
    // its failure is logged once, then at most once a minute.
    void flush_pending_save();
    // Sets the job-wake event once, `delay` seconds from now.
    void wake_later(double delay);
    // Once per run: removes the viewer mobs of earlier runs.
    Awaitable<void> remove_leftovers();
    // Takes the job at the front of the item queue out with its ERROR record and saves the queues.
    void set_aside(const std::string& reason);
    // The same for any job of either queue.
    void set_aside(std::deque<Job>& queue, std::deque<Job>::iterator it, const std::string& reason);
    // How the front item job stands after one try of `what`.
    enum class Settled { delivered, set_aside, waiting };
    // Settles the front item job by the outcome of its try: a refusal, and the last of
    // UNCLEAR_TRIES unclear replies, set it aside with the server's words; a wait, and an unclear
    // reply before that bound, keep it queued with its reason for the status views.
    Settled settle_front(Job& job, const Outcome& got, const std::string& what);
    // What a try of the front item job comes to when the reply to its command was lost (the
    // server may have run it): the first loss of a step sends it again once, said in the log, the
    // second sets the job aside, so one paid unit has at most two effects.
    Outcome lost_reply(const Job& job, const std::string& what, const RconReplyLost& lost);
    // Logs a configuration fault met by a loop at ERROR, once per distinct text: the loop carries
    // on and tries again at its next pass, which would otherwise repeat the record at every tick.
    void config_problem(std::string_view what, const std::string& message);

    // The pool when `world_pool` and the world_pool setting "enabled" say so, else null.
    std::unique_ptr<worldpool::WorldPool> make_pool(const Json& cfg, bool world_pool,
                                                    const std::filesystem::path& state_dir);

    // A failure that repeats at every cycle is logged the first time, when its text changes, and
    // then at most once a minute; reset() once the operation succeeds again.

    struct RepeatGate {
        std::optional<std::string> last;
        double at = 0.0;
        bool due(const std::string& message, double now);
        void reset() { last.reset(); }
    };

    Executor loop_;
    Clock& clock_;
    Json& cfg_;
    Minecraft& mc_;
    const bool live_;
    mobs::MobMatcher matcher_;
    std::unique_ptr<VoteCounter> votes_;
    MobManager mobs_;
    GiftProcessor gifts_;
    nuke::Nuke nuke_;
    std::unique_ptr<worldpool::WorldPool> pool_;
    std::optional<bool> kit_plugin_;
    bool paused_ = false;
    std::pair<std::string, std::string> bright_sent_;
    std::pair<std::string, std::string> end_sent_;
    std::optional<PluginSettings> plugin_sent_;
    bool plugin_old_ = false;  // the plugin refused the settings; set again only on the way in
    Json plugin_refusals_ = Json::object();
    bool switching_ = false;
    AsyncLock world_lock_;
    bool tiktok_connected_;
    std::string tiktok_status_;
    // Shared so that a delayed wake that fires after the controller is gone finds nothing to set.
    std::shared_ptr<Event> wake_jobs_;
    double last_boss_ = 0.0;
    std::set<std::int64_t> boss_wait_logged_;  // boss jobs whose wait has been told
    // What the last boss scan that found nothing to spawn read: the queue (its length and end
    // ids), the tracked bosses, the boss limits and the soonest retry. While they stand, the jobs
    // it looked at give the same answer, so a pass looks only at the jobs appended since.
    struct BossScan {
        std::size_t size = 0;
        std::int64_t front = 0;
        std::int64_t back = 0;
        std::uint64_t bosses = 0;
        Json limits;
        std::optional<double> retry_at;  // wall clock
    };
    std::optional<BossScan> boss_scan_;
    std::uint64_t boss_jobs_looked_at_ = 0;
    // Why the front item job did not go out at its last try: its id and the reason.
    std::int64_t head_wait_id_ = 0;
    std::string head_wait_;
    // The unclear replies in a row of one job; the bound's reason once it is reached.
    struct UnclearTries {
        std::int64_t id = 0;
        int tries = 0;
        std::optional<std::string> count(const Job& job, const Outcome& got);
    };
    UnclearTries unclear_;                               // the front item job's
    std::map<std::int64_t, UnclearTries> boss_unclear_;  // per boss job
    // The step of the front item job whose reply was lost once (its id and done_items).
    std::optional<std::pair<std::int64_t, std::int64_t>> lost_step_;
    // The boss id a boss job's summons carry, chosen at its first try; and the jobs whose last
    // summon lost its reply, so the game is asked for that boss before another summon.
    std::map<std::int64_t, std::string> boss_uids_;
    std::set<std::int64_t> boss_lost_;
    std::set<std::string> config_errors_logged_;
    RepeatGate delivery_errors_;  // "Gift delivery failed"
    RepeatGate save_errors_;      // "Could not save the gift queue"
    Event stop_;
    bool leftovers_done_ = false;
    bool dims_synced_ = false;
    TaskGroup task_group_;
    std::vector<TaskHandle> tasks_;
    AppStats stats_;
    std::deque<RoundRecord> history_;
    std::optional<std::set<std::string>> followers_;
};

// A countdown's part of a mode's STATUS line: "reset -" without one, "reset 45s" while it counts,
// "reset 45s on hold (paused)" while `hold` (the mode's reason) keeps it from counting.
std::string reset_status(std::optional<double> remaining, const std::optional<std::string>& hold);

namespace limits {

// The live apply of the clean limit values on the controller loop: writes them into `cfg` (the
// running controller's own configuration) like apply(cfg, values), then gives the controller a new
// vote counter when window_s changed, and wakes its job loop. Returns the change texts.
std::vector<std::string> apply(App& app, Json& cfg, const Json& values);

// Removes the oldest chat mobs until no more than max_active remain ("limit lowered"); returns how
// many it removed. RconError reaches the caller; mobs removed before it stay counted.
Awaitable<int> trim_regular(App& app);

// Hands trim_regular to the controller without waiting for it: it runs as one of the controller's
// tasks, so shutdown cancels and awaits it. A connection or configuration fault is logged. Only on
// the controller loop.
TaskHandle start_trim(App& app);

}  // namespace limits

}  // namespace ostrel
