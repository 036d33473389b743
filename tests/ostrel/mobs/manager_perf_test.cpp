// The lag pause: PERFORMANCE PAUSE and RESUME from the server's tick figures and the RCON round trip.

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

#include "manager_fixture.hpp"

namespace ostrel::testing {
namespace {

using log::Level;

// Feeds tick figures to the simulated server, runs one performance check at a time and reads the
// outcome from the manager's state and its warnings. Time moves only when a test advances it, so
// spans can be checked to the second.
class PerfTest : public ManagerTest {
protected:
    // Sets what the server reports. A missing mspt makes that command unknown, which leads the
    // manager to judge by tps instead.
    void figures(std::optional<double> mspt, std::optional<double> tps) {
        server.world().with([&](MockWorldState& w) {
            if (mspt) w.mspt = *mspt;
            if (tps) w.tps = *tps;
        });
        // Clearing drops every canned reply, the one for tps included, so the tps reply has to be
        // set after this step. It also means that an unknown tps lasts until a later call that
        // gives an mspt.
        if (mspt)
            server.clear_replies();
        else
            server.set_reply("mspt", MockPaperServer::unknown_command_reply("mspt"));
        if (!tps) server.set_reply("tps", MockPaperServer::unknown_command_reply("tps"));
    }
    void check() { run(mobs->check_performance()); }
    // Returns pause and resume lines alike, in log order, since the capture was last cleared.
    std::vector<std::string> lag_lines() {
        std::vector<std::string> out;
        for (const auto& s : messages(Level::WARNING))
            if (s.starts_with("PERFORMANCE")) out.push_back(s);
        return out;
    }
};

TEST_F(PerfTest, PauseOnBadReadings) {
    struct Case {
        std::optional<double> mspt, tps;
        bool paused;
        std::string line;  // up to "rcon="
    };
    // The limits come from base_config: pause above 50 ms, or below 15 tps when mspt is missing.
    // So 60.0 and 12.0 pause, while 16.0 and exactly 50.0 do not.
    const std::vector<Case> cases = {
        {60.0, 19.5, true, "PERFORMANCE PAUSE: regular mob spawning paused (mspt=60.0, tps=None, rcon="},
        {10.0, 5.0, false, ""},  // tps only counts without mspt
        {std::nullopt, 12.0, true,
         "PERFORMANCE PAUSE: regular mob spawning paused (mspt=None, tps=12.0, rcon="},
        {std::nullopt, 16.0, false, ""},
        {50.0, std::nullopt, false, ""},  // at the limit is not above it
    };
    for (const auto& c : cases) {
        // A new manager starts unpaused. With a shared one, the pause from the first row would
        // still be in force in the second, since a recovery needs 10 healthy seconds.
        mobs = std::make_unique<MobManager>(*mc, cfg, clock);
        cap.clear();
        figures(c.mspt, c.tps);
        check();
        EXPECT_EQ(mobs->perf_paused(), c.paused) << c.line;
        const auto lines = lag_lines();
        if (c.paused) {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_TRUE(lines[0].starts_with(c.line)) << lines[0];
            EXPECT_TRUE(lines[0].ends_with("ms)")) << lines[0];
        } else {
            EXPECT_TRUE(lines.empty());
        }
    }
}

TEST_F(PerfTest, ResumeAfterAnUnbrokenHealthySpan) {
    // 60 ms is above the limit of 50, so one check is enough to pause; only the way back needs a
    // span of time.
    figures(60.0, 20.0);
    check();
    ASSERT_TRUE(mobs->perf_paused());
    cap.clear();

    // Healthy at 0, 2, 4; in between (45 ms) at 6; healthy again from 8: the span restarts at 8.
    const std::vector<double> readings = {10, 10, 10, 45, 10, 10, 10, 10, 10};
    // 45 ms lies between resume_mspt 40 and pause_mspt 50: too slow to count as healthy, so it
    // breaks the span, but not slow enough for a new pause.
    for (std::size_t i = 0; i < readings.size(); ++i) {
        advance(2);
        figures(readings[i], 20.0);
        check();
        EXPECT_TRUE(mobs->perf_paused()) << "reading " << i;
    }
    // The clock starts at 1000 and moves 2 s before each reading, so the fifth reading, the first
    // healthy one after the 45, falls at 1010. The last of the loop is at 1018, only 8 s into the
    // span.
    EXPECT_EQ(mobs->good_since(), 1000.0 + 10);
    advance(2);
    check();  // 10 s after the first reading of the run
    EXPECT_FALSE(mobs->perf_paused());
    EXPECT_EQ(lag_lines(),
              std::vector<std::string>{
                  "PERFORMANCE RESUME: server recovered (mspt=10.0, tps=None); spawning resumed"});
    // A further healthy check must not log a second resume.
    check();
    EXPECT_EQ(lag_lines().size(), 1u);
}

TEST_F(PerfTest, ResumeAtOnceWithNoWaitAndDisabledChecksChangeNothing) {
    // Changed after SetUp built the manager, and still effective: settings are looked up at the
    // check, not fixed at construction. With 0 s to wait, the first healthy reading ends the
    // pause.
    cfg["performance"]["resume_after_s"] = 0;
    figures(std::nullopt, 10.0);
    check();
    ASSERT_TRUE(mobs->perf_paused());
    figures(std::nullopt, 19.0);
    check();
    EXPECT_FALSE(mobs->perf_paused());
    EXPECT_TRUE(cap.contains(Level::WARNING,
                             "PERFORMANCE RESUME: server recovered (mspt=None, tps=19.0); spawning resumed"));

    figures(60.0, 20.0);
    check();
    ASSERT_TRUE(mobs->perf_paused());
    cfg["performance"]["enabled"] = false;
    // These figures would count as healthy if they were read, so the pause can only stay because
    // the check does nothing.
    figures(10.0, 20.0);
    server.clear_commands();
    check();
    EXPECT_TRUE(take_commands().empty());
    EXPECT_TRUE(mobs->perf_paused()) << "a pause in force stays while checks are off";
}

TEST_F(PerfTest, LostConnectionChangesNothing) {
    figures(60.0, 20.0);
    check();
    ASSERT_TRUE(mobs->perf_paused());
    figures(10.0, 20.0);
    check();
    // No time has passed since the start, so the healthy span begins at 1000.
    ASSERT_EQ(mobs->good_since(), 1000.0);
    server.set_online(false);
    // 20 s is longer than the 10 s needed to resume. If a failed check counted as healthy, the
    // pause would end here.
    advance(20);
    EXPECT_THROW(check(), RconError);
    EXPECT_TRUE(mobs->perf_paused());
    EXPECT_EQ(mobs->good_since(), 1000.0);
}

TEST_F(PerfTest, SlowRconRoundTripPauses) {
    // The server answers "tps" 1.2 s late: the last round trip is above 1000 ms.
    server.on_command("tps", [](const std::string&, MockWorldState&) {
        // The sleep is real time, because the manual clock does not move while the server holds
        // back its reply.
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        return std::string("TPS from last 1m, 5m, 15m: 20.0, 20.0, 20.0");
    });
    check();
    ASSERT_TRUE(mobs->perf_paused());
    const auto lines = lag_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("PERFORMANCE PAUSE: regular mob spawning paused (mspt=")) << lines[0];
    // At least the server's delay; a loaded machine may add any amount to it.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(lines[0], m, std::regex(", tps=None, rcon=(\\d+)ms\\)$"))) << lines[0];
    EXPECT_GE(std::stol(m[1].str()), 1200) << lines[0];
}

TEST_F(PerfTest, FreezeFromTickQuery) {
    // The freeze is set in the world and read back through the tick query, so the test covers the
    // query as well as set_frozen.
    server.world().with([](MockWorldState& w) { w.tick_frozen = true; });
    mobs->set_frozen(run(mc->tick_frozen()));
    EXPECT_TRUE(mobs->frozen_since());
    server.world().with([](MockWorldState& w) { w.tick_frozen = false; });
    // The freeze was noticed at 1000 and its end is noticed at 1030, which gives the 30s in the
    // log line.
    advance(30);
    mobs->set_frozen(run(mc->tick_frozen()));
    EXPECT_TRUE(cap.contains(Level::WARNING, "World unfrozen after 30s: lifetimes continue"));
}

}  // namespace
}  // namespace ostrel::testing
