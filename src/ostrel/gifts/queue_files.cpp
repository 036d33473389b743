#include "ostrel/gifts/queue_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "ostrel/gifts/catalog_log.hpp"
#include "ostrel/util/async.hpp"
#include "ostrel/util/errors.hpp"
#include "ostrel/util/files.hpp"
#include "ostrel/util/json_access.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/util/pyvalue.hpp"
#include "ostrel/util/read.hpp"

namespace fs = std::filesystem;

namespace ostrel {
namespace {

// The gift processor's log ("gifts"), defined once for the library's units.
const log::Logger& queue_logger() { return gift_catalog::logger(); }

// ---- writing the queue file -----------------------------------------------------------------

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
std::string validate_as_action(const std::string& name, const Json& action) {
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

// What one restore has worked out already: a large queue holds the same few actions many times
// over, and each check runs the whole configuration's checks. Equal item lists are shared, as the
// jobs of one gift event share theirs.
struct RestoreMemo {
    std::unordered_map<std::string, std::string> checks;  // name '\0' action's text -> refusal
    std::unordered_map<std::string, std::shared_ptr<const Json>> items;  // list's text -> the list
    std::unordered_map<std::string, std::string> kinds;  // queue, kind, action, mob, items -> refusal
};

std::string check_as_action(RestoreMemo& memo, const std::string& name, const Json& action) {
    std::string key = name;
    key += '\0';
    key += dump_line(action, true);
    auto [it, added] = memo.checks.try_emplace(std::move(key));
    if (added) it->second = validate_as_action(name, action);
    return it->second;
}

// The settings an entry carries for an action type (a chunk's, a nuke's, a mode's), checked as
// that action of the configuration. Returns the refusal, empty when they pass.
std::string settings_check(RestoreMemo& memo, const std::string& name, const std::string& type,
                           const Json& settings) {
    if (!settings.is_object()) return "the settings of " + py::repr(type) + " must be a JSON object";
    Json action = Json::object();
    action["type"] = type;
    for (const auto& [k, v] : settings.items()) {
        if (k == "type" || (!k.empty() && k[0] == '_')) return "the settings hold the key " + py::repr(k);
        action[k] = v;
    }
    return check_as_action(memo, name, action);
}

// Reads one element of the file into `job`. Returns why the job is refused (no job at all, or one
// the allow-lists refuse), empty when it is fine. A refused job is left out alone: the paid jobs
// beside it are restored.
std::string check_kind(RestoreMemo& memo, const Job& job, bool boss_queue);

std::string read_job(RestoreMemo& memo, const Json& el, bool boss_queue, double now, Job& job) {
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
    std::string items_text = "[]";
    if (el.contains("items")) {
        if (!el["items"].is_array()) return "items must be a list";
        items_text = dump_line(el["items"], true);
        auto [it, added] = memo.items.try_emplace(items_text);
        if (added) it->second = std::make_shared<const Json>(el["items"]);
        job.items = it->second;
    }
    const Json& items = *job.items;
    if (static_cast<std::size_t>(job.done_items) > items.size())
        return "done_items " + std::to_string(job.done_items) + " is more than its " +
               std::to_string(items.size()) + " items";
    // The rest depends on the queue, kind, action, mob and items alone: worked out once for each.
    std::string key = boss_queue ? "boss" : "item";
    for (const std::string* part : {&job.kind, &job.action, &job.mob, &items_text}) {
        key += '\n';
        key += std::to_string(part->size());
        key += ':';
        key += *part;
    }
    auto [found, fresh] = memo.kinds.try_emplace(std::move(key));
    if (fresh) found->second = check_kind(memo, job, boss_queue);
    return found->second;
}

// What read_job checks of a job beyond its own fields: that it belongs in its queue, and that its
// items pass the checks of what the delivery will do with them.
std::string check_kind(RestoreMemo& memo, const Job& job, bool boss_queue) {
    const Json& items = *job.items;
    if (boss_queue) {
        if (job.kind != "boss") return "kind " + py::repr(job.kind) + " does not belong in the boss queue";
        if (!items.empty()) return "a boss job carries no items";
        Json action = {{"type", "boss"}, {"mob", job.mob}};
        return check_as_action(memo, job.action, action);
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
                        settings_check(memo, job.action, key, py_truthy(value) ? value : Json::object());
                    if (!why.empty()) return why;
                    continue;
                }
                case EntryKind::item:
                    give.push_back(entry);
                    continue;
            }
        }
        return check_as_action(memo, job.action, Json{{"type", "give"}, {"items", std::move(give)}});
    }
    if (items.size() != 1 || !items[0].is_object() || items[0].size() != 1 || !items[0].contains(kind))
        return "its items must be one entry holding only " + py::repr(kind);
    const Json& value = items[0][kind];
    if (kind == "clear" || kind == "tp_end" || kind == "lucky") {
        if (value != Json(true)) return py::repr(kind) + " must be true";
        return {};
    }
    return settings_check(memo, job.action, kind, value);
}

