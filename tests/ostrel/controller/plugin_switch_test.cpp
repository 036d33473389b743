// The plugin feature switches: setters, synchronisers with their memories, and the brightness loop.

#include <algorithm>
#include <nlohmann/json.hpp>
#include <vector>

#include "ostrel/util/json_access.hpp"
#include "survival2_fixture.hpp"

namespace ostrel::testing {
namespace {

using log::Level;
using Sent = std::pair<std::string, std::string>;

const Sent REFUSED{"?", "?"};
const char* const MINING_WARNING =
    "Mining Brightness needs the Felnor plugin 1.8: restart the Minecraft server once";
const char* const END_WARNING =
    "Brighter End needs the Felnor plugin 1.19: restart the Minecraft server once";
const char* const PLUGIN_WARNING =
    "God Kit Pickaxe and viewer-mob focus need the Felnor plugin 1.9: restart the Minecraft server";

std::size_t count_of(const std::vector<std::string>& v, const std::string& s) {
    return static_cast<std::size_t>(std::count(v.begin(), v.end(), s));
}

TEST_F(Survival2Test, EachSwitchChangeIsSavedLoggedSentAndConfirmed) {
    App& a = connected_app();
    server.clear_commands();

    run(a.set_mining_brightness(true));
    run(a.set_bright_end(true));
    run(a.set_god_pickaxe_3x3(false));
    EXPECT_EQ(server.commands(), (std::vector<std::string>{"ttbright Streamer on", "ttbright Streamer end on",
                                                           "ttgodpick area off", "ttmobs lifetime 90"}));
    EXPECT_EQ(a.bright_sent(), Sent("Streamer", "on"));
    EXPECT_EQ(a.end_sent(), Sent("Streamer", "on"));
    EXPECT_EQ(a.plugin_sent(), (PluginSettings{false, 90}));
    EXPECT_TRUE(logged(Level::INFO,
                       "Mining Brightness ON: Night Vision in the Overworld (not in the Nether or the End)"));
    EXPECT_TRUE(logged(Level::INFO, "Brighter End ON"));
    EXPECT_TRUE(logged(Level::INFO, "God Kit Pickaxe 3x3 mining OFF"));
    EXPECT_TRUE(a.mining_brightness() && a.bright_end() && !a.god_pickaxe_3x3());
    EXPECT_EQ(gameplay_on_disk(),
              Json::parse(R"({"mining_brightness": true, "bright_end": true, "god_pickaxe_3x3": false})"));

    // Switching back off is forced through although "off" is usually sent only on a change.
    server.clear_commands();
    run(a.set_mining_brightness(false));
    run(a.set_bright_end(false));
    run(a.set_god_pickaxe_3x3(true));
    EXPECT_EQ(server.commands(),
              (std::vector<std::string>{"ttbright Streamer off", "ttbright Streamer end off",
                                        "ttgodpick area on", "ttmobs lifetime 90"}));
    EXPECT_EQ(a.bright_sent(), Sent("Streamer", "off"));
    EXPECT_EQ(a.end_sent(), Sent("Streamer", "off"));
    EXPECT_EQ(a.plugin_sent(), (PluginSettings{true, 90}));
    EXPECT_TRUE(logged(Level::INFO, "Mining Brightness OFF"));
    EXPECT_TRUE(logged(Level::INFO, "Brighter End OFF"));
    EXPECT_EQ(gameplay_on_disk(),
              Json::parse(R"({"mining_brightness": false, "bright_end": false, "god_pickaxe_3x3": true})"));
    EXPECT_TRUE(cap.messages(Level::WARNING).empty());
}

TEST_F(Survival2Test, LoopSendsOnAtEveryPassOffOnceAndForcesThePluginSettingsEverySixthPass) {
    cfg["gameplay"] = Json::parse(R"({"mining_brightness": true})");  // no god_pickaxe_3x3 entry: on
    cfg["mobs"].erase("lifetime_s");                                  // no lifetime: 60
    connected_app();
    server.clear_commands();

    start_loop();
    EXPECT_EQ(server.commands(),
              (std::vector<std::string>{"ttbright Streamer on", "ttbright Streamer end off",
                                        "ttgodpick area on", "ttmobs lifetime 60"}));
    for (int pass = 1; pass < 6; ++pass) next_pass();
    auto sent = server.commands();
    EXPECT_EQ(count_of(sent, "ttbright Streamer on"), 6u);
    EXPECT_EQ(count_of(sent, "ttbright Streamer end off"), 1u);
    EXPECT_EQ(count_of(sent, "ttgodpick area on"), 1u);

    next_pass();  // the sixth pass after the first: forced
    sent = server.commands();
    EXPECT_EQ(count_of(sent, "ttgodpick area on"), 2u);
    EXPECT_EQ(count_of(sent, "ttmobs lifetime 60"), 2u);

    // A lifetime changed while running goes out at the next pass, cut toward zero.
    cfg["mobs"]["lifetime_s"] = 45.9;
    server.clear_commands();
    next_pass();
    EXPECT_EQ(server.commands(),
              (std::vector<std::string>{"ttbright Streamer on", "ttgodpick area on", "ttmobs lifetime 45"}));
    EXPECT_EQ(app->plugin_sent(), (PluginSettings{true, 45}));
    EXPECT_TRUE(cap.messages(Level::WARNING).empty());
    EXPECT_TRUE(cap.messages(Level::ERROR).empty());
}

TEST_F(Survival2Test, ANewTargetPlayerGetsOffOnce) {
    App& a = connected_app();
    start_loop();
    EXPECT_EQ(server.count("ttbright Streamer off"), 1u);
    next_pass();
    EXPECT_EQ(server.count("ttbright Streamer off"), 1u);

    server.world().add_player("Other");
    server.world().remove_player(PLAYER);
    run(mc->resolve_player(""));
    next_pass();
    next_pass();
    EXPECT_EQ(server.count("ttbright Other off"), 1u);
    EXPECT_EQ(server.count("ttbright Other end off"), 1u);
    EXPECT_EQ(a.bright_sent(), Sent("Other", "off"));
}

TEST_F(Survival2Test, OldPluginWarnsOncePerRunOfRefusalsWhileEveryPassStillSends) {
    // The program's plugin file is there and the server has an old copy: a restart updates it.
    write_file(root() / "plugin" / "Felnor.jar", "the makers' plugin");
    write_file(root() / "server" / "plugins" / "Felnor.jar", "an old copy");
    cfg["gameplay"] = Json::parse(R"({"mining_brightness": true, "bright_end": false})");
    server.world().with([](MockWorldState& w) { w.plugin_minor = 7; });  // before ttbright, ttgodpick, ttmobs
    App& a = connected_app();
    start_loop();
    next_pass();
    next_pass();

    // Every pass sends each refused command again: a refusal never equals a wanted state.
    EXPECT_EQ(server.count("ttbright Streamer on"), 3u);
    EXPECT_EQ(server.count("ttbright Streamer end off"), 3u);
    EXPECT_EQ(server.count("ttgodpick area on"), 3u);
    EXPECT_EQ(server.count("ttmobs lifetime 90"), 3u);
    EXPECT_EQ(a.bright_sent(), REFUSED);
    EXPECT_EQ(a.end_sent(), REFUSED);
    EXPECT_TRUE(a.plugin_old());
    EXPECT_FALSE(a.plugin_sent());
    auto warnings = cap.messages(Level::WARNING);
    EXPECT_EQ(count_of(warnings, MINING_WARNING), 1u);
    EXPECT_EQ(count_of(warnings, END_WARNING), 1u);
    EXPECT_EQ(count_of(warnings, PLUGIN_WARNING), 1u);
    // What the window shows beside each switch: the warning's text.
    EXPECT_EQ(a.plugin_refusals(), (Json{{"mining_brightness", MINING_WARNING},
                                         {"bright_end", END_WARNING},
                                         {"god_pickaxe_3x3", PLUGIN_WARNING}}));

    // The server restarts with the new plugin: confirmed, and "off" and the settings go quiet.
    server.world().with([](MockWorldState& w) { w.plugin_minor = 19; });
    next_pass();
    EXPECT_EQ(a.bright_sent(), Sent("Streamer", "on"));
    EXPECT_EQ(a.end_sent(), Sent("Streamer", "off"));
    EXPECT_EQ(a.plugin_sent(), (PluginSettings{true, 90}));
    EXPECT_FALSE(a.plugin_old());
    EXPECT_EQ(a.plugin_refusals(), Json::object());
    next_pass();
    EXPECT_EQ(server.count("ttbright Streamer end off"), 4u);
    EXPECT_EQ(server.count("ttgodpick area on"), 4u);

    // An old plugin again: a new run of refusals, so one more warning each.
    server.world().with([](MockWorldState& w) { w.plugin_minor = 7; });
    for (int pass = 0; pass < 4; ++pass) next_pass();  // the fourth is a forced one
    warnings = cap.messages(Level::WARNING);
    EXPECT_EQ(count_of(warnings, MINING_WARNING), 2u);
    EXPECT_EQ(count_of(warnings, PLUGIN_WARNING), 2u);
    EXPECT_EQ(count_of(warnings, END_WARNING), 1u);  // "off" was confirmed and is not sent again
    EXPECT_EQ(server.count("ttbright Streamer on"), 9u);
}

// Survival's start updates only a plugin the server has: where its plugins folder has none, the
// advice says so and how the jar gets there, and it follows the files at each refusal.
TEST_F(Survival2Test, TheRefusalsAdviceFollowsWhereThePluginIs) {
    cfg["gameplay"] = Json::parse(R"({"mining_brightness": true})");
    server.world().with([](MockWorldState& w) { w.plugin_minor = 0; });  // no plugin on the server
    const std::string needs = "Mining Brightness needs the Felnor plugin 1.8: ";
    struct Case {
        const char* name;
        bool app_jar;
        bool server_copy;
        std::string advice;
    };
    const Case cases[] = {
        {"no jar beside the program", false, false,
         "Felnor.jar is missing beside Velmora; put it in " + (root() / "plugin").string()},
        {"beside the program, not in the server", true, false,
         "Felnor.jar is not in the server's plugins folder; copy it from " + (root() / "plugin").string() +
             " into " + (root() / "server" / "plugins").string() + ", then restart the Minecraft server"},
        {"beside the program and in the server", true, true, "restart the Minecraft server once"},
    };
    App& a = connected_app();
    start_loop();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.app_jar) write_file(root() / "plugin" / "Felnor.jar", "the makers' plugin");
        if (c.server_copy) write_file(root() / "server" / "plugins" / "Felnor.jar", "an old copy");
        next_pass();
        EXPECT_EQ(json_member(a.plugin_refusals(), "mining_brightness"), Json(needs + c.advice));
    }
    // Logged once, as the first refusal worded it.
    EXPECT_EQ(count_of(cap.messages(Level::WARNING), needs + cases[0].advice), 1u);
}

