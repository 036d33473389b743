#include "ostrel/qtui/actions/blocks_actions.hpp"

#include <exception>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "ostrel/bridge/server_view.hpp"
#include "ostrel/bridge/snap_view.hpp"
#include "ostrel/ops/blocks.hpp"
#include "ostrel/qtui/actions/action_texts.hpp"
#include "ostrel/qtui/bridge/window_services.hpp"
#include "ostrel/util/text.hpp"

namespace ostrel::qtui::actions {

namespace {

constexpr const char* NO_PLAYER = "No player online: join the Minecraft server first.";
constexpr const char* BUSY = "Still busy with the last test\u2026";
constexpr std::size_t REPLY_SHOWN = 80;

}  // namespace

BlocksActions::BlocksActions(WindowServices& services, shell::StreamWindowHost host)
    : w_(services), host_(host) {}

bool BlocksActions::_bd_app() const {
    const std::optional<ControllerInfo> c = w_.controller_info();
    return c && (c->mode == "blocks" || c->mode == "replace");
}

void BlocksActions::bd_toggle_pause(const std::string& source) {
    if (!_bd_app()) {
        // The shortcut is pressed while the game has the screen: nothing opens over it.
        if (source != "shortcut" && !w_.controller_info()) w_.info("Pause countdown", engine_absent_text(w_.snapshot()));
        return;
    }
    w_.post(ops::blocks::toggle_timer(source));
}

void BlocksActions::bd_restart_round() {
    if (!_bd_app()) {
        if (!w_.controller_info()) w_.info("Restart round", engine_absent_text(w_.snapshot()));
        return;
    }
    w_.post(ops::blocks::restart_round());
}

void BlocksActions::bd_settings_changed() {
    if (_bd_app()) w_.post(ops::blocks::apply_settings());
    shell::restyle_stream_windows(host_.overlays);
}

void BlocksActions::bd_lucky_test(const std::string& outcome, std::function<void(const std::string&)> done) {
    // Decided from the last snapshot's game state; the job reads the player again on the loop.
    const SnapView snap(w_.snapshot());
    // No player can be online for a mode that does not run yet (or waits for its server folder).
    if (!w_.controller_info()) {
        done(engine_absent_text(w_.snapshot()));
        return;
    }
    // Another program's server on the port (or one refusing the password): "join the server"
    // would send the streamer onto a server this program does not play on.
    if (const ServerView server = server_view(snap.value_or("mc", Json()));
        !snap.truthy("mc/online") && (server.state == "other" || server.state == "refused")) {
        done(server.text);
        return;
    }
    if (!_bd_app() || !snap.truthy("mc/online") || snap.text("mc/player").empty()) {
        done(NO_PLAYER);
        return;
    }
    auto on_done = [done](JobResult<std::optional<std::string>> reply, std::exception_ptr e) {
        if (e) {
            done("No answer from the server (" + error_message(e) + ").");
            return;
        }
        // No player any more when the job ran: nothing was sent.
        if (!reply || !*reply) {
            done(NO_PLAYER);
            return;
        }
        const std::string& text = **reply;
        if (text.starts_with(LUCKY_OK)) {
            done("");
            return;
        }
        done("The plugin did not answer as expected: " + first_chars(text, REPLY_SHOWN));
    };
    if (!w_.jobs().run_bg<std::optional<std::string>>(LUCKY_KEY, ops::blocks::lucky_test(outcome),
                                                      std::move(on_done), LUCKY_TIMEOUT_S))
        done(BUSY);
}

void BlocksActions::bd_countdown() {
    const SnapView snap(w_.snapshot());
    const Json* blocks = snap.find("blocks");
    const Json summary = blocks && blocks->is_object() ? *blocks : Json::object();
    shell::toggle_stream_window(host_.overlays, host_.factory, shell::COUNTDOWN, host_.owner, w_, summary,
                                host_.area());
}

}  // namespace ostrel::qtui::actions
