// The Chunk Replacement page's refresh from the snapshot's "blocks" entry: the Round card, the
// pause button, the test pill, the last round, the pause-menu line, the prepared worlds and the
// Black Hole notice. The notice tells the streamer to switch to a prepared world "below", so the
// prepared worlds card shows exactly while the notice does (the page keeps it hidden otherwise).

#include <QLabel>
#include <QPushButton>
#include <nlohmann/json.hpp>

#include "ostrel/qtui/blocks/round_text.hpp"
#include "ostrel/qtui/kit/base/qs.hpp"
#include "ostrel/qtui/kit/widgets/card.hpp"
#include "ostrel/qtui/kit/widgets/helpers.hpp"
#include "ostrel/qtui/kit/widgets/pill.hpp"
#include "ostrel/qtui/replace/replace_page.hpp"
#include "ostrel/qtui/replace/replace_text.hpp"
#include "ostrel/util/json_access.hpp"
#include "ostrel/util/pyvalue.hpp"

namespace ostrel::qtui::replace {

using blocks::fmt_time;
using blocks::plain;
using widgets::set_shown;
using widgets::set_text;

namespace {

double number_or_0(const Json& v) { return v.is_number() ? v.get<double>() : 0.0; }

// The last round's line; empty when there is no last round (the line keeps its text then).
std::string last_round_line(const Json& last) {
    if (!last.is_object() || last.empty()) return {};
    const std::string head = "Last round (" + plain(json_member(last, "round")) + "): ";
    if (!py_truthy(json_member(last, "key"))) return head + "no valid votes, nothing replaced.";
    // A winner that could not be placed replaced nothing: its failure stands in the result's place.
    if (const std::string failed = blocks::failed_round(last, "placed"); !failed.empty())
        return head + failed;
    const Json& size_v = json_member(last, "size");
    const std::string size = py_truthy(size_v) ? plain(size_v) : std::string("16");
    std::string line = head + plain(json_member(last, "name")) + " won with " +
                       plain(json_member(last, "votes")) + " of " + plain(json_member(last, "total")) +
                       " votes \u00b7 " + plain(json_member(last, "found")) + " blocks replaced in the " +
                       size + "\u00d7" + size + " area";
    if (const double ms = number_or_0(json_member(last, "ms")); ms != 0)
        line += " \u00b7 " + py::format("%.1f", {py::Value(ms / 1000.0)}) + " s";
    return line;
}

}  // namespace

void ReplacePage::refresh(const Json& snap) {
    const Json& b = json_member(snap, "blocks");
    if (!b.is_object() || b.empty()) return;
    const bool paused = py_truthy(need(b, "paused"));
    const double remaining = number_or_0(json_member(b, "remaining"));
    if (paused)
        state_pill->set("Paused", "warn");
    else
        state_pill->set(qs(fmt_time(remaining) + " s"), "ok");

    std::string line = state_line(b);
    if (const Json& where = json_member(b, "where"); where.is_object() && where.contains("cx")) {
        const Json& env = json_member(where, "env");
        line += " You're in chunk " + plain(where.at("cx")) + ", " + plain(need(where, "cz")) + " (" +
                (env.is_null() ? std::string() : plain(env)) + ").";
    }
    if (json_member(b, "plugin_ok") == Json(false)) {
        // The engine's own words where it gives them: they name what brings the plugin.
        const Json& said = json_member(json_member(json_member(snap, "plugin"), "refused"), "replace");
        line += said.is_string() ? " " + said.get<std::string>() + "."
                                 : std::string(
                                       " The server's Felnor plugin is too old: restart the Minecraft "
                                       "server once (Velmora updates it then).");
    }
    set_text(round_lbl, qs(line));

    const bool manual = py_truthy(json_member(b, "manual"));
    const QString pause_text =
        manual ? QStringLiteral("Resume countdown") : QStringLiteral("Pause countdown");
    if (pause_btn->text() != pause_text) pause_btn->setText(pause_text);
    if (py_truthy(json_member(b, "test_mode")))
        test_pill->set(manual ? "Test round: paused" : "Test round running", "warn");
    else
        test_pill->set("Off", "muted");

    const Json& last_v = json_member(b, "last");
    if (const std::string last = last_round_line(last_v); !last.empty()) {
        set_text(last_lbl, qs(last));
        const std::string failed = blocks::failed_round_tip(last_v, "placed");
        const QString tip = failed.empty()
                                ? QString()
                                : qs("Last round (" + plain(json_member(last_v, "round")) + "): " + failed);
        if (last_lbl->toolTip() != tip) last_lbl->setToolTip(tip);
    }

    if (py_truthy(json_member(b, "auto_menu")))
        set_text(menu_lbl, py_truthy(json_member(b, "menu_open")) ? "Minecraft menu: open, countdown paused"
                           : menu_watchable                       ? "Watching for the Minecraft pause menu (ESC)."
                                                                  : NO_MENU_WATCH);
    else
        set_text(menu_lbl, "Automatic pause on ESC is off: use the shortcut or the button.");

    if (const Json& w = json_member(b, "worlds"); !w.is_null()) _show_worlds(w);

    const Json& bh = json_member(b, "black_hole");
    const bool notice = bh.is_object() && !bh.empty();
    if (notice) {
        const bool running = json_member(bh, "state") == Json("running");
        consumed_pill->set(running ? QString::fromUtf8("Consuming\u2026") : QStringLiteral("Consumed"),
                           "warn");
        set_text(
            consumed_lbl,
            running
                ? QStringLiteral("A Black Hole is swallowing this world right now. Watch it; when it has "
                                 "finished, switch to one of your prepared worlds below.")
                : QStringLiteral("A Black Hole destroyed this world: it can't be played any more (you're a "
                                 "spectator there). Click \"Switch to this world\" below; Chunk Replacement "
                                 "starts again in the new world, and the consumed world is removed and "
                                 "replaced by a fresh one in the background."));
    }
    set_shown(consumed_box, notice);
    set_shown(worlds_card, notice);
}

}  // namespace ostrel::qtui::replace
