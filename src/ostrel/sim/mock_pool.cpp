#include "ostrel/sim/mock_pool.hpp"

#include <string>

#include "ostrel/sim/mock_game.hpp"

namespace ostrel::mock_pool {

namespace {

std::string perf(const std::string&, MockWorldState& w) {
    return "PERF mspt=" + mock_game::java_double(w.mspt) + " tps=" + mock_game::java_double(w.tps) +
           " entities=" + std::to_string(w.entities.size());
}

}  // namespace

void install_pool_handlers(MockPaperServer& server) {
    mock_game::on_plugin_command(server, "ttperf", perf);
    mock_game::on_plugin_command(server, "ttworld genpause",
                                 [](const std::string&, MockWorldState&) { return std::string("GENPAUSED"); });
    mock_game::on_plugin_command(server, "ttworld genresume",
                                 [](const std::string&, MockWorldState&) { return std::string("GENRESUMED"); });
}

}  // namespace ostrel::mock_pool
