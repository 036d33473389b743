/*
 * Inspects and changes the plugin, its loader and its settings file in the game folder, reading
 * the disk afresh on each call. mod_status() gathers the facts and swallows file errors;
 * install_mod() and update_mod_if_stale() decide by them what to do. Installing keeps a fixed
 * order: saves are copied first, the loader is fetched only when absent, then the plugin is put in
 * place and switched on. The switch is read and set by one small line scanner, so a change to it
 * normally touches a single word of the file.
 */
#include "ostrel/playrooms/mod.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <ctime>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <vector>

#include "ostrel/util/files.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/util/paths.hpp"
#include "ostrel/util/read.hpp"
#include "ostrel/util/text.hpp"

namespace fs = std::filesystem;

namespace ostrel::playrooms {

namespace {

constexpr const char* CFG_NAME = "com.velmora.playrooms.cfg";

fs::path plugin_folder(const fs::path& game) {
    return game / "BepInEx" / "plugins" / std::string(PLUGIN_DIR);
}
fs::path plugin_file(const fs::path& game) { return plugin_folder(game) / std::string(PLUGIN_DLL); }
fs::path config_file(const fs::path& game) { return game / "BepInEx" / "config" / CFG_NAME; }

// The mod's settings file, read on the window's thread too: a regular file of at most 1 MB
// (util/read.hpp); throws std::filesystem::filesystem_error when it cannot be read.
std::string read_settings(const fs::path& p) { return read_file(p, SMALL_FILE_MB); }

void write_bytes(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
    // Closing flushes the buffer, so a late failure such as a full disk shows in the stream state
    // only after this.
    out.close();
    if (!out) throw fs::filesystem_error("cannot write file", p, std::make_error_code(std::errc::io_error));
}

// Copies `from` to `to` (replacing it) with its modification time.
void copy_with_time(const fs::path& from, const fs::path& to) {
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    // Set after the copy, because writing the content gives the target a new time.
    fs::last_write_time(to, fs::last_write_time(from));
}

// The source copy to "<plugin>.new" beside the installed file, then renamed over it in one step.
void replace_plugin(const fs::path& source, const fs::path& installed) {
    // The ".new" file sits in the same folder, hence on the same file system, which a one-step
    // rename needs.
    copy_into_place(source, installed.string() + ".new", installed);
}

// Only `text` is folded, and only A to Z, so `word` must be given in lower case. It is a prefix
// test: whatever follows the word is not looked at.
bool starts_with_nocase(std::string_view text, std::size_t at, std::string_view word) {
    if (text.size() < at + word.size()) return false;
    for (std::size_t k = 0; k < word.size(); ++k) {
        char c = text[at + k];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != word[k]) return false;
    }
    return true;
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

// Where the value of a line "  Enabled = ..." starts (the key in any case), or none.
std::optional<std::size_t> enabled_value_at(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && blank(line[i])) ++i;
    if (!starts_with_nocase(line, i, "enabled")) return std::nullopt;
    // 7 is the length of "enabled". For "  Enabled = false" i goes from 2 to 9, the '=' is found
    // at 10 and the result is 12. "MyEnabled" has already failed above, and "EnabledX" fails at
    // the '=' test below. An empty value yields the line's length.
    i += 7;
    while (i < line.size() && blank(line[i])) ++i;
    if (i >= line.size() || line[i] != '=') return std::nullopt;
    ++i;
    while (i < line.size() && blank(line[i])) ++i;
    return i;
}

// The plugin counts as off when a line "Enabled = false" (the key itself, any blanks, any case)
// stands before "[dev]"; another key that ends in "enabled" is not the switch.
bool enabled_in(const std::string& text) {
    std::string_view head(text);
    // Written as a sum because size() - 5 would wrap around for a text shorter than the five
    // characters of "[dev]".
    for (std::size_t at = 0; at + 5 <= head.size(); ++at)
        if (starts_with_nocase(head, at, "[dev]")) {
            head = head.substr(0, at);
            break;
        }
    for (std::size_t at = 0; at <= head.size();) {
        // find() gives npos on a last line without a newline, and min() turns that into the end of
        // the text, so this line is checked too.
        const std::size_t end = std::min(head.find('\n', at), head.size());
        const std::string_view line = head.substr(at, end - at);
        if (const auto v = enabled_value_at(line); v && starts_with_nocase(line, *v, "false")) return false;
        if (end == head.size()) break;
        at = end + 1;
    }
    // No matching line, as in an empty text, counts as on, the same default mod_status() starts
    // from.
    return true;
}

// In the first "Enabled =" line whose value starts with one of `words` (any case), that word
// becomes `value`; with no words, only whether such a line exists. Whether a line was found.
bool replace_enabled(std::string& text, std::initializer_list<std::string_view> words,
                     std::string_view value) {
    for (std::size_t at = 0; at <= text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line(text.data() + at, end - at);
        if (const auto v = enabled_value_at(line)) {
            if (words.size() == 0) return true;
            for (std::string_view w : words)
                if (starts_with_nocase(line, *v, w)) {
                    // *v counts from the start of the line, so `at` is added: in
                    // "[General]\nEnabled = false" both are 10 and the five characters at 20 are
                    // replaced. The replacement may move the text's storage and leave `line`
                    // dangling, hence the return right after it.
                    text.replace(at + *v, w.size(), value);
                    return true;
                }
        }
        if (end == text.size()) break;
        at = end + 1;
    }
    return false;
}

// Uses local time, so the folder name matches the streamer's clock; localtime_r fills a local
// struct and not the shared one of localtime.
std::string local_stamp(double seconds) {
    const std::time_t t = static_cast<std::time_t>(std::floor(seconds));
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d_%H%M%S", &tm);
    return buf;
}

double wall_now() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void copy_saves(const fs::path& from, const fs::path& to) {
    fs::create_directories(to);
    for (const auto& e : fs::directory_iterator(from)) {
        const std::string name = e.path().filename().string();
        // The recursion applies this filter at every depth. The length test must come first, since
        // size() - 4 would wrap for shorter names.
        if (name == "Unity" || (name.size() >= 4 && name.compare(name.size() - 4, 4, ".log") == 0)) continue;
        if (e.is_directory()) {
            copy_saves(e.path(), to / name);
        } else if (e.is_regular_file()) {
            copy_with_time(e.path(), to / name);
        }
    }
}

// Whether `inner` lies below `outer` (or is it, with `same_ok`), compared component by component.
bool inside(const fs::path& inner, const fs::path& outer, bool same_ok) {
    // Comparing components keeps "/game2" from counting as below "/game", which a plain string
    // prefix would allow.
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
        // A path with a trailing slash ends in an empty component; it is ignored here, and
        // likewise for `inner` below.
        if (o->empty() && std::next(o) == outer.end()) break;
        if (i == inner.end() || *i != *o) return false;
    }
    if (i == inner.end() || i->empty()) return same_ok;
    return true;
}

