/*
 * Turns gift events into numbered jobs in two queues, one for items and one for bosses, and has
 * QueueFiles keep them on disk. An event enters through handle: units_for drops repeats and works
 * out how many units are new, the gift table gives the action names, prepare checks their settings
 * once, and make_unit appends the jobs unit by unit. Actions that only play a sound make no job;
 * their keys go to a detached worker thread with a bounded queue. Only that worker has a lock, so
 * calls on one processor must not overlap. The constructor restores the queues before a job can be
 * made, because the restore also yields the next job id.
 */
#include "ostrel/gifts/gifts.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <limits>
#include <list>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "ostrel/gifts/queue_files.hpp"
#include "ostrel/sound/sounds.hpp"
#include "ostrel/util/async.hpp"
#include "ostrel/util/errors.hpp"
#include "ostrel/util/files.hpp"
#include "ostrel/util/json_access.hpp"
#include "ostrel/util/log.hpp"

namespace fs = std::filesystem;

namespace ostrel {
namespace {

const log::Logger& logger() {
    static const log::Logger l("gifts");
    return l;
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names) {
        if (!out.empty()) out += ", ";
        out += n;
    }
    return out;
}

// The one "sound-only" thread: plays queued gift sounds one after another. A full queue refuses
// more plays, so a gift of many units cannot pile up work (or threads). Detached, like the sound
// board's other workers; it touches only its own state and the sound board.
struct SoundWorker {
    // The worker shares ownership of the sounds, so they outlive a processor that ends while a
    // sound is still playing.
    explicit SoundWorker(std::shared_ptr<GiftSounds> s) : sounds(std::move(s)) {}
    std::mutex mu;
    std::condition_variable cv;
    std::deque<std::string> queue;
    bool stop = false;
    bool started = false;
    const std::shared_ptr<GiftSounds> sounds;

    // Returns false when the key was not queued, either because the queue is full or because no
    // thread could be started. The limit counts waiting keys only; the one being played has
    // already left the queue.
    static bool push(const std::shared_ptr<SoundWorker>& self, const std::string& key) {
        std::lock_guard lock(self->mu);
        if (self->queue.size() >= GiftProcessor::SOUND_QUEUE_MAX) return false;
        if (!self->started) {
            try {
                // The thread starts with the first sound, not with the processor. Its copy of the
                // pointer keeps the worker alive after the processor is gone. It blocks on the
                // mutex held here until the key below is queued.
                std::thread([self] { run(self); }).detach();
            } catch (const std::system_error&) {
                return false;
            }
            // Set only after the thread exists, so a failed start is tried again by the next push.
            self->started = true;
        }
        self->queue.push_back(key);
        self->cv.notify_one();
        return true;
    }
    // Ends the thread without waiting for it: a sound being played runs to its end, while waiting
    // ones are dropped. It also works when no thread was ever started.
    static void finish(const std::shared_ptr<SoundWorker>& self) {
        std::lock_guard lock(self->mu);
        self->stop = true;
        self->queue.clear();
        self->cv.notify_one();
    }
    static void run(std::shared_ptr<SoundWorker> self) {
        run_guarded_thread(logger(), "sound-only", [&] {
            std::unique_lock lock(self->mu);
            for (;;) {
                // The condition is checked before sleeping, so a key queued before the thread got
                // here is not missed.
                self->cv.wait(lock, [&] { return self->stop || !self->queue.empty(); });
                if (self->stop) return;
                std::string key = std::move(self->queue.front());
                self->queue.pop_front();
                // The lock is released while the sound plays; otherwise push, and with it gift
                // handling, would wait for the length of a sound.
                lock.unlock();
                self->sounds->play_for(key);
                lock.lock();
            }
        });
    }
};

// The installed sound board, looked up at every call.
class BoardSounds final : public GiftSounds {
public:
    // Tells three cases apart for play_sound_only: no board (both flags false), a board without a
    // usable entry for the key (only `board` set), and a found sound. The label is taken from
    // "original" and, only when that member is absent, from "file".
    Lookup lookup(const std::string& key) override {
        Lookup out;
        auto b = sounds::board();
        if (!b) return out;
        out.board = true;
        if (key.empty()) return out;
        Json entry = b->entry(key);
        if (!py_truthy(entry) || !entry.is_object()) return out;
        out.found = true;
        if (auto it = entry.find("original"); it != entry.end())
            out.label = to_py(*it);
        else if (auto f = entry.find("file"); f != entry.end())
            out.label = to_py(*f);
        return out;
    }
    void play_for(const std::string& key) noexcept override {
        try {
            if (auto b = sounds::board()) b->play_for(key);
        } catch (...) {
            // play_for never throws; board() neither. Nothing of a sound may end this thread.
        }
    }
};

// ---- job making ------------------------------------------------------------------------------

// An action as the job making uses it, worked out once per event.
struct Prepared {
    // ITEM uses `items`, BOSS uses `mob` and `count`, and SOUND needs none of them.
    enum What { SOUND, ITEM, BOSS } what = ITEM;
    std::string name;
    std::string type;
    // Shared and constant: the jobs of all units of an event point at this one array instead of
    // each copying it.
    std::shared_ptr<const Json> items;
    std::string mob;
    std::int64_t count = 1;
};

// How many boss jobs one unit makes. A missing count means 1, true and false mean 1 and 0, and a
// value that is no number gives -1. Anything below 1 makes no job, because the loop in make_unit
// does not run.
std::int64_t boss_count(const Json& settings) {
    auto it = settings.find("count");
    if (it == settings.end()) return 1;
    if (it->is_boolean()) return it->get<bool>() ? 1 : 0;
    if (auto n = json_whole(*it)) return *n;
    if (it->is_number_float()) {
        double d = it->get<double>();
        // Clamped before the cast, since converting a double outside the integer's range is
        // undefined. A 2.7 that arrives here becomes 2.
        if (std::isfinite(d)) return static_cast<std::int64_t>(std::clamp(d, -1.0, 1e6));
    }
    return -1;
}

}  // namespace

