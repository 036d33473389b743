/*
 * Plays the plugin's block replacement jobs and black holes as counters in
 * MockWorldState::replace, without touching any blocks. A replace command works out an area and a
 * block count and opens a job; each rjob query then moves that job forward, and rcancel or a newer
 * replace stops it. Black holes work the same way, one record per world, with bhstatus as the
 * query that drives them. Time plays no part, so progress depends on how often the caller asks.
 * The handlers keep no state of their own and act on the world passed to them.
 */
#include "ostrel/sim/mock_replace.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <map>
#include <optional>
#include <variant>

#include "ostrel/replace/vocabulary.hpp"
#include "ostrel/sim/mock_game.hpp"

namespace ostrel::mock_replace {

namespace {

constexpr std::size_t PAGE = 100;

std::string arg(const std::vector<std::string>& words, std::size_t i) {
    return i < words.size() ? words[i] : "";
}

// key=value words of a command; later keys win.
std::map<std::string, std::string> options(const std::vector<std::string>& words) {
    std::map<std::string, std::string> out;
    for (const auto& w : words) {
        // Splits at the first '=', so "a=b=c" gives a -> "b=c"; a word that starts with '=' has no
        // key and is skipped.
        if (auto eq = w.find('='); eq != std::string::npos && eq > 0) out[w.substr(0, eq)] = w.substr(eq + 1);
    }
    return out;
}

std::optional<long> whole(const std::string& s) {
    long v = 0;
    // The whole text must be consumed: "16x", an empty string and a number too large for long all
    // give nullopt. A minus sign is accepted, so callers check the range themselves.
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

const std::vector<std::string>& materials(const MockWorldState& w) {
    // An empty list in the world means the defaults. Both branches are references, so nothing is
    // copied and the result follows later changes to the world's list.
    return w.replace.materials.empty() ? default_materials() : w.replace.materials;
}

bool premium_block(std::string_view id) { return replace::is_premium_id(id); }

std::string y_range(std::string_view world) {
    // Goes by the suffix, so the nether and end of any world group match, not just those of
    // "world".
    if (world.ends_with("_nether") || world.ends_with("_the_end")) return "0..255";
    return "-64..319";
}

// The player the command names, or the plugin's refusal.
std::variant<MockPlayer*, std::string> target(MockWorldState& w, const std::string& name) {
    // The result holds either the player or the finished refusal text, which callers return
    // unchanged.
    MockPlayer* p = w.find_player(name);
    if (!p) return "ERR player " + name + " is not online";
    if (p->health <= 0) return "ERR player " + name + " is dead";
    return p;
}

std::string rmaterials(const std::string& cmd, MockWorldState& w) {
    const auto page = whole(arg(mock_game::command_words(cmd), 2));
    const auto& list = materials(w);
    // Rounds up: 250 materials make 3 pages. An empty list still counts as one page.
    const std::size_t pages = std::max<std::size_t>(1, (list.size() + PAGE - 1) / PAGE);
    if (!page || *page < 0) return "ERR usage: ttblocks rmaterials <page>";
    std::string out = "RMATERIALS page=" + std::to_string(*page) + " pages=" + std::to_string(pages) +
                      " total=" + std::to_string(list.size()) + " ";
    // Negative pages are already refused, so the cast cannot wrap. Page 2 of 250 materials covers
    // indexes 200 to 249; a page past the end answers with its header and no names.
    const std::size_t from = static_cast<std::size_t>(*page) * PAGE;
    for (std::size_t i = from; i < list.size() && i < from + PAGE; ++i) {
        if (i > from) out += ',';
        out += list[i];
    }
    return out;
}

std::string replace(const std::string& cmd, MockWorldState& w) {
    const auto words = mock_game::command_words(cmd);
    const std::string who = arg(words, 2);
    const std::string block = arg(words, 3);
    auto opts = options(words);
    auto player = target(w, who);
    if (auto* refusal = std::get_if<std::string>(&player)) return *refusal;
    const MockPlayer& p = *std::get<MockPlayer*>(player);
    const bool premium = opts["premium"] == "1";
    // Comes before the list lookup, so a premium block without premium=1 is refused whether or not
    // the world lists it.
    if (premium_block(block) && !premium) return "ERR not_allowed " + block;
    const auto& list = materials(w);
    if (std::find(list.begin(), list.end(), block) == list.end())
        return "ERR not_allowed unknown block " + block;
    // A missing or unreadable size falls back to 16, while an explicit 0 or negative one is
    // refused below. Later divisions rely on it being positive.
    const long size = whole(opts["size"]).value_or(16);
    if (size <= 0) return "ERR usage: size must be positive";
    // floor rather than a plain cast, which rounds toward zero: x = -0.5 lies in block -1, not 0.
    const int bx = static_cast<int>(std::floor(p.pos.x));
    const int bz = static_cast<int>(std::floor(p.pos.z));
    // With grid=0 the area is centred on the player: b = 5 and size 16 start at -3. Otherwise it
    // snaps down to a multiple of size: 37 gives 32 and -5 gives -16, where integer division would
    // have given 0.
    auto corner = [&](int b) {
        if (opts["grid"] == "0") return b - static_cast<int>(size / 2);
        return static_cast<int>(std::floor(static_cast<double>(b) / static_cast<double>(size)) *
                                static_cast<double>(size));
    };
    const std::string world = world_of(p.dimension);
    const std::string area = std::to_string(corner(bx)) + "," + std::to_string(corner(bz));
    const std::string tail =
        " area=" + area + " size=" + std::to_string(size) + " world=" + world + " y=" + y_range(world);
    auto& r = w.replace;
    // The handlers here never erase a job, so the count plus one is a new id.
    const long id = static_cast<long>(r.jobs.size()) + 1;
    // Matches on the same world, corner and size only; an overlapping area with another corner or
    // size counts as unpaid.
    const std::string paid_key = world + " " + area + " " + std::to_string(size);
    if (auto it = r.paid.find(paid_key); it != r.paid.end() && !premium) {
        // An ordinary replace on a paid area is logged as a job that is already done with nothing
        // found. It returns before the superseding step, so a running job carries on.
        r.jobs[id] = {id, world, block, 0, 0, "done", r.job_ms};
        return "REPLACE state=done id=" + std::to_string(id) +
               " found=0 done=0 locked=" + std::to_string(it->second) + tail + " superseded=-";
    }
    std::string superseded = "-";
    // At most one job runs at a time. The old one keeps the count it had reached, and rjob stops
    // advancing it because its state is no longer "running".
    if (r.running_job != 0) {
        r.jobs[r.running_job].state = "superseded";
        superseded = std::to_string(r.running_job);
    }
    const long found = size * size * r.column_height;
    r.jobs[id] = {id, world, block, found, 0, "running", 0};
    r.running_job = id;
    if (premium) r.paid[paid_key] = found;
    return "REPLACE state=running id=" + std::to_string(id) + " found=" + std::to_string(found) + " done=0" +
           tail + " superseded=" + superseded;
}

std::string rjob(const std::string& cmd, MockWorldState& w) {
    const std::string raw = arg(mock_game::command_words(cmd), 2);
    auto& r = w.replace;
    const auto id = whole(raw);
    // An unreadable id is treated like an unknown one, and the reply repeats the word as it was
    // sent.
    auto it = id ? r.jobs.find(*id) : r.jobs.end();
    if (it == r.jobs.end()) return "RJOB unknown " + raw;
    auto& job = it->second;
    if (job.state == "running") {
        // Each query is one step, capped at the total: with found = 1000 and rjob_step = 400 the
        // replies show 400, 800 and then 1000 with state done.
        job.set = std::min(job.found, job.set + r.rjob_step);
        if (job.set >= job.found) {
            job.state = "done";
            job.ms = r.job_ms;
            if (r.running_job == job.id) r.running_job = 0;
        }
    }
    std::string out = "RJOB id=" + std::to_string(job.id) + " state=" + job.state +
                      " set=" + std::to_string(job.set) + " total=" + std::to_string(job.found);
    if (job.state == "done") out += " ms=" + std::to_string(job.ms);
    return out;
}

std::string rcancel(const std::string&, MockWorldState& w) {
    auto& r = w.replace;
    // A second cancel finds no running job and answers none. The cancelled job stays in the map,
    // so rjob can still report how far it got.
    if (r.running_job == 0) return "RCANCEL none";
    const long id = r.running_job;
    r.jobs[id].state = "cancelled";
    r.running_job = 0;
    return "RCANCEL ok id=" + std::to_string(id);
}

// Shared by bhlock and bhrelease. Both may be repeated, and releasing a player who was not held
// still answers ok; the player has to be online but may be dead.
std::string hold(const std::string& cmd, MockWorldState& w, bool lock) {
    const std::string who = arg(mock_game::command_words(cmd), 2);
    if (!w.find_player(who)) return "ERR player " + who + " is not online";
    if (lock) {
        w.replace.held_players.insert(who);
        return "BHLOCK ok player=" + who;
    }
    w.replace.held_players.erase(who);
    return "BHRELEASE ok player=" + who;
}

std::string blackhole(const std::string& cmd, MockWorldState& w) {
    const auto words = mock_game::command_words(cmd);
    const std::string who = arg(words, 2);
    auto player = target(w, who);
    if (auto* refusal = std::get_if<std::string>(&player)) return *refusal;
    const std::string world = world_of(std::get<MockPlayer*>(player)->dimension);
    auto& r = w.replace;
    // Tested first, so a consumed world refuses a new black hole whatever its last record says.
    if (r.consumed.contains(world)) return "BLACKHOLE consumed world=" + world;
    // The limit is per world; holes in different worlds can run side by side.
    if (auto it = r.black_holes.find(world); it != r.black_holes.end() && it->second.state != "done") {
        return "BLACKHOLE busy id=" + std::to_string(it->second.id);
    }
    const int radius = static_cast<int>(whole(options(words)["radius"]).value_or(64));
    const long id = r.next_black_hole++;
    r.black_holes[world] = {id, radius, "forming", 0, 0};
    return "BLACKHOLE started id=" + std::to_string(id) + " world=" + world +
           " radius=" + std::to_string(radius) + " chunks=" + std::to_string(r.black_hole_chunks);
}

std::string bhstatus(const std::string& cmd, MockWorldState& w) {
    const std::string who = arg(mock_game::command_words(cmd), 2);
    const MockPlayer* p = w.find_player(who);
    if (!p) return "ERR player " + who + " is not online";
    const std::string world = world_of(p->dimension);
    auto& r = w.replace;
    const std::string consumed = r.consumed.contains(world) ? "1" : "0";
    auto it = r.black_holes.find(world);
    if (it == r.black_holes.end()) {
        return "BHSTATUS consumed=" + consumed + " id=0 state=idle removed=0 total=0 world=" + world +
               " ms=0";
    }
    auto& bh = it->second;
    static constexpr std::array<const char*, 4> STATES{"forming", "consuming", "finishing", "done"};
    // Keeps the division below from dividing by zero when the knob is 0.
    const int per_state = std::max(1, r.black_hole_polls);
    if (bh.state != "done") {
        ++bh.polls;
        // With black_hole_polls = 2, poll 1 is still forming, polls 2 and 3 are consuming, 4 and 5
        // finishing, and 6 is done. For a total of 900, removed goes 0, 300, 600, 900. The cap of
        // 3 keeps the index inside STATES.
        const int step = std::min<int>(3, bh.polls / per_state);
        bh.state = STATES[static_cast<std::size_t>(step)];
        bh.removed = r.black_hole_total * step / 3;
        if (bh.state == std::string("done")) r.consumed.insert(world);
    }
    const bool done = bh.state == "done";
    // consumed is looked up again because the step above may just have added the world; the poll
    // that reaches done already reports 1.
    return "BHSTATUS consumed=" + std::string(r.consumed.contains(world) ? "1" : "0") +
           " id=" + std::to_string(bh.id) + " state=" + bh.state + " removed=" + std::to_string(bh.removed) +
           " total=" + std::to_string(r.black_hole_total) + " world=" + world +
           " ms=" + std::to_string(done ? r.black_hole_ms : 0);
}

}  // namespace

const std::vector<std::string>& default_materials() {
    // Built once, on the first call, and shared afterwards. The order matters to rmaterials, since
    // it decides which page a block appears on.
    static const std::vector<std::string> list = [] {
        std::vector<std::string> out(replace::FALLBACK.begin(), replace::FALLBACK.end());
        out.insert(out.end(), replace::PREMIUM_IDS.begin(), replace::PREMIUM_IDS.end());
        out.emplace_back("chain");
        out.emplace_back("end_rod");
        return out;
    }();
    return list;
}

std::string world_of(std::string_view dimension) {
    if (dimension == "minecraft:overworld") return "world";
    if (dimension == "minecraft:the_nether") return "world_nether";
    if (dimension == "minecraft:the_end") return "world_the_end";
    // 10 is the length of "minecraft:", so "minecraft:w1_nether" becomes "w1_nether", the suffix
    // y_range looks for. Names without that prefix pass through unchanged.
    if (dimension.starts_with("minecraft:")) return std::string(dimension.substr(10));
    return std::string(dimension);
}

void install_replace_handlers(MockPaperServer& server) {
    mock_game::on_plugin_command(server, "ttblocks rmaterials", rmaterials);
    mock_game::on_plugin_command(server, "ttblocks replace", replace);
    mock_game::on_plugin_command(server, "ttblocks rjob", rjob);
    mock_game::on_plugin_command(server, "ttblocks rcancel", rcancel);
    // hold needs to know which of its two commands was sent, so these lambdas add the flag; the
    // other handlers already have the expected signature.
    mock_game::on_plugin_command(server, "ttblocks bhlock", [](const std::string& cmd, MockWorldState& w) {
        return hold(cmd, w, true);
    });
    mock_game::on_plugin_command(server, "ttblocks bhrelease", [](const std::string& cmd, MockWorldState& w) {
        return hold(cmd, w, false);
    });
    mock_game::on_plugin_command(server, "ttblocks blackhole", blackhole);
    mock_game::on_plugin_command(server, "ttblocks bhstatus", bhstatus);
}

}  // namespace ostrel::mock_replace
