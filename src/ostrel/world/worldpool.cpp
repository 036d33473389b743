/*
 * Keeps a stock of ready-made Minecraft worlds so that a switch to a fresh one needs no generation
 * while the player waits. A second, low-priority Paper server on localhost (GenServer) generates
 * the worlds, WorldPool moves their finished folders into the streaming server's folder, and both
 * servers are driven by "ttworld" commands over RCON. A world's record goes from generating to
 * ready to active to retired and is then erased; the records live in `state`, which _save writes
 * to disk. run() starts the generator, then has to finish _recover() before _tick() works on the
 * records. next_world() moves the player, with `switching` keeping the tick out meanwhile, and
 * hold() pauses generation for a time.
 */
#include "ostrel/world/worldpool.hpp"

#include <openssl/rand.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <system_error>

#include "ostrel/config/config.hpp"
#include "ostrel/platform/process.hpp"
#include "ostrel/server/minecraft.hpp"
#include "ostrel/server/rcon.hpp"
#include "ostrel/server/server_proc.hpp"
#include "ostrel/util/files.hpp"
#include "ostrel/util/json_access.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/util/paths.hpp"
#include "ostrel/util/pyvalue.hpp"
#include "ostrel/util/read.hpp"
#include "ostrel/util/scan.hpp"
#include "ostrel/util/text.hpp"
#include "ostrel/world/folder_move.hpp"
#include "ostrel/world/world_change.hpp"

namespace ostrel::worldpool {

namespace fs = std::filesystem;

namespace {

// The logger is built at the first call, so nothing depends on the order in which static objects
// of different source files are constructed.
const log::Logger& logger() {
    static const log::Logger l(LOGGER);
    return l;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// The whole stripped text has to be one number: " 12 " gives 12, while "12x", "2.5", an empty text
// and a value too large for long long give none. from_chars does not accept a leading plus sign,
// so it is skipped first.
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

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// paper-global.yml with the worker-threads value of every "chunk-system:" block set to `threads`:
// the first indented "worker-threads:" line of the block that carries a whole number gets
// " <threads>" in place of it; every other byte stays. Scanned by hand: the file is outside text,
// which never meets std::regex (see util/scan.hpp).
std::string with_worker_threads(const std::string& text, const std::string& threads) {
    static constexpr std::string_view HEAD = "chunk-system:";
    static constexpr std::string_view KEY = "worker-threads:";
    std::string out;
    // Index of the first input byte not yet written to `out`. It only grows, which lets the final
    // append add the untouched rest, or the whole text when nothing was replaced.
    std::size_t copied = 0;
    for (std::size_t at = text.find(HEAD); at != std::string::npos; at = text.find(HEAD, at + 1)) {
        // A nested "chunk-system:" may lie inside a stretch that was already copied. Working on it
        // again could make `value - copied` wrap round, so heads before `copied` are passed over.
        if (at < copied) continue;
        const std::size_t eol = text.find('\n', at);
        if (eol == std::string::npos) break;
        if (scan::run_end(text, at + HEAD.size(), scan::space) < eol) continue;  // a value follows the head
        for (std::size_t line = eol + 1; line < text.size();) {
            std::size_t end = text.find('\n', line);
            if (end == std::string::npos) end = text.size();
            // An empty line has end == line and therefore does not end the block; only a line
            // whose first character is not a space does.
            if (end > line && !scan::space(text[line])) break;  // an unindented line ends the block
            const std::size_t key = scan::run_end(text, line, is_blank);
            if (key > line && std::string_view(text).substr(key).starts_with(KEY)) {
                const std::size_t value = key + KEY.size();
                std::size_t digits = scan::run_end(text, value, is_blank);
                // The minus sign belongs to the old value, so "-1" is replaced as a whole. A value
                // without digits leaves digits_end equal to digits, and the scan goes on to the
                // next line of the block.
                if (digits < text.size() && text[digits] == '-') ++digits;
                const std::size_t digits_end = scan::run_end(text, digits, scan::digit);
                if (digits_end > digits) {
                    // With threads "2", the line "  worker-threads: -1" is copied up to its colon,
                    // " 2" is added and `copied` jumps behind the "-1", which gives "
                    // worker-threads: 2". Whatever follows the number on that line is kept.
                    out.append(text, copied, value - copied);
                    out += " " + threads;
                    copied = digits_end;
                    break;
                }
            }
            line = end + 1;
        }
    }
    out.append(text, copied, std::string::npos);
    return out;
}

// Works like parse_int, but from_chars for double also reads "nan" and "inf". Callers that compare
// the result have to allow for a NaN, with which every ordered comparison is false.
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

std::string fmt1(double v) { return py::format("%.1f", {py::Value(v)}); }

// Splits at runs of white space and yields no empty words, so an empty or blank reply gives an
// empty list. The casts to unsigned char are needed because isspace is undefined for negative char
// values.
std::vector<std::string> words(std::string_view s) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
        const std::size_t b = i;
        while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i]))) ++i;
        if (i > b) out.emplace_back(s.substr(b, i - b));
    }
    return out;
}

std::optional<std::string> active_in(const std::string& reply) {
    const auto active = scan::after(reply, "active=", scan::not_space);
    if (!active) return std::nullopt;
    return std::string(*active);
}

// RAND_bytes reports success with 1 only. Anything else throws, so a world name or seed is not
// built from a buffer that was never filled.
void random_bytes(unsigned char* out, int n) {
    if (RAND_bytes(out, n) != 1) throw std::runtime_error("no strong random bytes available");
}

// A switch failure with the text the window shows.
class SwitchFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string plugin_missing_text(const Json& cfg) {
    return "Felnor plugin 1.1 not installed on the streaming server yet (" +
           server_proc::plugin_advice("restart it once", cfg) + ")";
}

// What the pool line shows of a failure: a file-system error in plain words, never the library's.
std::string plain_text(const std::exception& e) {
    if (const auto* f = dynamic_cast<const fs::filesystem_error*>(&e)) return file_failure_text(*f);
    return e.what();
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

// The plugin's answer to "ttworld unload": the world is not loaded (any more), so its folders may go.
bool not_loaded(const std::string& reply) {
    // Minecraft's own answer to a command it does not know begins with "Unknown", so a server
    // without the command also counts as not having the world loaded. The search is case-sensitive
    // and looks anywhere in the reply.
    return starts_with(reply, "UNLOADED") || reply.find("Unknown") != std::string::npos;
}

}  // namespace

// ---- settings and names -------------------------------------------------------------------------

const Json& DEFAULTS() {
    static const Json d = parse_json(R"({"enabled": true, "ready_target": 2, "gen_dir": "genserver",
        "gen_port": 25567, "gen_rcon_port": 25577, "gen_ram_max": "1536M", "gen_worker_threads": 2,
        "keep_backups": false, "min_free_disk_gb": 3, "gen_timeout_s": 600, "switch_timeout_s": 30})");
    return d;
}

// Lays the user's section over the defaults one key at a time: {"ready_target": 3} changes that
// value and keeps the others. A null in the section also replaces its default, and unknown keys
// are kept. The contains() test has to come first, because operator[] on a const object needs an
// existing key.
Json pool_cfg(const Json& cfg) {
    Json out = DEFAULTS();
    if (!cfg.is_object() || !cfg.contains("world_pool")) return out;
    const Json& section = cfg["world_pool"];
    if (!section.is_object()) throw std::invalid_argument("the world_pool setting must be an object");
    for (const auto& [k, v] : section.items()) out[k] = v;
    return out;
}

