// The SAVE ME countdown: a RESET gift starts it, a SAVE RESET gift or the streamer ends it, and
// when it runs out the streamer goes back to level 1. It stands still while it cannot matter and
// lives in the run file, so a restart resumes it.

#include <algorithm>
#include <nlohmann/json.hpp>

#include "ostrel/parkour/app.hpp"
#include "ostrel/parkour/setup.hpp"
#include "ostrel/server/minecraft.hpp"
#include "ostrel/util/json_access.hpp"
#include "ostrel/util/log.hpp"

namespace ostrel::parkour {

namespace {

constexpr double DEFAULT_RESET_SECONDS = 60.0;

const char* test_prefix(bool test) { return test ? "TEST " : ""; }

}  // namespace

double ParkourApp::reset_seconds() const { return number_setting("reset_seconds", DEFAULT_RESET_SECONDS); }

bool ParkourApp::request_reset(const std::string& viewer, const std::string& gift, bool test) {
    if (reset) {
        logger().info(
            "RESET by %s (%s%s) ignored: a SAVE ME countdown is already running (%.0f s left, RESET by %s)",
            viewer, test_prefix(test), gift, reset->remaining, reset->viewer);
        return false;
    }
    const double secs = reset_seconds();
    reset = Reset{viewer, gift, test, secs, secs, App::clock().wall()};
    ++reset_serial_;
    logger().warning("RESET by %s (%s%s): %d s to SAVE ME, or back to level 1", viewer, test_prefix(test),
                     gift, secs);
    note("SAVE ME!", "red");
    save_run();
    return true;
}

Awaitable<void> ParkourApp::return_settled() {
    while (returning_) {
        const std::shared_ptr<Event> flight = returning_;
        co_await flight->wait();
    }
}

Awaitable<void> ParkourApp::request_save(std::string viewer, std::string gift, bool test) {
    co_await return_settled();
    if (!reset) {
        logger().info("SAVE RESET by %s (%s%s): no reset is pending, nothing happens", viewer,
                      test_prefix(test), gift);
        co_return;
    }
    logger().warning("SAVED by %s (%s%s) with %.0f s left: the reset from %s is cancelled, still LEVEL %d",
                     viewer, test_prefix(test), gift, reset->remaining, reset->viewer, run.level);
    reset.reset();
    save_run();
    co_await notify("SAVED!", "green");
}

std::optional<std::string> ParkourApp::counting() const {
    if (!reset) return "none";
    if (paused()) return "paused";
    if (!mc().online() || !target_player()) return "no player";
    if (live() && !tiktok_connected() && !reset->test) return "TikTok disconnected";
    return std::nullopt;
}

Awaitable<void> ParkourApp::tick_reset(double dt) {
    if (!reset) co_return;
    if (run.completed) {
        // A finished run is never sent back.
        reset.reset();
        save_run();
        co_return;
    }
    if (counting()) co_return;
    reset->remaining = std::max(0.0, reset->remaining - dt);
    if (reset->remaining > 0.0) co_return;

    const std::uint64_t serial = reset_serial_;
    const std::string player = *target_player();
    // A SAVE RESET or a cancel meanwhile waits for this answer: the countdown ends one way only.
    auto flight = std::make_shared<Event>();
    returning_ = flight;
    std::string answer;
    try {
        answer = co_await mc().cmd(cmd::go_to(player, 1));
    } catch (...) {
        returning_.reset();
        flight->set();
        throw;
    }
    returning_.reset();
    flight->set();  // the waiters go on only after this step has ended the countdown
    // Ended meanwhile another way: not twice.
    if (!reset || reset_serial_ != serial) co_return;
    if (!reply::goto_ok(answer)) {
        // A refusal the plugin repeats at every try, and the last of the unclear replies, end the
        // countdown with the server's words; a wait (the player offline, dead) tries again at the
        // next counting tick.
        if (const auto ends = reset_tries_.ends(serial, minecraft::read_reply(answer, {}))) {
            logger().error("RESET (by %s) could not be done: %s; the countdown ends", reset->viewer, *ends);
            reset.reset();
            save_run();
        }
        co_return;
    }
    const long long was = run.level;
    run.level = 1;
    run.completed = false;
    logger().warning("RESET done (by %s, nobody saved): level %d -> 1", reset->viewer, was);
    reset.reset();
    save_run();
    co_await notify("RESET! LEVEL 1", "red");
}

Awaitable<void> ParkourApp::cancel_reset() {
    co_await return_settled();
    if (!reset) co_return;
    logger().warning("The pending reset (by %s) was cancelled by the streamer", reset->viewer);
    reset.reset();
    save_run();
}

}  // namespace ostrel::parkour
