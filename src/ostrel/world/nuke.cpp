/*
 * Builds the Minecraft commands for a staged explosion, sends them, and gives a player back their
 * game mode and position if the show was cut short. The free functions only compute numbers and
 * command texts; the coroutines of Nuke send commands through mc one after another and decide by
 * the text of each reply. Two files in the state folder outlive a crash: one holds the player's
 * saved state, the other the command feedback rule of each world. Both are written before the
 * change they undo and removed only after the undoing commands went out, so recover can repeat an
 * interrupted pass.
 */
#include "ostrel/world/nuke.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <nlohmann/json.hpp>
#include <numbers>
#include <system_error>

#include "ostrel/server/minecraft.hpp"
#include "ostrel/server/server_proc.hpp"
#include "ostrel/util/files.hpp"
#include "ostrel/util/json_access.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/util/pyvalue.hpp"
#include "ostrel/util/scan.hpp"
#include "ostrel/util/text.hpp"
#include "ostrel/world/logs.hpp"
#include "ostrel/world/nuke_text.hpp"

namespace ostrel::nuke {

namespace fs = std::filesystem;

namespace {

// No dimension id comes near this length; a longer name in the recovery file is damage, and would
// not fit into a command either.
constexpr std::size_t MAX_WORLD_ID = 256;

// Every probe marker carries this one tag and is looked up with limit=1, so a probe must be killed
// before the next one is summoned.
constexpr std::string_view PROBE_TAG = "ttnuke_probe";
// The fill carve pauses once this many blocks went out since its last pause.
constexpr long long CARVE_BURST_BLOCKS = 60000;
// In seconds, as long as one game tick at the normal 20 ticks a second.
constexpr double CARVE_PAUSE_S = 0.05;
constexpr double TRACK_POLL_S = 0.05;

// The three numbers of a saved position, when they are three finite JSON numbers.
std::optional<std::array<double, 3>> saved_pos(const Json& pos) {
    // The size check comes first so that the indexing below stays inside the array. Whole numbers
    // pass too: [1, 64.5, -3] gives 1.0, 64.5 and -3.0, while [1, 64.5, "x"] gives nothing.
    if (!pos.is_array() || pos.size() != 3) return std::nullopt;
    std::array<double, 3> out{};
    for (std::size_t i = 0; i < 3; ++i) {
        if (!pos[i].is_number()) return std::nullopt;
        out[i] = pos[i].get<double>();
        if (!std::isfinite(out[i])) return std::nullopt;
    }
    return out;
}

bool is_gamemode(const Json& v) {
    // get_ref throws on a value of another type, so a missing or non-text value has to leave here.
    if (!v.is_string()) return false;
    const auto& s = v.get_ref<const std::string&>();
    return std::find(Minecraft::GAMEMODES.begin(), Minecraft::GAMEMODES.end(), s) !=
           Minecraft::GAMEMODES.end();
}

}  // namespace

// --- number texts ---------------------------------------------------------------------------------

namespace text {

std::string fixed(double v, int decimals) {
    // Only 1 and 2 are told apart; any other count gives three decimals, so fixed(2.0, 0) is
    // "2.000".
    switch (decimals) {
        case 1:
            return py::format("%.1f", {v});
        case 2:
            return py::format("%.2f", {v});
        default:
            return py::format("%.3f", {v});
    }
}

std::string whole(long long v) { return std::to_string(v); }

// Ties go to the even neighbour: 2.5 gives "2" and 3.5 gives "4". The value must be finite and fit
// a long long, since the cast is undefined otherwise.
std::string rounded(double v) { return whole(static_cast<long long>(py::round_half_even(v))); }

std::string shortest(double v) { return py::float_repr(v); }

}  // namespace text

// Any kind other than "end" and "nether", an unknown one included, gets the first range. The
// result refers into the Y_RANGE table.
const YRange& y_range_of_kind(std::string_view kind) {
    if (kind == "end") return Y_RANGE[2];
    if (kind == "nether") return Y_RANGE[1];
    return Y_RANGE[0];
}

// --- bomb model and camera ------------------------------------------------------------------------

std::string _display_nbt(std::string_view block, const std::array<double, 3>& size,
                         const std::array<double, 3>& corner, const std::vector<std::string>& tags,
                         std::optional<int> duration) {
    // The block name and the tags are put between quotes without escaping, so neither may hold a
    // quote or a backslash. The model is a unit cube that is first scaled by `size` and then
    // shifted by `corner`: size 2 with corner -1 spans -1 to 1 around the entity on that axis.
    std::string out = "{Tags:[";
    for (std::size_t i = 0; i < tags.size(); ++i) {
        if (i) out += ',';
        out += '"' + tags[i] + '"';
    }
    out += ']';
    // With a duration the client glides the display to a new place over that many ticks; without
    // one the field is left out and the game's default holds.
    if (duration) out += ",teleport_duration:" + std::to_string(*duration);
    out += ",view_range:4f,brightness:{sky:15,block:15},block_state:{Name:\"";
    out += block;
    out += "\"},transformation:{left_rotation:[0f,0f,0f,1f],right_rotation:[0f,0f,0f,1f],translation:[";
    out += text::shortest(corner[0]) + "f," + text::shortest(corner[1]) + "f," + text::shortest(corner[2]) +
           "f],scale:[";
    out += text::shortest(size[0]) + "f," + text::shortest(size[1]) + "f," + text::shortest(size[2]) + "f]}}";
    return out;
}

std::vector<std::string> bomb_commands(std::string_view dim, double x, double y, double z,
                                       std::string_view uid) {
    // The first row of BOMB becomes the vehicle and every other row a passenger on it, so moving
    // the one entity tagged "<uid>_bomb" moves the whole model. The commands must be sent in list
    // order, as a ride needs both entities to exist. Three rows would give five commands: one
    // summon, then a summon and a ride for each of the other two.
    const std::string prefix = "execute in " + std::string(dim) + " positioned " + text::fixed(x, 3) + " " +
                               text::fixed(y, 3) + " " + text::fixed(z, 3) + " run";
    const std::string summon = prefix + " summon minecraft:block_display ~ ~ ~ ";
    const std::string id(uid);
    std::vector<std::string> out;
    out.push_back(summon + _display_nbt(BOMB[0].block, BOMB[0].size, BOMB[0].corner,
                                        {std::string(TAG), id, id + "_bomb"}, 2));
    for (std::size_t r = 1; r < BOMB.size(); ++r) {
        const std::string part = id + "_p" + std::to_string(r - 1);
        out.push_back(summon + _display_nbt(BOMB[r].block, BOMB[r].size, BOMB[r].corner,
                                            {std::string(TAG), id, part}, std::nullopt));
        // ride takes exactly one entity on either side, which is why each part has a tag of its
        // own, counted from p0 for row 1.
        out.push_back("ride @e[tag=" + part + ",limit=1] mount @e[tag=" + id + "_bomb,limit=1]");
    }
    return out;
}

Look look(double fx, double fy, double fz, double tx, double ty, double tz) {
    // Minecraft's yaw is 0 towards +z and 90 towards -x, and its pitch is positive downwards,
    // hence the two minus signs. From the origin, a target at (-1, 0, 0) gives yaw 90 and pitch 0;
    // one at (0, -1, 1) gives yaw 0 and pitch 45.
    const double dx = tx - fx, dy = ty - fy, dz = tz - fz;
    constexpr double DEG = 180.0 / std::numbers::pi;
    return {std::atan2(-dx, dz) * DEG, -(std::atan2(dy, std::hypot(dx, dz)) * DEG)};
}

CamPlace Camera::cam_at(double by) const {
    // The camera sinks level with the bomb's centre but stops 5 blocks above gy; below that height
    // only the pitch follows the bomb down. _camera_side tests for air from the same height, gy +
    // 5.
    const double y = std::max(by + BOMB_CENTER, gy + 5.0);
    const double x = gx + side[0] * dist;
    const double z = gz + side[1] * dist;
    const Look l = look(x, y, z, gx, by + BOMB_CENTER, gz);
    return {x, y, z, l.yaw, l.pitch};
}

// In order of preference: the wanted distance, then farther, then closer but not under 4. 8 gives
// 8, 11, 6; 5 gives 5, 8, 4.
std::array<double, 3> camera_distances(double cd) { return {cd, cd + 3, std::max(4.0, cd - 2)}; }

// --- detonation effects ---------------------------------------------------------------------------

Effects effects(std::string_view ex_, std::string_view uid_, std::string_view cam, const CamPlace& hold,
                double yaw, double pitch, double gx, int gy, double gz, int radius) {
    // Nothing is sent here: `pre` and `post` are two ordered lists for the caller. `ex` is put
    // straight before a command name, so it has to end in "run", and it sets the dimension in
    // which the selectors with a distance search.
    const std::string ex(ex_), uid(uid_);
    const std::string sx = text::shortest(gx), sz = text::shortest(gz);
    const std::string at = sx + " " + std::to_string(gy + 1) + " " + sz;
    const std::string hear = "@a[x=" + sx + ",y=" + std::to_string(gy) + ",z=" + sz + ",distance=..400]";
    const double ring = radius * 0.7;
    const int r2 = radius + 4;
    Effects e;
    auto& pre = e.pre;
    pre.push_back("kill @e[tag=" + uid + "_bomb]");
    // The type filter spares entities of other types that carry the same uid tag.
    pre.push_back("kill @e[tag=" + uid + ",type=minecraft:block_display]");
    pre.push_back(ex + " tp " + std::string(cam) + " " + text::fixed(hold.x, 3) + " " +
                  text::fixed(hold.y, 3) + " " + text::fixed(hold.z, 3) + " " + text::fixed(yaw, 2) + " " +
                  text::fixed(pitch, 2));
    // Sound, volume, pitch. A volume above 1 widens the range in which a sound is heard.
    static constexpr std::array<std::array<std::string_view, 3>, 3> SOUNDS{{
        {"entity.generic.explode", "8", "0.5"},
        {"entity.lightning_bolt.thunder", "8", "0.6"},
        {"entity.wither.death", "4", "0.5"},
    }};
    for (const auto& s : SOUNDS)
        pre.push_back(ex + " playsound minecraft:" + std::string(s[0]) + " master " + hear + " " + at + " " +
                      std::string(s[1]) + " " + std::string(s[2]));
    pre.push_back(ex + " particle minecraft:flash{color:[1.0,1.0,1.0,1.0]} " + at + " 0 0 0 0 3 force");
    const std::string third = text::fixed(radius / 3.0, 1);
    pre.push_back(ex + " particle minecraft:explosion_emitter " + at + " " + third + " 2 " + third +
                  " 0 40 force");
    // Eight more explosions on a circle at 0.7 of the radius, 45 degrees apart. With radius 20 the
    // circle is 14 blocks out, and i = 2 lands at gz + 14.
    for (int i = 0; i < 8; ++i) {
        const double a = i * std::numbers::pi / 4;
        pre.push_back(ex + " particle minecraft:explosion_emitter " +
                      text::fixed(gx + ring * std::cos(a), 1) + " " + std::to_string(gy + 2) + " " +
                      text::fixed(gz + ring * std::sin(a), 1) + " 2 1 2 0 3 force");
    }
    pre.push_back(ex + " particle minecraft:flame " + sx + " " + std::to_string(gy + 10) + " " + sz +
                  " 3 12 3 0.05 600 force");
    const std::string quarter = text::fixed(radius / 4.0, 1);
    pre.push_back(ex + " particle minecraft:large_smoke " + sx + " " + std::to_string(gy + 16) + " " + sz +
                  " " + quarter + " 10 " + quarter + " 0.02 400 force");

    // The distance is measured from the crater's centre. Radius 20 clears falling blocks within 40
    // blocks, and items and experience orbs within (20 + 4) * 1.5 = 36.
    const std::string around = ",x=" + sx + ",y=" + std::to_string(gy) + ",z=" + sz + ",distance=..";
    const std::string loose = text::rounded(r2 * 1.5);
    e.post.push_back(ex + " kill @e[type=minecraft:falling_block" + around + std::to_string(radius * 2) +
                     "]");
    e.post.push_back(ex + " kill @e[type=minecraft:item" + around + loose + "]");
    e.post.push_back(ex + " kill @e[type=minecraft:experience_orb" + around + loose + "]");
    return e;
}

// --- the nuke object ------------------------------------------------------------------------------

Nuke::Nuke(Minecraft& mc_, const fs::path& state_dir, Clock& clock)
    : mc(mc_), state_file(state_dir / "nuke_restore.json"), clock_(clock) {}

fs::path Nuke::feedback_file() const { return state_file.parent_path() / "nuke_feedback.json"; }

bool Nuke::needs_recovery() const {
    std::error_code ec;
    // Either file alone is enough. With an error code exists does not throw, and a path that
    // cannot be checked counts as absent.
    return fs::exists(state_file, ec) || fs::exists(feedback_file(), ec);
}

void Nuke::_save_restore(const Json& data) {
    fs::create_directories(state_file.parent_path());
    write_atomic(state_file, dump_line(data));
}

void Nuke::_clear_restore() {
    std::error_code ec;
    // A file that is already gone is no error, and a failed removal is passed over silently.
    fs::remove(state_file, ec);
}

void Nuke::_set_aside_damaged(const std::string& damage, const std::string& player) {
    // Nothing in the file can be trusted, so nothing is given back; the streamer may still sit in
    // spectator mode and is told how to get out of it.
    const std::string way_back =
        "If " + player + " is still in spectator mode, type \"gamemode survival " + player +
        "\" (or their own game mode) in the server console to get back into the game";
    try {
        const fs::path copy = move_aside(state_file, "corrupt");
        logger.error("Nuke: could not read the restore file %s (%s); kept it as %s. %s", state_file.string(),
                     damage, copy.string(), way_back);
    } catch (const std::exception& e) {
        // Left in place it would be read, and reported, at every pass of the connection loop.
        _clear_restore();
        logger.error(
            "Nuke: could not read the restore file %s (%s) nor keep a copy of it (%s); it was removed. %s",
            state_file.string(), damage, std::string(e.what()), way_back);
    }
}

Awaitable<void> Nuke::recover(std::optional<std::string> player) {
    // Recovery kills everything that carries TAG, which includes the bomb of a show in progress,
    // so it steps back while one runs. It also tries the lock instead of waiting for it: a second
    // call during a recovery returns at once. The guard lives in this coroutine's frame and is
    // held until recover_body has ended.
    if (running) co_return;
    std::optional<AsyncLock::Guard> held = guard_.try_lock();
    if (!held) co_return;
    co_await recover_body(std::move(player));
}

Awaitable<void> Nuke::recover_body(std::optional<std::string> player) {
    co_await mc.cmd("kill @e[tag=" + std::string(TAG) + "]");
    // The feedback rules belong to the worlds and need no player, so they are set back before the
    // check for one.
    co_await _feedback_restore();
    std::error_code ec;
    if (!fs::exists(state_file, ec) || !player || player->empty()) co_return;

    // Everything read back goes into commands: only a dimension id, a game mode name and three
    // finite numbers get through. A file that fails the basic checks is as good as unreadable.
    Json data;
    // Stays empty while the file passes; any text in it sends the file to _set_aside_damaged.
    std::string damage;
    try {
        data = parse_json(read_own_text(state_file, TEXT_FILE_MB));  // never through a link
        if (!data.is_object())
            damage = "the file does not hold a JSON object";
        else if (!is_gamemode(json_member(data, "gamemode")))
            damage = "its \"gamemode\" is not a game mode";
    } catch (const std::exception& e) {
        damage = e.what();
    }
    if (!damage.empty()) {
        _set_aside_damaged(damage, *player);
        co_return;
    }
    const Json& saved_player = json_member(data, "player");
    const std::string name = saved_player.is_string() ? saved_player.get<std::string>() : std::string();
    // The file belongs to another player and stays until that one is recovered. Names are compared
    // without regard to case.
    if (py_lower(name) != py_lower(*player)) co_return;

    const auto st = co_await mc.player_state(*player);
    // Without a known state there is nothing to compare with, so the file stays for a later pass.
    if (!st) co_return;
    const std::string mode = data["gamemode"].get<std::string>();
    // Only a player still in spectator mode is touched. One who has since changed to creative,
    // say, keeps that mode and place, and the file is simply dropped.
    if (st->gamemode == "spectator" && mode != "spectator") {
        const Json& dim = json_member(data, "dim");
        const auto pos = saved_pos(json_member(data, "pos"));
        if (dim.is_string() && minecraft::is_dimension_id(dim.get<std::string>()) && pos) {
            // Teleport first, then the mode: a player put into survival at the camera's place
            // could fall or suffocate there.
            co_await mc.cmd("execute in " + dim.get<std::string>() + " run tp " + *player + " " +
                            text::fixed((*pos)[0], 3) + " " + text::fixed((*pos)[1], 3) + " " +
                            text::fixed((*pos)[2], 3));
            co_await _gamemode(*player, mode);
            logger.warning("Nuke was interrupted earlier: gave %s back game mode %s and their position",
                           *player, mode);
        } else {
            co_await _gamemode(*player, mode);
            logger.warning("Nuke: the saved position of %s was unusable; gave back game mode %s only",
                           *player, mode);
        }
    }
    // Reached only when no command above threw; an exception leaves the file in place for another
    // try.
    _clear_restore();
}

Awaitable<void> Nuke::_gamemode(std::string player, std::string mode) {
    // The built-in worlds come first, then the dimensions mc reports that are not among them, so
    // no world is asked twice.
    std::vector<std::string> worlds;
    for (std::string_view w : WORLDS) worlds.emplace_back(w);
    for (const std::string& w : mc.dims())
        if (std::find(worlds.begin(), worlds.end(), w) == worlds.end()) worlds.push_back(w);

    Json before = Json::object();
    for (const std::string& w : worlds) {
        const std::string reply = co_await mc.cmd("execute in " + w + " run gamerule send_command_feedback");
        // A reply that ends in "set to: true" stores "true" for the world. A world that answers
        // otherwise is not recorded, and so its rule is neither switched off nor restored.
        if (!text::contains(reply, "set to:")) continue;
        before[w] = py_strip(std::string_view(reply).substr(reply.rfind(':') + 1));
    }
    // On disk before the first switch-off: a crash from here on leaves the file to set them back.
    fs::create_directories(state_file.parent_path());
    write_atomic(feedback_file(), dump_line(before));

    // A coroutine cannot co_await inside a catch handler. The exception is kept, the feedback
    // rules are set back, and only then does it go on to the caller.
    std::exception_ptr failed;
    try {
        for (const auto& [w, value] : before.items())
            co_await mc.cmd("execute in " + w + " run gamerule send_command_feedback false");
        co_await mc.cmd("gamemode " + mode + " " + player);
    } catch (...) {
        failed = std::current_exception();
    }
    co_await _feedback_restore();
    if (failed) std::rethrow_exception(failed);
}

Awaitable<void> Nuke::_feedback_restore() {
    const fs::path file = feedback_file();
    std::error_code ec;
    if (!fs::exists(file, ec)) co_return;
    Json values;
    try {
        values = parse_json(read_own_text(file, TEXT_FILE_MB));
    } catch (const std::exception&) {
        values = Json();
    }
    // An unreadable file no longer tells which worlds were switched off, so the built-in ones all
    // get "true", the game's default.
    if (!values.is_object()) {
        values = Json::object();
        for (std::string_view w : WORLDS) values[std::string(w)] = "true";
    }
    for (const auto& [world, value] : values.items()) {
        // A damaged entry is skipped, once: the file goes after this pass whatever it held.
        if (!minecraft::is_dimension_id(world) || world.size() > MAX_WORLD_ID) {
            logger.warning("Nuke: skipped a damaged world name in %s: %s (%d characters)", file.string(),
                           first_chars(world, 60), static_cast<long long>(world.size()));
            continue;
        }
        if (!value.is_string()) continue;
        const std::string v = value.get<std::string>();
        // The value goes into a command as it is, so nothing but these two words gets through.
        if (v != "true" && v != "false") continue;
        co_await mc.cmd("execute in " + world + " run gamerule send_command_feedback " + v);
    }
    // If a command above throws, the file stays and the next pass sets every rule again, which
    // does no harm when done twice.
    fs::remove(file, ec);
}

// --- crater ---------------------------------------------------------------------------------------

Shape Nuke::_shape(std::string_view dim, int cy, int radius, int y_lo, int reach) const {
    // In the End the crater goes down at least to y_lo and spares the END_PORTAL box: cy 64, y_lo
    // 0 and radius 20 give depth 64. Elsewhere a positive reach deepens the default to reach + 3,
    // but asks for no more than 64: reach 10 asks for 13, reach 80 for 64.
    if (mc.dim_kind(dim) == "end") return {std::max(radius, cy - y_lo), END_PORTAL};
    int depth = default_depth(radius, depth_factor.value_or(0.55));
    if (reach > 0) depth = std::max(depth, std::min(64, reach + 3));
    return {depth, std::nullopt};
}

Awaitable<int> Nuke::_carve(std::string dim, int cx, int cy, int cz, int radius, int y_lo, int y_hi,
                            int reach) {
    const Shape shape = _shape(dim, cy, radius, y_lo, reach);
    const std::vector<Box> boxes = crater_fills(cx, cy, cz, radius, y_lo, y_hi, shape.depth, shape.protect);
    long long burst = 0;
    int unloaded = 0;
    for (const Box& b : boxes) {
        burst += b.blocks();
        // The pause comes before the box that passes the limit. With boxes of 30000 blocks the
        // second brings the count to exactly 60000 and goes out at once; the third would make
        // 90000 and waits.
        if (burst > CARVE_BURST_BLOCKS) {
            burst = 0;
            co_await clock_.sleep(CARVE_PAUSE_S);
        }
        // strict places the air without block updates, so sand or water beside a box is not set
        // moving by it.
        const std::string reply = co_await mc.cmd("execute in " + dim + " run fill " + std::to_string(b.x1) +
                                                  " " + std::to_string(b.y1) + " " + std::to_string(b.z1) +
                                                  " " + std::to_string(b.x2) + " " + std::to_string(b.y2) +
                                                  " " + std::to_string(b.z2) + " minecraft:air strict");
        if (text::contains(reply, "not loaded")) ++unloaded;
    }
    if (unloaded)
        logger.warning("Nuke: %d crater part(s) were in unloaded chunks and were skipped", unloaded);
    // The number of boxes sent, those skipped in unloaded chunks included.
    co_return static_cast<int>(boxes.size());
}

// --- probes, preparation, tracking ----------------------------------------------------------------

Awaitable<std::optional<int>> Nuke::_heightmap(std::string dim, double x, double z) {
    // The server is asked for the terrain height by way of an entity: a marker is summoned on top
    // of the column, its y is read, and it is killed whatever the reply was. It also carries TAG,
    // so recovery removes one that a crash left behind.
    const std::string probe(PROBE_TAG);
    co_await mc.cmd("execute in " + dim + " positioned " + text::shortest(x) + " 0 " + text::shortest(z) +
                    " positioned over motion_blocking_no_leaves run summon minecraft:marker ~ ~ ~ {Tags:[\"" +
                    std::string(TAG) + "\",\"" + probe + "\"]}");
    const std::string reply = co_await mc.cmd("data get entity @e[tag=" + probe + ",limit=1] Pos[1]");
    co_await mc.cmd("kill @e[tag=" + probe + "]");
    const std::size_t colon = reply.rfind(':');
    if (colon == std::string::npos) co_return std::nullopt;
    // A reply ending in "data: 71.0d" leaves "71.0d" here; the type letter is cut off and 71 is
    // returned. The whole rest must parse as one finite number, or the result is empty.
    std::string rest = py_strip(std::string_view(reply).substr(colon + 1));
    while (!rest.empty() && rest.back() == 'd') rest.pop_back();
    double v = 0.0;
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), v);
    if (rest.empty() || ec != std::errc() || end != rest.data() + rest.size() || !std::isfinite(v))
        co_return std::nullopt;
    co_return static_cast<int>(std::trunc(v));
}