// This is the gate before a folder is deleted. After the prefix only 1 to 40 lower-case letters,
// digits and underscores may follow, so a name cannot hold a slash or a dot and lead out of its
// base folder. Generated names use 20 of the 40 characters: 8 + 1 + 6 + 1 + 4.
bool valid_name(std::string_view name) {
    constexpr std::string_view PREFIX = "ttw_";
    if (name.substr(0, PREFIX.size()) != PREFIX) return false;
    name.remove_prefix(PREFIX.size());
    return !name.empty() && name.size() <= 40 && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
}

fs::path _abs(const std::string& p) {
    const fs::path path(p);
    return path.is_absolute() ? path : ROOT() / path;
}

// Accepts what a hand-edited config may hold: true is 1, 2.9 is cut to 2, -2.9 to -2, and the text
// "2" is 2. The text "2.5", null, lists and objects throw with the key's name in the message.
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

long long ready_target(const Json& pc) { return as_int(json_member(pc, "ready_target"), "ready_target"); }

double as_real(const Json& v, const char* key) {
    if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
    if (v.is_number()) return v.get<double>();
    if (v.is_string())
        if (auto n = parse_real(v.get<std::string>())) return *n;
    throw std::invalid_argument(std::string("world_pool setting '") + key + "' is not a number: " + dump_line(v));
}

// Tests for being non-empty or non-zero, not for meaning: 0, null, an empty text and an empty list
// are false, while the text "false" is true because it has characters.
bool as_bool(const Json& v) {
    if (v.is_null()) return false;
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number()) return v.get<double>() != 0.0;
    if (v.is_string()) return !v.get_ref<const std::string&>().empty();
    return !v.empty();
}

// A port written as 25567 or as "25567" gives the same text, so either form can go straight into
// server.properties.
std::string as_text(const Json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number_integer()) return std::to_string(v.get<long long>());
    return dump_line(v);
}

// Turns 18 random bytes into 24 characters: each group of three bytes is one 24-bit number, cut
// into four 6-bit indexes. The bytes 0, 0, 1 give "AAAB". The alphabet has exactly 64 characters,
// so every index is valid and equally likely, and 18 divides by three, so no padding is needed.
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
    : pc(std::move(pc_)),
      main_dir(std::move(main_dir_)),
      clock_(clock),
      keeper_([this] {
          // The process id counts only while the launched process still runs; 0 stands for none.
          // The lambda reads dir and pid_file when it is called, and the constructor's body below
          // sets them, so it must not be called before that body has run.
          const long own = proc && proc->poll() ? static_cast<long>(proc->pid()) : 0;
          return server_ports::probe(dir, own, pid_file, ports());
      }) {
    dir = _abs(as_text(pc["gen_dir"]));
    pid_file = dir / GEN_PID_FILE;
}

GenServer::~GenServer() = default;

// Can be repeated: start() calls it before every launch, and it mostly adds what is absent. Only
// the two jars are replaced once they exist, under the conditions below. It copies files and
// blocks its caller, so the coroutines reach it through run_blocking.
void GenServer::ensure_setup() {
    const fs::path& d = dir;
    const fs::path& m = main_dir;
    fs::create_directories(d);
    // Both files are copied with their times. ended_at_once() relies on that: equal stamps of the
    // two paper.jar files tell it that the generator's jar is the streaming server's.
    for (const char* name : {"paper.jar", "eula.txt"})
        if (!fs::exists(d / name)) server_proc::copy_with_times(m / name, d / name);
    // A copy taken while the main paper.jar started no server would fail every start after the
    // streamer replaced the main one: it follows the main one once that one can start.
    if (!server_proc::is_jar(d / "paper.jar") && server_proc::is_jar(m / "paper.jar"))
        server_proc::copy_with_times(m / "paper.jar", d / "paper.jar");
    // Likewise a copy that passed the check and still ended at once: the streamer mends the main
    // one, and the copy must not keep what they replaced.
    else if (held_jars && stamp_of(m / "paper.jar") != held_jars->first &&
             server_proc::is_jar(m / "paper.jar"))
        server_proc::copy_with_times(m / "paper.jar", d / "paper.jar");
    // Each of these folders is copied once as a whole; a folder that already exists in the
    // generator's directory is left alone, even when the main server's has changed since.
    for (const char* name : {"libraries", "versions", "cache"})
        if (fs::is_directory(m / name) && !fs::exists(d / name)) copy_tree(m / name, d / name);
    fs::create_directories(d / "plugins");

    const fs::path jar = ROOT() / "plugin" / "Felnor.jar";
    const fs::path copy = d / "plugins" / "Felnor.jar";
    // Because the copy takes over the jar's time, it is not older than its source afterwards and
    // the next set-up skips it. A newer build of the plugin has a later time and is copied again.
    if (fs::is_regular_file(jar) && (!fs::exists(copy) || fs::last_write_time(copy) < fs::last_write_time(jar)))
        server_proc::copy_with_times(jar, copy);

    // Written once only. A port changed in the config later does not reach an existing file, and
    // the password stays the same from run to run; client() reads it back from here.
    if (!fs::exists(d / "server.properties")) {
        // The level name must not begin with "ttw_": _recover() sweeps folders with that prefix
        // out of this directory when they have no record, and the generator's own base world has
        // none.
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
        // Line endings are made plain line feeds before the scan, because with_worker_threads
        // finds the ends of lines by that character alone.
        const std::string text = normalize_newlines(decode_utf8_replacing(read_text(src)));
        const std::string threads = std::to_string(as_int(pc["gen_worker_threads"], "gen_worker_threads"));
        write_atomic(gl, with_worker_threads(text, threads));
    }
}

std::map<std::string, std::string> GenServer::props() const {
    const fs::path p = dir / "server.properties";
    if (!fs::exists(p)) return {};
    return read_server_properties(p);
}

// The config's ports answer alone in two cases: before the set-up has written server.properties,
// and while that file cannot be read. Otherwise the folder's own file is consulted, with the
// configured ports handed along.
server_ports::Ports GenServer::ports() const {
    const server_ports::Ports configured{static_cast<int>(as_int(pc["gen_port"], "gen_port")),
                                         static_cast<int>(as_int(pc["gen_rcon_port"], "gen_rcon_port")),
                                         "give " + dir.filename().string() + char(fs::path::preferred_separator) +
                                             " other ports (gen_port and gen_rcon_port in config.json's \"world_pool\" "
                                             "section)"};
    // Before its set-up the folder has no server.properties: the ports it will be given.
    std::error_code ec;
    if (!fs::exists(dir / "server.properties", ec)) return configured;
    try {
        return server_ports::of_folder(dir, read_server_properties(dir / "server.properties"), configured);
    } catch (const fs::filesystem_error&) {
        return configured;  // unreadable for now: the ports it was set up with
    }
}

// Looked at again only when what the last verdict rests on changed: the pool asks at every pass
// and before every connection.
ownership::Verdict GenServer::whose() { return keeper_.fresh(); }

bool GenServer::running() { return static_cast<bool>(whose()); }

std::string GenServer::other_text(const ownership::Verdict& v) const {
    return server_ports::taken_text(v, dir, ports());
}