// ---- records ---------------------------------------------------------------------------------

EntryKind entry_kind(const Json& entry) {
    // The order of the tests decides when an entry has several members. The first four need a true
    // value, the later ones only the member's presence: {"clear": false, "nuke": false} is a nuke.
    auto truthy = [&](const char* key) { return py_truthy(json_member(entry, key)); };
    if (truthy("clear")) return EntryKind::clear;
    if (truthy("tp_end")) return EntryKind::tp_end;
    if (truthy("guardian")) return EntryKind::guardian;
    if (truthy("lucky")) return EntryKind::lucky;
    if (entry.contains("chunk")) return EntryKind::chunk;
    if (entry.contains("nuke")) return EntryKind::nuke;
    // mode_action_of returns an empty text, not a null pointer, when it finds nothing, so its
    // first character can always be read.
    if (*mode_action_of(entry) != '\0') return EntryKind::mode_action;
    return EntryKind::item;
}

const char* mode_action_of(const Json& entry) {
    for (const char* key : {"parkour", "horror", "playrooms"})
        if (entry.contains(key)) return key;
    return "";
}

bool is_item_type(std::string_view type) {
    return std::find(ITEM_TYPES.begin(), ITEM_TYPES.end(), type) != ITEM_TYPES.end();
}

double wall_time_now() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

// One empty array for the whole process, so jobs without items can share it rather than allocate
// their own.
const std::shared_ptr<const Json>& no_items() {
    static const std::shared_ptr<const Json> empty = std::make_shared<const Json>(Json::array());
    return empty;
}

std::size_t Job::item_count() const { return items ? items->size() : 0; }

bool Job::operator==(const Job& o) const {
    // Comparing the pointers first spares jobs of the same event a deep comparison. No items at
    // all (null) and an empty array count as different here, although both are written to JSON as
    // [].
    auto same_items = [&] {
        if (items == o.items) return true;
        if (!items || !o.items) return false;
        return *items == *o.items;
    };
    return id == o.id && kind == o.kind && action == o.action && viewer == o.viewer && gift == o.gift &&
           done_items == o.done_items && mob == o.mob && created == o.created && attempts == o.attempts &&
           test == o.test && simulated == o.simulated && retry_at == o.retry_at && sound == o.sound && sound_played == o.sound_played &&
           same_items();
}

Json job_to_json(const Job& job) {
    Json j = Json::object();
    j["id"] = job.id;
    j["kind"] = job.kind;
    j["action"] = job.action;
    j["viewer"] = job.viewer;
    j["gift"] = job.gift;
    // A job without items is written with an empty list, so the member is present in each record.
    j["items"] = job.items ? *job.items : Json::array();
    j["done_items"] = job.done_items;
    j["mob"] = job.mob;
    j["created"] = job.created;
    j["attempts"] = job.attempts;
    j["test"] = job.test;
    j["retry_at"] = job.retry_at;
    j["sound"] = job.sound;
    j["sound_played"] = job.sound_played;
    return j;
}

std::shared_ptr<GiftSounds> board_sounds() {
    static const std::shared_ptr<GiftSounds> sounds = std::make_shared<BoardSounds>();
    return sounds;
}

// The names set up here exist from the start with 0 and in this order; others, such as "disabled",
// join at the end when first counted.
GiftStats::GiftStats() {
    for (const char* name : {"events", "duplicates", "units", "unmapped", "jobs", "jobs_done"})
        items_.emplace_back(name, 0);
}

// An unknown name is added with 0, so reading through this operator changes the statistics; get
// and contains do not.
std::int64_t& GiftStats::operator[](std::string_view name) {
    for (auto& [k, v] : items_)
        if (k == name) return v;
    items_.emplace_back(std::string(name), 0);
    return items_.back().second;
}

std::int64_t GiftStats::get(std::string_view name) const {
    for (const auto& [k, v] : items_)
        if (k == name) return v;
    return 0;
}

