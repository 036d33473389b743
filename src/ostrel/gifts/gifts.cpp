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

// ---- writing the queue file -----------------------------------------------------------------

// A 64-bit hash of an image's bytes (FNV-1a over 8-byte words), the same in every build: a journal
// names the image it follows by it.
std::uint64_t image_hash_of(std::string_view bytes) {
    constexpr std::uint64_t PRIME = 0x100000001b3ULL;
    std::uint64_t h = 0xcbf29ce484222325ULL ^ bytes.size();
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t w = 0;
        for (int k = 7; k >= 0; --k) w = (w << 8) | static_cast<unsigned char>(bytes[i + k]);
        h = (h ^ w) * PRIME;
        h ^= h >> 32;
    }
    for (; i < bytes.size(); ++i) h = (h ^ static_cast<unsigned char>(bytes[i])) * PRIME;
    return h;
}

std::string hex_of(std::uint64_t v) {
    static const char digits[] = "0123456789abcdef";
    std::string out(16, '0');
    for (int i = 15; i >= 0; --i, v >>= 4) out[i] = digits[v & 15];
    return out;
}

// The one "sound-only" thread: plays queued gift sounds one after another. A full queue refuses
// more plays, so a gift of many units cannot pile up work (or threads). Detached, like the sound
// board's other workers; it touches only its own state and the sound board.
struct SoundWorker {
    explicit SoundWorker(std::shared_ptr<GiftSounds> s) : sounds(std::move(s)) {}
    std::mutex mu;
    std::condition_variable cv;
    std::deque<std::string> queue;
    bool stop = false;
    bool started = false;
    const std::shared_ptr<GiftSounds> sounds;

