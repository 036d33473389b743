#pragma once

// The classes of each game mode as the bridge builds them: the server object (made on the
// constructing thread from the configuration) and the controller (made on the loop during the
// start-up). The mode issues register their classes here; the bridge loads nothing else by mode.
// Engine side only (the controller factory takes the loop's executor).
//
//   ModeRegistry::global().set_server("survival",
//       [](const Json& cfg) { return std::make_unique<PaperServer>(cfg); }, /*guarded=*/true);
//   ModeRegistry::global().set_start_guard(
//       [](ServerObject& s, std::function<bool()> online, RepairHook repair) {
//           auto guard = std::make_shared<StartGuard>(s, std::move(online), std::move(repair));
//           return [guard] { guard->check(); };
//       });
//
// A known mode without a server class gets a placeholder server object (not running, status
// "missing", its start names the mode as not available); a mode without a controller class ends the
// start-up with ModeNotAvailableError before anything else runs. An unknown id takes Survival's
// classes.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ostrel/util/async.hpp"
#include "ostrel/util/json.hpp"

namespace ostrel {

class App;
class Minecraft;
class ServerObject;

// What a controller factory gets. `state_dir` is none for the default state folder.
struct ControllerArgs {
    Executor loop;
    Json& cfg;
    Minecraft& mc;
    std::optional<std::filesystem::path> state_dir;
    bool live = true;
    ServerObject& server;  // the mode's server object (the outside games' controllers keep it)
    std::filesystem::path catalog_dir;
    Clock& clock;
};

using ServerFactory = std::function<std::unique_ptr<ServerObject>(const Json& cfg)>;
using ControllerFactory = std::function<std::unique_ptr<App>(const ControllerArgs& args)>;
// The start guard's repair of a start that keeps getting stuck (Parkour and Dropper).
using RepairHook = std::function<std::optional<std::string>(ServerObject&)>;
// One look of the start guard, blocking; run on the worker pool every few seconds.
using GuardCheck = std::function<void()>;
// Builds the start guard of a server: the server, a test whether the game answers (called on the
// worker thread), the mode's repair hook (empty for none), and a test that turns true once the
// bridge shuts down (from then on a look ends and starts nothing, also one already under way).
using GuardFactory = std::function<GuardCheck(ServerObject& server, std::function<bool()> reachable,
                                              RepairHook repair, std::function<bool()> stopping)>;
// The gift assigned to the Parkour save action for the configuration and the catalogue folder:
// null, or {"id", "name", "icon"}.
using SaveGiftFn = std::function<Json(const Json& cfg, const std::filesystem::path& catalog_dir)>;

struct ModeClasses {
    ServerFactory server;          // empty: the placeholder server object
    bool guarded = false;          // a game server this program starts: the start guard watches it
    RepairHook repair;             // the start guard's repair hook; empty for none
    ControllerFactory controller;  // empty: the mode is not available yet
    // The mode's server folder is made later (by its preparation or its first server start): until
    // its server.properties is there the start-up waits, saying this; empty: a missing one fails.
    std::string folder_wait;
};

class ModeRegistry {
public:
    // The controllers of Survival, Block Destruction, Chunk Replacement, Parkour and Dropper, the
    // Paper servers of all five (all guarded) and the start guard registered.
    ModeRegistry();

    // The process's registry, which the bridge uses by default.
    static ModeRegistry& global();

    void set_server(const std::string& mode, ServerFactory factory, bool guarded, RepairHook repair = {});
    void set_controller(const std::string& mode, ControllerFactory factory);
    void set_folder_wait(const std::string& mode, std::string text);
    void set_start_guard(GuardFactory factory) { guard_ = std::move(factory); }
    void set_save_gift(SaveGiftFn fn) { save_gift_ = std::move(fn); }

    // The classes of `mode`: its own for a known mode (possibly empty), Survival's for any other id.
    ModeClasses classes(std::string_view mode) const;
    const GuardFactory& start_guard() const { return guard_; }
    const SaveGiftFn& save_gift() const { return save_gift_; }

private:
    std::map<std::string, ModeClasses, std::less<>> modes_;
    GuardFactory guard_;
    SaveGiftFn save_gift_;
};

// The stand-in server object of a mode whose server class is not part of this build: never
// running, status "missing", and a start that only says so.
std::unique_ptr<ServerObject> unavailable_server(const std::string& mode);

// "The Parkour mode is not available yet in this version."
std::string not_available_text(std::string_view mode);

}  // namespace ostrel
