#include "ostrel/parkour/parkour_server.hpp"

#include <sys/stat.h>

#include <nlohmann/json.hpp>
#include <system_error>

#include "ostrel/dropper/world.hpp"
#include "ostrel/util/files.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/util/paths.hpp"

namespace ostrel::parkour {

namespace fs = std::filesystem;
using server_proc::PaperServer;

namespace {

// The same folder on disk: device and inode when both exist, else the normalised absolute paths.
bool same_folder(const fs::path& a, const fs::path& b) {
    struct stat sa {
    }, sb{};
    if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    return fs::absolute(a).lexically_normal() == fs::absolute(b).lexically_normal();
}

}  // namespace

ParkourServer::ParkourServer(const Json& cfg, Clock& clock) : PaperServer(cfg, clock), map_id(map_of(cfg)) {
    set_status("not running");
    set_launch_ports({});
    java_search = [this] { return find_java(places); };
    force_end = [this](PaperServer& srv) { return server_proc::force_kill(srv, sleep, this->clock()).gone; };
}

void ParkourServer::set_launch_ports(const ServerPorts& ports) {
    ports_ = ports;
    // A server.properties that lost a port line is read with the port the start writes there, not
    // Paper's default: the folder's server runs on the launch ports.
    default_game_port = ports.game;
    default_rcon_port = ports.rcon;
    // Moving them in server.properties moves nothing: the next start writes them back.
    set_fixed_ports("the Parkour server always runs on ports " + std::to_string(ports.game) + " and " +
                    std::to_string(ports.rcon));
}

bool ParkourServer::other_server() { return whose().whose == ownership::Whose::OTHER; }

bool ParkourServer::stop_survival() {
    bool stopped = false;
    for (const char* name : {"server", "genserver"}) {
        Json survival_cfg = Json::object();
        survival_cfg["minecraft"] = Json::object({{"server_dir", name}});
        PaperServer survival(survival_cfg, clock());
        survival.poll_s = poll_s;
        survival.sleep = sleep;
        if (same_folder(survival.dir(), dir())) continue;
        // A quiet look: what holds that folder's ports is that folder's concern, not Parkour's, and
        // Parkour's own look names whatever still holds its ports.
        const ownership::Verdict v =
            ownership::look(server_ports::probe(survival.dir(), 0, survival.pid_file(), survival.ports()));
        if (v.whose != ownership::Whose::OURS) continue;
        logger().info(
            "Velmora's Survival server (%s) is still running; stopping it for Parkour (it saves the world "
            "first)",
            survival.folder_text());
        if (survival.stop_and_wait(refresh_stop_s)) stopped = true;
    }
    return stopped && !server_proc::port_open(game_port());
}

std::string ParkourServer::running_world() const {
    const auto p = props();
    const auto it = p.find("level-name");
    return it == p.end() ? std::string() : it->second;
}

std::vector<fs::path> ParkourServer::app_plugins() { return {PLUGIN()}; }

std::string ParkourServer::needs_restart() {
    if (!is_dropper(map_id) || running_world() != map_info(map_id).world) return {};
    try {
        const Json levels = parse_json(read_text(dir() / map_info(map_id).world / "dropper_levels.json"));
        if (levels.is_object() && levels.contains("key") &&
            levels["key"] != dropper::world::design_key(map_id))
            return "the Dropper levels were changed by the update";
    } catch (const std::exception&) {
        // Missing or unreadable level data: no reason to restart.
    }
    return {};
}

std::string ParkourServer::start() {
    std::lock_guard start_lock(start_mu_);
    if (auto named = named_start()) return *named;
    const bool was_ours = ours_running();
    refresh_plugins();
    const MapInfo& map = map_info(map_id);
    if (running()) {
        const std::string world = running_world();
        if (world.empty() || world == map.world) {
            set_status("already running");
            return "The Parkour server is already running";
        }
        std::string old = world;
        for (const MapInfo& m : MAPS())
            if (m.world == world) {
                old = m.name;
                break;
            }
        logger().info("The Parkour server is still running %s; stopping it to start %s", old, map.name);
        if (!stop_and_wait(refresh_stop_s)) {
            logger().warning("The Parkour server with %s did not stop within 2.5 minutes: ending it", old);
            if (!force_end(*this)) {
                set_status("missing");
                return "The Parkour server with " + old +
                       " could not be stopped. Restart your PC, then open Velmora again.";
            }
        }
    }
    // A server of ours stopped above (here or by the plugin refresh) can lose its RCON port and pid
    // a moment before the ending process lets go of the game port: the check below would take it
    // for another server. A bounded wait, at most 5 s.
    if (was_ours)
        for (int i = 0; i < 20 && server_proc::port_open(game_port()); ++i) sleep(0.25);
    server_proc::run_before_start(dir());
    // The look is made at the ports the server will launch on: the file gets them first (the
    // streamer may have moved them there). A folder without one is not prepared, and says so below.
    if (std::string why = link_refusal(dir() / "server.properties"); !why.empty()) {
        set_status("missing");
        return why;
    }
    std::error_code ec;
    if (fs::is_regular_file(dir() / "server.properties", ec)) write_properties(dir(), map_id, ports_);
    if (other_server()) stop_survival();
    if (const ownership::Verdict v = whose(); v.whose == ownership::Whose::OTHER) {
        // The look has said so once, naming the port, its holder and what to do.
        set_status("taken");
        return other_text(v);
    }
    const auto java = ready(dir(), map_id, places) ? java_search() : std::nullopt;
    if (!java) {
        set_status("missing");
        // The Dropper's dashboard names its button after the mode.
        return map.name + " is not prepared yet: click '" + (is_dropper(map_id) ? "Prepare Dropper" : "Prepare Parkour") +
               "' on the Dashboard";
    }
    // The folder brought up to date before the log is opened, so a failure here leaves no handle
    // and no process behind and the status as it was.
    fs::create_directories(ROOT() / "logs");
    install_plugin(dir());
    write_properties(dir(), map_id, ports_);
    install_clean_chat(dir(), map_id);
    install_compat(dir(), map_id);
    write_tables(map_id, dir() / map.world);
    const long pid = launch(*java);
    set_status("starting");
    return "Starting the Parkour server (" + folder_text() + ", pid " + std::to_string(pid) +
           "); the first start takes ~1 min";
}

}  // namespace ostrel::parkour
