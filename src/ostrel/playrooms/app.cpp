/*
 * Turns queued gifts into commands for the mod inside the Playrooms game, over a link that reports
 * connection and state changes back. start() opens the link and spawns the loops; job_loop then
 * calls run_give_jobs, which takes the head job, has run_op send its operation, and lets
 * settle_front decide whether the job leaves or waits. The link's callbacks and the loops share
 * the gift queue, the pending reset countdown and the map of command ids. A job's id must survive
 * each retry whose outcome is unknown, and queue references must be checked again after every
 * co_await. Notes and totals change only once an operation has gone through.
 */
#include "ostrel/playrooms/app.hpp"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "ostrel/config/config.hpp"
#include "ostrel/config/modes/modes_common.hpp"
#include "ostrel/config/modes/playrooms.hpp"
#include "ostrel/link/game_link.hpp"
#include "ostrel/overlay/save_gift.hpp"
#include "ostrel/playrooms/mod.hpp"
#include "ostrel/util/json_access.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/util/pyvalue.hpp"

namespace ostrel::playrooms {

namespace fs = std::filesystem;
using link::GameLinkError;
using link::GameLinkTimeout;

namespace {

// "12,345": the integer with a comma between groups of three digits.
std::string grouped(std::int64_t n) {
    std::string digits = std::to_string(n);
    std::string sign;
    if (!digits.empty() && digits[0] == '-') {
        sign = "-";
        digits.erase(0, 1);
    }
    std::string out;
    // The first group takes the one or two odd digits, or a full three when the count divides
    // evenly, so no comma leads: "-1234567" has seven digits, lead is 1, and the result is
    // "-1,234,567", while "123456" gives "123,456".
    const std::size_t lead = digits.size() % 3 == 0 ? 3 : digits.size() % 3;
    out += digits.substr(0, lead);
    for (std::size_t i = lead; i < digits.size(); i += 3) out += "," + digits.substr(i, 3);
    return sign + out;
}

// A number of a record as a whole number (a fraction cut toward zero); `fallback` when missing or
// not a number.
std::int64_t whole_of(const Json& v, std::int64_t fallback = 0) {
    if (auto w = json_whole(v)) return *w;
    if (v.is_number_unsigned()) return static_cast<std::int64_t>(v.get<std::uint64_t>());
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // The bound lies just under 2^63 (about 9.223e18): casting a double outside the range of
        // int64 is undefined behaviour. NaN, infinity and larger values fall through to
        // `fallback`; -2.7 gives -2.
        if (std::isfinite(d) && std::fabs(d) < 9.2e18) return static_cast<std::int64_t>(std::trunc(d));
    }
    return fallback;
}

// Returns a reference into `ack` when its data is an object, so the ack must outlive the result.
// The static empty object stands in otherwise, which lets callers look up members without a check.
const Json& data_of(const Json& ack) {
    static const Json empty = Json::object();
    const Json& d = json_member(ack, "data");
    return d.is_object() ? d : empty;
}

// The mod's reason, as Python's "%s" of it would print it.
std::string msg_of(const Json& ack) { return py::str(to_py(json_member(ack, "msg"))); }

}  // namespace

// Copies the config with each "playrooms" action retyped as "parkour", so that overlay::save_gift
// can be given it. Actions of other types are copied unchanged, `cfg` itself is not touched, and
// an "actions" value that is not an object becomes an empty one.
Json _as_parkour(const Json& cfg) {
    Json out = Json::object();
    for (auto it = cfg.begin(); it != cfg.end(); ++it) {
        if (it.key() != "actions") out[it.key()] = it.value();
    }
    Json actions = Json::object();
    const Json& given = json_member(cfg, "actions");
    if (given.is_object()) {
        for (auto it = given.begin(); it != given.end(); ++it) {
            Json action = it.value();
            if (action.is_object() && json_member(action, "type") == "playrooms") action["type"] = "parkour";
            actions[it.key()] = std::move(action);
        }
    }
    out["actions"] = std::move(actions);
    return out;
}

