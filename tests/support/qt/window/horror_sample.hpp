#pragma once

// A started horror-mode snapshot for the pages' tests, the gallery and the benchmarks: TikTok live
// as "anna", the game linked and playing level 12 ("Docks"), two gifts waiting, a SAVE ME
// countdown by bob; and three latest gifts. Header-only.

#include <nlohmann/json.hpp>
#include <vector>

#include "ostrel/bridge/gift_entry.hpp"
#include "ostrel/util/json.hpp"

namespace ostrel::testing {

inline Json horror_live_snapshot() {
    return Json::parse(R"({
      "ready": true, "error": "",
      "tiktok": {"state": "CONNECTED", "username": "anna", "detail": ""},
      "mc": {"online": true, "player": "", "server_running": true},
      "paused": false, "block": null,
      "queue": {"give": 2, "boss": 0},
      "gift_stats": {"jobs_done": 5},
      "horror": {"connected": true, "phase": "playing", "level": 12, "levels": 100, "level_name": "Docks",
                 "best": 14, "completed": false, "falls": 3, "deaths": 1, "survival_s": 41.5,
                 "game_version": "1.4", "game_running": true,
                 "game_exe": "/home/anna/Games/Murkfall/Murkfall.exe", "port": 8790, "link_error": "",
                 "reset": {"remaining": 23.4, "total": 60.0, "viewer": "bob", "gift": "Rose", "test": false,
                           "hold": null},
                 "notes": [], "settings": {}, "save_gift": null, "save_gift_name": ""}
    })");
}

inline std::vector<GiftEntry> horror_latest_gifts() {
    return {GiftEntry{"ana", "Rose", "gift", 103.0, "Waiting", 3},
            GiftEntry{"TEST", "Galaxy", "test", 102.0, "Delivered", 1},
            GiftEntry{"carl", "Finger Heart", "unmapped", 101.0, "Not assigned", 1}};
}

}  // namespace ostrel::testing
