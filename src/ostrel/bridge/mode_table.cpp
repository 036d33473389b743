#include "ostrel/bridge/mode_table.hpp"

#include <nlohmann/json.hpp>

#include "ostrel/blocks/app.hpp"
#include "ostrel/blocks/setup.hpp"
#include "ostrel/bridge/backend.hpp"
#include "ostrel/config/modes.hpp"
#include "ostrel/controller/app.hpp"
#include "ostrel/horror/app.hpp"
#include "ostrel/horror/game.hpp"
#include "ostrel/overlay/save_gift.hpp"
#include "ostrel/parkour/app.hpp"
#include "ostrel/parkour/parkour_server.hpp"
#include "ostrel/playrooms/app.hpp"
#include "ostrel/playrooms/game.hpp"
#include "ostrel/replace/app.hpp"
#include "ostrel/replace/setup.hpp"
#include "ostrel/server/server_object.hpp"
#include "ostrel/server/server_proc.hpp"

namespace ostrel {

namespace {

constexpr const char* SURVIVAL = "survival";

class UnavailableServer final : public ServerObject {
public:
    explicit UnavailableServer(std::string mode) : mode_(std::move(mode)) {}
    bool running() override { return false; }
    std::map<std::string, std::string> props() const override { return {}; }
    std::string status() const override { return "missing"; }
    std::string start() override { return not_available_text(mode_); }
    bool stop_and_wait(double) override { return true; }
    bool wait_stopped(double) override { return true; }

private:
    std::string mode_;
};

}  // namespace

std::string not_available_text(std::string_view mode) {
    std::string title = modes::title(mode);
    if (title.empty()) title = std::string(mode);
    return "The " + title + " mode is not available yet in this version.";
}

std::unique_ptr<ServerObject> unavailable_server(const std::string& mode) {
    return std::make_unique<UnavailableServer>(mode);
}

ModeRegistry::ModeRegistry() {
    using server_proc::PaperServer;
    set_server(SURVIVAL, [](const Json& c) { return std::make_unique<PaperServer>(c); }, true);
    set_server("blocks", [](const Json& c) { return std::make_unique<blocks::BlocksServer>(c); }, true);
    set_server("replace", [](const Json& c) { return std::make_unique<replace::ReplaceServer>(c); }, true);
    // One server object for both modes: the selected map decides the world.
    for (const char* mode : {"parkour", "dropper"})
        set_server(mode, [](const Json& c) { return std::make_unique<parkour::ParkourServer>(c); }, true,
                   [](ServerObject& s) { return parkour::repair_world(s); });
    // The streamer's own copy of Playrooms: never started at set-up, never stopped, not guarded.
    set_server(
        "playrooms", [](const Json& c) { return std::make_unique<playrooms::PlayroomsGame>(c); }, false);
    // The game program Murkfall: never a Paper server, so no start guard watches it.
    set_server("horror", [](const Json& c) { return std::make_unique<horror::HorrorGame>(c); }, false);
    // The guard watches Paper servers only; any other server object gets a check that does nothing.
    set_start_guard([](ServerObject& s, std::function<bool()> reachable, RepairHook repair,
                       std::function<bool()> stopping) -> GuardCheck {
        auto* paper = dynamic_cast<PaperServer*>(&s);
        if (paper == nullptr) return [] {};
        server_proc::StartGuard::Repair fix;
        if (repair) {
            fix = [repair](PaperServer& srv) { return repair(srv); };
        }
        auto guard = std::make_shared<server_proc::StartGuard>(*paper, std::move(reachable), std::move(fix));
        guard->stopping = std::move(stopping);
        return [guard] { guard->check(); };
    });
    set_controller(SURVIVAL, [](const ControllerArgs& a) {
        return std::make_unique<App>(a.loop, a.cfg, a.mc, a.state_dir.value_or(std::filesystem::path()),
                                     a.live, true, a.clock);
    });
    set_controller("blocks", [](const ControllerArgs& a) {
        return std::make_unique<blocks::BlockApp>(a.loop, a.cfg, a.mc, a.state_dir.value_or(std::filesystem::path()),
                                                  a.live, true, a.clock);
    });
    set_controller("replace", [](const ControllerArgs& a) {
        return std::make_unique<replace::ReplaceApp>(
            a.loop, a.cfg, a.mc, a.state_dir.value_or(std::filesystem::path()), a.live, true, a.clock);
    });
    // One controller for both modes too; each keeps its runs in its own state folder.
    for (const char* mode : {"parkour", "dropper"}) {
        set_controller(mode, [mode](const ControllerArgs& a) {
            const std::filesystem::path dir =
                a.state_dir ? *a.state_dir : modes::state_dir(mode).value_or(std::filesystem::path());
            return std::make_unique<parkour::ParkourApp>(a.loop, a.cfg, a.mc, dir, a.live, a.clock);
        });
    }
    // Its run file and queue in ROOT/state/horror unless the bridge names a folder.
    set_controller("horror", [](const ControllerArgs& a) {
        const std::filesystem::path dir =
            a.state_dir ? *a.state_dir : modes::state_dir("horror").value_or(std::filesystem::path());
        auto app = std::make_unique<horror::HorrorApp>(
            a.loop, a.cfg, dir, a.live, dynamic_cast<horror::HorrorGame*>(&a.server), nullptr, a.clock);
        app->set_catalog_dir(a.catalog_dir);
        return app;
    });
    // The bridge's own game object goes to the controller, which keeps it for the launch and the
    // summary; the catalogue folder is where the SAVE gift's picture is looked up.
    set_controller("playrooms", [](const ControllerArgs& a) {
        auto app = std::make_unique<playrooms::PlayroomsApp>(
            a.loop, a.cfg, a.state_dir.value_or(std::filesystem::path()), a.live,
            dynamic_cast<playrooms::PlayroomsGame*>(&a.server), nullptr, a.clock);
        app->catalog_dir = a.catalog_dir;
        return app;
    });
    // Each in the words of its own dashboard's button ("Prepare Parkour", "Prepare Dropper").
    set_folder_wait("parkour", "Prepare Parkour once to start.");
    set_folder_wait("dropper", "Prepare Dropper once to start.");
    set_folder_wait("blocks", "Start the server once to prepare the Block Destruction world.");
    set_folder_wait("replace", "Start the server once to prepare the Chunk Replacement world.");
    set_save_gift([](const Json& cfg, const std::filesystem::path& catalog_dir) {
        return overlay::save_gift(cfg, catalog_dir);
    });
}

ModeRegistry& ModeRegistry::global() {
    static ModeRegistry* registry = new ModeRegistry();  // never destroyed: the process ends with _Exit
    return *registry;
}

void ModeRegistry::set_server(const std::string& mode, ServerFactory factory, bool guarded,
                              RepairHook repair) {
    ModeClasses& c = modes_[mode];
    c.server = std::move(factory);
    c.guarded = guarded;
    c.repair = std::move(repair);
}

void ModeRegistry::set_controller(const std::string& mode, ControllerFactory factory) {
    modes_[mode].controller = std::move(factory);
}

void ModeRegistry::set_folder_wait(const std::string& mode, std::string text) {
    modes_[mode].folder_wait = std::move(text);
}

ModeClasses ModeRegistry::classes(std::string_view mode) const {
    const std::string_view id = modes::is_known(mode) ? mode : std::string_view(SURVIVAL);
    if (auto it = modes_.find(id); it != modes_.end()) return it->second;
    return {};
}

}  // namespace ostrel
