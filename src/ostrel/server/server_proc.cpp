#include "ostrel/server/server_proc.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cctype>
#include <climits>
#include <cmath>
#include <csignal>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "ostrel/config/brightness.hpp"
#include "ostrel/config/config.hpp"
#include "ostrel/config/setup_advice.hpp"
#include "ostrel/platform/process.hpp"
#include "ostrel/server/rcon.hpp"
#include "ostrel/server/setup_checks.hpp"
#include "ostrel/util/async.hpp"
#include "ostrel/util/files.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/util/paths.hpp"
#include "ostrel/util/read.hpp"
#include "ostrel/util/scan.hpp"
#include "ostrel/util/text.hpp"

namespace ostrel::server_proc {
namespace fs = std::filesystem;

const log::Logger& logger() {
    static const log::Logger log(LOGGER);
    return log;
}

namespace {

// The folder's small files (eula.txt, the pid file): regular files of at most 1 MB.
std::string read_bytes(const fs::path& p) { return read_file(p, SMALL_FILE_MB); }

// UTF-8 with the bytes that are not UTF-8 dropped.
std::string decode_utf8_dropping(const std::string& bytes) {
    std::string out;
    for (const auto& c : utf8_chars(bytes))
        if (c.cp >= 0) out.append(bytes, c.begin, c.end - c.begin);
    return out;
}

struct ArchiveReader {
    archive* a = archive_read_new();
    ~ArchiveReader() { archive_read_free(a); }
};

// The text of the root member `name`, none when the jar has no such member or is no archive.
std::optional<std::string> read_member(const fs::path& jar, const std::string& name) {
    ArchiveReader r;
    archive_read_support_format_zip_seekable(r.a);
    if (archive_read_open_filename(r.a, jar.c_str(), 16384) != ARCHIVE_OK) return std::nullopt;
    archive_entry* entry = nullptr;
    for (;;) {
        const int h = archive_read_next_header(r.a, &entry);
        if (h == ARCHIVE_EOF || h < ARCHIVE_WARN) return std::nullopt;
        const char* path = archive_entry_pathname(entry);
        if (!path || name != path) continue;
        std::string data;
        char buf[8192];
        for (;;) {
            const la_ssize_t n = archive_read_data(r.a, buf, sizeof buf);
            if (n == 0) break;
            // A bad checksum comes only as a warning: every result but data is a failure here.
            if (n < 0)
                throw std::runtime_error(jar.string() + ": " + name + ": " +
                                         (archive_error_string(r.a) ? archive_error_string(r.a) : "read error"));
            data.append(buf, static_cast<std::size_t>(n));
        }
        return data;
    }
}

// The version of a description text: none without a "version:" line in the first column.
std::optional<Version> version_in(const std::string& text) {
    for (const auto& line : split_lines(decode_utf8_replacing(text))) {
        if (line.rfind("version:", 0) != 0) continue;
        Version v;
        const std::string rest = line.substr(line.find(':') + 1);
        std::size_t i = 0;
        while (i < rest.size()) {
            if (rest[i] < '0' || rest[i] > '9') {
                ++i;
                continue;
            }
            long long n = 0;
            for (; i < rest.size() && rest[i] >= '0' && rest[i] <= '9'; ++i)
                n = n > (LLONG_MAX - 9) / 10 ? LLONG_MAX : n * 10 + (rest[i] - '0');
            v.push_back(n);
        }
        return v;
    }
    return std::nullopt;
}

std::string json_text(const Json& v, const char* fallback) {
    if (v.is_null()) return fallback;
    if (v.is_string()) return v.get<std::string>();
    return v.dump();
}

}  // namespace

fs::path JAVA_RUNTIME() { return ROOT() / "runtime" / "java21"; }

// ---- probes ------------------------------------------------------------------------------------

std::optional<std::string> find_java(std::vector<std::string>* report, const java_finder::Places& places) {
    auto java = java_finder::find(21, {21}, std::vector<std::string>{JAVA_RUNTIME().string()}, report, places);
    if (!java) return std::nullopt;
    return java->path;
}

int java_major(const std::string& java) {
    const auto info = java_finder::probe(java);
    return info.usable() ? info.major : 0;
}

// ---- plugin jars -------------------------------------------------------------------------------

std::string version_text(const Version& v) {
    if (v.empty()) return "none";
    std::string s;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (i) s += '.';
        s += std::to_string(v[i]);
    }
    return s;
}

Version plugin_version(const fs::path& jar) {
    for (const char* name : {"plugin.yml", "paper-plugin.yml"}) {
        const auto text = read_member(jar, name);
        if (!text) continue;
        if (auto v = version_in(*text)) return *v;
    }
    return {};
}

