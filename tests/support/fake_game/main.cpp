// The fake outside game as a program. Its file name says which game it plays: a test hard-links
// it into place as Murkfall.exe (port and token from "-velmora-port P -velmora-token T") or as
// Playrooms.exe (port and token from BepInEx/config/velmora_playrooms_bridge.json in its own
// folder, read again at every connection attempt, as the mod does). Its folder holds the control
// file (fake_game.json), and receives the record of its commands (fake_game_commands.jsonl) and
// of its start (fake_game_args.json: "argv", "cwd"). Exit codes: 0 after a normal end, 2 when the
// link was never reached, 3 after a welcome with a wrong proof, 4 for a bad command line.

#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "fake_game.hpp"
#include "ostrel/util/fault.hpp"
#include "ostrel/util/json.hpp"

namespace fs = std::filesystem;
using ostrel::Json;
using ostrel::testing::FakeGame;

namespace {

std::optional<std::string> read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

fs::path own_program(const char* argv0) {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec || self.empty()) self = fs::absolute(argv0, ec);
    return self;
}

std::optional<int> port_of(const std::string& text) {
    int port = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return port;
}

}  // namespace

int main(int argc, char** argv) {
    ostrel::fault::report_faults_where_asked();  // a test run keeps a crash's stacks
    const fs::path self = own_program(argv[0]);
    const fs::path folder = self.parent_path();
    {
        Json args = Json::array();
        for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
        std::error_code ec;
        Json start{{"argv", args}, {"cwd", fs::current_path(ec).string()}, {"pid", ::getpid()}};
        std::ofstream(folder / FakeGame::ARGS_FILE, std::ios::binary) << ostrel::dump_line(start) << "\n";
    }
    Json script = Json::object();
    if (auto text = read_text(folder / FakeGame::CONTROL_FILE)) script = ostrel::parse_json(*text);

    const bool playrooms = self.filename().string().find("Playrooms") != std::string::npos;
    FakeGame::Options options;
    options.game = playrooms ? "playrooms" : "murkfall";
    options.path = playrooms ? "/playrooms" : "/murkfall";
    options.record_file = folder / FakeGame::RECORD_FILE;
    FakeGame game(script, options);

    if (playrooms) {
        const fs::path bridge = folder / "BepInEx" / "config" / "velmora_playrooms_bridge.json";
        game.connect(FakeGame::Endpoint([bridge]() -> std::optional<std::pair<int, std::string>> {
            const auto text = read_text(bridge);
            if (!text) return std::nullopt;
            const Json j = ostrel::parse_json(*text);
            return std::make_pair(j.at("port").get<int>(), j.at("token").get<std::string>());
        }));
    } else {
        std::optional<int> port;
        std::optional<std::string> token;
        for (int i = 1; i + 1 < argc; i += 2) {
            const std::string key = argv[i];
            if (key == "-velmora-port") port = port_of(argv[i + 1]);
            if (key == "-velmora-token") token = argv[i + 1];
        }
        if (!port || !token) {
            std::fprintf(stderr, "usage: Murkfall.exe -velmora-port P -velmora-token T\n");
            return 4;
        }
        game.connect(*port, *token);
    }
    while (!game.wait_ended(3600.0)) {
    }
    return game.exit_code();
}