bool GiftStats::contains(std::string_view name) const {
    return std::any_of(items_.begin(), items_.end(), [&](const auto& kv) { return kv.first == name; });
}

// ---- the processor ---------------------------------------------------------------------------

namespace {

// Events belong to one streak only when user, gift and group all agree, so two users sending the
// same gift are counted apart.
struct StreakKey {
    std::string user;
    std::int64_t gift = 0;
    std::int64_t group = 0;
    bool operator==(const StreakKey&) const = default;
};
// Each step mixes the hash so far into the next field, so the position of a number matters and not
// just its value. A collision only costs time, since equality decides.
struct StreakKeyHash {
    std::size_t operator()(const StreakKey& k) const noexcept {
        std::size_t h = std::hash<std::string>{}(k.user);
        h ^= std::hash<std::int64_t>{}(k.gift) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
        h ^= std::hash<std::int64_t>{}(k.group) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
        return h;
    }
};
// Carries its own key so that the expiry sweep, which starts from the list, can find the map entry
// to erase.
struct StreakNode {
    StreakKey key;
    StreakState state;
};

}  // namespace

struct GiftProcessor::Impl {
    Impl(Clock& c, std::shared_ptr<GiftSounds> s, const fs::path& state_dir, const std::deque<Job>& give,
         const std::deque<Job>& boss)
        : clock(c),
          sounds(std::move(s)),
          sound_worker(sounds ? std::make_shared<SoundWorker>(sounds) : nullptr),
          files(state_dir, c, give, boss) {}

    Clock& clock;
    std::shared_ptr<GiftSounds> sounds;
    // Must stay declared after `sounds`, because its initializer reads that member. Null exactly
    // when no sounds were given.
    std::shared_ptr<SoundWorker> sound_worker;
    QueueFiles files;  // the queues on disk

    // The duplicate memory: keys in the order of their first arrival, owned by the deque; the set
    // views them (a deque keeps its elements in place when the ends change).
    std::deque<std::string> seen_order;
    // The views point into strings of seen_order, so a view has to be erased before its string is
    // popped.
    std::unordered_set<std::string_view> seen_set;

    // The streak map, with its entries also in a list ordered by last event (oldest first): the
    // expiry sweep looks only at the front, never at every streak.
    std::list<StreakNode> streak_list;
    // List iterators stay valid when other nodes are erased or a node is moved, which is what lets
    // the map hold them.
    std::unordered_map<StreakKey, std::list<StreakNode>::iterator, StreakKeyHash> streaks;

    // The id the next job gets. The constructor replaces it with the result of the restore, and it
    // only rises after that.
    std::int64_t ids = 1;
    // The (name, id) pairs of seen_gifts.txt noted this run, by id: one name per id, nearly always.
    std::unordered_map<std::int64_t, std::vector<std::string>> seen_gift_names;
    bool seen_refused = false;  // a note could not be written (said once)
    // Sounds refused by the full queue during the current event, collected so that one warning
    // covers them all.
    std::int64_t skipped_plays = 0;

    // The switched-off gift keys, made again only when the configuration's list changes.
    Json disabled_source;  // the "_disabled" value they were made from
    // Tells "not made yet" from "made from a null value", which disabled_source alone cannot, as
    // it starts out null.
    bool disabled_made = false;
    std::set<std::string> disabled;
    const std::set<std::string>& disabled_keys(const Json& cfg);

    std::vector<Prepared> prepare(const ActionPairs& actions, const std::string& gift) const;

    // The newest gift events and the ids of the jobs each made, for the queue summary.
    struct RecentEvent {
        std::string viewer, gift;
        std::int64_t first = 0, last = -1;  // the event's job ids, first to last
    };
    std::deque<RecentEvent> recent;
    // Part of the summary key, so that a newly noted event makes the summary be built again.
    std::uint64_t recent_version = 0;
    void note_event(const std::string& viewer, const std::string& gift, std::int64_t first_id);

    // The summary and what the queues were when it was made: their lengths and end ids tell every
    // change apart (a job joins only at the back, with a new, higher id).
    GiftProcessor::QueueSummary summary;
    // Only the first element starts at -1, the rest at 0. The first element is a queue length,
    // which is never negative, so the first call always builds the summary.
    std::array<std::int64_t, 7> summary_key{-1};
};

// Call it after the event's jobs were made: it reads the end of the id range from `ids`. With
// first_id 10 and ids now 13, the event owns jobs 10 to 12.
void GiftProcessor::Impl::note_event(const std::string& viewer, const std::string& gift, std::int64_t first_id) {
    if (ids <= first_id) return;  // no job
    recent.push_front({viewer, gift, first_id, ids - 1});
    // Newest events are at the front, so the one dropped here is the oldest.
    if (recent.size() > RECENT_EVENTS) recent.pop_back();
    recent_version += 1;
}

