#pragma once

// The game server of the Parkour and Dropper modes: the Paper server of the Parkour server folder
// for the selected map, run on Java 25 with its own RCON port and never beside the Survival server,
// with which it shares the game port. Before every start it brings the folder up to date for the
// map (plugin, settings, companion packs, level table); another map's server in the folder, or the
// program's own Survival server, is stopped first.
//
// Every call blocks (a start can wait minutes for an old server to stop); no Asio here.
//
//   parkour::ParkourServer srv(cfg);
//   log.info("%s", srv.start());   // "Starting the Parkour server (parkour_server/, pid N); ..."

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ostrel/parkour/setup.hpp"
#include "ostrel/server/server_proc.hpp"

namespace ostrel::parkour {

class ParkourServer : public server_proc::PaperServer {
public:
    explicit ParkourServer(const Json& cfg, Clock& clock = default_clock());

    // Another program's server holds a port of the folder (the game port is the Survival
    // server's too).
    bool other_server();
    // Stops the program's own Survival server (and the world generator's) when one of them still
    // runs; true when something was stopped and the game port is free afterwards.
    bool stop_survival();
    // "level-name" of server.properties, "" without one: the world the running server loaded.
    std::string running_world() const;
    std::vector<std::filesystem::path> app_plugins() override;
    // "the Dropper levels were changed by the update" when the running Dropper world's level data
    // carry another design key than the program's; "" otherwise (also when they cannot be read).
    std::string needs_restart() override;
    // Starts the server for map_id unless it runs; "missing" with the reason when it cannot.
    std::string start() override;

    const std::string map_id;
    // The ports the server always launches on, written into server.properties before each start
    // and before the start's look at whose server holds them; its taken text says they are fixed.
    // Only tests set others (free ones), before the first use.
    const ServerPorts& launch_ports() const { return ports_; }
    void set_launch_ports(const ServerPorts& ports);
    // Where the Java search looks besides RUNTIME (tests hand their own).
    java_finder::Places places = java_finder::linux_places();
    // The forced end of a server that does not stop; default force_kill.
    std::function<bool(server_proc::PaperServer&)> force_end;

private:
    ServerPorts ports_;
};

}  // namespace ostrel::parkour
