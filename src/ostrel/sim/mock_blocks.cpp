/*
 * Answers the plugin's block, lucky-block and warden commands from the simulated world's state.
 * install_blocks_handlers registers the file-local handlers with mock_game; each one gets the raw
 * command text and the MockWorldState, splits the text into words and builds a one-line reply.
 * State that has to outlive a command sits in w.blocks_plugin: the deletion jobs, their next
 * number, the lucky events and the switches. A delete edits the world at once and records a job,
 * which later job polls count down; open_lucky_block appends the events that "ttlucky events"
 * reads.
 */
#include "ostrel/sim/mock_blocks.hpp"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "ostrel/sim/mock_game.hpp"

namespace ostrel::mock_blocks {

namespace {

// Matches the name exactly, letter case included. The pointer goes straight into w.players, so a
// handler should use it at once and not keep it.
MockPlayer* find_player(MockWorldState& w, const std::string& name) {
    for (auto& p : w.players)
        if (p.name == name) return &p;
    return nullptr;
}

// Rounds towards minus infinity, where plain division rounds towards zero. With b = 16, -1 gives
// -(16 / 16) = -1 and -17 gives -(32 / 16) = -2, so blocks left of zero land in the right chunk.
int floor_div(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// The dimension's build height and its world folder name.
std::pair<int, int> height_of(const std::string& dim) {
    // The upper bound is exclusive: 320 means the topmost block is at y 319.
    if (dim.ends_with("overworld")) return {-64, 320};
    return {0, 256};
}

// The three vanilla dimensions map to the configured folder names by fixed position; another
// dimension answers with its own id.
std::string world_of(const MockWorldState& w, const std::string& dim) {
    if (dim == "minecraft:overworld") return w.worlds[0];
    if (dim == "minecraft:the_nether") return w.worlds[1];
    if (dim == "minecraft:the_end") return w.worlds[2];
    return dim;
}

// The terrain model: stored blocks, else stone below the surface and air above (the End empty).
std::string block_at(const MockWorldState& w, const std::string& dim, int x, int y, int z) {
    // A stored entry wins over the terrain, even when it stores air.
    if (auto it = w.blocks.find(MockBlockPos{dim, x, y, z}); it != w.blocks.end()) return it->second;
    if (dim.ends_with("the_end")) return "minecraft:air";
    return y < w.surface_y ? "minecraft:stone" : "minecraft:air";
}

std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (c == sep) {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    // The last piece is added even when empty, so "a,,b" gives three pieces and an empty string
    // gives one. Callers drop the empty ones themselves.
    out.push_back(cur);
    return out;
}

std::string ttblocks_delete(const std::string& cmd, MockWorldState& w) {
    const auto t = mock_game::command_words(cmd);
    if (t.size() < 3)
        return "ERR usage: ttblocks delete <player> <ids> physics=<0|1> fx=<0|1> budget=<ms> size=<n>";
    MockPlayer* p = find_player(w, t[2]);
    if (!p) return "ERR no player";
    std::set<std::string> ids;
    int size = 16;
    // Options may stand in any order after the player. Only size= has an effect here; other words
    // with '=' are skipped, and a word without '=' is a comma list of bare ids.
    for (std::size_t i = 3; i < t.size(); ++i) {
        if (t[i].rfind("size=", 0) == 0) {
            size = std::stoi(t[i].substr(5));
        } else if (t[i].find('=') == std::string::npos) {
            for (const auto& id : split(t[i], ','))
                if (!id.empty()) ids.insert("minecraft:" + id);
        }
    }
    const int px = static_cast<int>(std::floor(p->pos.x));
    const int pz = static_cast<int>(std::floor(p->pos.z));
    // The square starts half its size before the player: at x 5 with size 16 it covers -3 to 12.
    const int x0 = px - size / 2;
    const int z0 = pz - size / 2;
    const auto [ymin, ymax] = height_of(p->dimension);
    long found = 0;
    for (int x = x0; x < x0 + size; ++x)
        for (int z = z0; z < z0 + size; ++z)
            for (int y = ymin; y < ymax; ++y)
                if (ids.count(block_at(w, p->dimension, x, y, z))) {
                    // Air is stored, not erased, because a missing entry below surface_y would
                    // read as stone again.
                    w.blocks[MockBlockPos{p->dimension, x, y, z}] = "minecraft:air";
                    ++found;
                }
    auto& rec = w.blocks_plugin;
    const std::string id = std::to_string(rec.next_job++);
    // The job takes its own copy of the poll count and the time, so changing those settings later
    // leaves jobs already started as they were.
    rec.jobs[id] = MockBlocksRecords::Job{found, rec.job_polls, rec.job_ms};
    std::ostringstream out;
    out << "DELETE found=" << found << " done=0 id=" << id << " chunk=" << floor_div(px, 16) << ','
        << floor_div(pz, 16) << " area=" << x0 << ',' << z0 << " size=" << size
        << " world=" << world_of(w, p->dimension);
    return out.str();
}

std::string ttblocks_job(const std::string& cmd, MockWorldState& w) {
    const auto t = mock_game::command_words(cmd);
    const std::string id = t.size() > 2 ? t[2] : "";
    auto it = w.blocks_plugin.jobs.find(id);
    if (it == w.blocks_plugin.jobs.end()) return "JOB unknown id=" + id;
    auto& job = it->second;
    // With polls_left at 2, two polls answer "running" and the third "done". The job is not
    // erased, so further polls repeat the final answer. While running, half the total is reported,
    // rounded down: 7 gives 3.
    if (job.polls_left > 0) {
        --job.polls_left;
        return "JOB state=running removed=" + std::to_string(job.found / 2);
    }
    return "JOB state=done removed=" + std::to_string(job.found) + " ms=" + std::to_string(job.ms);
}

std::string ttblocks_announce(const std::string&, MockWorldState&) { return "ANNOUNCE ok"; }

std::string ttblocks_chunk(const std::string& cmd, MockWorldState& w) {
    const auto t = mock_game::command_words(cmd);
    MockPlayer* p = t.size() > 2 ? find_player(w, t[2]) : nullptr;
    if (!p) return "ERR no player";
    // Dimensions other than the Nether and the End report NORMAL.
    const std::string env = p->dimension == "minecraft:the_nether" ? "NETHER"
                            : p->dimension == "minecraft:the_end"  ? "THE_END"
                                                                   : "NORMAL";
    std::ostringstream out;
    out << "CHUNK world=" << world_of(w, p->dimension)
        << " cx=" << floor_div(static_cast<int>(std::floor(p->pos.x)), 16)
        << " cz=" << floor_div(static_cast<int>(std::floor(p->pos.z)), 16) << " env=" << env
        << " dead=" << (p->health <= 0 ? 1 : 0);
    return out.str();
}

std::string ttblocks_enable(const std::string&, MockWorldState& w) {
    w.blocks_plugin.enabled = true;
    return "BLOCKS enabled";
}

std::string ttblocks_materials(const std::string& cmd, MockWorldState& w) {
    const auto t = mock_game::command_words(cmd);
    const auto& rec = w.blocks_plugin;
    const int page = t.size() > 2 ? std::stoi(t[2]) : 0;
    // At least 1, since the page count divides by it.
    const int size = std::max(1, rec.page_size);
    const int total = static_cast<int>(rec.materials.size());
    // Rounds up: 25 materials at 10 a page make (25 + 9) / 10 = 3 pages. Page 2 then lists entries
    // 20 to 24, and a page past the end lists none.
    const int pages = (total + size - 1) / size;
    std::string ids;
    for (int i = page * size; i < std::min(total, (page + 1) * size); ++i) {
        if (!ids.empty()) ids += ',';
        ids += rec.materials[i];
    }
    return "MATERIALS page=" + std::to_string(page) + " pages=" + std::to_string(pages) +
           " total=" + std::to_string(total) + " " + ids;
}

std::string bare(const std::string& id) { return id.rfind("minecraft:", 0) == 0 ? id.substr(10) : id; }

std::string ttlucky_reload(const std::string&, MockWorldState& w) {
    nlohmann::ordered_json table = nlohmann::ordered_json::object();
    if (!w.blocks_plugin.server_dir.empty()) {
        std::ifstream in(std::filesystem::path(w.blocks_plugin.server_dir) / "plugins" / "Felnor" /
                         "lucky_outcomes.json");
        // Parsing with exceptions off yields a discarded value for broken JSON. That is no object,
        // so a broken file counts zero outcomes, just as a missing one does.
        if (in) table = nlohmann::ordered_json::parse(in, nullptr, false);
    }
    int n = 0;
    std::string bad;
    if (table.is_object() && table.contains("outcomes") && table["outcomes"].is_array()) {
        for (const auto& o : table["outcomes"]) {
            ++n;
            bool unknown = false;
            if (o.contains("items") && o["items"].is_array())
                for (const auto& pair : o["items"])
                    if (pair.is_array() && !pair.empty() && pair[0].is_string() &&
                        w.unknown_items.count(bare(pair[0].get<std::string>())))
                        unknown = true;
            if (o.contains("mob") && o["mob"].is_string() &&
                w.unknown_items.count(bare(o["mob"].get<std::string>())))
                unknown = true;
            // An outcome with an unknown item or mob still counts in n; its id is also listed
            // under bad=, provided it has a string id.
            if (unknown && o.contains("id") && o["id"].is_string()) {
                if (!bad.empty()) bad += ',';
                bad += o["id"].get<std::string>();
            }
        }
    }
    std::string out = "LUCKY RELOAD " + std::to_string(n) + " ok";
    if (!bad.empty()) out += " bad=" + bad;
    return out;
}

// Replies with events numbered above seq, so a poller passes back the "last" it saw: after 3, with
// 5 recorded, it gets 4 and 5. Without a number it starts from 0.
std::string ttlucky_events(const std::string& cmd, MockWorldState& w) {
    const auto t = mock_game::command_words(cmd);
    const long seq = t.size() > 2 ? std::stol(t[2]) : 0;
    std::string out = "EVENTS last=" + std::to_string(w.blocks_plugin.lucky_last);
    for (const auto& [n, token] : w.blocks_plugin.lucky_events)
        if (n > seq) out += " " + token;
    return out;
}

std::string ttwarden_mode(const std::string& cmd, MockWorldState& w) {
    const auto t = mock_game::command_words(cmd);
    if (t.size() != 3) return "ERR usage: ttwarden mode <persistent|normal>";
    w.blocks_plugin.warden_mode = t[2];
    return "WARDEN mode=" + t[2];
}

std::string ttwarden_bringback(const std::string& cmd, MockWorldState& w) {
    const auto t = mock_game::command_words(cmd);
    if (t.size() != 3) return "ERR usage: ttwarden bringback <on|off>";
    w.blocks_plugin.warden_bringback = t[2];
    return "WARDEN bringback=" + t[2];
}

}  // namespace

long open_lucky_block(MockWorldState& w, const std::string& outcome, const std::string& tone,
                      const std::string& viewer, const std::string& player) {
    // Events are separated by blanks in the reply, so blanks inside the viewer text become
    // underscores.
    std::string v = viewer;
    std::replace(v.begin(), v.end(), ' ', '_');
    // The counter is raised first, so lucky_last is the number of the newest event.
    const long n = ++w.blocks_plugin.lucky_last;
    w.blocks_plugin.lucky_events.emplace_back(
        n, std::to_string(n) + ":" + outcome + ":" + tone + ":" + v + ":" + player);
    return n;
}

// No version is passed here, so mock_game looks each prefix up in its catalogue to decide from
// which plugin version it answers.
void install_blocks_handlers(MockPaperServer& server) {
    mock_game::on_plugin_command(server, "ttblocks delete", ttblocks_delete);
    mock_game::on_plugin_command(server, "ttblocks job", ttblocks_job);
    mock_game::on_plugin_command(server, "ttblocks announce", ttblocks_announce);
    mock_game::on_plugin_command(server, "ttblocks chunk", ttblocks_chunk);
    mock_game::on_plugin_command(server, "ttblocks enable", ttblocks_enable);
    mock_game::on_plugin_command(server, "ttblocks materials", ttblocks_materials);
    mock_game::on_plugin_command(server, "ttlucky reload", ttlucky_reload);
    mock_game::on_plugin_command(server, "ttlucky events", ttlucky_events);
    mock_game::on_plugin_command(server, "ttwarden mode", ttwarden_mode);
    mock_game::on_plugin_command(server, "ttwarden bringback", ttwarden_bringback);
}

}  // namespace ostrel::mock_blocks
