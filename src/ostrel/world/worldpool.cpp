#include "ostrel/world/worldpool.hpp"

#include <openssl/rand.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "ostrel/config/config.hpp"
#include "ostrel/platform/process.hpp"
#include "ostrel/server/minecraft.hpp"
#include "ostrel/server/rcon.hpp"
#include "ostrel/server/server_proc.hpp"
#include "ostrel/util/files.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/util/paths.hpp"
#include "ostrel/util/text.hpp"

namespace ostrel::worldpool {

namespace fs = std::filesystem;

namespace {

const log::Logger& logger() {
    static const log::Logger l(LOGGER);
    return l;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

std::optional<long long> parse_int(std::string_view s) {
    const std::string t = py_strip(s);
    long long v = 0;
    const char* b = t.data();
    const char* e = t.data() + t.size();
    if (b != e && *b == '+') ++b;
    auto [p, ec] = std::from_chars(b, e, v);
    if (ec != std::errc() || p != e || b == e) return std::nullopt;
    return v;
}

std::optional<double> parse_real(std::string_view s) {
    const std::string t = py_strip(s);
    double v = 0;
    const char* b = t.data();
    const char* e = t.data() + t.size();
    if (b != e && *b == '+') ++b;
    auto [p, ec] = std::from_chars(b, e, v);
    if (ec != std::errc() || p != e || b == e) return std::nullopt;
    return v;
}

// Copies a whole tree, every file with its times; links are followed.
void copy_tree(const fs::path& from, const fs::path& to) {
    fs::create_directories(to);
    for (const auto& entry : fs::directory_iterator(from)) {
        const fs::path target = to / entry.path().filename();
        if (entry.is_directory())
            copy_tree(entry.path(), target);
        else
            server_proc::copy_with_times(entry.path(), target);
    }
}

}  // namespace

// ---- settings and names -------------------------------------------------------------------------

const Json& DEFAULTS() {
    static const Json d = parse_json(R"({"enabled": true, "ready_target": 2, "gen_dir": "genserver",
        "gen_port": 25567, "gen_rcon_port": 25577, "gen_ram_max": "1536M", "gen_worker_threads": 2,
        "keep_backups": false, "min_free_disk_gb": 3, "gen_timeout_s": 600, "switch_timeout_s": 30})");
    return d;
}

Json pool_cfg(const Json& cfg) {
    Json out = DEFAULTS();
    if (!cfg.is_object() || !cfg.contains("world_pool")) return out;
    const Json& section = cfg["world_pool"];
    if (!section.is_object()) throw std::invalid_argument("the world_pool setting must be an object");
    for (const auto& [k, v] : section.items()) out[k] = v;
    return out;
}

const std::regex& NAME_RE() {
    static const std::regex re("^ttw_[a-z0-9_]{1,40}$");
    return re;
}

bool valid_name(const std::string& name) { return std::regex_match(name, NAME_RE()); }

fs::path _abs(const std::string& p) {
    const fs::path path(p);
    return path.is_absolute() ? path : ROOT() / path;
}

long long as_int(const Json& v, const char* key) {
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    if (v.is_number_integer()) return v.get<long long>();
    if (v.is_number_float()) {
        const double d = v.get<double>();
        if (std::isfinite(d)) return static_cast<long long>(std::trunc(d));
    }
    if (v.is_string())
        if (auto n = parse_int(v.get<std::string>())) return *n;
    throw std::invalid_argument(std::string("world_pool setting '") + key + "' is not a whole number: " +
                                dump_line(v));
}

double as_real(const Json& v, const char* key) {
    if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
    if (v.is_number()) return v.get<double>();
    if (v.is_string())
        if (auto n = parse_real(v.get<std::string>())) return *n;
    throw std::invalid_argument(std::string("world_pool setting '") + key + "' is not a number: " + dump_line(v));
}

bool as_bool(const Json& v) {
    if (v.is_null()) return false;
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number()) return v.get<double>() != 0.0;
    if (v.is_string()) return !v.get_ref<const std::string&>().empty();
    return !v.empty();
}

std::string as_text(const Json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number_integer()) return std::to_string(v.get<long long>());
    return dump_line(v);
}

std::string new_password() {
    unsigned char bytes[18];
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no strong random bytes available");
    static constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    for (std::size_t i = 0; i < sizeof bytes; i += 3) {
        const unsigned n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += ALPHABET[(n >> 18) & 63];
        out += ALPHABET[(n >> 12) & 63];
        out += ALPHABET[(n >> 6) & 63];
        out += ALPHABET[n & 63];
    }
    return out;
}