    static bool push(const std::shared_ptr<SoundWorker>& self, const std::string& key) {
        std::lock_guard lock(self->mu);
        if (self->queue.size() >= GiftProcessor::SOUND_QUEUE_MAX) return false;
        if (!self->started) {
            try {
                std::thread([self] { run(self); }).detach();
            } catch (const std::system_error&) {
                return false;
            }
            self->started = true;
        }
        self->queue.push_back(key);
        self->cv.notify_one();
        return true;
    }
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
                self->cv.wait(lock, [&] { return self->stop || !self->queue.empty(); });
                if (self->stop) return;
                std::string key = std::move(self->queue.front());
                self->queue.pop_front();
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

// ---- restoring a queue file ------------------------------------------------------------------

constexpr std::array<std::string_view, 14> FIELDS{"id",    "kind",       "action", "viewer",      "gift",
                                                  "items", "done_items", "mob",    "created",     "attempts",
                                                  "test",  "retry_at",   "sound",  "sound_played"};
constexpr std::array<std::string_view, 5> REQUIRED{"id", "kind", "action", "viewer", "gift"};
constexpr std::int64_t MAX_JOB_ID = (std::int64_t{1} << 53) - 1;

// The queue file lacks the queue's structure: the whole file is unreadable.
struct BadQueueFile : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Runs the configuration's own checks on `action` (the shape a job carries), so a restored job
// passes exactly the allow-lists a new one did: item and enchantment ids, counts, equipment and
// hotbar slots, mob ids, and each action type's limits. Returns the refusal, empty when it passes.
std::string check_as_action(const std::string& name, const Json& action) {
    static const Json base = [] {
        Json c = Json::object();
        for (const char* s :
             {"tiktok", "minecraft", "voting", "mobs", "bosses", "performance", "actions", "gifts"})
            c[s] = Json::object();
        c["mobs"]["chat_allowed"] = Json::array();
        return c;
    }();
    Json cfg = base;
    cfg["actions"][name] = action;
    try {
        validate(cfg);
    } catch (const ConfigError& e) {
        return e.what();
    }
    return {};
}

// The settings an entry carries for an action type (a chunk's, a nuke's, a mode's), checked as
// that action of the configuration. Returns the refusal, empty when they pass.
std::string settings_check(const std::string& name, const std::string& type, const Json& settings) {
    if (!settings.is_object()) return "the settings of " + py::repr(type) + " must be a JSON object";
    Json action = Json::object();
    action["type"] = type;
    for (const auto& [k, v] : settings.items()) {
        if (k == "type" || (!k.empty() && k[0] == '_')) return "the settings hold the key " + py::repr(k);
        action[k] = v;
    }
    return check_as_action(name, action);
}

// Reads one element of the file into `job`. Returns why the job is refused (no job at all, or one
// the allow-lists refuse), empty when it is fine. A refused job is left out alone: the paid jobs
// beside it are restored.
std::string read_job(const Json& el, bool boss_queue, double now, Job& job) {
    if (!el.is_object()) {
        std::string shown = dump_line(el, true);
        if (shown.size() > 40) shown = shown.substr(0, 37) + "...";  // ASCII: cut anywhere
        return "it is " + shown + ", not a JSON object";
    }
    for (const auto& [key, value] : el.items()) {
        (void)value;
        if (std::find(FIELDS.begin(), FIELDS.end(), key) == FIELDS.end())
            return "it has the unknown member " + py::repr(key);
    }
    for (auto key : REQUIRED)
        if (!el.contains(key)) return "it lacks " + py::repr(std::string(key));

    auto text = [&](std::string_view key, std::string& out) {
        if (!el.contains(key)) return true;
        const Json& v = json_member(el, key);
        if (!v.is_string()) return false;
        out = v.get<std::string>();
        return true;
    };
    auto count = [&](std::string_view key, std::int64_t& out) {
        if (!el.contains(key)) return true;
        auto n = json_whole(json_member(el, key));
        if (!n || *n < 0) return false;
        out = *n;
        return true;
    };
    auto number = [&](std::string_view key, double& out) {
        if (!el.contains(key)) return true;
        const Json& v = json_member(el, key);
        if (!v.is_number()) return false;
        out = v.get<double>();
        return std::isfinite(out);
    };
    auto flag = [&](std::string_view key, bool& out) {
        if (!el.contains(key)) return true;
        const Json& v = json_member(el, key);
        if (!v.is_boolean()) return false;
        out = v.get<bool>();
        return true;
    };

    auto id = json_whole(el["id"]);
    if (!id || *id < 1 || *id > MAX_JOB_ID)
        return "its id " + py::repr(to_py(el["id"])) + " is not a whole number from 1";
    job.id = *id;
    for (auto [key, field] :
         {std::pair{"kind", &job.kind}, std::pair{"action", &job.action}, std::pair{"viewer", &job.viewer},
          std::pair{"gift", &job.gift}, std::pair{"mob", &job.mob}, std::pair{"sound", &job.sound}})
        if (!text(key, *field)) return std::string(key) + " must be a text";
    if (!count("done_items", job.done_items)) return "done_items must be a whole number from 0";
    if (!count("attempts", job.attempts)) return "attempts must be a whole number from 0";
    job.created = now;
    if (!number("created", job.created)) return "created must be a number";
    if (!number("retry_at", job.retry_at)) return "retry_at must be a number";
    if (!flag("test", job.test)) return "test must be true or false";
    if (!flag("sound_played", job.sound_played)) return "sound_played must be true or false";
    if (el.contains("items")) {
        if (!el["items"].is_array()) return "items must be a list";
        job.items = std::make_shared<const Json>(el["items"]);
    }
    const Json& items = *job.items;
    if (static_cast<std::size_t>(job.done_items) > items.size())
        return "done_items " + std::to_string(job.done_items) + " is more than its " +
               std::to_string(items.size()) + " items";

    if (boss_queue) {
        if (job.kind != "boss") return "kind " + py::repr(job.kind) + " does not belong in the boss queue";
        if (!items.empty()) return "a boss job carries no items";
        Json action = {{"type", "boss"}, {"mob", job.mob}};
        return check_as_action(job.action, action);
    }
    if (!is_item_type(job.kind)) return "kind " + py::repr(job.kind) + " does not belong in the item queue";
    const std::string& kind = job.kind;
    if (kind == "give") {
        // Each entry is held to the check of what the item pass will do with it.
        Json give = Json::array();
        for (const auto& entry : items) {
            if (!entry.is_object()) return "an item entry is not a JSON object";
            switch (entry_kind(entry)) {
                case EntryKind::clear:
                case EntryKind::tp_end:
                case EntryKind::guardian:  // a gift kind that no longer exists: the delivery skips it
                case EntryKind::lucky:
                    continue;  // no settings of their own
                case EntryKind::chunk:
                case EntryKind::nuke:
                case EntryKind::mode_action: {
                    const std::string key = entry.contains("chunk")  ? "chunk"
                                            : entry.contains("nuke") ? "nuke"
                                                                     : mode_action_of(entry);
                    const Json& value = entry[key];
                    std::string why =
                        settings_check(job.action, key, py_truthy(value) ? value : Json::object());
                    if (!why.empty()) return why;
                    continue;
                }
                case EntryKind::item:
                    give.push_back(entry);
                    continue;
            }
        }
        return check_as_action(job.action, Json{{"type", "give"}, {"items", std::move(give)}});
    }
    if (items.size() != 1 || !items[0].is_object() || items[0].size() != 1 || !items[0].contains(kind))
        return "its items must be one entry holding only " + py::repr(kind);
    const Json& value = items[0][kind];
    if (kind == "clear" || kind == "tp_end" || kind == "lucky") {
        if (value != Json(true)) return py::repr(kind) + " must be true";
        return {};
    }
    return settings_check(job.action, kind, value);
}

// The queue's files are the program's own and are read whatever their size (regular files only,
// util/read.hpp): the queue was in memory when they were written, and nothing bounds it (a long hold
// on delivery may gather any number of paid jobs), so a size cap would drop a queue its own last run
// wrote.
constexpr unsigned ANY_SIZE_MB = std::numeric_limits<unsigned>::max();
std::string read_bytes(const fs::path& path) { return read_file(path, ANY_SIZE_MB); }

// ---- job making ------------------------------------------------------------------------------

// An action as the job making uses it, worked out once per event.
struct Prepared {
    enum What { SOUND, ITEM, BOSS } what = ITEM;
    std::string name;
    std::string type;
    std::shared_ptr<const Json> items;
    std::string mob;
    std::int64_t count = 1;
};

std::int64_t boss_count(const Json& settings) {
    auto it = settings.find("count");
    if (it == settings.end()) return 1;
    if (it->is_boolean()) return it->get<bool>() ? 1 : 0;
    if (auto n = json_whole(*it)) return *n;
    if (it->is_number_float()) {
        double d = it->get<double>();
        if (std::isfinite(d)) return static_cast<std::int64_t>(std::clamp(d, -1.0, 1e6));
    }
    return -1;
}

}  // namespace

// ---- records ---------------------------------------------------------------------------------

