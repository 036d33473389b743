// The three writers of the Parkour server folder: server.properties, the plugin copy and eula.txt.

#include <openssl/rand.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "ostrel/dropper/world.hpp"
#include "ostrel/parkour/setup.hpp"
#include "ostrel/server/server_proc.hpp"
#include "ostrel/server/server_setup.hpp"
#include "ostrel/util/errors.hpp"
#include "ostrel/util/files.hpp"
#include "ostrel/util/read.hpp"
#include "ostrel/util/text.hpp"

namespace ostrel::parkour {

namespace fs = std::filesystem;

namespace {

using Lines = std::vector<std::pair<std::string, std::string>>;

// Sets `key` in place, or appends it.
void put(Lines& lines, const std::string& key, const std::string& value) {
    const auto it = std::find_if(lines.begin(), lines.end(), [&](const auto& l) { return l.first == key; });
    if (it != lines.end()) it->second = value;
    else lines.emplace_back(key, value);
}

// The key the game server reads from a properties line: leading blanks skipped, then up to the first
// unescaped blank, "=" or ":", a backslash taking the next character as it stands.
std::string properties_key(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\f')) ++i;
    std::string key;
    for (; i < line.size(); ++i) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\f' || c == '=' || c == ':') break;
        if (c == '\\' && i + 1 < line.size()) {
            key += line[++i];
            continue;
        }
        key += c;
    }
    return key;
}

// 16 bytes of a strong random source as 32 lower-case hexadecimal digits.
std::string new_password() {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no strong random source for the RCON password");
    return hex_lower(bytes, sizeof bytes);
}

// ASCII, one "?" for every other character.
std::string ascii(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::int32_t cp = utf8_next(text, i);
        out += cp >= 0 && cp < 0x80 ? static_cast<char>(cp) : '?';
    }
    return out;
}

}  // namespace

void write_properties(const fs::path& sd, std::string_view map_id, const ServerPorts& ports) {
    const MapInfo& map = map_info(map_id);
    const bool dropper = is_dropper(map_id);
    const fs::path file = sd / "server.properties";
    // Never read through a link: its target's lines (a token among them) would be copied in here.
    if (std::string why = link_refusal(file); !why.empty()) throw UserError(why);

    // The old keys in the order of their first line, each with the value of its last line.
    Lines old;
    std::vector<std::string> old_raw;  // each old key's last whole line, for the game server's reading
    if (fs::exists(file)) {
        const std::string bytes = read_file(file, SMALL_FILE_MB);
        for (const std::string& line : split_lines(decode_utf8_replacing(bytes))) {
            const std::size_t eq = line.find('=');
            if (eq == std::string::npos || line.rfind('#', 0) == 0) continue;
            const std::string key = line.substr(0, eq);
            const auto it = std::find_if(old.begin(), old.end(), [&](const auto& l) { return l.first == key; });
            if (it != old.end()) {
                it->second = line.substr(eq + 1);
                old_raw[static_cast<std::size_t>(it - old.begin())] = line;
            } else {
                old.emplace_back(key, line.substr(eq + 1));
                old_raw.push_back(line);
            }
        }
    }
    std::string password;
    for (const auto& [key, value] : old)
        if (key == "rcon.password") password = value;
    if (password.empty()) password = new_password();

    Lines lines{
        {"level-name", map.world},
        {"server-ip", "127.0.0.1"},
        {"server-port", std::to_string(ports.game)},
        {"enable-rcon", "true"},
        {"rcon.port", std::to_string(ports.rcon)},
        {"rcon.password", password},
        {"broadcast-rcon-to-ops", "false"},
        {"enable-command-block", "true"},
        {"gamemode", "adventure"},
        {"spawn-protection", "0"},
        {"allow-flight", "true"},
        {"difficulty", "normal"},
        {"motd", "Velmora - 100-Dedur Uzuvode"},
        {"view-distance", "10"},
        {"simulation-distance", "8"},
    };
    const Lines void_world{
        {"level-type", "minecraft\\:flat"},
        {"generator-settings", std::string(dropper::world::VOID_SETTINGS)},
        {"generate-structures", "false"},
    };
    std::set<std::string> ours;
    for (const auto& l : lines) ours.insert(l.first);
    if (dropper)
        for (const auto& l : void_world) ours.insert(l.first);

    for (std::size_t i = 0; i < old.size(); ++i) {
        const auto& [key, value] = old[i];
        const bool known =
            std::any_of(lines.begin(), lines.end(), [&key = key](const auto& l) { return l.first == key; });
        if (known) continue;
        // A line the game server reads as one of our keys ("server-ip =0.0.0.0", " enable-rcon=false")
        // would come after ours and win; it goes.
        if (!ours.count(key) && ours.count(properties_key(old_raw[i]))) continue;
        lines.emplace_back(key, value);
    }
    if (dropper) {
        for (const auto& [key, value] : void_world) put(lines, key, value);
        put(lines, "motd", "Velmora - Dropper");
    }

    std::string text;
    for (const auto& [key, value] : lines) text += key + "=" + value + "\n";
    rewrite_in_folder(file, ascii(text));
}

void install_plugin(const fs::path& sd) {
    const fs::path source = PLUGIN();
    if (!fs::exists(source))
        throw server_setup::SetupError("The VelmoraParkour plugin is missing from the app folder. Reinstall Velmora.");
    const fs::path plugins = sd / "plugins";
    fs::create_directories(plugins);
    const fs::path target = plugins / "VelmoraParkour.jar";
    // A server that still has the old jar open keeps reading the file it opened.
    const fs::path part = plugins / "VelmoraParkour.jar.part";
    copy_to_scratch(source, part);  // removes its own file on a failure
    std::error_code ec;
    fs::rename(part, target, ec);
    if (ec) {
        ::unlink(part.c_str());
        throw fs::filesystem_error("cannot replace file", part, target, ec);
    }
}

void accept_eula(const fs::path& sd) {
    fs::create_directories(sd);
    const fs::path file = sd / "eula.txt";
    detail::write_in_place(file, "eula=true\n");
}

void detail::write_in_place(const fs::path& file, std::string_view text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (out) out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (out) out.close();
    if (!out) throw fs::filesystem_error("cannot write file", file, std::make_error_code(std::errc::io_error));
}

}  // namespace ostrel::parkour
