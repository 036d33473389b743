// The map choice: a click on another map asks the window's map switch (which restarts the program),
// the page of a map the streamer downloads by hand, and every map's progress line read from the
// run files.

#include <QLabel>
#include <QSignalBlocker>
#include <algorithm>
#include <nlohmann/json.hpp>

#include "ostrel/parkour/maps.hpp"
#include "ostrel/parkour/setup.hpp"
#include "ostrel/qtui/bridge/window_services.hpp"
#include "ostrel/qtui/kit/base/qs.hpp"
#include "ostrel/qtui/kit/widgets/helpers.hpp"
#include "ostrel/qtui/kit/widgets/segmented.hpp"
#include "ostrel/qtui/parkour/dashboard.hpp"
#include "ostrel/util/pyvalue.hpp"
#include "ostrel/util/read.hpp"

namespace ostrel::qtui::parkour {

namespace fs = std::filesystem;
namespace pk = ostrel::parkour;

namespace {

// The run file's level text: "all 100 levels done", "Level <n>" or "no run yet" (a missing,
// unreadable, corrupt or non-object file included).
std::string run_text(const fs::path& file) {
    Json run;
    try {
        // Read on the window's thread: only a regular file of a state file's size.
        run = parse_json(read_file(file, TEXT_FILE_MB));
    } catch (...) {
        return "no run yet";
    }
    if (!run.is_object()) return "no run yet";
    const Json completed = run.value("completed", Json());
    if (completed.is_boolean() && completed.get<bool>()) return "all 100 levels done";
    const Json level = run.value("level", Json());
    if (level.is_null()) return "no run yet";
    const bool zero =
        (level.is_number() && level.get<double>() == 0.0) || (level.is_boolean() && !level.get<bool>());
    if (zero) return "no run yet";
    return "Level " + py::str(to_py(level));
}

}  // namespace

void ParkourDashboard::_map_clicked(int i) {
    if (i < 0 || i >= static_cast<int>(order.size())) return;
    const std::string target = order[static_cast<std::size_t>(i)];
    if (target == map_id) return;
    if (host_.pk_switch_map && host_.pk_switch_map(target)) return;
    // Refused or declined: the highlight goes back without a second `changed`.
    const QSignalBlocker block(map_seg);
    const auto at = std::find(order.begin(), order.end(), map_id);
    map_seg->select(at == order.end() ? 0 : static_cast<int>(at - order.begin()));
}

void ParkourDashboard::open_map_page() {
    const pk::MapInfo& mi = pk::map_info(map_id);
    if (host_.open_url && !mi.page.empty()) host_.open_url(qs(mi.page));
    widgets::set_text(prep_msg, "Press Download on the " + (mi.site.empty() ? QString("map's") : qs(mi.site)) +
                                    " page, then click Prepare Parkour.");
}

void ParkourDashboard::_map_line() {
    fs::path dir = w_.state_dir();
    QStringList parts;
    for (const auto& id : order) {
        const pk::MapInfo& mi = pk::map_info(id);
        QString name = qs(mi.name);
        name.replace("Parkour Paradise ", "PP");
        if (!pk::map_installed(sd, id)) {
            parts << name + ": not " + (dropper ? "prepared" : "downloaded") + " yet";
            continue;
        }
        const std::string file = id == pk::DEFAULT ? "parkour_run.json" : "parkour_run_" + id + ".json";
        parts << name + ": " + qs(run_text(dir / file));
    }
    const QString every = order.size() == 2 ? QString("both") : "all " + QString::number(order.size());
    widgets::set_text(
        map_info, "Each map keeps its own progress and world; gifts, sounds and settings are the same for " +
                      every + ". " + parts.join(QString::fromUtf8(" \u00b7 ")));
}

}  // namespace ostrel::qtui::parkour