std::vector<Prepared> GiftProcessor::Impl::prepare(const ActionPairs& actions,
                                                   const std::string& gift) const {
    // A refused action is logged and left out while the others of the same gift still make their
    // jobs, so the result can be shorter than the input.
    std::vector<Prepared> out;
    out.reserve(actions.size());
    for (const auto& pair : actions) {
        static const Json no_settings;
        // A missing settings pointer is treated as JSON null and is refused just below, like an
        // action the configuration does not have.
        const Json& s = pair.settings ? *pair.settings : no_settings;
        auto refuse = [&](const std::string& why) {
            logger().error("Action %r of gift %s makes no job: %s", pair.name, gift, why);
        };
        if (!s.is_object()) {
            refuse("it is not in the configuration's actions");
            continue;
        }
        const Json& type_value = json_member(s, "type");
        std::string type = type_value.is_string() ? type_value.get<std::string>() : std::string();
        Prepared p;
        p.name = pair.name;
        p.type = type;
        if (type == "sound") {
            p.what = Prepared::SOUND;
        } else if (type == "give") {
            // A "give" action without an "items" member is accepted and carries an empty list;
            // only a member of the wrong form is refused.
            Json items = Json::array();
            if (auto it = s.find("items"); it != s.end()) {
                if (!it->is_array()) {
                    refuse("its items are not a list");
                    continue;
                }
                for (const auto& e : *it) items.push_back(e);
            }
            p.items = std::make_shared<const Json>(std::move(items));
        } else if (type == "clear" || type == "tp_end" || type == "lucky") {
            // The type name itself becomes the member: "lucky" gives [{"lucky": true}], which
            // entry_kind recognises by its true value.
            p.items = std::make_shared<const Json>(Json::array({Json{{type, true}}}));
        } else if (is_item_type(type)) {
            // The settings move under the type's name, without "type" and without members starting
            // with an underscore. For an item type T, {"type": T, "_x": 1, "n": 3} becomes [{T:
            // {"n": 3}}].
            Json settings = Json::object();
            for (const auto& [k, v] : s.items())
                if (k != "type" && !(k.size() > 0 && k[0] == '_')) settings[k] = v;
            Json entry = Json::object();
            entry[type] = std::move(settings);
            p.items = std::make_shared<const Json>(Json::array({std::move(entry)}));
        } else if (type == "boss") {
            const Json& mob = json_member(s, "mob");
            if (!mob.is_string()) {
                refuse("it names no mob");
                continue;
            }
            p.what = Prepared::BOSS;
            p.mob = mob.get<std::string>();
            // A count below 1 is not refused here: the action is kept but adds no job.
            p.count = boss_count(s);
        } else {
            refuse("its type " + py::repr(type) + " is unknown");
            continue;
        }
        out.push_back(std::move(p));
    }
    return out;
}

GiftProcessor::GiftProcessor(const Json& cfg_, const fs::path& state_dir_, Clock& clock,
                             std::shared_ptr<GiftSounds> sounds)
    : cfg(cfg_),
      table(gift_table(cfg_)),
      state_dir(state_dir_),
      queue_file(state_dir_ / "pending_jobs.json"),
      seen_file(state_dir_ / "seen_gifts.txt"),
      impl_(std::make_unique<Impl>(clock, std::move(sounds), state_dir_, give_jobs, boss_jobs)) {
    // The folder is created before the restore. The restore is handed both queues and its result
    // becomes the next job id, so new ids continue from there.
    fs::create_directories(state_dir);
    impl_->ids = impl_->files.restore(give_jobs, boss_jobs);
}

GiftProcessor::~GiftProcessor() {
    // An exception leaving a destructor would end the program, so a failed last save is only
    // logged. It runs first, while the queues and impl_ still exist.
    try {
        force_flush();
    } catch (...) {
        logger().exception("Could not save the gift job queue");
    }
    if (impl_->sound_worker) SoundWorker::finish(impl_->sound_worker);
}

// ---- duplicate and streak rules --------------------------------------------------------------

bool GiftProcessor::dedupe(const GiftInput& g) {
    Impl& m = *impl_;
    // Count and end mark belong to the key: message "77" with count 5 gives "5N:77", and its
    // closing event "5E:77". Both are let through once, so the event that ends a streak is not
    // taken for a repeat.
    std::string key = std::to_string(g.repeat_count) + (g.repeat_end ? "E:" : "N:") + g.msg_id;
    if (m.seen_set.contains(key)) return true;
    m.seen_order.push_back(std::move(key));
    // The view is taken from the string now stored in the deque; `key` was moved from and must not
    // be viewed.
    m.seen_set.insert(m.seen_order.back());
    if (m.seen_order.size() > MAX_SEEN_EVENTS) {
        // Erase first, pop second: after the pop the set would hold a view of a destroyed string.
        m.seen_set.erase(m.seen_order.front());
        m.seen_order.pop_front();
    }
    return false;
}

