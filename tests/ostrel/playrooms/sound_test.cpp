// The gift sounds of the Playrooms operations through the real sound board and its engine over
// the engine's manual audio device: a play is one voice in the engine, nothing is pulled.

#include <gmock/gmock.h>

#include "../sound/sound_fixtures.hpp"
#include "app_fixture.hpp"
#include "ostrel/sound/device.hpp"
#include "ostrel/sound/sounds.hpp"

namespace ostrel::testing {
namespace {

using playrooms::PlayroomsApp;

TEST_F(PlayroomsAppTest, EachOperationPlaysItsGiftsSoundAtItsOwnMoment) {
    auto backend = std::make_shared<sounds::ManualAudioBackend>();
    auto board = sounds::install(cfg, state_dir(), backend);
    const auto clip = root() / "picked" / "s.wav";
    std::filesystem::create_directories(clip.parent_path());
    write_wav(clip, 8000, 1, 5.0);  // long enough to stay one voice for the whole test
    for (const char* key : {"rose", "lion", "heart", "galaxy"}) board->assign(key, clip);
    auto voices = [&] {
        auto engine = board->engine();
        return engine ? engine->playing() : 0;
    };

    PlayroomsApp& a = started_app();
    a.on_tiktok_status("CONNECTED");
    FakeMod& m = playing();
    int refusals = 1;
    m.rule("add_balls", [&](const Json&) {
        if (refusals-- > 0) return FakeMod::Answer{.ok = false, .msg = "pits full"};
        return FakeMod::Answer{.data = Json{{"remaining", 1}}};
    });
    const struct Row {
        const char* gift;
        int voices_after;  // in all since the start
    } rows[] = {
        {"Rose", 1},    // refused once (no sound), then applied: one play
        {"Lion", 2},    // nothing left to remove: the sound plays all the same
        {"Heart", 3},   // starts the countdown: its sound
        {"Heart", 3},   // a countdown runs already: no sound
        {"Galaxy", 4},  // SAVE: its sound first
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.gift);
        a.on_gift(gift(row.gift, 1, "bob"));
        if (std::string(row.gift) == "Rose") {
            until([&] { return a.gifts().give_jobs.front().attempts == 1; });
            EXPECT_EQ(voices(), 0);
            advance(0.5);
        }
        until([&] { return a.gifts().give_jobs.empty(); });
        until([&] { return voices() >= row.voices_after; });
        settle(0.05);
        EXPECT_EQ(voices(), row.voices_after);
    }
    board->engine()->stop_all();
}

}  // namespace
}  // namespace ostrel::testing