// Builds what the App base needs before that base is constructed. A game handed in stays the
// caller's and must outlive this object; without one, own_game holds a new one and game_ref refers
// to it, so own_game has to be initialised first.
detail::PlayroomsParts::PlayroomsParts(Json& cfg, PlayroomsGame* game,
                                       std::unique_ptr<PlayroomsBridge> bridge, Clock& clock)
    : own_game(game ? nullptr : std::make_unique<PlayroomsGame>(cfg, SteamPlaces{}, clock)),
      game_ref(game ? *game : *own_game) {
    const GameLocation where = game_ref.location();
    if (bridge) {
        // A bridge handed in is used as it is; the configured port and the game folder matter only
        // for one made here.
        link = std::move(bridge);
    } else {
        link = std::make_unique<PlayroomsBridge>(modes_common::bridge_port(cfg, "playrooms", DEFAULT_PORT),
                                                 std::string(), true, where.dir, clock);
    }
    gateway = std::make_unique<GameLinkMC>(*link, clock);
}

// The order of the bases matters: PlayroomsParts comes first because App's constructor is given
// *gateway, which must exist by then.
PlayroomsApp::PlayroomsApp(Executor loop, Json& cfg, fs::path state_dir, bool live, PlayroomsGame* game,
                           std::unique_ptr<PlayroomsBridge> bridge, Clock& clock)
    : detail::PlayroomsParts(cfg, game, std::move(bridge), clock),
      App(std::move(loop), cfg, *gateway, std::move(state_dir), live, false, clock),
      firing_(std::make_shared<Event>()) {
    firing_->set();
    // Both callbacks capture a bare `this`, so they must not outlive the object; the destructor
    // takes them back.
    link->on_connect = [this](bool up) { _on_connect(up); };
    link->on_state = [this](const Json& st) { _on_state(st); };
}

// The link belongs to a base and is destroyed after this class's own members. Clearing the
// callbacks first keeps a late connection or state change from calling into a half-destroyed app.
PlayroomsApp::~PlayroomsApp() {
    link->on_connect = nullptr;
    link->on_state = nullptr;
}

// Throws when the config has no "playrooms" section, unlike number_setting and flag_setting, which
// then use their fallback.
const Json& PlayroomsApp::pr() const { return cfg().at("playrooms"); }

// The value in DEFAULT_SETTINGS, when it is a number, replaces the caller's `fallback`, so the
// argument counts only for keys without a numeric default. A missing key gives the fallback
// silently; a present value that is not a finite number gives it with a warning.
double PlayroomsApp::number_setting(std::string_view key, double fallback) const {
    const Json& def = json_member(DEFAULT_SETTINGS(), key);
    if (def.is_number()) fallback = def.get<double>();
    const Json& section = json_member(cfg(), "playrooms");
    if (!section.is_object() || !section.contains(std::string(key))) return fallback;
    const Json& v = section.at(std::string(key));
    if (v.is_number() && std::isfinite(v.get<double>())) return v.get<double>();
    // Told once per distinct value: the setting is read at every use.
    const std::string seen = std::string(key) + "=" + dump_line(v);
    // insert() reports whether the text is new. The key is part of it, so the same bad value under
    // two settings is told for each.
    if (bad_settings_.insert(seen).second)
        logger().warning("Playrooms setting %s is not a number (%s); using %s", std::string(key),
                         dump_line(v), py::str(fallback));
    return fallback;
}

// The fallback is for a missing key only; a key that is present, even as null, is judged by
// py_truthy.
bool PlayroomsApp::flag_setting(std::string_view key, bool fallback) const {
    const Json& section = json_member(cfg(), "playrooms");
    if (!section.is_object() || !section.contains(std::string(key))) return fallback;
    return py_truthy(section.at(std::string(key)));
}

// The label used in log lines: a test job with gift "Rose" from viewer "anna" gives "TEST Rose
// from anna".
std::string PlayroomsApp::who(const Job& job) const {
    return (job.test ? "TEST " : "") + job.gift + " from " + job.viewer;
}

// -------------------------------------------------------------------------------------------------
// Start, the link's callbacks and readiness

