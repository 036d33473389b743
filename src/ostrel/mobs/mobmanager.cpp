/*
 * Brings viewer mobs into the game world and takes them out again when their lifetime ends, their
 * slot is needed or a clean-up asks for it. A spawn summons the mob under a set of tags, stores
 * its birth time as a score and enters it in the regular or the boss table; a removal selects it
 * by tag and then drops the entry. The tables are aged by the monotonic clock and compared with
 * the world, while the sweeps work from the stored scores and so reach mobs no table holds.
 * Freezing the world holds lifetimes, and a separate check pauses spawning under lag.
 * Configuration is read at each use, so changes apply to mobs already standing.
 */
#include "ostrel/mobs/mobmanager.hpp"
#include "ostrel/util/text.hpp"

#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <ctime>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "ostrel/config/config.hpp"
#include "ostrel/config/mobs.hpp"
#include "ostrel/server/server_proc.hpp"
#include "ostrel/util/json_access.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/util/pyvalue.hpp"

namespace ostrel {

namespace {

const log::Logger logger("mobs");

using minecraft::SCORE;
using minecraft::TAG_ADOPTED;
using minecraft::TAG_ALL;

std::string S(std::string_view s) { return std::string(s); }

// The shortest general form with at most six significant digits: 60.0 -> "60", 90.5 -> "90.5".
std::string g(double x) { return py::format("%g", {x}); }

// Python's int() of a number (cut toward zero) as an int64; nullopt when it does not fit.
std::optional<std::int64_t> trunc_int(double x) {
    // Tested first because a NaN passes both range comparisons below and would reach the cast.
    if (!std::isfinite(x)) return std::nullopt;
    const double t = std::trunc(x);
    // The bounds lie just inside the int64 limits of about 9.22e18, which keeps the cast defined:
    // -2.7 gives -2, and 1e19 gives nullopt.
    if (t < -9.2e18 || t > 9.2e18) return std::nullopt;
    return static_cast<std::int64_t>(t);
}

// A text of nothing but white space gives an empty string, which both number readers below turn
// into nullopt.
std::string strip(std::string_view s) {
    const auto a = s.find_first_not_of(" \t\n\r\f\v");
    if (a == std::string_view::npos) return {};
    const auto b = s.find_last_not_of(" \t\n\r\f\v");
    return std::string(s.substr(a, b - a + 1));
}

// A whole number written in decimal, as Python's int() reads a text: optional sign, digits.
std::optional<std::int64_t> parse_int(std::string_view text) {
    std::string s = strip(text);
    std::size_t i = 0;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    // An empty text and a lone sign both end here, with no digits left to read.
    if (i == s.size()) return std::nullopt;
    std::int64_t v = 0;
    const auto [p, ec] = std::from_chars(s.data() + i, s.data() + s.size(), v);
    // The whole text must be used up: "12x" stops at the x and gives nullopt, as does a number too
    // large for int64.
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return neg ? -v : v;
}

// A number as Python's float() reads a text ("90", " 90.5 ", "1e3").
std::optional<double> parse_float(std::string_view text) {
    std::string s = strip(text);
    if (s.empty()) return std::nullopt;
    // std::from_chars accepts no leading plus sign, so it is cut off first: "+1e3" is read as
    // 1000.
    if (s[0] == '+') s.erase(0, 1);
    double v = 0;
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

std::string shown(const Json& v) { return py::repr(to_py(v)); }

// Must throw on every path: required() dereferences its iterator directly after the check that
// calls this.
[[noreturn]] void missing(std::string_view section, std::string_view key) {
    throw ConfigError("The configuration has no " + S(section) + "." + S(key));
}

// as_seconds() and as_whole() end with this call and have no return after it, so it must not come
// back.
[[noreturn]] void not_a_number(std::string_view section, std::string_view key, const Json& v) {
    throw ConfigError(S(section) + "." + S(key) + " must be a number, not " + shown(v));
}

// float(value): numbers, booleans and texts that hold a number.
double as_seconds(const Json& v, std::string_view section, std::string_view key) {
    if (v.is_number()) return v.get<double>();
    if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
    if (v.is_string())
        if (auto d = parse_float(v.get<std::string>())) return *d;
    // Reached by null, arrays, objects and texts that are not a number.
    not_a_number(section, key, v);
}

// int(value): numbers cut toward zero, booleans, texts that hold a whole number.
std::int64_t as_whole(const Json& v, std::string_view section, std::string_view key) {
    if (v.is_number_integer()) return v.get<std::int64_t>();
    if (v.is_number()) {
        // A float too large for int64 falls through to the error: 7.9 gives 7, while 1e30 throws.
        if (auto i = trunc_int(v.get<double>())) return *i;
    } else if (v.is_boolean()) {
        return v.get<bool>() ? 1 : 0;
    } else if (v.is_string()) {
        // Stricter than the number branch: the number 7.9 is cut to 7, but the text "7.9" is
        // refused because parse_int wants digits up to the end.
        if (auto i = parse_int(v.get<std::string>())) return *i;
    }
    not_a_number(section, key, v);
}

// The result refers into the live configuration, so it must not be kept across a wait. A section
// that is not an object is reported as a missing key; a key holding null is found and left for the
// converter to refuse.
const Json& required(const Json& sec, std::string_view section, std::string_view key) {
    if (!sec.is_object()) missing(section, key);
    auto it = sec.find(key);
    if (it == sec.end()) missing(section, key);
    return *it;
}

// Turns an absent reading into a default-constructed py::Value, so present and absent readings can
// go to the same %s of a log line.
py::Value opt(const std::optional<double>& v) { return v ? py::Value(*v) : py::Value(); }

// Changes ASCII letters only and leaves bytes from 0x80 up as they are, so UTF-8 sequences stay
// whole: "ender dragon" becomes "Ender dragon".
std::string capitalize(std::string s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) s[i] = static_cast<char>(i == 0 ? std::toupper(c) : std::tolower(c));
    }
    return s;
}

std::string replace_all(std::string s, char from, char to) {
    std::replace(s.begin(), s.end(), from, to);
    return s;
}

// Python's str.split(): words separated by runs of white space.
std::vector<std::string> split_ws(std::string_view s) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
        std::size_t j = i;
        while (j < s.size() && !std::isspace(static_cast<unsigned char>(s[j]))) ++j;
        // White space at the end of the text leaves j equal to i, and no empty word is added.
        if (j > i) out.emplace_back(s.substr(i, j - i));
        i = j;
    }
    return out;
}

