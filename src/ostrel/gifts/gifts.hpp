#pragma once

// Gift processing: gift events become queued game work. The processor filters repeated events,
// does the streak arithmetic, finds each gift's actions, turns every new gift unit into item and
// boss jobs, and keeps both job queues on disk across restarts (gifts/queue_files.hpp).
//
// Threads: everything here runs on the controller loop, except the sound plays of Sound Only
// gifts (one "sound-only" worker with a bounded queue) and the background flush of the queue file
// to the disk ("queue-sync"). Neither touches the queues.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ostrel/config/config.hpp"
#include "ostrel/util/json.hpp"
#include "ostrel/util/pyvalue.hpp"

namespace ostrel {

class Clock;
Clock& default_clock();

// One gift event as the engine sees it, whatever its source (TikTok LIVE or the simulator).
struct GiftInput {
    std::string msg_id;    // TikTok's message id; empty when the event carries none
    std::string user_id;   // the sender's TikTok user id
    std::string nickname;  // the sender's display name; becomes the jobs' viewer
    std::int64_t gift_id = 0;
    std::string gift_name;
    std::int64_t repeat_count = 0;  // running count in a streak, else the number of gifts
    bool repeat_end = false;        // true on the event that ends a streak
    bool streakable = false;
    std::int64_t group_id = 0;  // TikTok's combo group; part of the streak key
};

// The action types whose jobs go on the item queue; every other job is a boss job.
inline constexpr std::array<std::string_view, 9> ITEM_TYPES{"give",  "clear",   "tp_end", "nuke",     "lucky",
                                                            "chunk", "parkour", "horror", "playrooms"};
bool is_item_type(std::string_view type);

// The wall clock in seconds since the epoch, the default of Job::created.
double wall_time_now();
// The shared empty item list.
const std::shared_ptr<const Json>& no_items();

// One unit of queued game work. The field names are the keys of the queue file. The delivery
// changes done_items, attempts, retry_at and sound_played in place; the other fields are fixed
// once the job is queued. `items` is shared between the jobs of one event and never changed.
struct Job {
    std::int64_t id = 0;
    std::string kind;    // an item type for the item queue, "boss" for the boss queue
    std::string action;  // the configured action's name
    std::string viewer;
    std::string gift;
    std::shared_ptr<const Json> items = no_items();  // a JSON array; never null
    std::int64_t done_items = 0;
    std::string mob;  // boss jobs
    double created = wall_time_now();
    std::int64_t attempts = 0;
    bool test = false;      // made by a Test button: delivered, never saved
    bool simulated = false;  // made from the simulated LIVE's events: delivered, never saved, not paid
    double retry_at = 0.0;  // wall clock; a failed boss job waits until then
    std::string sound;      // the gift key whose sound plays when the job runs
    bool sound_played = false;