TEST_F(Survival2Test, BrighterEndAloneNeedsTheNewerPlugin) {
    // The program's plugin file is there and the server has an old copy: a restart updates it.
    write_file(root() / "plugin" / "Felnor.jar", "the makers' plugin");
    write_file(root() / "server" / "plugins" / "Felnor.jar", "an old copy");
    cfg["gameplay"] = Json::parse(R"({"bright_end": true})");
    server.world().with([](MockWorldState& w) { w.plugin_minor = 18; });
    App& a = connected_app();
    start_loop();
    next_pass();
    EXPECT_EQ(server.count("ttbright Streamer end on"), 2u);
    EXPECT_EQ(a.end_sent(), REFUSED);
    EXPECT_EQ(a.bright_sent(), Sent("Streamer", "off"));  // Mining Brightness is older and confirmed
    EXPECT_EQ(cap.messages(Level::WARNING), std::vector<std::string>{END_WARNING});
}

TEST_F(Survival2Test, ConfirmedPickaxeWithRefusedLifetimeMarksThePluginOld) {
    // The program's plugin file is there and the server has an old copy: a restart updates it.
    write_file(root() / "plugin" / "Felnor.jar", "the makers' plugin");
    write_file(root() / "server" / "plugins" / "Felnor.jar", "an old copy");
    App& a = connected_app();
    refuse("ttmobs");
    run(a.sync_plugin_settings());
    EXPECT_EQ(server.count("ttgodpick area on"), 1u);
    EXPECT_EQ(server.count("ttmobs lifetime 90"), 1u);
    EXPECT_TRUE(a.plugin_old());
    EXPECT_EQ(cap.messages(Level::WARNING), std::vector<std::string>{PLUGIN_WARNING});

    run(a.sync_plugin_settings());  // sent again, no second warning
    EXPECT_EQ(server.count("ttgodpick area on"), 2u);
    EXPECT_EQ(cap.messages(Level::WARNING).size(), 1u);
}

