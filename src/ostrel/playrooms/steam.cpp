/*
 * Locates the game by going from a Steam folder to its libraries, from a library to the game's
 * manifest, and from there to a folder that really holds the program. steam_root feeds
 * steam_libraries, which serves both find_game and save_dir, so all of them search the same
 * SteamPlaces in the same order. Text files that cannot be read count as absent, and the search
 * moves on to the next candidate. The process check and the launch need no location and work on
 * their own.
 */
#include "ostrel/playrooms/steam.hpp"

#include <algorithm>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <system_error>

#include "ostrel/util/json_access.hpp"
#include "ostrel/util/read.hpp"
#include "ostrel/util/scan.hpp"
#include "ostrel/util/text.hpp"

namespace fs = std::filesystem;

namespace ostrel::playrooms {

namespace {

// The path in lexical normal form without a trailing separator.
fs::path normal(const fs::path& p) {
    // Purely lexical: ".." is folded without asking the disk, so links are not resolved.
    // "/games/x/../lib/" becomes "/games/lib/" and then "/games/lib"; the size test keeps "/"
    // itself. find_game relies on the missing separator, because parent_path() of "/a/b/" is
    // "/a/b" and not "/a".
    fs::path n = p.lexically_normal();
    std::string s = n.string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

bool is_dir(const fs::path& p) {
    // The error_code form does not throw for a missing or unreadable path; it answers false.
    std::error_code ec;
    return fs::is_directory(p, ec);
}

// The same folder on disk (device and inode).
bool same_folder(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    // Catches one folder reached by two spellings, such as through a link, which comparing paths
    // misses. An error, for instance a path that does not exist, counts as different.
    const bool same = fs::equivalent(a, b, ec);
    return !ec && same;
}

// A whole file as UTF-8, bad bytes as U+FFFD; none when it cannot be read (missing, a folder, a
// FIFO, over 4 MB).
std::optional<std::string> read_text_replacing(const fs::path& file) {
    try {
        return decode_utf8_replacing(read_file(file, STEAM_FILE_MB));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
    // The search resumes behind the inserted text, so a replacement is not scanned again: four
    // backslashes become two, not one. `from` must not be empty, as an empty text is found at
    // every position.
    for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size())
        s.replace(at, from.size(), to);
    return s;
}

}  // namespace

std::optional<fs::path> steam_root(const SteamPlaces& places) {
    auto found =
        platform::steam_folder(places.steam.empty() ? platform::default_steam_places() : places.steam);
    if (!found) return std::nullopt;
    return normal(*found);
}

std::vector<fs::path> steam_libraries(const SteamPlaces& places) {
    std::vector<fs::path> libs;
    const auto root = steam_root(places);
    if (!root) return libs;
    // The root needs no entry in the list file and stays the first place searched; an entry that
    // names it again is dropped by the duplicate test below.
    libs.push_back(*root);
    const auto text = read_text_replacing(*root / "steamapps" / "libraryfolders.vdf");
    if (!text) return libs;
    // Steam's files are outside text of any length: read with the hand scanners of util/scan.hpp.
    for (const std::string_view value : scan::quoted_values(*text, "path")) {
        // The file writes a backslash as two, so each pair is folded before the path is normalised
        // and compared.
        const fs::path lib = normal(replace_all(std::string(value), "\\\\", "\\"));
        // Drops entries whose folder is not there now, and comes before same_folder, which can
        // only match folders that exist.
        if (!is_dir(lib)) continue;
        if (std::any_of(libs.begin(), libs.end(),
                        [&](const fs::path& l) { return l == lib || same_folder(l, lib); }))
            continue;
        libs.push_back(lib);
    }
    return libs;
}

std::map<std::string, std::string> manifest(const fs::path& lib) {
    std::map<std::string, std::string> out;
    const auto text =
        read_text_replacing(lib / "steamapps" / ("appmanifest_" + std::to_string(APP_ID) + ".acf"));
    if (!text) return out;
    // Key and value are copied into strings of their own, since the text they were scanned from
    // ends with this function.
    for (const auto& [key, value] : scan::quoted_pairs(*text, scan::word_char))
        out[std::string(key)] = std::string(value);
    return out;
}

GameLocation find_game(const Json* cfg, const SteamPlaces& places) {
    const std::string exe(EXE_NAME);
    std::string configured;
    // A null config, a section that is no object or a folder that is no text leaves `configured`
    // empty, which leads straight to the library search.
    if (cfg && cfg->is_object()) {
        const Json& section = json_member(*cfg, "playrooms");
        if (section.is_object()) {
            const Json& dir = json_member(section, "game_dir");
            if (dir.is_string()) configured = dir.get<std::string>();
        }
    }
    if (!configured.empty()) {
        const fs::path dir = normal(configured);
        // A configured folder without the program is no error: the libraries are searched as if
        // nothing had been set.
        if (is_file(dir / exe)) {
            std::string build;
            // Only a folder laid out as Steam does has a manifest to ask. From
            // "/lib/steamapps/common/Game" the three parent steps lead over "common" and
            // "steamapps" to "/lib"; a copy kept elsewhere is returned with an empty build.
            if (dir.parent_path().filename() == "common") {
                const auto m = manifest(dir.parent_path().parent_path().parent_path());
                if (auto it = m.find("buildid"); it != m.end()) build = it->second;
            }
            return {dir, build};
        }
    }
    for (const fs::path& lib : steam_libraries(places)) {
        const auto m = manifest(lib);
        if (m.empty()) continue;
        auto install = m.find("installdir");
        const std::string name =
            install == m.end() || install->second.empty() ? "Playrooms" : install->second;
        const fs::path dir = normal(lib / "steamapps" / "common" / name);
        // A manifest alone does not prove that the game is there, so a library without the program
        // is passed over for the next one.
        if (!is_file(dir / exe)) continue;
        auto build = m.find("buildid");
        return {dir, build == m.end() ? std::string() : build->second};
    }
    return {};
}

std::uint32_t game_running(const SteamPlaces& places) {
    try {
        const auto list = places.processes ? places.processes() : platform::process_list();
        // Letter case as Windows compares program names: ASCII only.
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        // The sizes are compared first because std::equal takes its length from `name` alone and
        // would otherwise read past the end of a shorter EXE_NAME.
        auto is_game = [&](std::string_view name) {
            return name.size() == EXE_NAME.size() &&
                   std::equal(name.begin(), name.end(), EXE_NAME.begin(),
                              [&](char a, char b) { return lower(a) == lower(b); });
        };
        for (const auto& p : list)
            if (is_game(p.name)) return static_cast<std::uint32_t>(p.pid);
    } catch (...) {
        // no error ever leaves: the answer is "not running"
    }
    return 0;
}

std::string launch_through_steam(const SteamPlaces& places) {
    const std::string link = "steam://rungameid/" + std::to_string(APP_ID);
    auto said = [](const std::string& why) {
        return "Steam could not start Playrooms (" + why + "). Is Steam installed and signed in?";
    };
    const auto opener = places.opener ? places.opener : platform::default_link_opener();
    // With no opener at all, the message carries the system's own wording for a missing file.
    if (!opener) return said(std::make_error_code(std::errc::no_such_file_or_directory).message());
    try {
        // An empty answer means the link was handed over and is passed on as empty; any other
        // answer becomes the reason inside the message. Of the exceptions, only std::system_error
        // is turned into text here.
        const std::string answer = platform::open_link(*opener, link, places.opener_wait_s);
        return answer.empty() ? std::string() : said(answer);
    } catch (const std::system_error& e) {
        return said(e.code().message());
    }
}

fs::path save_dir(const SteamPlaces& places) {
    fs::path profile;
    // A variable that is set but empty counts as unset, here and for HOME below.
    if (const char* up = std::getenv("USERPROFILE"); up && *up) {
        profile = up;
    } else {
        for (const fs::path& lib : steam_libraries(places)) {
            const fs::path prefix = lib / "steamapps" / "compatdata" / std::to_string(APP_ID) / "pfx" /
                                    "drive_c" / "users" / "steamuser";
            if (is_dir(prefix)) {
                profile = prefix;
                break;
            }
        }
        if (profile.empty()) {
            const char* home = std::getenv("HOME");
            // Without a usable HOME the path is relative to the current directory. The result is
            // not checked, so the folder may not exist yet.
            profile = home && *home ? home : ".";
        }
    }
    return profile / fs::path(std::string(SAVE_SUBDIR));
}

}  // namespace ostrel::playrooms