// The look at who holds the ports comes first, so no file of the folder is touched while a server
// of ours runs in it; in that case the call does nothing. An interrupted world change is settled
// before the set-up copies anything. A port held by another program throws GenPortTaken, which
// callers treat as a wait, while a missing Java is a plain runtime_error.
void GenServer::start() {
    const ownership::Verdict v = whose();
    if (v.whose == ownership::Whose::OURS) return;
    if (v.whose == ownership::Whose::OTHER)
        throw GenPortTaken("The background world generator cannot start: " + other_text(v));
    world::settle_world_change(dir);
    ensure_setup();
    const auto java = server_proc::find_java(nullptr, java_places);
    if (!java) throw std::runtime_error(server_proc::java_missing_text());
    fs::create_directories(ROOT() / "logs");
    platform::ServerProcess::Options options;
    options.cwd = dir;
    options.log_file = log_file();
    options.low_priority = true;
    const std::string ram_max = as_text(pc["gen_ram_max"]);
    std::error_code size_ec;
    const std::uintmax_t log_size = fs::file_size(log_file(), size_ec);
    // Remembers where this run's output begins, so that ended_at_once() does not judge lines of an
    // earlier run. It has to be measured before the launch; a log that does not exist yet counts
    // as 0.
    log_from_ = size_ec ? 0 : log_size;
    proc = platform::ServerProcess::start(
        {*java, "-Xms512M", "-Xmx" + ram_max, "-XX:+UseG1GC", "-jar", "paper.jar", "--nogui"}, options);
    try {
        ownership::write_pid_file(pid_file, proc->pid());
    } catch (const std::exception& e) {
        // The generator runs all the same; without the record a later run does not know it as its own.
        logger().error("The background world generator was started (pid %d), but its record %s could not be "
                       "written (%s)",
                       static_cast<long long>(proc->pid()), pid_file.string(), std::string(e.what()));
    }
    // Cleared only after a launch, since ensure_setup() above still compares the main jar with the
    // held stamps to decide whether to take a new copy.
    held_jars.reset();
    logger().info("Started the background world generator (%s, pid %d, low priority)", dir.filename().string(),
                  static_cast<long long>(proc->pid()));
}

// A file that is missing or cannot be read gives the empty stamp. Two missing files therefore
// compare equal, and a file that appears later counts as a change.
FileStamp stamp_of(const fs::path& file) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(file, ec);
    if (ec) return {};
    const fs::file_time_type mtime = fs::last_write_time(file, ec);
    if (ec) return {};
    return {size, mtime};
}

std::pair<FileStamp, FileStamp> GenServer::jar_stamps() const {
    return {stamp_of(main_dir / "paper.jar"), stamp_of(dir / "paper.jar")};
}

// Gives words only for a process that this object launched, that has ended, and whose log since
// log_from_ shows an end before loading. A generator left by an earlier run has no `proc` here and
// gives none. It reads the log file and so belongs on a blocking thread.
std::optional<std::string> GenServer::ended_at_once() const {
    if (!proc || proc->poll()) return std::nullopt;
    const auto first = server_proc::ended_before_loading(log_file(), log_from_);
    if (!first) return std::nullopt;
    // The copy is the streaming server's jar taken with its times: that is the file to replace.
    const auto [main_jar, own_jar] = jar_stamps();
    // Equal stamps mean that the copy came from the main server, so the text names the main
    // folder's jar; after a difference it names the generator's own.
    const fs::path folder = main_jar == own_jar ? main_dir : dir;
    const std::string jar = folder.filename().string() + char(fs::path::preferred_separator) + "paper.jar";
    return server_proc::ended_at_once_text(jar, *first);
}

fs::path GenServer::log_file() const { return ROOT() / "logs" / ("server_" + dir.filename().string() + ".log"); }

