#pragma once

// The main window's tool actions: the overlay web server of the modes with overlay pages, the
// account dialog and the setup guide, the backups and logs folders, and the simulated LIVE's
// controls (the LIVE switch, one comment, a flood of comments, one gift). GUI thread only; the
// simulated events go to the loop without waiting (ops/sim), and their outcome shows only in the
// following snapshots and the log.
//
//   auto tools = std::make_unique<actions::ToolsActions>(window);
//   tools->_start_overlay_web();        // once, while the window is built (four modes only)
//   tools->sim_send_comment("zombie");  // SimViewer1 says "zombie"

#include <QPointer>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ostrel/bridge/sim_press.hpp"
#include "ostrel/overlay/overlay_server.hpp"
#include "ostrel/qtui/pages/overlay_port.hpp"
#include "ostrel/util/json.hpp"

namespace ostrel::updater {
class Updater;
}

namespace ostrel::qtui {
class AccountDialog;
class MainWindow;
class SetupWindow;
namespace gameplay {
struct GameplayActions;
}
}  // namespace ostrel::qtui

namespace ostrel::qtui::actions {

// The configuration section (and snapshot key) of a mode's overlay server: "horror" and
// "playrooms" their own, "parkour" for Parkour and Dropper; empty for the modes without one.
std::string overlay_section(const std::string& mode);
// The section's `web_port` as `pages::read_overlay_port` reads it (DEFAULT_PORT when the section or
// the key is absent), with a WARNING when it holds no number. No port (after an ERROR line naming the
// key) for a whole number outside 1-65535: no port of that number exists, and a neighbour's must not
// be taken instead.
pages::OverlayPort overlay_port(const Json& cfg, const std::string& section);

class ToolsActions {
public:
    // What tests replace; every default is the product's.
    struct Hooks {
        // Makes the overlay server (default overlay::make_overlay_server).
        std::function<std::unique_ptr<overlay::OverlayServer>(
            overlay::StateProvider, int port, std::optional<std::filesystem::path> catalog_dir)>
            make_overlay;
        // The overlay pages' document from a mode summary or null (default overlay::web_state).
        std::function<Json(const Json* summary)> web_state;
        // The account dialog's updater (default the program's, app_updater()).
        std::shared_ptr<updater::Updater> updater;
    };

    explicit ToolsActions(MainWindow& w, Hooks hooks = {});
    ~ToolsActions();
    ToolsActions(const ToolsActions&) = delete;
    ToolsActions& operator=(const ToolsActions&) = delete;

    // Makes and starts the overlay server, in Parkour, Dropper, the horror mode and Playrooms;
    // elsewhere nothing. Its state provider reads the window's last published snapshot at each
    // request, on the server's threads. The port it serves, or why the pages are off, goes to the
    // bridge (Backend::set_overlay), whose snapshot the dashboards' links read.
    void _start_overlay_web();
    // The close sequence's step; nothing without a server.
    void stop_overlay_web();
    // "Account & updates", over the window and served by it; run modally only where a question
    // may run (no answerer set, a real display).
    void open_account();
    // The setup guide for a copy of the running configuration, application-modal; returns at once.
    // A TikTok name the guide saves also reaches the running engine.
    void open_setup();
    // Makes the folder (with its parents) and hands its local-file address to the desktop; a
    // folder that cannot be made ends it silently.
    void _open_folder(const std::filesystem::path& p);
    void open_backups();
    void open_logs();

    // The simulated LIVE: the switch flips the streamer's LIVE flag; each comment and gift raises
    // the counter first. Without the running controller (it makes the simulated LIVE) each control
    // hands nothing over: it logs "[sim] <control> not done: <why>" and the dialog says why
    // (engine_absent_text).
    void sim_toggle_live();
    void sim_drop();
    void sim_end_live();
    void sim_send_comment(const std::string& text);
    void sim_flood();
    void sim_send_gift(const std::string& name);
    // Points the Gameplay page's simulator controls at these actions.
    void bind(gameplay::GameplayActions& a);

    // The state provider handed to the overlay server (tests call it from other threads).
    overlay::StateProvider overlay_state() const;

    std::unique_ptr<overlay::OverlayServer> overlay_web;
    QPointer<AccountDialog> account_dialog;
    std::unique_ptr<SetupWindow> setup_win;
    int sim_n() const { return _sim_n; }

private:
    // True when the simulated LIVE runs; else the log line and the dialog `what` (the control's
    // name) say why.
    bool sim_here(const char* what);
    // sim_here, and TikTok connected; else the streamer is told `not_done` and why.
    bool sim_goes(SimPress press);

    MainWindow& w_;
    Hooks hooks_;
    int _sim_n = 0;
};

}  // namespace ostrel::qtui::actions
