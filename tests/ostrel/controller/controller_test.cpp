// The controller's entries, rounds, follows, tests, status and upkeep loops, and the live limits.

#include <nlohmann/json.hpp>

#include "app_fixture.hpp"
#include "ostrel/config/limits.hpp"
#include "ostrel/config/setup_advice.hpp"
#include "ostrel/server/server_ports.hpp"

namespace ostrel::testing {
namespace {

using log::Level;

class ControllerTest : public AppTest {
protected:
    // Three viewers vote in round 0 of the app's counter; the round is then processed.
    void vote_and_process(App& a, const std::vector<std::pair<std::string, std::string>>& votes) {
        // The votes fall 0.21, 0.22, 0.23 s and so on after the counter's start, well inside round
        // 0 with the shipped window of 1 s.
        const double t = a.votes().start() + 0.2;
        int n = 0;
        // The voter id comes from the name, so listing a name twice would be the same voter twice,
        // not two viewers.
        for (const auto& [viewer, text] : votes) a.on_comment("u" + viewer, viewer, text, t + 0.01 * ++n);
        // The time is handed in as the end of round 0, which closes the round without moving the
        // test's clock.
        run(a.process_rounds(a.votes().round_end(0)));
    }

    // Counts what stands in the simulated world, not what the controller believes it spawned. The
    // type is given without its "minecraft:" prefix.
    std::size_t entities_of(const std::string& type) {
        std::size_t n = 0;
        for (const auto& e : server.world().entities()) n += e.type == "minecraft:" + type;
        return n;
    }
};

// --- rounds ------------------------------------------------------------------------------------

TEST_F(ControllerTest, RoundWinnerIsSpawnedCountedAndAnnounced) {
    App& a = connected_app();
    // A mob name is found inside a sentence, in any case and next to punctuation, so the tally is
    // zombie 2, creeper 1.
    vote_and_process(a, {{"anna", "zombie"}, {"bert", "a ZOMBIE please"}, {"carl", "creeper!"}});

    EXPECT_TRUE(logged(Level::INFO, "WINNER zombie with 2 vote(s) from 3 viewer(s) [zombie:2, creeper:1]"));
    EXPECT_EQ(entities_of("zombie"), 1u);
    EXPECT_EQ(entities_of("creeper"), 0u);
    // The prefix here is the complete command, so the count of 1 checks the exact text and that it
    // was sent once.
    EXPECT_EQ(count_prefix(
                  "title @a actionbar {\"text\": \"Chat spawned ZOMBIE (2 votes)\", \"color\": \"yellow\"}"),
              1u);
    EXPECT_EQ(a.stats().rounds_won, 1);
    EXPECT_EQ(a.stats().votes, 3);
    EXPECT_EQ(a.stats().comments, 3);
    ASSERT_EQ(a.history().size(), 1u);
    EXPECT_EQ(a.history().back(), (RoundRecord{0, "zombie", {{"zombie", 2}, {"creeper", 1}}}));
}

// Every row gives zombie two votes and then blocks the spawn in its own way. The winner must be
// logged with the reason, the round counted as skipped, and no zombie or WINNER record may appear.
TEST_F(ControllerTest, BlockedRoundsAreSkippedWithTheirReason) {
    struct Case {
        bool live;
        // Runs before the votes. The pause has to be set here, because pausing drops the votes
        // already open.
        std::function<void(ControllerTest&, App&)> before_votes;
        // Runs between the votes and the end of the round. The world switch has to be set here,
        // because comments during a switch do not vote and the round would have no winner to
        // report.
        std::function<void(ControllerTest&, App&)> after_votes;
        std::string record;
    };
    // A do-nothing step, so that both functions of every row can be called; calling an empty
    // std::function throws.
    auto nothing = [](ControllerTest&, App&) {};
    const Case cases[] = {
        {false, [](ControllerTest&, App& a) { a.set_paused(true); }, nothing,
         "Round winner zombie (2 votes) not spawned: paused"},
        {true, nothing, nothing, "Round winner zombie (2 votes) not spawned: TikTok disconnected"},
        {false, nothing,
         [](ControllerTest& t, App&) {
             // Taking the player out of the world is not enough: the gateway keeps its target
             // until it resolves the player again.
             t.server.world().remove_player(PLAYER);
             t.run(t.mc->resolve_player(""));
         },
         "Round winner zombie (2 votes) not spawned: no player online"},
        {false, nothing, [](ControllerTest&, App& a) { a.set_switching(true); },
         "Round winner zombie (2 votes) not spawned: switching worlds"},
        {false, nothing,
         [](ControllerTest& t, App&) {
             // The gateway learns that the server is gone only when a command fails, so one is
             // sent here and has to throw.
             t.server.set_online(false);
             EXPECT_THROW(t.run(t.mc->online_players()), RconError);
         },
         "Round winner zombie (2 votes) not spawned: Minecraft server offline"},
        {false,
         [](ControllerTest& t, App& a) {
             // 80 ms per tick is above the limit, and check_performance turns that reading into
             // the pause. The ASSERT below it leaves only this lambda, not the test.
             t.server.world().with([](MockWorldState& w) { w.mspt = 80.0; });
             t.run(a.mobs().check_performance());
             ASSERT_TRUE(a.mobs().perf_paused());
         },
         nothing, "Round winner zombie (2 votes) not spawned: performance pause"},
    };
    for (const Case& c : cases) {
        // The rows share one log capture, world and gateway, so whatever an earlier row switched
        // off or slowed down is put back before the next controller connects.
        cap.clear();
        server.set_online(true);
        server.world().with([](MockWorldState& w) { w.mspt = 2.5; });
        server.world().add_player(PLAYER);
        App& a = connected_app(c.live);
        c.before_votes(*this, a);
        const double t = a.votes().start() + 0.2;
        a.on_comment("u1", "anna", "zombie", t);
        a.on_comment("u2", "bert", "zombie", t);
        c.after_votes(*this, a);
        run(a.process_rounds(a.votes().round_end(0)));
        EXPECT_TRUE(logged(Level::INFO, c.record)) << c.record;
        EXPECT_EQ(a.stats().rounds_skipped, 1) << c.record;
        EXPECT_EQ(a.stats().rounds_won, 0);
        EXPECT_EQ(entities_of("zombie"), 0u);
        // rfind from position 0 returns 0 only when the message starts with WINNER.
        for (const auto& m : cap.messages()) EXPECT_NE(m.rfind("WINNER", 0), 0u) << m;
    }
}

// The setting goes missing after the controller was made and counts at once, because the
// controller works on the test's own cfg and keeps no copy of these values.
TEST_F(ControllerTest, SpawnSettingMissingSkipsTheWinnerAndIsLoggedOnce) {
    App& a = connected_app();
    cfg["mobs"].erase("spawn_radius_min");
    for (std::int64_t round = 0; round < 2; ++round) {
        // 0.1 s before a round's end lies inside that round, so the same viewer votes once in
        // round 0 and once in round 1.
        const double t = a.votes().round_end(round) - 0.1;
        a.on_comment("u1", "anna", "zombie", t);
        run(a.process_rounds(a.votes().round_end(round)));
    }
    // Two rounds failed for the same reason, yet there is one record.
    EXPECT_EQ(app_messages(Level::ERROR),
              std::vector<std::string>{
                  "Spawn failed, configuration problem: The configuration has no mobs.spawn_radius_min"});
    EXPECT_EQ(a.stats().rounds_won, 0);
    EXPECT_EQ(entities_of("zombie"), 0u);

    // Putting the value back is enough for round 2 to spawn; no restart is needed.
    cfg["mobs"]["spawn_radius_min"] = 4;
    a.on_comment("u1", "anna", "zombie", a.votes().round_end(2) - 0.1);
    run(a.process_rounds(a.votes().round_end(2)));
    EXPECT_EQ(a.stats().rounds_won, 1);
}

TEST_F(ControllerTest, CommentsDuringASwitchCountButDoNotVote) {
    App& a = make_app();
    a.set_switching(true);
    a.on_comment("u1", "anna", "zombie");
    EXPECT_EQ(a.stats().comments, 1);
    EXPECT_EQ(a.stats().votes, 0);
    // The comment names a mob, so outside a switch it would leave a debug record.
    EXPECT_TRUE(app_messages(Level::DEBUG).empty());
}

// The server's reply decides which mobs can be voted for: after "Unknown entity" the name no
// longer counts as a vote, so it cannot win and fail round after round.
TEST_F(ControllerTest, UnknownMobIsTakenOutOfVoting) {
    App& a = connected_app();
    server.set_reply("execute at Streamer", "Unknown entity: minecraft:zombie");
    vote_and_process(a, {{"anna", "zombie"}});
    EXPECT_TRUE(logged(Level::ERROR, "Server does not know mob zombie; removed it from voting"));
    EXPECT_EQ(a.stats().rounds_won, 0);
    // Taken after the failed round, because the first zombie vote was still counted; only the
    // later one must not be.
    const std::int64_t votes = a.stats().votes;
    a.on_comment("u2", "bert", "zombie");
    EXPECT_EQ(a.stats().votes, votes);
}

// The setting silences the title command only; the spawn and the round's count go on as usual.
TEST_F(ControllerTest, NoAnnouncementWhenSwitchedOff) {
    cfg["minecraft"]["announce_in_chat"] = false;
    App& a = connected_app();
    vote_and_process(a, {{"anna", "pig"}});
    EXPECT_EQ(count_prefix("title "), 0u);
    EXPECT_EQ(a.stats().rounds_won, 1);
}

TEST_F(ControllerTest, LostAnnouncementStillCountsTheSpawnedRound) {
    App& a = connected_app();
    // The connection closes instead of answering, also on the client's one resend.
    server.on_prefix("title ", [this](const std::string&, MockWorldState&) {
        // The dropped reply makes the returned text irrelevant: the client never gets an answer to
        // its title command.
        server.drop_next_reply();
        return std::string();
    });
    vote_and_process(a, {{"anna", "pig"}});
    // The title is sent after the spawn, so losing it must not undo the round: the pig is there,
    // and both the win and the history entry are kept.
    EXPECT_EQ(entities_of("pig"), 1u);
    EXPECT_EQ(a.stats().rounds_won, 1);
    EXPECT_EQ(a.history().size(), 1u);
    bool found = false;
    // Only the start is compared; the rest is the connection error's own text.
    for (const auto& m : cap.messages(Level::ERROR))
        found |= m.starts_with("Spawn failed, Minecraft connection problem: ");
    EXPECT_TRUE(found);
}

TEST_F(ControllerTest, CommentRecordsAndVoterKeys) {
    App& a = connected_app();
    // 200 characters, of which the record shows the first 80: "zombie " and 73 times x.
    const std::string long_text = "zombie " + std::string(193, 'x');
    a.on_comment("", "anna", long_text, std::nullopt);
    EXPECT_TRUE(logged(Level::DEBUG, "comment anna: '" + long_text.substr(0, 80) + "' -> zombie"));
    a.on_comment("", "anna", "creeper", std::nullopt);  // keyed by nickname: the same voter
    a.on_comment("", "bert", "no mob here", std::nullopt);
    EXPECT_EQ(a.stats().comments, 3);
    // Both of anna's comments named a mob and left a record, but one voter adds one vote to the
    // count.
    EXPECT_EQ(a.stats().votes, 1);
    EXPECT_EQ(app_messages(Level::DEBUG).size(), 2u);  // the third named no mob
}

// --- TikTok status, block reasons, pause ---------------------------------------------------------

TEST_F(ControllerTest, TikTokStatusDecidesConnectedAndDropsOpenVotesOnLoss) {
    // A live controller starts out disconnected and judges its state by the status texts it is
    // handed.
    App& a = make_app(true);
    EXPECT_EQ(a.tiktok_status(), "not started");
    EXPECT_FALSE(a.tiktok_connected());
    // A connect announces its first attempt twice: one line for the streamer.
    a.on_tiktok_status("CONNECTING (@anna)");
    a.on_tiktok_status("CONNECTING (@anna)");
    const auto infos = app_messages(Level::INFO);
    EXPECT_EQ(std::count(infos.begin(), infos.end(), "TikTok: CONNECTING (@anna)"), 1);
    a.on_tiktok_status("CONNECTED to @anna (room 7)");
    EXPECT_TRUE(a.tiktok_connected());
    a.on_comment("u1", "anna", "zombie");
    a.on_tiktok_status("CONNECTED to @anna (room 7)");  // again: no votes dropped
    // The repeated CONNECTED is no change of state, so the vote cast between the two stays open.
    EXPECT_EQ(a.votes().rounds().size(), 1u);
    a.on_tiktok_status("RECONNECTING (attempt 2)");
    EXPECT_FALSE(a.tiktok_connected());
    EXPECT_TRUE(logged(Level::WARNING, "TikTok: RECONNECTING (attempt 2)"));
    EXPECT_TRUE(logged(Level::WARNING, "Mob spawning stopped while TikTok is disconnected"));
    // Only the step from connected to not connected drops the votes, so that an old vote cannot
    // win a round after the reconnect.
    EXPECT_TRUE(a.votes().rounds().empty());
    a.on_tiktok_status("DISCONNECTED");
    EXPECT_TRUE(logged(Level::INFO, "TikTok: DISCONNECTED"));
    // Both warnings come from the RECONNECTING status. The DISCONNECTED after it is logged as
    // information and does not repeat that spawning stopped, as the connection was already lost.
    EXPECT_EQ(app_messages(Level::WARNING).size(), 2u);

    // Without TikTok the controller counts as connected from the start; otherwise test mode could
    // never spawn anything.
    App& test_mode = make_app(false);
    EXPECT_EQ(test_mode.tiktok_status(), "TEST MODE (no TikTok)");
    EXPECT_TRUE(test_mode.tiktok_connected());
}

// Another program's server on the port: the Test's reason is the gateway's words for it, never
// "Start it".
TEST_F(ControllerTest, TheTestReasonNamesAnotherProgramsServer) {
    const std::string taken = "Port 25575 is held by another program's server; Velmora does not play on it.";
    // The callback answers with the same reason for whatever port it is asked about, as if a
    // stranger's server held it. Both the client and the gateway are replaced before make_app,
    // because the controller is built on *mc.
    rcon = server_ports::client({"127.0.0.1", server.port(), server.password()}, [taken](int) { return taken; });
    mc = std::make_unique<Minecraft>(rcon, clock);
    App& a = make_app(true);
    // The results are not looked at; what matters is the reason the gateway holds after the two
    // attempts.
    run(mc->try_connect());
    run(mc->try_connect());
    ASSERT_EQ(mc->held_off(), taken);
    EXPECT_EQ(a.test_block_reason(), taken);
    // A paid gift waits for that reason, in the queue view and the status, never "offline".
    a.on_gift(gift("GG", 5655));
    ASSERT_FALSE(a.gifts().give_jobs.empty());
    EXPECT_EQ(a.item_wait(), taken);
    EXPECT_NE(a.status_line().find("MC: OFFLINE (" + taken + ")"), std::string::npos) << a.status_line();
}

// Several blocks are in force at once, and lifting them one by one shows the order. For spawns the
// pause comes first, then TikTok, the server, the player. For tests the offline server comes
// before the pause, since there is no use in resuming while nothing can be delivered. A missing
// TikTok connection does not stop a test: it is never the reason given.
TEST_F(ControllerTest, SpawnAndTestBlockReasonsInTheirOrder) {
    App& a = make_app(true);
    a.set_paused(true);
    EXPECT_EQ(a.spawn_block_reason(), "paused");
    EXPECT_EQ(a.test_block_reason(),
              "The Minecraft server is not running or not reachable. Start it and wait for 'Ready'.");
    a.set_paused(false);
    EXPECT_EQ(a.spawn_block_reason(), "TikTok disconnected");
    a.on_tiktok_status("CONNECTED to @x (room 1)");
    // The simulated server is running, but the gateway has not connected yet, and the gateway's
    // view is what counts.
    EXPECT_EQ(a.spawn_block_reason(), "Minecraft server offline");
    server.world().remove_player(PLAYER);
    // Connect first, then resolve: the online players can only be asked for over a connection.
    run(mc->try_connect());
    run(mc->resolve_player(""));
    EXPECT_EQ(a.spawn_block_reason(), "no player online");
    EXPECT_EQ(a.test_block_reason(), "No player is online. Join localhost in Minecraft first.");
    server.world().add_player(PLAYER);
    run(mc->resolve_player(""));
    a.set_switching(true);
    EXPECT_EQ(a.spawn_block_reason(), "switching worlds");
    EXPECT_EQ(a.test_block_reason(), "A Next World switch is running. Try again in a few seconds.");
    a.set_switching(false);
    a.set_paused(true);
    EXPECT_EQ(a.test_block_reason(),
              "Spawning and gifts are paused. Click 'Resume interactions' first.");
    // Each front names its own way to resume.
    setup_advice::set_front(setup_advice::Front::tk);
    EXPECT_EQ(a.test_block_reason(), "Spawning and gifts are paused. Click 'Resume spawning and gifts' first.");
    setup_advice::set_front(setup_advice::Front::console);
    EXPECT_EQ(a.test_block_reason(), "Spawning and gifts are paused. Type resume first.");
    // The front is not part of this controller, so it would outlive the test; it goes back to the
    // window, whose wording the first pause check expects.
    setup_advice::set_front(setup_advice::Front::window);
    a.set_paused(false);
    EXPECT_EQ(a.spawn_block_reason(), std::nullopt);
    EXPECT_EQ(a.test_block_reason(true), std::nullopt);
}

TEST_F(ControllerTest, PauseDropsOpenVotesLogsAndWakesTheJobs) {
    App& a = make_app();
    a.on_comment("u1", "anna", "zombie");
    a.set_paused(true);
    EXPECT_TRUE(logged(Level::WARNING, "PAUSED (votes ignored, gifts stay queued) by console command"));
    // Votes from before the pause are gone for good, so none of them can win a round after the
    // resume.
    EXPECT_TRUE(a.votes().rounds().empty());
    a.set_paused(false);
    EXPECT_TRUE(logged(Level::WARNING, "RESUMED by console command"));
    EXPECT_FALSE(a.paused());
}

// --- follows and gift tests ------------------------------------------------------------------------

TEST_F(ControllerTest, FollowActionWithItsQuantity) {
    // These join the shipped actions to show where a quantity applies: a list of two items has no
    // single count to set, playrooms has an amount for "add" but not for "reset", and an item
    // equipped in the off hand is held to one stack.
    cfg["actions"]["two_items"] = {
        {"type", "give"},
        {"items", Json::array({{{"item", "bread"}, {"count", 1}}, {{"item", "apple"}, {"count", 1}}})}};
    cfg["actions"]["balls_add"] = {{"type", "playrooms"}, {"op", "add"}, {"n", 1}};
    cfg["actions"]["balls_reset"] = {{"type", "playrooms"}, {"op", "reset"}, {"n", 1}};
    cfg["actions"]["spear"] = {
        {"type", "give"},
        {"items",
         Json::array({{{"item", "minecraft:wooden_spear"}, {"count", 1}, {"equip", "weapon.offhand"}}})}};
    App& a = make_app();
    struct Case {
        Json follow;
        // The settings the action should run with after the quantity is applied.
        std::optional<Json> settings;  // none: no action
    };
    // A fraction is cut off, so 3.7 gives 3. A quantity of 0 leaves the action's own amount
    // without a warning. 4294967297 is 2^32 + 1, which would pass as 1 if it were squeezed into 32
    // bits, and 1e20 fits no 64-bit integer, so the range has to be checked before any conversion.
    const Case cases[] = {
        {Json::object(), std::nullopt},
        {{{"action", ""}, {"qty", 3}}, std::nullopt},
        {{{"action", "no_such_action"}}, std::nullopt},
        {{{"action", "golden_apples"}, {"qty", 3.7}},
         Json{{"type", "give"},
              {"items", Json::array({{{"item", "enchanted_golden_apple"}, {"count", 3}}})},
              {"_apple_rev", 1}}},
        {{{"action", "golden_apples"}, {"qty", 5}},
         Json{{"type", "give"},
              {"items", Json::array({{{"item", "enchanted_golden_apple"}, {"count", 5}}})},
              {"_apple_rev", 1}}},
        {{{"action", "two_items"}, {"qty", 3}}, cfg["actions"]["two_items"]},
        {{{"action", "balls_add"}, {"qty", 3}}, Json{{"type", "playrooms"}, {"op", "add"}, {"n", 3}}},
        {{{"action", "balls_reset"}, {"qty", 3}}, cfg["actions"]["balls_reset"]},
        {{{"action", "golden_apples"}, {"qty", 0}}, cfg["actions"]["golden_apples"]},
        {{{"action", "golden_apples"}, {"qty", 1000}},
         Json{{"type", "give"},
              {"items", Json::array({{{"item", "enchanted_golden_apple"}, {"count", 1000}}})},
              {"_apple_rev", 1}}},
        {{{"action", "balls_add"}, {"qty", 100000}},
         Json{{"type", "playrooms"}, {"op", "add"}, {"n", 100000}}},
        // Outside the configuration's ranges: the action keeps its own amount.
        {{{"action", "golden_apples"}, {"qty", 1001}}, cfg["actions"]["golden_apples"]},
        {{{"action", "golden_apples"}, {"qty", -3}}, cfg["actions"]["golden_apples"]},
        {{{"action", "golden_apples"}, {"qty", 4294967297LL}}, cfg["actions"]["golden_apples"]},
        {{{"action", "golden_apples"}, {"qty", 1e20}}, cfg["actions"]["golden_apples"]},
        {{{"action", "balls_add"}, {"qty", 100001}}, cfg["actions"]["balls_add"]},
        // Nor more than the game gives at once: one totem into the off hand.
        {{{"action", "totem"}, {"qty", 3}}, cfg["actions"]["totem"]},
        {{{"action", "totem"}, {"qty", 1}}, cfg["actions"]["totem"]},
        {{{"action", "spear"}, {"qty", 3}}, cfg["actions"]["spear"]},  // a spear stacks to 1 too
    };
    for (const Case& c : cases) {
        // The follow section is read at each call, so one controller serves all rows.
        cfg["follow"] = c.follow;
        ActionPairs got = a.follow_actions();
        if (!c.settings) {
            EXPECT_TRUE(got.empty()) << c.follow.dump();
            continue;
        }
        ASSERT_EQ(got.size(), 1u) << c.follow.dump();
        EXPECT_EQ(got[0].name, c.follow["action"]);
        // All settings are compared, so the quantity may change the amount and nothing else.
        EXPECT_EQ(*got[0].settings, *c.settings) << c.follow.dump();
    }
    // The quantity goes into a copy. Written into cfg, it would also change what a gift with the
    // same action delivers.
    EXPECT_EQ(cfg["actions"]["golden_apples"]["items"][0]["count"], 3);  // the configuration is untouched
    EXPECT_TRUE(
        logged(Level::WARNING,
               "follow.qty 1001 is not within 1..1000: the golden_apples action keeps its own amount"));
    EXPECT_TRUE(
        logged(Level::WARNING,
               "follow.qty 100001 is not within 1..100000: the balls_add action keeps its own amount"));
    EXPECT_TRUE(
        logged(Level::WARNING, "follow.qty 3 is not within 1..1: the totem action keeps its own amount"));
    EXPECT_TRUE(
        logged(Level::WARNING, "follow.qty 3 is not within 1..1: the spear action keeps its own amount"));
    // One warning for each quantity out of range: 1001, -3, 4294967297, 1e20, 100001, and 3 for
    // both totem and spear. The zero and the actions that take no quantity add none.
    EXPECT_EQ(app_messages(Level::WARNING).size(), 7u);

    // A quantity that is no number at all throws to the caller instead of falling back to the
    // action's own amount.
    cfg["follow"] = {{"action", "golden_apples"}, {"qty", "lots"}};
    EXPECT_THROW(a.follow_actions(), std::invalid_argument);
}

TEST_F(ControllerTest, FollowRunsOncePerViewerAndTestsAlways) {
    cfg["follow"] = {{"action", "golden_apples"}, {"qty", 2}};
    App& a = make_app();
    a.on_follow("id1", "anna");
    EXPECT_TRUE(logged(Level::INFO, "FOLLOW from anna -> golden_apples"));
    // The id decides who a viewer is, so a changed nickname does not earn a second follow.
    a.on_follow("id1", "anna again");
    EXPECT_TRUE(logged(Level::INFO, "FOLLOW from anna again again: ignored (counts once per viewer)"));
    // Without an id the nickname is the key, so bert's second follow is ignored too.
    a.on_follow("", "bert");
    a.on_follow("", "bert");
    // Test follows skip the once-per-viewer check, so both are queued. That makes four jobs: anna,
    // bert and twice TEST.
    a.on_follow("", "TEST", true);
    a.on_follow("", "TEST", true);
    EXPECT_TRUE(logged(Level::INFO, "TEST FOLLOW from TEST -> golden_apples"));
    ASSERT_EQ(a.gifts().give_jobs.size(), 4u);
    const Job& first = a.gifts().give_jobs.front();
    EXPECT_EQ(first.viewer, "anna");
    EXPECT_EQ(first.gift, "Follow");
    EXPECT_EQ(first.item_list()[0]["count"], 2);
    EXPECT_EQ(a.gifts().give_jobs.back().viewer, "TEST");
    EXPECT_TRUE(a.gifts().give_jobs.back().test);

    // With no follow action a new viewer's follow is silent: no job and no record.
    cfg["follow"] = {{"action", ""}};
    cap.clear();
    a.on_follow("id9", "carl");
    EXPECT_TRUE(app_messages(Level::INFO).empty());
}

// A test that only plays a sound needs no server and passes while it is offline. Everything else
// goes through the block reasons first, and a refused test queues nothing.
TEST_F(ControllerTest, GiftTestsAreCheckedUnlessSoundOnly) {
    App& a = make_app();  // server not connected
    ActionPairs sound{{"sound_only", std::make_shared<const Json>(Json{{"type", "sound"}})}};
    ActionPairs give{{"golden_apples", std::make_shared<const Json>(cfg["actions"]["golden_apples"])}};
    EXPECT_EQ(a.test_gift("Rose", sound, "rose"), std::nullopt);
    const std::string offline =
        "The Minecraft server is not running or not reachable. Start it and wait for 'Ready'.";
    EXPECT_EQ(a.test_gift("GG", give), offline);
    EXPECT_TRUE(logged(Level::WARNING, "TEST of GG not run: " + offline));
    EXPECT_EQ(a.test_gift("Empty", {}), offline);  // an empty list is checked like any other
    EXPECT_TRUE(a.gifts().give_jobs.empty());

    // The same test passes once the server is connected and the player known, and its job is
    // marked as a test.
    run(mc->try_connect());
    run(mc->resolve_player(""));
    EXPECT_EQ(a.test_gift("GG", give), std::nullopt);
    ASSERT_EQ(a.gifts().give_jobs.size(), 1u);
    EXPECT_TRUE(a.gifts().give_jobs.front().test);
}

TEST_F(ControllerTest, DuplicateGiftQueuesNothing) {
    App& a = make_app();
    // gift() makes a new message id at each call, so the duplicate has to be the same object
    // handed in twice.
    GiftInput g = gift("GG", 6064);
    a.on_gift(g);
    a.on_gift(g);  // same message id
    EXPECT_EQ(a.gifts().give_jobs.size(), 1u);
}

// --- status ------------------------------------------------------------------------------------------

TEST_F(ControllerTest, StatusLineFormat) {
    App& a = make_app(true);
    // A "-" stands for the player while none is known.
    EXPECT_EQ(
        a.status_line(),
        "TikTok: not started | MC: OFFLINE player=- | running | mobs 0/60 bosses 0 | queue: 0 item, 0 boss | "
        "comments 0 votes 0");
    // A second controller with counts of its own; the first stays alive until the test ends.
    App& b = connected_app();
    b.set_paused(true);
    b.on_gift(gift("GG", 6064));
    b.on_gift(gift("Doughnut", 5491));
    b.on_comment("u1", "anna", "zombie");
    b.on_comment("u2", "bert", "hello");
    // Comments and votes are counted apart, so "hello" raises only the first number. Gifts and
    // votes are still counted while paused.
    EXPECT_EQ(
        b.status_line(),
        "TikTok: TEST MODE (no TikTok) | MC: online player=Streamer | PAUSED | mobs 0/60 bosses 0 | queue: 1 "
        "item, 1 boss | comments 2 votes 1");
}

TEST_F(ControllerTest, StatusLoopLogsEveryThirtySecondsAlsoOffline) {
    App& a = make_app(true);
    TaskGroup loop(ctx.get_executor(), clock);
    loop.spawn(a.status_loop(), "status_loop");
    const std::string line =
        "STATUS TikTok: not started | MC: OFFLINE player=- | running | mobs 0/60 bosses 0 | queue: 0 item, 0 "
        "boss | "
        "comments 0 votes 0";
    // The loop waits before its first line, so nothing may appear in the first 30 s. The lines
    // come at 30 s and 60 s, which makes two by the end at 60.1 s.
    advance(29.9);
    EXPECT_FALSE(logged(Level::INFO, line));
    advance(0.2);
    EXPECT_TRUE(logged(Level::INFO, line));
    advance(30.0);
    EXPECT_EQ(app_messages(Level::INFO).size(), 2u);
    // The loop uses the controller, so it is cancelled and waited for before the test gives the
    // controller up.
    loop.cancel();
    run(loop.join());
}

// --- start, shut-down and the upkeep loops ---------------------------------------------------------

TEST_F(ControllerTest, StartWithTheServerDownStillStartsEveryLoop) {
    // start() must not fail or wait for a server that is still coming up: it warns once and leaves
    // the retries to the connection loop.
    server.set_online(false);
    App& a = make_app();
    start_app();
    EXPECT_EQ(app_messages(Level::WARNING),
              std::vector<std::string>{
                  "Minecraft server not reachable yet (still starting?); will keep retrying every 2 s"});
    EXPECT_EQ(a.tasks().size(), 7u);
    // Removing leftovers needs the server, so it stays open as work for a later connection.
    EXPECT_FALSE(a.leftovers_done());
    for (const auto& t : a.tasks()) EXPECT_FALSE(t.done());
}

// "Still starting?" only while a start is under way: a run that started no server (--no-server, a
// start that was refused) says the program did not start it.
TEST_F(ControllerTest, TheUnreachableWarningGuessesAStartOnlyWhileOneRuns) {
    server.set_online(false);
    // Tells the gateway that no server start is under way; set before start_app, which logs the
    // warning.
    mc->set_start_check([] { return false; });
    make_app();
    start_app();
    EXPECT_EQ(app_messages(Level::WARNING),
              std::vector<std::string>{
                  "Minecraft server not reachable (Velmora did not start it); will keep retrying every 2 s"});
}

// The tags make this zombie look like one from an earlier run, and start() itself removes it,
// without any clock time passing for the loops.
TEST_F(ControllerTest, StartRemovesLeftoversAndTracksThePlayer) {
    server.world().with([](MockWorldState& w) {
        w.add_entity("minecraft:zombie", {3, 64, 3},
                     {"ttlive", "ttlive_reg", "ttlive_dead", "ttlive_dead_1"});
    });
    App& a = make_app();
    start_app();
    EXPECT_TRUE(a.leftovers_done());
    EXPECT_TRUE(logged(Level::INFO, "Removed 1 leftover viewer-spawned mob(s) from a previous run"));
    EXPECT_EQ(entities_of("zombie"), 0u);
}

// The removal does not count as finished while no player is online, even with the server
// connected. The zombie put in after the start shows that a full removal runs again once someone
// joins.
TEST_F(ControllerTest, StartWithoutPlayerRemovesLeftoversAgainWhenOneJoins) {
    server.world().remove_player(PLAYER);
    App& a = make_app();
    start_app();
    EXPECT_FALSE(a.leftovers_done());
    server.world().with([](MockWorldState& w) {
        w.add_entity("minecraft:zombie", {3, 64, 3},
                     {"ttlive", "ttlive_reg", "ttlive_dead", "ttlive_dead_1"});
    });
    server.world().add_player(PLAYER);
    advance(5.5);  // the connection loop's next pass, with every loop of the controller running
    EXPECT_TRUE(logged(Level::INFO, "Target player: Streamer"));
    EXPECT_TRUE(a.leftovers_done());
    EXPECT_TRUE(logged(Level::INFO, "Removed 1 leftover viewer-spawned mob(s) from a previous run"));
}

// Runs the connection loop alone, without start(), so the connecting, the player's target and the
// removal of leftovers seen here are all its own work.
TEST_F(ControllerTest, ConnectionLoopFollowsTheServerAndThePlayer) {
    server.set_online(false);
    App& a = make_app();
    TaskGroup loop(ctx.get_executor(), clock);
    loop.spawn(a.connection_loop(), "connection_loop");
    // The player and the server are not mentioned in the log while the probes fail, or a long
    // outage would fill it with a record every 2 s.
    advance(4.5);  // probes every 2 s, silently
    EXPECT_TRUE(app_messages(Level::INFO).empty());
    EXPECT_GE(server.connections(), 2);

    server.set_online(true);
    advance(2.0);
    EXPECT_TRUE(mc->online());
    EXPECT_TRUE(logged(Level::INFO, "Target player: Streamer"));
    EXPECT_TRUE(a.leftovers_done());

    server.world().remove_player(PLAYER);
    // The server stays connected this time; the loop has to notice the missing player by asking
    // again.
    advance(5.0);
    EXPECT_TRUE(
        logged(Level::WARNING, "No target player online: spawns and gifts wait until you join the server"));
    loop.cancel();
    run(loop.join());
}

// An interval of 0 or less cannot be waited for and would let the loop run without a pause, so 2 s
// is used instead.
TEST_F(ControllerTest, PerfLoopWithoutAPositiveIntervalChecksEveryTwoSeconds) {
    for (Json interval : {Json(0), Json(-1.5)}) {
        cap.clear();
        cfg["performance"]["check_interval_s"] = interval;
        App& a = connected_app();
        TaskGroup loop(ctx.get_executor(), clock);
        // Clears what connecting sent, so that only the loop's own commands are counted.
        server.clear_commands();
        loop.spawn(a.perf_loop(), "perf_loop");
        advance(1.9);
        EXPECT_EQ(count_prefix("mspt"), 0u) << interval;
        advance(2.2);
        // 4.1 s in all, so checks at 2 s and 4 s. The bad interval is met at each of them but
        // reported once.
        EXPECT_EQ(count_prefix("mspt"), 2u) << interval;
        EXPECT_EQ(app_messages(Level::WARNING),
                  std::vector<std::string>{
                      "performance.check_interval_s must be a number of seconds above 0; using 2.0"});
        loop.cancel();
        run(loop.join());
    }
}

// A configuration fault the mob manager meets at use must not end a loop for the rest of the run:
// it is logged once, the loop carries on, and its work resumes once the value is mended.
TEST_F(ControllerTest, LoopsOutliveAConfigurationFaultAndLogItOnce) {
    App& a = connected_app();
    ASSERT_TRUE(run(a.mobs().spawn_regular("pig", PLAYER)));
    // One fault for each loop: the performance check misses its limit, the clean-up gets a word
    // for the lifetime and the status line a word for the mob cap.
    cfg["performance"].erase("pause_mspt");
    cfg["mobs"]["lifetime_s"] = "soon";
    cfg["mobs"]["max_active"] = "many";
    server.world().with([](MockWorldState& w) { w.tick_frozen = true; });
    a.mobs().set_frozen(true);  // the clean-up waits while the world is frozen
    TaskGroup loop(ctx.get_executor(), clock);
    loop.spawn(a.perf_loop(), "perf_loop");
    loop.spawn(a.cleanup_loop(), "cleanup_loop");
    loop.spawn(a.status_loop(), "status_loop");
    // Long enough for status lines at 30 s and 60 s and for many performance checks, so a fault
    // logged at each use would show up more than once.
    advance(61.0);

    // The lifetime is not among the errors yet, because a frozen world keeps the clean-up from
    // reaching it.
    EXPECT_EQ(app_messages(Level::ERROR),
              (std::vector<std::string>{
                  "Performance check paused, configuration problem: The configuration has no "
                  "performance.pause_mspt",
                  "STATUS skipped, configuration problem: mobs.max_active must be a number, not 'many'",
              }));
    EXPECT_TRUE(a.mobs().frozen_since());            // the freeze is still followed
    // One report every 3 s, so 20 in 61 s.
    EXPECT_EQ(count_prefix("ttboss expired"), 20u);  // the clean-up's other steps still run

    // Unfrozen, the clean-up meets the lifetime; mended, the pig expires.
    server.world().with([](MockWorldState& w) { w.tick_frozen = false; });
    advance(4.0);
    EXPECT_FALSE(a.mobs().frozen_since());
    EXPECT_EQ(app_messages(Level::ERROR).size(), 3u);
    EXPECT_TRUE(logged(
        Level::ERROR, "Cleanup paused, configuration problem: mobs.lifetime_s must be a number, not 'soon'"));
    // An unreadable lifetime must not be taken for zero: the pig stays.
    EXPECT_EQ(a.mobs().regular().size(), 1u);
    // The pig is far older than 1 s by now, so it goes at the clean-up's next pass.
    cfg["mobs"]["lifetime_s"] = 1;
    advance(1.0);
    EXPECT_TRUE(a.mobs().regular().empty());
    EXPECT_EQ(app_messages(Level::ERROR).size(), 3u);
    loop.cancel();
    run(loop.join());
}

// The loop makes a pass every 0.5 s and asks for expired bosses at 3, 6 and 9 s, hence three times
// in 10 s.
TEST_F(ControllerTest, CleanupLoopReportsEveryThreeAndSweepsEveryTenSeconds) {
    App& a = connected_app();
    TaskGroup loop(ctx.get_executor(), clock);
    loop.spawn(a.cleanup_loop(), "cleanup_loop");
    advance(10.0);  // 20 online ticks
    EXPECT_EQ(count_prefix("ttboss expired"), 3u);
    loop.cancel();
    run(loop.join());
}

TEST_F(ControllerTest, ShutdownSwitchesNightVisionOffSavesAndRemovesThisRunsMobs) {
    cfg["gameplay"]["bright_end"] = true;
    App& a = connected_app();
    // This mob belongs to the current run, so the removal of leftovers at start has to spare it;
    // the shutdown's count of 1 would otherwise be 0.
    ASSERT_TRUE(run(a.mobs().spawn_regular("pig", PLAYER)));
    a.on_gift(gift("GG", 6064));
    start_app();
    until([&] { return count_prefix("ttmobs lifetime") >= 1; });  // the loops' first passes are done
    // From here on only the shutdown's own commands are counted.
    server.clear_commands();
    run(a.shutdown(true));
    // TearDown shuts a started controller down, so this keeps it from doing so a second time.
    started = false;
    EXPECT_EQ(count_prefix("ttbright Streamer off"), 1u);
    EXPECT_EQ(count_prefix("ttbright Streamer end off"), 1u);
    EXPECT_TRUE(logged(Level::INFO, "Removed 1 viewer-spawned mob(s) on exit"));
    EXPECT_TRUE(a.stopping());
    for (const auto& t : a.tasks()) EXPECT_TRUE(t.done());
    Json saved = parse_json(read_file(root() / "state" / "pending_jobs.json"));
    // The job loop may have delivered the gift before the shutdown, so the file is compared with
    // the queue as it stands and not with a fixed number.
    EXPECT_EQ(saved["give"].size(), a.gifts().give_jobs.size());
}

// --- the live limits -------------------------------------------------------------------------------

TEST_F(ControllerTest, LimitsApplyChangesTheConfigurationAndTheVoteCounter) {
    App& a = make_app();
    a.on_comment("u1", "anna", "zombie");
    // Kept for its address alone: the same address afterwards means the counter was not rebuilt.
    VoteCounter* before = &a.votes();
    // The window and the lifetime given here equal the shipped values, so the mob cap is the only
    // change reported.
    auto changes = limits::apply(a, cfg, Json{{"max_active", 80}, {"window_s", 1.0}, {"lifetime_s", 90}});
    EXPECT_EQ(changes, std::vector<std::string>{"Maximum chat mobs 60 -> 80"});
    EXPECT_EQ(&a.votes(), before);  // same window: the open votes stay
    EXPECT_EQ(a.votes().rounds().size(), 1u);
    EXPECT_EQ(a.mobs().max_active(), 80);

    changes = limits::apply(a, cfg, Json{{"window_s", 2.5}, {"min_interval_s", 0.5}});
    EXPECT_EQ(changes, (std::vector<std::string>{"Spawn interval 1.0 -> 2.5",
                                                 "Pause between boss spawns 2.0 -> 0.5"}));
    EXPECT_DOUBLE_EQ(a.votes().window(), 2.5);
    // A new window moves the rounds' borders, so votes sorted by the old ones cannot be kept.
    EXPECT_TRUE(a.votes().rounds().empty());

    // This form works on a configuration alone, without a controller. The missing max_per_type
    // section is created, and the absent old value is reported as None.
    Json bare = {{"bosses", {{"max_total", 8}}}};
    EXPECT_EQ(limits::apply(bare, Json{{"wither", 5}}),
              std::vector<std::string>{"Withers at once None -> 5"});
    EXPECT_EQ(bare["bosses"]["max_per_type"]["wither"], 5);
}

TEST_F(ControllerTest, TrimRegularRemovesTheOldestChatMobs) {
    App& a = connected_app();
    for (const char* mob : {"pig", "cow", "sheep", "chicken", "rabbit"}) {
        ASSERT_TRUE(run(a.mobs().spawn_regular(mob, PLAYER)));
    }
    // Five mobs are under the shipped cap of 60, so there is nothing to trim.
    EXPECT_EQ(run(limits::trim_regular(a)), 0);
    // Lowering the cap removes nothing by itself; the mobs above it stay until a trim runs.
    limits::apply(a, cfg, Json{{"max_active", 2}});
    // 5 mobs against a cap of 2: the three oldest, pig, cow and sheep, go, and chicken becomes the
    // oldest one left.
    EXPECT_EQ(run(limits::trim_regular(a)), 3);
    EXPECT_EQ(a.mobs().regular().size(), 2u);
    EXPECT_EQ(a.mobs().regular().front().mob, "chicken");
    EXPECT_EQ(a.mobs().stats().evicted, 3);
    EXPECT_EQ(entities_of("pig"), 0u);
    EXPECT_EQ(entities_of("rabbit"), 1u);
}

// Handed over without waiting, the trim runs as one of the controller's tasks: shutdown cancels it
// and waits for it, so it never resumes into a controller that is gone.
TEST_F(ControllerTest, TrimHandedToTheControllerEndsWithItsShutdown) {
    App& a = connected_app();
    for (const char* mob : {"pig", "cow", "sheep"}) ASSERT_TRUE(run(a.mobs().spawn_regular(mob, PLAYER)));
    limits::apply(a, cfg, Json{{"max_active", 1}});
    TaskHandle trim = limits::start_trim(a);
    // The trim runs on the loop beside the test, so its results can be read only once its task is
    // done.
    until([&] { return trim.done(); });
    EXPECT_EQ(a.mobs().regular().size(), 1u);
    EXPECT_EQ(a.mobs().stats().evicted, 2);

    for (const char* mob : {"pig", "cow"}) ASSERT_TRUE(run(a.mobs().spawn_regular(mob, PLAYER)));
    trim = limits::start_trim(a);
    // The second trim has had no time of its own yet; the shutdown has to end it at whatever point
    // it has reached.
    run(a.shutdown(false));
    EXPECT_TRUE(trim.done());
    // The cancel may come before, between or after removals, so only a lower bound holds here.
    EXPECT_GE(a.mobs().regular().size(), 1u);
    EXPECT_FALSE(logged(Level::ERROR, "Task trim_regular failed"));
}

}  // namespace
}  // namespace ostrel::testing
