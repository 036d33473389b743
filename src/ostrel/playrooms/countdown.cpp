// The Playrooms controller's SAVE ME countdown and the streamer's two run actions.

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "ostrel/link/game_link.hpp"
#include "ostrel/playrooms/app.hpp"
#include "ostrel/util/json_access.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/util/pyvalue.hpp"

namespace ostrel::playrooms {

using link::GameLinkError;
using link::GameLinkTimeout;

namespace {

const char* test_prefix(bool test) { return test ? "TEST " : ""; }

// The mod's reason for a refusal; an acknowledgement without one says so.
std::string reason_of(const Json& ack) {
    const Json& msg = json_member(ack, "msg");
    if (msg.is_null()) return "no reason given";
    return py::str(to_py(msg));
}

// Sets the event when it leaves, also when the wait it guards ends with an error.
struct SetOnExit {
    Event& event;
    ~SetOnExit() { event.set(); }
};

}  // namespace

bool PlayroomsApp::request_reset(const std::string& viewer, const std::string& gift, bool test) {
    if (reset) {
        logger().info("RESET by %s (%s%s) ignored: a SAVE ME countdown is already running (%.0f s left)",
                      viewer, test_prefix(test), gift, reset->remaining);
        return false;
    }
    if (!game_ready()) {
        logger().warning("RESET by %s (%s%s) ignored: no Playrooms Velmora run is being played", viewer,
                         test_prefix(test), gift);
        return false;
    }
    const double seconds = number_setting("reset_seconds", 60.0);
    reset = Reset{viewer, gift, test, seconds, seconds};
    ++reset_serial_;
    logger().warning("RESET by %s (%s%s): %d s to SAVE ME, or the run starts over", viewer, test_prefix(test),
                     gift, static_cast<long long>(std::trunc(seconds)));
    note("SAVE ME!", "red");
    return true;
}

Awaitable<void> PlayroomsApp::request_save(std::string viewer, std::string gift, bool test) {
    // The restart of this very countdown is on the wire: its answer decides whether there is
    // anything left to save (at most the command's own 6 s).
    if (reset && !firing_->is_set() && firing_serial_ == reset_serial_)
        co_await firing_->wait_for(clock_, 7.0);
    if (!reset) {
        logger().info("SAVE RESET by %s (%s%s): no reset is pending, nothing happens", viewer,
                      test_prefix(test), gift);
        co_return;
    }
    logger().warning("SAVED by %s (%s%s) with %.0f s left: the reset from %s is cancelled", viewer,
                     test_prefix(test), gift, reset->remaining, reset->viewer);
    reset.reset();
    note("SAVED!", "green");
}

std::optional<std::string> PlayroomsApp::counting() const {
    if (!reset) return "none";
    if (paused_) return "paused";
    if (live_ && !tiktok_connected_ && !reset->test) return "TikTok disconnected";
    return std::nullopt;
}

Awaitable<void> PlayroomsApp::reset_loop() {
    double last = clock_.monotonic();
    while (!stop_.is_set()) {
        co_await clock_.sleep(0.25);
        const double now = clock_.monotonic();
        const double dt = now - last;
        last = now;
        try {
            co_await tick_reset(dt);
            reset_errors_.reset();
        } catch (const GameLinkError&) {
            // The next tick decides again; a link that dropped cancels the countdown.
        } catch (const GameLinkTimeout&) {
        } catch (const std::exception& e) {
            if (is_cancellation(e)) throw;
            if (reset_errors_.due(e.what(), clock_.monotonic()))
                logger().error("SAVE ME countdown: %s", std::string(e.what()));
        }
    }
}

Awaitable<void> PlayroomsApp::tick_reset(double dt) {
    if (!reset) co_return;
    // The run check comes first: leaving the run cancels even a countdown on hold.
    if (!game_ready()) {
        logger().warning("SAVE ME countdown (RESET by %s) cancelled: the run is no longer being played",
                         reset->viewer);
        reset.reset();
        note("RESET CANCELLED", "white");
        co_return;
    }
    if (counting()) co_return;
    reset->remaining = std::max(0.0, reset->remaining - dt);
    if (reset->remaining > 0) co_return;

    // The restart keeps its id while its outcome is unknown: a lost answer must not restart the
    // run twice. A refusal applied nothing; the next attempt is a new command.
    const std::uint64_t serial = reset_serial_;
    const std::string viewer = reset->viewer;
    if (!reset_cid_ || reset_cid_serial_ != serial) {
        reset_cid_ = link->new_id();
        reset_cid_serial_ = serial;
    }
    Json ack;
    {
        firing_->clear();
        firing_serial_ = serial;
        SetOnExit done{*firing_};
        std::string name = "reset_run";
        ack = co_await link->command(std::move(name), link::Fields{}, 6.0, *reset_cid_);
    }
    reset_cid_.reset();
    if (const Outcome got = link::read_ack(ack); !got.is(Outcome::Kind::delivered)) {
        // A refusal the mod repeats at every try, and the last of the unclear acks, end the
        // countdown with the mod's words; a wait tries again.
        if (const auto ends = reset_tries_.ends(serial, got)) {
            logger().error("RESET (by %s) could not be done: %s; the countdown ends", viewer, *ends);
            if (reset && reset_serial_ == serial) reset.reset();
            co_return;
        }
        logger().warning("RESET could not start (%s); trying again", reason_of(ack));
        co_return;
    }
    // Only the countdown that ran out ends: one started while the answer was on its way stays.
    if (reset && reset_serial_ == serial) reset.reset();
    logger().warning("RESET done (by %s, nobody saved): Playrooms Velmora starts over", viewer);
    note("RESET!", "red");
}

void PlayroomsApp::cancel_reset() {
    if (!reset) return;
    logger().warning("The pending reset (by %s) was cancelled by the streamer", reset->viewer);
    reset.reset();
}

Awaitable<std::string> PlayroomsApp::launch_game() {
    if (link->connected()) {
        if (json_member(link->state(), "phase") == "menu") {
            auto_start = false;
            spawn(_auto_start(), "auto_start");
            co_return "";
        }
        co_return "Playrooms is already running and connected.";
    }
    // The mod's silent update, a fresh status read and the link opener: off the loop.
    PlayroomsGame* g = &game_ref;
    std::string why = co_await run_blocking([g] { return g->launch(); });
    if (why.empty()) auto_start = true;
    co_return why;
}

Awaitable<std::string> PlayroomsApp::start_run(bool fresh) {
    if (!link->connected())
        co_return "Playrooms is not running (or the mod is not connected yet). Click Launch game first.";
    const bool monsters = flag_setting("monsters", true);
    link::Fields fields{{"mode", monsters ? "monsters" : "cozy"}, {"fresh", fresh}};
    std::string name = "start_run";
    const Json ack = co_await link->command(std::move(name), std::move(fields));
    if (json_member(ack, "ok") != true) co_return "The game refused: " + reason_of(ack);
    reset.reset();
    logger().warning("%s Playrooms Velmora run in Slot 3 (%s)", fresh ? "NEW" : "Continuing the",
                     monsters ? "monsters on, they can't end the run" : "Cozy: no monsters");
    co_return "";
}

}  // namespace ostrel::playrooms
