#pragma once

// The setup guide's checks: which setup steps are done, worked out afresh from the configuration
// and the disk at every call, so a guide closed midway resumes where it stopped and a step done
// by hand counts. No Qt: the start-up asks `needed` before any window exists. Stateless and safe
// on any thread; `checks` blocks while the Java search probes (a probe that answered is cached).
//
//   if (ostrel::setup::needed(cfg)) ... run the setup guide
//   const SetupState s = ostrel::setup::checks(cfg);
//   if (!s.done("Java")) ...

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "ostrel/server/java_finder.hpp"
#include "ostrel/util/json.hpp"

namespace ostrel::setup {

// The setup steps, in order.
inline constexpr std::array<std::string_view, 5> STEPS = {"Java", "Server", "EULA", "TikTok", "Join"};
// The guide's screens, in order: a screen's position is its page index.
inline constexpr std::array<std::string_view, 3> SCREENS = {"tiktok", "ready", "done"};

// The screen on which a step is done: "TikTok" gives "tiktok", "Join" "done", any other "ready".
std::string_view step_screen(std::string_view step);

// The position of `screen` in SCREENS, -1 when it is none of them.
int screen_index(std::string_view screen);

// The page the game server itself names in eula.txt.
inline constexpr const char* EULA_URL = "https://aka.ms/MinecraftEULA";
// The Java vendor's Java 21 releases for the system this program runs on (the guide installs the
// Linux runtime).
inline constexpr const char* ADOPTIUM_URL = "https://adoptium.net/temurin/releases/?version=21&os=linux";

// The placeholder a configuration carries while no TikTok name was given.
inline constexpr std::string_view NO_USERNAME = "YOUR_TIKTOK_USERNAME";

// One done flag per step of STEPS, in that order; a snapshot, never updated in place.
struct SetupState {
    std::array<bool, STEPS.size()> flags{};
    // Why eula.txt could not be read (unreadable_text: "<path> is a pipe, not a file."); empty when
    // it was read or is missing.
    std::string eula_unreadable;
    // The streamer's own server, named in the configuration (config::named_server): the program
    // runs no server for it, so Java, the server and the EULA are nothing to ask for.
    bool named = false;

    // The flag of `step`; std::out_of_range for a name that is not a step.
    bool done(std::string_view step) const;
    bool operator==(const SetupState&) const = default;
};

// The Survival server folder: `minecraft.server_dir` ("server" when the key is absent), used
// unchanged when absolute, else joined onto ROOT (an empty value gives ROOT). Creates nothing.
// A configuration without the "minecraft" section throws (nlohmann's out_of_range).
std::filesystem::path server_dir(const Json& cfg);

// The steps done now. "Server" asks for paper.jar and for the RCON settings the engine will use
// (a password in the configuration, else enable-rcon=true and a password in the folder's
// server.properties): a bare paper.jar is a server the engine refuses. Reads `tiktok.username`
// first, so a configuration without it throws before the Java search runs. A server.properties or
// an eula.txt that cannot be read (a folder, a FIFO, no permission) leaves its step not done.
// Where the configuration names the streamer's own server, Java, Server and EULA count as done and
// nothing of them is looked for.
SetupState checks(const Json& cfg, const java_finder::Places& places = java_finder::linux_places());

// True while Java, the server or the EULA is missing; the TikTok name plays no part. Never for a
// configuration that names the streamer's own server.
bool needed(const Json& cfg, const java_finder::Places& places = java_finder::linux_places());

}  // namespace ostrel::setup