namespace {

// The Main-Class of a manifest's main section (the lines before its first blank one), as the
// launcher reads it: names are case-insensitive, a line that starts with a space continues the one
// before, a value ends at CR or LF.
std::string main_class(const std::string& manifest) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < manifest.size()) {
        std::size_t end = manifest.find_first_of("\r\n", at);
        if (end == std::string::npos) end = manifest.size();
        std::string line = manifest.substr(at, end - at);
        at = end;
        if (at < manifest.size() && manifest[at] == '\r') ++at;
        if (at < manifest.size() && manifest[at] == '\n') ++at;
        if (line.empty()) break;
        if (line[0] == ' ' && !lines.empty())
            lines.back() += line.substr(1);
        else
            lines.push_back(std::move(line));
    }
    static constexpr std::string_view key = "main-class:";
    for (const std::string& line : lines) {
        if (line.size() < key.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < key.size() && same; ++i)
            same = std::tolower(static_cast<unsigned char>(line[i])) == key[i];
        if (!same) continue;
        const std::size_t first = line.find_first_not_of(' ', key.size());
        return first == std::string::npos ? std::string() : line.substr(first);
    }
    return {};
}

}  // namespace

JarFault jar_fault(const fs::path& file) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return JarFault::not_a_file;
    std::optional<std::string> manifest;
    try {
        manifest = read_member(file, "META-INF/MANIFEST.MF");
    } catch (const std::exception&) {
        return JarFault::not_an_archive;  // a manifest that does not decompress: the launcher cannot read it either
    }
    if (!manifest) return JarFault::not_an_archive;
    const std::string launcher = main_class(*manifest);
    if (launcher.empty()) return JarFault::no_launcher;
    // An installer (a mod loader's, say) starts from `java -jar` too, prints its own lines and ends:
    // its Main-Class lies in an "installer" package. A server launcher kept there (Fabric's
    // ServerLauncher) is a server all the same.
    std::string_view rest = launcher;
    bool installer = false;
    while (!rest.empty()) {
        const std::size_t dot = rest.find('.');
        if (dot == std::string_view::npos) break;  // the last part is the class itself
        std::string part(rest.substr(0, dot));
        for (char& c : part) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        installer = installer || part == "installer";
        rest = rest.substr(dot + 1);
    }
    if (installer && !rest.ends_with("ServerLauncher")) return JarFault::not_a_server;
    return JarFault::none;
}

std::string jar_fault_text(JarFault fault) {
    switch (fault) {
        case JarFault::none: return "a Java archive that starts a server";
        case JarFault::not_a_file: return "no file";
        case JarFault::not_an_archive: return "no Java archive";
        case JarFault::no_launcher: return "a Java archive without a Main-Class, so no server starts from it";
        case JarFault::not_a_server:
            return "an installer that ends at once instead of running a server";
    }
    return {};
}

bool is_jar(const fs::path& file) { return jar_fault(file) == JarFault::none; }

std::optional<std::string> ended_before_loading(const fs::path& log, std::uintmax_t from) {
    std::string bytes;
    try {
        bytes = read_file_tail(log, 64000, from);
    } catch (const fs::filesystem_error&) {
        return std::nullopt;
    }
    // Lines only a Paper server writes on its way to loading: Paperclip's patching, Paper's
    // bootstrap, the game's own first lines. A real server that dies before them (a damaged
    // download, a JVM refusal) is told the same way, hence "may not be".
    static constexpr std::string_view GAME_LINES[] = {
        "Starting minecraft server", "Loading properties", "Preparing level",    "Done (", "[bootstrap]",
        "Applying patches",          "Downloading mojang", "Starting org.bukkit"};
    std::optional<std::string> first;
    for (const std::string& raw : split_lines(decode_utf8_dropping(bytes))) {
        for (std::string_view mark : GAME_LINES)
            if (raw.find(mark) != std::string::npos) return std::nullopt;
        if (std::string line = py_strip(raw); !first && !line.empty()) first = std::move(line);
    }
    return first ? first : std::string();
}

std::string ended_at_once_text(const std::string& jar, const std::string& first_line) {
    constexpr std::size_t QUOTED = 80;
    std::string quoted = first_chars(first_line, QUOTED);
    if (quoted.size() < first_line.size()) quoted += "\u2026";
    return jar + " ended at once and may not be a Paper server" +
           (first_line.empty() ? std::string(" (it wrote nothing)")
                               : " (it wrote \u201c" + quoted + "\u201d)") +
           ". Put a Paper server's jar there.";
}

Version readable_plugin_version(const fs::path& jar) {
    try {
        return plugin_version(jar);
    } catch (const std::exception& e) {
        logger().warning("Could not read the plugin version of %s (%s)", jar.string(), e.what());
        return {};
    }
}

fs::path app_plugin_jar() { return ROOT() / "plugin" / "Felnor.jar"; }

std::optional<std::string> plugin_file_missing() {
    const fs::path jar = app_plugin_jar();
    if (is_file(jar)) return std::nullopt;
    return jar.filename().string() + " is missing beside Velmora; put it in " + jar.parent_path().string();
}

std::optional<std::string> plugin_not_installed(const fs::path& server_dir) {
    const fs::path jar = app_plugin_jar();
    const fs::path plugins = server_dir / "plugins";
    if (!is_file(jar) || is_file(plugins / jar.filename())) return std::nullopt;
    return jar.filename().string() + " is not in the server's plugins folder; copy it from " +
           jar.parent_path().string() + " into " + plugins.string() + ", then restart the Minecraft server";
}

std::string plugin_advice(std::string_view restart) {
    return plugin_file_missing().value_or(std::string(restart));
}

std::string plugin_advice(std::string_view restart, const Json& cfg) {
    std::optional<std::string> absent;
    try {
        absent = plugin_not_installed(setup::server_dir(cfg));
    } catch (const std::exception&) {
        // No folder named as a text: nothing to look into.
    }
    return plugin_file_missing().value_or(absent.value_or(std::string(restart)));
}