// The queue's files are the program's own and are read whatever their size (regular files, never
// through a link: util/read.hpp read_own_file): the queue was in memory when they were written, and
// nothing bounds it (a long hold on delivery may gather any number of paid jobs), so a size cap
// would drop a queue its own last run wrote.
constexpr unsigned ANY_SIZE_MB = std::numeric_limits<unsigned>::max();

struct CachedJob {
    Job job;
    std::string text;
    std::uint64_t generation = 0;
};

// The text of each item list in use, made once per list: the jobs of one event share theirs, and
// the restore shares equal lists, so a queue of any length holds only a few. The entry keeps its
// list alive, so its address is never another list's.
using ItemTexts = std::unordered_map<const Json*, std::pair<std::shared_ptr<const Json>, std::string>>;

// The job's entry byte for byte as dump_line(job_to_json(job), true) writes it, without building it:
// a first save after a start with a large queue makes the text of every job.
void append_job_text(std::string& out, const Job& job, ItemTexts& item_texts) {
    auto text = [&](const char* key, const std::string& value) {
        out += key;
        append_json_string(out, value, true);
    };
    auto number = [&](const char* key, double value) {
        out += key;
        out += std::isfinite(value) ? py::float_repr(value) : dump_line(Json(value), true);
    };
    out += "{\"id\": ";
    out += std::to_string(job.id);
    text(", \"kind\": ", job.kind);
    text(", \"action\": ", job.action);
    text(", \"viewer\": ", job.viewer);
    text(", \"gift\": ", job.gift);
    out += ", \"items\": ";
    const std::shared_ptr<const Json>& items = job.items ? job.items : no_items();
    auto [it, added] = item_texts.try_emplace(items.get());
    if (added) it->second = {items, dump_line(*items, true)};
    out += it->second.second;
    out += ", \"done_items\": ";
    out += std::to_string(job.done_items);
    text(", \"mob\": ", job.mob);
    number(", \"created\": ", job.created);
    out += ", \"attempts\": ";
    out += std::to_string(job.attempts);
    out += job.test ? ", \"test\": true" : ", \"test\": false";
    number(", \"retry_at\": ", job.retry_at);
    text(", \"sound\": ", job.sound);
    out += job.sound_played ? ", \"sound_played\": true}" : ", \"sound_played\": false}";
}

}  // namespace

struct QueueFiles::State {
    State(Clock& c, const fs::path& queue_file, const fs::path& journal)
        : clock(c), sync(std::make_shared<BackgroundSync>(std::vector<fs::path>{queue_file, journal}, "queue-sync")) {}
    ~State() {
        if (journal_fd >= 0) ::close(journal_fd);
    }

    Clock& clock;
    std::shared_ptr<BackgroundSync> sync;