Awaitable<void> PlayroomsApp::start() {
    // The link comes first: if its start throws, no loop has been spawned.
    co_await link->start();
    tasks_.push_back(task_group_.spawn(job_loop(), "job_loop"));
    tasks_.push_back(task_group_.spawn(status_loop(), "status_loop"));
    tasks_.push_back(task_group_.spawn(reset_loop(), "reset_loop"));
    tasks_.push_back(task_group_.spawn(game_poll_loop(), "game_poll_loop"));
}

void PlayroomsApp::_on_connect(bool up) {
    // Wakes the job loop on a loss as well as on a connection, so waiting jobs are looked at again
    // without sitting out the half second.
    wake_jobs();
    if (up) {
        game_ref.set_status(PlayroomsGame::Status::running);
        // Sent at every connection, as a task of its own because this callback is no coroutine and
        // cannot await the answer.
        spawn(push_notify_style(), "push_notify_style");
        // A few small files of the game folder, once per connection.
        const Json status = mod_status(game_ref.location().dir);
        const Json& build = json_member(link->hello(), "build");
        // A build that is missing or not a string counts as untested, so the log line then carries
        // the suffix.
        const bool tested = build.is_string() && build.get<std::string>() == TESTED_BUILD;
        const std::string suffix = tested ? std::string()
                                          : " - NOT the tested build " + std::string(TESTED_BUILD) +
                                                ": the mod checks itself and reports problems";
        logger().info("Playrooms mod connected (mod %s, Steam build %s%s)", link->game_version(),
                      to_py(build), suffix);
        const Json& others = json_member(status, "other_plugins");
        if (others.is_array() && !others.empty()) {
            std::string names;
            for (const Json& n : others) {
                if (!names.empty()) names += ", ";
                names += n.is_string() ? n.get<std::string>() : dump_line(n);
            }
            logger().info("Other BepInEx plugins in Playrooms: %s", names);
        }
        return;
    }
    // A countdown does not carry over to the next connection. The viewer is logged before
    // reset.reset(), which destroys the record holding the name.
    if (reset) {
        logger().warning("SAVE ME countdown (RESET by %s) cancelled: the game disconnected", reset->viewer);
        reset.reset();
        note("RESET CANCELLED", "white");
    }
}

void PlayroomsApp::_on_state(const Json& st) {
    wake_jobs();
    if (auto_start && json_member(st, "phase") == "menu") {
        // Cleared before the task is spawned, so a second "menu" state arriving while the run is
        // starting does not start another. A failed start is only logged by _auto_start, and the
        // flag stays down.
        auto_start = false;
        spawn(_auto_start(), "auto_start");
    }
    if (json_member(st, "compatible") == false) {
        logger().error("The Playrooms mod reports a compatibility problem: %s",
                       to_py(json_member(st, "problem")));
    }
}

Awaitable<void> PlayroomsApp::_auto_start() {
    const std::string why = co_await start_run(false);
    if (!why.empty()) logger().warning("Starting the Playrooms Velmora run: %s", why);
}

bool PlayroomsApp::game_ready() const {
    // The connection is tested first, so the phase in the link's state counts only while the link
    // is up.
    if (!link->connected()) return false;
    return json_member(link->state(), "phase") == "playing";
}

bool PlayroomsApp::_job_ready(const Json& op) const {
    const Json& kind = json_member(op, "op");
    // "reset" and "save" go through request_reset and request_save and need not wait for the
    // "playing" phase. Every other kind, "instant_reset" included, waits for game_ready().
    if (kind == "reset" || kind == "save") return true;
    return game_ready();
}

// -------------------------------------------------------------------------------------------------
// The job loop and the delivery pass

