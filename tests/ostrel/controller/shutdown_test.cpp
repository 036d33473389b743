// Shut-down: the night-vision "off" commands, the saved queues and this run's mobs.

#include <nlohmann/json.hpp>
#include <vector>

#include "survival2_fixture.hpp"

namespace ostrel::testing {
namespace {

using log::Level;

// The tests compare whole vectors with this one, so the order counts too: the plain "off" first,
// then "end off".
const std::vector<std::string> NIGHT_VISION_OFF{"ttbright Streamer off", "ttbright Streamer end off"};

// Keeps the order the commands were sent in; rfind() with position 0 can match only at the start
// of the string. Repeats stay in, so a command sent twice fails the comparison.
std::vector<std::string> bright_commands(const std::vector<std::string>& all) {
    std::vector<std::string> out;
    for (const auto& c : all) {
        if (c.rfind("ttbright ", 0) == 0) out.push_back(c);
    }
    return out;
}

TEST_F(Survival2Test, NightVisionOffGoesOutOnlyWhenASwitchIsOnAndAPlayerIsThere) {
    struct Case {
        const char* gameplay;
        bool player;
        std::vector<std::string> sent;
    };
    // Either switch alone brings out both commands, not just one of them. The last row has both
    // switches on, so only the missing player can explain the silence.
    const Case cases[] = {
        {R"({"mining_brightness": false, "bright_end": false})", true, {}},
        {R"({"mining_brightness": true, "bright_end": false})", true, NIGHT_VISION_OFF},
        {R"({"mining_brightness": false, "bright_end": true})", true, NIGHT_VISION_OFF},
        {R"({"mining_brightness": true, "bright_end": true})", true, NIGHT_VISION_OFF},
        {R"({"mining_brightness": true, "bright_end": true})", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gameplay);
        cfg["gameplay"] = Json::parse(c.gameplay);
        // The loop does not put the player back, so the row without one has to stay last.
        if (!c.player) server.world().remove_player(PLAYER);
        App& a = connected_app();
        // Drops what connecting and the previous row may have sent; from here the list holds the
        // shut-down's commands.
        server.clear_commands();
        run(a.shutdown(false));
        EXPECT_EQ(bright_commands(server.commands()), c.sent);
    }
}

TEST_F(Survival2Test, ShutdownEndsTheLoopsSavesTheQueueAndRemovesOnlyThisRunsMobs) {
    // Both switches on: the loops send "on", so every "off" comes from the shut-down.
    cfg["gameplay"] = Json::parse(R"({"mining_brightness": true, "bright_end": true})");
    App& a = connected_app();
    // These two mobs are the 2 in the log line checked below; with the cow the world holds three
    // before the shut-down and one after.
    ASSERT_TRUE(run(a.mobs().spawn_regular("zombie", PLAYER)));
    ASSERT_TRUE(run(a.mobs().spawn_regular("pig", PLAYER)));
    start_app();
    started = false;     // shut down here, not by the fixture
    a.set_paused(true);  // the job loop leaves the queue alone
    server.world().with([](MockWorldState& w) {
        w.add_entity("minecraft:cow", {3, 64, 3},
                     {"ttlive", "ttlive_0000", "ttlive_0000_1"});  // an earlier run's
    });
    a.on_gift(gift("GG", 6064, "anna"));
    a.gifts().give_jobs.back().attempts = 5;  // changed after the last save: only shut-down writes it

    run(a.shutdown());

    std::vector<std::string> off;
    for (const auto& c : bright_commands(server.commands())) {
        // The size test keeps size() - 4 from wrapping round on a short string, which would make
        // compare() throw.
        if (c.size() > 4 && c.compare(c.size() - 4, 4, " off") == 0) off.push_back(c);
    }
    EXPECT_EQ(off, NIGHT_VISION_OFF);
    EXPECT_EQ(a.tasks().size(), 7u);
    for (const auto& t : a.tasks()) EXPECT_TRUE(t.done());
    EXPECT_TRUE(logged(Level::INFO, "Removed 2 viewer-spawned mob(s) on exit"));
    const auto left = server.world().entities();
    // An ASSERT, so that left[0] is not read from an empty vector.
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].type, "minecraft:cow");
    const Json saved = parse_json(read_text(root() / "state" / "pending_jobs.json"));
    ASSERT_EQ(saved["give"].size(), 1u);
    EXPECT_EQ(saved["give"][0]["attempts"], 5);
    EXPECT_TRUE(cap.messages(Level::ERROR).empty()) << ::testing::PrintToString(cap.messages(Level::ERROR));
}

TEST_F(Survival2Test, ShutdownThatRemovesNothingStillSaysSoAndKeepingTheMobsSaysNothing) {
    App& a = connected_app();
    run(a.shutdown());
    EXPECT_TRUE(logged(Level::INFO, "Removed 0 viewer-spawned mob(s) on exit"));

    // The first app has just logged "Removed 0 ... on exit"; left in the capture, that line would
    // fail the search below, which matches "on exit" with any count.
    cap.clear();
    App& b = connected_app();
    ASSERT_TRUE(run(b.mobs().spawn_regular("zombie", PLAYER)));
    run(b.shutdown(false));
    EXPECT_EQ(server.world().entities().size(), 1u);
    for (const auto& m : cap.messages(Level::INFO)) EXPECT_EQ(m.find("on exit"), std::string::npos) << m;
}

TEST_F(Survival2Test, ShutdownWhileOfflineSendsNothingAndStillSavesTheQueue) {
    cfg["gameplay"] = Json::parse(R"({"mining_brightness": true, "bright_end": true})");
    App& a = connected_app();
    a.on_gift(gift("GG", 6064, "anna"));
    a.gifts().give_jobs.back().attempts = 3;
    server.set_online(false);
    // The failed attempt tells the gateway it is offline before the shut-down begins. It comes
    // before the connections are counted, so the comparison below sees only new attempts.
    ASSERT_FALSE(run(mc->try_connect()));
    const int connections = server.connections();
    server.clear_commands();

    run(a.shutdown());
    EXPECT_TRUE(server.commands().empty());
    EXPECT_EQ(server.connections(), connections);  // not even tried
    EXPECT_FALSE(logged(Level::INFO, "Removed 0 viewer-spawned mob(s) on exit"));
    const Json saved = parse_json(read_text(root() / "state" / "pending_jobs.json"));
    EXPECT_EQ(saved["give"][0]["attempts"], 3);
}

TEST_F(Survival2Test, LostConnectionOnTheFirstOffCommandSkipsTheSecondAndTheRestStillRuns) {
    // One switch is enough to make both commands due, so trying the second as well would show in
    // the connection count.
    cfg["gameplay"] = Json::parse(R"({"mining_brightness": true})");
    App& a = connected_app();
    a.on_gift(gift("GG", 6064, "anna"));
    a.gifts().give_jobs.back().attempts = 2;
    server.set_online(false);  // the gateway learns it from the first command
    const int connections = server.connections();

    run(a.shutdown());
    // One command's connection attempts (its own and the client's one reconnect), not two commands'.
    EXPECT_LE(server.connections() - connections, 2);
    EXPECT_FALSE(mc->online());
    EXPECT_EQ(parse_json(read_text(root() / "state" / "pending_jobs.json"))["give"][0]["attempts"], 2);
    // With a connection, shutdown() reports even 0 removed mobs; once it is lost, no such line may
    // appear.
    for (const auto& m : cap.messages(Level::INFO)) EXPECT_EQ(m.find("on exit"), std::string::npos) << m;
}

}  // namespace
}  // namespace ostrel::testing
