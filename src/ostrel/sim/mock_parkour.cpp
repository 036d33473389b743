/*
 * Answers "vlpk" and "bossbar" commands out of one in-memory ParkourPlugin, which the test and the
 * server's handlers share through a shared_ptr. install_parkour_handlers makes the model and
 * registers two lambdas; each takes the model's lock with with() and hands the raw command to vlpk
 * or bossbar, which split it into words, check it, change the model and return the reply text. The
 * hooks move, kill, revive, record_reset and finish change the same player records from the test's
 * side. They take no lock themselves, so a test calls them inside with().
 */
#include "ostrel/sim/mock_parkour.hpp"

#include <algorithm>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string_view>

#include "ostrel/sim/mock_game.hpp"

namespace ostrel::mock_parkour {

namespace {

// Where the text after the first `n` words of a command begins (one blank between words).
std::size_t text_after(const std::string& cmd, int n) {
    // For "vlpk note Steve red Well done" and n = 4 the result is 20, the W of "Well". With too
    // few words it is cmd.size(), which substr still accepts and turns into an empty string.
    std::size_t at = 0;
    for (int k = 0; k < n; ++k) {
        at = cmd.find(' ', at);
        if (at == std::string::npos) return cmd.size();
        ++at;
    }
    return at;
}

std::string flag(bool b) { return b ? "1" : "0"; }

// Takes plain digits only, so a sign or a blank gives nullopt. The limit of nine digits keeps
// std::stoi from overflowing an int and throwing.
std::optional<int> number(const std::string& s) {
    if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    return std::stoi(s);
}

// The vlpk commands; `p` is locked, the world too.
std::string vlpk(ParkourPlugin& p, const std::string& cmd, MockWorldState& w) {
    if (!p.installed) return MockPaperServer::unknown_command_reply(cmd);
    const auto words = mock_game::command_words(cmd);
    const std::string sub = words.size() > 1 ? words[1] : "";
    auto arg = [&](std::size_t i) { return i < words.size() ? words[i] : std::string(); };
    const bool old_word = sub == "celebrate" || sub == "unstuck" || sub == "punchbar" || sub == "note";
    // Checked before the arguments are read, so an old plugin gives this usage line even for a
    // well-formed new command.
    if (p.old && old_word) return "ERR usage: vlpk <state|goto|victory|punch|safety|newrun> ...";

    // These settings belong to the whole map and name no player, so they are handled before the
    // player lookup below.
    if (sub == "victory" || sub == "safety") {
        const std::string a = arg(2);
        const std::string b = arg(3);
        // number(b) is tested for presence, not for its value, so a volume of 0 is accepted.
        // Anything malformed drops to the usage reply at the end of this block.
        if (sub == "victory" && (a == "on" || a == "off") && number(b)) {
            if (p.refuse_settings) return "ERR victory settings not taken";
            p.victory_on = a == "on";
            p.victory_volume = *number(b);
            return "VICTORY " + a + " volume=" + b;
        }
        if (sub == "safety" && (a == "lava" || a == "void") && (b == "on" || b == "off")) {
            if (p.refuse_settings) return "ERR safety settings not taken";
            p.safety[a] = b == "on";
            return "SAFETY " + a + "=" + b;
        }
        return "ERR usage: vlpk " + sub + " ...";
    }
    if (sub == "punchbar") {
        const std::string mode = arg(2);
        if (mode != "on" && mode != "off" && mode != "hide") return "ERR usage: vlpk punchbar <on|off|hide>";
        p.punchbar = mode;
        return "PUNCHBAR " + mode;
    }

    static const char* const with_player[] = {"state", "goto", "celebrate", "note", "punch", "unstuck", "newrun"};
    // Turning away every other word here is what lets the code after the last if treat the command
    // as unstuck. A new subcommand with a player needs an entry in this list and its own branch.
    if (std::find(std::begin(with_player), std::end(with_player), sub) == std::end(with_player))
        return "ERR usage: vlpk <state|goto|victory|celebrate|punchbar|note|punch|safety|unstuck|newrun> ...";
    const std::string who = arg(2);
    if (who.empty()) return "ERR usage: vlpk " + sub + " <player>";
    // Must come before players[who], which would otherwise create a record for a name that is not
    // online.
    if (!w.find_player(who)) return "ERR " + who + " is not online";
    ParkourPlayer& pl = p.players[who];

    if (sub == "state")
        return "STATE player=" + who + " klevel=" + std::to_string(pl.klevel) + " level=" + std::to_string(pl.level) +
               " levels=" + std::to_string(p.levels) + " dead=" + flag(pl.dead) + " hub=" + flag(pl.hub) +
               " completed=" + flag(pl.completed) + " celebrating=" + flag(pl.celebrating) +
               " resets=" + std::to_string(pl.resets) + ":" + pl.reset_reason;
    if (sub == "goto" || sub == "newrun") {
        // newrun is goto with the level fixed at 1; a fourth word is ignored. With levels = 100,
        // "goto Steve 0" and "goto Steve 101" both get the range error.
        const auto level = sub == "newrun" ? std::optional<int>(1) : number(arg(3));
        if (!level || *level < 1 || *level > p.levels)
            return "ERR level must be 1.." + std::to_string(p.levels);
        if (pl.dead) return "ERR " + who + " is dead; respawn first";
        pl.klevel = pl.level = *level;
        pl.hub = false;
        pl.completed = false;
        return "GOTO ok " + who + " level=" + std::to_string(*level);
    }
    if (sub == "celebrate") {
        // Nothing in this file clears the flag, so a second celebrate for the same player is
        // answered as busy until the test resets it.
        if (pl.celebrating) return "ERR busy: the celebration is still playing";
        pl.celebrating = true;
        p.celebrations.push_back(who);
        return "CELEBRATE ok " + who;
    }
    if (sub == "note") {
        const std::string color = arg(3);
        if (color.empty()) return "ERR usage: vlpk note <player> <color> <text>";
        // The text is cut from the raw command so that its own blanks are kept; a note without
        // text is stored with an empty one.
        p.notes.push_back({who, color, cmd.substr(text_after(cmd, 4))});
        return "NOTE ok";
    }
    if (sub == "punch") {
        const auto arrows = number(arg(3));
        const auto power = number(arg(4));
        const auto gap = number(arg(5));
        if (!arrows || !power || !gap) return "ERR usage: vlpk punch <player> <arrows> <power> <gap>";
        if (pl.dead) return "ERR " + who + " is dead";
        // The words are stored as typed, while the reply prints the parsed numbers: "05" is
        // recorded as "05" and answered as 5.
        p.punches.push_back(who + " " + arg(3) + " " + arg(4) + " " + arg(5));
        return "PUNCH ok " + std::to_string(*arrows) + " arrow(s), Punch " + std::to_string(*power) + ", " +
               std::to_string(*gap) + " ticks apart";
    }
    // unstuck
    if (p.cooldown) return "ERR cooldown: unstuck was used a moment ago";
    // Only the counter and its reason change; the player's level stays, and the reply names it.
    ++pl.resets;
    pl.reset_reason = "unstuck";
    return "UNSTUCK ok " + who + " back to the start of level=" + std::to_string(pl.klevel);
}

// The shown name of a bar: its component's text.
std::string bar_label(const std::string& component) {
    // With exceptions off, bad JSON yields a discarded value that is neither string nor object, so
    // the raw text is returned. {"text":"Punches"} gives Punches; an array is shown as written.
    const auto j = nlohmann::json::parse(component, nullptr, false);
    if (j.is_string()) return j.get<std::string>();
    if (j.is_object() && j.contains("text") && j["text"].is_string()) return j["text"].get<std::string>();
    return component;
}

// The game's bossbar command, for the bars the test reads back.
std::string bossbar(ParkourPlugin& p, const std::string& cmd, MockWorldState& w) {
    const auto words = mock_game::command_words(cmd);
    if (words.size() < 3) return MockPaperServer::unknown_command_reply(cmd, cmd.size());
    const std::string& op = words[1];
    const std::string& id = words[2];
    const std::string missing = "No bossbar exists with the ID '" + id + "'";
    if (op == "add") {
        if (p.bars.count(id)) return "A bossbar already exists with the ID '" + id + "'";
        const std::string name = cmd.substr(text_after(cmd, 3));
        // A bar is stored only after its name parses as JSON, so a refused add leaves no entry
        // behind.
        if (name.empty() || nlohmann::json::parse(name, nullptr, false).is_discarded())
            return MockPaperServer::command_error_reply("Invalid chat component", cmd, text_after(cmd, 3));
        p.bars[id].name = name;
        return "Created custom bossbar [" + bar_label(name) + "]";
    }
    const auto it = p.bars.find(id);
    // The operation is judged before the id, so an unknown operation gets the argument error even
    // when the bar does not exist. The iterator is not dereferenced until the end() check has
    // passed.
    if (op != "get" && op != "set" && op != "remove")
        return MockPaperServer::command_error_reply("Incorrect argument for command", cmd, text_after(cmd, 1));
    if (it == p.bars.end()) return missing;
    BossBar& b = it->second;
    const std::string label = "Custom bossbar [" + bar_label(b.name) + "]";
    if (op == "remove") {
        // The name is copied first because erase destroys the bar that b refers to.
        const std::string shown = bar_label(b.name);
        p.bars.erase(it);
        return "Removed custom bossbar [" + shown + "]";
    }
    const std::string what = words.size() > 3 ? words[3] : "";
    if (op == "get") {
        if (what == "visible") return label + (b.visible ? " is currently shown" : " is currently hidden");
        if (what == "max") return label + " has a maximum of " + std::to_string(b.max);
        if (what == "value") return label + " has a value of " + std::to_string(b.value);
        return MockPaperServer::unknown_command_reply(cmd, cmd.size());
    }
    // Everything from the fifth word on, blanks included; empty when the command stops at the
    // property.
    const std::string value = cmd.substr(text_after(cmd, 4));
    if (what == "name") {
        b.name = value;
        return label + " has been renamed";
    }
    if (what == "color") {
        b.color = value;
        return label + " has changed color";
    }
    if (what == "style") {
        b.style = value;
        return label + " has changed style";
    }
    if (what == "max" || what == "value") {
        // number refuses a minus sign, so negative values get the "Expected integer" error. The
        // two fields are not checked against each other.
        const auto n = number(value);
        if (!n) return MockPaperServer::command_error_reply("Expected integer", cmd, text_after(cmd, 4));
        (what == "max" ? b.max : b.value) = *n;
        return label + " has changed " + (what == "max" ? "maximum" : "value") + " to " + value;
    }
    if (what == "players") {
        b.players = value;
        if (value.empty()) return label + " no longer has any players";
        // "@a" counts everyone in the world; any other text is looked up as one player name and
        // counts as 1 or 0. The selector is stored either way.
        const std::size_t n = value == "@a" ? w.players.size() : static_cast<std::size_t>(w.find_player(value) != nullptr);
        return label + " now has " + std::to_string(n) + " player(s)";
    }
    if (what == "visible") {
        // Any word other than "true" hides the bar.
        b.visible = value == "true";
        return label + (b.visible ? " is now visible" : " is now hidden");
    }
    return MockPaperServer::unknown_command_reply(cmd, cmd.size());
}

}  // namespace

// Leaves completed and dead as they were. Like the other hooks it creates the record if the player
// has none, without asking whether the player is online.
void ParkourPlugin::move(const std::string& player, int level) {
    ParkourPlayer& pl = players[player];
    pl.klevel = pl.level = level;
    pl.hub = false;
}

void ParkourPlugin::kill(const std::string& player) { players[player].dead = true; }
void ParkourPlugin::revive(const std::string& player) { players[player].dead = false; }

// Has the same effect as a successful "vlpk unstuck" but lets the test choose the reason, and it
// ignores the cooldown knob.
void ParkourPlugin::record_reset(const std::string& player, const std::string& reason) {
    ParkourPlayer& pl = players[player];
    ++pl.resets;
    pl.reset_reason = reason;
}

// Uses the level count at the time of the call, so a test that changes levels does it first.
void ParkourPlugin::finish(const std::string& player) {
    ParkourPlayer& pl = players[player];
    pl.klevel = pl.level = levels;
    pl.completed = true;
}

std::shared_ptr<ParkourPlugin> install_parkour_handlers(MockPaperServer& server) {
    auto plugin = std::make_shared<ParkourPlugin>();
    // Each lambda holds its own shared_ptr, so the model outlives the test's copy. The lock is
    // held for the whole command, so a test never sees one half applied; the mutex is not
    // recursive, so nothing called from here may use with() again.
    server.on_command("vlpk", [plugin](const std::string& cmd, MockWorldState& w) {
        return plugin->with([&](ParkourPlugin& p) { return vlpk(p, cmd, w); });
    });
    server.on_command("bossbar", [plugin](const std::string& cmd, MockWorldState& w) {
        return plugin->with([&](ParkourPlugin& p) { return bossbar(p, cmd, w); });
    });
    return plugin;
}

}  // namespace ostrel::mock_parkour
