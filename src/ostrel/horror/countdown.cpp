// The SAVE ME countdown: a RESET gift starts it, a SAVE gift cancels it, and only its end tells
// the game to send the streamer back ("reset_level1"). At most one runs at a time.

#include <algorithm>
#include <nlohmann/json.hpp>
#include <utility>

#include "ostrel/horror/app.hpp"
#include "ostrel/horror/horror_log.hpp"
#include "ostrel/util/json_access.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/util/pyvalue.hpp"

namespace ostrel::horror {

namespace {

const char* test_prefix(bool test) { return test ? "TEST " : ""; }

// Sets the event and forgets the reset on its way when the send ends, however it ends.
struct InflightEnd {
    std::optional<std::int64_t>& serial;
    std::shared_ptr<Event> done;
    ~InflightEnd() {
        serial.reset();
        done->set();
    }
};

}  // namespace

Awaitable<bool> HorrorApp::request_reset(std::string viewer, std::string gift, bool test) {
    if (reset_) {
        logger.info("RESET by %s (%s%s) ignored: a SAVE ME countdown is already running (%.0f s left)",
                    viewer, test_prefix(test), gift, reset_->remaining);
        co_return false;
    }
    const double secs = std::max(0.0, setting_number("reset_seconds", 60.0));
    Reset r;
    r.viewer = viewer;
    r.gift = gift;
    r.test = test;
    r.total = secs;
    r.remaining = secs;
    r.started = App::clock().wall();
    set_reset(std::move(r));
    logger.warning("RESET by %s (%s%s): %d s to SAVE ME, or back to level 1", viewer, test_prefix(test), gift,
                   static_cast<std::int64_t>(secs));
    note("SAVE ME!", "red");
    save_run_logged();
    co_return true;
}

Awaitable<void> HorrorApp::request_save(std::string viewer, std::string gift, bool test) {
    // A reset on its way to the game decides first: carried out, there is nothing left to save.
    if (inflight_serial_ && reset_ && *inflight_serial_ == reset_serial_) {
        auto done = inflight_done_;
        co_await done->wait();
    }
    if (!reset_) {
        logger.info("SAVE RESET by %s (%s%s): no reset is pending, nothing happens", viewer,
                    test_prefix(test), gift);
        co_return;
    }
    logger.warning("SAVED by %s (%s%s) with %.0f s left: the reset from %s is cancelled", viewer,
                   test_prefix(test), gift, reset_->remaining, reset_->viewer);
    set_reset(std::nullopt);
    save_run_logged();
    note("SAVED!", "green");
}

std::optional<std::string> HorrorApp::counting() const {
    if (!reset_) return "none";
    if (paused_) return "paused";
    if (!game_ready()) return "game not in a run";
    if (live_ && !tiktok_connected_ && !reset_->test) return "TikTok disconnected";
    return std::nullopt;
}

Awaitable<void> HorrorApp::tick_reset(double dt) {
    if (!reset_) co_return;
    if (py_truthy(json_member(bridge().state(), "completed"))) {
        set_reset(std::nullopt);
        save_run_logged();
        co_return;
    }
    if (counting()) co_return;
    Reset& r = *reset_;
    r.remaining = std::max(0.0, r.remaining - dt);
    if (r.remaining > 0.0) co_return;
    if (inflight_serial_) co_return;  // this countdown's reset is already on its way

    const Reset sent = r;
    const std::int64_t serial = reset_serial_;
    // The id stays while the outcome is unknown, so a game that applied it is not reset twice.
    if (!reset_id_ || reset_id_->serial != serial) reset_id_ = ResetSend{serial, bridge().new_id()};
    const std::int64_t id = reset_id_->id;
    inflight_serial_ = serial;
    inflight_done_ = std::make_shared<Event>();
    InflightEnd end{inflight_serial_, inflight_done_};

    // Built before the co_await: GCC 12 cannot take a braced list inside one.
    link::Fields fields{{"viewer", sent.viewer}, {"gift", sent.gift}, {"test", sent.test}};
    const Json ack = co_await bridge().command("reset_level1", std::move(fields), 4.0, id);
    if (const Outcome got = link::read_ack(ack); !got.is(Outcome::Kind::delivered)) {
        // Nothing was applied: the next try goes out under a new id.
        if (reset_id_ && reset_id_->serial == serial) reset_id_.reset();
        // A refusal the game repeats at every try, and the last of the unclear acks, end the
        // countdown with the game's words; a wait tries again.
        if (const auto ends = reset_tries_.ends(static_cast<std::uint64_t>(serial), got)) {
            logger.error("RESET (by %s) could not be done: %s; the countdown ends", sent.viewer, *ends);
            if (reset_ && reset_serial_ == serial) {
                set_reset(std::nullopt);
                save_run_logged();
            }
            co_return;
        }
        if (reset_refusal_logged_ != serial) {
            reset_refusal_logged_ = serial;
            const Json& msg = json_member(ack, "msg");
            logger.warning("RESET refused by the game (%s); trying again",
                           msg.is_null() || msg == "" ? std::string("no reason given")
                           : msg.is_string()          ? msg.get<std::string>()
                                                      : py::str(to_py(msg)));
        }
        co_return;
    }
    if (reset_id_ && reset_id_->serial == serial) reset_id_.reset();
    // A countdown started after this one was cancelled is not ended by this answer.
    if (reset_ && reset_serial_ == serial) {
        set_reset(std::nullopt);
        save_run_logged();
    }
    if (json_member(ack, "msg") == "level 0") {
        logger.warning("RESET done (by %s, nobody saved): negative levels cleared, now level 0", sent.viewer);
        note("RESET! LEVEL 0", "green");
    } else {
        logger.warning("RESET done (by %s, nobody saved): back to level 1", sent.viewer);
        note("RESET! LEVEL 1", "red");
    }
}

void HorrorApp::cancel_reset() {
    if (!reset_) return;
    logger.warning("The pending reset (by %s) was cancelled by the streamer", reset_->viewer);
    set_reset(std::nullopt);
    save_run_logged();
}

}  // namespace ostrel::horror