void copy_with_times(const fs::path& from, const fs::path& to) {
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    struct stat st {};
    if (::stat(from.c_str(), &st) != 0)
        throw fs::filesystem_error("stat", from, std::error_code(errno, std::generic_category()));
    const timespec times[2] = {st.st_atim, st.st_mtim};
    if (::utimensat(AT_FDCWD, to.c_str(), times, 0) != 0)
        throw fs::filesystem_error("utimensat", to, std::error_code(errno, std::generic_category()));
}

bool plugin_outdated(const fs::path& server_copy, const fs::path& app_jar) {
    const Version wanted = is_file(app_jar) ? readable_plugin_version(app_jar) : Version{};
    if (wanted.empty()) return false;
    const Version present = is_file(server_copy) ? readable_plugin_version(server_copy) : Version{};
    return wanted > present;
}

void install_jar(const fs::path& server_dir, const fs::path& app_jar) {
    const fs::path plugins = server_dir / "plugins";
    fs::create_directories(plugins);
    const fs::path staged = plugins / "update" / app_jar.filename();
    if (is_file(staged)) {
        Version app;
        try {
            app = plugin_version(app_jar);
        } catch (const std::exception&) {
        }
        // A damaged staged copy counts as unreadable: deleted, so it cannot undo this install.
        Version staged_v;
        try {
            staged_v = plugin_version(staged);
        } catch (const std::exception&) {
        }
        if (!(staged_v > app)) fs::remove(staged);
    }
    copy_with_times(app_jar, plugins / app_jar.filename());
}

// ---- the server object -------------------------------------------------------------------------

PaperServer::PaperServer(const Json& cfg, Clock& clock)
    : cfg_(std::make_shared<const Json>(cfg)),
      clock_(clock),
      keeper_([this] { return look_input(); }, [this](const ownership::Probe& p) { return noted_look(p); }) {
    const Json& mc = cfg_->at("minecraft");
    const auto get = [&](const char* key, const char* fallback) {
        return mc.is_object() && mc.contains(key) ? json_text(mc.at(key), fallback) : std::string(fallback);
    };
    fs::path d = get("server_dir", "server");
    dir_ = d.is_absolute() ? d : ROOT() / d;
    ram_min_ = get("server_ram_min", "2G");
    ram_max_ = get("server_ram_max", "4G");
    pid_file_ = dir_ / PID_FILE;
    // A folder whose server.properties has no rcon.port line is reached on config.json's, as the
    // connection's settings read it.
    try {
        default_rcon_port = configured_rcon(*cfg_).port;
    } catch (const std::exception&) {
    }
    if (const auto named = named_server(*cfg_)) {
        named_ = server_ports::named_text(*named, config_file_name(*cfg_));
        named_port_ = named->port;
    }
    sleep = [](double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); };
}

PaperServer::~PaperServer() = default;

std::string PaperServer::dir_name() const {
    const fs::path clean = dir_.lexically_normal();
    return (clean.has_filename() ? clean.filename() : clean.parent_path().filename()).string();
}

std::string PaperServer::folder_text() const { return dir_name() + char(fs::path::preferred_separator); }

std::optional<std::map<std::string, std::string>> PaperServer::readable_props() const {
    const fs::path file = dir_ / "server.properties";
    std::error_code ec;
    if (!fs::exists(file, ec)) return std::nullopt;
    try {
        auto props = read_server_properties(file);
        props_unreadable_.store(false);
        return props;
    } catch (const fs::filesystem_error& e) {
        if (e.code() == std::errc::no_such_file_or_directory) return std::nullopt;
        // Read at every state poll: one warning until the file can be read again.
        if (!props_unreadable_.exchange(true))
            logger().warning("Could not read %s (%s); the server's ports are unknown until it can be read",
                             file.string(), std::string(e.what()));
        return std::nullopt;
    }
}

std::string PaperServer::ports_unknown() const {
    const fs::path file = dir_ / "server.properties";
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(file, ec))) return {};
    try {
        read_server_properties(file);
        return {};
    } catch (const fs::filesystem_error& e) {
        if (e.code() == std::errc::no_such_file_or_directory) return {};
        return unreadable_text(e) + " Without it Velmora does not know which ports the server in " + folder_text() +
               " uses, so it starts nothing there and sends nothing to them: put the server's settings file back "
               "as a plain file it can read.";
    }
}

std::map<std::string, std::string> PaperServer::props() const {
    return readable_props().value_or(std::map<std::string, std::string>{});
}

std::optional<server_ports::Ports> PaperServer::ports() const {
    const auto p = readable_props();
    if (!p) return std::nullopt;
    server_ports::Ports ports = server_ports::of_folder(dir_, *p, {default_game_port, default_rcon_port, {}});
    std::lock_guard lock(fixed_mu_);
    if (!fixed_.empty()) {
        ports.change = fixed_;
        ports.fixed = true;
    }
    return ports;
}

void PaperServer::set_fixed_ports(std::string fixed) {
    std::lock_guard lock(fixed_mu_);
    fixed_ = std::move(fixed);
}