// Keeps empty fields, unlike split_ws: "a;;b" gives "a", "" and "b", and an empty text gives one
// empty field. expired_report() reads its fields by position and depends on this.
std::vector<std::string> split_on(std::string_view s, char sep) {
    std::vector<std::string> out;
    std::size_t from = 0;
    for (;;) {
        const auto cut = s.find(sep, from);
        out.emplace_back(s.substr(from, cut == std::string_view::npos ? std::string_view::npos : cut - from));
        if (cut == std::string_view::npos) return out;
        from = cut + 1;
    }
}

// Two random bytes give four hex digits, so 65,536 ids are possible. The id goes into a tag on
// every mob this manager summons, which is how its mobs are told from those of other sessions.
std::string new_session_id() {
    unsigned char bytes[2];
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("Could not draw a random session id");
    return hex_lower(bytes, sizeof bytes);
}

}  // namespace

// Shows Unix seconds as a time of day in the machine's local time zone.
std::string hms(double t) {
    // A time no clock can show (from a huge configured lifetime, say) is shown as unknown rather
    // than converted: the cast would be undefined.
    constexpr const char* UNKNOWN = "--:--:--";
    // Rounds down rather than toward zero, so -0.5 belongs to second -1 and not to second 0.
    const double floored = std::floor(t);
    if (!std::isfinite(floored) || floored < -9.2e18 || floored > 9.2e18) return UNKNOWN;
    const std::time_t secs = static_cast<std::time_t>(floored);
    std::tm tm{};
    if (localtime_r(&secs, &tm) == nullptr) return UNKNOWN;
    char buf[16];
    if (std::strftime(buf, sizeof buf, "%H:%M:%S", &tm) == 0) return UNKNOWN;
    return buf;
}

// --- tables ------------------------------------------------------------------------------------

const TrackedMob* TrackedMobs::find(std::string_view uid) const {
    // The result points into the table's own storage; do not keep it across a put(), erase() or
    // clear().
    for (const auto& m : items_)
        if (m.uid == uid) return &m;
    return nullptr;
}

// A known uid is replaced in its place and a new one goes to the end, so the front stays the entry
// added first; spawn_regular() relies on that to evict the oldest. The version rises in both
// cases.
void TrackedMobs::put(TrackedMob mob) {
    ++version_;
    for (auto& m : items_) {
        if (m.uid == mob.uid) {
            m = std::move(mob);
            return;
        }
    }
    items_.push_back(std::move(mob));
}

// An unknown uid changes neither the list nor the version, so callers may erase an entry that
// something else dropped during a wait.
bool TrackedMobs::erase(std::string_view uid) {
    auto it = std::find_if(items_.begin(), items_.end(), [&](const TrackedMob& m) { return m.uid == uid; });
    if (it == items_.end()) return false;
    items_.erase(it);
    ++version_;
    return true;
}