    // Each job's text is kept and reused while the job is unchanged.
    std::unordered_map<std::int64_t, CachedJob> texts;
    ItemTexts item_texts;
    std::uint64_t generation = 0;
    bool pending = false;  // a change not yet on disk (a failed write): the next flush writes the image
    bool rewrite = false;  // a flush to the disk failed: the image is written anew even if unchanged
    std::uint64_t bytes = 0;
    std::size_t last_size = 0;  // of the last image written or restored
    bool wrote = false;

    // The journal: one line per added job and delivery step since the image was last written.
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

    // A damaged or partly refused queue file, and a damaged or kept journal, that could not be kept
    // as a copy at load: nothing is written over them until the copy is made.
    CopyBeforeWrite queue_aside;
    CopyBeforeWrite journal_aside;

    const std::string& text_of(const Job& job);
};

const std::string& QueueFiles::State::text_of(const Job& job) {
    auto [it, added] = texts.try_emplace(job.id);
    CachedJob& c = it->second;
    if (added || !(c.job == job)) {
        c.job = job;
        c.text.clear();
        append_job_text(c.text, job, item_texts);
    }
    c.generation = generation;
    return c.text;
}

QueueFiles::QueueFiles(const fs::path& state_dir, Clock& clock, const std::deque<Job>& give,
                       const std::deque<Job>& boss)
    : queue_file(state_dir / "pending_jobs.json"),
      journal_file(state_dir / "pending_jobs.journal"),
      s_(std::make_unique<State>(clock, queue_file, journal_file)),
      give_(give),
      boss_(boss) {}

QueueFiles::~QueueFiles() {
    BackgroundSync::finish(s_->sync);
    if (!s_->wrote) return;
    // The last flush, and once more after writing the image anew when it fails.
    for (int round = 0; round < 2; ++round) {
        std::optional<std::pair<fs::path, std::error_code>> failed;
        for (const fs::path& file : {queue_file, journal_file})
            if (const std::error_code ec = sync_to_disk(file); ec && !failed) failed.emplace(file, ec);
        if (!failed) return;
        queue_logger().error(round == 0 ? "Could not flush %s to the disk (%s); it is written again"
                                        : "Could not flush %s to the disk (%s)",
                             failed->first.string(), failed->second.message());
        if (round == 1) return;
        try {
            s_->rewrite = true;
            write_image();
        } catch (const std::exception& e) {
            queue_logger().error("Could not save the gift job queue: %s", std::string(e.what()));
            return;
        }
    }
}

// ---- the queue file --------------------------------------------------------------------------

void QueueFiles::save() { write_image(); }

void QueueFiles::write_image() {
    State& s = *s_;
    s.pending = true;  // until the write succeeds: a failed save is retried by the next flush
    s.generation += 1;
    std::string text;
    text.reserve(s.last_size + s.last_size / 8 + 64);
    text += "{\"give\": [";
    bool first = true;
    auto add = [&](const std::deque<Job>& queue) {
        first = true;
        for (const Job& job : queue) {
            if (!job.saved()) continue;
            if (!first) text += ", ";
            first = false;
            text += s.text_of(job);
        }
    };
    add(give_);
    text += "], \"boss\": [";
    add(boss_);
    text += "]}";
    // Texts of jobs that left the queues are dropped now and then, not at every save.
    if (s.texts.size() > 2 * (give_.size() + boss_.size()) + 256) {
        std::erase_if(s.texts, [&](const auto& kv) { return kv.second.generation != s.generation; });
        // Lists no kept job holds any more (the entry's own hold is the last one).
        std::erase_if(s.item_texts, [](const auto& kv) { return kv.second.first.use_count() == 1; });
    }
    const std::uint64_t hash = image_hash_of(text);
    if (!s.rewrite && s.journal_adds && s.image_known && hash == s.image_hash && text.size() == s.last_size &&
        s.journal_fd >= 0 && ::ftruncate(s.journal_fd, 0) == 0) {
        // The queues are back where the image on disk holds them (every job the journal added has
        // left again). Emptying the journal is the whole write: renaming an equal image over it
        // would leave a journal whose line names the new image too, and its added jobs would
        // come back at a restore should the process end before the journal is emptied.
        s.journal_bytes = 0;
        s.journal_adds = false;
        s.journal_reset = false;
        s.pending = false;
        BackgroundSync::mark(s.sync);
        return;
    }
    s.queue_aside.before_write(queue_logger());
    if (detail::queue_write_hook) detail::queue_write_hook(detail::QueueWriteStage::image_before_rename);
    replace_file(queue_file, text);
    s.pending = false;
    s.rewrite = false;
    s.bytes += text.size();
    s.last_size = text.size();
    s.image_known = true;
    s.image_hash = hash;
    s.wrote = true;
    // The image holds every step now. Should the process end before the journal is emptied, its
    // lines only repeat what the image holds: restore applies them so that they never go back.
    if (detail::queue_write_hook) detail::queue_write_hook(detail::QueueWriteStage::image_renamed);
    empty_journal();
    BackgroundSync::mark(s.sync);
}