int PaperServer::game_port() const { return server_ports::of_folder(dir_, props(), {default_game_port, 0, {}}).game; }
int PaperServer::rcon_port() const { return server_ports::of_folder(dir_, props(), {0, default_rcon_port, {}}).rcon; }

long PaperServer::pid_from_file() const { return server_ports::pid_in(pid_file_); }

std::string PaperServer::status() const {
    std::lock_guard lock(mu_);
    return status_;
}

void PaperServer::set_status(const std::string& status) {
    std::lock_guard lock(mu_);
    status_ = status;
}

std::shared_ptr<platform::ServerProcess> PaperServer::proc() const {
    std::lock_guard lock(mu_);
    return proc_;
}

std::string PaperServer::start_failure() {
    if (auto p = proc(); p && !p->poll()) note_end(*p);
    std::lock_guard lock(mu_);
    return start_failure_;
}

std::string PaperServer::ended_at_once() {
    if (auto p = proc(); p && !p->poll()) note_end(*p);
    std::lock_guard lock(mu_);
    return at_once_;
}

std::string PaperServer::start_refusal() {
    std::lock_guard lock(mu_);
    return start_refusal_;
}

std::string PaperServer::unexpected_end() {
    if (auto p = proc(); p && !p->poll()) note_end(*p);
    std::lock_guard lock(mu_);
    return unexpected_end_;
}

std::string java_missing_text() { return "Java 21 not found: " + setup_advice::java(); }

bool PaperServer::started_here() {
    auto p = proc();
    return p && p->poll();
}

void PaperServer::reached() {
    std::lock_guard lock(mu_);
    watching_start_ = false;
}

void PaperServer::expect_end() {
    std::lock_guard lock(mu_);
    watching_start_ = false;
    end_expected_ = true;
}

namespace {

// The last non-blank line the server wrote to its console log since `from` (its size at the
// launch), read from at most the last 64,000 bytes; empty when it wrote none.
std::string last_line_since(const fs::path& log, std::uintmax_t from) {
    std::string bytes;
    try {
        bytes = read_file_tail(log, 64000, from);
    } catch (const fs::filesystem_error&) {
        return {};
    }
    const std::vector<std::string> lines = split_lines(decode_utf8_dropping(bytes));
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        if (std::string line = py_strip(*it); !line.empty()) return line;
    return {};
}

}  // namespace

void PaperServer::note_end(platform::ServerProcess& p) {
    const std::string code = p.exit_code() ? std::to_string(*p.exit_code()) : std::string("unknown");
    std::uintmax_t from = 0;
    bool during_start = false;
    {
        std::lock_guard lock(mu_);
        if (watching_start_) {
            watching_start_ = false;
            end_expected_ = true;  // this end is told as a failed start, not again as an unexpected one
            during_start = true;
            from = log_size_at_launch_;
        } else {
            // After the start: an end this program did not ask for (a crash, a kill from outside).
            if (end_expected_ || !unexpected_end_.empty()) return;
            unexpected_end_ = "exit status " + code;
        }
    }
    const std::string log_name = "server_" + dir_name() + ".log";
    if (!during_start) {
        // 137 is 128 + SIGKILL: killed from outside, often by the system short of memory.
        // 0: it stopped as asked, by someone else (a "stop" typed into it, another Velmora program's
        // restore or New World): no crash.
        logger().warning("The Minecraft server %s (exit status %s); %s may say why",
                         code == "137" ? "was killed"
                         : code == "0" ? "was stopped from outside this program"
                                       : "ended unexpectedly",
                         code, (fs::path("logs") / log_name).string());
        return;
    }
    const std::string line = last_line_since(ROOT() / "logs" / log_name, from);
    const std::optional<std::string> first = ended_before_loading(ROOT() / "logs" / log_name, from);
    if (first) {
        logger().warning(
            "%s ended at once (exit status %s) before any line of a Paper server's start; it "
            "may not be a Paper server. Its first line: %s",
            folder_text() + "paper.jar", code, first->empty() ? std::string("(none)") : *first);
        std::lock_guard lock(mu_);
        start_failure_ = line.empty() ? "exit status " + code : line;
        at_once_ = ended_at_once_text(folder_text() + "paper.jar", *first);
        return;
    }
    if (line.empty())
        logger().warning("The Minecraft server stopped during its start (exit status %s); it wrote nothing to %s",
                         code, (fs::path("logs") / log_name).string());
    else
        logger().warning("The Minecraft server stopped during its start (exit status %s): %s", code, line);
    std::lock_guard lock(mu_);
    start_failure_ = line.empty() ? "exit status " + code : line;
}

ownership::Probe PaperServer::look_input() {
    long own = 0;
    if (auto p = proc()) {
        if (p->poll()) own = p->pid();
        else note_end(*p);
    }
    // Without a readable server.properties the folder has no ports of its own: a default port may
    // be another program's (another mode's server), and that is no concern of this folder's.
    return server_ports::probe(dir_, own, pid_file_, ports());
}

