#include "ostrel/server/server_ports.hpp"

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <system_error>

#include "ostrel/config/config.hpp"
#include "ostrel/platform/process.hpp"
#include "ostrel/server/rcon.hpp"
#include "ostrel/server/server_object.hpp"
#include "ostrel/util/paths.hpp"
#include "ostrel/util/read.hpp"

namespace ostrel::server_ports {
namespace fs = std::filesystem;

namespace {

int port_or(const Props& props, const char* key, int fallback) {
    auto it = props.find(key);
    if (it == props.end() || it->second.empty()) return fallback;
    return port_from_text(it->second);
}

// A path under ROOT as the texts show it (relative), any other as it is.
std::string shown(const fs::path& p) {
    const fs::path inside = p.lexically_relative(ROOT());
    return (inside.empty() || *inside.begin() == ".." ? p : inside).string();
}

std::string folder_text(const fs::path& dir) {
    const fs::path clean = dir.lexically_normal();
    return (clean.has_filename() ? clean.filename() : clean.parent_path().filename()).string() +
           char(fs::path::preferred_separator);
}

bool same_folder(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    return fs::equivalent(a, b, ec) && !ec;
}

}  // namespace

Ports of_folder(const fs::path& dir, const Props& props, const Ports& fallback) {
    return {port_or(props, "server-port", fallback.game), port_or(props, "rcon.port", fallback.rcon),
            "give " + folder_text(dir) + " other ports (server-port and rcon.port in " +
                shown(dir / "server.properties") + ")"};
}

Ports of_config(const Json& cfg) {
    return {0, configured_rcon(cfg).port,
            "set another rcon_port in " + config_file_name(cfg) + "'s \"minecraft\" section"};
}

long pid_in(const fs::path& pid_file) { return ownership::read_pid_file(pid_file).pid(); }

ownership::Probe probe(const fs::path& dir, long own_pid, const fs::path& pid_file,
                       const std::optional<Ports>& ports) {
    ownership::Probe p{
        dir, own_pid, own_pid > 0 || pid_file.empty() ? ownership::PidRecord() : ownership::read_pid_file(pid_file), {}};
    if (ports)
        for (const int port : {ports->game, ports->rcon})
            if (port > 0) p.ports.push_back(port);
    return p;
}

std::string taken_text(const ownership::Verdict& v, const fs::path& dir, const Ports& ports) {
    const std::string folder = folder_text(dir);
    // The holder is a process: its program's name where it can be read, and its number.
    std::string program;
    if (v.pid > 0)
        if (const auto exe = platform::pid_program(static_cast<pid_t>(v.pid)))
            program = exe->filename().string();
    const std::string number = v.pid > 0 ? "process " + std::to_string(v.pid) : std::string();
    std::string by;
    std::string stop = "Stop that server where it runs";
    if (v.holder.empty() && v.pid <= 0) {
        // A listener no process Velmora can see holds: another user's, or one of another PID
        // namespace (a sandbox or container beside the host's network).
        by = "a program Velmora cannot see (another user's, or one outside Velmora's process namespace)";
    } else if (v.holder.empty()) {
        by = "another program's server (its folder cannot be read)";
    } else if (same_folder(v.holder, dir)) {
        // A program that works in the folder and is no Java server: the folder is not its holder.
        const std::string which = program.empty() ? number : number.empty() ? program : program + ", " + number;
        by = "a program working in " + folder + " that is no Minecraft server" +
             (which.empty() ? std::string() : " (" + which + ")");
        stop = "Stop that program";
    } else {
        // Where it works: a path, or one of the program's own folders named with its mode ("the folder
        // of Velmora's Survival server (server/)"); any other folder under ROOT as a path there.
        std::string where = ownership::folder_name(v.holder);
        const std::string_view unnamed = "Velmora's server in ";
        if (where.rfind(unnamed, 0) == 0) where.erase(0, unnamed.size());
        else if (where.rfind("Velmora's ", 0) == 0) where = "the folder of " + where;
        by = (program.empty() ? std::string("a program") : program) +
             (number.empty() ? std::string() : " (" + number + ")") + " working in " + where;
    }
    return "Port " + std::to_string(v.port) + " is taken by " + by + ": Velmora neither plays on it nor stops it. " +
           stop + (ports.fixed ? ": " : ", or ") + ports.change + ".";
}

std::string named_text(const RconSettings& named, const std::string& config_file) {
    return "your server at " + named.host + ":" + std::to_string(named.port) + ", named in " + config_file +
           ": Velmora plays on it and never starts or stops it";
}

std::string named_sentence(const std::string& text) {
    if (text.empty()) return text;
    std::string out = text;
    if (out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
    return out + ".";
}

RconSettings target(const Json& cfg, const std::optional<Ports>& folder) {
    // A folder without ports of its own may be where the streamer names their own server: it is
    // played on where config.json names it, as every front names it.
    if (!folder)
        if (auto named = named_server(cfg)) return *named;
    RconSettings s = rcon_settings(cfg);
    if (folder && folder->rcon > 0) s.port = folder->rcon;
    return s;
}

std::shared_ptr<RconClient> client(const RconSettings& to, OwnerCheck not_ours, double timeout,
                                   OwnerCheck still_ours) {
    if (!not_ours) throw std::invalid_argument("an RCON client of a folder's server needs its owner check");
    const int port = to.port;
    auto open = still_ours ? std::move(still_ours) : not_ours;
    return std::make_shared<RconClient>(to.host, port, to.password, timeout,
                                        [check = std::move(not_ours), port] { return check(port); },
                                        [check = std::move(open), port] { return check(port); });
}

std::shared_ptr<RconClient> client(const RconSettings& to, ServerObject& server, double timeout) {
    return client(
        to, [s = &server](int port) { return s->not_ours(port); }, timeout,
        [s = &server](int port) { return s->still_ours(port); });
}

}  // namespace ostrel::server_ports