    const Json& item_list() const { return *items; }
    std::size_t item_count() const;
    bool operator==(const Job& other) const;  // every field, items by value
    // Whether the queue files hold the job: neither a test nor a simulated one.
    bool saved() const { return !test && !simulated; }
};

// The job as one object of the queue file: the 14 fields in order.
Json job_to_json(const Job& job);

// What the item pass does with one entry of an item job, read from its keys in this order: a
// truthy "clear", "tp_end", "guardian" or "lucky"; a "chunk" or "nuke" key; a "parkour", "horror"
// or "playrooms" key (a mode's action); else an item (a kit's items carry a "slot"). The queue's
// restore checks each entry as the kind it is delivered as.
enum class EntryKind { clear, tp_end, guardian, lucky, chunk, nuke, mode_action, item };
EntryKind entry_kind(const Json& entry);
// The mode key ("parkour", "horror", "playrooms") of a mode_action entry; "" for any other.
const char* mode_action_of(const Json& entry);

// One configured action as the job making takes it: its name and its settings (the object under
// the name in the configuration's "actions" section).
struct ActionPair {
    std::string name;
    std::shared_ptr<const Json> settings;  // never null
};
using ActionPairs = std::vector<ActionPair>;

// What the gift handling uses of the sound board. board_sounds() reaches the installed board
// (sounds::board()) at every call; tests give their own.
class GiftSounds {
public:
    struct Lookup {
        bool board = false;  // a board is installed
        bool found = false;  // the gift has a non-empty sound entry
        py::Value label;     // the entry's "original" when present, else its "file"
    };
    virtual ~GiftSounds() = default;
    // The gift's sound entry as the records name it; an empty key has no entry. Controller loop.
    virtual Lookup lookup(const std::string& key) = 0;
    // Plays the gift's sound once if it has one and it is on. Runs on the "sound-only" thread.
    virtual void play_for(const std::string& key) noexcept = 0;
};
std::shared_ptr<GiftSounds> board_sounds();

// The gift counters in the order they were first counted (events, duplicates, units, unmapped,
// jobs, jobs_done; "disabled" joins on first use). The window's snapshot shows them in this order.
class GiftStats {
public:
    GiftStats();
    std::int64_t& operator[](std::string_view name);  // adds a counter at 0 when missing
    std::int64_t get(std::string_view name) const;    // 0 when missing
    bool contains(std::string_view name) const;
    const std::vector<std::pair<std::string, std::int64_t>>& items() const { return items_; }

private:
    std::vector<std::pair<std::string, std::int64_t>> items_;
};

// The state of one streak: the count it has reached and the clock reading of its last event.
struct StreakState {
    std::int64_t count = 0;
    double last = 0.0;
};

class GiftProcessor {
public:
    static constexpr double STREAK_TTL = 180.0;  // a streak not seen for longer is forgotten
    static constexpr double STREAK_GAP = 3.0;    // a lower count after longer starts a new streak
    static constexpr std::size_t MAX_SEEN_EVENTS = 50'000;
    // TikTok's repeat count is a 32-bit number: a corrupt or hostile value must not exhaust memory.
    static constexpr std::int64_t MAX_UNITS_PER_EVENT = 100'000;
    static constexpr std::int64_t MAX_SOUND_ONLY_PLAYS = 10;
    static constexpr std::size_t SOUND_QUEUE_MAX = 32;  // plays waiting for the "sound-only" thread

    // `cfg` is the controller's configuration, kept by reference and read at each use. Makes the
    // state folder, then restores the queues from its pending_jobs.json. Throws the system's error
    // when the folder cannot be made or an unreadable queue file cannot be moved aside.
    GiftProcessor(const Json& cfg, const std::filesystem::path& state_dir, Clock& clock = default_clock(),
                  std::shared_ptr<GiftSounds> sounds = board_sounds());
    // Writes whatever is pending (force_flush) and makes the file durable; errors are logged.
    ~GiftProcessor();
    GiftProcessor(const GiftProcessor&) = delete;
    GiftProcessor& operator=(const GiftProcessor&) = delete;

    // ---- open members (controller loop only) ----
    const Json& cfg;
    GiftTable table;  // gift key -> action names; the assignment page replaces it as a whole
    const std::filesystem::path state_dir;
    const std::filesystem::path queue_file;  // pending_jobs.json
    const std::filesystem::path seen_file;   // seen_gifts.txt
    std::deque<Job> give_jobs;               // the item queue, first in, first out
    std::deque<Job> boss_jobs;               // the boss queue
    GiftStats stats;
    // Every event comes from the simulated LIVE: the jobs made from them are never saved.
    bool simulated_live = false;

    // ---- duplicate and streak rules ----
    // How many new gift units the event stands for: 0 for a duplicate or a repeat in a streak.
    std::int64_t units_for(const GiftInput& g);
    // The gift's action names (the table's own list), by name key first, then id key; empty when
    // it has none.
    const std::vector<std::string>& actions_for(const GiftInput& g) const;
    // The gift has an assignment that is switched off (read from cfg at every call).
    bool is_disabled(const GiftInput& g) const;
    // The key a gift's assignment and sound are stored under: its trimmed, lower-cased name when
    // the table holds actions under it, else its id in decimal.
    std::string gift_key(const GiftInput& g) const;