Awaitable<std::optional<int>> Nuke::_surface(std::string dim, double x, double z) {
    co_return co_await _heightmap(std::move(dim), x, z);
}

Awaitable<int> Nuke::_ground_below(std::string dim, double x, int y, double z, int y_lo) {
    const std::optional<int> g = co_await _heightmap(std::move(dim), x, z);
    // y stands in when there is no usable height: the probe failed, the column is empty down to
    // y_lo, or its top lies above y, as under a roof. With y 64, a height of 61 is taken and one
    // of 70 is not.
    if (!g || *g <= y_lo || *g > y) co_return y;
    co_return *g;
}

Awaitable<std::optional<std::string>> Nuke::_prepare(std::string uid, std::string dim, int cx, int cy, int cz,
                                                     int radius, int y_lo, int y_hi, int reach) {
    // The same _shape as in _carve, so the plugin and the /fill way work from one depth and one
    // protected box. The box adds four arguments, both x before both z, only when there is one.
    const Shape shape = _shape(dim, cy, radius, y_lo, reach);
    std::string tail;
    if (shape.protect)
        tail = " " + std::to_string(shape.protect->x1) + " " + std::to_string(shape.protect->x2) + " " +
               std::to_string(shape.protect->z1) + " " + std::to_string(shape.protect->z2);
    const std::string reply = co_await mc.cmd(
        "ttnuke prepare " + uid + " " + dim + " " + std::to_string(cx) + " " + std::to_string(cy) + " " +
        std::to_string(cz) + " " + std::to_string(radius) + " " + std::to_string(shape.depth) + " " +
        std::to_string(radius) + " " + std::to_string(y_lo) + " " + std::to_string(y_hi) + tail);
    // The plugin's whole reply means it is ready. Any other reply gives an empty result, with the
    // warning logged only the first time for this object.
    if (reply.starts_with("PREPARED")) co_return reply;
    if (!_old_plugin_logged.value_or(false)) {
        _old_plugin_logged = true;
        // No restart can activate a plugin whose file is not there: the line says where it goes.
        const auto missing = server_proc::plugin_file_missing();
        logger.warning(
            "Nuke: Felnor plugin 1.2 not active on the server yet (%s); the crater is carved with /fill "
            "(slower, forms row by row)%s",
            first_chars(py_strip(reply), 80), missing ? "; " + *missing : std::string());
    }
    co_return std::nullopt;
}