EntryKind entry_kind(const Json& entry) {
    auto truthy = [&](const char* key) { return py_truthy(json_member(entry, key)); };
    if (truthy("clear")) return EntryKind::clear;
    if (truthy("tp_end")) return EntryKind::tp_end;
    if (truthy("guardian")) return EntryKind::guardian;
    if (truthy("lucky")) return EntryKind::lucky;
    if (entry.contains("chunk")) return EntryKind::chunk;
    if (entry.contains("nuke")) return EntryKind::nuke;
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

const std::shared_ptr<const Json>& no_items() {
    static const std::shared_ptr<const Json> empty = std::make_shared<const Json>(Json::array());
    return empty;
}

std::size_t Job::item_count() const { return items ? items->size() : 0; }

bool Job::operator==(const Job& o) const {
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

GiftStats::GiftStats() {
    for (const char* name : {"events", "duplicates", "units", "unmapped", "jobs", "jobs_done"})
        items_.emplace_back(name, 0);
}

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

struct StreakKey {
    std::string user;
    std::int64_t gift = 0;
    std::int64_t group = 0;
    bool operator==(const StreakKey&) const = default;
};
struct StreakKeyHash {
    std::size_t operator()(const StreakKey& k) const noexcept {
        std::size_t h = std::hash<std::string>{}(k.user);
        h ^= std::hash<std::int64_t>{}(k.gift) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
        h ^= std::hash<std::int64_t>{}(k.group) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
        return h;
    }
};
struct StreakNode {
    StreakKey key;
    StreakState state;
};

struct CachedJob {
    Job job;
    std::string text;
    std::uint64_t generation = 0;
};

}  // namespace

struct GiftProcessor::Impl {
    Impl(Clock& c, std::shared_ptr<GiftSounds> s, const fs::path& queue_file, fs::path journal)
        : clock(c),
          sounds(std::move(s)),
          sound_worker(sounds ? std::make_shared<SoundWorker>(sounds) : nullptr),
          sync(std::make_shared<BackgroundSync>(std::vector<fs::path>{queue_file, journal}, "queue-sync")),
          journal_file(std::move(journal)) {}
    ~Impl() {
        if (journal_fd >= 0) ::close(journal_fd);
    }

    Clock& clock;
    std::shared_ptr<GiftSounds> sounds;
    std::shared_ptr<SoundWorker> sound_worker;
    std::shared_ptr<BackgroundSync> sync;

    // The duplicate memory: keys in the order of their first arrival, owned by the deque; the set
    // views them (a deque keeps its elements in place when the ends change).
    std::deque<std::string> seen_order;
    std::unordered_set<std::string_view> seen_set;

    // The streak map, with its entries also in a list ordered by last event (oldest first): the
    // expiry sweep looks only at the front, never at every streak.
    std::list<StreakNode> streak_list;
    std::unordered_map<StreakKey, std::list<StreakNode>::iterator, StreakKeyHash> streaks;

    std::int64_t ids = 1;
    // The (name, id) pairs of seen_gifts.txt noted this run, by id: one name per id, nearly always.
    std::unordered_map<std::int64_t, std::vector<std::string>> seen_gift_names;
    bool seen_refused = false;  // a note could not be written (said once)
    std::int64_t skipped_plays = 0;

    // The switched-off gift keys, made again only when the configuration's list changes.
    Json disabled_source;  // the "_disabled" value they were made from
    bool disabled_made = false;
    std::set<std::string> disabled;
    const std::set<std::string>& disabled_keys(const Json& cfg);

    // The queue file: each job's text is kept and reused while the job is unchanged.
    std::unordered_map<std::int64_t, CachedJob> texts;
    std::uint64_t generation = 0;
    bool pending = false;  // a change not yet on disk (a failed write): the next flush writes the image
    std::uint64_t bytes = 0;
    std::size_t last_size = 0;  // of the last image written or restored
    bool wrote = false;

    // The delivery journal: one line per delivery step since the image was last written.
    const fs::path journal_file;
    int journal_fd = -1;
    std::size_t journal_bytes = 0;
    // The journal may hold lines that must not have others appended after them (the last run's,
    // or a failed append's torn line): the next step writes the image, which empties it.
    bool journal_reset = false;
    // The image on disk: whether there is one this run knows, and the hash of its bytes. Lines
    // that add jobs follow a line naming that hash, so a restore can tell them from the lines of
    // a journal that outlived its image (a kill between the image's rename and the emptying).
    bool image_known = false;
    std::uint64_t image_hash = 0;
    bool journal_adds = false;  // the journal holds added jobs (and their image's line)

    // A damaged or partly refused queue file, and a damaged journal, that could not be kept as a
    // copy at load: nothing is written over them until the copy is made.
    CopyBeforeWrite queue_aside;
    CopyBeforeWrite journal_aside;

    void append_journal(const std::string& line);
    void empty_journal();

    std::vector<Prepared> prepare(const ActionPairs& actions, const std::string& gift) const;
    const std::string& text_of(const Job& job);
};

const std::string& GiftProcessor::Impl::text_of(const Job& job) {
    auto [it, added] = texts.try_emplace(job.id);
    CachedJob& c = it->second;
    if (added || !(c.job == job)) {
        c.job = job;
        c.text = dump_line(job_to_json(job), true);
    }
    c.generation = generation;
    return c.text;
}

std::vector<Prepared> GiftProcessor::Impl::prepare(const ActionPairs& actions,
                                                   const std::string& gift) const {
    std::vector<Prepared> out;
    out.reserve(actions.size());
    for (const auto& pair : actions) {
        static const Json no_settings;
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
            p.items = std::make_shared<const Json>(Json::array({Json{{type, true}}}));
        } else if (is_item_type(type)) {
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
      impl_(std::make_unique<Impl>(clock, std::move(sounds), state_dir_ / "pending_jobs.json",
                                   state_dir_ / "pending_jobs.journal")) {
    fs::create_directories(state_dir);
    load();
}

GiftProcessor::~GiftProcessor() {
    try {
        force_flush();
    } catch (...) {
        logger().exception("Could not save the gift job queue");
    }
    BackgroundSync::finish(impl_->sync);
    if (impl_->wrote) {
        sync_to_disk(queue_file);
        sync_to_disk(impl_->journal_file);
    }
    if (impl_->sound_worker) SoundWorker::finish(impl_->sound_worker);
}

// ---- duplicate and streak rules --------------------------------------------------------------

bool GiftProcessor::dedupe(const GiftInput& g) {
    Impl& m = *impl_;
    std::string key = std::to_string(g.repeat_count) + (g.repeat_end ? "E:" : "N:") + g.msg_id;
    if (m.seen_set.contains(key)) return true;
    m.seen_order.push_back(std::move(key));
    m.seen_set.insert(m.seen_order.back());
    if (m.seen_order.size() > MAX_SEEN_EVENTS) {
        m.seen_set.erase(m.seen_order.front());
        m.seen_order.pop_front();
    }
    return false;
}

std::int64_t GiftProcessor::units_for(const GiftInput& g) {
    Impl& m = *impl_;
    stats["events"] += 1;
    if (!g.msg_id.empty() && dedupe(g)) {
        stats["duplicates"] += 1;
        return 0;
    }
    const double now = m.clock.monotonic();
    while (!m.streak_list.empty() && now - m.streak_list.front().state.last > STREAK_TTL) {
        m.streaks.erase(m.streak_list.front().key);
        m.streak_list.pop_front();
    }
    const std::int64_t count = std::max<std::int64_t>(1, g.repeat_count);
    if (!g.streakable) return count;

    StreakKey key{g.user_id, g.gift_id, g.group_id};
    auto found = m.streaks.find(key);
    StreakState prev = found != m.streaks.end() ? found->second->state : StreakState{0, now};
    std::int64_t units = 0;
    std::int64_t reached = count;
    if (count >= prev.count) {
        units = count - prev.count;
    } else if (count == 1 || now - prev.last > STREAK_GAP) {
        units = count;
    } else {
        reached = prev.count;  // an earlier event of the streak arriving late
    }
    if (g.repeat_end) {
        if (found != m.streaks.end()) {
            m.streak_list.erase(found->second);
            m.streaks.erase(found);
        }
    } else if (found != m.streaks.end()) {
        found->second->state = {reached, now};
        m.streak_list.splice(m.streak_list.end(), m.streak_list, found->second);
    } else {
        m.streak_list.push_back({std::move(key), {reached, now}});
        auto it = std::prev(m.streak_list.end());
        m.streaks.emplace(it->key, it);
    }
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

const std::vector<std::string>* named_actions(const GiftTable& table, const std::string& key) {
    const auto* list = table.find(key);
    return list && !list->empty() ? list : nullptr;
}

const std::vector<std::string>& actions_of(const GiftTable& table, const GiftKeys& keys) {
    static const std::vector<std::string> none;
    if (const auto* list = named_actions(table, keys.name)) return *list;
    if (const auto* list = named_actions(table, keys.id)) return *list;
    return none;
}

bool disabled_in(const std::set<std::string>& off, const GiftKeys& keys) {
    return !off.empty() && (off.contains(keys.name) || off.contains(keys.id));
}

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
        j.id = ids++;
        j.action = p.name;
        j.viewer = viewer;
        j.gift = gift;
        j.test = test;
        j.simulated = simulated;
        j.created = now;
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
        m.skipped_plays += 1;
        return;
    }
    logger().info("%sSOUND ONLY: %s from %s -> %s", prefix, gift, viewer, found.label);
}

void GiftProcessor::note_unmapped(const GiftInput& g) {
    // The simulated LIVE's gifts are made up: the gift name hint must not offer their ids.
    if (simulated_live) return;
    Impl& m = *impl_;
    std::vector<std::string>& names = m.seen_gift_names[g.gift_id];
    if (std::find(names.begin(), names.end(), g.gift_name) != names.end()) return;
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
        units = MAX_UNITS_PER_EVENT;
    }
    GiftKeys keys(g);
    const std::vector<std::string>& names = actions_of(table, keys);
    if (names.empty()) {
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
        stats["units"] += units;
        for (std::int64_t i = 0; i < std::min(units, MAX_SOUND_ONLY_PLAYS); ++i)
            play_sound_only(key, g.nickname, g.gift_name);
        report_skipped();
        return {};
    }

    stats["units"] += units;
    auto prepared = m.prepare(pairs, g.gift_name);
    std::vector<Job> jobs;
    const double now = m.clock.wall();
    for (std::int64_t u = 0; u < units; ++u)
        make_unit(prepared, m.ids, now, give_jobs, boss_jobs, g.nickname, g.gift_name, false, simulated_live, key,
                  jobs, [&] { play_sound_only(key, g.nickname, g.gift_name, false); });
    stats["jobs"] += static_cast<std::int64_t>(jobs.size());
    logger().info("GIFT %s x%d from %s -> %s (%d job(s) queued; queue: %d item, %d boss)", g.gift_name, units,
                  g.nickname, joined(names), jobs.size(), give_jobs.size(), boss_jobs.size());
    report_skipped();
    save_added(jobs);
    return jobs;
}

std::vector<Job> GiftProcessor::enqueue_test(const std::string& gift_label, const ActionPairs& actions,
                                             const std::string& sound) {
    impl_->skipped_plays = 0;
    std::vector<Job> jobs = make_jobs(actions, "TEST", gift_label, true, sound);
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

void GiftProcessor::save() { write_queue(); }

void GiftProcessor::write_queue() {
    Impl& m = *impl_;
    m.pending = true;  // until the write succeeds: a failed save is retried by the next flush
    m.generation += 1;
    std::string text;
    text.reserve(m.last_size + m.last_size / 8 + 64);
    text += "{\"give\": [";
    bool first = true;
    auto add = [&](const std::deque<Job>& queue) {
        first = true;
        for (const Job& job : queue) {
            if (!job.saved()) continue;
            if (!first) text += ", ";
            first = false;
            text += m.text_of(job);
        }
    };
    add(give_jobs);
    text += "], \"boss\": [";
    add(boss_jobs);
    text += "]}";
    // Texts of jobs that left the queues are dropped now and then, not at every save.
    if (m.texts.size() > 2 * (give_jobs.size() + boss_jobs.size()) + 256)
        std::erase_if(m.texts, [&](const auto& kv) { return kv.second.generation != m.generation; });
    const std::uint64_t hash = image_hash_of(text);
    if (m.journal_adds && m.image_known && hash == m.image_hash && text.size() == m.last_size &&
        m.journal_fd >= 0 && ::ftruncate(m.journal_fd, 0) == 0) {
        // The queues are back where the image on disk holds them (every job the journal added has
        // left again). Emptying the journal is the whole write: renaming an equal image over it
        // would leave a journal whose line names the new image too, and its added jobs would
        // come back at a restore should the process end before the journal is emptied.
        m.journal_bytes = 0;
        m.journal_adds = false;
        m.journal_reset = false;
        m.pending = false;
        BackgroundSync::mark(m.sync);
        return;
    }
    m.queue_aside.before_write(logger());
    if (detail::queue_write_hook) detail::queue_write_hook(detail::QueueWriteStage::image_before_rename);
    replace_file(queue_file, text);
    m.pending = false;
    m.bytes += text.size();
    m.last_size = text.size();
    m.image_known = true;
    m.image_hash = hash;
    m.wrote = true;
    // The image holds every step now. Should the process end before the journal is emptied, its
    // lines only repeat what the image holds: restore applies them so that they never go back.
    if (detail::queue_write_hook) detail::queue_write_hook(detail::QueueWriteStage::image_renamed);
    m.empty_journal();
    BackgroundSync::mark(m.sync);
}

void GiftProcessor::Impl::empty_journal() {
    if (journal_bytes == 0 && !journal_reset) return;
    if (journal_aside.owed()) {
        try {
            journal_aside.before_write(logger());
        } catch (const std::exception&) {
            return;  // the damaged journal stays as it is; journal_reset keeps every line out of it
        }
    }
    if (journal_fd < 0) {
        std::error_code ec;
        fs::resize_file(journal_file, 0, ec);
        if (ec && ec != std::errc::no_such_file_or_directory) return;  // journal_reset stays: tried again
    } else if (::ftruncate(journal_fd, 0) != 0) {
        return;
    }
    journal_bytes = 0;
    journal_reset = false;
    journal_adds = false;
}

void GiftProcessor::Impl::append_journal(const std::string& line) {
    auto fail = [&](int err) {
        // A part of the line may be in the file: nothing is appended after it, and the job loop's
        // flush writes the image, which also empties the journal.
        journal_reset = true;
        pending = true;
        throw fs::filesystem_error("cannot append to file", journal_file,
                                   std::error_code(err, std::generic_category()));
    };
    if (journal_fd < 0) {
        journal_fd = ::open(journal_file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
        if (journal_fd < 0) fail(errno);
    }
    std::string_view rest = line;
    if (detail::queue_write_hook) {
        // Lets a test end the process with half a line in the file.
        const std::string_view half = rest.substr(0, rest.size() / 2);
        if (::write(journal_fd, half.data(), half.size()) != static_cast<ssize_t>(half.size())) fail(EIO);
        journal_bytes += half.size();
        rest.remove_prefix(half.size());
        detail::queue_write_hook(detail::QueueWriteStage::journal_half_line);
    }
    while (!rest.empty()) {
        const ssize_t n = ::write(journal_fd, rest.data(), rest.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno);
        }
        journal_bytes += static_cast<std::size_t>(n);
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    bytes += line.size();
    if (detail::queue_write_hook) detail::queue_write_hook(detail::QueueWriteStage::journal_line);
    BackgroundSync::mark(sync);
}

void GiftProcessor::save_step(const Job& job) {
    if (!job.saved()) return;
    Json line = Json::object();
    line["id"] = job.id;
    line["done_items"] = job.done_items;
    line["sound_played"] = job.sound_played;
    line["attempts"] = job.attempts;
    journal_or_image(dump_line(line, true) + "\n");
}

void GiftProcessor::save_removed(const Job& job) {
    if (!job.saved()) return;
    Json line = Json::object();
    line["id"] = job.id;
    line["removed"] = true;
    journal_or_image(dump_line(line, true) + "\n");
}

void GiftProcessor::save_added(const std::vector<Job>& jobs) {
    Impl& m = *impl_;
    std::string lines;
    for (const Job& job : jobs) {
        if (!job.saved()) continue;
        lines +=
            is_item_type(job.kind) ? "{\"added\": \"give\", \"job\": " : "{\"added\": \"boss\", \"job\": ";
        lines += m.text_of(job);
        lines += "}\n";
    }
    if (lines.empty()) return;
    if (!m.journal_adds) lines.insert(0, "{\"image\": \"" + hex_of(m.image_hash) + "\"}\n");
    if (!m.image_known || !journal_fits(lines.size(), true)) {
        write_queue();
        return;
    }
    m.append_journal(lines);
    m.journal_adds = true;
}

// A step costs a line of a few dozen bytes, an added job a line as long as its entry. The image is
// written again once the journal would grow past it, so the bytes written stay proportional to the
// work and restore stays quick. A journal that adds jobs may grow to JOURNAL_FLOOR even past a
// smaller image: an image of a nearly empty queue is smaller than one added job, and its rename,
// which waits for the disk, would come back with every gift.
bool GiftProcessor::journal_fits(std::size_t more, bool adds) const {
    const Impl& m = *impl_;
    if (m.pending || m.journal_reset) return false;
    std::size_t limit = m.last_size;
    if (adds || m.journal_adds) limit = std::max(limit, JOURNAL_FLOOR);
    return m.journal_bytes + more <= limit;
}

void GiftProcessor::journal_or_image(const std::string& line) {
    if (!journal_fits(line.size(), false)) {
        write_queue();
        return;
    }
    impl_->append_journal(line);
}

void GiftProcessor::flush() {
    if (impl_->pending) write_queue();
}

void GiftProcessor::force_flush() {
    Impl& m = *impl_;
    if (m.pending || m.journal_bytes > 0 || m.journal_reset) write_queue();
}

bool GiftProcessor::save_pending() const { return impl_->pending; }

bool GiftProcessor::repeat_hurts(const Json& entry) {
    if (!entry.is_object()) return false;
    return py_truthy(json_member(entry, "clear")) || py_truthy(json_member(entry, "tp_end")) ||
           entry.contains("nuke") || entry.contains("chunk");
}

std::uint64_t GiftProcessor::bytes_saved() const { return impl_->bytes; }

namespace {

// One line of the delivery journal: a job's new counters, its removal, a job that joined a queue
// (its whole entry), or the hash of the image that the following added jobs were appended to.
struct JournalLine {
    std::int64_t id = 0;
    bool removed = false;
    std::optional<std::int64_t> done_items, attempts;
    std::optional<bool> sound_played;
    const char* added = nullptr;  // "give" or "boss"
    Json job;                     // the added job's entry
    std::optional<std::string> image;
};

std::optional<JournalLine> journal_line(std::string_view text) {
    Json j;
    try {
        j = parse_json(text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!j.is_object()) return std::nullopt;
    JournalLine line;
    if (j.size() == 1 && j.contains("image")) {
        if (!j["image"].is_string()) return std::nullopt;
        line.image = j["image"].get<std::string>();
        return line;
    }
    if (j.size() == 2 && j.contains("added") && j.contains("job")) {
        const Json& queue = j["added"];
        line.added = queue == "give" ? "give" : queue == "boss" ? "boss" : nullptr;
        if (!line.added || !j["job"].is_object()) return std::nullopt;
        auto id = json_whole(json_member(j["job"], "id"));
        if (!id || *id < 1 || *id > MAX_JOB_ID) return std::nullopt;
        line.id = *id;
        line.job = std::move(j["job"]);
        return line;
    }
    auto id = json_whole(json_member(j, "id"));
    if (!id || *id < 1 || *id > MAX_JOB_ID) return std::nullopt;
    line.id = *id;
    for (const auto& [key, value] : j.items()) {
        if (key == "id") continue;
        if (key == "removed" && value == true) {
            line.removed = true;
        } else if ((key == "done_items" || key == "attempts") && value.is_number_integer() &&
                   value.get<std::int64_t>() >= 0) {
            (key == "done_items" ? line.done_items : line.attempts) = value.get<std::int64_t>();
        } else if (key == "sound_played" && value.is_boolean()) {
            line.sound_played = value.get<bool>();
        } else {
            return std::nullopt;
        }
    }
    return line;
}

// The journal's complete lines in order; a last line without its line break (an append the
// process did not finish) is left out. Throws BadQueueFile for a damaged line, and for an added
// job with no image line before it.
std::vector<JournalLine> read_journal(std::string_view bytes) {
    std::vector<JournalLine> lines;
    std::size_t at = 0;
    bool image_named = false;
    for (;;) {
        const std::size_t end = bytes.find('\n', at);
        if (end == std::string::npos) break;
        auto line = journal_line(bytes.substr(at, end - at));
        if (!line || (line->added && !image_named))
            throw BadQueueFile("line " + std::to_string(lines.size() + 1) + " is not a delivery step");
        image_named = image_named || line->image.has_value();
        lines.push_back(std::move(*line));
        at = end + 1;
    }
    return lines;
}

// Applies the lines to the queue file's elements: added jobs join the end of their queue, steps
// only ever move a job on, so the lines of a journal that outlived the image it belonged to change
// nothing. Added jobs count only after the line naming `image` (the hash of the image read): the
// ones after another image's line were appended before the image was last written, which holds
// them if they are still queued. Without an image (one that could not be read) every added job
// counts: it was queued, and a later line removes it once delivered. Returns whether a job was
// added.
bool apply_journal(Json& doc, std::vector<JournalLine>& lines, const std::optional<std::string>& image) {
    std::unordered_map<std::int64_t, Json*> by_id;
    for (const char* name : {"give", "boss"}) {
        auto it = doc.find(name);
        if (it == doc.end() || !it->is_array()) continue;
        for (Json& el : *it) {
            if (!el.is_object()) continue;
            if (auto id = json_whole(json_member(el, "id"))) by_id.try_emplace(*id, &el);
        }
    }
    std::deque<std::pair<const char*, Json>> added;  // a deque keeps its elements in place
    std::unordered_set<std::int64_t> removed;
    bool current = !image;  // the lines follow the image read
    for (JournalLine& line : lines) {
        if (line.image) {
            current = !image || *line.image == *image;
            continue;
        }
        if (line.added) {
            if (current && by_id.find(line.id) == by_id.end()) {
                added.emplace_back(line.added, std::move(line.job));
                by_id.emplace(line.id, &added.back().second);
            }
            continue;
        }
        auto found = by_id.find(line.id);
        if (found == by_id.end()) continue;  // a job the image does not hold
        Json& el = *found->second;
        if (line.removed) {
            removed.insert(line.id);
            continue;
        }
        auto raise = [&](const char* key, std::optional<std::int64_t> value) {
            if (!value) return;
            auto stored = el.find(key);
            if (stored == el.end() || (stored->is_number_integer() && stored->get<std::int64_t>() < *value))
                el[key] = *value;
        };
        raise("done_items", line.done_items);
        raise("attempts", line.attempts);
        if (line.sound_played == true) el["sound_played"] = true;
    }
    for (auto& [queue, el] : added) {
        Json& list = doc[queue];
        if (list.is_null()) list = Json::array();
        if (!list.is_array()) throw BadQueueFile(py::repr(std::string(queue)) + " is not a list");
        list.push_back(std::move(el));
    }
    if (removed.empty()) return !added.empty();
    for (const char* name : {"give", "boss"}) {
        auto it = doc.find(name);
        if (it == doc.end() || !it->is_array()) continue;
        Json kept = Json::array();
        for (Json& el : *it) {
            auto id = el.is_object() ? json_whole(json_member(el, "id")) : std::nullopt;
            if (!id || !removed.contains(*id)) kept.push_back(std::move(el));
        }
        *it = std::move(kept);
    }
    return !added.empty();
}

// One element of a queue file that restore leaves out, and why.
struct Refused {
    Json el;
    const char* queue = "item";  // "item" or "boss"
    std::size_t position = 0;    // from 1 in its list
    std::string why;
};

// Reads the queues of `doc` (an object whose "give" and "boss", where present, are lists) into `give`
// and `boss`; each element the checks refuse joins `refused`. `max_id` rises to the largest id seen.
void take_jobs(const Json& doc, double now, std::deque<Job>& give, std::deque<Job>& boss,
               std::vector<Refused>& refused, std::int64_t& max_id) {
    std::unordered_set<std::int64_t> restored_ids;
    for (const char* name : {"give", "boss"}) {
        auto it = doc.find(name);
        if (it == doc.end()) continue;
        const bool boss_queue = std::string_view(name) == "boss";
        std::size_t position = 0;
        for (const Json& el : *it) {
            ++position;
            Job job;
            std::string why = read_job(el, boss_queue, now, job);
            if (auto id = json_whole(json_member(el, "id")))
                max_id = std::max(max_id, std::min(*id, MAX_JOB_ID));
            if (why.empty() && !restored_ids.insert(job.id).second)
                why = "its id " + std::to_string(job.id) + " belongs to an earlier job";
            if (!why.empty()) {
                refused.push_back({el, boss_queue ? "boss" : "item", position, std::move(why)});
                continue;
            }
            (boss_queue ? boss : give).push_back(std::move(job));
        }
    }
}

// One ERROR per refused element, naming the copy of the file as it was (or why none was made). An
// element that is no job at all is named by its place in the file.
void log_refused(const std::vector<Refused>& refused, const CopyBeforeWrite::Made& made) {
    const std::string kept = made.copy ? "the file as it was is kept as " + made.copy->string()
                                       : "no copy of the file as it was could be made (" + made.error +
                                             "), so it is not saved over until one can be";
    for (const Refused& r : refused) {
        if (!r.el.is_object()) {
            logger().error("Entry %d of the %s queue left out of the restored queue: %s; %s", r.position,
                           std::string(r.queue), r.why, kept);
            continue;
        }
        auto field = [&](const char* key) { return to_py(json_member(r.el, key)); };
        logger().error("Gift job %s (%s, gift %s from %s) left out of the restored queue: %s; %s",
                       field("id"), field("action"), field("gift"), field("viewer"), r.why, kept);
    }
}

constexpr std::string_view QUEUE_HELD = " and the queue is not saved until it can be";

}  // namespace

void GiftProcessor::load() {
    Impl& m = *impl_;
    std::error_code ec;
    bool exists = fs::exists(queue_file, ec);
    std::error_code journal_ec;
    const bool journal_exists = fs::exists(m.journal_file, journal_ec);
    if (!exists && !ec) {
        // Lines without their image can never apply; they must not apply to a later one.
        if (journal_exists && !fs::remove(m.journal_file, journal_ec)) m.journal_reset = true;
        return;
    }

    // The journal's steps, when it can be read; else it is moved aside and the image alone used.
    std::string journal_bytes;
    std::vector<JournalLine> lines;
    if (journal_exists) {
        try {
            journal_bytes = read_bytes(m.journal_file);
            lines = read_journal(journal_bytes);
        } catch (const std::exception& e) {
            // One that cannot be moved stays, never appended to nor emptied (see empty_journal); as
            // a damaged journal it never applies at a later start either.
            lines.clear();
            journal_bytes.clear();
            m.journal_aside.set_aside(logger(), m.journal_file, e.what(), "with the queue file alone",
                                      ", unused");
        }
        // Whatever it held, the next step writes the image instead of appending after it.
        m.journal_reset = fs::exists(m.journal_file, journal_ec);
    }

    std::deque<Job> give, boss;
    std::vector<Refused> refused;
    std::int64_t max_id = 0;
    std::optional<std::string> merged;  // the image with the journal's added jobs
    std::optional<std::string> damaged;  // why the image could not be read
    try {
        const std::string text = read_text(queue_file, false, ANY_SIZE_MB);
        Json doc = parse_json(text);
        if (!doc.is_object()) throw BadQueueFile("the file does not hold a JSON object");
        for (const char* name : {"give", "boss"})
            if (auto it = doc.find(name); it != doc.end() && !it->is_array())
                throw BadQueueFile(py::repr(std::string(name)) + " is not a list");
        const std::uint64_t hash = image_hash_of(text);
        const bool added = apply_journal(doc, lines, hex_of(hash));
        m.last_size = text.size();
        m.image_known = true;
        m.image_hash = hash;
        take_jobs(doc, m.clock.wall(), give, boss, refused, max_id);
        // With added jobs a refused one is kept in the copy as the image would have held it.
        if (added && !refused.empty()) merged = dump_line(doc, true);
    } catch (const std::exception& e) {
        damaged = e.what();
        give.clear();
        boss.clear();
        refused.clear();
        max_id = 0;
        m.last_size = 0;
        m.image_known = false;
    }
    // A job that a step removed keeps its id from being given out again.
    for (const JournalLine& line : lines) max_id = std::max(max_id, line.id);

    CopyBeforeWrite::Made made;  // the copy that the refused elements' lines name
    if (damaged) {
        if (std::none_of(lines.begin(), lines.end(),
                         [](const JournalLine& l) { return l.added != nullptr; })) {
            m.ids = 1;
            // One that cannot be moved stays where it is, and no save writes over it until it can be.
            m.queue_aside.set_aside(logger(), queue_file, *damaged, "with an empty queue", QUEUE_HELD);
            // The journal's steps belong to the damaged file; none may apply to the next one. (A
            // damaged journal that could not be moved aside never applies; it is kept.)
            if (!m.journal_aside.owed())
                m.journal_reset =
                    fs::exists(m.journal_file, journal_ec) && !fs::remove(m.journal_file, journal_ec);
            return;
        }
        // The image is lost (a power cut may leave it empty), but the jobs the journal added are
        // whole: those no later line removed were paid for and not delivered yet.
        Json doc = Json::object();
        doc["give"] = Json::array();
        doc["boss"] = Json::array();
        apply_journal(doc, lines, std::nullopt);
        take_jobs(doc, m.clock.wall(), give, boss, refused, max_id);
        // Its bytes are kept beside the image's copy; until that copy is made nothing empties it.
        made =
            m.journal_aside.make(m.journal_file, [file = m.journal_file, bytes = std::move(journal_bytes)] {
                return keep_copy(file, "corrupt", bytes);
            });
        std::string instead = "with the " + std::to_string(give.size() + boss.size()) +
                              " gift jobs restored from its journal " + m.journal_file.string() + ", ";
        instead += made.copy ? "whose bytes are kept as " + made.copy->string()
                             : "whose bytes could not be copied (" + made.error +
                                   "), so it stays where it is until they can be";
        m.queue_aside.set_aside(logger(), queue_file, *damaged, instead, QUEUE_HELD);
    } else if (!refused.empty()) {
        // Keep the file as it was before any paid job is left out. Without a copy the file stays
        // as it is: no save writes over it until one can be made.
        made = m.queue_aside.make(queue_file, [file = queue_file, merged] {
            return keep_copy(file, "rejected", merged ? *merged : read_bytes(file));
        });
    }
    log_refused(refused, made);
    give_jobs = std::move(give);
    boss_jobs = std::move(boss);
    m.ids = max_id + 1;
    if (!give_jobs.empty() || !boss_jobs.empty())
        logger().warning("Restored %d item and %d boss gift jobs that were not finished last run",
                         give_jobs.size(), boss_jobs.size());
    if (damaged) {
        // The restored jobs go into a new image at once, which also empties the journal: without an
        // image the next start would drop the journal. A failed write stays pending for the job
        // loop's flush.
        try {
            write_queue();
        } catch (const std::exception&) {
        }
    }
}

// ---- inspection ------------------------------------------------------------------------------

std::size_t GiftProcessor::seen_event_count() const { return impl_->seen_order.size(); }
std::size_t GiftProcessor::streak_count() const { return impl_->streaks.size(); }

std::optional<StreakState> GiftProcessor::streak(const GiftInput& g) const {
    auto it = impl_->streaks.find(StreakKey{g.user_id, g.gift_id, g.group_id});
    if (it == impl_->streaks.end()) return std::nullopt;
    return it->second->state;
}

std::int64_t GiftProcessor::next_id() const { return impl_->ids; }

}  // namespace ostrel
