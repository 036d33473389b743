// The victory: the plugin plays its celebration in the game by itself; the program adds the
// streamer's own victory sound and the note for the overlays, holds gift delivery while it plays,
// keeps the plugin's celebration settings current and offers a test of the whole show.

#include <nlohmann/json.hpp>

#include "ostrel/parkour/app.hpp"
#include "ostrel/parkour/setup.hpp"
#include "ostrel/server/minecraft.hpp"
#include "ostrel/sound/sounds.hpp"
#include "ostrel/util/json_access.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/util/text.hpp"

namespace ostrel::parkour {

namespace {

// How long the program itself counts a celebration as playing when the plugin does not say.
constexpr double CELEBRATION_S = 15.0;

}  // namespace

Awaitable<void> ParkourApp::victory() {
    _celebrate_until = App::clock().monotonic() + CELEBRATION_S;
    // The ring only: the plugin shows its own celebration in the game.
    note("ALL " + std::to_string(levels) + " LEVELS COMPLETED!", "gold");
    if (victory_wanted().first) play_victory_sound();
    co_return;
}

void ParkourApp::play_victory_sound() {
    const auto board = sounds::board();
    if (!board) return;
    if (board->entry(VICTORY_SOUND).is_null()) return;
    board->play_for(VICTORY_SOUND);
}

bool ParkourApp::celebrating() const {
    const auto it = state.find("celebrating");
    if (it != state.end() && it->second == "1") return true;
    const bool plugin_says_no = it != state.end() && it->second == "0";
    return App::clock().monotonic() < _celebrate_until && run.completed && !plugin_says_no;
}

std::pair<bool, long long> ParkourApp::victory_wanted() const {
    const Json& section = pk();
    const bool on =
        !section.is_object() || !section.contains("victory_enabled") || py_truthy(section["victory_enabled"]);
    return {on, whole_setting("victory_volume", 100)};
}

Awaitable<void> ParkourApp::push_victory() {
    const std::pair<bool, long long> want = victory_wanted();
    const std::string answer = co_await mc().cmd(cmd::victory(want.first, want.second));
    // Not confirmed: the connection loop sends it again on its next pass.
    if (!reply::victory_ok(answer)) co_return;
    _victory_sent = want;
    logger().info("Victory celebration: %s, volume %d %%", want.first ? "ON" : "OFF (plain title)",
                  want.second);
}

Awaitable<std::string> ParkourApp::test_celebration() {
    const std::optional<std::string> player = target_player();
    if (!mc().online()) co_return "The Parkour server is not running.";
    if (!player) co_return "No player online: join localhost in Minecraft first.";
    // The test plays with the settings as they are now.
    if (_victory_sent != victory_wanted()) co_await push_victory();
    const std::string answer = co_await mc().cmd(cmd::celebrate_test(*player));
    if (reply::celebrate_ok(answer)) {
        play_victory_sound();
        logger().info("TEST: victory celebration playing (the run is not changed)");
        co_return "";
    }
    if (reply::busy(answer)) co_return "The celebration is already playing.";
    if (reply::too_old(answer))
        co_return "The Parkour plugin is too old for the celebration: restart the Parkour server.";
    co_return "Could not start it (" + py_strip(answer) + ").";
}

}  // namespace ostrel::parkour