std::int64_t GiftProcessor::units_for(const GiftInput& g) {
    Impl& m = *impl_;
    stats["events"] += 1;
    // An event without a message id cannot be recognised as a repeat, so it skips this check;
    // otherwise all such events with equal counts would look like one.
    if (!g.msg_id.empty() && dedupe(g)) {
        stats["duplicates"] += 1;
        return 0;
    }
    // The monotonic clock keeps the streak times unaffected by changes to the system time.
    const double now = m.clock.monotonic();
    // The list is ordered by last event, so the sweep can stop at the first streak still young
    // enough. It runs for gifts without streaks too.
    while (!m.streak_list.empty() && now - m.streak_list.front().state.last > STREAK_TTL) {
        m.streaks.erase(m.streak_list.front().key);
        m.streak_list.pop_front();
    }
    // A count of 0 or less is taken as one gift.
    const std::int64_t count = std::max<std::int64_t>(1, g.repeat_count);
    if (!g.streakable) return count;

    StreakKey key{g.user_id, g.gift_id, g.group_id};
    auto found = m.streaks.find(key);
    // An unknown streak starts from 0, so joining one in the middle counts in full: a first event
    // saying 5 gives 5 units.
    StreakState prev = found != m.streaks.end() ? found->second->state : StreakState{0, now};
    std::int64_t units = 0;
    std::int64_t reached = count;
    if (count >= prev.count) {
        // A streak's count is a running total, so only the growth is new: 3 and then 5 gives 2
        // units, and another 5 gives 0.
        units = count - prev.count;
    } else if (count == 1 || now - prev.last > STREAK_GAP) {
        // The total fell because a new run began, either at 1 or after a pause longer than
        // STREAK_GAP. After 5, a count of 1 gives 1 unit; after such a pause, a count of 3 gives
        // 3.
        units = count;
    } else {
        // Keeping the higher total matters for what follows: after 5 and a late 3, the next 6
        // gives 1 unit; with 3 stored it would give 3.
        reached = prev.count;  // an earlier event of the streak arriving late
    }
    if (g.repeat_end) {
        if (found != m.streaks.end()) {
            // The list node goes first because its iterator is read from the map entry. An end
            // event of an unknown streak stores nothing.
            m.streak_list.erase(found->second);
            m.streaks.erase(found);
        }
    } else if (found != m.streaks.end()) {
        found->second->state = {reached, now};
        // Moves the node to the back without copying it, which keeps the list ordered by last
        // event and the map's iterator valid.
        m.streak_list.splice(m.streak_list.end(), m.streak_list, found->second);
    } else {
        m.streak_list.push_back({std::move(key), {reached, now}});
        auto it = std::prev(m.streak_list.end());
        // The key is read from the node, since the local one was moved into it.
        m.streaks.emplace(it->key, it);
    }
    // Also reached by an end event that repeats the last total; it adds no unit but has closed the
    // streak.
    if (units == 0) stats["duplicates"] += 1;
    return units;
}

namespace {

// A gift's two lookup keys, made once per event: its trimmed, lower-cased name and its id.
struct GiftKeys {
    explicit GiftKeys(const GiftInput& g)
        : name(normalize_gift_key(g.gift_name)), id(std::to_string(g.gift_id)) {}
    std::string name;
    std::string id;
};

// An empty action list counts as no assignment, so the search goes on to the id.
const std::vector<std::string>* named_actions(const GiftTable& table, const std::string& key) {
    const auto* list = table.find(key);
    return list && !list->empty() ? list : nullptr;
}

// The name wins over the id. The result refers into the table, or to the constant empty list, so
// it must not be kept across a change of the table.
const std::vector<std::string>& actions_of(const GiftTable& table, const GiftKeys& keys) {
    static const std::vector<std::string> none;
    if (const auto* list = named_actions(table, keys.name)) return *list;
    if (const auto* list = named_actions(table, keys.id)) return *list;
    return none;
}

// Either key is enough to switch a gift off, whichever one its assignment used.
bool disabled_in(const std::set<std::string>& off, const GiftKeys& keys) {
    return !off.empty() && (off.contains(keys.name) || off.contains(keys.id));
}

// The key under which the gift's actions were found; the id when neither key has actions. It takes
// over the strings, so `keys` must not be used afterwards.
std::string key_of(const GiftTable& table, GiftKeys&& keys) {
    return named_actions(table, keys.name) ? std::move(keys.name) : std::move(keys.id);
}

}  // namespace

const std::set<std::string>& GiftProcessor::Impl::disabled_keys(const Json& cfg) {
    static const Json none;
    const Json* source = &none;
    if (cfg.is_object()) {
        const Json& gifts = json_member(cfg, "gifts");
        if (gifts.is_object()) source = &json_member(gifts, "_disabled");
    }
    // Compared by value at each call, so a changed list takes effect with the next gift while an
    // unchanged one costs only the comparison.
    if (!disabled_made || *source != disabled_source) {
        disabled = disabled_gifts(cfg);
        disabled_source = *source;
        disabled_made = true;
    }
    return disabled;
}

const std::vector<std::string>& GiftProcessor::actions_for(const GiftInput& g) const {
    return actions_of(table, GiftKeys(g));
}

