/*
 * Gives a mock server its replies to the seed, save-all, time, weather and stop commands. The
 * handlers keep nothing themselves: they read and change the MockWorldState they are handed, where
 * a test can look up the effect. Arguments that are refused get an error reply pointing at a word
 * of the command, and leave the state unchanged.
 */
#include "ostrel/sim/mock_admin.hpp"

#include <charconv>
#include <string>
#include <vector>

#include "ostrel/sim/mock_game.hpp"

namespace ostrel::mock_admin {

namespace {

std::string incorrect(const std::string& cmd, std::size_t cursor) {
    return MockPaperServer::command_error_reply("Incorrect argument for command", cmd, cursor);
}

// Where word `i` of `cmd` begins (the end of the text when there are fewer words).
std::size_t word_at(const std::string& cmd, std::size_t i) {
    std::size_t pos = 0;
    for (std::size_t n = 0;; ++n) {
        while (pos < cmd.size() && cmd[pos] == ' ') ++pos;
        // For "time set noon", word 2 begins at 9, and asking for word 3 gives 13, the length of
        // the text.
        if (n == i || pos >= cmd.size()) return pos;
        while (pos < cmd.size() && cmd[pos] != ' ') ++pos;
    }
}

std::string time_set(const std::string& cmd, const std::vector<std::string>& w, MockWorldState& world) {
    if (w.size() != 3 || w[1] != "set") return incorrect(cmd, word_at(cmd, 1));
    static const std::vector<std::pair<std::string, long>> NAMED{
        {"day", 1000}, {"noon", 6000}, {"night", 13000}, {"midnight", 18000}};
    // Stays negative when no name matches, which sends the word on to be read as a number.
    long ticks = -1;
    for (const auto& [name, t] : NAMED)
        if (w[2] == name) ticks = t;
    if (ticks < 0) {
        const char* b = w[2].data();
        const char* e = b + w[2].size();
        long v = 0;
        const auto r = std::from_chars(b, e, v);
        // from_chars stops at the first character it cannot use, so the end check refuses "100x";
        // the error code covers text without digits and values too large for long.
        if (r.ec != std::errc() || r.ptr != e || v < 0) return incorrect(cmd, word_at(cmd, 2));
        ticks = v;
    }
    // The state wraps to one day while the reply repeats the full number: 25000 is stored as 1000
    // but reported as 25000.
    world.day_time = ticks % 24000;
    return "Set the time to " + std::to_string(ticks);
}

}  // namespace

void install_admin_handlers(MockPaperServer& server) {
    server.on_command("seed", [](const std::string& cmd, MockWorldState& world) {
        if (mock_game::command_words(cmd).size() != 1) return incorrect(cmd, word_at(cmd, 1));
        return "Seed: [" + std::to_string(world.seed) + "]";
    });
    server.on_command("save-all", [](const std::string& cmd, MockWorldState& world) {
        const auto w = mock_game::command_words(cmd);
        if (w.size() > 2 || (w.size() == 2 && w[1] != "flush")) return incorrect(cmd, word_at(cmd, 1));
        ++world.saves;
        // Both sentences arrive as one text with no line break between them.
        return std::string("Saving the game (this may take a moment!)Saved the game");
    });
    server.on_command("time", [](const std::string& cmd, MockWorldState& world) {
        return time_set(cmd, mock_game::command_words(cmd), world);
    });
    server.on_command("weather", [](const std::string& cmd, MockWorldState& world) {
        const auto w = mock_game::command_words(cmd);
        // A third word is accepted but not read.
        if (w.size() < 2 || w.size() > 3) return incorrect(cmd, word_at(cmd, 1));
        if (w[1] == "clear" || w[1] == "rain") {
            world.weather = w[1];
            return "Set the weather to " + w[1];
        }
        if (w[1] == "thunder") {
            world.weather = w[1];
            // The explicit std::string matches the other returns, as a lambda without a declared
            // return type must deduce a single one.
            return std::string("Set the weather to rain & thunder");
        }
        return incorrect(cmd, word_at(cmd, 1));
    });
    server.on_command("stop", [](const std::string&, MockWorldState& world) {
        // Only counted and answered; nothing is shut down by this handler.
        ++world.stops;
        return std::string("Stopping the server");
    });
}

}  // namespace ostrel::mock_admin
