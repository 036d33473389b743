// The Playrooms dashboard following one snapshot: every text, tone, enabled state and visible row
// worked out anew at every call and written only where it changed. The snapshot's "tiktok" and
// "paused" (and the TikTok state, detail and, while connected, the user name) are required once the
// engine is ready: a snapshot without them ends the call with an error the window's poll logs, and
// the next poll tries again. The summary's keys are looked up, a missing one read as false or empty.

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <nlohmann/json.hpp>

#include "ostrel/bridge/snap_view.hpp"
#include "ostrel/config/modes/playrooms.hpp"
#include "ostrel/qtui/bridge/window_services.hpp"
#include "ostrel/qtui/kit/base/qs.hpp"
#include "ostrel/qtui/kit/live/feed_sync.hpp"
#include "ostrel/qtui/kit/widgets/helpers.hpp"
#include "ostrel/qtui/kit/widgets/pill.hpp"
#include "ostrel/qtui/pages/status_helpers.hpp"
#include "ostrel/qtui/playrooms/playrooms_dashboard.hpp"
#include "ostrel/util/json_access.hpp"
#include "ostrel/util/pyvalue.hpp"

namespace ostrel::qtui::playrooms {

using widgets::set_button_text;
using widgets::set_enabled;
using widgets::set_prop;
using widgets::set_shown;
using widgets::set_text;

namespace {

// A looked-up summary text: a text as it is, a number in its plain form, anything else empty.
std::string text_at(const SnapView& v, std::string_view path) {
    const Json* j = v.find(path);
    if (!j || j->is_null()) return {};
    if (j->is_string()) return j->get<std::string>();
    return py::str(to_py(*j));
}

}  // namespace

void PlayroomsDashboard::refresh(const Json& s) {
    if (host_.game_title) set_text(h1(), host_.game_title());

    const SnapView v(std::shared_ptr<const Json>(std::shared_ptr<const Json>(), &s));
    // The overlay serves whether the engine started or not.
    pages::show_browser_source_line(urls, s, {"/saveme", "/notify"});
    const Json error = v.value("error", Json());
    if (py_truthy(error)) {
        set_text(sub(), "The app could not start: " + qs(py::str(to_py(error))));
        return;
    }
    if (!v.truthy("ready")) {
        set_text(sub(), QString::fromUtf8("Starting\u2026"));
        return;
    }

    const Json& tt = s.at("tiktok");
    const std::string state = tt.at("state").get<std::string>();
    const std::string detail = tt.at("detail").get<std::string>();
    const bool paused = py_truthy(s.at("paused"));

    const bool live = state == "CONNECTED";
    const std::string username = live ? tt.at("username").get<std::string>() : std::string();
    const std::string phase = v.text("playrooms/phase", "disconnected");
    const bool connected = v.truthy("playrooms/connected");
    const bool running = v.truthy("playrooms/game_running");
    const std::string game_dir = text_at(v, "playrooms/game_dir");
    const bool plugin = v.truthy("playrooms/mod/plugin");
    const bool playing = connected && phase == "playing";
    const Json* reset = v.find("playrooms/reset");
    const bool pending = reset && reset->is_object() && !reset->empty();
    const QString label = phase_label(phase);
    const bool busy = state != "DISCONNECTED";

    // The subtitle: TikTok, the game's next step, the pause (the heading above names the mode).
    QStringList parts{pages::tiktok_sentence(state, qs(username))};
    if (game_dir.empty())
        parts << "Playrooms was not found in your Steam libraries.";
    else if (!plugin)
        parts << "Install the Velmora mod on the Gameplay page first.";
    else if (!connected)
        parts << "Click Launch game to start.";
    else if (phase == "menu")
        parts << "The game is in its menu: click Continue run or Start New Run.";
    else if (phase == "other_save")
        parts << "The game is playing another save: click Continue run to switch to Slot 3.";
    else if (phase == "playing")
        parts << _n(v.value("playrooms/remaining", Json())) + " balls left to collect.";
    if (paused)
        parts << "Gifts are paused.";
    else if (const std::string why = text_at(v, "queue/give_why"); phase == "playing" && !why.empty())
        parts << "The next gift waits: " + qs(why) + ".";  // what holds the queue while the run plays
    set_text(sub(), parts.join(' '));

    set_button_text(pause_btn, paused ? "Resume gifts" : "Pause gifts");

    if (connected)
        game_pill->set(label, playing ? "ok" : "warn");
    else if (running)
        game_pill->set("Starting", "warn");
    else
        game_pill->set("Not running", "muted");

    // A connected mod counts as a running game: Launch only sends a game in its menu on to the run.
    set_enabled(launch_btn, !running || (connected && phase == "menu"));
    const bool in_game = connected && (phase == "menu" || phase == "other_save" || phase == "playing");
    set_enabled(continue_btn, in_game);
    set_enabled(newrun_btn, in_game);

    for (const auto& [key, b] : test_btns) {
        bool on = playing;
        if (key == "reset") on = playing && !pending;
        if (key == "save") on = playing && pending;
        set_enabled(b, on);
    }

    QStringList mod;
    if (!game_dir.empty()) {
        mod << "Game: " + qs(game_dir);
        const std::string build = text_at(v, "playrooms/build");
        QString steam = "Steam build " + qs(build);
        if (!build.empty() && build != ostrel::playrooms::TESTED_BUILD)
            steam += " (mod tested with " + qs(ostrel::playrooms::TESTED_BUILD) + ")";
        mod << steam;
        if (plugin)
            mod << QString("Velmora mod installed") +
                       (v.truthy("playrooms/mod/plugin_current") ? "" : " (update available)");
        else
            mod << "Velmora mod NOT installed";
    }
    if (const std::string problem = text_at(v, "playrooms/problem"); !problem.empty())
        mod << "Mod problem: " + qs(problem);
    set_text(mod_line, mod.join(QString::fromUtf8(" \u00B7 ")));

    pages::set_tiktok_row(r_tt, state,
                          pages::sim_live_off_detail(s, false, w_.config().get()).value_or(qs(detail)),
                          qs(username));
    set_button_text(connect_btn, busy ? "Disconnect" : "Connect");
    set_prop(connect_btn, "kind", busy ? "secondary" : "primary");
    set_enabled(user, !busy);

    if (connected)
        r_game->set("live", QString::fromUtf8("Connected \u00B7 mod ") +
                                qs(text_at(v, "playrooms/mod_version")) + QString::fromUtf8(" \u00B7 ") +
                                label);
    else if (const std::string link = text_at(v, "playrooms/link_error"); !link.empty())
        r_game->set("#EF4444", qs(link));
    else
        r_game->set("muted", "Waiting for Playrooms (local only, 127.0.0.1)");

    set_enabled(cancel_reset_btn, pending);
    refresh_gifts();
}

void PlayroomsDashboard::refresh_gifts() {
    const std::vector<GiftEntry> entries = host_.latest ? host_.latest() : std::vector<GiftEntry>{};
    for (std::size_t i = 0; i < gift_row_parts.size(); ++i) {
        auto& [row, text, pill] = gift_row_parts[i];
        // Once the window's polish has put its feed in place of the rows, the feed shows the gifts
        // and the rows stay hidden (showing them here only for the feed sync to hide them again
        // would relayout the card at every poll).
        if (i >= entries.size() || feed_) {
            set_shown(row, false);
            continue;
        }
        const FeedItem item = feed_item(entries[i]);
        set_text(text, item.who + " " + item.what);
        pill->set(item.status, item.tone);
        set_shown(row, true);
    }
    set_shown(gifts_empty, entries.empty());
}

}  // namespace ostrel::qtui::playrooms
