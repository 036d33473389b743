// The simulated TikTok panel of the Tk control window: the streamer plays TikTok's part (LIVE or
// not, a dropped connection, the end of the LIVE, comments, a burst, gifts) through the simulated
// LIVE, on the ops the Qt window's card uses.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ostrel/bridge/backend.hpp"
#include "ostrel/bridge/sim_press.hpp"
#include "ostrel/bridge/snapshot.hpp"
#include "ostrel/gifts/settings.hpp"
#include "ostrel/ops/sim.hpp"
#include "ostrel/tk/control_window.hpp"
#include "ostrel/tk/gui_log.hpp"

namespace ostrel::tk {

void MainWindow::_build_sim(const std::string& outer) {
    const std::string f = tk.child(outer, "sim");
    tk.call({"ttk::labelframe", f, "-text", "Simulated TikTok (testing only)"});
    tk.call({"pack", f, "-fill", "x", "-padx", 8, "-pady", 4});
    auto place = [&](const std::string& w, int row, int column, bool tall) {
        if (tall)
            tk.call({"grid", w, "-row", row, "-column", column, "-padx", 4, "-pady", 3});
        else
            tk.call({"grid", w, "-row", row, "-column", column, "-padx", 4});
    };
    auto button = [&](std::string_view stem, const char* text, void (MainWindow::*fn)()) {
        const std::string w = tk.child(f, stem);
        tk.call(
            {"ttk::button", w, "-text", text, "-command", tk.command([this, fn] { (this->*fn)(); }, stem)});
        return w;
    };
    sim_live_btn = button("live", "Go LIVE", &MainWindow::sim_toggle_live);
    // As wide as its longer caption ("End sim LIVE (offline)"): the switch moves no control beside it.
    tk.call({sim_live_btn, "configure", "-width", -24});
    place(sim_live_btn, 0, 0, true);
    place(button("drop", "Drop connection", &MainWindow::sim_drop), 0, 1, false);
    place(button("end", "End LIVE", &MainWindow::sim_end_live), 0, 2, false);
    place(button("flood", "100 comments", &MainWindow::sim_flood), 0, 3, false);

    sim_comment = "::ostrel_sim_comment";
    tk.set_var(sim_comment, "zombie");
    const std::string entry = tk.child(f, "comment");
    tk.call({"ttk::entry", entry, "-width", 18, "-textvariable", sim_comment});
    place(entry, 1, 0, true);
    place(button("send", "Send comment", &MainWindow::sim_send_comment), 1, 1, false);

    const std::vector<std::string> gifts = gift_settings::gift_keys(*cfg);
    sim_gift = "::ostrel_sim_gift";
    tk.set_var(sim_gift, gifts.empty() ? std::string("Rose") : gifts.front());
    sim_gift_box = tk.child(f, "gift");
    tk.call({"ttk::combobox", sim_gift_box, "-width", 14, "-textvariable", sim_gift, "-values",
             Arg::list(gifts)});
    place(sim_gift_box, 1, 2, false);
    place(button("sendgift", "Send gift", &MainWindow::sim_send_gift), 1, 3, false);
    _sim_n = 0;
}

void MainWindow::_sim_gifts(const Json& gifts) {
    // The gift entry keeps what is chosen or typed; only the offers follow the saved section.
    if (!sim_gift_box.empty())
        tk.call({sim_gift_box, "configure", "-values",
                 Arg::list(gift_settings::gift_keys(Json{{"gifts", gifts}}))});
}

bool MainWindow::sim_here(const char* what) {
    // The controller makes the simulated LIVE; until it runs (or after a failed start) a press would
    // reach nobody, so it is told and logged instead of lost.
    if (b.has_controller()) return true;
    gui_log().info("[sim] %s not done: %s", std::string(what), engine_absent_text(b));
    return engine_here(what, false);
}

void MainWindow::sim_toggle_live() {
    if (!sim_here("Go LIVE")) return;
    // Made before the controller is reported; none only without a simulated LIVE (no panel then).
    Backend::SimLive* sim = b.sim();
    if (!sim) return;
    sim->toggle_live();
    gui_log().info("[sim] streamer is %s", std::string(sim->live() ? "LIVE" : "offline"));
}

bool MainWindow::sim_goes(SimPress press) {
    // Without an open connection (or, for End LIVE, a LIVE that is on) the press would vanish
    // without a trace: told, as the Qt window tells it.
    const std::string what(sim_press_name(press));
    if (!sim_here(what.c_str())) return false;
    Backend::SimLive* sim = b.sim();
    const auto no = sim_refusal(press, snap_, sim && sim->live(), "Connect");
    if (!no) return true;
    gui_log().info("%s", no->log);
    message_box(&tk, Box{root, "Simulated TikTok", no->message, "info"});
    return false;
}

void MainWindow::sim_drop() {
    if (sim_goes(SimPress::drop)) b.post(ops::sim::drop());
}

void MainWindow::sim_end_live() {
    if (sim_goes(SimPress::end_live)) b.post(ops::sim::end_live());
}

void MainWindow::sim_send_comment() {
    if (!sim_goes(SimPress::comment)) return;
    const int n = ++*_sim_n;
    b.post(ops::sim::comment(1000 + n, "SimViewer" + std::to_string(n), tk.get_var(sim_comment)));
}

void MainWindow::sim_flood() {
    if (sim_goes(SimPress::flood)) b.post(ops::sim::flood());
}

void MainWindow::sim_send_gift() {
    if (!sim_goes(SimPress::gift)) return;
    const int n = ++*_sim_n;
    b.post(ops::sim::gift(2000 + n, "SimGifter" + std::to_string(n), tk.get_var(sim_gift), 900000 + n));
}

}  // namespace ostrel::tk
