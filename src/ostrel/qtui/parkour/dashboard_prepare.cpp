// The one-button preparation: the checks at the click, the worker thread "parkour-prepare" (the
// EULA, then the Parkour setup), the 250 ms poll that shows its progress and ends it, and the
// Connect button of the Connections card.

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <exception>
#include <nlohmann/json.hpp>
#include <thread>

#include "ostrel/config/modes/parkour.hpp"
#include "ostrel/parkour/maps.hpp"
#include "ostrel/parkour/setup.hpp"
#include "ostrel/qtui/bridge/window_services.hpp"
#include "ostrel/qtui/kit/base/guard.hpp"
#include "ostrel/qtui/kit/base/gui_log.hpp"
#include "ostrel/qtui/kit/base/qs.hpp"
#include "ostrel/qtui/kit/widgets/helpers.hpp"
#include "ostrel/qtui/parkour/dashboard.hpp"
#include "ostrel/qtui/parkour/parkour_pages.hpp"
#include "ostrel/util/log.hpp"

namespace ostrel::qtui::parkour {

using widgets::set_button_text;

namespace fs = std::filesystem;
namespace pk = ostrel::parkour;

namespace {

// The button's own name in the log and the dialogs: the Dropper's maps are prepared by
// "Prepare Dropper".
std::string prepare_name(const std::string& map_id) {
    return pk::is_dropper(map_id) ? "Prepare Dropper" : "Prepare Parkour";
}

constexpr const char* NO_MESSAGE = "Preparation failed without a message.";

// The worker body: writes only `state`, `done` last.
void run_preparation(const std::shared_ptr<PrepState>& state, const ParkourDashboard::PrepareFn& prepare,
                     const fs::path& sd, const std::string& map_id) {
    // Both results are built in locals without the lock, so the poll on the GUI thread never waits
    // for a download; the mutex is held only for the short copies.
    std::string err;
    std::vector<std::string> msgs;
    try {
        // Inside the try, so a failure to record the EULA ends the run like a failed download,
        // with its text in `err`.
        pk::accept_eula(sd);
        msgs = prepare(
            [state](const std::string& step, std::int64_t n, std::int64_t t) {
                // Step and byte counts change under one lock, so the poll cannot pair the name of
                // one download with the size of another.
                std::lock_guard lock(state->mu);
                state->step = step;
                state->n = n;
                state->t = t;
            },
            sd, map_id);
    } catch (const std::exception& e) {
        err = e.what();
        // `_prep_poll` takes an empty `err` as success, so an exception without text must still
        // leave a message here.
        if (err.empty()) err = NO_MESSAGE;
        msgs.clear();
    } catch (...) {
        err = NO_MESSAGE;
        msgs.clear();
    }
    std::lock_guard lock(state->mu);
    state->err = std::move(err);
    state->msgs = std::move(msgs);
    state->done = true;
}

}  // namespace

// One button serves both directions, and the latest snapshot decides, not the button's label. With
// no snapshot or no usable state the click counts as DISCONNECTED and connects; CONNECTING or
// RECONNECTING leads to `on_disconnect`.
void ParkourDashboard::on_connect_btn() {
    std::string state = "DISCONNECTED";
    if (auto snap = w_.snapshot(); snap && snap->is_object()) {
        auto it = snap->find("tiktok");
        if (it != snap->end() && it->is_object()) {
            const Json st = it->value("state", Json());
            if (st.is_string() && !st.get<std::string>().empty()) state = st.get<std::string>();
        }
    }
    if (state == "DISCONNECTED") {
        if (host_.on_connect) host_.on_connect(user->text().toStdString());
    } else if (host_.on_disconnect) {
        host_.on_disconnect();
    }
}

void ParkourDashboard::on_prepare() {
    // `_prep` stays set after a run ends, so its `done` flag, not the pointer, tells whether a
    // worker is still busy.
    if (_prep) {
        std::lock_guard lock(_prep->mu);
        if (!_prep->done) return;
    }
    // Both boxes are read for every map, so `terms_box` must exist and be ticked even where it is
    // not shown.
    if (!eula_box->isChecked() || !terms_box->isChecked()) {
        const pk::MapInfo& mi = pk::map_info(map_id);
        // A Dropper map has no terms box on show.
        w_.info(prepare_name(map_id),
                pk::is_dropper(map_id)
                    ? std::string("Tick the Minecraft EULA box first (needed for any Minecraft server).")
                    : "Tick both boxes first: the Minecraft EULA (needed for any Minecraft server) and the terms "
                      "for " +
                          mi.name + (mi.creator.empty() ? "" : " by " + mi.creator) + ".");
        return;
    }
    // Each attempt gets a fresh state, so no error or progress of an earlier one shows up again.
    auto state = std::make_shared<PrepState>();
    _prep = state;
    // The detached thread may outlive the page, so it captures copies and a share of the state,
    // not `this`.
    std::thread([state, prepare = prepare_fn, dir = sd, id = map_id] {
        run_guarded_thread("parkour-prepare", [&] { run_preparation(state, prepare, dir, id); });
    }).detach();
    prep_btn->setEnabled(false);
    _prep_timer->start(250);
}

// Copies the whole state under the lock, then touches widgets without it. It runs on the GUI
// thread at each timer tick until a tick sees `done`.
void ParkourDashboard::_prep_poll() {
    if (!_prep) return;
    bool done;
    std::string err, step;
    std::int64_t n, t;
    std::vector<std::string> msgs;
    {
        std::lock_guard lock(_prep->mu);
        done = _prep->done;
        err = _prep->err;
        step = _prep->step;
        n = _prep->n;
        t = _prep->t;
        msgs = _prep->msgs;
    }
    if (!done) {
        if (step.empty()) {
            widgets::set_text(prep_msg, QString::fromUtf8("Starting\u2026"));
            return;
        }
        std::string name = "\u2026";
        if (step == "java")
            name = "Java 25";
        else if (step == "paper")
            name = std::string("Paper ") + pk::MC_VERSION;
        else if (step == "map")
            name = pk::map_info(map_id).name;
        // With step "java", n = 52,400,000 and t = 200,000,000 the line ends in "52.4 of 200.0
        // MB"; with t = 0 it ends in "52.4 MB".
        std::string line = "Downloading " + name + "\u2026 " + megabytes(n);
        line += t != 0 ? " of " + megabytes(t) + " MB" : std::string(" MB");
        widgets::set_text(prep_msg, QString::fromStdString(line));
        return;
    }
    // Stopped before anything else: `_prep` keeps `done`, so another tick would report the result
    // and ask for the server start again.
    _prep_timer->stop();
    prep_btn->setEnabled(true);
    // Makes a readiness check due without the usual wait, since the folder has probably just
    // changed. A check already under way finishes first and leaves this zero alone, so a new one
    // still follows.
    _ready_at = 0.0;
    if (!err.empty()) {
        widgets::set_text(prep_msg, qs(err));
        set_button_text(prep_btn, "Try again");
        gui_log().error("%s: %s", prepare_name(map_id), err);
        return;
    }
    widgets::set_text(prep_msg, "Ready. Starting the " + server_name() + QString::fromUtf8("\u2026"));
    for (const auto& m : msgs) gui_log().info("%s: %s", prepare_name(map_id), m);
    if (host_.on_start_server) host_.on_start_server();
}

}  // namespace ostrel::qtui::parkour
