#include "ostrel/blocks/setup.hpp"

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <mutex>
#include <nlohmann/json.hpp>

#include "ostrel/config/config.hpp"
#include "ostrel/config/setup_advice.hpp"
#include "ostrel/util/files.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/util/paths.hpp"
#include "ostrel/util/read.hpp"
#include "ostrel/util/text.hpp"

namespace ostrel::blocks {
namespace fs = std::filesystem;
namespace {

bool is_dir(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

// The modification time to the nanosecond; throws when the file cannot be examined.
struct timespec mtime_of(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0)
        throw fs::filesystem_error("stat", p, std::error_code(errno, std::generic_category()));
    return st.st_mtim;
}

bool later(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

void write_text(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) throw fs::filesystem_error("cannot write", p, std::make_error_code(std::errc::io_error));
}

std::string read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) throw fs::filesystem_error("cannot read", p, std::make_error_code(std::errc::io_error));
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A folder's name as the texts show it ("server" of ROOT/server).
std::string name_of(const fs::path& dir) {
    const fs::path clean = dir.lexically_normal();
    return (clean.has_filename() ? clean.filename() : clean.parent_path().filename()).string();
}

// The name marked as a folder by this platform's separator ("server/" here).
std::string folder_of(const fs::path& dir) { return name_of(dir) + char(fs::path::preferred_separator); }

// Copies a whole tree, every file keeping its times.
void copy_tree(const fs::path& src, const fs::path& dst) {
    fs::create_directories(dst);
    for (fs::recursive_directory_iterator it(src), end; it != end; ++it) {
        const fs::path to = dst / fs::relative(it->path(), src);
        if (it->is_directory()) fs::create_directories(to);
        else server_proc::copy_with_times(it->path(), to);
    }
}

// server.properties of the new folder: the source's with the world, the message of the day and
// the seed set for the mode; every other line as it was.
std::string rewritten_properties(const fs::path& file, const std::string& title) {
    std::string out;
    for (const auto& line : split_lines(decode_utf8_replacing(read_bytes(file)))) {
        const auto eq = line.find('=');
        const std::string key = py_strip(eq == std::string::npos ? line : line.substr(0, eq));
        if (key == "level-name") out += "level-name=world";
        else if (key == "motd") out += "motd=Velmora - " + title;
        else if (key == "level-seed") out += "level-seed=";
        else out += line;
        out += "\n";
    }
    return out;
}

}  // namespace

// server.properties counts only with its RCON settings: a file emptied or cut by a power cut, or one
// of a folder prepared from a source without them, gives a server the engine cannot talk to, so the
// folder is prepared again.
bool ready(const fs::path& dst) {
    if (!is_file(dst / "paper.jar") || !is_file(dst / "eula.txt") || !is_file(dst / "server.properties"))
        return false;
    try {
        return rcon_enabled(read_server_properties(dst / "server.properties"));
    } catch (const fs::filesystem_error&) {
        return false;
    }
}

fs::path abs(const fs::path& p) { return p.is_absolute() ? p : ROOT() / p; }

std::optional<fs::path> newest_plugin(const std::optional<fs::path>& src) {
    std::vector<fs::path> candidates{ROOT() / "plugin" / "Felnor.jar"};
    if (src) candidates.push_back(*src / "plugins" / "Felnor.jar");
    std::optional<fs::path> best;
    struct timespec best_time {};
    for (const auto& c : candidates) {
        if (!is_file(c)) continue;
        const auto t = mtime_of(c);
        if (!best || later(t, best_time)) {
            best = c;
            best_time = t;
        }
    }
    return best;
}