// Frees the handle on every way out of each_member(), including an exception from its callback. It
// must not be copied, as both copies would free the same handle.
struct ArchiveReader {
    archive* a = archive_read_new();
    ~ArchiveReader() { archive_read_free(a); }
};

// libarchive may have no message to give, and a null pointer must not reach the exception's
// constructor.
[[noreturn]] void archive_failed(archive* a) {
    const char* text = archive_error_string(a);
    throw std::runtime_error(text ? text : "the BepInEx download is not a ZIP archive");
}

// Calls `fn(entry, reader)` for every member of the ZIP in memory.
template <class F>
void each_member(const std::string& body, F fn) {
    ArchiveReader r;
    // A reader only moves forward, so each call opens its own; that lets install_bepinex() walk
    // the same bytes twice.
    archive_read_support_format_zip(r.a);
    if (archive_read_open_memory(r.a, body.data(), body.size()) != ARCHIVE_OK) archive_failed(r.a);
    for (;;) {
        archive_entry* e = nullptr;
        const int rc = archive_read_next_header(r.a, &e);
        if (rc == ARCHIVE_EOF) break;
        // A plain warning still comes with a usable entry; only codes below ARCHIVE_WARN end the
        // walk.
        if (rc < ARCHIVE_WARN) archive_failed(r.a);
        fn(e, r.a);
    }
}

