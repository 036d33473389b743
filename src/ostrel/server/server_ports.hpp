#pragma once

// A server folder's ports, read from one place by the look (ownership.hpp) and by the connection
// alike; the look's input for a folder's server; the "taken" text naming where the ports are set;
// and the one way the program makes an RCON client of a folder's server, with the owner check
// inside. No Asio here: window code includes this header.
//
// Where the ports come from: the folder's server.properties where the program has the folder (what
// the server binds), config.json's only for a server it has no folder for. A connection to port P
// of a folder's server always goes through client(), which asks `not_ours` before every connect.
//
//   const auto ports = srv.ports();   // std::optional<server_ports::Ports>
//   auto rcon = server_ports::client(server_ports::target(cfg, ports),
//                                    [&srv](int port) { return srv.not_ours(port); });

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "ostrel/server/ownership.hpp"

namespace ostrel {
class ServerObject;
class RconClient;
struct RconSettings;  // config/config.hpp
}  // namespace ostrel

namespace ostrel::server_ports {

using Json = nlohmann::ordered_json;
using Props = std::map<std::string, std::string>;

struct Ports {
    int game = 0;       // 0: the source names none
    int rcon = 0;
    // How the streamer moves them, as the texts say it: "give server/ other ports (server-port and
    // rcon.port in server/server.properties)". For fixed ports: that they are, and which they are.
    std::string change;
    // The server always launches on these (it writes them before each start): no move is offered.
    bool fixed = false;
    bool operator==(const Ports&) const = default;
};

// The ports of the server folder `dir` from its server.properties (`props`, read by the caller):
// server-port and rcon.port, a missing or empty line taking `fallback`'s port. Throws
// std::invalid_argument for a line that is no whole number.
Ports of_folder(const std::filesystem::path& dir, const Props& props, const Ports& fallback);

// The port config.json names for a server the program has no folder for: the "minecraft"
// section's rcon_port (25575 when absent).
Ports of_config(const Json& cfg);

// The process number a pid file names, 0 when it names none or cannot be read.
long pid_in(const std::filesystem::path& pid_file);

// The look's input for the server of `dir`: the live process this program started for it (0 for
// none), its pid file (read only without a live own process), and its ports (none: a folder without
// ports of its own, where only processes count).
ownership::Probe probe(const std::filesystem::path& dir, long own_pid, const std::filesystem::path& pid_file,
                       const std::optional<Ports>& ports);

// The streamer's words for an OTHER verdict on the ports of the server folder `dir`: which port is
// taken, by what (the holding program, its process and the folder it works in; a program working in
// this very folder that is no Minecraft server; or another program whose folder cannot be read), that
// Velmora neither plays on it nor stops it, and what to do: stop it, or move the ports where they are
// set (`ports.change`); for fixed ports, stop it, and that the ports are fixed.
std::string taken_text(const ownership::Verdict& v, const std::filesystem::path& dir, const Ports& ports);

// How every front names the server config.json names (config::named_server): "your server at
// 127.0.0.1:25575, named in config.json: Velmora plays on it and never starts or stops it".
std::string named_text(const RconSettings& named, const std::string& config_file);
// named_text's words as a sentence of their own: "Your server at ... stops it."
std::string named_sentence(const std::string& text);

// Where the RCON connection to a folder's server goes: config.json's host and password (the
// folder's rcon.password where config.json stores none, rcon_settings), on the folder's RCON port
// where `folder` names one, else on config.json's. Throws what rcon_settings throws.
RconSettings target(const Json& cfg, const std::optional<Ports>& folder);

// Why the server answering on `port` must not be sent anything (the taken text), empty when it may.
using OwnerCheck = std::function<std::string(int port)>;

// The one constructor of an RCON client to a folder's server: `not_ours` is asked before every
// connection (the login included) and a reason fails the call with NotOurServer before anything is
// sent; `still_ours` before every command on a connection left open (ServerObject::still_ours:
// what answers on an open connection cannot change, so it looks at nothing again), `not_ours` where
// none is given. An empty `not_ours` throws std::invalid_argument.
std::shared_ptr<RconClient> client(const RconSettings& to, OwnerCheck not_ours, double timeout = 5.0,
                                   OwnerCheck still_ours = {});
// client() with the server object's own checks.
std::shared_ptr<RconClient> client(const RconSettings& to, ServerObject& server, double timeout = 5.0);

}  // namespace ostrel::server_ports