ownership::Verdict PaperServer::noted_look(const ownership::Probe& probe) {
    const ownership::Verdict v = ownership::look(probe);
    const long file_pid = probe.file.pid();
    // A server in the moment it ends can no longer be shown to be the folder's (its program and
    // folder are gone first): it is no stale file's process.
    if (v.stale_pid && pid_alive(file_pid) && !platform::pid_ending(static_cast<pid_t>(file_pid)) &&
        stale_noted_.exchange(file_pid) != file_pid)
        logger().info("%s names process %d, which cannot be shown to be this folder's server: a stale file, "
                      "ignored",
                      (fs::path(dir_name()) / PID_FILE).string(), static_cast<long long>(file_pid));
    // Not dispatched: the keeper's thread may look while a derived object is being destroyed.
    std::string other = v.whose == ownership::Whose::OTHER ? PaperServer::other_text(v) : std::string();
    {
        std::lock_guard lock(noted_mu_);
        if (other == other_noted_) return v;
        other_noted_ = other;
    }
    if (!other.empty()) logger().warning(other);
    return v;
}

// The server config.json names is no folder's: nothing of the folder runs, and no look is made.
ownership::Verdict PaperServer::whose() { return named_.empty() ? keeper_.fresh() : ownership::Verdict{}; }

ownership::Verdict PaperServer::kept_whose() { return named_.empty() ? keeper_.kept() : ownership::Verdict{}; }

std::string PaperServer::other_text(const ownership::Verdict& v) const {
    auto p = ports();
    // A port the folder does not name is config.json's: that is where it is changed.
    if (!p || (v.port != p->game && v.port != p->rcon)) {
        try {
            p = server_ports::of_config(cfg());
        } catch (const std::exception&) {
            p = server_ports::Ports{0, 0, "set another rcon_port in config.json's \"minecraft\" section"};
        }
    }
    return server_ports::taken_text(v, dir_, *p);
}

std::string PaperServer::not_ours(int port) {
    // The streamer's own server is played on as they named it, whoever holds its port.
    if (!named_.empty() && port == named_port_) return {};
    ownership::Verdict v = whose();
    const auto p = ports();
    if (!p)
        if (std::string unknown = ports_unknown(); !unknown.empty()) return unknown;
    // Only a held port can be another program's: an offline gateway asks every 2 s, and a look at a
    // free port would walk every process for a server loading in the folder. Held, not answering: a
    // listener whose queue is full holds the port as surely, and the kernel's table never waits.
    if (v.whose == ownership::Whose::NONE && (!p || (port != p->game && port != p->rcon)) && ownership::held(port))
        v = ownership::look(server_ports::probe(dir_, 0, {}, server_ports::Ports{0, port, {}}));
    return v.whose == ownership::Whose::OTHER ? other_text(v) : std::string();
}

std::string PaperServer::still_ours(int port) {
    if (!named_.empty() && port == named_port_) return {};
    const ownership::Verdict v = kept_whose();
    return v.whose == ownership::Whose::OTHER ? other_text(v) : std::string();
}

bool PaperServer::ours_running() { return static_cast<bool>(whose()); }

bool PaperServer::running() { return ours_running(); }

std::vector<fs::path> PaperServer::app_plugins() {
    if (is_file(dir_ / "plugins" / "Felnor.jar")) return {app_plugin_jar()};
    return {};
}

std::string PaperServer::needs_restart() { return {}; }

std::optional<std::string> PaperServer::refresh_plugins() {
    // plugin_outdated's rule, with each jar read once (one warning for a damaged one).
    std::vector<fs::path> stale;
    std::string versions;
    for (const auto& jar : app_plugins()) {
        const Version wanted = is_file(jar) ? readable_plugin_version(jar) : Version{};
        if (wanted.empty()) continue;
        const fs::path copy = dir_ / "plugins" / jar.filename();
        const Version present = is_file(copy) ? readable_plugin_version(copy) : Version{};
        if (!(wanted > present)) continue;
        stale.push_back(jar);
        if (!versions.empty()) versions += ", ";
        versions += jar.stem().string() + " " + version_text(present) + " -> " + version_text(wanted);
    }
    // Another program's server on the folder's ports does not run from this folder: its files are
    // updated as those of a stopped server.
    const bool ours = ours_running();
    const std::string reason = ours ? needs_restart() : std::string();
    if (stale.empty() && reason.empty()) return std::nullopt;

    const std::string folder = folder_text();
    if (ours) {
        logger().info(
            "The server in %s is still running from before the update (%s): restarting it once so it uses "
            "the new version (it saves the world first)",
            folder, versions.empty() ? reason : versions);
        if (!stop_and_wait(refresh_stop_s)) {
            std::size_t staged = 0;
            for (const auto& jar : stale) {
                std::error_code ec;
                fs::create_directories(dir_ / "plugins" / "update", ec);
                if (ec) continue;
                try {
                    copy_with_times(jar, dir_ / "plugins" / "update" / jar.filename());
                    ++staged;
                } catch (const std::exception&) {
                }
            }
            // The server takes the new plugin at its next restart only from plugins/update.
            if (staged == stale.size())
                logger().warning(
                    "The server in %s did not stop within 2.5 minutes; the new plugin is used after its next "
                    "restart",
                    folder);
            else
                logger().warning(
                    "The server in %s did not stop within 2.5 minutes, and the new plugin could not be "
                    "copied into %s: stop the server, then start it from Velmora, which puts the plugin in "
                    "place",
                    folder, (dir_ / "plugins" / "update").string());
            return std::nullopt;
        }
    }
    for (const auto& jar : stale) {
        try {
            install_jar(dir_, jar);
        } catch (const fs::filesystem_error& e) {
            logger().warning("Could not update %s in %s (%s)", jar.filename().string(), folder, e.what());
        }
    }
    const std::string text =
        stale.empty() ? "Restarted " + folder + ": " + reason : "Updated in " + folder + ": " + versions;
    logger().info(text);
    return text;
}

