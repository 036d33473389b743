#pragma once

// The Parkour server's folder and what a prepared one holds: which folder, which map, which Java
// 25, and which of the six pieces of a prepared server are there (status, ready), asked by the
// dashboard, the preparation and the server object without changing anything on disk; and the three
// writers that put the server's settings, the makers' plugin and the streamer's EULA acceptance in
// the folder. No Asio: the window's preparation thread calls it. The Java probes block, so none of
// this runs on the controller loop.
//
//   const auto sd = parkour::server_dir(cfg);
//   if (!parkour::ready(sd, parkour::map_of(cfg))) ...

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ostrel/config/modes/parkour.hpp"
#include "ostrel/parkour/maps.hpp"
#include "ostrel/server/java_finder.hpp"
#include "ostrel/server/server_setup.hpp"
#include "ostrel/util/clock_fwd.hpp"
#include "ostrel/util/json.hpp"

namespace ostrel {
class ServerObject;
}

namespace ostrel::log {
class Logger;
}

namespace ostrel::parkour {

// ROOT/runtime/java25: the Parkour server's own portable Java (bin/java inside).
std::filesystem::path RUNTIME();
// ROOT/parkour_plugin/VelmoraParkour.jar: the plugin as the installation provides it.
std::filesystem::path PLUGIN();
// The mode's logger, "parkour".
const log::Logger& logger();

// The server folder of `cfg`'s "minecraft" "server_dir" (relative to ROOT unless absolute);
// ROOT/parkour_server when there is none (no configuration, no section, an empty or non-text value).
std::filesystem::path server_dir();
std::filesystem::path server_dir(const Json& cfg);

// The selected map: the "parkour" section's "map" when it is an id of MAPS, else DEFAULT. Never
// fails: a section that is not an object counts as empty.
std::string map_of(const Json& cfg);

// <sd>/velmora_parkour.json for "pp3", <sd>/velmora_parkour_<id>.json for every other map.
std::filesystem::path info_file(const std::filesystem::path& sd, std::string_view map_id);

// Whether the map's world is in `sd`: a parkour map's level.dat or datapacks/main; a Dropper
// world's datapacks/velmora_dropper/pack.mcmeta. std::out_of_range for an id outside MAPS.
bool map_installed(const std::filesystem::path& sd, std::string_view map_id);

// The java the Parkour server would run on: at least Java 25, Java 25 preferred, RUNTIME first.
std::optional<std::string> find_java(const java_finder::Places& places = java_finder::linux_places());

// {"java", "paper", "map", "plugin", "props", "eula" (booleans), "info" (the map's info file as
// parsed, {} when it cannot be read)}, in that order. Without `sd`: ROOT/parkour_server, whatever
// the configuration says. An eula.txt that exists but cannot be read throws.
Json status(const std::optional<std::filesystem::path>& sd = std::nullopt, std::string_view map_id = DEFAULT,
            const java_finder::Places& places = java_finder::linux_places());
// True when the six boolean keys of status are.
bool ready(const std::optional<std::filesystem::path>& sd = std::nullopt, std::string_view map_id = DEFAULT,
           const java_finder::Places& places = java_finder::linux_places());

// The two ports write_properties sets: the game's and RCON's. Only tests of the server object pass
// others (free ones), since the Parkour server's own are fixed.
struct ServerPorts {
    int game = 25565;
    int rcon = RCON_PORT;
};

// Writes <sd>/server.properties for `map_id` (through server.tmp): the fifteen program keys first,
// the old file's other keys after them (an old line the game server would read as one of the
// program's keys is dropped), and the three void-world keys for a Dropper map. ASCII, "?" for
// any other character. Keeps a non-empty old rcon.password, else makes one. Creates no folder;
// an id outside MAPS fails before anything is written.
void write_properties(const std::filesystem::path& sd, std::string_view map_id = DEFAULT,
                      const ServerPorts& ports = {});

// Copies PLUGIN to <sd>/plugins/VelmoraParkour.jar (through a ".part" file, with the source's
// modification time), on every call. server_setup::SetupError when the installation lacks it.
void install_plugin(const std::filesystem::path& sd);

// Writes <sd>/eula.txt as exactly "eula=true\n", creating the folder when missing.
void accept_eula(const std::filesystem::path& sd);

// --- companion data packs ------------------------------------------------------------------------
// Downloaded maps stay unchanged: what the program needs a map to do differently goes into data
// packs of its own beside the map's pack, made again from the installed map before every start.

// The map's two AFK functions (in the folder datapacks/time/data/time/function/afk).
inline constexpr std::array<std::string_view, 2> AFK_FUNCTIONS{"set_afk", "unset_afk"};
// The pack of the AFK functions without their chat lines.
inline constexpr std::string_view CLEAN_PACK = "velmora_clean_chat";
// The pack of the map's functions that use old game-rule names, rewritten with today's.
inline constexpr std::string_view COMPAT_PACK = "velmora_compat";
// The old game-rule names and today's, 32 rows.
extern const std::array<std::pair<std::string_view, std::string_view>, 32> GAMERULES;

// One match of the pattern \bgamerule ([A-Za-z]+)\b(?: (\S+))? with Python's Unicode word and
// space classes: the byte range [begin, end) of the text, the rule name and the optional value.
struct GameruleMatch {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string_view whole;
    std::string_view name;
    std::optional<std::string_view> value;
};

// The first match at or after byte `from` (a character boundary) of `text` (valid UTF-8).
std::optional<GameruleMatch> _GAMERULE_RE(std::string_view text, std::size_t from = 0);
// The replacement of one match: "gamerule " + today's name (+ " " + the value, doFireTick's and
// disableRaids' "true"/"false" changed); the match unchanged for a name outside GAMERULES.
std::string _new_gamerule(const GameruleMatch& m);
// Every match replaced, left to right without overlap; all other text copied unchanged.
std::string convert_gamerules(std::string_view text);

// Writes <world>/datapacks/velmora_clean_chat: the map's AFK functions without the lines that hold
// "tellraw", with the map's pack formats. False, with nothing written, when the map lacks one of
// the two functions.
bool install_clean_chat(const std::filesystem::path& sd, std::string_view map_id = DEFAULT);
// Writes <world>/datapacks/velmora_compat: a copy of every function of the map's "main" pack that
// names an old game rule, converted; returns their ids ("ns:path") in the order written. When none
// needs converting the pack is removed and the list is empty.
std::vector<std::string> install_compat(const std::filesystem::path& sd, std::string_view map_id);

// --- Java 25 and Paper 26.2 -----------------------------------------------------------------------
// Downloads stream into "<dest>.part" (60 s time-out, 65,536-byte pieces, SHA-256 on the fly), which
// takes the destination's name only when complete and, with a digest, only when it matches. They
// block: the preparation's thread runs them, never the controller thread.

using server_setup::Endpoints;
using server_setup::Opener;
using server_setup::Progress;

// The newest Paper build of MC_VERSION, and the newest Java JAVA_MAJOR runtime for this platform.
std::string PAPER_API(const Endpoints& endpoints = {});
std::string JRE_API(const Endpoints& endpoints = {});
// The two allowed beginnings of a runtime download link.
std::vector<std::string> JRE_LINK_PREFIXES(const Endpoints& endpoints = {});

// Streams `url` into `dest` (whose folder must exist). `sha256` (either letter case; empty: no
// check) must match the body. `progress` gets (bytes so far, the declared length or 0) after every
// piece. SetupError "The <what> download stopped (<error>). Check the internet connection and try
// again." for a network, file or system error (the partial file removed), "The downloaded <what>
// failed its SHA-256 check and was deleted. Try again." for a wrong digest. Other errors pass through
// and leave the partial file.
void _download(const std::string& url, const std::filesystem::path& dest, const std::string& sha256 = {},
               const Progress& progress = {}, const Opener& opener = {}, const std::string& what = "file");

// Makes sure a usable Java 25 is there (find_java over `places`), else downloads the vendor's
// runtime and puts it into RUNTIME. Returns the result line; SetupError for the streamer's failures.
std::string install_java(const Progress& progress = {}, const Opener& opener = {}, const Endpoints& endpoints = {},
                         const java_finder::Places& places = java_finder::linux_places());

// Makes sure <sd>/paper.jar is there (an existing one is kept as it is), else downloads the newest
// build. Returns the result line; SetupError for the streamer's failures.
std::string install_paper(const std::filesystem::path& sd, const Progress& progress = {}, const Opener& opener = {},
                          const Endpoints& endpoints = {});

// --- maps and the one-button preparation --------------------------------------------------------

// The archive member of a function "namespace:path" below the top prefix `top` (ending in "/"):
// top + "datapacks/main/data/<namespace>/function/<path>.mcfunction", split at the first ":".
std::string _fn_path(std::string_view top, std::string_view ref);

// Proves that the ZIP `z` is the map: every member reads back intact, its level system is there,
// and every member is a file or folder inside its top folder. SetupError otherwise.
void check_map_zip(const std::filesystem::path& z, std::string_view map_id);

// "Downloads" in USERPROFILE when set and not empty, else in $HOME.
std::filesystem::path downloads_dir();

// The newest regular file of `folder` (default downloads_dir()) matching the map's zip_glob (any
// letter case) that passes check_map_zip; nullopt when none does or the map has no pattern.
std::optional<std::filesystem::path> find_import(std::string_view map_id,
                                                 const std::optional<std::filesystem::path>& folder = std::nullopt);

// Installs the map into its world folder in `sd` (a Dropper variant: the Dropper world's prepare)
// and returns the result line: downloaded from `url` (else the catalogue's address) or copied from
// `zip_path` (else the file found in Downloads), checked, unpacked unchanged but for its
// session.lock, recorded in the map info file, with its level table and game-rule pack. An installed
// map is never touched again. SetupError for the streamer's failures; file errors pass through.
std::string install_map(const std::filesystem::path& sd, const Progress& progress = {}, const Opener& opener = {},
                        std::string_view map_id = DEFAULT, const std::string& url = {},
                        const std::optional<std::filesystem::path>& zip_path = std::nullopt);

// progress(step, bytes so far, declared total or 0) with the step "java", "paper" or "map".
using StepProgress = std::function<void(const std::string& step, std::int64_t done, std::int64_t total)>;

// Makes `sd` (default: ROOT/parkour_server) ready for `map_id` but for the EULA: Java 25, Paper,
// the map, the server settings, the plugin and the two companion packs. Returns the Java, Paper and
// map lines and "Server settings and the VelmoraParkour plugin are ready.". Catches nothing and rolls
// nothing back. `map_url` is handed to install_map as its `url` (empty: the catalogue's address).
std::vector<std::string> prepare(const StepProgress& progress = {}, const Opener& opener = {},
                                 const std::optional<std::filesystem::path>& sd = std::nullopt,
                                 std::string_view map_id = DEFAULT, const Endpoints& endpoints = {},
                                 const java_finder::Places& places = java_finder::linux_places(),
                                 const std::string& map_url = {});

// --- the Dropper world repair ---------------------------------------------------------------------

// The start guard's repair of a stuck start: for a ParkourServer of a Dropper map, its world is set
// aside as <world>_stuck_<local time %Y%m%d_%H%M%S> (only the newest such copy is kept), made again
// and server.properties written; returns the text for the guard's warning. nullopt (nothing done)
// for any other server. Errors pass to the guard.
std::optional<std::string> repair_world(ServerObject& srv, Clock& clock = default_clock());

namespace detail {
// The Dropper map `map_id` into `sd` with the folder's change lock held: a first install is staged
// (world/install_stage.hpp), a world there is prepared again. Returns prepare's message.
std::string install_dropper(const std::filesystem::path& sd, std::string_view map_id);

// Seconds since the epoch as the local time "%Y%m%d_%H%M%S".
std::string local_stamp(double wall);

// Writes `text` to `file` in place (created or emptied first); std::filesystem::filesystem_error
// when it cannot.
void write_in_place(const std::filesystem::path& file, std::string_view text);

// A fresh folder <parent>/<prefix>XXXXXX, removed with its content when it goes (errors ignored).
class TempFolder {
public:
    TempFolder(const std::filesystem::path& parent, const std::string& prefix);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};
}  // namespace detail

}  // namespace ostrel::parkour
