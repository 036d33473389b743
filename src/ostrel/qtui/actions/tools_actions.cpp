#include "ostrel/qtui/actions/tools_actions.hpp"

#include <QDesktopServices>
#include <QString>
#include <QUrl>
#include <chrono>
#include <future>
#include <nlohmann/json.hpp>

#include "ostrel/bridge/backend.hpp"
#include "ostrel/bridge/snap_view.hpp"
#include "ostrel/ops/sim.hpp"
#include "ostrel/overlay/web_state.hpp"
#include "ostrel/qtui/account/account_dialog.hpp"
#include "ostrel/qtui/entry/updater.hpp"
#include "ostrel/qtui/gameplay/gameplay_page.hpp"
#include "ostrel/qtui/kit/base/guard.hpp"
#include "ostrel/qtui/kit/base/gui_log.hpp"
#include "ostrel/qtui/pages/overlay_port.hpp"
#include "ostrel/qtui/setup/setup_window.hpp"
#include "ostrel/qtui/shell/main_window.hpp"
#include "ostrel/updater/updater.hpp"
#include "ostrel/util/paths.hpp"

namespace ostrel::qtui::actions {

std::string overlay_section(const std::string& mode) {
    if (mode == "horror" || mode == "playrooms") return mode;
    if (mode == "parkour" || mode == "dropper") return "parkour";
    return {};
}

pages::OverlayPort overlay_port(const Json& cfg, const std::string& section) {
    const pages::OverlayPort p = pages::read_overlay_port(cfg, section);
    if (!p.port)
        gui_log().error(
            "'%s.web_port' must be a whole number from 1 to 65535 (it is %d): the overlay pages are off",
            section, p.refused);
    else if (p.not_a_number)
        gui_log().warning("The %s section's web_port is not a whole number; the overlay uses port %d",
                          section, *p.port);
    return p;
}

ToolsActions::ToolsActions(MainWindow& w, Hooks hooks) : w_(w), hooks_(std::move(hooks)) {
    if (!hooks_.make_overlay)
        hooks_.make_overlay = [](overlay::StateProvider state, int port,
                                 std::optional<std::filesystem::path> catalog_dir) {
            return overlay::make_overlay_server(std::move(state), port, std::move(catalog_dir));
        };
    if (!hooks_.web_state) hooks_.web_state = overlay::web_state;
    if (!hooks_.updater) hooks_.updater = app_updater();
}

// A stop that fails is logged: nothing may leave a destructor.
ToolsActions::~ToolsActions() {
    guarded("overlay web server stop", [this] { stop_overlay_web(); });
}

// Overlay -----------------------------------------------------------------------------------------

overlay::StateProvider ToolsActions::overlay_state() const {
    // The box hands out the snapshot published last, whole and never changed afterwards, so a
    // request thread reads either the old or the new one. The server does not wait for its request
    // threads when it stops: each holds the box, so one still answering after the window went
    // reads the last snapshot, not freed memory.
    return [box = w_.snapshot_box(), section = overlay_section(w_.mode), web_state = hooks_.web_state] {
        const std::shared_ptr<const Json> snap = box->get();
        const Json* summary = nullptr;
        if (snap && snap->is_object()) {
            const auto it = snap->find(section);
            // A null entry is no summary, as a missing one.
            if (it != snap->end() && !it->is_null()) summary = &*it;
        }
        return web_state(summary);
    };
}

void ToolsActions::_start_overlay_web() {
    const std::string section = overlay_section(w_.mode);
    if (section.empty()) return;
    // What serves, or why nothing does, goes to the bridge: the dashboards' links show that report.
    const pages::OverlayPort p = overlay_port(*w_.config(), section);
    if (!p.port) {
        w_.b.set_overlay({std::nullopt, pages::overlay_off_text(p, section)});
        return;
    }
    std::optional<std::filesystem::path> catalog;
    if (const std::filesystem::path dir = w_.catalog_dir(); !dir.empty()) catalog = dir;
    overlay_web = hooks_.make_overlay(overlay_state(), *p.port, std::move(catalog));
    if (!overlay_web) return;
    if (overlay_web->start())
        w_.b.set_overlay({*p.port, {}});
    else
        w_.b.set_overlay({std::nullopt, pages::overlay_failed_text(*p.port, overlay_web->start_failure())});
}

void ToolsActions::stop_overlay_web() {
    if (overlay_web) overlay_web->stop();
}

// Account and setup -------------------------------------------------------------------------------

void ToolsActions::open_account() {
    // A dialog closed earlier is only hidden: the new one follows its download, and it goes.
    AccountDialog* previous = account_dialog && !account_dialog->isVisible() ? account_dialog.data() : nullptr;
    account_dialog = qtui::open_account(&w_, w_, hooks_.updater, previous);
}

void ToolsActions::open_setup() {
    // A guide that is installing stays: it shows its progress, and a second guide would only be
    // refused its own install.
    if (setup_win && setup_win->job) {
        setup_win->show();
        setup_win->raise();
        setup_win->activateWindow();
        return;
    }
    Backend& b = w_.b;
    const auto cfg = b.config();
    SetupOptions o;
    o.from_app = true;
    // The guide writes the file itself; the running configuration learns the name through the
    // engine, waited for at most 10 s so a busy loop cannot hold the window up for long.
    o.name_saved = [&b](const std::string& name) {
        try {
            auto done = b.set_username(name);
            if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
                gui_log().warning("TikTok name saved, but not active yet: no answer within 10 s");
                return;
            }
            done.get();
        } catch (const std::exception& e) {
            gui_log().warning("TikTok name saved, but not active yet: %s", std::string(e.what()));
        }
    };
    // An earlier guide's install record is shared with its worker, so replacing it is safe.
    setup_win = std::make_unique<SetupWindow>(cfg ? *cfg : Json::object(), std::move(o));
    setup_win->setWindowModality(Qt::ApplicationModal);
    setup_win->show();
}