// ---- the generator server -------------------------------------------------------------------------

GenServer::GenServer(Json pc_, fs::path main_dir_, Clock& clock)
    : pc(std::move(pc_)), main_dir(std::move(main_dir_)), clock_(clock) {
    dir = _abs(as_text(pc["gen_dir"]));
    pid_file = dir / GEN_PID_FILE;
}

GenServer::~GenServer() = default;

void GenServer::ensure_setup() {
    const fs::path& d = dir;
    const fs::path& m = main_dir;
    fs::create_directories(d);
    for (const char* name : {"paper.jar", "eula.txt"})
        if (!fs::exists(d / name)) server_proc::copy_with_times(m / name, d / name);
    for (const char* name : {"libraries", "versions", "cache"})
        if (fs::is_directory(m / name) && !fs::exists(d / name)) copy_tree(m / name, d / name);
    fs::create_directories(d / "plugins");

    const fs::path jar = ROOT() / "plugin" / "Felnor.jar";
    const fs::path copy = d / "plugins" / "Felnor.jar";
    if (fs::is_regular_file(jar) && (!fs::exists(copy) || fs::last_write_time(copy) < fs::last_write_time(jar)))
        server_proc::copy_with_times(jar, copy);

    if (!fs::exists(d / "server.properties")) {
        const std::string lines[] = {
            "# Background world generator for the TikTok app (no players, localhost only)",
            "server-ip=127.0.0.1",
            "server-port=" + as_text(pc["gen_port"]),
            "online-mode=false",
            "enable-rcon=true",
            "rcon.port=" + as_text(pc["gen_rcon_port"]),
            "rcon.password=" + new_password(),
            "level-name=gen_base",
            "view-distance=2",
            "simulation-distance=2",
            "max-players=1",
            "white-list=true",
            "enforce-whitelist=true",
            "spawn-protection=0",
            "allow-nether=true",
            "generate-structures=true",
            "sync-chunk-writes=false",
            "motd=TikTok app world generator",
        };
        std::string text;
        for (const auto& l : lines) text += l + "\n";
        write_atomic(d / "server.properties", text);
    }

    const fs::path gl = d / "config" / "paper-global.yml";
    const fs::path src = m / "config" / "paper-global.yml";
    if (!fs::exists(gl) && fs::exists(src)) {
        fs::create_directories(d / "config");
        const std::string text = normalize_newlines(decode_utf8_replacing(read_text(src)));
        static const std::regex re(R"((chunk-system:\s*\n(?:\s+.*\n)*?\s+worker-threads:)\s*-?\d+)");
        const std::string threads = std::to_string(as_int(pc["gen_worker_threads"], "gen_worker_threads"));
        write_atomic(gl, std::regex_replace(text, re, "$1 " + threads));
    }
}

std::map<std::string, std::string> GenServer::props() const {
    const fs::path p = dir / "server.properties";
    if (!fs::exists(p)) return {};
    return read_server_properties(p);
}

bool GenServer::running() {
    if (proc && proc->poll()) return true;
    long pid = 0;
    try {
        if (auto n = parse_int(read_text(pid_file))) pid = static_cast<long>(*n);
    } catch (const std::exception&) {
        pid = 0;
    }
    // A recycled pid (now some other program) must not keep the generator from starting.
    if (pid > 0 && server_proc::pid_is_server(pid, dir) == server_proc::ServerPid::YES) return true;
    return server_proc::port_open(static_cast<int>(as_int(pc["gen_rcon_port"], "gen_rcon_port")));
}

void GenServer::start() {
    if (running()) return;
    ensure_setup();
    const auto java = server_proc::find_java(nullptr, java_places);
    if (!java) throw std::runtime_error("Java 21 not found");
    fs::create_directories(ROOT() / "logs");
    platform::ServerProcess::Options options;
    options.cwd = dir;
    options.log_file = ROOT() / "logs" / ("server_" + dir.filename().string() + ".log");
    options.low_priority = true;
    const std::string ram_max = as_text(pc["gen_ram_max"]);
    proc = platform::ServerProcess::start(
        {*java, "-Xms512M", "-Xmx" + ram_max, "-XX:+UseG1GC", "-jar", "paper.jar", "--nogui"}, options);
    {
        std::ofstream out(pid_file, std::ios::binary | std::ios::trunc);
        out << proc->pid();
        out.close();
        if (!out) throw fs::filesystem_error("cannot write", pid_file, std::make_error_code(std::errc::io_error));
    }
    logger().info("Started the background world generator (%s, pid %d, low priority)", dir.filename().string(),
                  static_cast<long long>(proc->pid()));
}

