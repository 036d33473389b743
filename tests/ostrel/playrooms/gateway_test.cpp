// The gateway the shared controller code sees in the Playrooms mode, with the mod linked.

#include "ostrel/playrooms/gateway.hpp"

#include <gmock/gmock.h>

#include "app_fixture.hpp"

namespace ostrel::testing {
namespace {

TEST_F(PlayroomsAppTest, GatewayNamesTheGameOnlyWhileTheRunIsPlayed) {
    playrooms::PlayroomsApp& a = started_app();
    Minecraft& mc = a.mc();
    EXPECT_FALSE(mc.online());
    EXPECT_FALSE(run(mc.try_connect()));  // opens nothing
    EXPECT_EQ(mc.player(), std::nullopt);
    EXPECT_TRUE(mc.unknown_entities().empty());

    FakeMod& m = connect();
    EXPECT_TRUE(mc.online());
    EXPECT_TRUE(run(mc.try_connect()));
    EXPECT_EQ(mc.player(), std::nullopt);  // no state yet
    const struct {
        const char* phase;  // "": a state without one
        std::optional<std::string> player;
    } rows[] = {{"playing", "Playrooms"},     {"menu", std::nullopt}, {"loading", std::nullopt},
                {"other_save", std::nullopt}, {"", std::nullopt},     {"playing", "Playrooms"}};
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.phase);
        Json st = Json{{"seq", ++n}};
        if (*row.phase) st["phase"] = row.phase;
        m.state(st);
        until([&] { return a.bridge().state().value("seq", 0) == n; });
        EXPECT_EQ(mc.player(), row.player);
    }
    // Any command text answers "" at once and reaches nobody.
    const std::size_t before = m.commands().size();
    EXPECT_EQ(run(mc.cmd("title @a actionbar {\"text\":\"TEST\"}")), "");
    settle();
    EXPECT_EQ(m.commands().size(), before);

    disconnect();
    EXPECT_EQ(a.bridge().state().value("phase", ""), "disconnected");
    EXPECT_EQ(mc.player(), std::nullopt);
    EXPECT_FALSE(mc.online());
    EXPECT_FALSE(run(mc.try_connect()));
}

}  // namespace
}  // namespace ostrel::testing
