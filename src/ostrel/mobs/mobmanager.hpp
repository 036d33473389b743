#pragma once

// The viewer mobs in the streamer's world: chat-voted mobs ("reg") and bosses bought with gifts
// ("boss"). The manager summons them next to the player, marks them so they can always be found
// again (tags and a birth-time score), tracks, expires and removes them, holds their lifetimes
// while the world is frozen, and pauses chat-mob spawning while the server lags.
//
//   MobManager mobs(mc, cfg, clock);            // cfg: the running mode's configuration (shared)
//   if (co_await mobs.spawn_regular("zombie", player)) ...
//   auto [ok, why] = mobs.boss_slot_free("wither");
//   co_await mobs.cleanup_tick();              // every 0.5 s while the server is online
//
// Marks on every viewer mob, in this order: "ttlive", "ttlive_reg" or "ttlive_boss",
// "ttlive_<sid>" (this run), and its uid "ttlive_<sid>_<n>"; its "ttlive_born" score holds the
// whole wall-clock seconds from EPOCH to its spawn.
//
// Everything runs on the controller loop; no locks. Walks that await go over copies of the tables
// and every drop is a drop-if-present, since other coroutines may change the tables meanwhile.
// Settings are read from the shared configuration at each use (never copied), so a limit changed
// while the program runs applies at once. RconError from the gateway passes to the caller.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ostrel/server/minecraft.hpp"
#include "ostrel/util/async.hpp"
#include "ostrel/util/json.hpp"

namespace ostrel {

// Origin of the birth-time scores: 14 November 2023, 22:13:20 UTC, in Unix seconds.
inline constexpr std::int64_t EPOCH = 1'700'000'000;
// A chat mob's lifetime when the configuration has none.
inline constexpr double DEFAULT_LIFETIME_S = 60.0;
// Removal records remembered from the plugin, newest kept.
inline constexpr std::size_t MAX_REMOVAL_RECORDS = 300;
// Marks the leftovers a sweep is about to remove.
inline constexpr std::string_view TAG_SWEPT = "ttlive_swept";
// Fixed RCON round-trip limits of the lag pause, in milliseconds.
inline constexpr double LAG_RCON_MS = 1000.0;
inline constexpr double HEALTHY_RCON_MS = 500.0;

// The local time of day of a wall-clock time (Unix seconds), "%H:%M:%S"; "--:--:--" for a time
// that cannot be shown (not finite, or beyond the calendar).
std::string hms(double t);

struct TrackedMob {
    std::string uid;       // "ttlive_<sid>_<n>", also its own tag
    std::string mob;       // mob id, "zombie"
    std::string kind;      // "reg" or "boss"
    double spawned = 0.0;  // manager clock at spawn, moved forward by frozen time
    double born = 0.0;     // wall-clock time at spawn (Unix seconds), for printing only
    bool operator==(const TrackedMob&) const = default;
};

// Tracked mobs by uid in insertion order: the first is the oldest.
class TrackedMobs {
public:
    using iterator = std::vector<TrackedMob>::iterator;
    using const_iterator = std::vector<TrackedMob>::const_iterator;

    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    iterator begin() { return items_.begin(); }
    iterator end() { return items_.end(); }
    const_iterator begin() const { return items_.begin(); }
    const_iterator end() const { return items_.end(); }
    const TrackedMob& front() const { return items_.front(); }

    const TrackedMob* find(std::string_view uid) const;
    bool contains(std::string_view uid) const { return find(uid) != nullptr; }
    // Appends; a uid already present takes the new record in its old place.
    void put(TrackedMob mob);
    // Drop-if-present; true when it was there.
    bool erase(std::string_view uid);
    void clear();
    // A copy for a walk that awaits.
    std::vector<TrackedMob> snapshot() const { return items_; }
    // Counts the puts and the removals, so a reader of the table can tell it unchanged.
    std::uint64_t version() const { return version_; }

private:
    std::vector<TrackedMob> items_;
    std::uint64_t version_ = 0;
};

// What happened to viewer mobs in this run; never reset.
struct MobStats {
    std::int64_t spawned = 0;       // chat mobs summoned
    std::int64_t boss_spawned = 0;  // bosses summoned
    std::int64_t expired = 0;       // removed at the end of their lifetime (by us or by the plugin)
    std::int64_t evicted = 0;       // chat mobs removed to make room (capacity, limit lowered)
    std::int64_t gone = 0;          // already gone from the world when looked for
    std::int64_t adopted = 0;       // kept because tamed, named or leashed
    std::int64_t spawn_failed = 0;  // summons that failed
    // The counters by name, in the order above.
    std::vector<std::pair<std::string_view, std::int64_t>> items() const;
};

// uid -> reason text of the plugin's removal records, oldest first.
using RemovalRecords = std::vector<std::pair<std::string, std::string>>;

struct SlotCheck {
    bool free = true;
    std::string reason;  // why not, empty when free
};

class MobManager {
public:
    // Keeps references to all three (cfg is the running mode's configuration map, shared with the
    // rest of the program); draws the session id; sends nothing and reads no setting.
    MobManager(Minecraft& mc, Json& cfg, Clock& clock = default_clock());
    MobManager(const MobManager&) = delete;
    MobManager& operator=(const MobManager&) = delete;