std::string fetch_loader(const LoaderSource& source) {
    const server_setup::Opener opener = source.opener ? source.opener : server_setup::curl_opener();
    std::string body;
    try {
        auto answer = opener(server_setup::Request{source.url, {}}, LOADER_TIMEOUT_S);
        char buf[65536];
        for (std::size_t n; (n = answer->read(buf, sizeof buf)) > 0;) {
            // Tested before appending, so the body never grows past the limit; exactly 256 MiB
            // still passes.
            if (body.size() + n > MAX_LOADER_BYTES)
                throw std::runtime_error(
                    "the BepInEx download is larger than 256 MiB; nothing was installed");
            body.append(buf, n);
        }
    } catch (const server_setup::DownloadError& e) {
        // Turned into the exception type that install_mod() promises its caller.
        throw std::runtime_error(e.what());
    }
    return body;
}

// Downloads, checks and unpacks the loader; one report line.
std::string install_bepinex(const fs::path& game, const LoaderSource& source) {
    std::string host = source.url;
    if (auto s = host.find("://"); s != std::string::npos) host = host.substr(s + 3);
    host = host.substr(0, host.find('/'));
    logger().info("Downloading the BepInEx 6 IL2CPP loader from %s", host);
    const std::string body = fetch_loader(source);
    server_setup::Sha256 sha;
    sha.update(body.data(), body.size());
    // Native code the game loads: nothing of an archive that is not the pinned one is opened.
    if (sha.hex() != source.sha256)
        throw std::runtime_error(
            "the BepInEx download does not match its expected SHA-256; nothing was installed");

    // Root and targets are both resolved to canonical form, since inside() compares names only and
    // would not see through ".." or links.
    const fs::path root = fs::weakly_canonical(fs::absolute(game));
    // This first pass writes nothing, so a bad member at the end of the archive stops the install
    // before the first file is unpacked. An absolute name replaces the root when joined, and
    // "../x" resolves to a sibling; both fail the test. A directory entry may be the root itself,
    // a file may not.
    each_member(body, [&](archive_entry* e, archive*) {
        const auto type = archive_entry_filetype(e);
        const char* name = archive_entry_pathname(e);
        if ((type != AE_IFREG && type != AE_IFDIR) || !name ||
            !inside(fs::weakly_canonical(root / name), root, type == AE_IFDIR))
            throw std::runtime_error("unsafe path in the BepInEx download");
    });
    each_member(body, [&](archive_entry* e, archive* a) {
        const fs::path target = fs::weakly_canonical(root / archive_entry_pathname(e));
        if (archive_entry_filetype(e) == AE_IFDIR) {
            fs::create_directories(target);
            return;
        }
        // An archive may list a file before its folder, or not list the folder at all.
        fs::create_directories(target.parent_path());
        std::string data;
        char buf[65536];
        for (la_ssize_t n; (n = archive_read_data(a, buf, sizeof buf)) != 0;) {
            if (n < 0) archive_failed(a);
            data.append(buf, static_cast<std::size_t>(n));
        }
        // The member is unpacked completely before the target is opened, so a read error in it
        // leaves that file as it was.
        write_bytes(target, data);
        // Sets a fixed mode, whatever the umask or a file already there would give.
        fs::permissions(target, fs::perms(0644), fs::perm_options::replace);
    });
    return "BepInEx 6 (IL2CPP, be.788) installed; the first game start after this takes a few minutes";
}

}  // namespace

// The opener stays empty, which makes fetch_loader() use curl_opener().
LoaderSource loader_source() {
    LoaderSource s;
    s.url = bepinex_url();
    s.sha256 = OSTREL_LOADER_SHA256;
    return s;
}

bool has_loader_source() { return loader_source().usable(); }

fs::path bundled_plugin() {
    const fs::path first = ROOT() / "games" / "playrooms_mod" / std::string(PLUGIN_DLL);
    const fs::path second = ROOT() / "playrooms_mod" / "build" / std::string(PLUGIN_DLL);
    if (is_file(first)) return first;
    if (is_file(second)) return second;
    // Returned although it is absent, so install_mod() can name a path in its message; callers
    // test is_file() themselves.
    return first;
}

