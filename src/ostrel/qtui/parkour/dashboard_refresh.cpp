// The dashboard's refresh from one snapshot, every poll while it is shown: the cards by the
// readiness cache, the map line, the subtitle, the connection rows and the buttons. Every write
// goes through the change-only setters, so an unchanged snapshot touches nothing.

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <nlohmann/json.hpp>

#include "ostrel/bridge/snap_view.hpp"
#include "ostrel/config/modes/parkour.hpp"
#include "ostrel/ops/parkour.hpp"
#include "ostrel/qtui/actions/action_texts.hpp"
#include "ostrel/qtui/bridge/window_services.hpp"
#include "ostrel/qtui/kit/base/gui_log.hpp"
#include "ostrel/server/server_ports.hpp"
#include "ostrel/qtui/kit/base/qs.hpp"
#include "ostrel/qtui/kit/motion/clock.hpp"
#include "ostrel/qtui/kit/widgets/card.hpp"
#include "ostrel/qtui/kit/widgets/helpers.hpp"
#include "ostrel/qtui/pages/status_helpers.hpp"
#include "ostrel/qtui/parkour/dashboard.hpp"
#include "ostrel/qtui/parkour/parkour_pages.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/util/pyvalue.hpp"
#include "ostrel/util/text.hpp"

namespace ostrel::qtui::parkour {

using widgets::set_button_text;
using widgets::set_prop;
using widgets::set_text;

namespace pk = ostrel::parkour;

namespace {

// How often the readiness check may run, in seconds.
constexpr double READY_EVERY_S = 5.0;

}  // namespace

// Starts the check as a background job whose answer lands in `_ready` later; until then callers
// keep seeing the previous answer.
void ParkourDashboard::start_ready_check(double now) {
    // The check runs the Java search, which may probe a candidate: off the GUI thread.
    const bool started = w_.jobs().run_bg<bool>(
        "pk-ready", ops::parkour::setup_ready(sd, map_id),
        [self = QPointer<ParkourDashboard>(this)](JobResult<bool> r, std::exception_ptr e) {
            // The page can be gone by the time the job answers, hence the QPointer.
            if (!self) return;
            self->ready_checking_ = false;
            // `r` tells whether the job delivered an answer, `*r` what it was: a "not ready"
            // answer also counts as known.
            if (r) {
                self->_ready = *r;
                self->ready_known_ = true;
                return;
            }
            // A failure leaves `_ready` and `ready_known_` as they were, so the cards do not flip.
            // The check is repeated at the usual interval, and without this flag each repeat could
            // add the same warning.
            if (!self->ready_failure_logged_) {
                self->ready_failure_logged_ = true;
                try {
                    if (e) std::rethrow_exception(e);
                } catch (const std::exception& ex) {
                    gui_log().warning("Parkour readiness check failed: %s", std::string(ex.what()));
                } catch (...) {
                    gui_log().warning("Parkour readiness check failed");
                }
            }
        },
        30.0);
    // When the job was not accepted, `_ready_at` keeps its old value and the next call tries again
    // at once.
    if (started) {
        ready_checking_ = true;
        _ready_at = now;
    }
}

// Answers from the cache without blocking; a check started here shows only in a later call. The
// interval counts from the start of a check: after one at 100.0 the next may start once `now` is
// past 105.0.
std::optional<bool> ParkourDashboard::prepared(double now) {
    if (!ready_checking_ && !w_.jobs().job_running("pk-ready") && _ready_at + READY_EVERY_S < now)
        start_ready_check(now);
    // Tells "no answer yet" apart from "not ready". `refresh` reads `_ready` directly and so
    // treats both as not prepared.
    return ready_known_ ? std::optional<bool>(_ready) : std::nullopt;
}

// `snap` must outlive the call only: the view holds a pointer without ownership, so it must not be
// kept or handed to a later callback. The method leaves early on a start-up error and while the
// engine is not ready; the widgets further down then keep their last state.
void ParkourDashboard::refresh(const Json& snap) {
    // A view of the caller's snapshot without a copy.
    const SnapView s(std::shared_ptr<const Json>(std::shared_ptr<const Json>(), &snap));
    if (host_.game_title) set_text(h1(), host_.game_title());

    // Called for its side effect of starting a due check. The local below hides the method's name
    // for the rest of the function.
    prepared(motion::now());
    const bool prepared = _ready;

    _map_line();
    // The overlay serves whether the engine started or not.
    pages::show_browser_source_line(urls, snap, {"/saveme", "/notify"});

    // A worker that has not finished keeps the preparation card on show even if the folder already
    // counts as ready, so its progress stays visible; both cards can then be seen together.
    bool preparing = false;
    if (_prep) {
        std::lock_guard lock(_prep->mu);
        preparing = !_prep->done;
    }
    prep->setVisible(!prepared || preparing);
    play->setVisible(prepared);

    // Comes before the "ready" test, as otherwise a failed start would go on reading as
    // "Starting…".
    const std::string error = s.text("error");
    if (!error.empty()) {
        set_text(sub(), "The app could not start: " + qs(error));
        return;
    }
    const std::string state = s.text("tiktok/state", "DISCONNECTED");
    const bool live = state == "CONNECTED";
    const std::string username = s.text("tiktok/username");
    // The TikTok row reads the same before the engine starts (it waits for Prepare) as after.
    const auto tiktok_row = [&] {
        // The first match wins: the user name when live, then the note on simulated live, then the
        // status's own detail text.
        const std::string detail_text = s.text("tiktok/detail");
        QString detail;
        if (live)
            detail = "@" + qs(username);
        else if (const auto sim = pages::sim_live_off_detail(snap, false, w_.config().get()))
            detail = *sim;
        else if (!detail_text.empty())
            detail = qs(detail_text);
        const QString dot = live                                                 ? "live"
                            : (state == "CONNECTING" || state == "RECONNECTING") ? "warn_fg"
                                                                                 : "muted";
        QString name;
        // A state without a display name is shown as it came instead of ending the refresh with an
        // exception.
        try {
            name = pages::tt_name(state);
        } catch (const std::out_of_range&) {
            name = qs(state);
        }
        r_tt->set(dot, detail.isEmpty() ? name : name + QString::fromUtf8(" \u00b7 ") + detail);
    };

    // Engine not ready yet: only the subtitle, the TikTok row and the server row are set, and the
    // start button is hidden.
    if (!s.truthy("ready")) {
        // A start-up that waits for the Parkour server folder says what makes it.
        const std::string waiting = s.text("waiting");
        set_text(sub(), waiting.empty() ? QString::fromUtf8("Starting\u2026") : qs(waiting));
        tiktok_row();
        // The server row says what stands while the engine waits: the folder's answer once it came.
        if (status_pending_)
            r_mc->set("muted", CHECKING);
        else if (!prepared)
            r_mc->set("#EF4444", "Not prepared yet \u00b7 " + prep_btn->text() + " once to start");
        else
            r_mc->set("muted", QString::fromUtf8("Prepared \u00b7 starting\u2026"));
        server_btn->setVisible(false);
        return;
    }

    const bool online = s.truthy("mc/online");
    const ServerView server = server_view(s.value("mc", Json()));
    const std::string player = s.text("mc/player");
    const bool paused = s.truthy("paused");

    // The subtitle is a list of whole sentences joined by spaces: mode, TikTok, then game server,
    // with the pause note last.
    QStringList parts;
    parts << (dropper ? "Dropper." : "100-Dedur Uzuvode.");
    if (live)
        parts << "You're live as @" + qs(username) + ".";
    else if (state == "RECONNECTING")
        parts << QString::fromUtf8("Reconnecting to TikTok\u2026");
    else if (state == "CONNECTING")
        parts << QString::fromUtf8("Connecting to TikTok\u2026");
    else
        parts << "TikTok is not connected.";
    // A missing preparation outranks the server's state here, even when a server answers.
    if (!prepared) {
        parts << (status_pending_ ? QString(CHECKING) : prep_btn->text() + " once to start.");
    } else if (online) {
        parts << (player.empty() ? "Join localhost in Minecraft " + qs(pk::MC_VERSION) + "."
                                 : qs(player) + " is in the map.");
        // Completion is tested first, so a finished run does not also show its last level. With
        // level 7 and levels 100 the text is "Level 7 of 100."; a null level adds nothing.
        if (s.truthy("parkour/completed")) {
            parts << "All levels completed!";
        } else if (const Json level = s.value_or("parkour/level", Json()); !level.is_null()) {
            const Json levels = s.value_or("parkour/levels", Json(pk::LEVELS));
            parts << "Level " + qs(py::str(to_py(level))) + " of " + qs(py::str(to_py(levels))) + ".";
        }
    } else {
        // Exactly one sentence comes out of this chain, so its order matters: what the server view
        // reports as present or starting comes first, then the --no-server hint, and only then the
        // reasons why an earlier start ended. Plain "offline" is left for when nothing better is
        // known.
        const std::string failure = s.text("mc/start_failure");
        if (server.state == "other" || server.state == "refused")
            parts << qs(server.text);
        else if (server.state == "named")
            parts << qs(server_ports::named_sentence(server.text));
        else if (server.state == "starting")
            parts << "The " + server_name() + " is starting.";
        else if (server.ours())
            parts << "The " + server_name() + " is running but does not answer yet.";
        else if (!host_.starts_server)
            parts << "The " + server_name() + " is offline; this run starts none by itself (--no-server): " +
                         "click Start server, or start it yourself.";
        else if (!server.at_once.empty())
            parts << qs(server.at_once);
        else if (!failure.empty())
            parts << qs("Stopped during start: " + ostrel::first_chars(failure, 120));
        else if (!server.ended.empty())
            parts << qs(ended_sentence(server, server_name().toStdString()));
        else
            parts << "The " + server_name() + " is offline.";
    }
    if (paused) parts << "Gifts are paused.";
    set_text(sub(), parts.join(' '));

    set_button_text(pause_btn, paused ? "Resume gifts" : "Pause gifts");

    tiktok_row();

    // The same test as in `on_connect_btn`, so the label matches what a click does: RECONNECTING
    // already offers "Disconnect".
    const bool busy = state != "DISCONNECTED";
    set_button_text(connect_btn, busy ? "Disconnect" : "Connect");
    set_prop(connect_btn, "kind", busy ? "secondary" : "primary");
    // The name can be edited only while disconnected, the one state in which a click reads it.
    user->setEnabled(!busy);

    // Unlike the subtitle, this row lets an answering server win over a missing preparation.
    if (online)
        r_mc->set("live", player.empty() ? "Ready \u00b7 join localhost in Minecraft " + qs(pk::MC_VERSION)
                                         : QString::fromUtf8("Ready \u00b7 ") + qs(player) + " is playing");
    else if (!prepared)
        r_mc->set("#EF4444", status_pending_ ? CHECKING : "Not prepared yet");
    else
        pages::set_server_row(*r_mc, server, {}, host_.starts_server);  // the failure is in the line above

    // Offered again once nothing holds the folder's ports.
    server_btn->setVisible(prepared && !online && server.state == "none");
    // A new run needs a player on the server, not just a server that answers.
    newrun_btn->setEnabled(online && !player.empty());
    cancel_reset_btn->setEnabled(s.truthy("parkour/reset"));

    // An unset reader counts as no gifts, so the placeholder shows.
    gifts_empty->setVisible(!host_.latest || host_.latest().empty());
}

}  // namespace ostrel::qtui::parkour