int link_tree(const fs::path& src, const fs::path& dst, const LinkFn& link) {
    int count = 0;
    fs::create_directories(dst);
    std::error_code ec;
    for (fs::recursive_directory_iterator it(src, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        const fs::path to = dst / it->path().lexically_relative(src);
        std::error_code kind;
        if (it->is_directory(kind)) {
            // A link to a folder is neither followed nor mirrored.
            if (!it->is_symlink(kind)) fs::create_directories(to);
            continue;
        }
        std::error_code exists;
        if (fs::exists(fs::symlink_status(to, exists))) continue;
        try {
            if (link) link(it->path(), to);
            else fs::create_hard_link(it->path(), to);
        } catch (const fs::filesystem_error&) {
            // Another volume, say: a copy instead, as new as the original by its time.
            server_proc::copy_with_times(it->path(), to);
        }
        ++count;
    }
    return count;
}

std::string prepare(const fs::path& src, const fs::path& dst, const std::string& title, const LinkFn& link) {
    if (ready(dst)) return "ready";
    if (!is_file(src / "paper.jar") || !is_file(src / "server.properties"))
        throw SetupError(
            "The Survival server (" + folder_of(src) +
            ") is not set up yet: " + setup_advice::survival_first() + ", then switch to " +
            title + " again.");
    server_proc::logger().info("Preparing the %s server in %s from %s (no worlds copied)", title,
                               folder_of(dst), folder_of(src));
    fs::create_directories(dst);
    for (const auto& name : COPY_FILES)
        if (is_file(src / name)) server_proc::copy_with_times(src / name, dst / name);
    int linked = 0;
    for (const auto& name : LINK_DIRS)
        if (is_dir(src / name)) linked += link_tree(src / name, dst / name, link);
    std::error_code ec;
    if (is_dir(src / "config") && !fs::exists(fs::symlink_status(dst / "config", ec))) copy_tree(src / "config", dst / "config");
    const fs::path felnor = dst / "plugins" / "Felnor";
    fs::create_directories(felnor);
    for (const auto& name : PLUGIN_SETTINGS)
        if (is_file(src / "plugins" / "Felnor" / name))
            server_proc::copy_with_times(src / "plugins" / "Felnor" / name, felnor / name);
    write_text(felnor / "blocks.yml", "# Block Destruction is played on this server (Velmora)\nenabled: true\n");
    if (const auto jar = newest_plugin(src)) server_proc::copy_with_times(*jar, dst / "plugins" / "Felnor.jar");
    write_atomic(dst / "server.properties", rewritten_properties(src / "server.properties", title));
    server_proc::logger().info(
        "%s server ready (%d library files linked); its new world is created on the first start", title,
        linked);
    return "prepared";
}

BlocksServer::BlocksServer(const Json& cfg, Clock& clock) : PaperServer(cfg, clock) {
    std::string mode = MODE;
    if (auto it = cfg.find("mode"); it != cfg.end() && it->is_string() && !it->get<std::string>().empty())
        mode = it->get<std::string>();
    std::string source = "server";
    if (auto sec = cfg.find(mode); sec != cfg.end() && sec->is_object())
        if (auto s = sec->find("source_server"); s != sec->end() && s->is_string() && !s->get<std::string>().empty())
            source = s->get<std::string>();
    source_ = abs(source);
}

std::string BlocksServer::start() {
    std::lock_guard lock(start_mu_);
    if (auto named = named_start()) return *named;
    // A change of the world that a kill cut short is settled before the set-up and the plugin
    // refresh write anything in the folder (the Chunk Replacement's refresh writes in its worlds);
    // under a running server nothing is settled, as the start itself settles nothing then.
    const bool was_running = running();
    if (!was_running) server_proc::run_before_start(dir());
    try {
        prepare(source_, dir(), title(), link);
    } catch (const SetupError& e) {
        set_status("missing");
        return e.what();
    } catch (const fs::filesystem_error& e) {
        set_status("missing");
        return e.what();
    }
    if (!was_running) refresh_plugin();
    return PaperServer::start();
}

std::vector<fs::path> BlocksServer::app_plugins() {
    std::optional<fs::path> best;
    server_proc::Version best_version;
    for (const auto& c : {ROOT() / "plugin" / "Felnor.jar", source_ / "plugins" / "Felnor.jar"}) {
        if (!is_file(c)) continue;
        auto v = server_proc::readable_plugin_version(c);
        if (!best || v > best_version) {
            best = c;
            best_version = std::move(v);
        }
    }
    if (!best) return {};
    return {*best};
}

void BlocksServer::refresh_plugin() {
    const auto jar = newest_plugin(source_);
    const fs::path target = dir() / "plugins" / "Felnor.jar";
    if (!jar || (is_file(target) && !later(mtime_of(*jar), mtime_of(target)))) return;
    try {
        server_proc::copy_with_times(*jar, target);
        server_proc::logger().info(title() + " server: Felnor plugin updated from %s", jar->string());
    } catch (const fs::filesystem_error& e) {
        server_proc::logger().warning("Could not update the Felnor plugin in %s (%s)", folder_of(dir()),
                                      e.what());
    }
    const fs::path marker = dir() / "plugins" / "Felnor" / "blocks.yml";
    if (!fs::exists(marker)) {
        fs::create_directories(marker.parent_path());
        write_text(marker, "enabled: true\n");
    }
}

std::string BlocksServer::level() const {
    const auto p = props();
    auto it = p.find("level-name");
    return it == p.end() ? "world" : it->second;
}

}  // namespace ostrel::blocks