void QueueFiles::empty_journal() {
    State& s = *s_;
    if (s.journal_bytes == 0 && !s.journal_reset) return;
    if (s.journal_aside.owed()) {
        try {
            s.journal_aside.before_write(queue_logger());
        } catch (const std::exception&) {
            return;  // the damaged journal stays as it is; journal_reset keeps every line out of it
        }
    }
    if (s.journal_fd < 0) {
        try {
            empty_own_file(journal_file);  // never through a link: a file elsewhere stays whole
        } catch (const std::exception&) {
            return;  // journal_reset stays: tried again
        }
    } else if (::ftruncate(s.journal_fd, 0) != 0) {
        return;
    }
    s.journal_bytes = 0;
    s.journal_reset = false;
    s.journal_adds = false;
}

void QueueFiles::append_journal(const std::string& line) {
    State& s = *s_;
    auto fail = [&](int err) {
        // A part of the line may be in the file: nothing is appended after it, and the job loop's
        // flush writes the image, which also empties the journal.
        s.journal_reset = true;
        s.pending = true;
        throw fs::filesystem_error("cannot append to file", journal_file,
                                   std::error_code(err, std::generic_category()));
    };
    if (s.journal_fd < 0) {
        try {
            s.journal_fd = open_own_file(journal_file, O_CREAT | O_APPEND);
        } catch (const std::exception&) {
            s.journal_reset = true;
            s.pending = true;
            throw;
        }
    }
    std::string_view rest = line;
    if (detail::queue_write_hook) {
        // Lets a test end the process with half a line in the file.
        const std::string_view half = rest.substr(0, rest.size() / 2);
        if (::write(s.journal_fd, half.data(), half.size()) != static_cast<ssize_t>(half.size())) fail(EIO);
        s.journal_bytes += half.size();
        rest.remove_prefix(half.size());
        detail::queue_write_hook(detail::QueueWriteStage::journal_half_line);
    }
    while (!rest.empty()) {
        const ssize_t n = ::write(s.journal_fd, rest.data(), rest.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno);
        }
        s.journal_bytes += static_cast<std::size_t>(n);
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    s.bytes += line.size();
    if (detail::queue_write_hook) detail::queue_write_hook(detail::QueueWriteStage::journal_line);
    BackgroundSync::mark(s.sync);
}

void QueueFiles::save_step(const Job& job) {
    if (!job.saved()) return;
    Json line = Json::object();
    line["id"] = job.id;
    line["done_items"] = job.done_items;
    line["sound_played"] = job.sound_played;
    line["attempts"] = job.attempts;
    journal_or_image(dump_line(line, true) + "\n");
}

void QueueFiles::save_removed(const Job& job) {
    if (!job.saved()) return;
    Json line = Json::object();
    line["id"] = job.id;
    line["removed"] = true;
    journal_or_image(dump_line(line, true) + "\n");
}