TEST_F(Survival2Test, OfflineSetterSavesAndLogsAndTheFirstPassAfterwardsSendsTheSettings) {
    App& a = connected_app();
    server.set_online(false);
    EXPECT_FALSE(run(mc->try_connect()));
    server.clear_commands();

    run(a.set_god_pickaxe_3x3(false));
    run(a.set_mining_brightness(true));
    EXPECT_TRUE(server.commands().empty());
    EXPECT_TRUE(logged(Level::INFO, "God Kit Pickaxe 3x3 mining OFF"));
    EXPECT_EQ(gameplay_on_disk()["god_pickaxe_3x3"], false);
    EXPECT_EQ(a.bright_sent(), Sent("", ""));
    EXPECT_FALSE(a.plugin_sent());

    server.set_online(true);
    EXPECT_TRUE(run(mc->try_connect()));
    server.clear_commands();
    start_loop();
    EXPECT_EQ(server.commands(),
              (std::vector<std::string>{"ttbright Streamer on", "ttbright Streamer end off",
                                        "ttgodpick area off", "ttmobs lifetime 90"}));
}

TEST_F(Survival2Test, ConnectionLostInASetterReachesTheCallerAfterTheSave) {
    App& a = connected_app();
    server.set_online(false);
    EXPECT_THROW(run(a.set_bright_end(true)), RconError);
    EXPECT_EQ(gameplay_on_disk()["bright_end"], true);
    EXPECT_TRUE(logged(Level::INFO, "Brighter End ON"));
    EXPECT_EQ(a.end_sent(), Sent("", ""));
}