std::shared_ptr<Minecraft> GenServer::client() {
    if (mc) return mc;
    const auto p = props();
    long long port = 0;
    if (auto it = p.find("rcon.port"); it != p.end()) {
        auto n = parse_int(it->second);
        if (!n) throw std::invalid_argument("the generator's rcon.port is not a whole number: " + it->second);
        port = *n;
    } else {
        port = as_int(pc["gen_rcon_port"], "gen_rcon_port");
    }
    std::string password;
    if (auto it = p.find("rcon.password"); it != p.end()) password = it->second;
    mc = std::make_shared<Minecraft>(
        std::make_shared<RconClient>("127.0.0.1", static_cast<int>(port), std::move(password), 5.0), clock_);
    return mc;
}

Awaitable<void> GenServer::stop() {
    if (!co_await run_blocking([this] { return running(); })) co_return;
    auto gateway = client();
    try {
        co_await gateway->cmd("stop");
    } catch (const RconError&) {
        if (proc && proc->input_open()) proc->write_input("stop\n");
    }
    for (int i = 0; i < stop_checks; ++i) {
        if (!co_await run_blocking([this] { return running(); })) co_return;
        co_await clock_.sleep(stop_interval_s);
    }
}

// ---- the pool -------------------------------------------------------------------------------------

namespace {

fs::path server_dir_of(const Json& cfg) {
    if (!cfg.is_object() || !cfg.contains("minecraft") || !cfg["minecraft"].is_object())
        throw std::invalid_argument("the configuration has no 'minecraft' section");
    const Json& m = cfg["minecraft"];
    return _abs(m.contains("server_dir") ? as_text(m["server_dir"]) : std::string("server"));
}

}  // namespace

WorldPool::WorldPool(const Json& cfg_, PoolHost& app_, const fs::path& state_dir)
    : cfg(cfg_),
      pc(pool_cfg(cfg_)),
      app(app_),
      mc(app_.pool_gateway()),
      main_dir(server_dir_of(cfg_)),
      gen(pc, main_dir, app_.pool_clock()),
      state_file((state_dir.empty() ? ROOT() / "state" : state_dir) / STATE_FILE),
      state(parse_json(R"({"worlds": {}, "active": null})")),
      stats(parse_json(R"({"switches": 0, "generated": 0, "deleted": 0, "gen_times": []})")),
      remove_tree([](const fs::path& p) { fs::remove_all(p); }),
      clock_(app_.pool_clock()) {
    _load_state();
}

WorldPool::~WorldPool() = default;

void WorldPool::_load_state() {
    Json loaded;
    try {
        loaded = parse_json(read_text(state_file));
    } catch (const std::exception&) {
        return;  // missing, unreadable or not JSON: the pool starts empty, the file stays until a save
    }
    // A file of another shape counts as broken, like unreadable JSON.
    if (!loaded.is_object()) return;
    if (loaded.contains("worlds")) {
        if (!loaded["worlds"].is_object()) return;
        for (const auto& [name, rec] : loaded["worlds"].items())
            if (!rec.is_object()) return;
    } else {
        loaded["worlds"] = Json::object();
    }
    state = std::move(loaded);
}

void WorldPool::_save() {
    fs::create_directories(state_file.parent_path());
    write_atomic(state_file, dump_indented(state, 1));
}

void WorldPool::_set(const std::string& name, const std::string& status_, const Json& extra) {
    Json& rec = state["worlds"][name];
    if (!rec.is_object()) rec = Json::object();
    rec["status"] = status_;
    for (const auto& [k, v] : extra.items()) rec[k] = v;
    _save();
}

