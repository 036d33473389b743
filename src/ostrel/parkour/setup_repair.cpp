// The repair of a Dropper world that keeps the Parkour server from starting: set aside, made again.

#include <algorithm>
#include <system_error>

#include "ostrel/parkour/parkour_server.hpp"
#include "ostrel/parkour/setup.hpp"
#include "ostrel/util/async.hpp"
#include "ostrel/world/world_change.hpp"

namespace ostrel::parkour {

namespace fs = std::filesystem;

std::optional<std::string> repair_world(ServerObject& srv, Clock& clock) {
    auto* server = dynamic_cast<ParkourServer*>(&srv);
    if (!server || !is_dropper(server->map_id)) return std::nullopt;
    const fs::path sd = server->dir();
    server_proc::run_before_start(sd);
    const std::string name = map_info(server->map_id).world;
    const fs::path world = sd / name;
    // Set aside and made again under the folder's change lock: never while another program moves it.
    // A folder not there yet is made, as the world made again would make it.
    fs::create_directories(sd);
    const world::ChangeLock held(sd);
    if (fs::exists(fs::symlink_status(world))) {
        const std::string prefix = name + "_stuck_";
        fs::rename(world, sd / (prefix + detail::local_stamp(clock.wall())));
        // Only the newest copy is kept: the stamps sort in time order.
        std::vector<std::string> aside;
        for (const auto& e : fs::directory_iterator(sd)) {
            const std::string entry = e.path().filename().string();
            if (entry.rfind(prefix, 0) == 0) aside.push_back(entry);
        }
        std::sort(aside.begin(), aside.end());
        for (std::size_t i = 0; i + 1 < aside.size(); ++i) {
            std::error_code ec;
            fs::remove_all(sd / aside[i], ec);
        }
    }
    detail::install_dropper(sd, server->map_id);
    write_properties(sd, server->map_id, server->launch_ports());
    return "The Dropper world was set aside and made again; the server builds the levels on this start "
           "(about a "
           "minute).";
}

}  // namespace ostrel::parkour
