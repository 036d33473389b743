#pragma once

// The world actions' engine jobs: the Next World switch, and New World's check, pause and wrap-up.
// New World itself (WorldReset) runs on its own "new-world" thread, started here for both windows.
//
//   Future<ops::worlds::NewWorldCheck> c = services.call(ops::worlds::check());   // waited 15 s
//   auto cell = std::make_shared<ops::worlds::PauseCell>();
//   Future<bool> was = services.call(ops::worlds::pause(cell));                   // waited 10 s
//   ... the reset ...
//   services.call(ops::worlds::after_reset(true, was_paused));                    // waited 10 s

#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ostrel/bridge/job.hpp"
#include "ostrel/util/future.hpp"
#include "ostrel/world/reset_status.hpp"
#include "ostrel/world/world_reset.hpp"

namespace ostrel {
class ServerObject;
}

namespace ostrel::ops::worlds {

// "worlds.next_world": the controller's own switch when it offers one (WorldSwitcher, with
// `choose`), else the pool's next_world without a choice. The message is logged on "gui" as
// "Next World: %s", at INFO when it worked and at ERROR otherwise; the pair is the answer.
jobs::Job<std::pair<bool, std::string>> next_world(std::optional<std::string> choose = std::nullopt);

// What New World's check found: the reason it may not run now (none when it may) and the paid gift
// jobs still waiting (the saved jobs of the item and boss queues, no test or simulated ones; 0 with
// a reason).
struct NewWorldCheck {
    std::optional<std::string> reason;
    int pending = 0;
    bool operator==(const NewWorldCheck&) const = default;
};

// The check's rule from what it read: the TikTok state, the players online (none asked while the
// server is offline) and the number of waiting jobs.
NewWorldCheck check_result(std::string_view tiktok_state, const std::vector<std::string>& players,
                           std::size_t waiting_jobs);

// "worlds.check": TikTok disconnected, nobody on the server, the waiting paid jobs counted.
jobs::Job<NewWorldCheck> check();

// The `paused` value a pause replaced, shared by the pause and its undo; empty until the pause
// changed anything. Touched on the loop only.
struct PauseCell {
    std::optional<bool> was;
};

// "worlds.pause": notes the controller's `paused` in `cell`, pauses, and answers the value noted.
jobs::Job<bool> pause(std::shared_ptr<PauseCell> cell);

// "worlds.undo_pause": for a pause the window stopped waiting for. Once `pause` has ended (at
// once when it has), sets `paused` back to the value in `cell`; an empty cell changes nothing.
jobs::Job<void> undo_pause(std::shared_ptr<PauseCell> cell, Future<bool> pause);

// "worlds.after_reset": after a new world (`success`), forgets the tracked viewer mobs and bosses
// without a game command and marks the leftovers done; in every case then sets `paused` back to
// `was_paused`.
jobs::Job<void> after_reset(bool success, bool was_paused);

// "worlds.set_paused": the pause set back when after_reset did not answer.
jobs::Job<void> set_paused(bool paused);

// ---- New World's own thread ----

// What the "new-world" thread hands back, read by the window's wrap-up under `mu`: the new world,
// or the error text. `done` is set once, whatever happens on the thread.
struct NewWorldOutcome {
    std::mutex mu;
    bool done = false;
    std::optional<world::NewWorldResult> ok;
    std::string error;
};

// The reset the thread runs: (back up first, progress) -> the new world; throws with the text.
using NewWorldRun = std::function<world::NewWorldResult(
    bool backup, const std::function<void(const std::string&)>& progress)>;

// The product's reset: WorldReset over the mode's Paper server `server` with the configuration
// `cfg`, which `tune` may change first (tests shorten its pauses). Takes everything by value, so it
// never reaches back into a window. A server that is no Paper server is refused with a ResetError.
NewWorldRun paper_new_world(ServerObject* server, std::shared_ptr<const nlohmann::ordered_json> cfg,
                            std::function<void(world::WorldReset&)> tune = {});

// Starts `run(backup, ...)` on a detached "new-world" thread, its progress texts into `status`. The
// outcome is always marked done: with the new world, with the error (logged on "gui" as "New World
// failed: %s"), when no thread could start, or when the thread ended without either.
std::shared_ptr<NewWorldOutcome> start_new_world(NewWorldRun run, bool backup, world::ResetStatus status);

}  // namespace ostrel::ops::worlds
