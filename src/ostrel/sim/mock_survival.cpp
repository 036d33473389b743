/*
 * Answers a handful of console commands on the simulated server with the reply text a caller would
 * read back. Each handler splits the command into words, checks their count and form, and returns
 * either a result line or a usage or error line. Handlers that need a player look it up in the
 * shared MockWorldState, and the Lucky Block spawn also writes a block there.
 * install_survival_handlers ties the handlers to their command names and has to run before any of
 * them can answer.
 */
#include "ostrel/sim/mock_survival.hpp"

#include <cmath>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "ostrel/sim/mock_game.hpp"

namespace ostrel::mock_survival {

namespace {

// Where word `k` (from 0) of a command ends.
std::size_t word_end(std::string_view s, int k) {
    // Each pass skips spaces, then one word, so runs of spaces count as one gap. In "title @a
    // times", k = 1 gives 8, just past "@a". With too few words the result is s.size().
    std::size_t i = 0;
    for (int n = 0; n <= k; ++n) {
        while (i < s.size() && s[i] == ' ') ++i;
        while (i < s.size() && s[i] != ' ') ++i;
    }
    return i;
}

bool on_off(const std::string& w) { return w == "on" || w == "off"; }

// The online player of that name in any letter case, as the plugin looks players up.
MockPlayer* find_player_ci(MockWorldState& w, std::string_view name) {
    for (auto& p : w.players) {
        // Equal lengths are needed before the loop below may index both names with one i.
        if (p.name.size() != name.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < name.size() && same; ++i) {
            char a = p.name[i], b = name[i];
            // Only ASCII letters are folded, so the result does not depend on the locale.
            if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
            if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
            same = a == b;
        }
        if (same) return &p;
    }
    return nullptr;
}

std::string ttbright(const std::string& cmd, MockWorldState& w) {
    const auto t = mock_game::command_words(cmd);
    if (t.size() == 3 && on_off(t[2])) return "BRIGHT " + t[1] + " " + t[2];
    if (t.size() == 4 && t[2] == "end" && on_off(t[3])) {
        // Below minor version 19 the "end" form is answered with the older usage line, which does
        // not mention it.
        if (w.plugin_minor < 19) return "ERR usage: ttbright <player> on|off";
        return "BRIGHTEND " + t[1] + " " + t[3];
    }
    return w.plugin_minor < 19 ? "ERR usage: ttbright <player> on|off"
                               : "ERR usage: ttbright <player> [end] on|off";
}

std::string ttgodpick(const std::string& cmd, MockWorldState&) {
    const auto t = mock_game::command_words(cmd);
    if (t.size() == 3 && on_off(t[2])) return "GODPICK area=" + t[2];
    return "ERR usage: ttgodpick area on|off";
}

std::string ttmobs(const std::string& cmd, MockWorldState&) {
    const auto t = mock_game::command_words(cmd);
    // Digits only, so "-5" and "1.5" get the usage line. The number stays text and cannot overflow
    // here.
    if (t.size() == 3 && !t[2].empty() && t[2].find_first_not_of("0123456789") == std::string::npos)
        return "TTMOBS lifetime=" + t[2];
    return "ERR usage: ttmobs lifetime <seconds>";
}

std::string ttlucky_spawn(const std::string& cmd, MockWorldState& w) {
    const auto t = mock_game::command_words(cmd);
    if (t.size() < 4) return "ERR usage: ttlucky spawn <player> <viewer>";
    MockPlayer* p = find_player_ci(w, t[2]);
    // An absent, dead or spectating player gives the same "wait" reply, and no block is placed.
    if (!p || p->health <= 0.0 || p->game_mode == "spectator") return "LUCKY wait";
    // floor, not a plain cast, keeps negative coordinates in the right block: x = -0.5 floors to
    // -1 and gives 1 with the offset, where a cast would give 2.
    MockBlockPos at{p->dimension, static_cast<int>(std::floor(p->pos.x)) + LUCKY_OFFSET_X,
                    static_cast<int>(std::floor(p->pos.y)), static_cast<int>(std::floor(p->pos.z))};
    w.blocks[at] = LUCKY_BLOCK;
    return "LUCKY spawned " + std::to_string(at.x) + " " + std::to_string(at.y) + " " + std::to_string(at.z);
}

// "ttlucky test <player> <outcome> TEST": the outcome run at once for an online player. Which
// outcomes exist is the Block Destruction plugin table's business; any key runs here.
std::string ttlucky_test(const std::string& cmd, MockWorldState& w) {
    const auto t = mock_game::command_words(cmd);
    if (t.size() != 5 || t[4] != "TEST") return "ERR usage: ttlucky test <player> <outcome> TEST";
    MockPlayer* p = find_player_ci(w, t[2]);
    if (!p) return "ERR player not online: " + t[2];
    // The reply carries the stored spelling of the name, not the one typed.
    return "LUCKY outcome " + t[3] + " for " + p->name;
}

// The game's title command, as the action-bar notices of the engine use it.
std::string title(const std::string& cmd, MockWorldState& w) {
    const auto t = mock_game::command_words(cmd);
    if (t.size() < 3) return MockPaperServer::unknown_command_reply(cmd, cmd.size());
    std::vector<std::string> names;
    if (t[1] == "@a") {
        for (const auto& p : w.players) names.push_back(p.name);
    } else if (t[1] == "@p" || t[1] == "@r") {
        // Both selectors take the first player in the list, so replies are repeatable.
        if (!w.players.empty()) names.push_back(w.players.front().name);
    } else if (MockPlayer* p = find_player_ci(w, t[1])) {
        names.push_back(p->name);
    }
    const std::string& op = t[2];
    const bool with_text = op == "title" || op == "subtitle" || op == "actionbar";
    // Syntax is checked before the player list, so a malformed command gets its error even with
    // nobody online. The position passed is one past the target word: 9 for "title @a foo", where
    // "foo" starts.
    if (!with_text && op != "clear" && op != "reset" && op != "times")
        return MockPaperServer::command_error_reply("Incorrect argument for command", cmd,
                                                    word_end(cmd, 1) + 1);
    if (with_text) {
        // Everything after the third word is taken as one JSON text, since it may contain spaces;
        // the leading space is harmless to the parser. Missing text is an empty string, which is
        // not valid JSON and is refused.
        const std::size_t at = word_end(cmd, 2);
        if (!nlohmann::json::accept(cmd.substr(at)))
            return MockPaperServer::command_error_reply("Invalid chat component", cmd, at + 1);
    }
    if (names.empty()) return "No player was found";
    const std::string who = names.size() == 1 ? names.front() : std::to_string(names.size()) + " players";
    if (op == "title") return "Showing new title for " + who;
    if (op == "subtitle") return "Changing subtitle for " + who;
    if (op == "actionbar") return "Showing new actionbar title for " + who;
    if (op == "clear") return "Cleared titles for " + who;
    if (op == "reset") return "Resetting title options for " + who;
    return "Changing title display times for " + who;
}

}  // namespace

// The ttgodpick, ttmobs and ttlucky handlers do not check their second word themselves, so the
// names registered here must keep it.
void install_survival_handlers(MockPaperServer& server) {
    server.on_command("title", title);
    mock_game::on_plugin_command(server, "ttbright", ttbright);
    mock_game::on_plugin_command(server, "ttgodpick area", ttgodpick);
    mock_game::on_plugin_command(server, "ttmobs lifetime", ttmobs);
    mock_game::on_plugin_command(server, "ttlucky spawn", ttlucky_spawn);
    mock_game::on_plugin_command(server, "ttlucky test", ttlucky_test);
}

}  // namespace ostrel::mock_survival
