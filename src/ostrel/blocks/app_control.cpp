// The streamer's hand on the countdown (pause, restart), the test round, simulated chat votes, the
// immediate test deletion, the narrator hook and the end of a test round when TikTok connects.

#include <algorithm>
#include <nlohmann/json.hpp>

#include "ostrel/blocks/app.hpp"
#include "ostrel/blocks/app_log.hpp"
#include "ostrel/blocks/plugin_text.hpp"
#include "ostrel/util/json_access.hpp"
#include "ostrel/util/text.hpp"

namespace ostrel::blocks {

// Only the flag changes here; the countdown feels it when pause_reasons() next reports "paused".
// Asking for the state already set returns early, so the log holds real changes only.
void BlockApp::set_timer_paused(bool paused, const std::string& source) {
    if (paused == manual_pause_) return;
    manual_pause_ = paused;
    logger.warning("%s countdown %s (%s) at %.1f s", label(), paused ? "PAUSED" : "RESUMED", source,
                   round_.remaining);
}

void BlockApp::toggle_timer(const std::string& source) { set_timer_paused(!manual_pause_, source); }

// The manual pause is left alone: a round restarted while paused stays paused.
void BlockApp::restart_round() {
    round_.reset();
    logger.info("%s: round %d restarted (%d s, votes cleared)", label(), round_.round,
                static_cast<std::int64_t>(round_.duration));
}

// A manual pause is lifted so the test can run, but an open menu, an offline server or a missing
// player still holds it.
void BlockApp::start_test() {
    test_mode_ = true;
    manual_pause_ = false;
    round_.reset();
    logger.warning("%s TEST ROUND started (%d s); simulated votes only, TikTok not needed", label(),
                   static_cast<std::int64_t>(round_.duration));
}

// Outside a test this does nothing, so a running normal round keeps its votes. Otherwise the reset
// keeps simulated votes from mixing with real ones, and a pause set during the test is lifted too.
void BlockApp::end_test(const std::string& why) {
    if (!test_mode_) return;
    test_mode_ = false;
    manual_pause_ = false;
    round_.reset();
    logger.warning("%s test ended (%s): votes cleared, back to normal", label(), why);
}

std::pair<std::optional<std::string>, std::int64_t> BlockApp::simulate_votes(const std::string& text,
                                                                             std::int64_t n) {
    // The text is matched first, so an unknown name never starts a test round.
    const auto key = blocks_->match(text);
    if (!key) return {std::nullopt, 0};
    if (!test_mode_ && !tiktok_connected_) {
        start_test();
        // The clock still holds the reasons of the round loop's last tick ("TikTok not connected"
        // among them); renewing them now lets this call's votes count in the round it started.
        round_.tick(0.0, pause_reasons());
    }
    // The total must be taken after a possible start_test(), whose reset clears the votes; an
    // earlier reading of 40 followed by 10 new votes would give -30.
    const long long before = round_.votes_total;
    // A request for 0 sends one message and a request for 900 sends 500.
    const std::int64_t sent = std::clamp<std::int64_t>(n, 1, 500);
    for (std::int64_t i = 0; i < sent; ++i) on_comment("test" + std::to_string(i), "TestViewer", text);
    const std::int64_t counted = round_.votes_total - before;
    const std::string name = blocks_->name(*key);
    logger.info("TEST: %d simulated chat vote(s) for %s (%d counted)", sent, name, counted);
    return {name, counted};
}

// The text is taken by value because the coroutine may outlive the caller's string. All refusals
// come before the narrator speaks or a command is sent.
Awaitable<std::string> BlockApp::delete_now(std::string text) {
    const auto key = blocks_->match(text);
    if (!key) co_return "'" + text + "' is not a block name viewers could vote for.";
    const auto p = target_player();
    if (!mc_.online() || !p) co_return std::string("The Minecraft server and your player must be online.");
    if (!deleting_.is_null()) co_return std::string("A deletion is running; try again in a moment.");

    const std::string name = blocks_->name(*key);
    narrate(name);
    // An RconError from this call is not caught here and reaches whoever awaits the answer, unlike
    // one from the title below, which tell() swallows.
    const std::string out = co_await mc_.cmd(delete_command(*p, blocks_->blocks(*key), s_));
    // Only a reply that begins with "DELETE" is read as success; the start of any other is passed
    // on to the streamer as the reason.
    if (out.rfind("DELETE", 0) != 0) {
        co_return "Not deleted: " + first_chars(py_strip(out), 100);
    }
    const ReplyFields info(out);
    const std::int64_t found = info.whole("found");
    if (py_truthy(json_member(s_, "announce_rounds"))) co_await tell(round_announcement(*p, found, name));
    const std::string size = info.text("size", "?");
    const std::string area = info.text("area", "?");
    const std::string world = info.text("world", "None");
    logger.warning("TEST DELETE: %s, %d block(s) in the %sx%s area %s of %s", name, found, size, size, area,
                   world);
    co_return name + ": " + std::to_string(found) + " block(s) deleted in the " + size + "x" + size +
        " area around you (" + area + ", " + world + ").";
}

// A volume that is not a number, such as the text "50", becomes 80. Setting an empty function
// through set_narrator() silences the voice, as calling one would throw.
void BlockApp::narrate(const std::string& name) {
    if (!py_truthy(json_member(s_, "narrator")) || !narrate_fn_) return;
    const Json& v = json_member(s_, "narrator_volume");
    const double volume = v.is_number() && !v.is_boolean() ? v.get<double>() : 80.0;
    narrate_fn_(name, volume, gifts_.state_dir / "narrator");
}

void BlockApp::on_tiktok_status(const std::string& status) {
    App::on_tiktok_status(status);
    // The match is at the start of the status, so text after "CONNECTED" is accepted while
    // "DISCONNECTED" is not. Real chat then begins with a cleared round.
    if (status.rfind("CONNECTED", 0) == 0 && test_mode_) end_test("TikTok connected");
}

}  // namespace ostrel::blocks