namespace {
std::mutex before_start_mu;
std::function<void(const fs::path&)> before_start_hook;  // under before_start_mu
}  // namespace

void set_before_start(std::function<void(const fs::path&)> hook) {
    std::lock_guard lock(before_start_mu);
    before_start_hook = std::move(hook);
}

void run_before_start(const fs::path& dir) {
    std::function<void(const fs::path&)> hook;
    {
        std::lock_guard lock(before_start_mu);
        hook = before_start_hook;
    }
    if (hook) hook(dir);
}

std::string PaperServer::refuse(std::string text) {
    std::lock_guard lock(mu_);
    status_ = "missing";
    start_refusal_ = text;
    return text;
}

std::optional<std::string> PaperServer::named_start() {
    if (named_.empty()) return std::nullopt;
    set_status("named");
    return server_ports::named_sentence(named_);
}

std::string PaperServer::start() {
    // Two callers (the bridge's start-up, the start guard, the window) could otherwise both pass
    // the running test and launch two servers on one folder.
    std::lock_guard start_lock(start_mu_);
    if (auto named = named_start()) return *named;
    refresh_plugins();
    {
        std::lock_guard lock(mu_);
        start_refusal_.clear();
    }
    const ownership::Verdict v = whose();
    if (v.whose == ownership::Whose::OURS) {
        set_status("already running");
        return "Minecraft server is already running; not starting a second one";
    }
    if (v.whose == ownership::Whose::OTHER) {
        set_status("taken");
        return other_text(v);
    }
    // A folder whose ports cannot be read has no server of its own to play on: a launch would
    // leave the connection to config.json's port, where any other server may answer.
    if (std::string unknown = ports_unknown(); !unknown.empty()) return refuse(std::move(unknown));
    run_before_start(dir_);
    const fs::path jar = dir_ / "paper.jar";
    if (!fs::exists(jar)) {
        return refuse(jar.string() + " is missing: " + setup_advice::paper_jar());
    }
    std::string eula;
    try {
        eula = decode_utf8_dropping(read_bytes(dir_ / "eula.txt"));
    } catch (const std::exception&) {
    }
    if (eula.find("eula=true") == std::string::npos) {
        return refuse("Minecraft EULA not accepted yet: " + setup_advice::eula(dir_ / "eula.txt"));
    }
    const auto java = java_search ? java_search() : find_java();
    if (!java) {
        return refuse(java_missing_text());
    }
    try {
        const auto p = props();
        auto level = p.find("level-name");
        const std::string world = level == p.end() || level->second.empty() ? "world" : level->second;
        brightness::apply_end_pack(dir_ / world, false);
    } catch (const std::exception&) {
        logger().exception("Brighter End data pack");
    }
    const std::string pid = std::to_string(launch(*java));
    set_status("starting");
    return "Starting the Minecraft server (" + folder_text() + ", pid " + pid + "); this takes 15-60 s";
}

long PaperServer::launch(const std::string& java) {
    fs::create_directories(ROOT() / "logs");
    platform::ServerProcess::Options options;
    options.cwd = dir_;
    options.log_file = ROOT() / "logs" / ("server_" + dir_name() + ".log");
    std::error_code size_ec;
    const std::uintmax_t log_size = fs::file_size(options.log_file, size_ec);
    auto launched = platform::ServerProcess::start(
        {java, "-Xms" + ram_min_, "-Xmx" + ram_max_, "-XX:+UseG1GC", "-jar", "paper.jar", "--nogui"}, options);
    {
        std::lock_guard lock(mu_);
        proc_ = launched;
        // A new start: until the game answers, the process's end is a failed start.
        watching_start_ = true;
        end_expected_ = false;
        start_failure_.clear();
        unexpected_end_.clear();
        at_once_.clear();
        log_size_at_launch_ = size_ec ? 0 : log_size;
    }
    const long pid = launched->pid();
    try {
        ownership::write_pid_file(pid_file_, pid);
    } catch (const std::exception& e) {
        // The server runs all the same: its start is no failure. Only the flush of the folder after
        // the rename can fail with the record in place: what a later start reads is then whole
        // and names this process, and only a power cut could still take it.
        if (ownership::read_pid_file(pid_file_) == ownership::record_of(pid)) {
            logger().error("The Minecraft server was started (pid %d) and its record %s was written whole, but the "
                           "folder could not be synced (%s): the record stands and a later start of Velmora knows "
                           "that server as its own, unless the power fails before the disk has it; check the disk "
                           "of %s.",
                           pid, pid_file_.string(), std::string(e.what()), dir_.string());
            return pid;
        }
        // Without the record a later run does not know the process as this folder's.
        logger().error("The Minecraft server was started (pid %d), but its record %s could not be written (%s): "
                       "a later start of Velmora may not know that server as its own. Stop it from this program "
                       "before you close it, or make room or mend %s.",
                       pid, pid_file_.string(), std::string(e.what()), dir_.string());
    }
    return pid;
}

