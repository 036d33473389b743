/*
 * Simulates world loading, player switching and world generation by bookkeeping in one PoolPlugin,
 * shared between the test and the registered handlers. Slow work is modelled by counters: a switch
 * or a generate sets how many polls must pass, and each result or genstatus query counts one down
 * before the final answer appears. Handlers that use the plugin do so inside with(), and some also
 * change the world they are given. A saved unload of a generated world writes small placeholder
 * files to the generator's folder, so code that moves world folders has something real to work on.
 */
#include "ostrel/sim/mock_pool.hpp"

#include <fstream>
#include <string>

#include "ostrel/sim/mock_game.hpp"

namespace ostrel::mock_pool {

namespace {

namespace fs = std::filesystem;

std::string perf(const std::string&, MockWorldState& w) {
    return "PERF mspt=" + mock_game::java_double(w.mspt) + " tps=" + mock_game::java_double(w.tps) +
           " entities=" + std::to_string(w.entities.size());
}

// A missing word becomes an empty string, so handlers need no length check of their own.
std::string arg(const std::vector<std::string>& words, std::size_t i) { return i < words.size() ? words[i] : ""; }

void write_group(PoolPlugin& p, const std::string& name) {
    for (const char* suffix : {"", "_nether", "_the_end"}) {
        const fs::path f = p.folder / (name + suffix);
        // Creates the world folder along with region, and must run before the streams below, since
        // std::ofstream does not create directories.
        fs::create_directories(f / "region");
        std::ofstream(f / "region" / "r.0.0.mca") << "chunks";
        std::ofstream(f / "session.lock") << "lock";
        // The lookup uses the full folder name, so a test can leave out level.dat for "w1_nether"
        // alone while "w1" and "w1_the_end" still get theirs.
        if (!p.no_level_dat.count(name + suffix)) std::ofstream(f / "level.dat") << "level";
    }
}

}  // namespace

std::shared_ptr<PoolPlugin> install_pool_handlers(MockPaperServer& server, const fs::path& generator_folder) {
    auto plugin = std::make_shared<PoolPlugin>();
    plugin->folder = generator_folder;
    if (!generator_folder.empty()) plugin->active = "gen_base";
    // The returned lambda keeps the pointer, not a copy of the text, so pass string literals,
    // which live as long as the program.
    auto fixed = [](const char* text) {
        return [text](const std::string&, MockWorldState&) { return std::string(text); };
    };
    mock_game::on_plugin_command(server, "ttperf", perf);
    mock_game::on_plugin_command(server, "ttworld genpause", fixed("GENPAUSED"));
    mock_game::on_plugin_command(server, "ttworld genresume", fixed("GENRESUMED"));
    mock_game::on_plugin_command(server, "ttworld status", [plugin](const std::string&, MockWorldState&) {
        return plugin->with([](PoolPlugin& p) {
            return "POOL active=" + p.active + " loaded=" + std::to_string(p.loaded.size()) +
                   " generating=" + std::to_string(p.generations.size());
        });
    });
    mock_game::on_plugin_command(server, "ttworld load", [plugin](const std::string& cmd, MockWorldState& w) {
        const std::string name = arg(mock_game::command_words(cmd), 2);
        return plugin->with([&](PoolPlugin& p) {
            // The plugin remembers the base name alone, which is what switch and unload look up;
            // the world list gets all three dimension names.
            p.loaded.insert(name);
            for (const char* suffix : {"", "_nether", "_the_end"}) w.worlds.push_back(name + suffix);
            return "LOADED " + name;
        });
    });
    mock_game::on_plugin_command(server, "ttworld switch", [plugin](const std::string& cmd, MockWorldState& w) {
        const auto words = mock_game::command_words(cmd);
        const std::string who = arg(words, 2);
        const std::string name = arg(words, 3);
        return plugin->with([&](PoolPlugin& p) -> std::string {
            // Both refusals come before the first change, so a failed switch is not recorded and
            // leaves the player where they were.
            MockPlayer* player = w.find_player(who);
            if (!player) return "ERR no player " + who;
            if (!p.loaded.count(name)) return "ERR world not loaded: " + name;
            p.switches.push_back(who + " " + name);
            // Restarts the countdown on every switch. The player is moved at once, even while
            // "ttworld result" still answers PENDING.
            p.pending[who] = p.pending_polls;
            p.active = name;
            player->dimension = "minecraft:" + name;
            player->game_mode = p.mode_after;
            player->inventory.clear();
            return "SWITCHING " + who + " " + name;
        });
    });
    mock_game::on_plugin_command(server, "ttworld result", [plugin](const std::string& cmd, MockWorldState&) {
        const std::string who = arg(mock_game::command_words(cmd), 2);
        return plugin->with([&](PoolPlugin& p) -> std::string {
            // A reference into the map, so the decrement lasts between polls. With pending_polls =
            // 2 the answers are PENDING, PENDING, DONE. A player who never switched gets a fresh 0
            // and so DONE straight away.
            int& left = p.pending[who];
            if (left > 0) {
                --left;
                return "PENDING " + who;
            }
            return "DONE " + who + " " + p.active;
        });
    });
    mock_game::on_plugin_command(server, "ttworld keys", [](const std::string& cmd, MockWorldState&) {
        const std::string name = arg(mock_game::command_words(cmd), 2);
        return "KEYS minecraft:" + name + " minecraft:" + name + "_nether minecraft:" + name + "_the_end";
    });
    mock_game::on_plugin_command(server, "ttworld unload", [plugin](const std::string& cmd, MockWorldState&) {
        const auto words = mock_game::command_words(cmd);
        const std::string name = arg(words, 2);
        const bool save = arg(words, 3) == "save";
        return plugin->with([&](PoolPlugin& p) -> std::string {
            // Generated worlds are tried first, and only when a generator folder was given;
            // otherwise the name is looked up among the loaded worlds. Without "save" the
            // generation is forgotten and nothing reaches the disk.
            if (!p.folder.empty() && p.generations.count(name)) {
                if (save) write_group(p, name);
                p.generations.erase(name);
                return "UNLOADED " + name;
            }
            if (p.loaded.erase(name)) return "UNLOADED " + name;
            return "Unknown world: " + name;
        });
    });
    mock_game::on_plugin_command(server, "ttworld generate", [plugin](const std::string& cmd, MockWorldState&) {
        const auto words = mock_game::command_words(cmd);
        return plugin->with([&](PoolPlugin& p) -> std::string {
            const std::string name = arg(words, 2);
            // Recorded before the refusal check, so a test can see the arguments of refused
            // requests too.
            p.generate_args.push_back(name + " " + arg(words, 3) + " " + arg(words, 4));
            if (!p.refusal.empty()) return p.refusal;
            // Generating the same name again restarts its countdown.
            p.generations[name] = p.running_polls;
            return "GENERATING " + name;
        });
    });
    mock_game::on_plugin_command(server, "ttworld genstatus", [plugin](const std::string& cmd, MockWorldState&) {
        const std::string name = arg(mock_game::command_words(cmd), 2);
        return plugin->with([&](PoolPlugin& p) -> std::string {
            // Uses find so that asking about an unknown name does not create it. Once the polls
            // are used up, the entry stays and each further query answers READY until the world is
            // unloaded.
            auto it = p.generations.find(name);
            if (it == p.generations.end()) return "UNKNOWN " + name;
            if (it->second > 0) {
                --it->second;
                return "GENERATING " + name + " 40%";
            }
            return "READY " + name + " chunks=441 ms=" + std::to_string(p.ms);
        });
    });
    return plugin;
}

}  // namespace ostrel::mock_pool