bool GiftProcessor::is_disabled(const GiftInput& g) const {
    return disabled_in(impl_->disabled_keys(cfg), GiftKeys(g));
}

std::string GiftProcessor::gift_key(const GiftInput& g) const { return key_of(table, GiftKeys(g)); }

// ---- gift handling ---------------------------------------------------------------------------

ActionPairs GiftProcessor::action_pairs(const std::vector<std::string>& names) const {
    ActionPairs pairs;
    pairs.reserve(names.size());
    const Json* actions = nullptr;
    if (auto it = cfg.find("actions"); it != cfg.end() && it->is_object()) actions = &*it;
    for (const auto& name : names) {
        // A name the configuration lacks keeps its place with null settings instead of being
        // dropped, so prepare can report it by name.
        Json settings;
        if (actions) {
            if (auto it = actions->find(name); it != actions->end()) settings = *it;
        }
        pairs.push_back({name, std::make_shared<const Json>(std::move(settings))});
    }
    return pairs;
}

namespace {

// Queues one unit's jobs; the first job of the call carries the sound key.
template <class PlaySound>
void make_unit(const std::vector<Prepared>& prepared, std::int64_t& ids, double now,
               std::deque<Job>& give_jobs, std::deque<Job>& boss_jobs, const std::string& viewer,
               const std::string& gift, bool test, bool simulated, const std::string& sound,
               std::vector<Job>& out, PlaySound&& play_sound) {
    bool first = true;
    auto make = [&](const Prepared& p) {
        Job j;
        // An id is used up only when a job is made, and jobs join at the back, so new ids rise
        // within each queue. queue_summary depends on that.
        j.id = ids++;
        j.action = p.name;
        j.viewer = viewer;
        j.gift = gift;
        j.test = test;
        j.simulated = simulated;
        j.created = now;
        // handle calls this once per unit: 3 units of two item actions make 6 jobs, and the first
        // of each pair, 3 in all, carries the sound key.
        if (first) j.sound = sound;
        first = false;
        return j;
    };
    for (const auto& p : prepared) {
        if (p.what == Prepared::SOUND) {
            play_sound();
        } else if (p.what == Prepared::ITEM) {
            Job j = make(p);
            j.kind = p.type;
            j.items = p.items;
            give_jobs.push_back(j);
            out.push_back(std::move(j));
        } else {
            // Each boss is a job of its own, so it can be finished and removed from the queue
            // separately.
            for (std::int64_t i = 0; i < p.count; ++i) {
                Job j = make(p);
                j.kind = "boss";
                j.mob = p.mob;
                boss_jobs.push_back(j);
                out.push_back(std::move(j));
            }
        }
    }
}

}  // namespace

// Makes exactly one unit and adds it to the queues in memory; it does not write the queue files.
std::vector<Job> GiftProcessor::make_jobs(const ActionPairs& actions, const std::string& viewer,
                                          const std::string& gift, bool test, const std::string& sound) {
    std::vector<Job> out;
    auto prepared = impl_->prepare(actions, gift);
    make_unit(prepared, impl_->ids, impl_->clock.wall(), give_jobs, boss_jobs, viewer, gift, test, simulated_live,
              sound, out, [&] { play_sound_only(sound, viewer, gift, test); });
    return out;
}

void GiftProcessor::play_sound_only(const std::string& key, const std::string& viewer,
                                    const std::string& gift, bool test) {
    Impl& m = *impl_;
    // Without sounds there is no worker either, so this return also keeps push from getting a null
    // pointer.
    if (!m.sounds) return;
    auto found = m.sounds->lookup(key);
    if (!found.board) return;
    const char* prefix = test ? "TEST " : "";
    if (!found.found) {
        logger().warning("%s%s from %s is Sound Only but has no sound assigned: nothing happens", prefix,
                         gift, viewer);
        return;
    }
    if (!SoundWorker::push(m.sound_worker, key)) {
        // Only counted here; the caller resets the counter beforehand and logs one warning for the
        // whole event.
        m.skipped_plays += 1;
        return;
    }
    // Logged when the sound is queued, which can be well before it is heard.
    logger().info("%sSOUND ONLY: %s from %s -> %s", prefix, gift, viewer, found.label);
}

void GiftProcessor::note_unmapped(const GiftInput& g) {
    // The simulated LIVE's gifts are made up: the gift name hint must not offer their ids.
    if (simulated_live) return;
    Impl& m = *impl_;
    std::vector<std::string>& names = m.seen_gift_names[g.gift_id];
    if (std::find(names.begin(), names.end(), g.gift_name) != names.end()) return;
    // Remembered before the write, so a pair whose write fails is not tried again during this run.
    names.push_back(g.gift_name);
    std::string why;
    try {
        append_file(seen_file, g.gift_name + "\tid=" + std::to_string(g.gift_id) + "\n");
        return;
    } catch (const FileRefused& e) {
        why = e.what();
    } catch (const fs::filesystem_error& e) {
        why = seen_file.string() + ": " + e.code().message();
    }
    // Only a hint for the assignment page: the gift goes on. Said once a run, not per gift.
    if (!m.seen_refused)
        logger().warning("Could not note the gift %r (id %s) for the gift name hint: %s", g.gift_name,
                         g.gift_id, why);
    m.seen_refused = true;
}

