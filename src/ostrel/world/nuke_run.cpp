// The nuke sequence: admission, ground zero, launch, fall, detonation, crater, death, cloud, and
// the wrap-up that closes every run once the world may have changed.

#include <algorithm>
#include <array>
#include <boost/asio/this_coro.hpp>
#include <cmath>
#include <exception>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <system_error>

#include "ostrel/server/minecraft.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/util/pyvalue.hpp"
#include "ostrel/util/text.hpp"
#include "ostrel/world/logs.hpp"
#include "ostrel/world/nuke.hpp"
#include "ostrel/world/nuke_text.hpp"

namespace ostrel::nuke {

namespace fs = std::filesystem;

namespace {

// The pause between two position updates of the fall. The real step is longer by the round trips
// of the commands sent in each pass.
constexpr double FALL_STEP_S = 0.1;
// While the bomb falls, `spectate` is sent again once more than this long has passed since the
// last one.
constexpr double RESPECTATE_S = 0.5;
constexpr double TRACK_TIMEOUT_S = 1.5;
// With STATUS_POLL_S this bounds the wait for the plugin's crater: 100 pauses of 0.05 s are 5 s,
// plus the time the replies take.
constexpr int STATUS_POLLS = 100;
constexpr double STATUS_POLL_S = 0.05;
constexpr double CLOUD_STEP_S = 0.2;

// An option as a number (the configuration check lets only numbers through; a job read back from
// the queue file may still carry anything).
double number_option(const Json& opts, std::string_view name, double fallback) {
    // Options that are not an object count as empty, so each lookup gives its fallback. A key that
    // is present with a null, a string or a list is not replaced by the fallback but throws below.
    if (!opts.is_object()) return fallback;
    const auto it = opts.find(std::string(name));
    if (it == opts.end()) return fallback;
    if (it->is_number()) return it->get<double>();
    if (it->is_boolean()) return it->get<bool>() ? 1.0 : 0.0;
    throw std::invalid_argument("nuke option '" + std::string(name) + "' is not a number: " + it->dump());
}

// Picks the value out of a data reply: "anna has the following entity data: 0.0f" gives "0.0f".
// Trailing white space goes first, since otherwise the last word would come out empty.
std::string last_word(std::string_view s) {
    while (!s.empty() && py_isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    const std::size_t sp = s.find_last_of(" \t\r\n");
    return std::string(sp == std::string_view::npos ? s : s.substr(sp + 1));
}

// The text after the first two spaces (after the only one, or the whole text), trimmed. A bare
// count ("DONE 107103", the boom reply's own status) is said as what it counts.
std::string carve_description(std::string_view res) {
    std::string_view rest = res;
    // Drops up to two leading words. "DONE 107103" has one space, so the loop stops with "107103";
    // a reply of the form "DONE a 12 layers" would leave "12 layers".
    for (int i = 0; i < 2; ++i) {
        const std::size_t sp = rest.find(' ');
        if (sp == std::string_view::npos) break;
        rest = rest.substr(sp + 1);
    }
    std::string text = py_strip(rest);
    // The empty check is needed because all_of is true for an empty range and would add " blocks"
    // to nothing.
    if (!text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        text += text == "1" ? " block" : " blocks";
    return text;
}

}  // namespace

// Everything one call of run works with. It lives in run's coroutine frame and goes by reference
// through launch, fall and detonate; the references stay valid across every co_await because run
// awaits the sequence to its end before it returns.
struct Nuke::Run {
    std::string player;
    bool test = false;
    std::string viewer;
    PlayerState st;

    // options
    double height = 45;
    double fall_s = 5.0;
    double cooldown_s = 3.0;
    double camera_distance = 7.0;
    double init_s = 0.75;
    double start_s = 0.6;
    // Kept as the number given. launch cuts it to a whole radius, or replaces it in the End.
    double radius_option = 32;
    std::string carve_mode = "plugin";
    int budget_ms = 20;

    std::string uid, dim, ex, kind;
    double px = 0, py = 0, pz = 0;
    double gx = 0, gz = 0;
    int gy = 0;
    int y_lo = 0, y_hi = 0;
    // How many blocks ground zero was raised from the player's level to the surface; 0 when it was
    // not moved.
    int reach = 0;
    // Empty in the Nether, where no surface is looked up.
    std::optional<int> surf;
    double top = 0;
    bool top_whole = false;  // capped below the world's top: written as a whole number
    int radius = 32;
    Camera camera;
    // The reply of the plugin's preparation. It having a value means the plugin carves; an empty
    // one, from the start or after a failed detonate command, means fill commands.
    std::optional<std::string> crater;
    std::string cam, bomb;
    // The camera's place with the bomb on ground zero. The player is put here for the finish, with
    // yaw and pitch as the view.
    CamPlace hold;
    double yaw = 0, pitch = 0;
    Effects fx;
    // Whether the whole impact can go out as one plugin command. It is true only while crater has
    // a value and every effect command was accepted.
    bool boom = false;

    // Floor, not a cast alone, so negative columns come out right: gx -3.5 gives -4, where a cast
    // would give -3.
    int cx() const { return static_cast<int>(std::floor(gx)); }
    int cz() const { return static_cast<int>(std::floor(gz)); }
    std::string camera_tp(const CamPlace& c) const {
        return ex + " tp " + cam + " " + text::fixed(c.x, 3) + " " + text::fixed(c.y, 3) + " " +
               text::fixed(c.z, 3) + " " + text::fixed(c.yaw, 2) + " " + text::fixed(c.pitch, 2);
    }
    std::string bomb_tp(double by) const {
        return ex + " tp " + bomb + " " + text::fixed(gx, 3) + " " + text::fixed(by, 3) + " " +
               text::fixed(gz, 3);
    }
    std::string top_text() const {
        return top_whole ? text::whole(static_cast<long long>(top)) : text::shortest(top);
    }
};

namespace {

// A step of the run the server did not take: never delivered. Only a cause that can change (the
// player gone) waits; anything else is refused at once with the server's words, since every new
// try would show the bomb and its fall again.
Outcome nuke_outcome(const std::string& reply, const std::string& what) {
    const Outcome read = minecraft::read_reply(reply, {});
    if (read.is(Outcome::Kind::waiting)) return read;
    if (read.is(Outcome::Kind::refused)) return Outcome::refused("nuke: " + what + ": " + read.reason());
    // Any other reading also ends as refused: the caller gets here only after the words it
    // expected were missing, so the step cannot count as done.
    return Outcome::refused("nuke: " + what + ": the server said: " + read.reason());
}

}  // namespace

// Reads the options, takes the guard, checks that the player can be nuked now, and saves the
// restore record before the sequence touches the world. From then on any end of the sequence, by
// result, error or cancellation, passes through the wrap-up below before the caller hears of it.
// The guard stays held until the return, so no recovery can act on a record still in use.
Awaitable<Outcome> Nuke::run(std::string player, Json opts, bool test, std::string viewer) {
    detonated = false;  // a refused or failed call never reports an earlier run's bomb
    exploded = false;
    Run r;
    r.player = std::move(player);
    r.test = test;
    r.viewer = std::move(viewer);
    // All numbers are read before the guard and before any command, so a bad option throws while
    // the world and the restore file are untouched.
    r.radius_option = number_option(opts, "radius", 32);
    r.height = number_option(opts, "height", 45);
    r.fall_s = number_option(opts, "fall_s", 5.0);
    number_option(opts, "blast_view_s", 2.5);  // checked like the others, read by no step
    r.cooldown_s = number_option(opts, "cooldown_s", 3.0);
    r.camera_distance = number_option(opts, "camera_distance", 7.0);
    r.init_s = number_option(opts, "init_s", 0.75);
    r.start_s = number_option(opts, "start_s", 0.6);
    if (opts.is_object() && opts.contains("carve")) {
        const Json& carve = opts["carve"];
        // Only the exact string "plugin" selects the plugin. A value of another type is kept as
        // its JSON text, which matches nothing and so leads to fill commands.
        r.carve_mode = carve.is_string() ? carve.get<std::string>() : carve.dump();
    }
    depth_factor = number_option(opts, "depth_factor", 0.55);
    r.budget_ms = static_cast<int>(std::trunc(number_option(opts, "carve_budget_ms", 20)));

    // A recovery in progress is a few commands: the run waits for it instead of being refused.
    AsyncLock::Guard held = co_await guard_.lock();

    // Each check from here on ends in waiting, with its reason in `waiting`, before anything is
    // saved or changed.
    const auto st = co_await mc.player_state(r.player);
    if (!st) {
        waiting = r.player + " is not online";
        co_return Outcome::waiting(waiting);
    }
    r.st = *st;
    const double now = clock_.monotonic();
    if (now < _next_ok) {
        waiting = "the last nuke's cool-down";
        // The pauses in these checks slow down a caller that tries again at once. With 0.4 s left
        // it sleeps 0.4 s, with 3 s left only 1 s, so the guard is not held for the whole
        // cool-down.
        co_await clock_.sleep(std::min(1.0, _next_ok - now));
        co_return Outcome::waiting(waiting);
    }
    const std::string health = co_await mc.cmd("data get entity " + r.player + " Health");
    if (last_word(health) == "0.0f") {
        waiting = r.player + " is dead; the nuke waits until they respawn";
        co_await clock_.sleep(1.0);
        co_return Outcome::waiting(waiting);
    }
    if (r.st.gamemode == "spectator") {
        waiting = r.player + " is in spectator mode";
        // One warning per wait: the flag stays set over repeated tries and is cleared once a run
        // passes all the checks.
        if (!_waiting_logged) {
            _waiting_logged = true;
            logger.warning("Nuke: %s is in spectator mode; the nuke waits until they play again", r.player);
        }
        co_await clock_.sleep(2.0);
        co_return Outcome::waiting(waiting);
    }
    _waiting_logged = false;
    waiting.clear();

    running = true;
    ++_n;
    // Wall time and the run counter together keep tags of different runs apart: at wall time
    // 1700012345 the third run gets "ttnuke_12345_3". The counter separates runs within one
    // second, the time separates runs after a restart, when the counter begins again.
    r.uid = std::string(TAG) + "_" +
            std::to_string(static_cast<long long>(std::floor(clock_.wall())) % 100000) + "_" +
            std::to_string(_n);
    r.dim = r.st.dim;
    r.px = r.st.pos[0];
    r.py = r.st.pos[1];
    r.pz = r.st.pos[2];
    try {
        // The record must be on disk before the first command that changes anything. It holds the
        // player's exact position, not the centre of the column.
        Json record = Json::object();
        record["player"] = r.player;
        record["gamemode"] = r.st.gamemode;
        record["dim"] = r.dim;
        record["pos"] = Json::array({r.px, r.py, r.pz});
        _save_restore(record);
    } catch (...) {
        running = false;  // nothing in the world has changed: the caller keeps the job
        throw;
    }
    r.ex = "execute in " + r.dim + " run";

    std::optional<Outcome> result;
    std::exception_ptr failed;
    // The error is kept rather than passed on, because the wrap-up has to await commands and a
    // catch block cannot contain co_await.
    try {
        result = co_await sequence(r);
    } catch (...) {
        failed = std::current_exception();
    }

    // The wrap-up goes out even when the run was cancelled (the controller shutting down).
    co_await boost::asio::this_coro::reset_cancellation_state();
    running = false;
    const std::string kill = "kill @e[tag=" + r.uid + "]";
    try {
        co_await mc.cmd(kill);
    } catch (const RconError&) {
        // The bomb's entities go at the next pass once the server answers, never by a new run.
        mc.defer_cleanup(kill);
    }
    try {
        // Needed only when the fall did not complete.
        if (!detonated) co_await mc.cmd("ttnuke idle");
        std::error_code ec;
        // Calls recover_body directly, since recover would find the guard held by this very run
        // and do nothing. After a detonation the file exists only if the run broke off before the
        // finish cleared it.
        if (!detonated || fs::exists(state_file, ec)) co_await recover_body(r.player);
    } catch (const RconError&) {
        // The restore file stays; the connection loop's recovery finishes the job.
    }
    if (failed) std::rethrow_exception(failed);
    co_return std::move(*result);
}

Awaitable<Outcome> Nuke::sequence(Run& r) {
    // A value from launch or fall is the run's final outcome, so detonate is reached only when
    // both return empty.
    if (const auto end = co_await launch(r)) co_return *end;
    if (const auto end = co_await fall(r)) co_return *end;
    co_return co_await detonate(r);
}

Awaitable<std::optional<Outcome>> Nuke::launch(Run& r) {
    // Ground zero: the centre of the player's block column.
    r.gx = std::floor(r.px) + 0.5;
    r.gz = std::floor(r.pz) + 0.5;
    r.gy = static_cast<int>(std::floor(r.py));
    r.kind = mc.dim_kind(r.dim);
    const YRange& range = y_range_of_kind(r.kind);
    r.y_lo = range.lo;
    r.y_hi = range.hi;
    // A player in the air would put ground zero at their own height, so the ground under them is
    // searched instead, with y_lo as the lower limit.
    if (!r.st.on_ground) r.gy = co_await _ground_below(r.dim, r.gx, r.gy, r.gz, r.y_lo);
    if (r.kind != "nether") r.surf = co_await _surface(r.dim, r.gx, r.gz);
    // Moves ground zero up when the player is more than one block below the surface. With gy 40
    // and a surface at 64, reach becomes 24 and gy 64; with gy 63 nothing moves. In the overworld,
    // where y_hi is 318, surfaces above 308 are not used.
    if (r.surf && r.gy + 1 < *r.surf && *r.surf <= r.y_hi - 10) {
        logger.info("Nuke: %s is %d block(s) under the surface: ground zero is the surface at y %d", r.player,
                    *r.surf - r.gy, *r.surf);
        r.reach = *r.surf - r.gy;
        r.gy = *r.surf;
    }
    last_ground = GroundRecord{r.gy, r.py, r.surf, r.reach};

    const double from_height = r.gy + r.height;
    // The bomb starts `height` above ground zero but at most at y_hi - 2. In the overworld gy 64
    // and height 45 give 109; gy 300 would give 345 and is capped to 316.
    r.top_whole = !(from_height <= r.y_hi - 2);
    r.top = r.top_whole ? static_cast<double>(r.y_hi - 2) : from_height;
    r.radius = static_cast<int>(std::trunc(r.radius_option));
    if (r.kind == "end") {
        r.radius = END_RADIUS;
        end_destroyed = true;
    }

    // Must come after ground zero and the top are final, as the search is made for exactly these
    // heights.
    const Side side = co_await _camera_side(r.dim, r.gx, r.gy, r.gz, r.top, r.camera_distance);
    last_camera = CameraRecord{side.side, side.dist, side.open};
    r.camera = Camera{r.gx, static_cast<double>(r.gy), r.gz, side.side, side.dist};

    if (r.carve_mode == "plugin") {
        r.crater = co_await _prepare(r.uid, r.dim, r.cx(), r.gy, r.cz(), r.radius, r.y_lo, r.y_hi, r.reach);
        last_prepare = r.crater;
    }
    co_await mc.cmd("ttnuke preload " + r.player + " " + mc.dims()[0] + " 45");
    for (const std::string& c : bomb_commands(r.dim, r.gx, r.top, r.gz, r.uid)) {
        const std::string reply = co_await mc.cmd(c);
        // Only summons are checked; the replies to the ride commands are ignored.
        if (text::contains(c, "summon") && !text::contains(reply, "Summoned")) {
            // Nothing fell: the gift is not delivered. The wrap-up removes what was summoned.
            logger.error("Nuke: could not summon the bomb: %s", reply);
            co_return nuke_outcome(reply, "could not summon the bomb");
        }
    }
    const CamPlace start = r.camera.cam_at(r.top);
    // The camera carries the run's uid tag, so the wrap-up's kill removes it too. The teleport
    // duration of 3 ticks (0.15 s) is longer than the 0.1 s pause of the fall, so the client
    // glides from one position to the next instead of jumping.
    co_await mc.cmd(r.ex + " summon minecraft:item_display " + text::fixed(start.x, 3) + " " +
                    text::fixed(start.y, 3) + " " + text::fixed(start.z, 3) + " {Tags:[\"" +
                    std::string(TAG) + "\",\"" + r.uid + "\",\"" + r.uid +
                    "_cam\"],teleport_duration:3,Rotation:[" + text::fixed(start.yaw, 1) + "f," +
                    text::fixed(start.pitch, 1) + "f]}");
    // limit=1 is required: `spectate` accepts only a selector that can match a single entity.
    r.cam = "@e[tag=" + r.uid + "_cam,limit=1]";
    r.bomb = "@e[tag=" + r.uid + "_bomb,limit=1]";
    tracked = co_await _wait_tracked(r.player, r.uid, TRACK_TIMEOUT_S);

    r.hold = r.camera.cam_at(r.gy);
    // The view aims one block above ground zero, not at the bomb's centre as the falling camera
    // does.
    const Look view = look(r.hold.x, r.hold.y, r.hold.z, r.gx, r.gy + 1, r.gz);
    r.yaw = view.yaw;
    r.pitch = view.pitch;
    r.fx = effects(r.ex, r.uid, r.cam, r.hold, r.yaw, r.pitch, r.gx, r.gy, r.gz, r.radius);

    // The plugin runs the effects in the impact tick only when it holds every one of them.
    r.boom = r.crater.has_value();
    const std::array<std::pair<std::string, const std::vector<std::string>*>, 2> stages{
        {{"pre", &r.fx.pre}, {"post", &r.fx.post}}};
    // The first command that is not answered with "QUEUED" clears boom and ends both lists. The
    // impact then goes step by step from r.fx, which still holds all the commands.
    for (const auto& [stage, list] : stages) {
        for (const std::string& c : *list) {
            if (!r.boom) break;
            const std::string reply = co_await mc.cmd("ttnuke queue " + r.uid + " " + stage + " " + c);
            if (!reply.starts_with("QUEUED")) r.boom = false;
        }
    }
    co_await clock_.sleep(r.init_s);
    logger.warning("%sNUKE falling on %s at %s %d %d %d (crater radius %d)", r.test ? "TEST " : "", r.player,
                   r.dim, r.cx(), r.gy, r.cz(), r.radius);
    co_return std::nullopt;
}

Awaitable<std::optional<Outcome>> Nuke::fall(Run& r) {
    if (on_fall) {
        // An error in the callback is logged and dropped, so a failing sound cannot stop the nuke.
        try {
            on_fall();
        } catch (...) {
            logger.exception("nuke sound");
        }
    }
    Json announcement = Json::array();
    const std::array<std::pair<std::string, std::string>, 3> parts{{
        {"\xE2\x98\xA2 ", "red"},
        {minecraft::safe_text(r.viewer.empty() ? "Someone" : r.viewer), "yellow"},
        {" launched a nuke", "white"},
    }};
    for (const auto& [t, color] : parts) {
        Json part = Json::object();
        part["text"] = t;
        part["color"] = color;
        announcement.push_back(part);
    }
    co_await mc.cmd("title @a actionbar " + dump_line(announcement, true));
    co_await mc.cmd(r.ex + " playsound minecraft:block.bell.use master " + r.player + " " +
                    text::shortest(r.gx) + " " + r.top_text() + " " + text::shortest(r.gz) + " 4 0.5");

    // The fall counts as having run start_s already; the height follows the clock, so slow
    // replies make the motion coarser but never the fall longer.
    const double t0 = clock_.monotonic() - r.start_s;
    const double k0 = std::min(1.0, r.start_s / r.fall_s);
    // The drop grows with the square of the time, like free fall. With top 109, gy 64, start_s 0.6
    // and fall_s 5, k0 is 0.12 and the bomb starts at 109 - 45 * 0.0144 = 108.352.
    const double by0 = r.top - (r.top - r.gy) * k0 * k0;
    co_await mc.cmd(r.bomb_tp(by0));
    co_await mc.cmd(r.camera_tp(r.camera.cam_at(by0)));

    const std::string started = co_await mc.cmd("ttnuke start " + r.player + " " + r.uid + "_cam");
    // Without the plugin's "STARTED" the same is done by game commands. The mode change comes
    // first, since `spectate` works only for a player in spectator mode.
    if (!started.starts_with("STARTED")) {
        co_await _gamemode(r.player, "spectator");
        const std::string reply = co_await mc.cmd("spectate " + r.cam + " " + r.player);
        if (!text::contains(reply, "Now spectating")) {
            logger.error("Nuke: /spectate failed: %s", reply);
            co_return nuke_outcome(reply, "/spectate failed");
        }
    }

    // Starting from t0, which lies start_s in the past, makes the first `spectate` go out in the
    // first pass when start_s is above 0.5.
    double last_spec = t0;
    for (;;) {
        const double t = clock_.monotonic() - t0;
        const double k = std::min(1.0, t / r.fall_s);
        const double by = r.top - (r.top - r.gy) * k * k;
        co_await mc.cmd(r.bomb_tp(by));
        co_await mc.cmd(r.camera_tp(r.camera.cam_at(by)));
        if (clock_.monotonic() - last_spec > RESPECTATE_S) {
            last_spec = clock_.monotonic();
            // Does two jobs: it puts the player back on the camera if they left it, and its reply
            // shows whether the player and the camera still exist.
            const std::string reply = co_await mc.cmd("spectate " + r.cam + " " + r.player);
            if (text::contains(reply, "No player was found") ||
                text::contains(reply, "No entity was found")) {
                logger.warning("Nuke: %s left (or the camera is gone); cancelled", r.player);
                waiting = r.player + " left during the fall";
                co_return Outcome::waiting(waiting);
            }
        }
        // Tested after the teleports, so the last pass has k at exactly 1 and sets the bomb down
        // at gy before the loop ends.
        if (k >= 1.0) break;
        co_await clock_.sleep(FALL_STEP_S);
    }
    co_return std::nullopt;
}

// Tries the one-command impact first and falls back in steps: the plugin's crater with the effects
// sent singly, then fill commands if the plugin refuses that too. Both routes leave the crater's
// status in `res` when the plugin carves and the reply about the player's death in `out`, which
// the shared end of the method reads.
Awaitable<Outcome> Nuke::detonate(Run& r) {
    // Set before the first command, so an error from here on makes the wrap-up treat the bomb as
    // fallen.
    detonated = true;
    const double t_carve = clock_.monotonic();
    detonated_at = clock_.wall();
    std::string res, out, how;
    // The shared arguments of `boom` and `finish`: player, the game mode from before the nuke, and
    // the place and view at the camera.
    const std::string fin = r.player + " " + r.st.gamemode + " " + text::fixed(r.hold.x, 3) + " " +
                            text::fixed(r.hold.y, 3) + " " + text::fixed(r.hold.z, 3) + " " +
                            text::fixed(r.yaw, 2) + " " + text::fixed(r.pitch, 2);
    const std::string budget = std::to_string(r.budget_ms);

    if (r.boom) {
        const std::string reply = co_await mc.cmd("ttnuke boom " + r.uid + " " + budget + " " + fin);
        if (reply.starts_with("BOOM")) {
            exploded = true;
            // Splits the reply at " | ": "BOOM DONE 107103 | Killed anna" gives res "DONE 107103"
            // and out "Killed anna". Without the bar all of it is res. The size check keeps substr
            // from throwing on a bare "BOOM".
            const std::string rest = reply.size() > 5 ? reply.substr(5) : std::string();
            const std::size_t bar = rest.find(" | ");
            res = rest.substr(0, bar);
            out = bar == std::string::npos ? std::string() : rest.substr(bar + 3);
        } else {
            logger.warning("Nuke: one-tick impact failed (%s); step by step instead",
                           first_chars(py_strip(reply), 120));
            r.boom = false;
        }
    }
    if (!r.boom) {
        for (const std::string& c : r.fx.pre) co_await mc.cmd(c);
        if (r.crater) {
            res = co_await mc.cmd("ttnuke detonate " + r.uid + " " + budget);
            // "CARVING" is accepted as well: the crater is still being worked on, and the status
            // polls further down wait for it.
            if (!res.starts_with("DONE") && !res.starts_with("CARVING")) {
                logger.warning("Nuke: plugin crater failed (%s); carving with /fill instead", res);
                // Emptying it selects the fills just below and also skips the status polls at the
                // end.
                r.crater.reset();
            }
        }
        if (!r.crater) {
            const int n = co_await _carve(r.dim, r.cx(), r.gy, r.cz(), r.radius, r.y_lo, r.y_hi, r.reach);
            how = std::to_string(n) + " fills";
        }
        exploded = true;  // the plugin's crater took the job, or the fills carved it
        for (const std::string& c : r.fx.post) co_await mc.cmd(c);
        out = co_await mc.cmd("ttnuke finish " + fin);
        if (!out.starts_with("FINISHED")) {
            // The finish by hand keeps this order: move the player to the camera's place, give the
            // game mode back, then kill.
            co_await mc.cmd(r.ex + " tp " + r.player + " " + text::fixed(r.hold.x, 3) + " " +
                            text::fixed(r.hold.y, 3) + " " + text::fixed(r.hold.z, 3) + " " +
                            text::fixed(r.yaw, 2) + " " + text::fixed(r.pitch, 2));
            co_await _gamemode(r.player, r.st.gamemode);
            out = co_await mc.cmd("kill " + r.player);
        }
    }

    died_at = clock_.wall();
    // With the record gone the wrap-up finds no file and runs no recovery on a player who is
    // already done.
    _clear_restore();  // the finish gave the player their game mode back
    if (!out.starts_with("Killed") && !text::contains(out, "dead=true"))
        logger.warning("Nuke: kill said %r", out);

    if (r.crater) {
        // Skipped when the reply already says "DONE". If the polls run out, the run goes on and
        // the last reply is what gets logged.
        for (int i = 0; i < STATUS_POLLS && !res.starts_with("DONE"); ++i) {
            co_await clock_.sleep(STATUS_POLL_S);
            res = co_await mc.cmd("ttnuke status " + r.uid);
        }
        how = "one pass (" + carve_description(res) + ")";
    }
    last_carve = CarveRecord{how, clock_.monotonic() - t_carve, r.crater ? res : std::string()};

    // Six smoke puffs rise in steps of 0.35 radius. With gy 64 and radius 32 they stand at 67.0,
    // 78.2 and so on up to 123.0, over about 1.2 s plus the replies.
    for (int i = 0; i < 6; ++i) {
        const double h = r.gy + 3 + i * r.radius * 0.35;
        const std::string at = text::shortest(r.gx) + " " + text::fixed(h, 1) + " " + text::shortest(r.gz);
        co_await mc.cmd(r.ex + " particle minecraft:campfire_signal_smoke " + at +
                        " 1.5 2 1.5 0.02 120 force");
        // The two highest puffs get a wide spread of half the radius (16.0 for radius 32), which
        // forms the cap of the cloud.
        if (i >= 4) {
            const std::string spread = text::fixed(r.radius / 2.0, 1);
            co_await mc.cmd(r.ex + " particle minecraft:explosion_emitter " + at + " " + spread + " 1 " +
                            spread + " 0 12 force");
            co_await mc.cmd(r.ex + " particle minecraft:large_smoke " + at + " " + spread + " 1.5 " + spread +
                            " 0.05 300 force");
        }
        co_await clock_.sleep(CLOUD_STEP_S);
    }
    logger.warning("%sNUKE detonated: crater radius %d carved with %s in %.2f s; %s died at the detonation",
                   r.test ? "TEST " : "", r.radius, how, last_carve->s, r.player);
    // The cool-down counts from the end of the cloud, not from the impact. A run that ends earlier
    // does not reach this line and so starts no cool-down here.
    _next_ok = clock_.monotonic() + r.cooldown_s;
    co_return Outcome::delivered();
}

}  // namespace ostrel::nuke
