// The Horror controller's delivery pass and the game operations behind the mode's actions.

#include <algorithm>
#include <cmath>
#include <exception>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "ostrel/config/modes/horror.hpp"
#include "ostrel/horror/app.hpp"
#include "ostrel/horror/horror_log.hpp"
#include "ostrel/overlay/save_gift.hpp"
#include "ostrel/util/json_access.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/util/pyvalue.hpp"

namespace ostrel::horror {

namespace {

// The ack's "msg" as the log lines show it: a text as it is, anything else as Python prints it.
std::string msg_text(const Json& v) {
    if (v.is_string()) return v.get<std::string>();
    return py::str(to_py(v));
}

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// An action's "n" as a whole number; 1 when missing.
std::int64_t whole_n(const Json& v) {
    // A number with a fraction is cut, so 2.5 gives 2, but a text must hold a whole value: "3" and
    // "3.0" give 3, while "2.5" and "abc" fall through to 1.
    if (v.is_null()) return 1;
    if (auto w = json_whole(v)) return *w;
    if (v.is_number() && std::isfinite(v.get<double>())) return static_cast<std::int64_t>(v.get<double>());
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    if (v.is_string())
        if (auto f = py::parse_float(v.get<std::string>()); f && std::isfinite(*f) && *f == std::trunc(*f))
            return static_cast<std::int64_t>(*f);
    return 1;
}

}  // namespace

// Works on a full copy and rebuilds "actions" from it. Only the type of horror actions changes;
// entries of other types, or that are no objects, are carried over as they are. Without an
// "actions" object the result has an empty one.
Json as_parkour(const Json& cfg) {
    Json out = cfg;
    Json actions = Json::object();
    const Json& source = json_member(cfg, "actions");
    if (source.is_object()) {
        for (const auto& [name, action] : source.items()) {
            Json copy = action;
            if (copy.is_object() && json_member(copy, "type") == "horror") copy["type"] = "parkour";
            actions[name] = std::move(copy);
        }
    }
    out["actions"] = std::move(actions);
    return out;
}

// Reads the setting at each call. A missing or null value gives the fallback silently; any other
// value that is no finite number gives it with a warning.
double HorrorApp::setting_number(const char* key, double fallback) {
    const Json& v = json_member(hz(), key);
    if (v.is_null()) return fallback;
    if (v.is_number() && !v.is_boolean() && std::isfinite(v.get<double>())) return v.get<double>();
    const std::string text = dump_line(v);
    // The set holds key and value together, so the same bad value warns once, however often it is
    // read, while a different bad value for the same key warns again.
    if (setting_warned_.insert(std::string(key) + "=" + text).second)
        logger.warning("The setting horror.%s is %s, not a number; %s is used", key, text,
                       py::float_repr(fallback));
    return fallback;
}

std::int64_t HorrorApp::_cid(const Job& job) {
    // The id is made at the first send and kept in the map, so a job sent again after a timeout
    // carries the same one and the game can tell it from a new command. run_give_jobs erases the
    // entry when the job leaves the queue.
    auto it = bridge_ids_.find(job.id);
    if (it == bridge_ids_.end()) it = bridge_ids_.emplace(job.id, bridge().new_id()).first;
    return it->second;
}

// Sends one job at a time, in queue order. The loop condition is checked again before each job, so
// a pause or a lost link during a send holds the next one back.
Awaitable<void> HorrorApp::run_give_jobs() {
    auto& queue = gifts_.give_jobs;
    while (!queue.empty() && !paused_ && game_ready() && !stop_.is_set()) {
        Job& job = queue.front();
        // Copied before the co_await: afterwards it tells whether the head is still the same job,
        // and it stays usable once the job has gone.
        const std::int64_t id = job.id;
        const Json& items = job.item_list();
        // A negative count is read as 0, and one past the end gives an empty item, so no index
        // leaves the list.
        const auto at = static_cast<std::size_t>(std::max<std::int64_t>(0, job.done_items));
        const Json& item = at < items.size() ? items[at] : Json::object();
        Json fields = json_member(item, "horror");
        if (!fields.is_object()) fields = Json::object();

        // An item without horror fields has nothing to send, so it starts as delivered and the job
        // leaves the queue without a command.
        Outcome got = Outcome::delivered();
        if (!fields.empty()) {
            try {
                got = co_await run_op(job, fields);
            } catch (const link::GameLinkError& e) {
                logger.warning("%s (%s) waits: %s", job.action, job.gift, std::string(e.what()));
                // A link failure says nothing about whether the game applied the command, so the
                // job waits at the head and keeps its id for the next try.
                got = Outcome::waiting(std::string("the game link: ") + e.what());
            } catch (const link::GameLinkTimeout& e) {
                logger.warning("%s (%s) waits: %s", job.action, job.gift, std::string(e.what()));
                got = Outcome::waiting(std::string("the game link: ") + e.what());
            }
        }
        // Others only append while this pass waits; the head leaves only here.
        if (queue.empty() || queue.front().id != id) co_return;
        // A refusal the game will repeat leaves with its words, never as delivered; a wait keeps
        // the head with its reason in the status views; unclear acks are bounded.
        const Settled settled = settle_front(job, got, job.action);
        if (settled == Settled::set_aside) {
            // The job has already left the queue here, so the copied id is used and `job` must not
            // be read.
            bridge_ids_.erase(id);
            punch_refusal_logged_.erase(id);
            continue;
        }
        if (settled == Settled::waiting) {
            // The pass ends instead of going on to the next job, so later gifts cannot overtake
            // the waiting one. Its command id stays in the map for the retry that wake_later
            // brings.
            gifts_.save_step(job);
            wake_later(0.5);
            co_return;
        }
        bridge_ids_.erase(id);
        punch_refusal_logged_.erase(id);
        job.done_items = static_cast<std::int64_t>(items.size());
        // pop_front destroys the job that `job` refers to, so the statistics, the log line and the
        // save need this copy.
        const Job delivered = job;
        queue.pop_front();
        if (!delivered.test) ++gifts_.stats["jobs_done"];
        logger.info("%sDELIVERED %s (%s from %s)", delivered.test ? "TEST " : "", delivered.action,
                    delivered.gift, delivered.viewer);
        // A failed write never puts the delivered job back; the job loop logs it.
        gifts_.save_removed(delivered);
    }
}

// Carries out one action and reports how it went. For moves and punches, the sound and the note
// come only after a delivered ack, so a job that is tried several times is heard and shown once.
Awaitable<Outcome> HorrorApp::run_op(Job& job, const Json& op) {
    const Json& kind_value = json_member(op, "op");
    const std::string kind = kind_value.is_string() ? kind_value.get<std::string>() : std::string();
    const std::string who = (job.test ? "TEST " : "") + job.gift + " from " + job.viewer;

    if (kind == "up" || kind == "down") {
        const std::int64_t n = whole_n(json_member(op, "n"));
        const std::string KIND = upper(kind);
        const std::string label = KIND + " " + std::to_string(n);
        const std::int64_t id = _cid(job);
        // Built before the co_await: GCC 12 cannot take a braced list inside one.
        link::Fields fields{
            {"n", n}, {"label", label}, {"viewer", job.viewer}, {"gift", job.gift}, {"test", job.test}};
        const Json ack = co_await bridge().command(kind, std::move(fields), 4.0, id);
        const Json& msg = json_member(ack, "msg");
        // A level move refused for any other reason than time is the game's last word on it.
        if (Outcome got = link::read_ack(ack, true); !got.is(Outcome::Kind::delivered)) {
            logger.warning("%s %d (%s) refused by the game: %s", KIND, n, who, msg_text(msg));
            co_return got;
        }
        sound(job);
        // Both this and "at_limit" arrive with a delivered ack: the level did not change, but the
        // gift is used up and still gets its sound and note.
        if (msg == "run_complete") {
            logger.info("%s %d (%s): the run is complete - nothing changes", KIND, n, who);
        } else if (msg == "at_limit") {
            logger.info("%s %d (%s): already at level %s", KIND, n, who, msg_text(json_member(ack, "level")));
        } else {
            logger.info("%s %d (%s): now %s / %d", KIND, n, who,
                        msg.is_null() ? std::string() : msg_text(msg), LEVELS);
        }
        note(label, "white");
        co_return Outcome::delivered();
    }
    if (kind == "punch") {
        const double force = setting_number("punch_force", 1.0);
        const std::int64_t id = _cid(job);
        link::Fields fields{{"force", force}, {"viewer", job.viewer}, {"gift", job.gift}, {"test", job.test}};
        const Json ack = co_await bridge().command("punch", std::move(fields), 4.0, id);
        if (Outcome got = link::read_ack(ack); !got.is(Outcome::Kind::delivered)) {
            // Said once while the job is tried again (busy, or an ack without words).
            if (punch_refusal_logged_.insert(job.id).second) {
                const Json& msg = json_member(ack, "msg");
                logger.warning("PUNCH (%s) refused by the game: %s", who,
                               msg.is_null() || msg == "" ? std::string("no reason given") : msg_text(msg));
            }
            co_return got;
        }
        sound(job);
        logger.info("PUNCH (%s): a crow strikes", who);
        note("PUNCH", "white");
        co_return Outcome::delivered();
    }
    if (kind == "reset") {
        // No command goes to the game here; the gift only starts the countdown, and tick_reset
        // sends the command when it runs out. A RESET during a running countdown is used up
        // without a sound and does not wait for its turn.
        if (co_await request_reset(job.viewer, job.gift, job.test)) sound(job);
        co_return Outcome::delivered();
    }
    if (kind == "save") {
        // The sound comes first because request_save may wait for a reset already on its way. It
        // therefore plays even when there turns out to be nothing to save.
        sound(job);
        co_await request_save(job.viewer, job.gift, job.test);
        co_return Outcome::delivered();
    }
    logger.error("Unknown Horror action %s (%s); skipped", py::repr(to_py(op)), who);
    // Reported as delivered on purpose of order: a waiting outcome would keep the unknown action
    // at the head and hold up the gifts behind it.
    co_return Outcome::delivered();
}

Json HorrorApp::save_gift_info() const {
    std::string key = overlay::gifts_key(json_member(cfg(), "gifts"));
    // The summary asks for this at each snapshot, so while the key from the "gifts" section is
    // unchanged the stored answer is returned, which spares a copy of the whole configuration and
    // a new look-up.
    if (image_cache_ && image_cache_->first == key) return image_cache_->second;
    ++save_gift_lookups_;
    std::optional<std::filesystem::path> dir;
    if (!catalog_dir_.empty()) dir = catalog_dir_;
    Json info = overlay::save_gift(as_parkour(cfg()), dir);
    image_cache_ = std::make_pair(std::move(key), info);
    return info;
}

}  // namespace ostrel::horror
