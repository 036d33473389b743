/*
 * Answers the "ttnuke" subcommands from counters and maps in the world's nuke state, without
 * carving a single block. A crater is first prepared, which computes and stores its block count
 * under a uid; boom or detonate then needs that entry, and status polls play out the carving.
 * Commands queued under the uid run around the finish in boom, while detonate leaves them alone.
 * Progress moves per poll, not with time, so a test gets the same replies on each run.
 */
#include "ostrel/sim/mock_nuke.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "ostrel/sim/mock_game.hpp"

namespace ostrel::mock_nuke {

namespace {

// The whole word must be a finite number: "1.5x" fails on the end pointer, and "inf" and "nan",
// which from_chars accepts, fail on isfinite.
std::optional<double> number(const std::string& s) {
    double v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// "12.5" is refused because parsing stops at the dot, and a value beyond the range of int is
// refused through ec.
std::optional<int> whole(const std::string& s) {
    int v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// The command text after its first `n` words (runs of spaces between words).
std::string after_words(const std::string& s, std::size_t n) {
    std::size_t i = 0;
    for (std::size_t k = 0; k < n; ++k) {
        while (i < s.size() && s[i] == ' ') ++i;
        while (i < s.size() && s[i] != ' ') ++i;
    }
    while (i < s.size() && s[i] == ' ') ++i;
    // Spacing inside the rest is kept, which rejoining split words would lose. With fewer than n
    // words, i ends at the string's size and the result is empty.
    return s.substr(i);
}

// Blocks of the half ellipsoids: `depth` below, `up` above ground zero, radius `radius`, within
// y_lo..y_hi, the protected columns left out.
long crater_blocks(int cx, int cy, int cz, int radius, int depth, int up, int y_lo, int y_hi,
                   const std::optional<std::array<int, 4>>& keep) {
    // Needs depth and up of at least 1, as both are divisors; prepare raises smaller values. With
    // radius 2, depth 1 and up 1 and no limits in the way, the middle layer has 13 blocks and the
    // layers above and below have 1 each, 15 in all.
    long n = 0;
    for (int dy = -depth; dy <= up; ++dy) {
        const int y = cy + dy;
        if (y < y_lo || y > y_hi) continue;
        // k is the layer's share of the full height or depth, and the layer's radius shrinks with
        // it: at radius 5 and depth 5, dy -3 gives k -0.6 and r 4.
        const double k = dy < 0 ? static_cast<double>(dy) / depth : static_cast<double>(dy) / up;
        const double r = radius * std::sqrt(std::max(0.0, 1 - k * k));
        for (int dx = -radius; dx <= radius; ++dx)
            for (int dz = -radius; dz <= radius; ++dz) {
                if (dx * dx + dz * dz > r * r) continue;
                const int x = cx + dx, z = cz + dz;
                // The box is inclusive at both ends and expects the lower bound first; with x1
                // above x2 no column matches and nothing is protected.
                if (keep && x >= (*keep)[0] && x <= (*keep)[1] && z >= (*keep)[2] && z <= (*keep)[3])
                    continue;
                ++n;
            }
    }
    return n;
}

// ttnuke prepare <uid> <dim> <cx> <cy> <cz> <radius> <depth> <up> <y_lo> <y_hi> [x1 x2 z1 z2]
std::string prepare(const std::string& command, MockWorldState& w) {
    const auto a = mock_game::command_words(command);
    // 12 words means no protected box, 16 means one; the four box numbers come all together or not
    // at all.
    if (a.size() != 12 && a.size() != 16)
        return "ERR usage: ttnuke prepare <uid> <dim> <x> <y> <z> <radius> ...";
    std::vector<int> v;
    // The numbers start at word 4, so v[0] to v[2] are the centre, v[3] to v[5] radius, depth and
    // up, v[6] and v[7] the height limits, and v[8] on the box.
    for (std::size_t i = 4; i < a.size(); ++i) {
        const auto n = whole(a[i]);
        if (!n) return "ERR not a number: " + a[i];
        v.push_back(*n);
    }
    std::optional<std::array<int, 4>> keep;
    if (a.size() == 16) keep = std::array<int, 4>{v[8], v[9], v[10], v[11]};
    const long blocks =
        crater_blocks(v[0], v[1], v[2], v[3], std::max(1, v[4]), std::max(1, v[5]), v[6], v[7], keep);
    // Preparing the same uid again replaces its entry.
    w.nuke.prepared[a[2]] = {a[3], blocks};
    return "PREPARED " + a[2] + " blocks=" + std::to_string(blocks);
}

// ttnuke tracked <player> <tag>
std::string tracked(const std::string& command, MockWorldState& w) {
    const auto a = mock_game::command_words(command);
    if (a.size() != 4) return "ERR usage: ttnuke tracked <player> <tag>";
    if (!w.find_player(a[2])) return "ERR player " + a[2] + " is not online";
    const long total = static_cast<long>(w.entities_with_tag(a[3]).size());
    int& seen = w.nuke.tracked[a[3]];
    // Each poll adds one step to the tag's counter, and the reply is capped at the number of
    // tagged entities. With a step of 2 and 5 entities the replies are 2/5, 4/5, 5/5.
    seen += w.nuke.tracked_step;
    return "TRACKED " + std::to_string(std::min<long>(seen, total)) + "/" + std::to_string(total);
}

std::string preload(const std::string& command, MockWorldState& w) {
    // Stores the text after "ttnuke preload" as it was sent, without checking it.
    w.nuke.preloads.push_back(after_words(command, 2));
    return "PRELOADED";
}

// ttnuke queue <uid> <pre|post> <command...>
std::string queue(const std::string& command, MockWorldState& w) {
    const auto a = mock_game::command_words(command);
    // At least five words, so that a command is really there to hold.
    if (a.size() < 5 || (a[3] != "pre" && a[3] != "post"))
        return "ERR usage: ttnuke queue <uid> <pre|post> <command>";
    auto& held = w.nuke.queued[a[2]];
    held.emplace_back(a[3], after_words(command, 4));
    // The count covers both stages of this uid.
    return "QUEUED " + std::to_string(held.size());
}

// ttnuke start <player> <camera tag>
std::string start(const std::string& command, MockWorldState& w) {
    const auto a = mock_game::command_words(command);
    if (a.size() != 4) return "ERR usage: ttnuke start <player> <camera tag>";
    MockPlayer* p = w.find_player(a[2]);
    if (!p) return "ERR player " + a[2] + " is not online";
    if (w.entities_with_tag(a[3]).empty()) return "ERR no camera " + a[3];
    // Changed only after both checks, so a refused start leaves the player's mode as it was.
    p->game_mode = "spectator";
    return "STARTED " + a[2] + " " + a[3];
}

// The finish: the player at the hold point with their own game mode, then dead. `a` from `at` on
// holds: player mode x y z yaw pitch.
std::string finish_player(const std::vector<std::string>& a, std::size_t at, MockWorldState& w) {
    // `at` is 4 for boom and 2 for finish, giving 11 and 9 words. Yaw and pitch must be present
    // but are not read.
    if (a.size() != at + 7) return "ERR usage: <player> <gamemode> <x> <y> <z> <yaw> <pitch>";
    MockPlayer* p = w.find_player(a[at]);
    if (!p) return "No player was found";
    const auto x = number(a[at + 2]), y = number(a[at + 3]), z = number(a[at + 4]);
    if (!x || !y || !z) return "ERR bad position";
    // All three coordinates are parsed before anything changes, and the player is moved before the
    // kill so that the death happens at the hold point.
    p->pos = {*x, *y, *z};
    p->game_mode = a[at + 1];
    w.kill_player(*p);
    return "Killed " + p->name;
}

// The carve status of a prepared crater right after the detonation.
std::string carve_start(const std::string& uid, MockWorldState& w) {
    // Callers must have checked that uid is prepared, as the iterator is used without a test. With
    // carving_polls at 0 the crater is done at once; otherwise the countdown for status starts
    // here.
    const auto it = w.nuke.prepared.find(uid);
    if (w.nuke.carving_polls > 0) {
        w.nuke.carving[uid] = w.nuke.carving_polls;
        return "CARVING " + uid + " 0/" + std::to_string(it->second.blocks);
    }
    return "DONE " + std::to_string(it->second.blocks);
}

void run_held(const std::string& uid, const std::string& stage, MockWorldState& w) {
    // Runs the commands of one stage in the order they were queued and drops their replies.
    for (const auto& [s, c] : w.nuke.queued[uid])
        if (s == stage) mock_game::run_command(w, c);
}

// ttnuke boom <uid> <budget_ms> <player> <gamemode> <x> <y> <z> <yaw> <pitch>
std::string boom(const std::string& command, MockWorldState& w) {
    const auto a = mock_game::command_words(command);
    if (a.size() != 11) return "ERR usage: ttnuke boom <uid> <budget_ms> <finish>";
    if (!w.nuke.prepared.count(a[2])) return "ERR no crater prepared for " + a[2];
    // The order matters: "pre" commands see the player still alive, "post" commands run after the
    // kill. A finish that fails doesn't stop the "post" stage; its error only shows up after the
    // bar in the reply.
    run_held(a[2], "pre", w);
    const std::string status = carve_start(a[2], w);
    const std::string death = finish_player(a, 4, w);
    run_held(a[2], "post", w);
    // Held commands are used up here, so a second boom with this uid doesn't run them again.
    w.nuke.queued.erase(a[2]);
    return "BOOM " + status + " | " + death;
}

// ttnuke detonate <uid> <budget_ms>
std::string detonate(const std::string& command, MockWorldState& w) {
    const auto a = mock_game::command_words(command);
    if (a.size() != 4) return "ERR usage: ttnuke detonate <uid> <budget_ms>";
    if (!w.nuke.prepared.count(a[2])) return "ERR no crater prepared for " + a[2];
    return carve_start(a[2], w);
}

// ttnuke status <uid>
std::string status(const std::string& command, MockWorldState& w) {
    const auto a = mock_game::command_words(command);
    if (a.size() != 3) return "ERR usage: ttnuke status <uid>";
    const auto it = w.nuke.prepared.find(a[2]);
    if (it == w.nuke.prepared.end()) return "ERR no crater prepared for " + a[2];
    int& left = w.nuke.carving[a[2]];
    const long total = it->second.blocks;
    if (left > 0) {
        --left;
        const int done_polls = w.nuke.carving_polls - left;
        // Dividing by one more than the poll count keeps the progress short of the total while
        // carving. With 3 polls and 100 blocks the replies are 25, 50 and 75, and the fourth poll
        // says DONE.
        return "CARVING " + a[2] + " " + std::to_string(total * done_polls / (w.nuke.carving_polls + 1)) +
               "/" + std::to_string(total);
    }
    return "DONE " + a[2] + " " + std::to_string(total) + " blocks";
}

// ttnuke finish <player> <gamemode> <x> <y> <z> <yaw> <pitch>
std::string finish(const std::string& command, MockWorldState& w) {
    const auto a = mock_game::command_words(command);
    const std::string death = finish_player(a, 2, w);
    // Success is told by the "Killed" prefix of finish_player's reply, so the two texts must
    // change together. That prefix also proves there were enough words for a[2].
    if (!death.starts_with("Killed")) return "ERR " + death;
    return "FINISHED " + a[2] + " dead=true";
}

std::string idle(const std::string&, MockWorldState& w) {
    ++w.nuke.idles;
    // Drops the held commands of every uid, while prepared craters and running countdowns stay.
    w.nuke.queued.clear();
    return "IDLE";
}

}  // namespace

// No version is passed, so each subcommand takes its own from plugin_since; a new one has to be
// known there too.
void install_nuke_handlers(MockPaperServer& server) {
    mock_game::on_plugin_command(server, "ttnuke prepare", prepare);
    mock_game::on_plugin_command(server, "ttnuke tracked", tracked);
    mock_game::on_plugin_command(server, "ttnuke preload", preload);
    mock_game::on_plugin_command(server, "ttnuke queue", queue);
    mock_game::on_plugin_command(server, "ttnuke start", start);
    mock_game::on_plugin_command(server, "ttnuke boom", boom);
    mock_game::on_plugin_command(server, "ttnuke detonate", detonate);
    mock_game::on_plugin_command(server, "ttnuke status", status);
    mock_game::on_plugin_command(server, "ttnuke finish", finish);
    mock_game::on_plugin_command(server, "ttnuke idle", idle);
}

}  // namespace ostrel::mock_nuke
