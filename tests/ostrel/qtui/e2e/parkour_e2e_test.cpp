// The Parkour mode end to end: the real window over the real engine and its Parkour controller,
// the simulated LIVE and the simulated server with the parkour plugin and "Steve" online.

#include <gtest/gtest.h>

#include <QLabel>
#include <nlohmann/json.hpp>

#include "e2e_harness.hpp"
#include "http_get.hpp"
#include "log_lines.hpp"
#include "ostrel/bridge/snap_view.hpp"
#include "ostrel/ops/sim.hpp"
#include "ostrel/overlay/save_gift.hpp"
#include "ostrel/qtui/actions/parkour_actions.hpp"
#include "ostrel/qtui/kit/dialogs/ask.hpp"
#include "ostrel/qtui/kit/widgets/page.hpp"
#include "ostrel/qtui/pages/refreshable.hpp"
#include "ostrel/sim/fake_live.hpp"
#include "ostrel/tiktok/source.hpp"
#include "server_fixture.hpp"

namespace ostrel::testing {
namespace {

bool has_note(const Json& notes, const std::string& text) {
    if (!notes.is_array()) return false;
    for (const Json& n : notes)
        if ((n.is_array() && n.size() > 1 && n[1] == text) || (n.is_object() && n.value("text", "") == text))
            return true;
    return false;
}

class ParkourE2eTest : public E2eTest {};

TEST_F(ParkourE2eTest, AGiftThroughTheWholeProgram) {
    LogLines gui("gui", true);
    LogLines parkour("parkour", true);
    const int web_port = free_port();
    use_parkour("parkour");
    cfg["parkour"]["web_port"] = web_port;
    cfg["tiktok"]["username"] = "anna";
    cfg["gifts"]["Rose"] = "pk_up_5";
    cfg["gifts"]["Lion"] = "pk_save";
    qtui::MainWindow& w = start("parkour");
    ASSERT_FALSE(bridge->error()) << *bridge->error();
    EXPECT_TRUE(gui.has("INFO Ready. TikTok is NOT connected: click 'Connect' when you are LIVE."));
    ASSERT_TRUE(pump_until([&] { return parkour.has("INFO Parkour player: Steve"); }));

    // LIVE, connected, and a gift assigned to UP 5.
    Backend* b = bridge;
    ASSERT_TRUE(connect_live()) << w.snap()->dump();
    b->call(ops::sim::gift(2002, "SimGifter2", "Rose", 900002)).wait_for(20.0);
    ASSERT_TRUE(pump_until([&] { return server.count("vlpk note Steve green +5 LEVELS") == 1; }));
    EXPECT_EQ(server.count("vlpk goto Steve 6"), 1u);

    ASSERT_TRUE(pump_until([&] {
        poll_sync();
        return SnapView(w.snap()).number("parkour/level", 0.0) == 6.0;
    })) << w.snap()->dump();
    // The test's own hold on the snapshot: the window replaces its own at every poll.
    const std::shared_ptr<const Json> snap = w.snap();
    const Json& section = snap->at("parkour");
    EXPECT_TRUE(has_note(section.at("notes"), "+5 LEVELS")) << section.dump();
    EXPECT_EQ(section.at("save_gift"), overlay::save_gift(*b->config(), b->catalog_dir()));
    EXPECT_EQ(section.at("save_gift").at("name"), "lion");  // no catalogue here: the gift key
    EXPECT_TRUE(snap->at("block").is_null());

    // The overlay's state document.
    const std::string body = http_get(web_port, "/state.json");
    ASSERT_TRUE(!body.empty() && body[0] == '{') << "port " << web_port << ": " << body;
    const Json doc = parse_json(body);
    EXPECT_EQ(doc["level"], 6);
    EXPECT_TRUE(has_note(doc["notes"], "+5 LEVELS")) << doc.dump();

    // The window's parkour actions reach the plugin.
    ASSERT_TRUE(w.pk->_pk_app());
    w.pk->pk_unstuck();
    ASSERT_TRUE(pump_until([&] { return server.count("vlpk unstuck Steve") == 1; }));
    w.pk->pk_goto("42");
    ASSERT_TRUE(pump_until([&] {
        poll_sync();
        return SnapView(w.snap()).number("parkour/level", 0.0) == 42.0;
    })) << w.snap()->dump();
    EXPECT_EQ(server.count("vlpk goto Steve 42"), 1u);
}

TEST_F(ParkourE2eTest, AModeNotPreparedYetWaitsForItsFolderWithTheWindowOpen) {
    LogLines gui("gui", true);
    use_parkour("parkour");
    // Not prepared yet: no Parkour server folder. Its server.properties comes later.
    const std::filesystem::path folder = root_.path() / parkour::SERVER_DIR;
    const std::string props = read_file(folder / "server.properties");
    std::filesystem::remove_all(folder);
    qtui::MainWindow& w = start("parkour", false);
    const std::string waiting = "Prepare Parkour once to start.";
    ASSERT_TRUE(pump_until([&] {
        w.poll();
        return SnapView(w.snap()).text("waiting") == waiting;
    })) << w.snap()->dump();
    auto* dashboard = dynamic_cast<qtui::pages::Refreshable*>(w.dashboard);
    ASSERT_NE(dashboard, nullptr);
    dashboard->refresh(*w.snap());
    EXPECT_EQ(w.dashboard->sub()->text().toStdString(), waiting);
    EXPECT_FALSE(bridge->ready());
    EXPECT_TRUE(gui.has("INFO Waiting for parkour_server/server.properties: Prepare Parkour once to start."));

    // The controls that need the mode's engine say so.
    qtui::dialogs::clear_shown_for_tests();
    w.pk->pk_new_run();
    ASSERT_EQ(qtui::dialogs::shown().size(), 1u);
    EXPECT_EQ(qtui::dialogs::shown()[0].first.toStdString(), "Start New Run");
    EXPECT_EQ(qtui::dialogs::shown()[0].second.toStdString(), waiting);

    // The preparation writes the folder: the controller starts without a new window.
    write_file(folder / "server.properties", props);
    ASSERT_TRUE(bridge->wait_ready(20.0));
    EXPECT_EQ(bridge->error(), std::nullopt);
    EXPECT_EQ(bridge->waiting(), std::nullopt);
    ASSERT_TRUE(pump_until([&] {
        poll_sync();
        return SnapView(w.snap()).truthy("ready");
    })) << w.snap()->dump();
    EXPECT_TRUE(w.pk->_pk_app());
    EXPECT_TRUE(gui.has("INFO Ready. TikTok is NOT connected: click 'Connect' when you are LIVE."));
}

}  // namespace
}  // namespace ostrel::testing