std::vector<std::string> WorldPool::names(const std::string& status_) const {
    std::vector<std::string> out;
    if (!state.contains("worlds")) return out;
    for (const auto& [name, rec] : state["worlds"].items()) {
        if (!rec.is_object() || !rec.contains("status")) continue;
        const Json& s = rec["status"];
        if (s.is_string() && s.get_ref<const std::string&>() == status_) out.push_back(name);
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::string WorldPool::main_group() const {
    const fs::path p = main_dir / "server.properties";
    if (!fs::exists(p)) return "world";
    const auto props = read_server_properties(p);
    auto it = props.find("level-name");
    if (it == props.end() || it->second.empty()) return "world";
    return it->second;
}

Json WorldPool::summary() const {
    Json out = Json::object();
    const Json active = state.contains("active") ? state["active"] : Json();
    out["active"] = active.is_string() && !active.get_ref<const std::string&>().empty() ? active.get<std::string>()
                                                                                         : main_group();
    out["ready"] = ready().size();
    out["generating"] = generating().size();
    out["switching"] = switching;
    out["switch_status"] = switch_status;
    out["status"] = status;
    out["error"] = error;
    out["gen_paused"] = gen_paused;
    out["hold_reason"] = gen_paused ? hold_reason : std::string();
    return out;
}

std::array<fs::path, 3> WorldPool::_folders(const fs::path& base, const std::string& name) {
    return {base / (name + SUFFIXES[0]), base / (name + SUFFIXES[1]), base / (name + SUFFIXES[2])};
}

bool WorldPool::_complete(const fs::path& base, const std::string& name) {
    for (const auto& f : _folders(base, name))
        if (!fs::is_regular_file(f / "level.dat")) return false;
    return true;
}

bool WorldPool::_delete(const fs::path& base, const std::string& name, const std::string& why) {
    if (!valid_name(name) || name == main_group()) {
        logger().error("Refusing to delete %r", name);
        return false;
    }
    const bool backup = as_bool(pc["keep_backups"]) && base == main_dir;
    bool ok = true;
    for (const auto& folder : _folders(base, name)) {
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(folder, ec))) continue;
        try {
            if (backup) {
                const fs::path dest_dir = ROOT() / "backups" / "pool_worlds";
                fs::create_directories(dest_dir);
                const fs::path dest = dest_dir / folder.filename();
                std::error_code move_ec;
                fs::rename(folder, dest, move_ec);
                if (move_ec == std::errc::cross_device_link) {
                    copy_tree(folder, dest);
                    remove_tree(folder);
                } else if (move_ec) {
                    throw fs::filesystem_error("cannot move", folder, dest, move_ec);
                }
            } else {
                remove_tree(folder);
            }
        } catch (const fs::filesystem_error& e) {
            ok = false;
            logger().warning("Could not remove %s yet (%s); will try again", folder.string(), e.code().message());
        }
    }
    if (ok) logger().info("Removed world %s (%s)", name, why);
    return ok;
}

Awaitable<bool> WorldPool::delete_async(fs::path base, std::string name, std::string why) {
    co_return co_await run_blocking([this, &base, &name, &why] { return _delete(base, name, why); });
}

// ---- the generation hold ----------------------------------------------------------------------------

void WorldPool::hold(double seconds, const std::string& why) {
    _hold_until = std::max(_hold_until, clock_.monotonic() + seconds);
    hold_reason = why;
    app.pool_spawn(_sync_hold(), "world pool hold");
}

bool WorldPool::hold_wanted() const {
    return clock_.monotonic() < _hold_until || app.pool_nuke_running() || switching;
}

Awaitable<bool> WorldPool::_main_healthy() {
    std::string reply;
    try {
        reply = co_await mc.cmd("ttperf");
    } catch (const RconError&) {
        co_return false;
    }
    static const std::regex pair_re(R"((\w+)=([-\d.]+))");
    std::map<std::string, std::string> figures;
    for (std::sregex_iterator it(reply.begin(), reply.end(), pair_re), end; it != end; ++it)
        figures[(*it)[1].str()] = (*it)[2].str();
    auto mspt_it = figures.find("mspt");
    if (mspt_it == figures.end()) co_return true;
    // A figure that does not read as a number counts as unhealthy: the generator stays paused.
    const auto mspt = parse_real(mspt_it->second);
    if (!mspt || !(*mspt < 25.0)) co_return false;
    double tps = 20.0;
    if (auto t = figures.find("tps"); t != figures.end()) {
        const auto v = parse_real(t->second);
        if (!v) co_return false;
        tps = *v;
    }
    co_return tps >= 19.0;
}

Awaitable<void> WorldPool::_sync_hold() {
    const bool wanted = hold_wanted();
    try {
        if (wanted && !gen_paused) {
            auto g = gen.client();
            const std::string reply = co_await g->cmd("ttworld genpause");
            if (starts_with(reply, "GENPAUSED")) {
                gen_paused = true;
                logger().info("World pool: background generation paused (%s)", hold_reason);
            }
        } else if (!wanted && gen_paused) {
            if (!co_await _main_healthy()) {
                _hold_until = clock_.monotonic() + hold_retry_s;
                co_return;
            }
            auto g = gen.client();
            const std::string reply = co_await g->cmd("ttworld genresume");
            if (starts_with(reply, "GENRESUMED")) {
                gen_paused = false;
                logger().info("World pool: background generation continues");
            }
        }
    } catch (const RconError&) {
        // The generator (or the streaming server) does not answer: the next sync tries again.
    }
}

}  // namespace ostrel::worldpool