Awaitable<void> PlayroomsApp::job_loop() {
    while (!stop_.is_set()) {
        co_await wake_jobs_->wait_for(clock_, 0.5);
        // Cleared before the pass, not after it: a gift that arrives while the pass is suspended
        // sets the event again, and the next wait returns at once.
        wake_jobs_->clear();
        // A queue write that failed is retried at every pass, delivering or not: until it is
        // written, a crash would restore a delivered job.
        if (paused_) {
            flush_pending_save();
            continue;
        }
        try {
            co_await run_give_jobs();
            delivery_errors_.reset();
        } catch (const std::exception& e) {
            // Cancellation must get out of the loop, or the task could not be stopped; other
            // exceptions leave the loop running.
            if (is_cancellation(e)) throw;
            // A queue file that cannot be written, say: the job stays at the head and the next
            // pass tries again; told once, then at most once a minute.
            if (delivery_errors_.due(e.what(), clock_.monotonic()))
                logger().error("Gift delivery failed (gifts stay queued): %s", std::string(e.what()));
        }
        flush_pending_save();
    }
}

Awaitable<void> PlayroomsApp::run_give_jobs() {
    auto& queue = gifts_.give_jobs;
    // Strictly first in, first out: a head that is not ready ends the pass, and the jobs behind it
    // wait too. Pausing or stopping takes effect between jobs, not in the middle of one.
    while (!queue.empty() && !paused_ && !stop_.is_set()) {
        Job& job = queue.front();
        // Copied because run_op suspends and the queue may change meanwhile; the copy is what
        // tells afterwards whether the head is still this job.
        const std::int64_t id = job.id;
        const Json& items = job.item_list();
        // Stays empty when done_items is outside the list or the entry has no "playrooms" object.
        // Such a job needs no game: it skips the readiness test and run_op, and is settled with
        // the delivered outcome set below.
        Json op = Json::object();
        if (items.is_array() && job.done_items >= 0 &&
            job.done_items < static_cast<std::int64_t>(items.size())) {
            const Json& entry = items[static_cast<std::size_t>(job.done_items)];
            const Json& member = json_member(entry, "playrooms");
            if (member.is_object()) op = member;
        }
        if (!op.empty() && !_job_ready(op)) co_return;

        Outcome got = Outcome::delivered();
        if (!op.empty()) {
            try {
                got = co_await run_op(job, op);
            } catch (const GameLinkError& e) {
                if (job.attempts == 0)
                    logger().warning("%s (%s) waits: %s", job.action, job.gift, std::string(e.what()));
                got = Outcome::waiting(std::string("the game link: ") + e.what());
            } catch (const GameLinkTimeout& e) {
                if (job.attempts == 0)
                    logger().warning("%s (%s) waits: %s", job.action, job.gift, std::string(e.what()));
                got = Outcome::waiting(std::string("the game link: ") + e.what());
            }
        }
        // Only this pass takes the head away; gifts and tests append meanwhile.
        if (queue.empty() || queue.front().id != id) co_return;
        Job& head = queue.front();
        // A refusal the mod will repeat (an older mod's "unknown op") leaves with its words, never
        // as delivered; a wait keeps the head with its reason shown; unclear acks are bounded.
        const Settled settled = settle_front(head, got, head.action);
        // settle_front must already have taken the job off the queue here, as the loop goes on
        // without a pop. Hence the copied `id`, not `head`.
        if (settled == Settled::set_aside) {
            _bridge_ids.erase(id);
            continue;
        }
        if (settled == Settled::waiting) {
            // Saves the job's state and ends the pass with the job still at the head, so the order
            // is kept; the timed wake brings the next attempt.
            gifts_.save_step(head);
            wake_later(0.5);
            co_return;
        }
        _bridge_ids.erase(head.id);
        head.done_items = items.is_array() ? static_cast<std::int64_t>(items.size()) : 0;
        // A copy, because pop_front destroys `head` while the save and the log line still need the
        // job.
        const Job delivered = head;
        queue.pop_front();
        if (!delivered.test) ++gifts_.stats["jobs_done"];
        gifts_.save_removed(delivered);
        logger().info("%sDELIVERED %s (%s from %s)", delivered.test ? "TEST " : "", delivered.action,
                      delivered.gift, delivered.viewer);
    }
}

