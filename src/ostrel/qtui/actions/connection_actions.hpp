#pragma once

// The status pages' connection, pause, server and clean-up actions: Connect with the typed TikTok
// name, Disconnect, the pause toggle, Start server and "Remove viewer mobs". GUI thread only.
// Everything but the name check and its file write runs on the controller loop: the connection,
// the pause and the removal are posted (their outcome shows in the snapshot and the log), the
// server start is a keyed background job, so the window never waits for it.
//
//   actions::ConnectionActions conn(services, actions::ConnectionActions::engine_of(backend));
//   if (conn.on_connect(user->text().toStdString())) ...   // handed to the loop
//   conn.on_pause();

#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace ostrel {
class Backend;
}

namespace ostrel::qtui {
class WindowServices;
}

namespace ostrel::qtui::actions {

class ConnectionActions {
public:
    static constexpr const char* START_KEY = "start-server";
    static constexpr double START_TIMEOUT_S = 200.0;

    // What the actions read of the bridge, any thread.
    struct Engine {
        std::function<bool()> ready;           // the start-up has ended
        std::function<bool()> has_source;      // the TikTok source exists
        std::function<bool()> has_controller;  // the controller exists (and the start-up did not fail)
    };
    static Engine engine_of(const Backend& b);

    ConnectionActions(WindowServices& services, Engine engine);

    // Checks the typed name, saves it to config.json when it changed (the running configuration
    // learns it through the loop) and hands the connection to the loop. False, with a dialog,
    // when the name is empty or malformed, the save failed or the mode's engine does not run (the
    // dialog says why: still starting, a failed start-up, or what the start-up waits for).
    bool on_connect(const std::string& name);
    void on_disconnect();
    // Without the controller the pause and the clean-up say why in a dialog.
    void on_pause();
    // The server start as the background job START_KEY; a second click while it runs starts
    // nothing. Failures and the time-out are logged at ERROR on "gui".
    void on_start_server();
    void on_clear();

    // The start's time-out (tests shorten it).
    double start_timeout_s = START_TIMEOUT_S;

private:
    WindowServices& services_;
    Engine engine_;
    // The name saved last and the configured name it replaced.
    std::optional<std::pair<std::string, std::string>> pending_;
};

}  // namespace ostrel::qtui::actions
