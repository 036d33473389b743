#pragma once

// The gateway App expects (`Minecraft`), standing for the Playrooms mod linked over the game link:
// online while the mod is connected, "Playrooms" as the player while a run is played, and a cmd
// that swallows game commands (the gift test's action-bar line goes nowhere in this mode).
//
// Threads: online() reads the link's atomic flag, so any thread may ask (the gift test asks from
// the GUI thread); player() reads the link's state and runs on the controller loop only.

#include <optional>
#include <set>
#include <string>

#include "ostrel/server/minecraft.hpp"

namespace ostrel::playrooms {

class PlayroomsBridge;

class GameLinkMC : public Minecraft {
public:
    explicit GameLinkMC(PlayroomsBridge& bridge, Clock& clock = default_clock());

    bool online() const override;
    std::optional<std::string> player() const override;
    // "" at once; nothing is sent.
    Awaitable<std::string> cmd(std::string command) override;
    // The link's connected flag; opens nothing.
    Awaitable<bool> try_connect() override;
    // Always empty.
    const std::set<std::string, std::less<>>& unknown_entities() const override { return none_; }

    PlayroomsBridge& bridge;

private:
    const std::set<std::string, std::less<>> none_;
};

}  // namespace ostrel::playrooms
