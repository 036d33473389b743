// The process's own registry: the real Paper server classes behind the modes, guarded, and a start
// guard that watches a Paper server.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ostrel/blocks/setup.hpp"
#include "ostrel/bridge/mode_table.hpp"
#include "ostrel/parkour/parkour_server.hpp"
#include "ostrel/replace/setup.hpp"
#include "ostrel/server/server_proc.hpp"
#include "ostrel/util/json.hpp"
#include "parkour_maps.hpp"  // ship_dropper
#include "server_fixture.hpp"  // free_port
#include "temp_root.hpp"

namespace ostrel::testing {
namespace {

using server_proc::PaperServer;

class ModeTableTest : public RootTest {};

// The lookup never comes back empty: a mode nobody registered gets the plain Paper server, just as
// survival does.
TEST_F(ModeTableTest, RealServerClassesAreRegisteredAndGuarded) {
    ModeRegistry registry;
    const Json cfg = parse_json(R"({"minecraft": {"server_dir": "server"}, "world_pool": {"enabled": false}})");
    // Ports nothing listens on: a server of the machine's own on 25565 or 25575 would read as ours.
    write_file(root() / "server" / "server.properties", "server-port=" + std::to_string(free_port()) +
                                                            "\nrcon.port=" + std::to_string(free_port()) + "\n");
    struct Case {
        const char* mode;
        const char* title;  // empty: a plain PaperServer
    };
    // Blocks and replace both yield a BlocksServer, so the cast alone can't tell them apart and
    // the title has to.
    for (const Case& c : {Case{"survival", ""}, Case{"no-such-mode", ""}, Case{"blocks", "Block Destruction"},
                          Case{"replace", "Chunk Replacement"}}) {
        SCOPED_TRACE(c.mode);
        const ModeClasses classes = registry.classes(c.mode);
        ASSERT_TRUE(classes.server);
        EXPECT_TRUE(classes.guarded);
        auto server = classes.server(cfg);
        auto* paper = dynamic_cast<PaperServer*>(server.get());
        ASSERT_NE(paper, nullptr);
        // Holds only because of the free ports written above, since whatever listens on the
        // configured ports counts as this server.
        EXPECT_FALSE(paper->running());
        auto* blocks = dynamic_cast<blocks::BlocksServer*>(server.get());
        if (*c.title == '\0') {
            EXPECT_EQ(blocks, nullptr);
            // The relative server_dir from the configuration is resolved against ROOT, not against
            // the working directory.
            EXPECT_EQ(paper->dir(), root() / "server");
        } else {
            ASSERT_NE(blocks, nullptr);
            EXPECT_EQ(blocks->title(), c.title);
        }
    }
    EXPECT_TRUE(registry.classes("survival").controller);
    EXPECT_TRUE(registry.classes("replace").controller);
}

TEST_F(ModeTableTest, ParkourAndDropperShareTheParkourServer) {
    ModeRegistry registry;
    // Puts the dropper map where the server class looks for it; the second case needs it for its
    // repair.
    testing::ship_dropper("dropper");
    // One class serves both modes, and the map setting alone decides which course it runs: pp1
    // needs no repair, while the dropper world is made anew.
    for (const auto& [mode, map] : {std::pair{"parkour", "pp1"}, std::pair{"dropper", "dropper"}}) {
        SCOPED_TRACE(mode);
        const ModeClasses classes = registry.classes(mode);
        ASSERT_TRUE(classes.server);
        EXPECT_TRUE(classes.guarded);
        ASSERT_TRUE(classes.repair);
        Json cfg = parse_json(R"({"minecraft": {"server_dir": "parkour_server"}})");
        cfg["parkour"] = Json::object({{"map", map}});
        auto server = classes.server(cfg);
        auto* parkour = dynamic_cast<parkour::ParkourServer*>(server.get());
        ASSERT_NE(parkour, nullptr);
        EXPECT_EQ(parkour->map_id, map);
        EXPECT_EQ(parkour->dir(), root() / "parkour_server");
        // The repair works on the server's folder without starting it. Its text is meant for the
        // user, and nullopt means there is nothing to tell.
        const auto text = classes.repair(*server);
        if (std::string(map) == "pp1") {
            EXPECT_EQ(text, std::nullopt);
        } else {
            EXPECT_EQ(text, "The Dropper world was set aside and made again; the server builds the levels on this "
                            "start (about a minute).");
            // The text alone would not prove the work was done, so the folder is checked too.
            EXPECT_TRUE(parkour::map_installed(root() / "parkour_server", "dropper"));
        }
    }
}

// The guard is a factory: given a server and its callbacks it returns a check, and each call of
// that check is one look at the server.
TEST_F(ModeTableTest, StartGuardLooksAtPaperServersOnly) {
    ModeRegistry registry;
    ASSERT_TRUE(registry.start_guard());
    const Json cfg = parse_json(R"({"minecraft": {"server_dir": "server"}})");
    auto server = registry.classes("survival").server(cfg);
    int asked = 0;
    int repaired = 0;
    bool stopping = false;
    // The comma operator counts the question and then answers false.
    GuardCheck check = registry.start_guard()(
        *server, [&] { return ++asked, false; },
        [&](ServerObject&) -> std::optional<std::string> {
            // Counts repairs, which must stay at zero because this server was never started.
            ++repaired;
            return std::nullopt;
        },
        [&] { return stopping; });
    ASSERT_TRUE(check);
    // A server that does not run is no stalled start: nothing is killed or restarted.
    check();
    check();
    EXPECT_EQ(repaired, 0);
    // Once the bridge shuts down, a look does nothing at all.
    const int before = asked;
    stopping = true;
    check();
    EXPECT_EQ(asked, before);

    // Reports a running server stuck at "starting", the very state a guard watches for, but is no
    // PaperServer.
    class Other final : public ServerObject {
    public:
        bool running() override { return true; }
        std::map<std::string, std::string> props() const override { return {}; }
        std::string status() const override { return "starting"; }
        std::string start() override { return {}; }
        bool stop_and_wait(double) override { return true; }
        bool wait_stopped(double) override { return true; }
    } other;
    int other_asked = 0;
    // The repair callback is empty here and would throw if called. The guard still returns a
    // callable check, so its owner need not test for one.
    GuardCheck noop = registry.start_guard()(other, [&] { return ++other_asked, false; }, {}, [] { return false; });
    ASSERT_TRUE(noop);
    noop();
    EXPECT_EQ(other_asked, 0);
}

}  // namespace
}  // namespace ostrel::testing