void PaperServer::stop_via_stdin() {
    expect_end();
    auto p = proc();
    if (p && p->poll() && p->input_open()) p->write_input("stop\n");
}

bool PaperServer::stop_and_wait(double limit_s) {
    if (!named_.empty()) {
        logger().info("Not stopping the Minecraft server: %s", named_);
        return true;
    }
    const double t0 = clock_.monotonic();
    bool rcon_sent = false;
    bool term_sent = false;
    stop_via_stdin();
    while (clock_.monotonic() - t0 < limit_s) {
        // A process this object launched is waited for whatever holds the ports (it was told to
        // stop on its console above). Otherwise what still answers on the folder's ports is no
        // server of this folder's (another program's, or another mode's on the same ports):
        // neither stopped nor waited for; the look has said so once.
        const auto own = proc();
        const bool launched_here = own && own->poll();
        const ownership::Verdict v = launched_here ? ownership::Verdict{} : whose();
        if (!launched_here && !v) {
            clear_pid();
            return true;
        }
        const auto p = props();
        const auto pw = p.find("rcon.password");
        const std::string password = pw == p.end() ? std::string() : pw->second;
        // A process launched here ends by its console's "stop", sent above: nothing goes to the
        // ports, which another program may hold while it loads.
        if (!rcon_sent && !password.empty() && !(own && own->poll())) {
            try {
                const int port = rcon_port();
                if (port_open(port)) {
                    const auto client =
                        server_ports::client({"127.0.0.1", port, password}, [this](int at) { return not_ours(at); });
                    try {
                        client->command("stop");
                        rcon_sent = true;
                        logger().info("Asked the server in %s to stop (it saves the world first)",
                                      folder_text());
                    } catch (const std::exception&) {
                    }
                    client->close();
                }
            } catch (const std::exception&) {
            }
        }
        // The folder's own server from an earlier start that cannot be asked over RCON (still
        // loading, its RCON port not open yet): its console is not this run's, so it is asked by
        // the signal a server saves its world on, as a system shutdown asks it.
        if (!launched_here && !rcon_sent && !term_sent && v.pid > 0 &&
            pid_is_server(v.pid, dir_) == ServerPid::YES) {
            term_sent = ::kill(static_cast<pid_t>(v.pid), SIGTERM) == 0;
            if (term_sent)
                logger().info("The server in %s (process %ld) cannot be asked over RCON yet: asked it to stop with "
                              "a signal (it saves the world first)",
                              folder_text(), v.pid);
        }
        sleep(poll_s);
    }
    return false;
}

bool PaperServer::wait_stopped(double limit_s) {
    if (!named_.empty()) return true;  // never waited for: its end is the streamer's
    const double t0 = clock_.monotonic();
    while (clock_.monotonic() - t0 < limit_s) {
        if (!running()) {
            clear_pid();
            return true;
        }
        sleep(poll_s);
    }
    return false;
}

void PaperServer::kill() {
    expect_end();
    if (auto p = proc(); p && p->poll()) p->kill();
    clear_pid();
}

void PaperServer::clear_pid() {
    std::error_code ec;
    fs::remove(pid_file_, ec);
    fs::remove(tmp_path_for(pid_file_), ec);  // a write of the record that a kill cut
}


// ---- forced kill, start progress, start guard ---------------------------------------------------