std::string loader_version(const fs::path& game) {
    // The log grows without bound while the game runs: only its head is read, for the first line.
    std::string line;
    try {
        line = read_file_head(game / "BepInEx" / "LogOutput.log", 65536);
    } catch (const std::exception&) {
        return {};
    }
    // Without a newline find() gives npos, and min() then keeps the whole text.
    line.resize(std::min(line.size(), line.find('\n')));
    const std::string text = decode_utf8_replacing(line);
    // The word after the first "BepInEx " that is followed by one.
    for (std::size_t at = text.find("BepInEx "); at != std::string::npos;
         at = text.find("BepInEx ", at + 1)) {
        // 8 is the length of "BepInEx " with its blank. "BepInEx 6.0.0-be.788 - x" gives at 0 and
        // end 20, so 12 characters are returned. If another blank follows directly, end stays at +
        // 8 and the search moves on.
        std::size_t end = at + 8;
        while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))) ++end;
        if (end > at + 8) return text.substr(at + 8, end - at - 8);
    }
    return {};
}

Json mod_status(const std::optional<fs::path>& game_dir) {
    Json s = Json::object();
    // Every key gets its default before any file is touched, so readers can rely on all of them
    // whatever fails below.
    s["game_dir"] = game_dir ? game_dir->string() : std::string();
    s["loader"] = false;
    s["loader_version"] = "";
    s["plugin"] = false;
    s["plugin_current"] = false;
    s["other_plugins"] = Json::array();
    s["enabled"] = true;
    if (!game_dir || game_dir->empty()) return s;
    const fs::path& game = *game_dir;
    // Both files are required; with one of them missing install_mod() treats the loader as absent.
    s["loader"] =
        is_file(game / "BepInEx" / "core" / "BepInEx.Unity.IL2CPP.dll") && is_file(game / "winhttp.dll");
    s["loader_version"] = loader_version(game);
    s["plugin"] = is_file(plugin_file(game));
    if (s["plugin"] == true) {
        try {
            const fs::path source = bundled_plugin();
            // Compares the full contents, not times or versions. Without a bundled copy the answer
            // is false, so "not current" alone does not mean that an update is at hand.
            s["plugin_current"] = is_file(source) && read_file(source, LARGE_FILE_MB) ==
                                                         read_file(plugin_file(game), LARGE_FILE_MB);
        } catch (const std::exception&) {
        }
    }
    // A missing plugins folder throws here and leaves the list empty. Each step has its own try
    // block, so the switch is still read afterwards.
    try {
        for (const auto& e : fs::directory_iterator(game / "BepInEx" / "plugins")) {
            const std::string name = e.path().filename().string();
            if (name != PLUGIN_DIR) s["other_plugins"].push_back(name);
        }
    } catch (const std::exception&) {
    }
    try {
        s["enabled"] = enabled_in(decode_utf8_replacing(read_settings(config_file(game))));
    } catch (const std::exception&) {
    }
    return s;
}

std::optional<fs::path> backup_saves(const fs::path& dest_root, const std::function<double()>& now,
                                     const SteamPlaces& places) {
    const fs::path saves = save_dir(places);
    std::error_code ec;
    if (!fs::is_directory(saves, ec)) return std::nullopt;
    auto clock = [&] { return now ? now() : wall_now(); };
    fs::path dest = dest_root / ("playrooms_saves_" + local_stamp(clock()));
    // The first clash gets "_2". The clock is read again each round, so the stamp may move on
    // while n keeps counting. An error from exists() counts as free and ends the loop.
    for (int n = 2; fs::exists(dest, ec); ++n)
        dest = dest_root / ("playrooms_saves_" + local_stamp(clock()) + "_" + std::to_string(n));
    copy_saves(saves, dest);
    return dest;
}