std::vector<Job> GiftProcessor::handle(const GiftInput& g) {
    Impl& m = *impl_;
    std::int64_t units = units_for(g);
    if (units == 0) return {};
    if (units > MAX_UNITS_PER_EVENT) {
        logger().warning(
            "Gift %r (id %s) from %s claims %d new units: only the first %d count, %d are left out",
            g.gift_name, g.gift_id, g.nickname, units, MAX_UNITS_PER_EVENT, units - MAX_UNITS_PER_EVENT);
        // units_for has already stored the streak's full total, so the units cut off here do not
        // come back with the streak's next event.
        units = MAX_UNITS_PER_EVENT;
    }
    GiftKeys keys(g);
    const std::vector<std::string>& names = actions_of(table, keys);
    if (names.empty()) {
        // The switched-off list is consulted only when the table gives no actions; it decides
        // between "disabled" and "unmapped" and keeps a switched-off gift out of the name hints.
        if (disabled_in(m.disabled_keys(cfg), keys)) {
            stats["disabled"] += 1;
            logger().info("Gift %r (id %s) x%d from %s: its assignment is switched OFF, nothing happens",
                          g.gift_name, g.gift_id, units, g.nickname);
            return {};
        }
        stats["unmapped"] += 1;
        note_unmapped(g);
        logger().info("Gift %r (id %s) x%d from %s is not mapped to an action", g.gift_name, g.gift_id, units,
                      g.nickname);
        return {};
    }

    ActionPairs pairs = action_pairs(names);
    // `names` is not empty at this point, so all_of cannot be true merely for lack of actions.
    // This path bounds the number of plays and writes nothing to disk.
    bool sound_only = std::all_of(pairs.begin(), pairs.end(), [](const ActionPair& p) {
        return p.settings->is_object() && json_member(*p.settings, "type") == Json("sound");
    });
    const std::string key = key_of(table, std::move(keys));
    m.skipped_plays = 0;
    auto report_skipped = [&] {
        if (m.skipped_plays > 0)
            logger().warning("%d sound play(s) of gift %s skipped: too many sounds are waiting",
                             m.skipped_plays, g.gift_name);
        m.skipped_plays = 0;
    };
    if (sound_only) {
        // All units are counted, even when MAX_SOUND_ONLY_PLAYS lets fewer sounds play.
        stats["units"] += units;
        for (std::int64_t i = 0; i < std::min(units, MAX_SOUND_ONLY_PLAYS); ++i)
            play_sound_only(key, g.nickname, g.gift_name);
        report_skipped();
        return {};
    }

    stats["units"] += units;
    auto prepared = m.prepare(pairs, g.gift_name);
    // Taken before the first job is made; note_event needs it as the start of the event's id
    // range.
    const std::int64_t first_id = m.ids;
    std::vector<Job> jobs;
    // One time for the whole event, so its jobs share the same `created` value.
    const double now = m.clock.wall();
    for (std::int64_t u = 0; u < units; ++u)
        make_unit(prepared, m.ids, now, give_jobs, boss_jobs, g.nickname, g.gift_name, false, simulated_live, key,
                  jobs, [&] { play_sound_only(key, g.nickname, g.gift_name, false); });
    stats["jobs"] += static_cast<std::int64_t>(jobs.size());
    // "queued" is said, and the gift shown, once its jobs are on disk: a kill right after the line
    // finds every job it counts. A save that fails keeps them in memory for the job loop's flush;
    // the line says so, and the error goes on to the caller.
    try {
        save_added(jobs);
    } catch (const std::exception& e) {
        // The jobs are in the queues despite the failed save, so the summary has to know the event
        // in this case too.
        m.note_event(g.nickname, g.gift_name, first_id);
        logger().info("GIFT %s x%d from %s -> %s (%d job(s) queued, not saved yet: %s; queue: %d item, "
                      "%d boss)",
                      g.gift_name, units, g.nickname, joined(names), jobs.size(), std::string(e.what()),
                      give_jobs.size(), boss_jobs.size());
        report_skipped();
        throw;
    }
    m.note_event(g.nickname, g.gift_name, first_id);
    logger().info("GIFT %s x%d from %s -> %s (%d job(s) queued; queue: %d item, %d boss)", g.gift_name, units,
                  g.nickname, joined(names), jobs.size(), give_jobs.size(), boss_jobs.size());
    report_skipped();
    return jobs;
}

