#pragma once

// The Playrooms link: the game link (link::GameBridge) on its own path, game id and default port,
// for the makers' mod that the mod loader loads into Playrooms. A copy of the program that runs
// packaged may write its bridge file where the game cannot see it, so the link also leaves a copy
// in the game's mod-loader configuration folder, BepInEx/config, when that folder exists (it is
// the game's, and never made or changed otherwise). Failures of the copy are silent: the main
// bridge file and the link go on as they are.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "ostrel/link/game_link.hpp"

namespace ostrel::playrooms {

constexpr int DEFAULT_PORT = 8795;
// The copy's name in the game's BepInEx/config folder.
constexpr std::string_view GAME_COPY = "velmora_playrooms_bridge.json";

class PlayroomsBridge : public link::GameBridge {
public:
    static constexpr std::string_view GAME = "playrooms";
    static constexpr std::string_view PATH = "/playrooms";
    static constexpr std::string_view FILE = "playrooms_bridge.json";
    static constexpr std::string_view TITLE = "Playrooms";

    // An empty `game_dir` counts as none.
    explicit PlayroomsBridge(int port = DEFAULT_PORT, std::string token = {}, bool write_file = true,
                             std::optional<std::filesystem::path> game_dir = std::nullopt,
                             Clock& clock = default_clock());

    const std::optional<std::filesystem::path>& game_dir() const { return game_dir_; }
    // <game_dir>/BepInEx/config/GAME_COPY while that folder exists; none otherwise.
    std::optional<std::filesystem::path> game_copy() const;

    // Removes the copy while it names this process (the folder looked at again now), then the
    // link's own stop.
    Awaitable<void> stop() override;

protected:
    // The main bridge file first, then the copy through its ".tmp" sibling, mode 0600.
    void write_bridge_file() override;
    // The copy's removal; a failure is swallowed by the caller (tests make it fail).
    virtual void remove_copy(const std::filesystem::path& copy);

private:
    std::optional<std::filesystem::path> game_dir_;
};

}  // namespace ostrel::playrooms