std::string install_mod(const fs::path& game, const fs::path& backups, bool download_loader,
                        const LoaderSource& source, const SteamPlaces& places) {
    std::vector<std::string> report;
    // Runs before anything in the game folder changes: if the backup throws, the install ends
    // here. The empty function selects the wall clock.
    const auto copy = backup_saves(backups, {}, places);
    report.push_back(copy ? "Saves backed up to " + copy->string() : "No saves to back up yet");
    const Json status = mod_status(game);
    if (status["loader"] != true) {
        // Reached only when the IL2CPP loader is incomplete; either of these two files is enough
        // to refuse, so the new loader is never unpacked over the old one.
        const fs::path core = game / "BepInEx" / "core";
        if (is_file(core / "BepInEx.Preloader.dll") || is_file(core / "BepInEx.dll"))
            throw std::runtime_error(
                "An older BepInEx (version 5 / Mono) is installed in the Playrooms folder. Playrooms needs "
                "BepInEx 6 "
                "for IL2CPP games; remove the old one first (see the uninstall notes).");
        // Without a pinned source there is nothing safe to download.
        if (!download_loader || !source.usable())
            throw std::runtime_error("BepInEx 6 (IL2CPP) is not installed in the Playrooms folder.");
        report.push_back(install_bepinex(game, source));
    }
    fs::create_directories(plugin_folder(game));
    const fs::path source_copy = bundled_plugin();
    if (!is_file(source_copy))
        throw std::runtime_error("The Playrooms mod file is missing from this Velmora copy (" +
                                 source_copy.string() + ").");
    replace_plugin(source_copy, plugin_file(game));
    report.push_back("Velmora mod installed: " + plugin_file(game).string());
    // Installing also turns a switched-off plugin on again. The file is written only if a "false"
    // was replaced, and a missing file is not created, since that already counts as on.
    if (is_file(config_file(game))) {
        std::string text = decode_utf8_replacing(read_settings(config_file(game)));
        if (replace_enabled(text, {"false"}, "true")) write_bytes(config_file(game), text);
    }
    std::string out;
    for (const auto& line : report) out += (out.empty() ? "" : "\n") + line;
    return out;
}

std::optional<std::string> update_mod_if_stale(const std::optional<fs::path>& game_dir,
                                               const SteamPlaces& places) {
    const Json status = mod_status(game_dir);
    // The process check stands last, so it runs only when an outdated plugin is really there. A
    // set plugin flag also implies a folder, which the dereference of game_dir below depends on.
    if (status["plugin"] != true || status["plugin_current"] == true || game_running(places) != 0)
        return std::nullopt;
    const fs::path source = bundled_plugin();
    if (!is_file(source)) return std::nullopt;
    try {
        replace_plugin(source, plugin_file(*game_dir));
    } catch (const std::exception& e) {
        logger().warning("Could not update the Velmora mod in Playrooms (%s); it is tried again next time",
                         std::string(e.what()));
        return std::nullopt;
    }
    logger().info("Velmora mod in Playrooms updated to this app's version");
    return "Velmora mod updated";
}

void set_mod_enabled(const fs::path& game, bool on) {
    const fs::path file = config_file(game);
    std::string text =
        is_file(file) ? decode_utf8_replacing(read_settings(file)) : "[General]\nEnabled = true\n";
    const std::string value = on ? "true" : "false";
    // With no words this only looks for the line and leaves the text alone, so the value passed is
    // ignored.
    if (replace_enabled(text, {}, "")) {
        replace_enabled(text, {"true", "false"}, value);
    } else {
        // The new section goes to the top because enabled_in() stops reading at "[dev]"; appended
        // at the end, the line could go unseen.
        text = "[General]\nEnabled = " + value + "\n" + text;
    }
    // The config folder may not exist yet, and opening a file for writing does not create it.
    fs::create_directories(file.parent_path());
    write_bytes(file, text);
}

std::string uninstall_mod(const fs::path& game) {
    std::vector<std::string> removed;
    std::error_code ec;
    // With the error code a missing folder gives false and not an exception, so a second uninstall
    // gets through.
    if (fs::is_directory(plugin_folder(game), ec)) {
        fs::remove_all(plugin_folder(game));
        removed.push_back(plugin_folder(game).string());
    }
    // The config folder is shared with other mods, so files are removed by exact name, and only
    // those that were there are reported.
    for (const char* name : {CFG_NAME, "velmora_playrooms_bridge.json", "velmora_playrooms_run.json",
                             "velmora_playrooms_slot_owned"}) {
        const fs::path p = game / "BepInEx" / "config" / name;
        if (is_file(p)) {
            fs::remove(p);
            removed.push_back(p.string());
        }
    }
    if (removed.empty()) return "Removed: nothing (the mod was not installed)";
    std::string out = "Removed: ";
    for (std::size_t i = 0; i < removed.size(); ++i) out += (i ? ", " : "") + removed[i];
    return out;
}

}  // namespace ostrel::playrooms
