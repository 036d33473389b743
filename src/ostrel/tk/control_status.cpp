// The status display of the Tk control window: every tick rewrites the status lines, the dots, the
// enabled state of the controls and the pause and simulated-LIVE captions from the newest snapshot
// and the window's own New World state. It keeps nothing between ticks.

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "ostrel/bridge/backend.hpp"
#include "ostrel/bridge/server_view.hpp"
#include "ostrel/bridge/snap_view.hpp"
#include "ostrel/tk/control_window.hpp"
#include "ostrel/util/text.hpp"

namespace ostrel::tk {

namespace {

// The first `n` characters (code points) of `s`.
std::string head(const std::string& s, std::size_t n) {
    std::size_t i = 0;
    for (std::size_t k = 0; k < n && i < s.size(); ++k) utf8_next(s, i);
    return s.substr(0, i);
}

// A count of the snapshot as plain decimal digits (0 when absent).
std::string count(const SnapView& s, std::string_view path) {
    const Json* v = s.find(path);
    if (!v || !v->is_number()) return "0";
    if (v->is_number_float()) return std::to_string(static_cast<long long>(v->get<double>()));
    return std::to_string(v->get<long long>());
}

const std::map<std::string, std::string>& state_names() {
    static const std::map<std::string, std::string> names{{"DISCONNECTED", "Disconnected"},
                                                          {"CONNECTING", "Connecting..."},
                                                          {"CONNECTED", "Connected"},
                                                          {"RECONNECTING", "Reconnecting..."}};
    return names;
}

}  // namespace

void MainWindow::_refresh() {
    take_snapshot();
    if (!snap_error_.empty()) {
        // The lines would only show the last good state again: say why none is coming instead.
        configure(mc_label, "-text", "The window cannot show the app's state: " + snap_error_);
        return;
    }
    if (!snap_) return;
    const SnapView s(snap_);

    // 1. A failed start-up shows on the Minecraft line, for good; the pool line, made saying
    // "starting...", would otherwise promise a pool that never comes.
    if (const std::string error = s.text("error"); !error.empty()) {
        configure(mc_label, "-text", "Error: " + error);
        configure(pool_label, "-text", "World pool: off (the app did not start)");
        return;
    }
    // 2. Nothing before the controller is there.
    if (!s.truthy("ready")) return;

    // 3. The TikTok line.
    const std::string state = s.text("tiktok/state", "DISCONNECTED");
    auto name = state_names().find(state);
    if (name == state_names().end()) throw std::runtime_error("unknown TikTok state: " + state);
    const std::string detail = s.text("tiktok/detail");
    std::string suffix;
    if (!detail.empty() && state != "CONNECTED")
        suffix = "  (" + detail + ")";
    else if (state == "CONNECTED")
        suffix = "  @" + s.text("tiktok/username");
    configure(tt_label, "-text", "TikTok: " + name->second + suffix);
    _set_dot(tt_dot, color_of(state));

    // 4. The TikTok controls.
    const bool busy = state != "DISCONNECTED";
    set_state(connect_btn, !busy && !resetting);
    set_state(disconnect_btn, busy);
    set_state(user_entry, !busy);
    set_state(save_btn, !busy);

    // 5. The simulated LIVE's caption.
    if (b.simulate() && !sim_live_btn.empty())
        configure(sim_live_btn, "-text", s.truthy("sim_live") ? "End sim LIVE (offline)" : "Go LIVE");

    // 6. The Minecraft line, the server and New World buttons.
    const bool online = s.truthy("mc/online");
    const std::string player = s.text("mc/player");
    std::string mc_text;
    std::string dot;
    bool server_enabled = false;
    if (online && !player.empty()) {
        mc_text = "Minecraft: Ready - player " + player;
        dot = "ready";
    } else if (online) {
        mc_text = "Minecraft: Ready - join localhost in Minecraft 1.21.11";
        dot = "ready";
    } else if (const ServerView server = server_view(s.value("mc", Json())); server.state == "starting") {
        mc_text = "Minecraft: Server starting... (please wait)";
        dot = "starting";
    } else if (server.state == "ours") {
        mc_text = "Minecraft: Server running - not answering yet";
        dot = "starting";
    } else if (server.state == "named") {
        mc_text = "Minecraft: " + server.text + " (it does not answer yet)";
        dot = "offline";
    } else if (server.state == "other" || server.state == "refused") {
        mc_text = "Minecraft: " + server.text;
        dot = "offline";
    } else {
        const std::string failure = s.text("mc/start_failure");
        // A start that launched nothing says why (no Java 21, no server, no EULA), as the Qt row does.
        mc_text = !server.at_once.empty()   ? "Minecraft: " + server.at_once
                  : !failure.empty()        ? "Minecraft: Stopped during start: " + head(failure, 120)
                  : !server.ended.empty()   ? "Minecraft: " + ended_text(server)
                  : !server.refused.empty() ? "Minecraft: Not started - " + head(server.refused, 120)
                                            : "Minecraft: Server offline";
        dot = "offline";
        // Offered again once nothing holds the folder's ports.
        server_enabled = true;
    }
    // The streamer's own server is named as such while it answers too.
    if (const ServerView named = server_view(s.value("mc", Json())); online && named.state == "named")
        mc_text += " - " + named.text;
    // A start under way (one that will fail included) is not offered again until it answered.
    const bool starting = server_start_ && !server_start_->ready();
    set_state(server_btn, server_enabled && !resetting && !starting);
    set_state(world_btn, !resetting && !busy);

    // 7. A running New World overrides the line.
    if (resetting) {
        mc_text = "Minecraft: creating a new world... " + head(reset_status.get(), 60);
        dot = "starting";
    }
    configure(mc_label, "-text", mc_text);
    _set_dot(mc_dot, color_of(dot));

    // 8. The world pool.
    const Json* pool = s.find("pool");
    if (!pool || !pool->is_object()) {
        configure(pool_label, "-text", "World pool: off");
        set_state(next_btn, false);
    } else {
        const std::string error = s.text("pool/error");
        const std::string step = s.text("pool/switch_status");
        const bool switching = s.truthy("pool/switching");
        const std::string ready = count(s, "pool/ready");
        if (switching) {
            // No step named yet: no colon with nothing after it.
            configure(pool_label, "-text",
                      (step.empty() ? std::string("Switching worlds") : "Switching worlds: " + step) + "...");
        } else {
            std::string text =
                "Active world: " + s.text("pool/active") + "  |  " + ready + " fresh world(s) ready";
            if (s.truthy("pool/generating")) text += " - generating a replacement in the background";
            configure(pool_label, "-text", text);
        }
        // The line above already counts the ready worlds and says when one is being generated: the
        // pool's status repeats only that in its two plain forms.
        std::string status = s.text("pool/status");
        if (status == ready + " world(s) ready" || status == "generating a new world (" + ready + " ready)")
            status.clear();
        const std::string shown = !error.empty() ? error : !step.empty() ? step : status;
        // The generator's "taken" text whole: its holder and what to do come last. Any other cut
        // text says it is cut.
        const std::string cut = !error.empty() && s.truthy("pool/taken") ? shown : head(shown, 140);
        configure(pool_detail, "-text", cut.size() < shown.size() ? cut + "..." : cut);
        configure(pool_detail, "-foreground", error.empty() ? "#555555" : "#c62828");
        set_state(next_btn, online && !player.empty() && ready != "0" && !switching && !resetting);
    }

    // 9. The pause caption (the button is never disabled).
    configure(pause_btn, "-text",
              s.truthy("paused") ? "Resume spawning and gifts" : "Pause spawning and gifts");

    // 10. The counters.
    const std::string block = s.text("block");
    configure(stats, "-text",
              "Interactions " + (block.empty() ? std::string("ACTIVE") : "inactive: " + block) + " | mobs " +
                  count(s, "mobs/n") + "/" + count(s, "mobs/max") + " bosses " + count(s, "bosses/n") +
                  " | queued gifts " + count(s, "queue/give") + "+" + count(s, "queue/boss"));
}

}  // namespace ostrel::tk