void QueueFiles::save_added(const std::vector<Job>& jobs) {
    State& s = *s_;
    std::string lines;
    for (const Job& job : jobs) {
        if (!job.saved()) continue;
        lines +=
            is_item_type(job.kind) ? "{\"added\": \"give\", \"job\": " : "{\"added\": \"boss\", \"job\": ";
        lines += s.text_of(job);
        lines += "}\n";
    }
    if (lines.empty()) return;
    if (!s.journal_adds) lines.insert(0, "{\"image\": \"" + hex_of(s.image_hash) + "\"}\n");
    if (!s.image_known || !journal_fits(lines.size(), true)) {
        write_image();
        return;
    }
    append_journal(lines);
    s.journal_adds = true;
}

// A step costs a line of a few dozen bytes, an added job a line as long as its entry. The image is
// written again once the journal would grow past it, so the bytes written stay proportional to the
// work and restore stays quick. A journal that adds jobs may grow to JOURNAL_FLOOR even past a
// smaller image: an image of a nearly empty queue is smaller than one added job, and its rename,
// which waits for the disk, would come back with every gift.
bool QueueFiles::journal_fits(std::size_t more, bool adds) const {
    const State& s = *s_;
    if (s.pending || s.journal_reset) return false;
    std::size_t limit = s.last_size;
    if (adds || s.journal_adds) limit = std::max(limit, GiftProcessor::JOURNAL_FLOOR);
    return s.journal_bytes + more <= limit;
}

void QueueFiles::journal_or_image(const std::string& line) {
    if (!journal_fits(line.size(), false)) {
        write_image();
        return;
    }
    append_journal(line);
}

void QueueFiles::flush() {
    State& s = *s_;
    // A failed flush to the disk may have dropped the pages of either file: the image is written
    // anew, which also empties the journal, and the next flush syncs new pages.
    if (BackgroundSync::take_failed(s.sync)) s.pending = s.rewrite = true;
    if (s.pending) write_image();
}

void QueueFiles::force_flush() {
    State& s = *s_;
    if (BackgroundSync::take_failed(s.sync)) s.pending = s.rewrite = true;
    if (s.pending || s.journal_bytes > 0 || s.journal_reset) write_image();
}

bool QueueFiles::save_pending() const { return s_->pending || s_->sync->failed; }

std::uint64_t QueueFiles::bytes_saved() const { return s_->bytes; }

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

// What a journal did to the queue file's elements.
struct Applied {
    bool added = false;  // a job joined a queue
    // Ids of jobs the journal added after another image's line that the image lacks and no line
    // removes: delivered before the image was written, or lost with a newer image.
    std::vector<std::int64_t> unmatched;
};

