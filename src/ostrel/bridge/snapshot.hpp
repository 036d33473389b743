#pragma once

// The engine snapshot: one ordered JSON object that describes the engine at one instant, built on
// the controller loop (it never waits, so every value belongs to the same moment) and handed to the
// window whole. The window polls it every 300 ms, at most one request in flight, and builds the
// short form ("t", "simulate", "error", "ready") itself until the controller is ready.
//
//   Future<std::shared_ptr<const Json>> f = b.call(ops::engine::snapshot());   // any thread
//   Json s = snapshot_short(b);                                         // any thread
//
// The result is the window's own: every level is a copy; nothing is shared with the engine.
// A missing configuration key the snapshot needs ("bosses" "max_total", the Parkour "gifts"
// table) fails the build; through the future the caller keeps its previous snapshot.

#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "ostrel/util/json.hpp"

namespace ostrel {

class Backend;

// The first four keys: "t" (the process's steady clock, in seconds), "simulate", "error" (text or
// null) and "ready" (the bridge is ready and has a controller); while the start-up waits for the
// mode's server folder a fifth, "waiting" (Backend::waiting); once the window reported its overlay
// web server, "overlay" (Backend::overlay): {"port": 8778, "off": null} while it serves, else
// {"port": null, "off": "<why the pages are off>"}. Any thread.
Json snapshot_short(const Backend& b);

// Why a control that needs the mode's engine cannot act, from a snapshot: the start-up's error
// ("The app could not start: ..."), what the start-up waits for (the mode's own words), else "The
// app is still starting.". Every such control of both windows answers with it, never in words of
// its own. The second form reads the bridge's short snapshot now (any thread).
std::string engine_absent_text(const std::shared_ptr<const Json>& snap);
std::string engine_absent_text(const Backend& b);

// The whole snapshot. Its ready form only on the controller loop, when the bridge is ready with a
// controller and without error; anywhere else the short form.
Json snapshot(Backend& b);

// The folder's own server is up, for a window's close question: the snapshot's word where it has
// the "mc" section, else (a failed start-up) one look of the server object; false while the
// start-up still runs. Blocks for that look.
bool own_server_up(Backend& b, const std::shared_ptr<const Json>& snap);
// close_asks_server_stop for this bridge: its mode and options, the start-up's end, own_server_up
// and whether the server object still runs a server this run launched. Blocks for that look.
bool close_asks_server_stop(Backend& b, const std::shared_ptr<const Json>& snap);

// The "pool" section from the world pool's parts: a copy of `summary` with "worlds" (each entry of
// state's "worlds", copied; {} when it has none), "last_switch_s" (null before the first switch),
// "stats" (copied: a list inside is a list of its own), "ready_target" (pc's, read as the pool reads it)
// and "confirm" (pc's taken as a boolean; true when absent) written over it.
Json pool_section(const Json& summary, const Json& state, std::optional<double> last_switch_s,
                  const Json& stats, const Json& pc);

// The key of the "gifts" table the Parkour save-gift cache is computed for: it changes whenever an
// entry's key or value changes.
std::string gifts_key(const Json& gifts);

}  // namespace ostrel
