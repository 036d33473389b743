// Every game-server class looks at the ports it launches on, and its "taken" text advises only what
// works for it: a table of the classes (Survival, the two block modes, Parkour and the Dropper on
// their fixed ports, the world generator) x (ports free; the launch ports held by another program;
// the ports the streamer moved held by another program). Each case counts what reached the other
// program's server, through the class's own start and its own connection path.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "ostrel/blocks/setup.hpp"
#include "ostrel/config/config.hpp"
#include "ostrel/replace/setup.hpp"
#include "ostrel/server/minecraft.hpp"
#include "ostrel/server/ownership.hpp"
#include "ostrel/server/rcon.hpp"
#include "ostrel/server/server_ports.hpp"
#include "ostrel/sim/mock_server.hpp"
#include "ostrel/util/async.hpp"
#include "ostrel/util/text.hpp"
#include "ostrel/world/worldpool.hpp"
#include "parkour_server_fixture.hpp"

namespace ostrel::parkour {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

enum class Kind { SURVIVAL, BLOCKS, REPLACE, PARKOUR, DROPPER, GENERATOR };
enum class Situation { FREE, LAUNCH_HELD, MOVED_HELD };

std::string kind_name(Kind k) {
    switch (k) {
        case Kind::SURVIVAL: return "Survival";
        case Kind::BLOCKS: return "Blocks";
        case Kind::REPLACE: return "Replace";
        case Kind::PARKOUR: return "Parkour";
        case Kind::DROPPER: return "Dropper";
        case Kind::GENERATOR: return "Generator";
    }
    return "?";
}

void PrintTo(Kind k, std::ostream* os) { *os << kind_name(k); }

std::string situation_name(Situation s) {
    switch (s) {
        case Situation::FREE: return "PortsFree";
        case Situation::LAUNCH_HELD: return "LaunchPortsHeld";
        case Situation::MOVED_HELD: return "MovedPortsHeld";
    }
    return "?";
}

void PrintTo(Situation s, std::ostream* os) { *os << situation_name(s); }

// Sets server-port and rcon.port in a server.properties, every other line kept: the streamer's move.
void move_ports(const fs::path& file, int game, int rcon) {
    std::string out;
    for (const std::string& line : split_lines(testing::read_file(file))) {
        if (line.rfind("server-port=", 0) == 0) out += "server-port=" + std::to_string(game);
        else if (line.rfind("rcon.port=", 0) == 0) out += "rcon.port=" + std::to_string(rcon);
        else out += line;
        out += "\n";
    }
    testing::write_file(file, out);
}

std::string property(const fs::path& file, const std::string& key) {
    for (const std::string& line : split_lines(testing::read_file(file)))
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    return {};
}

// One server class as the program drives it.
struct Subject {
    std::function<void()> set_up;             // the folder as the class prepares it before a start
    std::function<std::string()> start;       // the start's text (the generator's refusal text)
    std::function<bool()> launched;           // a process was started for it
    std::function<bool()> ours;               // a fresh look says OURS
    std::function<std::string()> command;     // "list" through its connection path; "refused: ..."
    fs::path folder;
    server_proc::PaperServer* paper = nullptr;  // the Paper-based classes
};

class LaunchPortsTest : public ParkourServerTest, public ::testing::WithParamInterface<std::tuple<Kind, Situation>> {
protected:
    Kind kind() const { return std::get<0>(GetParam()); }
    bool fixed() const { return kind() == Kind::PARKOUR || kind() == Kind::DROPPER; }

    // The ports the class launches on: Parkour's fixed pair (free ones here), the folder's otherwise.
    ServerPorts launch_ports() const {
        if (fixed()) return ports();
        if (kind() == Kind::GENERATOR) return {gen_port, gen_rcon_port};
        return {game_port, rcon_port};
    }

    Subject make_subject() {
        Subject s;
        if (kind() == Kind::GENERATOR) {
            gen = std::make_unique<worldpool::GenServer>(worldpool::pool_cfg(cfg), server_dir);
            gen->java_places = testing::no_places();
            s.folder = gen->dir;
            s.set_up = [this] { gen->ensure_setup(); };
            s.start = [this] {
                try {
                    gen->start();
                } catch (const worldpool::GenPortTaken& e) {
                    return std::string(e.what());
                }
                if (gen->proc) track(gen->proc);
                return std::string();
            };
            s.launched = [this] { return gen->proc != nullptr; };
            s.ours = [this] { return gen->whose().whose == ownership::Whose::OURS; };
            s.command = [this] {
                try {
                    return run_sync(ctx, gen->client()->cmd("list"));
                } catch (const NotOurServer& e) {
                    return "refused: " + std::string(e.what());
                } catch (const RconError& e) {
                    return "failed: " + std::string(e.what());  // not up yet
                }
            };
            return s;
        }
        if (fixed()) {
            if (kind() == Kind::DROPPER) {
                testing::ship_dropper("dropper");
                install_map(sd, {}, {}, "dropper");
                parkour::write_properties(sd, "dropper", ports());
            }
            paper = make(kind() == Kind::DROPPER ? "dropper" : "pp1");
            s.set_up = [] {};
        } else {
            std::unique_ptr<server_proc::PaperServer> srv;
            if (kind() == Kind::SURVIVAL) {
                srv = std::make_unique<server_proc::PaperServer>(cfg);
            } else {
                const bool blocks = kind() == Kind::BLOCKS;
                Json c = cfg;
                c["mode"] = blocks ? "blocks" : "replace";
                c["minecraft"]["server_dir"] = blocks ? "blocks_server" : "replace_server";
                if (blocks) srv = std::make_unique<blocks::BlocksServer>(c);
                else srv = std::make_unique<replace::ReplaceServer>(c);
            }
            srv->java_search = [this] { return std::optional<std::string>(java.string()); };
            srv->poll_s = 0.1;
            paper = std::move(srv);
            s.set_up = [this] {
                if (kind() != Kind::SURVIVAL) blocks::prepare(server_dir, paper->dir());
            };
        }
        s.folder = paper->dir();
        s.paper = paper.get();
        s.start = [this] {
            std::string text = paper->start();
            if (auto p = paper->proc()) track(p);
            return text;
        };
        s.launched = [this] { return paper->proc() != nullptr; };
        s.ours = [this] { return paper->whose().whose == ownership::Whose::OURS; };
        s.command = [this] {
            const auto p = paper->ports();
            if (!p) return std::string("no ports");
            const std::string password = property(paper->dir() / "server.properties", "rcon.password");
            // The program's one way to a folder's server: its ports, and its owner check before every
            // connection.
            const auto rcon = server_ports::client({"127.0.0.1", p->rcon, password},
                                                   [this](int port) { return paper->not_ours(port); });
            try {
                return rcon->command("list");
            } catch (const NotOurServer& e) {
                return "refused: " + std::string(e.what());
            } catch (const RconError& e) {
                return "failed: " + std::string(e.what());  // not up yet
            }
        };
        return s;
    }

