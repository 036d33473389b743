#pragma once

// What the window drives of a mode controller beyond App, as two small interfaces a controller
// class implements besides deriving from App: the block modes' countdown and settings
// (Block Destruction's BlockApp, Chunk Replacement's ReplaceApp) and the parkour run (ParkourApp,
// for 100-Dedur Uzuvode and the Dropper). The bridge learns once, when the controller is made,
// whether it offers the parkour operations; the ops reach these through a dynamic_cast of the
// bridge's App. Every operation runs on the controller loop.
//
//   class ParkourApp : public App, public ParkourControl { ... };
//   if (auto* pk = dynamic_cast<ParkourControl*>(b.app())) co_return co_await pk->new_run();

#include <string>

#include "ostrel/util/async.hpp"

namespace ostrel {

class BlockControl {
public:
    virtual ~BlockControl() = default;
    // Flips the round countdown's manual pause; the log line names `source` ("button", "shortcut").
    virtual void toggle_timer(const std::string& source) = 0;
    // The current round again from its full length, its votes dropped.
    virtual void restart_round() = 0;
    // Takes the mode's settings from the running configuration again.
    virtual void apply_settings() = 0;
};

// The answers are texts for the streamer: empty when it worked, else the reason.
class ParkourControl {
public:
    virtual ~ParkourControl() = default;
    virtual Awaitable<std::string> new_run() = 0;
    // Clamped to the map's levels by the controller.
    virtual Awaitable<std::string> set_level(int level) = 0;
    virtual Awaitable<std::string> unstuck(std::string source) = 0;
    virtual Awaitable<void> push_safety() = 0;
    virtual Awaitable<void> push_victory() = 0;
    virtual Awaitable<std::string> test_celebration() = 0;
    // Drops a pending SAVE ME countdown; nothing without one. Waits while the countdown's own end
    // is on its way to the game, so the countdown ends one way only.
    virtual Awaitable<void> cancel_reset() = 0;
};

}  // namespace ostrel