    // --- state ---------------------------------------------------------------------------------
    Minecraft& mc() const { return mc_; }
    Clock& clock() const { return clock_; }
    // 4 lower-case hex digits from a strong random source.
    const std::string& sid() const { return sid_; }
    TrackedMobs& regular() { return regular_; }
    const TrackedMobs& regular() const { return regular_; }
    TrackedMobs& bosses() { return bosses_; }
    const TrackedMobs& bosses() const { return bosses_; }
    MobStats& stats() { return stats_; }
    const MobStats& stats() const { return stats_; }
    bool perf_paused() const { return perf_paused_; }
    bool no_removals() const { return no_removals_; }  // the plugin keeps no removal records
    bool no_ttboss() const { return no_ttboss_; }      // the plugin cannot store boss deadlines
    const RemovalRecords& removed() const { return removed_; }
    std::optional<double> good_since() const { return good_since_; }
    std::optional<double> frozen_since() const { return frozen_since_; }
    double frozen_total() const { return frozen_total_; }

    // --- settings, read at every call ----------------------------------------------------------
    // mobs.lifetime_s in seconds (DEFAULT_LIFETIME_S when missing).
    double lifetime() const;
    // mobs.max_active as a whole number (cut toward zero). Throws ConfigError when missing or not
    // a number.
    int max_active() const;
    // mobs.cleanup_mode, "void" when missing.
    std::string mode() const;
    // Seconds a boss of this kind lives, 0 = forever: bosses.lifetime_per_type[mob], else
    // bosses.lifetime_s, else 0.
    double boss_lifetime(std::string_view mob) const;

    // The next uid: "ttlive_<sid>_<n>", n counted from 1.
    std::string new_uid();

    // --- spawning ------------------------------------------------------------------------------
    // Evicts the oldest chat mobs until there is room under max_active, then spawns one. True
    // when the mob stands in the world and is tracked.
    Awaitable<bool> spawn_regular(std::string mob, std::string player);
    // Spawns one boss, delivered when it stands in the world; the caller checks boss_slot_free first.
    // `uid` names the boss (new_uid() when empty): a job's every try passes the same one.
    Awaitable<Outcome> spawn_boss(std::string mob, std::string player, std::string uid = {});
    // Tracks and counts a boss that stands in the world unrecorded (its summon's reply was lost),
    // as a spawn would; delivered.
    Awaitable<Outcome> track_boss(std::string uid, std::string mob);
    // The spawn both share; kind "reg" or "boss".
    Awaitable<Outcome> spawn(std::string mob, std::string player, std::string kind, std::string uid = {});
    // From a mob standing in the world on: birth time, tracking, counting, the spawn line.
    Awaitable<void> track(std::string uid, std::string mob, std::string kind, std::string where);
    // Stores a boss's deadline in the plugin; the text for the spawn line, empty when none stored.
    Awaitable<std::string> stamp_deadline(std::string uid, std::string mob);
    // Whether one more boss of this kind may spawn now ("boss cap N reached", "<mob> cap N
    // reached"). Touches nothing.
    SlotCheck boss_slot_free(std::string_view mob) const;

    // --- removal and clean-up ------------------------------------------------------------------
    // Removes one tracked mob from the world (sparing an adopted one) and from its table, and logs
    // what happened to it.
    Awaitable<void> remove(TrackedMob m, std::string reason);
    // Removes the tracked mobs whose lifetime is over; nothing while the world is frozen.
    Awaitable<void> cleanup_tick();
    // Forgets tracked mobs that are no longer in the loaded world and logs why they left.
    Awaitable<void> reconcile();
    // The plugin's records of why tagged entities left the world (kept across calls).
    Awaitable<RemovalRecords> removal_reasons();

    // --- expiry reports and sweeps -------------------------------------------------------------
    // Bosses the plugin removed at their stored deadline: forgets and logs them; their number.
    Awaitable<int> expired_report();
    // Removes tagged viewer mobs of any run whose birth score shows they outlived their lifetime.
    Awaitable<void> sweep_leftovers();
    // Removes the viewer mobs of earlier runs; the number killed.
    Awaitable<int> remove_other_sessions();
    // Removes the viewer mobs of every run (or of this run only) and empties both tables.
    Awaitable<int> remove_all(bool include_other_sessions = true);

    // --- world freeze and lag pause ------------------------------------------------------------
    // Reports whether the world is frozen now; on unfreezing, every tracked mob's age is held back
    // by the frozen span.
    void set_frozen(bool frozen);
    // One lag check: pauses chat-mob spawning when the server lags, resumes it once the readings
    // have been healthy for performance.resume_after_s.
    Awaitable<void> check_performance();

private:
    const Json& section(std::string_view name) const;
    // Removes the viewer mobs of `kind_body` whose birth score is at most `cutoff`.
    Awaitable<void> sweep(std::string kind_body, std::int64_t cutoff);

    Minecraft& mc_;
    Json* cfg_;
    Clock& clock_;
    std::string sid_;
    std::int64_t n_ = 0;
    TrackedMobs regular_;
    TrackedMobs bosses_;
    bool perf_paused_ = false;
    bool no_removals_ = false;
    RemovalRecords removed_;
    bool no_ttboss_ = false;
    std::optional<double> good_since_;
    std::optional<double> frozen_since_;
    double frozen_total_ = 0.0;
    MobStats stats_;
};

}  // namespace ostrel