    // ---- gift handling ----
    // Turns one event into queued jobs (returned in the order made). Jobs made here are on
    // disk before it returns, as journal lines (save_added; see save() for what survives what); a
    // failed write throws, the jobs stay queued in memory.
    std::vector<Job> handle(const GiftInput& g);
    // The Test button: one unit's jobs with the viewer "TEST", never saved, no counter changed.
    std::vector<Job> enqueue_test(const std::string& gift_label, const ActionPairs& actions,
                                  const std::string& sound = "");
    // One play of the gift's sound on the "sound-only" thread, with its record.
    void play_sound_only(const std::string& key, const std::string& viewer, const std::string& gift,
                         bool test = false);
    // Queues one unit's jobs for `actions` and returns them. Saves nothing and counts nothing.
    std::vector<Job> make_jobs(const ActionPairs& actions, const std::string& viewer, const std::string& gift,
                               bool test = false, const std::string& sound = "");
    // The action pairs of `names` from cfg's "actions" section, in order.
    ActionPairs action_pairs(const std::vector<std::string>& names) const;

    // ---- the queue file ----
    // The queues are kept on disk by QueueFiles (gifts/queue_files.hpp, which says what survives
    // which kill): an image, pending_jobs.json, and a journal beside it, pending_jobs.journal.
    //
    // Writes the image now (test jobs left out) and empties the journal. Throws when the file
    // cannot be written; the save then stays pending and the next flush() tries again.
    // What a write survives: a killed process, at once (the image is replaced by a rename, a
    // journal line is appended before the call returns). A power cut may lose about the last
    // second of writes: the files reach the disk in the background, at most a second later.
    void save();
    // One delivery step of the item pass: the job's done_items, sound_played and attempts, on
    // disk before it returns as one journal line. The image is written instead when a write is
    // pending or the journal would grow past the image's size. Nothing for a test job. Throws
    // when the write fails; the step then stays pending for the next flush().
    void save_step(const Job& job);
    // The item pass's removal of a finished job, as save_step.
    void save_removed(const Job& job);
    // Jobs that joined the queues (a gift event's), each as one journal line holding its whole
    // entry, on disk before it returns. The image is written instead when there is none yet, a
    // write is pending or the journal would grow too long. Test jobs are left out. Throws when the
    // write fails; the jobs stay queued and the next flush() writes them with the image.
    void save_added(const std::vector<Job>& jobs);
    // How long a journal that adds jobs may grow even when the image is smaller.
    static constexpr std::size_t JOURNAL_FLOOR = 256 * 1024;
    // Writes the image when a failed write left a change pending (the end of a delivery pass), or
    // a flush of the files to the disk failed.
    void flush();
    // Writes the image when anything is pending or the journal holds lines (shut-down).
    void force_flush();
    bool save_pending() const;
    // True for an entry whose second delivery would hurt (a clear, an End teleport, a nuke, a chunk).
    static bool repeat_hurts(const Json& entry);
    // Bytes written to the queue files (image and journal) by this processor (for the window and
    // the benchmarks).
    std::uint64_t bytes_saved() const;

    // ---- what views show of the queues ----
    // What the window's snapshot shows of the queues beside their lengths, at a cost that does not
    // grow with them while they stay as they are: worked out again only after a job joined or left
    // (the queues only ever grow at the back, with rising ids, and lose jobs anywhere), else kept.
    struct QueueSummary {
        std::size_t paid = 0;  // jobs that are someone's paid gift: neither a test's nor simulated
        // (viewer, gift) of the newest gift events (RECENT_EVENTS of them) that still have a job
        // queued; the latest-gift feed shows the others delivered.
        std::vector<std::pair<std::string, std::string>> waiting;
    };
    static constexpr std::size_t RECENT_EVENTS = 32;
    const QueueSummary& queue_summary();

    // ---- inspection ----
    std::size_t seen_event_count() const;
    std::size_t streak_count() const;
    std::optional<StreakState> streak(const GiftInput& g) const;
    std::int64_t next_id() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;

    bool dedupe(const GiftInput& g);
    void note_unmapped(const GiftInput& g);
};

}  // namespace ostrel