KillResult force_kill(PaperServer& srv, const std::function<void(double)>& sleep, Clock& clock) {
    const auto own = srv.proc();
    const bool own_live = own && own->poll();
    const ownership::Verdict v = own_live ? ownership::Verdict{} : srv.whose();
    const long pid = own_live ? own->pid() : v.whose == ownership::Whose::OURS ? v.pid : 0;
    bool killed = false;
    srv.expect_end();
    if (own_live) {
        own->kill();
    } else if (pid_is_server(pid, srv.dir()) == ServerPid::YES) {
        // The Linux form of "taskkill /F /T": the group it leads (every server this program
        // starts leads its own), else the process alone, so a process that shares a group with
        // others never takes them with it.
        const auto p = static_cast<pid_t>(pid);
        if (::getpgid(p) == p) ::kill(-p, SIGKILL);
        else ::kill(p, SIGKILL);
        killed = true;
    }
    // A killed process first lets go of its memory and only then ends: in between its program
    // cannot be read (pid_is_server says UNKNOWN) while it still runs. Wait for the end itself.
    const auto still_there = [&] {
        return pid_is_server(pid, srv.dir()) == ServerPid::YES ||
               (killed && platform::pid_running(static_cast<pid_t>(pid))) || (own && own->poll());
    };
    const double t0 = clock.monotonic();
    while (clock.monotonic() - t0 < 15.0 && still_there()) {
        if (sleep) sleep(0.3);
        else std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    // Still ending is not gone: the own process still unreaped, or the one it killed still running
    // though its program can no longer be read.
    if (still_there()) return {};
    srv.clear_pid();
    return {true, own_live || killed};
}

namespace {

// The line without a leading "[HH:MM:SS]" time stamp and the blanks behind it. A plain scan: the
// server's log is outside text of any length, which never meets std::regex (see util/scan.hpp).
std::string_view without_time_stamp(std::string_view line) {
    static constexpr std::string_view SHAPE = "[00:00:00]";
    if (line.size() < SHAPE.size()) return line;
    for (std::size_t i = 0; i < SHAPE.size(); ++i) {
        const bool ok = SHAPE[i] == '0' ? scan::digit(line[i]) : line[i] == SHAPE[i];
        if (!ok) return line;
    }
    return line.substr(scan::run_end(line, SHAPE.size(), scan::space));
}

}  // namespace

StartProgress start_progress(const PaperServer& srv) {
    std::string bytes;
    try {
        bytes = read_file_tail(srv.dir() / "logs" / "latest.log", 64000);
    } catch (const fs::filesystem_error&) {
        return {};
    }
    const std::vector<std::string> lines = split_lines(decode_utf8_replacing(bytes));
    for (const auto& line : lines)
        if (line.find("Done (") != std::string::npos && line.find("For help") != std::string::npos)
            return {true, "", ""};
    for (std::size_t i = lines.size() > 30 ? lines.size() - 30 : 0; i < lines.size(); ++i)
        if (lines[i].find("Stopping server") != std::string::npos) return {true, "", ""};

    std::vector<std::string> tail;
    for (std::size_t i = lines.size() > 40 ? lines.size() - 40 : 0; i < lines.size(); ++i) {
        if (py_strip(lines[i]).empty()) continue;
        tail.push_back(py_strip(without_time_stamp(lines[i])));
    }
    StartProgress result;
    std::vector<std::string> seen;
    for (const auto& line : tail) {
        if (std::find(seen.begin(), seen.end(), line) != seen.end()) continue;
        if (!seen.empty()) result.signature += '\n';
        result.signature += line;
        seen.push_back(line);
    }
    if (!tail.empty()) result.last_line = tail.back();
    return result;
}

StartGuard::StartGuard(PaperServer& srv_, std::function<bool()> online_, Repair repair_, double stall_s_,
                       Clock& clock)
    : srv(srv_),
      online(std::move(online_)),
      repair(std::move(repair_)),
      stall_s(stall_s_),
      since(clock.monotonic()),
      clock_(clock) {}

// Ends the stuck server for the guard; the reason when it is still there afterwards.
std::optional<std::string> StartGuard::end_server() {
    if (!force_kill(srv, sleep, clock_)) return std::string("it was still running 15 s after the kill");
    // Nothing of this folder was left to end, yet the ports still answer: another program's.
    if (srv.whose().whose == ownership::Whose::OTHER) return std::string("it is not this folder's server");
    return std::nullopt;
}

std::optional<std::string> StartGuard::not_ended(const std::string& signature, const std::string& why) {
    if (unended_ != std::pair(signature, why))
        logger().error(
            "The Minecraft server that hangs while starting could not be ended: %s. Velmora started nothing; "
            "close that server yourself.",
            why);
    unended_ = std::pair(signature, why);
    sig.reset();
    since = clock_.monotonic();
    return std::string("not ended");
}

std::optional<std::string> StartGuard::check() {
    const double now = clock_.monotonic();
    if (stopping && stopping()) return std::nullopt;
    if (online() || !srv.running()) {
        sig.reset();
        since = now;
        unended_.reset();  // a server that hangs after this is a new case
        return std::nullopt;
    }
    const StartProgress progress = start_progress(srv);
    if (progress.done || sig != progress.signature) {
        sig = progress.signature;
        since = now;
        return std::nullopt;
    }
    if (now - since < stall_s || gave_up) return std::nullopt;
    const auto minutes = static_cast<long long>(std::nearbyint((now - since) / 60.0));
    if (restarts >= MAX_RESTARTS) {
        if (const auto why = end_server()) return not_ended(progress.signature, *why);
        unended_.reset();
        gave_up = true;
        srv.set_status("stuck");
        logger().error(
            "The Minecraft server got stuck again while starting (at: %s). Velmora stopped it. Restart your PC, "
            "then open Velmora again; if it happens again send Velmora-Check.txt to your agency.",
            progress.last_line);
        return std::string("gave up");
    }
    const auto announce = [&] {
        logger().error(
            "The Minecraft server has been stuck for %s minutes while starting (at: %s). Velmora ends it "
            "and starts it again (attempt %d of %d).",
            minutes, progress.last_line, restarts + 1, MAX_RESTARTS);
    };
    // The same stall of a server this guard could not end before: the kill is tried again, but the
    // pair of lines is said only when the outcome is news (ended now, or for another reason).
    const bool told = unended_ && unended_->first == progress.signature;
    if (!told) announce();
    if (const auto why = end_server()) {
        if (told && unended_->second != *why) announce();
        return not_ended(progress.signature, *why);
    }
    if (told) announce();
    unended_.reset();
    ++restarts;
    if (restarts >= 2 && repair) {
        try {
            const auto text = repair(srv);
            if (text && !text->empty()) logger().warning(*text);
        } catch (const std::exception& e) {
            logger().error("Repair failed: %s", e.what());
        }
    }
    // A close that began during the kill or the repair gets no new server behind its back.
    if (stopping && stopping()) return std::nullopt;
    logger().info(srv.start());
    sig.reset();
    since = clock_.monotonic();
    return std::string("restarted");
}

}  // namespace ostrel::server_proc