TEST_F(Survival2Test, LoopRidesOutALostConnection) {
    cfg["gameplay"] = Json::parse(R"({"mining_brightness": true})");
    App& a = connected_app();
    start_loop();
    server.set_online(false);
    next_pass();  // the pass fails at its first command and ends quietly
    server.set_online(true);
    ASSERT_TRUE(run(mc->try_connect()));  // as the connection loop does
    server.clear_commands();
    next_pass();
    EXPECT_EQ(server.commands(), std::vector<std::string>{"ttbright Streamer on"});
    EXPECT_EQ(a.bright_sent(), Sent("Streamer", "on"));
    EXPECT_EQ(loop->size(), 1u);  // still running
    EXPECT_TRUE(cap.messages(Level::WARNING).empty());
}

TEST_F(Survival2Test, NoPlayerMeansNoNightVisionCommandsButThePluginSettingsGoOut) {
    server.world().remove_player(PLAYER);
    App& a = connected_app();
    ASSERT_FALSE(a.target_player());
    server.clear_commands();
    start_loop();
    EXPECT_EQ(server.commands(), (std::vector<std::string>{"ttgodpick area on", "ttmobs lifetime 90"}));
    EXPECT_EQ(a.bright_sent(), Sent("", ""));
}

// The plugin's lifetime is the mob manager's reading of the same setting.
TEST_F(Survival2Test, ThePluginAndTheMobManagerReadTheLifetimeAlike) {
    struct Case {
        Json stored;
        const char* sent;  // nullptr: the plugin settings wait, with one configuration error
    };
    const Case cases[] = {{true, "ttmobs lifetime 1"}, {" 75.5 ", "ttmobs lifetime 75"}, {"soon", nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.dump());
        cfg["mobs"]["lifetime_s"] = c.stored;
        App& a = connected_app();
        cap.clear();
        server.clear_commands();
        start_loop();
        next_pass();
        if (c.sent) {
            EXPECT_EQ(a.lifetime_s(), a.mobs().lifetime());
            EXPECT_EQ(server.count(c.sent), 1u);
        } else {
            EXPECT_THROW(a.mobs().lifetime(), ConfigError);
            EXPECT_EQ(server.count("ttgodpick area on"), 0u);
            EXPECT_EQ(cap.messages(Level::ERROR),
                      (std::vector<std::string>{"Plugin settings not sent, configuration problem: "
                                                "mobs.lifetime_s must be a number, not 'soon'"}));
        }
        stop_loop();
    }
}

}  // namespace
}  // namespace ostrel::testing
