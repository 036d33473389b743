// What every gift's effect shows: the notes ring, a line on the streamer's screen, and the punch
// bar at the top of the screen.

#include <nlohmann/json.hpp>

#include "ostrel/parkour/app.hpp"
#include "ostrel/parkour/setup.hpp"
#include "ostrel/server/minecraft.hpp"
#include "ostrel/util/json_access.hpp"
#include "ostrel/util/log.hpp"

namespace ostrel::parkour {

void ParkourApp::note(std::string text, std::string color) {
    notes_.push_back(Note{++note_id_, std::move(text), std::move(color), App::clock().wall()});
    while (notes_.size() > NOTES) notes_.pop_front();
}

Awaitable<void> ParkourApp::notify(std::string text, std::string color) {
    note(text, color);
    const std::optional<std::string> player = mc().player();
    if (!player) co_return;
    const std::string answer = co_await mc().cmd(cmd::note(*player, color, text));
    if (reply::note_ok(answer)) co_return;
    co_await mc().cmd(cmd::actionbar(*player, text, color));
}

std::string ParkourApp::level_text(long long change) {
    const unsigned long long n = change < 0 ? 0ULL - static_cast<unsigned long long>(change) : change;
    return std::string(change > 0 ? "+" : "-") + std::to_string(n) + " LEVEL" + (n == 1 ? "" : "S");
}

bool ParkourApp::punch_bar_wanted() const {
    const Json& section = pk();
    if (section.is_object() && section.contains("punch_bar")) return py_truthy(section["punch_bar"]);
    return map_id.rfind("dropper", 0) == 0;
}

Awaitable<void> ParkourApp::sync_punch_bar(bool force) {
    // Counted before anything is sent: a failed exchange still counts as a call.
    ++_punch_bar_n;
    const BarState want{punch_bar_wanted(), run.punches_off, mc().player().value_or("")};
    if (!force && _punch_bar_sent == want && _punch_bar_n % 10 != 0) co_return;
    const auto& [wanted, off, player] = want;
    const auto log_change = [&, &wanted = wanted, &off = off] {
        if (_punch_bar_sent != want && wanted)
            logger().info("Top of the screen: PUNCHES %s", off ? "OFF" : "ON");
    };
    const std::string answer = co_await mc().cmd(cmd::punchbar(!wanted ? "hide" : off ? "off" : "on"));
    if (reply::punchbar_ok(answer)) {
        if (_punch_vanilla) {
            co_await mc().cmd(cmd::bossbar_remove());
            _punch_vanilla = false;
        }
        log_change();
        _punch_bar_sent = want;
        co_return;
    }
    // A plugin that cannot draw the bar: the game's own boss bar.
    if (!wanted) {
        if (_punch_bar_sent) co_await mc().cmd(cmd::bossbar_remove());
        _punch_bar_sent = want;
        co_return;
    }
    if (reply::bossbar_missing(co_await mc().cmd(cmd::bossbar_probe())))
        co_await mc().cmd(cmd::bossbar_add(off));
    for (const std::string& line : cmd::bossbar_set(off)) co_await mc().cmd(line);
    log_change();
    _punch_bar_sent = want;
}

}  // namespace ostrel::parkour
