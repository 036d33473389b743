/*
 * Starts the game program and tracks whether it is still alive, and answers the Minecraft
 * gateway's questions from the game link. The gateway half stores nothing of its own: each call
 * reads the bridge's connected flag, and `player` also reads the last state message. The process
 * half keeps the last pid, a reaped flag and a status text behind one mutex, and `launch` refuses
 * while that pid is alive.
 */
#include "ostrel/horror/game.hpp"

#include <sys/wait.h>

#include <cerrno>
#include <nlohmann/json.hpp>
#include <system_error>
#include <utility>

#include "ostrel/config/modes/horror.hpp"
#include "ostrel/horror/horror_log.hpp"
#include "ostrel/platform/process.hpp"
#include "ostrel/util/log.hpp"

namespace ostrel::horror {

const std::set<std::string, std::less<>>& PLAYING() {
    static const std::set<std::string, std::less<>> phases{"playing", "dying", "transition", "victory"};
    return phases;
}

bool in_run(const Json& state) {
    // A state without a "phase", or with one that is not text, counts as not in a run. The type
    // check must come before get_ref, which throws on any other type.
    if (!state.is_object()) return false;
    const auto phase = state.find("phase");
    return phase != state.end() && phase->is_string() &&
           PLAYING().contains(phase->get_ref<const std::string&>());
}

// --- GameLinkMC ------------------------------------------------------------------------------------

GameLinkMC::GameLinkMC(link::GameBridge& bridge, Clock& clock) : Minecraft(clock), bridge_(bridge) {}

bool GameLinkMC::online() const { return bridge_.connected(); }

std::optional<std::string> GameLinkMC::player() const {
    if (!bridge_.connected() || !in_run(bridge_.state())) return std::nullopt;
    return std::string(GAME_NAME);
}

Awaitable<std::string> GameLinkMC::cmd(std::string) { co_return std::string(); }

Awaitable<bool> GameLinkMC::try_connect() { co_return bridge_.connected(); }

// --- HorrorGame ------------------------------------------------------------------------------------

HorrorGame::HorrorGame(const Json& cfg, Starter starter) : cfg_(cfg), starter_(std::move(starter)) {
    if (!starter_) starter_ = platform::start_detached;
}

std::optional<std::filesystem::path> HorrorGame::exe() const { return find_game(cfg_); }

// Expects `mu_` to be held. With WNOHANG, waitpid answers 0 while the child lives and its pid once
// it has ended, which also frees the process entry. `reaped_` then stops later calls from asking
// about a number the system may have given to another process.
bool HorrorGame::running_locked() {
    if (!proc_ || reaped_) return false;
    int status = 0;
    const pid_t r = ::waitpid(*proc_, &status, WNOHANG);
    if (r == 0) return true;
    if (r < 0 && errno == ECHILD) {
        // Not our child any more (reaped elsewhere): ask the system instead.
        if (platform::pid_running(*proc_)) return true;
    }
    reaped_ = true;
    return false;
}

bool HorrorGame::running() {
    std::lock_guard lock(mu_);
    return running_locked();
}

std::string HorrorGame::status() const {
    std::lock_guard lock(mu_);
    return status_;
}

void HorrorGame::set_status(std::string status) {
    std::lock_guard lock(mu_);
    status_ = std::move(status);
}

std::optional<pid_t> HorrorGame::pid() const {
    std::lock_guard lock(mu_);
    return proc_;
}

std::string HorrorGame::start() {
    return std::string(GAME_NAME) + ": start the game from the Dashboard (Launch game)";
}

std::string HorrorGame::launch(int port, const std::string& token) {
    std::lock_guard lock(mu_);
    // This check and the new pid share one lock, so two launches at once cannot both start a game.
    if (running_locked()) return "The game is already running.";
    const auto program = exe();
    if (!program)
        return "The " + std::string(GAME_NAME) +
               " game was not found. Set its location on the Gameplay page (Game program).";
    const std::vector<std::string> argv{program->string(), "-velmora-port", std::to_string(port),
                                        "-velmora-token", token};
    const std::filesystem::path cwd = program->parent_path();
    pid_t pid = -1;
    try {
        // A session of its own: the game outlives this program and its terminal.
        pid = starter_(argv, cwd, true);
    } catch (const std::system_error&) {
        // Once more as a process group of its own only.
        pid = starter_(argv, cwd, false);
    }
    // Reached only after a successful start: when the second try throws, the former pid and status
    // stay.
    proc_ = pid;
    reaped_ = false;
    status_ = "starting";
    logger.info("Started %s (pid %d): %s", std::string(GAME_NAME), static_cast<int>(pid), program->string());
    return "";
}

}  // namespace ostrel::horror