// Clearing an empty table leaves the version alone, so the number moves only when the contents
// did.
void TrackedMobs::clear() {
    if (items_.empty()) return;
    items_.clear();
    ++version_;
}

// The names are views of string literals and stay valid after the vector is gone; the counts are
// copies taken at the call.
std::vector<std::pair<std::string_view, std::int64_t>> MobStats::items() const {
    return {{"spawned", spawned},
            {"boss_spawned", boss_spawned},
            {"expired", expired},
            {"evicted", evicted},
            {"gone", gone},
            {"adopted", adopted},
            {"spawn_failed", spawn_failed}};
}

// --- state and settings ------------------------------------------------------------------------

MobManager::MobManager(Minecraft& mc, Json& cfg, Clock& clock)
    : mc_(mc), cfg_(&cfg), clock_(clock), sid_(new_session_id()) {}

// A missing section yields one shared empty object, so callers need no null test. A section that
// exists may hold any JSON type, which is why callers check is_object() before looking up keys.
const Json& MobManager::section(std::string_view name) const {
    static const Json empty = Json::object();
    if (!cfg_->is_object()) return empty;
    auto it = cfg_->find(name);
    return it == cfg_->end() ? empty : *it;
}

// Falls back to the default only when the key is absent; a value that is present but not a number
// throws ConfigError.
double MobManager::lifetime() const {
    const Json& mobs = section("mobs");
    if (!mobs.is_object() || !mobs.contains("lifetime_s")) return DEFAULT_LIFETIME_S;
    return as_seconds(mobs["lifetime_s"], "mobs", "lifetime_s");
}