// Goes past the duplicate, streak and switched-off checks and leaves the statistics alone, so a
// test does not count as a gift.
std::vector<Job> GiftProcessor::enqueue_test(const std::string& gift_label, const ActionPairs& actions,
                                             const std::string& sound) {
    impl_->skipped_plays = 0;
    const std::int64_t first_id = impl_->ids;
    std::vector<Job> jobs = make_jobs(actions, "TEST", gift_label, true, sound);
    impl_->note_event("TEST", gift_label, first_id);
    std::vector<std::string> names;
    for (const auto& a : actions) names.push_back(a.name);
    logger().info("TEST (not a real TikTok gift): %s -> %s (%d job(s) queued; queue: %d item, %d boss)",
                  gift_label, joined(names), jobs.size(), give_jobs.size(), boss_jobs.size());
    if (impl_->skipped_plays > 0)
        logger().warning("%d sound play(s) of gift %s skipped: too many sounds are waiting",
                         impl_->skipped_plays, gift_label);
    impl_->skipped_plays = 0;
    return jobs;
}

// ---- the queue file --------------------------------------------------------------------------

void GiftProcessor::save() { impl_->files.save(); }
void GiftProcessor::save_step(const Job& job) { impl_->files.save_step(job); }
void GiftProcessor::save_removed(const Job& job) { impl_->files.save_removed(job); }
void GiftProcessor::save_added(const std::vector<Job>& jobs) { impl_->files.save_added(jobs); }
void GiftProcessor::flush() { impl_->files.flush(); }
void GiftProcessor::force_flush() { impl_->files.force_flush(); }
bool GiftProcessor::save_pending() const { return impl_->files.save_pending(); }
std::uint64_t GiftProcessor::bytes_saved() const { return impl_->files.bytes_saved(); }

// Follows the tests of entry_kind: "clear" and "tp_end" need a true value, while "nuke" and
// "chunk" count by mere presence. Anything that is not an object gives false.
bool GiftProcessor::repeat_hurts(const Json& entry) {
    if (!entry.is_object()) return false;
    return py_truthy(json_member(entry, "clear")) || py_truthy(json_member(entry, "tp_end")) ||
           entry.contains("nuke") || entry.contains("chunk");
}

// ---- what views show of the queues ------------------------------------------------------------

const GiftProcessor::QueueSummary& GiftProcessor::queue_summary() {
    Impl& m = *impl_;
    auto end_ids = [](const std::deque<Job>& q) {
        // An empty queue gives 0 for both ids; its length of 0 is in the key as well.
        return q.empty() ? std::pair<std::int64_t, std::int64_t>{0, 0} : std::pair{q.front().id, q.back().id};
    };
    const auto [give_front, give_back] = end_ids(give_jobs);
    const auto [boss_front, boss_back] = end_ids(boss_jobs);
    const std::array<std::int64_t, 7> key{static_cast<std::int64_t>(give_jobs.size()),
                                          give_front,
                                          give_back,
                                          static_cast<std::int64_t>(boss_jobs.size()),
                                          boss_front,
                                          boss_back,
                                          static_cast<std::int64_t>(m.recent_version)};
    // The result refers to the kept summary, which a later call overwrites once the key differs;
    // copy it to hold on to it.
    if (key == m.summary_key) return m.summary;
    m.summary_key = key;
    QueueSummary& out = m.summary;
    out = {};
    std::vector<bool> queued(m.recent.size(), false);
    // Events are stored newest first, so the last one has the lowest id. A job below it belongs to
    // no remembered event; with no events the maximum makes every job count as older.
    const std::int64_t oldest = m.recent.empty() ? std::numeric_limits<std::int64_t>::max() : m.recent.back().first;
    for (const auto* queue : {&give_jobs, &boss_jobs})
        for (const Job& job : *queue) {
            // Counted before the id check, so jobs of forgotten events are included.
            out.paid += job.saved() ? 1 : 0;
            if (job.id < oldest) continue;
            // With remembered ranges 13 to 13 and 10 to 12, job 11 marks the second event, and job
            // 7 was already passed over.
            for (std::size_t i = 0; i < m.recent.size(); ++i)
                if (job.id >= m.recent[i].first && job.id <= m.recent[i].last) queued[i] = true;
        }
    // Gives each event that still has a queued job one line, newest first, however many of its
    // jobs wait.
    for (std::size_t i = 0; i < m.recent.size(); ++i)
        if (queued[i]) out.waiting.emplace_back(m.recent[i].viewer, m.recent[i].gift);
    return out;
}

// ---- inspection ------------------------------------------------------------------------------

std::size_t GiftProcessor::seen_event_count() const { return impl_->seen_order.size(); }
std::size_t GiftProcessor::streak_count() const { return impl_->streaks.size(); }

// Can still return a streak older than STREAK_TTL, because the sweep runs only in units_for.
std::optional<StreakState> GiftProcessor::streak(const GiftInput& g) const {
    auto it = impl_->streaks.find(StreakKey{g.user_id, g.gift_id, g.group_id});
    if (it == impl_->streaks.end()) return std::nullopt;
    return it->second->state;
}

std::int64_t GiftProcessor::next_id() const { return impl_->ids; }

}  // namespace ostrel