std::string GenServer::last_log_line() const {
    std::string bytes;
    {
        std::ifstream in(log_file(), std::ios::binary);
        if (!in) return "";
        in.seekg(0, std::ios::end);
        const std::streamoff size = in.tellg();
        if (size < 0) return "";
        // Only the last 4096 bytes are read: of a 10000-byte log, reading starts at 5904. The
        // first line may then be cut in the middle, which shows only when no later line has text.
        // A character cut in two is replaced by the decoder.
        in.seekg(size > 4096 ? size - 4096 : 0);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::vector<std::string> lines = split_lines(decode_utf8_replacing(bytes));
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        if (!py_strip(*it).empty()) return py_strip(*it);
    return "";
}

// The client is built at the first use and kept until `mc` is reset, which the pool does when the
// generator has stopped. The password is read at that moment, so the set-up must have run. It is
// returned as a shared_ptr by value: a coroutine that holds its own copy keeps the client alive
// across its waits, even if `mc` is reset meanwhile.
std::shared_ptr<Minecraft> GenServer::client() {
    if (mc) return mc;
    const auto p = props();
    std::string password;
    if (auto it = p.find("rcon.password"); it != p.end()) password = it->second;
    // Never another program's server on the generator's port: the port its look reads.
    const auto words = [this](const ownership::Verdict& v) {
        return v.whose == ownership::Whose::OTHER ? other_text(v) : std::string();
    };
    // A new connection gets a fresh look; a command on an open one the kept verdict (what answers
    // on an open connection cannot change).
    mc = std::make_shared<Minecraft>(
        server_ports::client(
            {"127.0.0.1", ports().rcon, std::move(password)}, [this, words](int) { return words(whose()); }, 5.0,
            [this, words](int) { return words(keeper_.kept()); }),
        clock_);
    mc->set_server_name("the background world generator");
    return mc;
}

Awaitable<void> GenServer::stop() {
    if (!co_await run_blocking([this] { return running(); })) co_return;
    auto gateway = client();
    try {
        co_await gateway->cmd("stop");
    } catch (const RconError&) {
        // When RCON fails, the console is the other way to the server. It exists only for a
        // process that this object launched and whose input is still open.
        if (proc && proc->input_open()) proc->write_input("stop\n");
    }
    // Waits at most stop_checks intervals for the server to end. After that the method returns
    // without a word and without killing anything, so its return does not prove that the generator
    // is gone.
    for (int i = 0; i < stop_checks; ++i) {
        if (!co_await run_blocking([this] { return running(); })) co_return;
        co_await clock_.sleep(stop_interval_s);
    }
}

// ---- the pool -------------------------------------------------------------------------------------

namespace {

// Throws when the config has no "minecraft" object, and with it the WorldPool constructor fails. A
// relative server_dir is taken from ROOT, and "server" stands in when none is given.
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
      free_gb([](const fs::path& p) {
          // f_bavail counts the blocks an ordinary user may still take, less than all free blocks
          // where some are reserved. The result is in decimal gigabytes: 1,000,000 blocks of 4096
          // bytes are 4.096.
          struct statvfs st {};
          if (::statvfs(p.c_str(), &st) != 0)
              throw fs::filesystem_error("cannot read the free space", p, std::error_code(errno, std::generic_category()));
          return static_cast<double>(st.f_bavail) * static_cast<double>(st.f_frsize) / 1e9;
      }),
      remove_tree([](const fs::path& p) { fs::remove_all(p); }),
      clock_(app_.pool_clock()) {
    _load_state();
}

WorldPool::~WorldPool() = default;

namespace {

// What makes a parsed state file unusable; empty when it has the pool's shape.
std::string state_fault(const Json& loaded) {
    // Checks only the shape that later code indexes into without asking: an object whose "worlds",
    // if present, holds objects. A missing or odd "status" passes, because names() and _recover()
    // test it themselves.
    if (!loaded.is_object()) return "the file does not hold a JSON object";
    if (!loaded.contains("worlds")) return {};
    if (!loaded["worlds"].is_object()) return "its \"worlds\" member is not an object";
    for (const auto& [name, rec] : loaded["worlds"].items())
        if (!rec.is_object()) return "the record of " + py::repr(name) + " is not an object";
    return {};
}

}  // namespace

void WorldPool::_load_state() {
    std::error_code ec;
    // symlink_status looks at the link itself, so a link that points nowhere is not mistaken for a
    // first start; it goes on to the read and is dealt with there as an unusable file.
    if (fs::symlink_status(state_file, ec).type() == fs::file_type::not_found) return;  // a first start
    Json loaded;
    std::string why;
    try {
        loaded = parse_json(read_own_text(state_file, TEXT_FILE_MB));  // never through a link
        why = state_fault(loaded);
    } catch (const std::exception& e) {
        why = e.what();
    }
    if (!why.empty()) {
        // The records are lost, not the bytes: they go aside before a save could replace them.
        damaged_.set_aside(logger(), state_file, why, "an empty world pool",
                           " and the pool state is not saved until it can be");
        return;
    }
    // Other methods index state["worlds"] without a test, so the member is made to exist before
    // the loaded object replaces the empty one.
    if (!loaded.contains("worlds")) loaded["worlds"] = Json::object();
    state = std::move(loaded);
}

void WorldPool::_save() {
    // Comes before the write, because a damaged state file that could not be set aside yet would
    // otherwise be overwritten here.
    damaged_.before_write(logger());
    fs::create_directories(state_file.parent_path());
    write_atomic(state_file, dump_indented(state, 1));
}

// Updates a record rather than replacing it: when a world goes from generating to ready, "gen_s"
// and "chunks" are added and "seed" stays. Each call writes the whole state, including changes
// that a caller made in memory beforehand, such as state["active"].
void WorldPool::_set(const std::string& name, const std::string& status_, const Json& extra) {
    Json& rec = state["worlds"][name];
    if (!rec.is_object()) rec = Json::object();
    rec["status"] = status_;
    for (const auto& [k, v] : extra.items()) rec[k] = v;
    _save();
}

// Returns a sorted copy, so callers may erase records while they walk through it. Names made by
// _start_generation() carry their local time right after the prefix, so sorting puts the older
// worlds first and next_world() takes from the front.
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

// Reads the file at every call, so a changed level-name counts at once. The result names the
// server's own world, which _delete() refuses to remove and next_world() does not retire.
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
    // The error is the generator's "taken" text: whole, since its holder and advice come last.
    out["taken"] = _gen_port_taken;
    // The error says the jar ended at once and that no start is made until it changes: whole too.
    out["held"] = _gen_held;
    out["gen_paused"] = gen_paused;
    out["hold_reason"] = gen_paused ? hold_reason : std::string();
    return out;
}

std::array<fs::path, 3> WorldPool::_folders(const fs::path& base, const std::string& name) {
    return {base / (name + SUFFIXES[0]), base / (name + SUFFIXES[1]), base / (name + SUFFIXES[2])};
}

// All three dimension folders must hold a level.dat; one missing file makes the world unusable for
// the pool.
bool WorldPool::_complete(const fs::path& base, const std::string& name) {
    for (const auto& f : _folders(base, name))
        if (!fs::is_regular_file(f / "level.dat")) return false;
    return true;
}

bool WorldPool::_delete(const fs::path& base, const std::string& name, const std::string& why) {
    // The last barrier before folders disappear: whatever a caller passes, only a well-formed pool
    // name goes on, and not even that when it is the streaming server's own level.
    if (!valid_name(name) || name == main_group()) {
        logger().error("Refusing to delete %r", name);
        return false;
    }
    // Backups are kept only for worlds in the streaming server's folder. Unfinished or failed
    // worlds in the generator's folder are removed outright, whatever the setting says.
    const bool backup = as_bool(pc["keep_backups"]) && base == main_dir;
    bool ok = true;
    for (const auto& folder : _folders(base, name)) {
        std::error_code ec;
        // A folder that is already gone is skipped, so a second call after a partial failure
        // continues with what is left. The link itself is looked at, so a broken link still counts
        // as present.
        if (!fs::exists(fs::symlink_status(folder, ec))) continue;
        try {
            if (backup) {
                const fs::path dest_dir = ROOT() / "backups" / "pool_worlds";
                fs::create_directories(dest_dir);
                // Across drives the copy appears under its name only once whole; a move a cut left
                // with the copy there and its source not all gone is finished by the next try.
                world::move_folder_again(folder, dest_dir / folder.filename());
            } else {
                remove_tree(folder);
            }
        } catch (const fs::filesystem_error& e) {
            // One stubborn folder does not stop the others from being removed. The false result is
            // what makes _retire_old() keep its record and try again at a later tick.
            ok = false;
            logger().warning("Could not remove %s yet (%s); will try again", folder.string(), e.code().message());
        }
    }
    if (ok) logger().info("Removed world %s (%s)", name, why);
    return ok;
}

// The parameters are taken by value on purpose: they then live in the coroutine's frame, and the
// references in the lambda stay valid until the blocking work is done.
Awaitable<bool> WorldPool::delete_async(fs::path base, std::string name, std::string why) {
    co_return co_await run_blocking([this, &base, &name, &why] { return _delete(base, name, why); });
}

// ---- maintenance ----------------------------------------------------------------------------------

void RestartBackoff::started(double now) { since_ = now; }

std::optional<double> RestartBackoff::stopped(double now) {
    // Counts each start once: without a start since the last call there is nothing to judge, and
    // none is returned.
    if (!since_) return std::nullopt;
    const double ran = now - *since_;
    since_.reset();
    if (ran >= HEALTHY_S) {
        failures_ = 0;
        wait_s_ = 0.0;
        next_at_ = now;
        return std::nullopt;
    }
    ++failures_;
    const double before = wait_s_;
    // The first short run waits twice BASE_S, the next four times, and so on up to MAX_S. A run of
    // at least HEALTHY_S resets the wait to zero and lets the next start happen at once.
    wait_s_ = std::min(MAX_S, (before == 0.0 ? BASE_S : before) * 2.0);
    next_at_ = now + wait_s_;
    // At the ceiling the wait no longer changes, and none is returned, so the caller logs the
    // growing waits and then falls silent. next_at_ has been moved forward all the same.
    if (wait_s_ == before) return std::nullopt;
    return wait_s_;
}

Awaitable<void> WorldPool::run() {
    if (!as_bool(pc["enabled"])) {
        status = "disabled";
        co_return;
    }
    bool failed = false;
    try {
        // The set-up may copy whole folder trees and the launch touches files, so both run away
        // from the controller's loop.
        co_await run_blocking([this] {
            gen.ensure_setup();
            gen.start();
        });
        _gen_backoff.started(clock_.monotonic());
    } catch (const GenPortTaken& e) {
        // Another program's server on its ports: the loop starts it once they are free.
        _gen_taken(e.what());
    } catch (const std::exception& e) {
        if (is_cancellation(e)) throw;
        failed = true;
        status = "generator could not start";
        error = plain_text(e);
        logger().error("World pool: background generator could not start: %s", error);
    }
    // A first start that fails for another reason than a taken port ends the pool here: the loop
    // below is not entered until run() is called again.
    if (failed) co_return;

    bool recovered = false;
    while (!_stop.is_set()) {
        bool rcon_failed = false;
        try {
            if (!recovered) {
                // Recovery needs answers from both servers, since it compares the records with
                // what each of them has loaded. Until both are there, each pass only tries again.
                if (co_await _gen_online() && mc.online()) {
                    co_await _recover();
                    recovered = true;
                }
            } else {
                co_await _tick();
            }
        } catch (const RconError& e) {
            status = "waiting for the servers";
            logger().debug("World pool: %s", std::string(e.what()));
            rcon_failed = true;
        } catch (const std::exception& e) {
            if (is_cancellation(e)) throw;
            error = plain_text(e);
            logger().exception("World pool error");
        }
        // co_await is not allowed inside a catch handler, so the handler leaves a flag and the
        // question is asked here. A failed command alone does not mean that the generator stopped;
        // the streaming server may be the silent one.
        if (rcon_failed && !co_await run_blocking([this] { return gen.running(); })) {
            logger().warning("World pool: the background generator stopped; restarting it");
            gen.mc.reset();
            // A new generator process knows nothing of the worlds its predecessor was making. With
            // this reset the next pass goes through _gen_online(), which does the restart, and
            // _recover() then clears up the interrupted ones.
            recovered = false;
        }
        if (recovered) co_await _sync_hold();
        co_await clock_.sleep(pass_interval_s);
    }
}

void WorldPool::_gen_taken(const std::string& why) {
    status = "generator's port taken";
    // Called at every refused attempt, but logs only when the state or the text is new, so a port
    // that stays taken does not fill the log.
    if (!_gen_port_taken || error != why) logger().warning("World pool: %s", why);
    _gen_port_taken = true;
    error = why;
}

// True only when the generator answers its status command. When it is down, one pass judges how
// the last start ended, decides whether a new one is allowed, and makes it; the answer is then
// asked for at a later pass.
Awaitable<bool> WorldPool::_gen_online() {
    if (!co_await run_blocking([this] { return gen.running(); })) {
        const double now = clock_.monotonic();
        std::optional<std::string> at_once;
        // Has to come before stopped() below, which forgets the start. Asked afterwards, an
        // immediate end would no longer belong to any start.
        if (_gen_backoff.outstanding()) {
            at_once = co_await run_blocking([this] {
                auto words = gen.ended_at_once();
                // The stamps are taken together with the verdict, so a jar replaced from now on
                // shows up as a change.
                if (words) gen.held_jars = gen.jar_stamps();
                return words;
            });
        }
        const std::optional<double> wait = _gen_backoff.stopped(now);
        gen.mc.reset();
        if (at_once) {
            // A jar that is no server ends the same way at every start: none is made until it changes.
            error = *at_once + " The background world generator waits until the jar changes.";
            logger().warning("World pool: %s", error);
            _gen_held = true;
            _gen_failing = true;
        }
        // While held, this question is asked at every pass and no process is launched. Once a jar
        // has changed, the back-off below still decides the moment of the next start.
        if (_gen_held) {
            if (!co_await run_blocking([this] { return gen.jars_changed(); })) {
                status = "generator held until paper.jar changes";
                co_return false;
            }
            logger().info("World pool: paper.jar changed; the background generator may start again");
            _gen_held = false;
            error.clear();
        } else if (wait) {
            const std::string line = co_await run_blocking([this] { return gen.last_log_line(); });
            const std::string why = line.empty() ? std::string("no output") : line;
            logger().warning("World pool: the background generator stopped soon after its start (%s); "
                             "next start in %d s",
                             why, static_cast<long long>(*wait));
            error = "Background generator keeps stopping: " + why;
            _gen_failing = true;
        }
        if (!_gen_backoff.due(now)) {
            // Rounded up, so 3.2 seconds left are shown as 4 and the text does not reach 0 before
            // the start is due.
            status = "generator stopped; next start in " +
                     std::to_string(static_cast<long long>(std::ceil(_gen_backoff.next_at() - now))) + " s";
            co_return false;
        }
        status = "generator stopped; restarting it";
        std::string taken;
        // Only a taken port is turned into a result here. Any other failure, such as a missing
        // Java, passes on to run(), which shows it, and no start is counted for the back-off.
        co_await run_blocking([this, &taken] {
            try {
                gen.start();
            } catch (const GenPortTaken& e) {
                taken = e.what();
            }
        });
        if (!taken.empty()) {
            _gen_taken(taken);
            co_return false;
        }
        if (_gen_port_taken) {
            _gen_port_taken = false;
            error.clear();
        }
        _gen_backoff.started(clock_.monotonic());
        co_return false;
    }
    bool answered = false;
    try {
        auto g = gen.client();
        answered = starts_with(co_await g->cmd("ttworld status"), "POOL");
    } catch (const RconError&) {
        status = "generator starting";
    }
    // The message about repeated stops is kept while the generator is merely running and goes only
    // once it has answered.
    if (answered && _gen_failing) {
        error.clear();
        _gen_failing = false;
    }
    co_return answered;
}

Awaitable<void> WorldPool::_tick() {
    // A switch only takes ready worlds; the tick keeps out of its way entirely.
    if (switching) co_return;
    // Old worlds go first, so their disk space can be free again before _start_generation()
    // measures it.
    co_await _retire_old();
    co_await _poll_generating();
    const long long target = ready_target(pc);
    // One world is generated at a time. With a target of 2, one ready world and none under way
    // start a new one; one ready and one under way do not. The sum is cast to a signed type so
    // that a negative target compares as a number.
    if (static_cast<long long>(ready().size() + generating().size()) < target && generating().empty() &&
        clock_.monotonic() >= _gen_retry_at)
        co_await _start_generation();
    const std::string n = std::to_string(ready().size());
    status = generating().empty() ? n + " world(s) ready" : "generating a new world (" + n + " ready)";
}

Awaitable<void> WorldPool::_retire_old() {
    for (const std::string& name : names("retired")) {
        const std::string reply = co_await mc.cmd("ttworld unload " + name);
        // The folders may go only once the server has let go of the world. Any other answer, for
        // instance while somebody is still inside, leaves the record as retired, and the next tick
        // asks again.
        if (not_loaded(reply)) {
            // The record is erased only after all folders are gone; it is what brings a partly
            // removed world back to this method.
            if (co_await delete_async(main_dir, name, "retired after Next World")) {
                state["worlds"].erase(name);
                stats["deleted"] = stats["deleted"].get<long long>() + 1;
                _save();
            }
        } else {
            logger().debug("World pool: %s not removed yet: %s", name, reply);
        }
    }
}

long long WorldPool::pregen_radius() const {
    // A setting that is missing, null or 0 means that the radius follows the streaming server's
    // view distance.
    if (pc.contains("pregen_radius") && as_bool(pc["pregen_radius"]))
        return as_int(pc["pregen_radius"], "pregen_radius");
    long long view = 10;
    const fs::path props = main_dir / "server.properties";
    if (fs::exists(props)) {
        const auto p = read_server_properties(props);
        if (auto it = p.find("view-distance"); it != p.end() && !it->second.empty()) {
            const auto v = parse_int(it->second);
            if (!v) throw std::invalid_argument("view-distance is not a whole number: " + it->second);
            view = *v;
        }
    }
    // Two more than the view distance: the value 10, used when server.properties names none, gives
    // a radius of 12.
    return view + 2;
}

Awaitable<void> WorldPool::_start_generation() {
    // Measured on the streaming server's file system, where a finished world ends up. With too
    // little room nothing is started, and the next tick measures again.
    const double free = co_await run_blocking([this] { return free_gb(main_dir); });
    if (free < as_real(pc["min_free_disk_gb"], "min_free_disk_gb")) {
        error = "Not generating new worlds: only " + fmt1(free) + " GB free disk space";
        co_return;
    }
    // ttw_<local date and time>_<4 hex digits>
    const std::time_t now_wall = static_cast<std::time_t>(clock_.wall());
    std::tm local{};
    localtime_r(&now_wall, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &local);
    unsigned char tag[2];
    random_bytes(tag, 2);
    const std::string name = std::string("ttw_") + stamp + "_" + hex_lower(tag, 2);
    unsigned char raw[8];
    random_bytes(raw, 8);
    std::uint64_t bits = 0;
    for (unsigned char b : raw) bits = (bits << 8) | b;
    // The shift leaves 63 random bits, and subtracting 2^62 centres them: the seed lies between
    // -2^62 and 2^62 - 1. All-zero bits give the lowest value and all-one bits the highest, with
    // no signed overflow on the way.
    const long long seed = static_cast<long long>(bits >> 1) - (1LL << 62);
    // Worked out before the command is sent, so an unreadable setting throws while no world has
    // been requested yet.
    const long long radius = pregen_radius();

    auto g = gen.client();
    const std::string reply =
        co_await g->cmd("ttworld generate " + name + " " + std::to_string(seed) + " " + std::to_string(radius));
    if (!starts_with(reply, "GENERATING")) {
        ++_gen_fail;
        // The count has already been raised, so the waits run 30, 60, 120, 240 and 480 seconds;
        // the sixth would be 960 and is capped at 600. The inner limit of 6 keeps the shift small
        // however many failures follow.
        const long long delay = std::min<long long>(600, 15LL << std::min(_gen_fail, 6));
        _gen_retry_at = clock_.monotonic() + static_cast<double>(delay);
        const std::string text = py_strip(reply);
        error = "Generator: " + first_chars(text, 200) + " (retrying in " + std::to_string(delay) + " s)";
        logger().error("World pool: could not start generating %s: %s (retry in %d s)", name, text, delay);
        // A refused request may still have left something behind. No record has been made yet, so
        // there is none to erase; only the world and its folders are cleared.
        co_await g->cmd("ttworld unload " + name);
        co_await delete_async(gen.dir, name, "failed to generate");
        co_return;
    }
    _gen_fail = 0;
    _gen_started[name] = clock_.monotonic();
    // The record is written once the generator has accepted the job. If the program ends before
    // this line, the folder has no record and _recover() sweeps it away.
    _set(name, "generating", Json{{"seed", seed}, {"created", clock_.wall()}});
    logger().info("World pool: generating a new world %s in the background", name);
}

namespace {

// The world group a folder of the pool belongs to: its name without "_nether" or "_the_end".
std::string group_of(std::string folder) {
    for (std::string_view suffix : {"_nether", "_the_end"}) {
        // At most one suffix is cut: "ttw_a_nether" and "ttw_a_the_end" both give "ttw_a", and a
        // name without either suffix comes back as it is.
        if (!folder.ends_with(suffix)) continue;
        folder.resize(folder.size() - suffix.size());
        break;
    }
    return folder;
}

// A generated world's three folders move together: each move may be made again after a cut, and a
// failed one brings back the folders moved before it, so the world stays whole in one folder for
// the next try or for its removal.
void move_group(const std::array<fs::path, 3>& folders, const fs::path& to_dir) {
    std::size_t moved = 0;
    try {
        for (; moved < folders.size(); ++moved) {
            // Removes Minecraft's lock file of the server that made the world. remove() does not
            // mind when the file is missing, as it is when a move is made again.
            fs::remove(folders[moved] / "session.lock");
            world::move_folder_again(folders[moved], to_dir / folders[moved].filename());
        }
    } catch (const fs::filesystem_error&) {
        // `moved` is the index of the folder that failed, so the loop covers just the ones before
        // it, in reverse: a failure at the third folder (moved = 2) brings back index 1, then 0. A
        // failure on the way back is logged and the loop goes on.
        while (moved-- > 0) {
            try {
                world::move_folder_again(to_dir / folders[moved].filename(), folders[moved]);
            } catch (const fs::filesystem_error& e) {
                logger().error("World pool: could not move %s back to %s (%s)",
                               (to_dir / folders[moved].filename()).string(), folders[moved].string(),
                               e.code().message());
            }
        }
        // Passes on the first error, the one that stopped the move, not one met while bringing
        // folders back. run() shows it, and the record stays "generating".
        throw;
    }
}

}  // namespace

Awaitable<void> WorldPool::_poll_generating() {
    auto g = gen.client();
    for (const std::string& name : generating()) {
        const std::string r = co_await g->cmd("ttworld genstatus " + name);
        if (starts_with(r, "READY")) {
            const auto ms_text = scan::after(r, "ms=", scan::digit);
            if (!ms_text)
                throw std::runtime_error("the generator reported " + name + " ready without its time: " + r);
            const auto ms = parse_int(*ms_text);
            if (!ms) throw std::runtime_error("the generator reported an unreadable time: " + r);
            // The world has to be saved and unloaded before its folders are checked and moved, or
            // the generator could still be writing into them. If that fails, the record stays
            // "generating" and the next tick asks again.
            const std::string unloaded = co_await g->cmd("ttworld unload " + name + " save");
            if (!starts_with(unloaded, "UNLOADED")) {
                error = "Generator could not unload " + name + ": " + unloaded;
                continue;
            }
            const fs::path& gdir = gen.dir;
            if (!co_await run_blocking([&gdir, &name] { return _complete(gdir, name); })) {
                co_await delete_async(gen.dir, name, "incomplete after generation");
                state["worlds"].erase(name);
                _save();
                continue;
            }
            // The move comes before the "ready" record: a ready world is taken to lie complete in
            // the streaming server's folder, and next_world() may load it as soon as the record
            // says so.
            co_await run_blocking([this, &name] { move_group(_folders(gen.dir, name), main_dir); });
            const double secs = static_cast<double>(*ms) / 1000.0;
            // The time to the nearest tenth, exact halves to the even tenth.
            long long tenths = *ms / 100;
            const long long rest = *ms % 100;
            // 1251 ms have a rest of 51 and become 1.3 s. At exact halves the parity decides: 1250
            // ms stay at 1.2 s because 12 is even, and 1350 ms go to 1.4 s because 13 is odd.
            if (rest > 50 || (rest == 50 && tenths % 2 != 0)) ++tenths;
            stats["generated"] = stats["generated"].get<long long>() + 1;
            stats["gen_times"].push_back(secs);
            _set(name, "ready", Json{{"gen_s", static_cast<double>(tenths) / 10.0}, {"chunks", r}});
            logger().info("World pool: %s ready (generated in %.1f s); %d ready now", name, secs,
                          static_cast<long long>(ready().size()));
        } else {
            const auto started = _gen_started.find(name);
            // Start times are held in memory only. A world without one counts as age 0, so the
            // time limit does not catch it; an UNKNOWN answer still does.
            const double age = started == _gen_started.end() ? 0.0 : clock_.monotonic() - started->second;
            if (starts_with(r, "UNKNOWN") || age > as_real(pc["gen_timeout_s"], "gen_timeout_s")) {
                logger().warning("World pool: generation of %s was lost or took too long (%s); starting over", name, r);
                co_await g->cmd("ttworld unload " + name);
                co_await delete_async(gen.dir, name, "generation failed");
                // The record goes even if a folder could not be removed. Such a remainder is then
                // a folder without a record, which the sweep in _recover() collects.
                state["worlds"].erase(name);
                _save();
            }
        }
    }
}

Awaitable<void> WorldPool::_recover() {
    auto g = gen.client();
    // A generator that is still running from earlier may have been left paused. Resuming it first
    // makes the flag below agree with the server.
    co_await g->cmd("ttworld genresume");
    gen_paused = false;
    const std::string reply = co_await mc.cmd("ttworld status");
    const auto found = active_in(reply);
    if (!starts_with(reply, "POOL") || !found) {
        const std::string missing = plugin_missing_text(cfg);
        status = missing;
        error = missing;
        // Thrown as an RconError so that run() treats it like a server that is not ready and
        // repeats the recovery at a later pass. The text for the user stays in `error`.
        throw RconError(missing);
    }
    const std::string active = *found;
    state["active"] = active;

    // The loop walks over a copy, because erasing from the object being walked would invalidate
    // its iterators.
    const Json records = state["worlds"];
    for (const auto& [name, rec] : records.items()) {
        const std::string st = rec.contains("status") && rec["status"].is_string() ? rec["status"].get<std::string>()
                                                                                   : std::string();
        // The plugin's word on the active world outranks the records. Every other record marked
        // active becomes retired and is deleted by a later tick, an interrupted generation is
        // thrown away, and a ready world stays only while its folders are complete.
        if (name == active) {
            state["worlds"][name]["status"] = "active";
        } else if (st == "generating") {
            co_await g->cmd("ttworld unload " + name);
            co_await delete_async(gen.dir, name, "generation was interrupted");
            state["worlds"].erase(name);
        } else if (st == "ready" &&
                   !co_await run_blocking([this, &name = name] { return _complete(main_dir, name); })) {
            state["worlds"].erase(name);
        } else if (st == "active" || st == "retired") {
            state["worlds"][name]["status"] = "retired";
        }
    }

    // The raw pointer from g.get() stays valid because `g` itself is held until this coroutine
    // ends.
    const std::pair<fs::path, Minecraft*> sweeps[] = {{main_dir, &mc}, {gen.dir, g.get()}};
    for (const auto& [base, gateway] : sweeps) {
        const fs::path& folder = base;
        const std::string level = main_group();
        const std::vector<std::string> entries = co_await run_blocking([&folder, &level] {
            std::vector<std::string> out;
            std::error_code ec;
            for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
                const std::string n = it->path().filename().string();
                if (n.rfind("ttw_", 0) != 0) continue;
                // Cuts the five characters of ".part": "ttw_a_nether.part" gives "ttw_a_nether".
                // For the four-character name "ttw_" the length wraps to the largest value and
                // substr returns the whole name, which the ending test then keeps out of the
                // second branch.
                const std::string stem = n.substr(0, n.size() - 5);
                if (!n.ends_with(".part")) {
                    out.push_back(n);
                } else if (valid_name(stem) && group_of(stem) != level) {
                    // The copy of a pool move that a cut left behind; never a whole world, and never
                    // one of a world change, whose copies bear the level's name.
                    std::error_code gone;
                    fs::remove_all(it->path(), gone);
                    if (!gone) logger().info("World pool: removed %s, left by a move that was cut short", it->path().string());
                }
            }
            return out;
        });
        std::set<std::string> swept;  // a world's three folders name it three times
        for (const std::string& entry : entries) {
            const std::string group = group_of(entry);
            // Passes over what still has an owner: a world with a record, the one the player is
            // in, and names that _delete() would refuse anyway.
            if (state["worlds"].contains(group) || group == active || !valid_name(group)) continue;
            if (!swept.insert(group).second) continue;
            // A world its server never loaded goes too: without its record (a damaged state file,
            // a crash before the record was written) nothing else would ever remove it, and a new
            // world would be generated beside it at every start.
            if (not_loaded(co_await gateway->cmd("ttworld unload " + group)))
                co_await delete_async(base, group, "left over from an earlier run");
        }
    }
    // One save for all changes made above. If a command fails earlier, nothing of this reaches the
    // disk through here, and the recovery is done again from the start.
    _save();
    error.clear();
    const long long n_ready = static_cast<long long>(ready().size());
    const long long target = ready_target(pc);
    logger().info("World pool ready: active %s, %d ready, %d to generate", active, n_ready,
                  std::max<long long>(0, target - n_ready));
}

