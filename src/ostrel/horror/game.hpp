#pragma once

// The Horror mode's stand-ins for what the other modes have in a game server: `GameLinkMC` takes
// the place of the Minecraft gateway (online = the game is linked, player = the game is in a
// run; it sends nothing, every game command goes through the link), and `HorrorGame` is the
// mode's server object, the game program Murkfall, which this program can start and never stops.
//
//   HorrorGame game(cfg);                                   // GUI thread
//   std::string why = game.launch(link.port(), link.token());  // "" when it started
//   GameLinkMC mc(link);  // App::mc() in this mode

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel/link/game_link.hpp"
#include "ostrel/server/minecraft.hpp"
#include "ostrel/server/server_object.hpp"
#include "ostrel/util/json.hpp"

namespace ostrel::horror {

// The logger of the mode's controller and of the game link.
inline constexpr std::string_view LOGGER = "horror";

// The game's phases that count as being in a run.
const std::set<std::string, std::less<>>& PLAYING();
// True when the state's "phase" is one of PLAYING().
bool in_run(const Json& state);

class GameLinkMC : public Minecraft {
public:
    explicit GameLinkMC(link::GameBridge& bridge, Clock& clock = default_clock());

    link::GameBridge& bridge() const { return bridge_; }

    // The link's connected (any thread).
    bool online() const override;
    // GAME_NAME while the game is linked and in a run; none otherwise.
    std::optional<std::string> player() const override;
    // Nothing ever adds to it in this mode.
    const std::set<std::string, std::less<>>& unknown_entities() const override { return unknown_; }
    // Sends nothing, never fails: "".
    Awaitable<std::string> cmd(std::string command) override;
    // The link's connected; opens nothing.
    Awaitable<bool> try_connect() override;

private:
    link::GameBridge& bridge_;
    std::set<std::string, std::less<>> unknown_;
};

// The game program: finds it, starts it detached, and answers the window's and the bridge's
// questions about it. Made on the GUI thread, started on the controller thread, launched on the
// loop, asked `running` from the window's probe thread: its fields sit behind one mutex.
class HorrorGame : public ServerObject {
public:
    // Starts argv in cwd without waiting for it; new_session true first, false on the retry.
    // Throws std::system_error when the program cannot be started.
    using Starter = std::function<pid_t(const std::vector<std::string>& argv,
                                        const std::filesystem::path& cwd, bool new_session)>;

    // `cfg` is the mode's configuration (its "horror"."game_path" is read at every call) and must
    // outlive the object. An empty starter uses platform::start_detached.
    explicit HorrorGame(const Json& cfg, Starter starter = {});

    // find_game(cfg), afresh.
    std::optional<std::filesystem::path> exe() const;
    // The game this object started last is still alive; reaps it once it has ended.
    bool running() override;
    std::map<std::string, std::string> props() const override { return {}; }
    // "not running", "starting" (after a launch), "running" (the controller saw it link up).
    std::string status() const override;
    void set_status(std::string status);
    // Starts nothing: the game is started from the Dashboard.
    std::string start() override;
    // "" when the game was started, else the reason why not. A start error reaches the caller.
    std::string launch(int port, const std::string& token);
    // The program never stops the game: both answer at once.
    bool stop_and_wait(double) override { return true; }
    bool wait_stopped(double = 90.0) override { return true; }
    void stop_via_stdin() override {}

    // The process id of the last launch; none before one.
    std::optional<pid_t> pid() const;

private:
    bool running_locked();

    const Json& cfg_;
    Starter starter_;
    mutable std::mutex mu_;
    std::optional<pid_t> proc_;
    bool reaped_ = false;
    std::string status_ = "not running";
};

}  // namespace ostrel::horror