// Applies the lines to the queue file's elements: added jobs join the end of their queue, steps
// only ever move a job on, so the lines of a journal that outlived the image it belonged to change
// nothing. Added jobs count only after the line naming `image` (the hash of the image read): the
// ones after another image's line were appended before the image was last written, which holds
// them if they are still queued (Applied::unmatched names those it does not). Without an image
// (none, one that could not be read, or one older than the journal) every added job counts: it
// was queued, and a later line removes it once delivered.
Applied apply_journal(Json& doc, std::vector<JournalLine>& lines, const std::optional<std::string>& image) {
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
    std::vector<std::int64_t> other_image;  // added after another image's line, not in this one
    bool current = !image;                  // the lines follow the image read
    for (JournalLine& line : lines) {
        if (line.image) {
            current = !image || *line.image == *image;
            continue;
        }
        if (line.added) {
            // (A job taken by an earlier pass over these lines has left its line empty.)
            if (by_id.find(line.id) != by_id.end() || line.job.is_null()) continue;
            if (!current) {
                other_image.push_back(line.id);
                continue;
            }
            added.emplace_back(line.added, std::move(line.job));
            by_id.emplace(line.id, &added.back().second);
            continue;
        }
        if (line.removed) removed.insert(line.id);
        auto found = by_id.find(line.id);
        if (found == by_id.end() || line.removed) continue;  // a job the image does not hold
        Json& el = *found->second;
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
    Applied out;
    out.added = !added.empty();
    for (std::int64_t id : other_image)
        if (!removed.contains(id) && !by_id.contains(id)) out.unmatched.push_back(id);
    for (auto& [queue, el] : added) {
        Json& list = doc[queue];
        if (list.is_null()) list = Json::array();
        if (!list.is_array()) throw BadQueueFile(py::repr(std::string(queue)) + " is not a list");
        list.push_back(std::move(el));
    }
    if (removed.empty()) return out;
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
    return out;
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
// With `consume` each element is dropped from `doc` once read, so a large queue is not held twice.
void take_jobs(Json& doc, bool consume, double now, std::deque<Job>& give, std::deque<Job>& boss,
               std::vector<Refused>& refused, std::int64_t& max_id) {
    RestoreMemo memo;
    std::unordered_set<std::int64_t> restored_ids;
    for (const char* name : {"give", "boss"}) {
        auto it = doc.find(name);
        if (it == doc.end()) continue;
        const bool boss_queue = std::string_view(name) == "boss";
        std::size_t position = 0;
        for (Json& el : *it) {
            ++position;
            Job job;
            std::string why = read_job(memo, el, boss_queue, now, job);
            if (auto id = json_whole(json_member(el, "id")))
                max_id = std::max(max_id, std::min(*id, MAX_JOB_ID));
            if (why.empty() && !restored_ids.insert(job.id).second)
                why = "its id " + std::to_string(job.id) + " belongs to an earlier job";
            if (!why.empty()) {
                refused.push_back({consume ? std::move(el) : el, boss_queue ? "boss" : "item", position,
                                   std::move(why)});
                continue;
            }
            if (consume) el = Json();
            (boss_queue ? boss : give).push_back(std::move(job));
        }
        if (consume) *it = Json::array();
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
            queue_logger().error("Entry %d of the %s queue left out of the restored queue: %s; %s", r.position,
                           std::string(r.queue), r.why, kept);
            continue;
        }
        auto field = [&](const char* key) { return to_py(json_member(r.el, key)); };
        queue_logger().error("Gift job %s (%s, gift %s from %s) left out of the restored queue: %s; %s",
                       field("id"), field("action"), field("gift"), field("viewer"), r.why, kept);
    }
}

constexpr std::string_view QUEUE_HELD = " and the queue is not saved until it can be";

// The journal's bytes as a numbered copy beside it ("kept"), made before anything empties the
// journal: its added jobs are paid jobs. Returns the words that name the copy, or why there is none
// ("bytes are kept as <copy>").
std::string keep_journal(CopyBeforeWrite& aside, const fs::path& journal, std::string bytes) {
    const CopyBeforeWrite::Made made =
        aside.make(journal, [journal, bytes = std::move(bytes)] { return keep_copy(journal, "kept", bytes); });
    return made.copy ? "bytes are kept as " + made.copy->string()
                     : "bytes could not be copied (" + made.error + "), so it stays where it is until they can be";
}

bool has_added(const std::vector<JournalLine>& lines) {
    return std::any_of(lines.begin(), lines.end(), [](const JournalLine& l) { return l.added != nullptr; });
}

// The image was last written before the journal was: a copy put back over a newer one. (A kill
// between the image's rename and the emptying of the journal leaves the image the newer file.)
bool image_older_than(const fs::path& image, const fs::path& journal) {
    std::error_code a, b;
    const auto image_time = fs::last_write_time(image, a);
    const auto journal_time = fs::last_write_time(journal, b);
    return !a && !b && image_time < journal_time;
}

}  // namespace