Awaitable<void> PlayroomsApp::game_poll_loop() {
    while (!stop_.is_set()) {
        // The game folder setting is read here, on the loop; the searches use the copy.
        game_ref.take_config();
        PlayroomsGame* g = &game_ref;
        try {
            // The poll runs through run_blocking so that its file and process searches do not hold
            // up the loop. The next one starts three seconds after it ends, so two never overlap
            // here.
            co_await run_blocking([g] { g->poll(); });
        } catch (const std::exception& e) {
            if (is_cancellation(e)) throw;
            logger().debug("game poll: %s", std::string(e.what()));
        }
        co_await clock_.sleep(3.0);
    }
}

// -------------------------------------------------------------------------------------------------
// The gift operations

std::int64_t PlayroomsApp::_cid(const Job& job) {
    // One command id per job, made at the first attempt and reused by later ones, so a resend
    // after a lost answer carries the same id. run_give_jobs drops it once the job is delivered or
    // set aside.
    auto it = _bridge_ids.find(job.id);
    if (it == _bridge_ids.end()) it = _bridge_ids.emplace(job.id, link->new_id()).first;
    return it->second;
}

// Carries out one operation and returns how it went. Link errors and time-outs are not caught
// here; run_give_jobs turns them into a wait.
Awaitable<Outcome> PlayroomsApp::run_op(Job& job, const Json& op) {
    const Json& kind = json_member(op, "op");
    const std::string w = who(job);
    if (kind == "add" || kind == "remove") {
        const bool add = kind == "add";
        const std::int64_t n = whole_of(json_member(op, "n"), 1);
        const std::int64_t cid = _cid(job);
        // Named first: GCC 12 mishandles string literals and braced lists inside a co_await.
        std::string name = add ? "add_balls" : "remove_balls";
        link::Fields fields{{"n", n}, {"show", flag_setting("notify_in_game", true)}};
        const Json ack = co_await link->command(std::move(name), std::move(fields), 4.0, cid);
        if (Outcome got = link::read_ack(ack); !got.is(Outcome::Kind::delivered)) {
            // Told after the ack is read: a refusal only by the set-aside line that follows.
            if (!got.is(Outcome::Kind::refused))
                logger().warning("%s BALLS %d (%s) not applied yet: %s", add ? "ADD" : "REMOVE", n, w,
                                 msg_of(ack));
            co_return got;
        }
        // Reached only after a delivered ack, so an attempt that has to be repeated plays no sound
        // and shows no note.
        sound(job);
        const Json& d = data_of(ack);
        const std::int64_t remaining = whole_of(json_member(d, "remaining"));
        if (add) {
            totals.added += n;
            logger().info("ADD BALLS %d (%s): %s balls left to collect", n, w, grouped(remaining));
            ball_note("+" + grouped(n) + " BALLS", std::string(NOTE_RED));
            co_return Outcome::delivered();
        }
        // The count the mod reports, not the one asked for: with n = 50 and an answer of 20, the
        // total grows by 20 and the note shows 20. An answer without a count reads as 0 and shows
        // no note.
        const std::int64_t real = whole_of(json_member(d, "n"));
        totals.removed += real;
        if (real <= 0) {
            logger().info("REMOVE BALLS %d (%s): no balls left to remove", n, w);
            co_return Outcome::delivered();
        }
        logger().info("REMOVE BALLS %d (%s): %s removed, %s left", n, w, grouped(real), grouped(remaining));
        ball_note("\u2212" + grouped(real) + " BALLS", std::string(NOTE_GREEN));
        co_return Outcome::delivered();
    }
    if (kind == "reset") {
        // The sound depends on request_reset's answer, but the job counts as delivered either way
        // and is not tried again.
        if (request_reset(job.viewer, job.gift, job.test)) sound(job);
        co_return Outcome::delivered();
    }
    if (kind == "save") {
        sound(job);
        co_await request_save(job.viewer, job.gift, job.test);
        co_return Outcome::delivered();
    }
    if (kind == "instant_reset") {
        // The id stays while the outcome is unknown (a lost answer must not restart the run twice);
        // a refusal applied nothing, and the next attempt is a new command.
        const std::int64_t cid = _cid(job);
        std::string name = "reset_run";
        const Json ack = co_await link->command(std::move(name), link::Fields{}, 6.0, cid);
        if (Outcome got = link::read_ack(ack); !got.is(Outcome::Kind::delivered)) {
            // Reached only when an answer came back. A time-out or link error throws past this
            // line, and so keeps the id for the resend.
            _bridge_ids.erase(job.id);
            if (job.attempts == 0 && !got.is(Outcome::Kind::refused))
                logger().warning("INSTANT RESET (%s) waits: %s", w, msg_of(ack));
            co_return got;
        }
        // The run has just started over, so a countdown still pending from an earlier reset is
        // dropped rather than left to run on into the new one.
        if (reset) {
            logger().info("INSTANT RESET (%s) ends the SAVE ME countdown (RESET by %s)", w, reset->viewer);
            reset.reset();
        }
        sound(job);
        logger().warning("INSTANT RESET (%s): Playrooms Velmora starts over in Slot 3", w);
        note("RESET!", "red");
        co_return Outcome::delivered();
    }
    logger().error("Unknown Playrooms action %r (%s); skipped", to_py(op), w);
    // Reported as delivered so that an operation nobody can carry out leaves the queue instead of
    // blocking the gifts behind it.
    co_return Outcome::delivered();
}