Awaitable<std::string> Nuke::_wait_tracked(std::string player, std::string tag, double timeout) {
    const double start = clock_.monotonic();
    std::string reply;
    // The last reply is returned however the loop ends, so the caller has to read from it whether
    // tracking finished. With a timeout of 0 no command is sent and the result is empty.
    while (clock_.monotonic() - start < timeout) {
        reply = co_await mc.cmd("ttnuke tracked " + player + " " + tag);
        // "TRACKED <done>/<all>" at the start of the reply, scanned by hand (see util/scan.hpp).
        static constexpr std::string_view HEAD = "TRACKED ";
        // Any reply of another form ends the wait at once, since asking again is of use only while
        // a count comes back.
        if (!reply.starts_with(HEAD)) break;
        const std::string_view r(reply);
        const std::size_t done_end = scan::run_end(r, HEAD.size(), scan::digit);
        if (done_end == HEAD.size() || done_end >= r.size() || r[done_end] != '/') break;
        const std::size_t all_end = scan::run_end(r, done_end + 1, scan::digit);
        if (all_end == done_end + 1) break;
        const std::string_view done = r.substr(HEAD.size(), done_end - HEAD.size());
        const std::string_view all = r.substr(done_end + 1, all_end - done_end - 1);
        // "TRACKED 12/12" ends the wait and "TRACKED 3/12" polls again. "0/0" also polls again,
        // because nothing is there to be tracked yet.
        if (done == all && all != "0") break;
        co_await clock_.sleep(TRACK_POLL_S);
    }
    co_return py_strip(reply);
}

