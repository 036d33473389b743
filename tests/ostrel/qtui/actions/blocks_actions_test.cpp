// The block modes' actions: the look-up, the hand-overs by name, the Lucky Block test's answers
// and the countdown window.

#include "ostrel/qtui/actions/blocks_actions.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <functional>

#include "blocks_parkour_fixture.hpp"
#include "ostrel/server/rcon.hpp"

namespace ostrel::testing {
namespace {

using qtui::actions::BlocksActions;

// Drives the block actions against scripted window services, so no server or engine runs and a
// time-out costs no real time. A test sets the controller mode, the snapshot and the job's answer,
// calls an action and then pumps Qt's events where an answer may come through the queue. It reads
// the outcome from three records: the job names handed over, the dialogs shown and the strings
// passed to the done callback. Table rows get services of their own; elsewhere the fixture's are
// shared, and their records add up until a test clears them.
constexpr const char* ONLINE = R"({"ready":true,"mc":{"online":true,"player":"Streamer"}})";
// Compared as a whole string with the action's answer, so the two texts must stay identical. Four
// causes end in it below: a controller without a block mode, an offline server, a null player and
// a job that returns nullopt.
constexpr const char* NO_PLAYER = "No player online: join the Minecraft server first.";

class BlocksActionsTest : public ModeActionsTest {
protected:
    BlocksActions bd{s, host};
};

TEST_F(BlocksActionsTest, LuckyBlockTestAnswers) {
    using Script = std::function<void(FakeWindowServices&)>;
    struct Case {
        const char* name;
        // nullopt leaves the services without a controller; an empty string is a controller in
        // Survival, which is not a block mode.
        std::optional<std::string> mode;
        const char* snap;
        Script script;  // null: the job is held and times out
        std::string want;
        // Whether the job may be handed over at all. Rows with false still script an answer, so a
        // wrong hand-over would show up both in the answer and in the list of called jobs.
        bool sent;
    };
    const std::string long_reply(200, 'x');
    const std::string accented = std::string(100, 'a') + "\u00e9";  // 80 code points are all 'a'
    const auto reply = [](std::optional<std::string> r) -> Script {
        return [r](FakeWindowServices& f) { f.answer<std::optional<std::string>>("blocks.lucky_test", r); };
    };
    // Without a controller the snapshot gives the reason: waiting is shown as it is, error gets a
    // prefix, and neither means still starting, even when a player is listed. With a block
    // controller, the server's text for the states other and refused replaces NO_PLAYER, and a
    // player name counts for nothing while online is false. A reply succeeds by how it begins; an
    // unexpected one is quoted up to 80 characters, so 200 x's come back as 80. An empty reply is
    // still a reply, unlike nullopt.
    const std::vector<Case> cases = {
        {"no controller", std::nullopt, ONLINE, reply("LUCKY outcome ok"), "The app is still starting.",
         false},
        {"waiting for the server folder", std::nullopt,
         R"({"ready":false,"waiting":"Start the server once to prepare the Block Destruction world."})",
         reply("LUCKY outcome ok"), "Start the server once to prepare the Block Destruction world.", false},
        {"failed start", std::nullopt, R"({"ready":false,"error":"No Java found"})",
         reply("LUCKY outcome ok"), "The app could not start: No Java found", false},
        {"survival controller", "", ONLINE, reply("LUCKY outcome ok"), NO_PLAYER, false},
        {"server offline", "blocks", R"({"mc":{"online":false,"player":"Streamer"}})", reply("x"), NO_PLAYER,
         false},
        // Joining would put the streamer on a server this program does not play on.
        {"another program's server on the port", "blocks",
         R"({"mc":{"online":false,"player":null,"server":{"state":"other","text":"Port 25565 is taken by x.","port":25565}}})",
         reply("x"), "Port 25565 is taken by x.", false},
        {"a server refusing the password", "replace",
         R"({"mc":{"online":false,"player":null,"server":{"state":"refused","text":"It refuses the password."}}})",
         reply("x"), "It refuses the password.", false},
        {"nobody in the world", "replace", R"({"mc":{"online":true,"player":null}})", reply("x"), NO_PLAYER,
         false},
        {"success", "blocks", ONLINE, reply("LUCKY outcome ok"), "", true},
        {"success in Chunk Replacement", "replace", ONLINE, reply("LUCKY outcome tnt for Streamer"), "",
         true},
        {"other reply", "blocks", ONLINE, reply("nope"), "The plugin did not answer as expected: nope", true},
        {"long reply", "blocks", ONLINE, reply(long_reply),
         "The plugin did not answer as expected: " + std::string(80, 'x'), true},
        {"characters, not bytes", "blocks", ONLINE, reply(accented),
         "The plugin did not answer as expected: " + std::string(80, 'a'), true},
        {"empty reply", "blocks", ONLINE, reply(""), "The plugin did not answer as expected: ", true},
        {"player gone when the job ran", "blocks", ONLINE, reply(std::nullopt), NO_PLAYER, true},
        {"RCON failure", "blocks", ONLINE,
         [](FakeWindowServices& f) {
             f.fail<std::optional<std::string>>("blocks.lucky_test",
                                                std::make_exception_ptr(RconError("Connection refused")));
         },
         "No answer from the server (Connection refused).", true},
        {"no answer", "blocks", ONLINE, nullptr, "No answer from the server (no answer within 10 s).", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeWindowServices f;
        if (c.mode) f.controller = qtui::ControllerInfo{*c.mode, false};
        f.snap = std::make_shared<const Json>(Json::parse(c.snap));
        if (c.script)
            c.script(f);
        else
            f.hold("blocks.lucky_test");
        BlocksActions a(f, host);
        std::vector<std::string> got;
        a.bd_lucky_test("tnt", [&got](const std::string& why) { got.push_back(why); });
        pump();
        if (!c.script) {
            EXPECT_TRUE(got.empty()) << "nothing before the time-out";
            // Exactly one timer of 10000 ms is expected, matching the 10 s in the message; firing
            // it by hand replaces the wait.
            ASSERT_EQ(f.scheduler_fake().calls.size(), 1u);
            EXPECT_EQ(f.scheduler_fake().calls[0].ms, 10000);
            f.scheduler_fake().fire_all();
        }
        EXPECT_EQ(got, std::vector<std::string>{c.want});
        EXPECT_EQ(f.called,
                  c.sent ? std::vector<std::string>{"blocks.lucky_test"} : std::vector<std::string>{});
        EXPECT_TRUE(f.shown.empty()) << "the test answers only through done";
    }
}

TEST_F(BlocksActionsTest, ASecondLuckyTestWhileTheFirstRunsIsBusyAtOnce) {
    report("blocks");
    set_snap(ONLINE);
    // Held, so the first job keeps its key busy until complete is called below.
    s.hold("blocks.lucky_test");
    std::vector<std::string> first, second;
    bd.bd_lucky_test("tnt", [&first](const std::string& why) { first.push_back(why); });
    bd.bd_lucky_test("zombies", [&second](const std::string& why) { second.push_back(why); });
    // No pump before this check: the refusal has to arrive inside the call itself, and the zombies
    // request must not reach the services.
    EXPECT_EQ(second, std::vector<std::string>{"Still busy with the last test\u2026"});
    EXPECT_EQ(s.called, std::vector<std::string>{"blocks.lucky_test"});
    s.complete<std::optional<std::string>>("blocks.lucky_test", std::optional<std::string>("LUCKY outcome"));
    pump();
    EXPECT_EQ(first, std::vector<std::string>{""});
    // The key is free again.
    s.answer<std::optional<std::string>>("blocks.lucky_test", std::optional<std::string>("LUCKY outcome"));
    bd.bd_lucky_test("tnt", [&second](const std::string& why) { second.push_back(why); });
    pump();
    EXPECT_EQ(second.back(), "");
}

TEST_F(BlocksActionsTest, ControlsPostTheirOpsOnlyToABlockController) {
    for (const char* name : {"blocks.toggle_timer", "blocks.restart_round", "blocks.apply_settings"})
        s.answer<void>(name);
    // Three kinds of entry for a settings change to walk over: a window that can restyle, one that
    // cannot, and a null pointer, which must be passed by without a crash.
    overlays.emplace_back("countdown", new RestylingStreamWindow(owner, Qt::Window));
    overlays.emplace_back("saveme", new RecordingStreamWindow(owner, Qt::Window));
    overlays.emplace_back("gone", nullptr);
    auto* countdown = window<RestylingStreamWindow>("countdown");

    // Before the controller exists, in Survival and in the parkour and horror modes: nothing is
    // posted, and the settings still restyle the windows that can. Without a controller the
    // buttons say why (the start-up waits for the server folder here); the shortcut shows nothing.
    set_snap(R"({"ready":false,"waiting":"Start the server once to prepare the Block Destruction world."})");
    for (const std::optional<std::string>& mode :
         {std::optional<std::string>(), std::optional<std::string>(""),
          std::optional<std::string>("horror")}) {
        report(mode);
        bd.bd_toggle_pause();
        bd.bd_toggle_pause("shortcut");
        bd.bd_restart_round();
        bd.bd_settings_changed();
    }
    EXPECT_TRUE(s.called.empty());
    // One restyle for each of the three modes, though nothing was posted; the two block modes
    // below bring it to 5.
    EXPECT_EQ(countdown->restyles, 3);
    // Two dialogs from the whole loop: both come from the pass without a controller. Survival and
    // horror have one, so their presses are ignored silently, even with the waiting text still in
    // the snapshot.
    EXPECT_EQ(s.shown,
              (std::vector<std::string>{
                  "info|Pause countdown|Start the server once to prepare the Block Destruction world.",
                  "info|Restart round|Start the server once to prepare the Block Destruction world."}));
    s.shown.clear();

    for (const char* mode : {"blocks", "replace"}) {
        SCOPED_TRACE(mode);
        s.called.clear();
        report(mode);
        bd.bd_toggle_pause();
        bd.bd_toggle_pause("shortcut");
        bd.bd_restart_round();
        bd.bd_settings_changed();
        EXPECT_EQ(s.called, (std::vector<std::string>{"blocks.toggle_timer", "blocks.toggle_timer",
                                                      "blocks.restart_round", "blocks.apply_settings"}));
    }
    EXPECT_EQ(countdown->restyles, 5);
    EXPECT_TRUE(s.shown.empty());
}

TEST_F(BlocksActionsTest, CountdownOpensOneWindowWithTheBlocksSummary) {
    set_snap(R"({"parkour":{"level":3},"blocks":{"remaining":42.5,"paused":false}})");
    bd.bd_countdown();
    auto* first = window<RestylingStreamWindow>("countdown");
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isVisible());
    set_snap(R"({"blocks":{"remaining":12.0,"paused":true}})");
    bd.bd_countdown();
    EXPECT_FALSE(first->isVisible()) << "the control that opened it closes it";
    bd.bd_countdown();
    // Hiding keeps the window in overlays, so reopening reuses it and the factory is not asked
    // again.
    EXPECT_EQ(factory.made["countdown"], 1);
    ASSERT_EQ(overlays.size(), 1u);
    auto* w = window<RestylingStreamWindow>("countdown");
    ASSERT_TRUE(w);
    // Three presses but two states: the press that hid the window passed nothing on, and 12.0
    // arrived with the reopening.
    EXPECT_EQ(w->states, (std::vector<Json>{Json::parse(R"({"remaining":42.5,"paused":false})"),
                                            Json::parse(R"({"remaining":12.0,"paused":true})")}));
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->isWindow());
    // Without a blocks summary (before the controller exists) the window gets an empty one.
    set_snap(R"({"ready":false})");
    // Hidden directly, so that the next press opens the window rather than closing it.
    w->hide();
    bd.bd_countdown();
    EXPECT_EQ(w->states.back(), Json::object());
    EXPECT_TRUE(w->isVisible());
}

TEST_F(BlocksActionsTest, AFactoryWithoutCountdownWindowsOpensNothing) {
    auto none = qtui::shell::no_stream_windows();
    BlocksActions a(s, {overlays, *none, owner});
    a.bd_countdown();
    // A factory that makes no window must leave no null entry behind in overlays.
    EXPECT_TRUE(overlays.empty());
}

}  // namespace
}  // namespace ostrel::testing
