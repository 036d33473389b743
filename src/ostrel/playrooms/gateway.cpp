/*
 * Answers the gateway's questions from the bridge's state alone: its connected flag decides
 * online() and try_connect(), and player() also needs the phase "playing". Commands complete at
 * once with an empty string and never reach the bridge.
 */
#include "ostrel/playrooms/gateway.hpp"

#include <nlohmann/json.hpp>

#include "ostrel/config/modes/playrooms.hpp"
#include "ostrel/playrooms/bridge.hpp"
#include "ostrel/util/json_access.hpp"

namespace ostrel::playrooms {

GameLinkMC::GameLinkMC(PlayroomsBridge& link, Clock& clock) : Minecraft(clock), bridge(link) {}

bool GameLinkMC::online() const { return bridge.connected(); }

std::optional<std::string> GameLinkMC::player() const {
    if (!bridge.connected()) return std::nullopt;
    if (json_member(bridge.state(), "phase") == "playing") return std::string(GAME_NAME);
    return std::nullopt;
}

Awaitable<std::string> GameLinkMC::cmd(std::string) { co_return std::string(); }

Awaitable<bool> GameLinkMC::try_connect() { co_return bridge.connected(); }

}  // namespace ostrel::playrooms