Awaitable<Side> Nuke::_camera_side(std::string dim, double gx, int gy, double gz, double top, double cd) {
    // A place counts as free when three blocks in its column are air, one block farther out than
    // the camera will stand. For gy 64 these are y 69, 70 and 80, the last held down to `top`.
    const std::string y1 = std::to_string(gy + 5), y2 = std::to_string(gy + 6);
    const std::string y3 = text::rounded(std::min(static_cast<double>(gy + 16), top));
    // All sides are tried at one distance before the next distance, so the wanted distance
    // outweighs the side. The first free place wins.
    for (double d : camera_distances(cd)) {
        for (const auto& s : CAMERA_SIDES) {
            const std::string x = text::rounded(gx + s[0] * (d + 1));
            const std::string z = text::rounded(gz + s[1] * (d + 1));
            const std::string reply = co_await mc.cmd("execute in " + dim + " if block " + x + " " + y1 +
                                                      " " + z + " air if block " + x + " " + y2 + " " + z +
                                                      " air if block " + x + " " + y3 + " " + z + " air");
            if (text::contains(reply, "passed")) co_return Side{{s[0], s[1]}, d, true};
        }
    }
    // No place was free: the +x side at the wanted distance, with false to tell the caller that it
    // is not clear.
    co_return Side{{1.0, 0.0}, cd, false};
}

}  // namespace ostrel::nuke