    // The start launched and the launched server answers where the class's connection goes.
    void plays_on_its_own(Subject& s, const std::string& text) {
        ASSERT_TRUE(s.launched()) << text;
        ASSERT_TRUE(testing::wait_until([&] { return s.ours(); }));
        std::string reply;
        ASSERT_TRUE(testing::wait_until([&] { return (reply = s.command()).rfind("There are", 0) == 0; })) << reply;
    }

    // The advice of the class: no move where the ports are fixed, else where its ports are set.
    void advises_what_works(const std::string& text, const Subject& s) const {
        const std::string folder = s.folder.filename().string() + "/";
        if (fixed()) {
            EXPECT_THAT(text, HasSubstr("Stop that server where it runs: the Parkour server always runs on ports " +
                                        std::to_string(launch_ports().game) + " and " +
                                        std::to_string(launch_ports().rcon) + "."));
            EXPECT_THAT(text, Not(HasSubstr("other ports")));
        } else {
            EXPECT_THAT(text, HasSubstr(", or give " + folder + " other ports (server-port and rcon.port in " + folder +
                                        "server.properties)."));
        }
    }

    void untouched(const MockPaperServer& other) const {
        EXPECT_EQ(other.connections(), 0);
        EXPECT_EQ(other.logins() + other.failed_logins(), 0);
        EXPECT_TRUE(other.commands().empty());
    }

    std::unique_ptr<server_proc::PaperServer> paper;
    std::unique_ptr<worldpool::GenServer> gen;
    boost::asio::io_context ctx;
};

TEST_P(LaunchPortsTest, LooksWhereItLaunchesAndAdvisesWhatWorks) {
    const Situation situation = std::get<1>(GetParam());
    Subject s = make_subject();
    s.set_up();
    const fs::path props = s.folder / "server.properties";
    const ServerPorts launch = launch_ports();
    MockPaperServer other;

    if (situation == Situation::FREE) {
        plays_on_its_own(s, s.start());
        EXPECT_EQ(property(props, "rcon.port"), std::to_string(launch.rcon));
        return;
    }

    // The ports another program holds: the class's launch ports, or the ones the streamer moved to.
    const int moved_game = testing::free_port();
    const int moved_rcon = testing::free_port();
    const int held = situation == Situation::LAUNCH_HELD ? launch.rcon : moved_rcon;
    // Where the ports are fixed the streamer moves them anyway, and the launch ports stay as they are.
    if (situation == Situation::MOVED_HELD || fixed()) move_ports(props, moved_game, moved_rcon);
    other.as_other_program().start_on(held, "x");

    const std::string text = s.start();
    if (fixed() && situation == Situation::MOVED_HELD) {
        // The moved ports are no concern of a server that never runs on them.
        plays_on_its_own(s, text);
        EXPECT_EQ(property(props, "rcon.port"), std::to_string(launch.rcon));
        untouched(other);
        return;
    }
    EXPECT_FALSE(s.launched()) << text;
    EXPECT_THAT(text, HasSubstr("Port " + std::to_string(held) + " is taken by "));
    EXPECT_THAT(text, HasSubstr(": Velmora neither plays on it nor stops it. "));
    advises_what_works(text, s);
    EXPECT_EQ(s.command().rfind("refused: Port " + std::to_string(held) + " is taken by ", 0), 0u);
    untouched(other);
    if (fixed()) return;

    // The advice followed: the ports moved where the text says, the next run plays there.
    move_ports(props, testing::free_port(), testing::free_port());
    Subject next = make_subject();
    plays_on_its_own(next, next.start());
    untouched(other);
}

INSTANTIATE_TEST_SUITE_P(
    EveryServerClass, LaunchPortsTest,
    ::testing::Combine(::testing::Values(Kind::SURVIVAL, Kind::BLOCKS, Kind::REPLACE, Kind::PARKOUR, Kind::DROPPER,
                                         Kind::GENERATOR),
                       ::testing::Values(Situation::FREE, Situation::LAUNCH_HELD, Situation::MOVED_HELD)),
    [](const ::testing::TestParamInfo<std::tuple<Kind, Situation>>& info) {
        return kind_name(std::get<0>(info.param)) + "_" + situation_name(std::get<1>(info.param));
    });

}  // namespace
}  // namespace ostrel::parkour