// Folders -----------------------------------------------------------------------------------------

void ToolsActions::_open_folder(const std::filesystem::path& p) {
    std::error_code ec;
    std::filesystem::create_directories(p, ec);
    const QString where = QString::fromStdString(p.string());
    if (ec || !std::filesystem::is_directory(p, ec)) {
        w_.error("Open folder", "Could not make the folder " + p.string() + (ec ? ": " + ec.message() : ""));
        return;
    }
    // Without a desktop's file opener the press would do nothing: the folder's place is shown instead.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(where)))
        w_.info("Open folder", "No program to show folders was found. The folder is:\n\n" + p.string());
}

void ToolsActions::open_backups() { _open_folder(ROOT() / "backups"); }

void ToolsActions::open_logs() { _open_folder(ROOT() / "logs"); }

// Simulated LIVE ----------------------------------------------------------------------------------

bool ToolsActions::sim_here(const char* what) {
    // The controller makes the simulated LIVE; until it runs (or after a failed start) a press would
    // reach nobody, so it is told and logged instead of lost.
    if (w_.controller_info()) return true;
    gui_log().info("[sim] %s not done: %s", std::string(what), engine_absent_text(w_.snapshot()));
    return engine_here(w_, false, what);
}

void ToolsActions::sim_toggle_live() {
    if (!sim_here("Go LIVE")) return;
    // Made before the controller is reported; none only without --simulate, where there is no card.
    Backend::SimLive* sim = w_.sim();
    if (!sim) return;
    sim->toggle_live();
    gui_log().info("[sim] streamer is %s", std::string(sim->live() ? "LIVE" : "offline"));
}

bool ToolsActions::sim_goes(SimPress press) {
    // Without an open connection (or, for End LIVE, a LIVE that is on) the click would vanish
    // without a trace.
    const std::string what(sim_press_name(press));
    if (!sim_here(what.c_str())) return false;
    Backend::SimLive* sim = w_.sim();
    const auto no = sim_refusal(press, w_.snapshot(), sim && sim->live(), "Connect on the Dashboard");
    if (!no) return true;
    gui_log().info("%s", no->log);
    w_.info("Simulated TikTok", no->message);
    return false;
}

void ToolsActions::sim_drop() {
    if (sim_goes(SimPress::drop)) w_.post(ops::sim::drop());
}

void ToolsActions::sim_end_live() {
    if (sim_goes(SimPress::end_live)) w_.post(ops::sim::end_live());
}

void ToolsActions::sim_send_comment(const std::string& text) {
    if (!sim_goes(SimPress::comment)) return;
    const int n = ++_sim_n;
    w_.post(ops::sim::comment(1000 + n, "SimViewer" + std::to_string(n), text));
}

void ToolsActions::sim_flood() {
    if (sim_goes(SimPress::flood)) w_.post(ops::sim::flood());
}

void ToolsActions::sim_send_gift(const std::string& name) {
    if (!sim_goes(SimPress::gift)) return;
    const int n = ++_sim_n;
    w_.post(ops::sim::gift(2000 + n, "SimGifter" + std::to_string(n), name, 900000 + n));
}

void ToolsActions::bind(gameplay::GameplayActions& a) {
    a.sim_toggle_live = [this] { sim_toggle_live(); };
    a.sim_drop = [this] { sim_drop(); };
    a.sim_end_live = [this] { sim_end_live(); };
    a.sim_flood = [this] { sim_flood(); };
    a.sim_send_comment = [this](const std::string& text) { sim_send_comment(text); };
    a.sim_send_gift = [this](const std::string& name) { sim_send_gift(name); };
}

}  // namespace ostrel::qtui::actions