// ---- the switch -------------------------------------------------------------------------------------

Awaitable<std::pair<bool, std::string>> WorldPool::next_world(std::optional<std::string> choose, bool claimed) {
    // `claimed` tells that the caller has set `switching` itself, so the flag is not taken for
    // another switch under way.
    if (switching && !claimed) co_return std::pair{false, std::string("A world switch is already running.")};
    // Taken before the first wait: a second request arriving meanwhile must find it set.
    switching = true;
    // Clears the flag on each of the early returns below. From the point where Closing exists,
    // that one clears it first and this repeats it harmlessly.
    struct Release {
        WorldPool& pool;
        ~Release() { pool.switching = false; }
    } release{*this};
    if (const auto& p = mc.player(); p && !p->empty()) {
        if (co_await mc.in_credits(*p)) {
            switch_status =
                "You're watching the End credits. Skip them (Esc) or let them finish, then press Next World again.";
            co_return std::pair{false, switch_status};
        }
    }
    const auto ready_now = ready();
    if (ready_now.empty()) {
        switch_status = std::string("No fresh world is ready yet") +
                        (generating().empty() ? "." : " - one is being generated, try again in a moment.");
        co_return std::pair{false, switch_status};
    }
    // Asked again instead of reusing the earlier answer, because the player may have left while
    // the credits were being checked.
    const std::optional<std::string> who = mc.player();
    if (!who || who->empty()) co_return std::pair{false, std::string("No player is online.")};
    const std::string player = *who;
    if (choose && std::find(ready_now.begin(), ready_now.end(), *choose) == ready_now.end()) {
        switch_status = *choose + " is not a prepared world any more; pick another one.";
        co_return std::pair{false, switch_status};
    }

    const std::string target = choose ? *choose : ready_now.front();
    const Json active = state.contains("active") ? state["active"] : Json();
    const std::string old = active.is_string() && !active.get_ref<const std::string&>().empty()
                                ? active.get<std::string>()
                                : main_group();
    const double t0 = clock_.monotonic();
    app.pool_set_switching(true);
    // The closing steps run whatever happens, a cancellation included.
    struct Closing {
        WorldPool& pool;
        ~Closing() {
            pool.switching = false;
            pool.app.pool_set_switching(false);
            pool.app.pool_wake_jobs();
            try {
                pool.hold(15, "Next World");
            } catch (...) {
                // A controller that is shutting down takes no new task; the hold ends with it.
            }
        }
    } closing{*this};

    app.pool_clear_end_destroyed();
    hold(20, "Next World");
    switch_status = "suspending gameplay";
    app.pool_discard_votes();
    logger().warning("NEXT WORLD: switching %s from %s to %s", player, old, target);

    std::optional<std::string> failure;
    bool plugin_moved = false;
    try {
        {
            // Holds the world lock from here until the new world is on record, so other work that
            // takes this lock does not run against a half-finished switch. The failure handling
            // further down runs without it.
            auto guard = co_await app.pool_world_lock().lock();
            // Wait for a player on the death screen to respawn.
            const double t1 = clock_.monotonic();
            while (clock_.monotonic() - t1 < respawn_wait_s) {
                const std::string health = co_await mc.cmd("data get entity " + player + " Health");
                if (health.find("No player") != std::string::npos) throw SwitchFailure("player left the game");
                std::string trimmed = health;
                while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.back()))) trimmed.pop_back();
                // The leading space matters: a reply ending in " 20.0f" also ends in "0.0f", but
                // only a dead player's ends in " 0.0f". When the wait runs out, the switch goes
                // ahead all the same.
                if (!trimmed.ends_with(" 0.0f")) break;
                switch_status = "waiting for you to respawn";
                co_await clock_.sleep(respawn_poll_s);
            }
            switch_status = "removing viewer mobs and bosses";
            co_await app.pool_remove_mobs();
            co_await mc.cmd("kill @e[tag=ttnuke]");

            switch_status = "loading the new world";
            const std::string loaded = co_await mc.cmd("ttworld load " + target);
            // Up to here the player has not been moved, so this failure and the ones before it
            // leave them in the old world.
            if (!starts_with(loaded, "LOADED")) throw SwitchFailure("could not load " + target + ": " + loaded);

            switch_status = "moving you into the new world";
            const std::string moving = co_await mc.cmd("ttworld switch " + player + " " + target);
            if (!starts_with(moving, "SWITCHING")) throw SwitchFailure(moving);
            // From now on a failure no longer proves that the player stayed, so the code after the
            // try asks the plugin which world is active.
            plugin_moved = true;

            std::string last;
            const double timeout = as_real(pc["switch_timeout_s"], "switch_timeout_s");
            const double t2 = clock_.monotonic();
            while (clock_.monotonic() - t2 < timeout) {
                last = co_await mc.cmd("ttworld result " + player);
                if (!starts_with(last, "PENDING")) break;
                co_await clock_.sleep(result_poll_s);
            }
            // Covers three cases: a reported error, a move still PENDING when the time ran out,
            // and an empty `last` when the timeout is 0 and no question was asked.
            if (!starts_with(last, "DONE")) throw SwitchFailure("move failed: " + last);

            const auto key_words = words(co_await mc.cmd("ttworld keys " + target));
            // The first word of the reply is a heading and the keys follow it. An empty reply has
            // no first word to skip, hence the separate case.
            const std::vector<std::string> keys(key_words.empty() ? key_words.end() : key_words.begin() + 1,
                                                key_words.end());
            const auto st = co_await mc.player_state(player);
            // The plugin's DONE is checked against the player's real state: in the dimension of
            // the first key and in survival mode. keys.empty() is tested before keys[0] is read.
            if (!st || keys.empty() || st->dim != keys[0] || st->gamemode != "survival") {
                std::string text = "none";
                if (st)
                    text = dump_line(Json{{"gamemode", st->gamemode},
                                          {"dim", st->dim},
                                          {"pos", Json::array({st->pos[0], st->pos[1], st->pos[2]})},
                                          {"on_ground", st->on_ground}});
                throw SwitchFailure("player not in the new world afterwards: " + text);
            }
            if (keys.size() != 3)
                throw SwitchFailure("the plugin named " + std::to_string(keys.size()) +
                                    " dimension keys for " + target + " instead of 3");
            mc.set_dims(keys[0], keys[1], keys[2]);
            // Only memory changes here; the _set() that follows writes the active name and the
            // record together.
            state["active"] = target;
            _set(target, "active", Json{{"since", clock_.wall()}});
            // The server's own level is not retired, since it does not belong to the pool. The
            // contains() test matters because indexing a missing name would create a record. If
            // the program ends before this save, _recover() retires the old world from its stale
            // active record.
            if (old != main_group() && state["worlds"].contains(old)) _set(old, "retired");
        }
        const double took = clock_.monotonic() - t0;
        last_switch_s = took;
        stats["switches"] = stats["switches"].get<long long>() + 1;
        switch_status = "now in " + target + " (switch took " + fmt1(took) + " s)";
        logger().warning("NEXT WORLD: %s is now in %s (%.1f s); gifts and voting resume", player, target, took);
    } catch (const std::exception& e) {
        if (is_cancellation(e)) throw;
        // Only noted here, because the question to the plugin needs co_await, which a handler does
        // not allow.
        failure = e.what();
    }
    if (!failure) co_return std::pair{true, switch_status};

    // The plugin may already have moved the player although a later step failed: when it reports
    // the new world active, the records follow it, or a later switch would send the player into
    // the same world again. Any problem here leaves the failure exactly as it stands.
    if (plugin_moved) {
        try {
            const auto now_active = active_in(co_await mc.cmd("ttworld status"));
            if (now_active && *now_active == target) {
                state["active"] = target;
                _set(target, "active", Json{{"since", clock_.wall()}});
                if (old != main_group() && state["worlds"].contains(old)) _set(old, "retired");
                const auto key_words = words(co_await mc.cmd("ttworld keys " + target));
                // The reply needs its heading and exactly three keys. With a "-" in place of a key
                // the dimensions are left as they were.
                if (key_words.size() == 4 && std::none_of(key_words.begin() + 1, key_words.end(),
                                                          [](const std::string& k) { return k == "-"; }))
                    mc.set_dims(key_words[1], key_words[2], key_words[3]);
            }
        } catch (const std::exception& e) {
            if (is_cancellation(e)) throw;
        }
    }
    switch_status = "switch failed: " + *failure;
    error = *failure;
    logger().error("NEXT WORLD failed: %s (you stay in %s)", *failure, old);
    co_return std::pair{false, switch_status};
}