// Has no default: a missing key throws ConfigError. Values outside the range of int are clamped
// rather than wrapped, so 5,000,000,000 becomes the largest int.
int MobManager::max_active() const {
    const std::int64_t n = as_whole(required(section("mobs"), "mobs", "max_active"), "mobs", "max_active");
    return static_cast<int>(
        std::clamp<std::int64_t>(n, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// A cleanup_mode that is missing or not a text means "void"; any text is passed on unchecked.
std::string MobManager::mode() const {
    const Json& mobs = section("mobs");
    if (mobs.is_object()) {
        auto it = mobs.find("cleanup_mode");
        if (it != mobs.end() && it->is_string()) return it->get<std::string>();
    }
    return "void";
}

// The entry for the type wins over the common lifetime_s, and 0.0 stands when neither is set.
// Callers treat 0 or less as no time limit. With lifetime_s 600 and a warden entry of 0, a wither
// is due after 600 seconds and a warden never.
double MobManager::boss_lifetime(std::string_view mob) const {
    const Json& b = section("bosses");
    if (!b.is_object()) return 0.0;
    auto per = b.find("lifetime_per_type");
    if (per != b.end() && per->is_object()) {
        auto it = per->find(mob);
        if (it != per->end()) return as_seconds(*it, "bosses", "lifetime_per_type");
    }
    auto all = b.find("lifetime_s");
    // A null here means no limit, whereas a null in the per-type table goes to as_seconds() and
    // throws.
    if (all != b.end() && !all->is_null()) return as_seconds(*all, "bosses", "lifetime_s");
    return 0.0;
}

// The uid serves both as the table key and as an entity tag, so it must be unique: with session
// ab12, "ttlive_ab12_2" is followed by "ttlive_ab12_3".
std::string MobManager::new_uid() { return "ttlive_" + sid_ + "_" + std::to_string(++n_); }

// --- spawning ----------------------------------------------------------------------------------

Awaitable<bool> MobManager::spawn_regular(std::string mob, std::string player) {
    // Size and limit are read afresh on every pass: the limit may change while we wait.
    while (!regular_.empty() && static_cast<std::int64_t>(regular_.size()) >= max_active()) {
        // Copied, since the table may change while remove() waits. remove() erases the entry
        // whatever the server answered, so each pass shortens the table. The emptiness test in the
        // loop condition keeps front() valid when the limit is 0 or less.
        TrackedMob oldest = regular_.front();
        co_await remove(std::move(oldest), "capacity");
        ++stats_.evicted;
    }
    const Outcome spawned = co_await spawn(std::move(mob), std::move(player), "reg");
    // Refused, waiting and unclear all become false here; only bosses pass the full outcome to
    // their caller.
    co_return spawned.is(Outcome::Kind::delivered);
}

// A non-empty uid is kept, so a repeated attempt can carry the same tag as the first; an empty one
// makes spawn() draw a new uid.
Awaitable<Outcome> MobManager::spawn_boss(std::string mob, std::string player, std::string uid) {
    co_return co_await spawn(std::move(mob), std::move(player), "boss", std::move(uid));
}

// Takes over a boss that already stands in the world under this uid, without summoning anything.
// Its birth time and lifetime count from this call, not from the earlier summon.
Awaitable<Outcome> MobManager::track_boss(std::string uid, std::string mob) {
    co_await track(std::move(uid), std::move(mob), "boss", "where its lost summon put it");
    co_return Outcome::delivered();
}

Awaitable<Outcome> MobManager::spawn(std::string mob, std::string player, std::string kind, std::string uid) {
    if (uid.empty()) uid = new_uid();
    // Later selectors depend on these four tags: the common one for removing everything, the kind
    // for sweeps and counts, the session for telling runs apart, and the uid for a single mob.
    std::vector<std::string> tags{S(TAG_ALL), "ttlive_" + kind, "ttlive_" + sid_, uid};
    double rmin, rmax;
    // Both radii are required for regular mobs, and a missing one throws before anything is
    // summoned.
    if (kind == "reg") {
        const Json& mobs = section("mobs");
        rmin = as_seconds(required(mobs, "mobs", "spawn_radius_min"), "mobs", "spawn_radius_min");
        rmax = as_seconds(required(mobs, "mobs", "spawn_radius_max"), "mobs", "spawn_radius_max");
    } else {
        const Json& b = section("bosses");
        double d = 10.0;
        if (b.is_object() && b.contains("spawn_distance"))
            d = as_seconds(b["spawn_distance"], "bosses", "spawn_distance");
        // Bosses get a ring from 70 to 100 percent of the distance; the default of 10 gives 7 to
        // 10.
        rmin = d * 0.7;
        rmax = d;
    }

    const SummonResult r = co_await mc_.summon_near(player, mob, std::move(tags), rmin, rmax);
    if (!r.ok) {
        ++stats_.spawn_failed;
        logger.warning("Could not spawn %s: %s", mob, r.reason);
        switch (r.kind) {
            case Outcome::Kind::refused:
                // The refusal text that minecraft::refusal picks out is preferred; without one,
                // the start of the raw reply stands in.
                co_return Outcome::refused("refused by the server: " +
                                           minecraft::refusal(r.reply).value_or(first_chars(r.reply, 200)));
            case Outcome::Kind::waiting:
                co_return Outcome::waiting("the player is not online");
            default:
                co_return Outcome::unclear(first_chars(py_strip(r.reply), 200));
        }
    }

    // After a successful summon, r.reason serves as the place text in the log line.
    co_await track(uid, mob, kind, r.reason);
    co_return Outcome::delivered();
}

Awaitable<void> MobManager::track(std::string uid, std::string mob, std::string kind, std::string where) {
    // From here on the mob stands in the world: it is tracked and counted whatever fails next, so
    // a paid boss is never summoned twice.
    const double born = clock_.wall();
    // Counts seconds from EPOCH instead of 1970: a mob born 100 seconds after EPOCH gets 100.
    // sweep_leftovers() subtracts the same constant, and the two must stay equal for its cutoffs
    // to fit.
    const std::int64_t score = static_cast<std::int64_t>(born) - EPOCH;
    try {
        co_await mc_.set_born(uid, score);
    } catch (const RconError& e) {
        logger.warning("Could not store the birth time of %s %s: %s", mob, uid, std::string(e.what()));
    }
    // Ageing uses the monotonic time, which a change of the system clock does not move and which
    // set_frozen() shifts. The wall time feeds the times shown in the log.
    TrackedMob m{uid, mob, kind, clock_.monotonic(), born};
    if (kind == "reg") {
        regular_.put(std::move(m));
        ++stats_.spawned;
    } else {
        bosses_.put(std::move(m));
        ++stats_.boss_spawned;
    }
    std::string deadline;
    // Done after the boss is in its table, so a failure to store the deadline cannot cost the
    // entry.
    if (kind == "boss") deadline = co_await stamp_deadline(uid, mob);
    logger.info("Spawned %s %s (%s) %s%s | active: %d regular, %d boss", kind == "boss" ? "BOSS" : "mob", mob,
                uid, where, deadline, regular_.size(), bosses_.size());
}

// Hands the lifetime to the server plugin, so that the boss also expires while its chunk is
// unloaded and cleanup_tick() cannot reach it. Returns the suffix for the spawn log line, empty
// when no deadline was stored.
Awaitable<std::string> MobManager::stamp_deadline(std::string uid, std::string mob) {
    const double life = boss_lifetime(mob);
    if (life <= 0 || no_ttboss_) co_return std::string();
    // Whole seconds are sent: 90.5 goes out as 90, and a lifetime too large for int64 as the
    // largest int64.
    const std::int64_t secs = trunc_int(life).value_or(std::numeric_limits<std::int64_t>::max());
    std::string reply;
    try {
        reply = co_await mc_.cmd("ttboss expire " + uid + " " + std::to_string(secs));
    } catch (const RconError& e) {
        // The boss stands and is tracked; our own clean-up enforces its lifetime while loaded.
        logger.warning("Could not store the lifetime of %s %s: %s", mob, uid, std::string(e.what()));
        co_return std::string();
    }
    if (reply.starts_with("EXPIRE"))
        co_return ", lifetime " + g(life) + "s (until " + hms(clock_.wall() + life) + ")";
    // An unknown command is taken as a sign that the plugin lacks ttboss. The flag stops further
    // attempts, silences expired_report() and changes how reconcile() explains an unloaded boss;
    // nothing here clears it.
    if (reply.find("Unknown") != std::string::npos || reply.find("unknown") != std::string::npos) {
        no_ttboss_ = true;
        logger.warning(
            "The server's Felnor plugin is older than 1.7: boss lifetimes are only enforced while the "
            "boss is loaded. " +
            server_proc::plugin_advice("Restart the server once to load the new plugin", *cfg_) + ".");
    } else {
        // Any other answer is only logged, so the next boss tries the command again.
        logger.warning("Could not store the lifetime of %s %s: %s", mob, uid, reply);
    }
    co_return std::string();
}

// Tests the total first and then the limit of the type. With max_total 3, a warden limit of 1 and
// one warden standing, a second warden is turned down while a wither still fits. A free answer
// reserves nothing: the slot is taken only when track() adds the boss.
SlotCheck MobManager::boss_slot_free(std::string_view mob) const {
    const Json& b = section("bosses");
    // This also throws when the section is not an object, so the plain find() on it below is
    // valid.
    const Json& total_v = required(b, "bosses", "max_total");
    const std::int64_t total = as_whole(total_v, "bosses", "max_total");
    if (static_cast<std::int64_t>(bosses_.size()) >= total)
        return {false, "boss cap " + py::str(to_py(total_v)) + " reached"};
    // A type without its own limit may fill the whole cap.
    std::int64_t limit = total;
    auto per = b.find("max_per_type");
    if (per != b.end() && per->is_object()) {
        auto it = per->find(mob);
        if (it != per->end()) limit = as_whole(*it, "bosses", "max_per_type");
    }
    const auto same =
        std::count_if(bosses_.begin(), bosses_.end(), [&](const TrackedMob& m) { return m.mob == mob; });
    // A limit of 0 bars the type altogether, since a count of 0 already reaches it.
    if (same >= limit) return {false, S(mob) + " cap " + std::to_string(limit) + " reached"};
    return {true, ""};
}

// --- removal and clean-up ----------------------------------------------------------------------

Awaitable<void> MobManager::remove(TrackedMob m, std::string reason) {
    // The entry is dropped only after the answer; if this call throws, the mob stays in its table
    // and remains due for the next tick.
    const RemoveResult r = co_await mc_.remove("tag=" + m.uid, mode());
    // Whatever the answer, the mob is no longer ours: killed, spared or already missing.
    (m.kind == "reg" ? regular_ : bosses_).erase(m.uid);
    // Adoption is tested before the removed count, so a spared mob is not logged as removed or
    // gone. Callers count evictions and expiries themselves, in addition to the counters here.
    if (r.any_adopted) {
        ++stats_.adopted;
        logger.info("Kept %s %s: it was tamed, named or leashed (no longer managed)", m.mob, m.uid);
    } else if (r.removed > 0 && m.kind != "reg") {
        const double life = boss_lifetime(m.mob);
        logger.info("Removed %s %s (%s): spawned %s, due %s, removed %s | active: %d regular, %d boss", m.mob,
                    m.uid, reason, hms(m.born), life > 0 ? hms(m.born + life) : std::string("-"),
                    hms(clock_.wall()), regular_.size(), bosses_.size());
    } else if (r.removed > 0) {
        logger.info("Removed %s %s (%s) | active: %d regular, %d boss", m.mob, m.uid, reason, regular_.size(),
                    bosses_.size());
    } else {
        // Nothing was removed and nothing spared, so the selector found no mob to act on.
        ++stats_.gone;
        logger.info("%s %s already gone (%s)", m.mob, m.uid, reason);
    }
}

Awaitable<void> MobManager::cleanup_tick() {
    // During a freeze the raw age keeps growing until set_frozen(false) shifts the start times, so
    // removing mobs now would take them too early.
    if (frozen_since_) co_return;
    const double now = clock_.monotonic();
    const double life = lifetime();
    // Collected before any removal, because remove() erases from regular_ and would upset a loop
    // over it. With a lifetime of 60, a mob that started at 100 is due from 160 on.
    std::vector<TrackedMob> due;
    for (const auto& m : regular_)
        if (now - m.spawned >= life) due.push_back(m);
    for (auto& m : due) {
        co_await remove(std::move(m), "lifetime " + g(life) + "s");
        ++stats_.expired;
    }
    // Works on a snapshot for the same reason. Each boss has the lifetime of its own type, and 0
    // exempts it.
    for (auto& m : bosses_.snapshot()) {
        const double blife = boss_lifetime(m.mob);
        if (blife > 0 && now - m.spawned >= blife) {
            std::string reason = m.mob + " lifetime " + g(blife) + "s";
            co_await remove(std::move(m), std::move(reason));
            ++stats_.expired;
        }
    }
}

// Drops entries whose mob has left the world, so that they stop holding slots. One count per kind
// is compared with the table, and single mobs are looked up only when the two differ.
Awaitable<void> MobManager::reconcile() {
    for (const char* kind : {"reg", "boss"}) {
        TrackedMobs& table = std::string_view(kind) == "reg" ? regular_ : bosses_;
        if (table.empty()) continue;
        // Adopted mobs are left out of the count, so an adoption shows up as a mismatch and leads
        // to the checks below.
        const int alive =
            co_await mc_.count("tag=ttlive_" + S(kind) + ",tag=ttlive_" + sid_ + ",tag=!" + S(TAG_ADOPTED));
        if (alive == static_cast<int>(table.size())) continue;
        RemovalRecords why;
        // Removal records are fetched for bosses only; for regular mobs the list stays empty.
        if (std::string_view(kind) == "boss") why = co_await removal_reasons();
        for (const auto& m : table.snapshot()) {
            if (co_await mc_.exists(m.uid)) continue;
            table.erase(m.uid);
            ++stats_.gone;
            const double life = std::string_view(kind) == "boss" ? boss_lifetime(m.mob) : 0.0;
            const auto rec =
                std::find_if(why.begin(), why.end(), [&](const auto& e) { return e.first == m.uid; });
            const double age = clock_.monotonic() - m.spawned;
            // The promise of a later removal needs all three: a record of an unload, a lifetime
            // for this type, and a plugin that knows ttboss. If one is lacking, the record itself
            // is logged in the next branch.
            if (rec != why.end() && rec->second.find("cause=UNLOAD") != std::string::npos && life > 0 &&
                !no_ttboss_) {
                logger.info(
                    "%s %s is out of reach (its chunk unloaded after %.0f s); freed its slot. The server "
                    "still "
                    "removes it at %s, also if nobody is near it",
                    m.mob, m.uid, age, hms(m.born + life));
            } else if (rec != why.end()) {
                logger.warning("%s %s left the world after %.0f s: %s; freed its slot", m.mob, m.uid, age,
                               rec->second);
            } else {
                // Regular mobs always end here, as do bosses without a record.
                logger.info("%s %s is gone (killed or unloaded); freed its slot", m.mob, m.uid);
            }
        }
    }
}

// Merges the server's current records into removed_ and returns a copy, so a reason seen earlier
// is still known when the server stops listing it.
Awaitable<RemovalRecords> MobManager::removal_reasons() {
    if (no_removals_) co_return RemovalRecords{};
    const std::string reply = co_await mc_.cmd("ttnuke removals");
    if (!reply.starts_with("REMOVALS")) {
        // A reply without the expected first word switches the query off; from then on the result
        // is empty.
        no_removals_ = true;
        co_return RemovalRecords{};
    }
    const std::vector<std::string> words = split_ws(reply);
    // Starts at 1 to skip the leading REMOVALS. A word such as "u1;cause=UNLOAD;x=5" gives the uid
    // "u1" and the text "cause=UNLOAD x=5"; a word without a semicolon is a uid with empty text.
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string& rec = words[i];
        const auto cut = rec.find(';');
        std::string uid = rec.substr(0, cut);
        std::string text =
            cut == std::string::npos ? std::string() : replace_all(rec.substr(cut + 1), ';', ' ');
        auto it =
            std::find_if(removed_.begin(), removed_.end(), [&](const auto& e) { return e.first == uid; });
        // A newer reason replaces the text but keeps the old position, so the record's age for the
        // trimming below counts from its first sighting.
        if (it != removed_.end())
            it->second = std::move(text);
        else
            removed_.emplace_back(std::move(uid), std::move(text));
    }
    // New records go to the end, so trimming from the front drops those first seen longest ago.
    if (removed_.size() > MAX_REMOVAL_RECORDS)
        removed_.erase(removed_.begin(),
                       removed_.begin() + static_cast<std::ptrdiff_t>(removed_.size() - MAX_REMOVAL_RECORDS));
    co_return removed_;
}

// --- expiry reports and sweeps -----------------------------------------------------------------

Awaitable<int> MobManager::expired_report() {
    if (no_ttboss_) co_return 0;
    const std::string reply = co_await mc_.cmd("ttboss expired");
    // Other replies count as nothing to report, without setting the flag.
    if (!reply.starts_with("EXPIRED")) co_return 0;
    int n = 0;
    const std::vector<std::string> words = split_ws(reply);
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::vector<std::string> f = split_on(words[i], ';');
        // Seven fields are read by position: uid, mob, place, the three times and the manner of
        // removal. Shorter records are skipped, uncounted.
        if (f.size() < 7) continue;
        std::string how = f[6];
        // The last field may itself contain semicolons, so everything after it is joined back with
        // blanks.
        for (std::size_t k = 7; k < f.size(); ++k) how += " " + f[k];
        // Has no effect for a boss that is not in the table, for example one from another session;
        // the expiry is counted and logged all the same.
        bosses_.erase(f[0]);
        ++n;
        ++stats_.expired;
        const auto spawned = parse_int(f[3]), due = parse_int(f[4]), removed = parse_int(f[5]);
        std::int64_t late = 0;
        std::string times;
        // If one of the times cannot be read, the log line goes out without times and without a
        // lateness note.
        if (spawned && due && removed) {
            late = *removed - *due;
            times = "spawned " + hms(static_cast<double>(*spawned)) + ", due " +
                    hms(static_cast<double>(*due)) + ", removed " + hms(static_cast<double>(*removed));
        }
        // Two seconds of delay are tolerated: due at 1000 and removed at 1002 gives no note,
        // removed at 1003 gives "3 s after its time".
        const std::string note = late > 2
                                     ? " (" + std::to_string(late) + " s after its time: it was out of reach)"
                                     : std::string();
        logger.info("%s %s expired in %s (%s): %s%s | active: %d boss",
                    capitalize(replace_all(f[1], '_', ' ')), f[0], f[2], replace_all(how, '_', ' '), times,
                    note, bosses_.size());
    }
    co_return n;
}

Awaitable<void> MobManager::sweep_leftovers() {
    if (frozen_since_) co_return;
    // Converts the present to the scale of the birth scores and takes off the time spent frozen,
    // because the scores stored on the server are not shifted as the table entries are.
    const std::int64_t now =
        static_cast<std::int64_t>(clock_.wall()) - EPOCH - trunc_int(frozen_total_).value_or(0);
    // Mobs get five seconds beyond their lifetime. At 1000 seconds after EPOCH with 100 of them
    // frozen, now is 900, and a lifetime of 60 gives the cutoff 835.
    const std::int64_t cutoff = now - trunc_int(lifetime()).value_or(0) - 5;
    co_await sweep("tag=ttlive_reg", cutoff);
    for (auto boss : mobs::BOSSES) {
        const double life = boss_lifetime(boss);
        // A boss type without a time limit is not swept at all.
        if (life <= 0) continue;
        // One sweep for each type, since every type has its own lifetime and therefore its own
        // cutoff.
        co_await sweep("tag=ttlive_boss,type=minecraft:" + S(boss), now - trunc_int(life).value_or(0) - 5);
    }
}

// The cutoff is inclusive: a score of exactly cutoff is swept. Mobs that have no birth score do
// not match the selector.
Awaitable<void> MobManager::sweep(std::string kind_body, std::int64_t cutoff) {
    // The gateway's removal resets the birth score before its kill, so a selector on that score
    // would no longer match at the kill: mark the old ones first, then remove them by the mark.
    co_await mc_.cmd("tag @e[" + kind_body + ",scores={" + S(SCORE) + "=.." + std::to_string(cutoff) +
                     "}] add " + S(TAG_SWEPT));
    // Mobs still marked from a sweep whose removal did not go through are picked up here too.
    co_await mc_.remove(kind_body + ",tag=" + S(TAG_SWEPT), mode());
}

// Selects mobs that carry the common tag but not this session's tag. Neither the tables nor the
// counters are touched.
Awaitable<int> MobManager::remove_other_sessions() {
    const RemoveResult r = co_await mc_.remove("tag=" + S(TAG_ALL) + ",tag=!ttlive_" + sid_, mode());
    co_return r.removed;
}

// Empties both tables after the server's answer, whatever number it removed; if the call throws,
// the entries stay. The counters in stats_ are left as they are.
Awaitable<int> MobManager::remove_all(bool include_other_sessions) {
    std::string selector = include_other_sessions ? "tag=" + S(TAG_ALL) : "tag=ttlive_" + sid_;
    const RemoveResult r = co_await mc_.remove(std::move(selector), mode());
    regular_.clear();
    bosses_.clear();
    co_return r.removed;
}

// --- world freeze and lag pause ----------------------------------------------------------------

void MobManager::set_frozen(bool frozen) {
    const double now = clock_.monotonic();
    if (frozen) {
        // A repeated freeze keeps the first start time; restarting it would lose the time already
        // held.
        if (!frozen_since_) {
            frozen_since_ = now;
            logger.warning("World is frozen (/tick freeze): viewer mob and boss lifetimes are on hold");
        }
        return;
    }
    // An unfreeze without an earlier freeze changes nothing.
    if (!frozen_since_) return;
    const double held = now - *frozen_since_;
    frozen_since_.reset();
    // Kept as a running total for sweep_leftovers(), which works from scores instead of table
    // entries.
    frozen_total_ += held;
    // Moving the start forward leaves frozen time out of the age. A mob started at 100 and frozen
    // from 130 to 190 now starts at 160, so at 200 its age is 40 and not 100.
    for (auto& m : regular_) m.spawned += held;
    for (auto& m : bosses_) m.spawned += held;
    logger.warning("World unfrozen after %.0fs: lifetimes continue", held);
}

Awaitable<void> MobManager::check_performance() {
    {
        const Json& p = section("performance");
        // A missing "enabled" counts as on.
        if (p.is_object() && p.contains("enabled") && !py_truthy(p["enabled"])) co_return;
    }
    Performance perf = co_await mc_.performance();
    // Read afresh after the wait: the configuration may have changed meanwhile, and a reference
    // into it taken before the wait could be left dangling.
    const Json& p = section("performance");
    std::optional<double> mspt = perf.mspt;
    std::optional<double> tps = perf.tps;
    if (mspt) tps.reset();  // tps only counts when the server gives no tick time
    // The RCON delay is judged in every case, even when the server gives neither a tick time nor a
    // TPS value.
    const double rcon_ms = mc_.rcon().last_latency_ms();

    // Throws ConfigError for a missing key, but only when it is evaluated: with a tick time at
    // hand, the TPS thresholds are not read.
    auto setting = [&](std::string_view key) {
        return as_seconds(required(p, "performance", key), "performance", key);
    };
    // One bad reading is enough for a pause, whereas healthy below needs all of them good.
    const bool bad = (mspt && *mspt > setting("pause_mspt")) || (tps && *tps < setting("pause_tps")) ||
                     rcon_ms > LAG_RCON_MS;
    // Separate thresholds keep the state from flickering. With pause_mspt 50 and resume_mspt 40, a
    // reading of 45 neither starts a pause nor counts toward ending one.
    const bool healthy = (!mspt || *mspt < setting("resume_mspt")) &&
                         (!tps || *tps > setting("resume_tps")) && rcon_ms < HEALTHY_RCON_MS;
    const double now = clock_.monotonic();

    if (!perf_paused_ && bad) {
        perf_paused_ = true;
        // Drops any earlier recovery time, so the wait for resuming starts from nothing.
        good_since_.reset();
        logger.warning("PERFORMANCE PAUSE: regular mob spawning paused (mspt=%s, tps=%s, rcon=%.0fms)",
                       opt(mspt), opt(tps), rcon_ms);
    } else if (perf_paused_) {
        if (healthy) {
            if (!good_since_) good_since_ = now;
            // The server must stay healthy for the whole period. With resume_after_s 30 and the
            // first good check at 100, the pause ends at the first good check from 130 on.
            if (now - *good_since_ >= setting("resume_after_s")) {
                perf_paused_ = false;
                logger.warning("PERFORMANCE RESUME: server recovered (mspt=%s, tps=%s); spawning resumed",
                               opt(mspt), opt(tps));
            }
        } else {
            // A single check that is not healthy restarts the wait, even when it is not bad enough
            // to start a pause.
            good_since_.reset();
        }
    }
}

}  // namespace ostrel