void PlayroomsApp::note(std::string text, std::string color) {
    // Both note lists draw on the same counter, so an id is never shared between them. The oldest
    // note goes first once the list is over its limit.
    notes.push_back(Note{++_note_id, std::move(text), std::move(color), clock_.wall()});
    while (notes.size() > NOTES) notes.pop_front();
}

void PlayroomsApp::ball_note(std::string text, std::string color) {
    ball_notes.push_back(Note{++_note_id, std::move(text), std::move(color), clock_.wall()});
    while (ball_notes.size() > BALL_NOTES) ball_notes.pop_front();
}

Awaitable<void> PlayroomsApp::push_notify_style() {
    // Percent settings are sent as fractions: 66 for the height becomes 0.66, and a counter scale
    // of 100 becomes 1.0. The line count is cut to a whole number, 4.7 to 4.
    link::Fields fields{
        {"enabled", flag_setting("notify_in_game", true)},
        {"size", number_setting("notify_game_size", 68)},
        {"y", number_setting("notify_game_y", 66) / 100.0},
        {"spacing", number_setting("notify_spacing", 14)},
        {"hold", number_setting("notify_duration", 3.0)},
        {"lines", static_cast<std::int64_t>(std::trunc(number_setting("notify_game_lines", 4)))},
        {"counter", flag_setting("counter", true)},
        {"counter_room", flag_setting("counter_room", true)},
        {"counter_scale", number_setting("counter_scale", 100) / 100.0},
    };
    // A style that cannot be sent is only noted at debug level; gifts do not depend on it, and the
    // next connection sends it again.
    try {
        std::string name = "notify_style";
        co_await link->command(std::move(name), std::move(fields));
    } catch (const GameLinkError& e) {
        logger().debug("notify_style: %s", std::string(e.what()));
    } catch (const GameLinkTimeout& e) {
        logger().debug("notify_style: %s", std::string(e.what()));
    }
}

Awaitable<std::string> PlayroomsApp::notify_preview(std::string text, bool add) {
    // The result is a message to show, empty when the command went out. Link errors and time-outs
    // pass to the caller, unlike in push_notify_style.
    if (!link->connected()) co_return "Playrooms is not running.";
    link::Fields fields{{"text", text}, {"add", add}};
    std::string name = "notify_preview";
    co_await link->command(std::move(name), std::move(fields));
    co_return "";
}

Json PlayroomsApp::save_gift_info() const {
    // A cache of one entry, keyed by the text made from the "gifts" section; only a change of that
    // key has the gift worked out again.
    std::string key = overlay::gifts_key(json_member(cfg(), "gifts"));
    if (_image_cache && _image_cache->first == key) return _image_cache->second;
    Json gift = overlay::save_gift(_as_parkour(cfg()), catalog_dir);
    _image_cache.emplace(std::move(key), gift);
    return gift;
}

}  // namespace ostrel::playrooms