// Takes the dimension keys of the active world from the plugin without touching the records. If
// the reply names no active world, does not consist of four words, or has a "-" for a key, the
// gateway keeps the dimensions it had.
Awaitable<void> WorldPool::sync_active() {
    const auto active = active_in(co_await mc.cmd("ttworld status"));
    if (!active) co_return;
    const auto key_words = words(co_await mc.cmd("ttworld keys " + *active));
    if (key_words.size() != 4) co_return;
    for (std::size_t i = 1; i < 4; ++i)
        if (key_words[i] == "-") co_return;
    mc.set_dims(key_words[1], key_words[2], key_words[3]);
}

Awaitable<void> WorldPool::shutdown() {
    // Set first, so that the loop in run() begins no further pass that would find the generator
    // gone and start it again.
    _stop.set();
    co_await gen.stop();
}

// ---- the generation hold ----------------------------------------------------------------------------

void WorldPool::hold(double seconds, const std::string& why) {
    // A hold can only lengthen the pause: with 18 seconds left, a call for 15 changes nothing but
    // the reason shown.
    _hold_until = std::max(_hold_until, clock_.monotonic() + seconds);
    hold_reason = why;
    // The pause is sent by a separate task, so the caller does not wait for it and the generator
    // may run on for a moment after hold() returns.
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
    std::map<std::string, std::string> figures;
    for (auto& [key, value] : scan::word_pairs(reply, scan::number_char)) figures[key] = std::move(value);
    auto mspt_it = figures.find("mspt");
    // A reply without an mspt figure gives nothing to judge by and counts as healthy; otherwise a
    // server that does not report it would keep the generator paused for good.
    if (mspt_it == figures.end()) co_return true;
    // A figure that does not read as a number counts as unhealthy: the generator stays paused.
    const auto mspt = parse_real(mspt_it->second);
    // Written as a negated comparison so that a NaN, for which every comparison is false, counts
    // as unhealthy too. For example, mspt 20 with tps 19.5 lets generation go on, while mspt 30
    // does not.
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
        // Sends a command only when the wish and the known state differ, so calling it at every
        // pass costs nothing while they agree. `gen_paused` changes only after the generator has
        // confirmed, so an unexpected reply leads to another try at a later sync.
        if (wanted && !gen_paused) {
            auto g = gen.client();
            const std::string reply = co_await g->cmd("ttworld genpause");
            // Two syncs can be under way at once (a hold's and the loop's): the one that finds
            // the generator already paused by the other says nothing.
            if (starts_with(reply, "GENPAUSED") && !gen_paused) {
                gen_paused = true;
                logger().info("World pool: background generation paused (%s)", hold_reason);
            }
        } else if (!wanted && gen_paused) {
            if (!co_await _main_healthy()) {
                // While the streaming server is under load, the hold is extended by hold_retry_s,
                // so its health is asked for again after that time rather than at every pass.
                _hold_until = clock_.monotonic() + hold_retry_s;
                co_return;
            }
            auto g = gen.client();
            const std::string reply = co_await g->cmd("ttworld genresume");
            if (starts_with(reply, "GENRESUMED") && gen_paused) {
                gen_paused = false;
                logger().info("World pool: background generation continues");
            }
        }
    } catch (const RconError&) {
        // The generator (or the streaming server) does not answer: the next sync tries again.
    }
}

}  // namespace ostrel::worldpool