std::int64_t QueueFiles::restore(std::deque<Job>& give_jobs, std::deque<Job>& boss_jobs) {
    State& s = *s_;
    // A link in either place is no queue file of this program's: it is refused when read, never
    // followed.
    std::error_code ec;
    const bool exists = fs::exists(fs::symlink_status(queue_file, ec));
    if (ec == std::errc::no_such_file_or_directory) ec.clear();  // a first start
    std::error_code journal_ec;
    const bool journal_exists = fs::exists(fs::symlink_status(journal_file, journal_ec));
    if (!exists && !ec && !journal_exists) return 1;

    // The journal's steps, when it can be read; else it is moved aside and the image alone used.
    std::string journal_bytes;
    std::vector<JournalLine> lines;
    if (journal_exists) {
        try {
            journal_bytes = read_own_file(journal_file, ANY_SIZE_MB);
            lines = read_journal(journal_bytes);
        } catch (const std::exception& e) {
            // One that cannot be moved stays, never appended to nor emptied (see empty_journal); as
            // a damaged journal it never applies at a later start either.
            lines.clear();
            journal_bytes.clear();
            s.journal_aside.set_aside(queue_logger(), journal_file, e.what(), "with the queue file alone",
                                      ", unused");
        }
        // Whatever it held, the next step writes the image instead of appending after it.
        s.journal_reset = fs::exists(fs::symlink_status(journal_file, journal_ec));
    }

    std::deque<Job> give, boss;
    std::vector<Refused> refused;
    std::int64_t max_id = 0;
    std::optional<std::string> merged;   // the image with the journal's added jobs
    std::optional<std::string> damaged;  // why the image could not be read
    std::string kept;                    // what became of a journal whose added jobs the image lacks
    bool write_now = false;              // the restored queues go into a new image at once
    if (!exists && !ec) {
        if (!has_added(lines)) {
            // Lines without their image can never apply; they must not apply to a later one.
            if (journal_exists && !s.journal_aside.owed() && !fs::remove(journal_file, journal_ec))
                s.journal_reset = true;
            return 1;
        }
        // A kill after the damaged image went aside and before the restored one was written, or
        // an image removed by hand: the jobs the journal added are whole and paid for.
        Json doc = {{"give", Json::array()}, {"boss", Json::array()}};
        apply_journal(doc, lines, std::nullopt);
        take_jobs(doc, true, s.clock.wall(), give, boss, refused, max_id);
        const std::string copy = keep_journal(s.journal_aside, journal_file, journal_bytes);
        queue_logger().warning("No queue file %s beside its journal %s: restored the %d gift jobs the journal added; its %s",
                               queue_file.string(), journal_file.string(), give.size() + boss.size(), copy);
        write_now = true;
    } else {
        try {
            std::string text = read_own_text(queue_file, ANY_SIZE_MB);
            Json doc = parse_json(text);
            if (!doc.is_object()) throw BadQueueFile("the file does not hold a JSON object");
            for (const char* name : {"give", "boss"})
                if (auto it = doc.find(name); it != doc.end() && !it->is_array())
                    throw BadQueueFile(py::repr(std::string(name)) + " is not a list");
            const std::uint64_t hash = image_hash_of(text);
            const std::size_t size = text.size();
            std::string().swap(text);  // the document holds it all now
            Applied applied = apply_journal(doc, lines, hex_of(hash));
            if (!applied.unmatched.empty()) {
                const std::size_t n = applied.unmatched.size();
                const std::string copy = keep_journal(s.journal_aside, journal_file, journal_bytes);
                if (image_older_than(queue_file, journal_file)) {
                    // Applying again with every added job counting: the ones applied already are
                    // held by the elements now, steps only move on.
                    applied.added = apply_journal(doc, lines, std::nullopt).added || applied.added;
                    queue_logger().warning(
                        "The queue file %s is older than its journal %s: restored the %d gift jobs the journal "
                        "added that the file lacks; its %s",
                        queue_file.string(), journal_file.string(), n, copy);
                    write_now = true;
                } else {
                    std::string ids;
                    for (std::int64_t id : applied.unmatched) ids += (ids.empty() ? "" : ", ") + std::to_string(id);
                    queue_logger().error(
                        "%d gift jobs (ids %s) that the journal %s added are not in the queue file %s, which was "
                        "written after them: they left the queue before it was written, or were lost with a "
                        "newer queue file, so they are not restored; the journal's %s",
                        n, ids, journal_file.string(), queue_file.string(), copy);
                }
            }
            s.last_size = size;
            s.image_known = true;
            s.image_hash = hash;
            // With added jobs a refused one is kept in the copy as the image would have held it.
            take_jobs(doc, !applied.added, s.clock.wall(), give, boss, refused, max_id);
            if (applied.added && !refused.empty()) merged = dump_line(doc, true);
        } catch (const std::exception& e) {
            damaged = e.what();
            give.clear();
            boss.clear();
            refused.clear();
            max_id = 0;
            s.last_size = 0;
            s.image_known = false;
        }
    }
    // A job that a step removed keeps its id from being given out again.
    for (const JournalLine& line : lines) max_id = std::max(max_id, line.id);

    CopyBeforeWrite::Made made;  // the copy that the refused elements' lines name
    if (damaged) {
        if (!has_added(lines)) {
            // One that cannot be moved stays where it is, and no save writes over it until it can be.
            s.queue_aside.set_aside(queue_logger(), queue_file, *damaged, "with an empty queue", QUEUE_HELD);
            // The journal's steps belong to the damaged file; none may apply to the next one. (A
            // damaged journal that could not be moved aside never applies; it is kept.)
            if (!s.journal_aside.owed())
                s.journal_reset = fs::exists(fs::symlink_status(journal_file, journal_ec)) &&
                                  !fs::remove(journal_file, journal_ec);
            return 1;
        }
        // The image is lost (a power cut may leave it empty), but the jobs the journal added are
        // whole: those no later line removed were paid for and not delivered yet.
        Json doc = {{"give", Json::array()}, {"boss", Json::array()}};
        apply_journal(doc, lines, std::nullopt);
        take_jobs(doc, true, s.clock.wall(), give, boss, refused, max_id);
        // Its bytes are kept beside the image's copy; until that copy is made nothing empties it.
        made = s.journal_aside.make(journal_file, [file = journal_file, bytes = std::move(journal_bytes)] {
            return keep_copy(file, "corrupt", bytes);
        });
        std::string instead = "with the " + std::to_string(give.size() + boss.size()) +
                              " gift jobs restored from its journal " + journal_file.string() + ", ";
        instead += made.copy ? "whose bytes are kept as " + made.copy->string()
                             : "whose bytes could not be copied (" + made.error +
                                   "), so it stays where it is until they can be";
        s.queue_aside.set_aside(queue_logger(), queue_file, *damaged, instead, QUEUE_HELD);
        write_now = true;
    } else if (!refused.empty()) {
        // Keep the file as it was before any paid job is left out. Without a copy the file stays
        // as it is: no save writes over it until one can be made.
        made = s.queue_aside.make(queue_file, [file = queue_file, merged] {
            return keep_copy(file, "rejected", merged ? *merged : read_own_file(file, ANY_SIZE_MB));
        });
    }
    log_refused(refused, made);
    give_jobs = std::move(give);
    boss_jobs = std::move(boss);
    if (!give_jobs.empty() || !boss_jobs.empty())
        queue_logger().warning("Restored %d item and %d boss gift jobs that were not finished last run",
                               give_jobs.size(), boss_jobs.size());
    if (write_now) {
        // The restored jobs go into a new image at once, which also empties the journal (once its
        // copy is made): until then the journal alone holds them. A failed write stays pending for
        // the job loop's flush.
        try {
            write_image();
        } catch (const std::exception&) {
        }
    }
    return max_id + 1;
}

}  // namespace ostrel
