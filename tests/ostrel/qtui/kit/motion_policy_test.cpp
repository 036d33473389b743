/*
 * Pins the rules for allowing motion, telling night from day, easing progress and reading the
 * time. The environment switch, the system's answer, the theme and the clock are shared state, so
 * the tests swap them through scoped helpers, test hooks or the theme manager. The fixture clears
 * the system's answer after each test.
 */
#include "ostrel/qtui/kit/motion/policy.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "kit_test.hpp"
#include "ostrel/platform/system_motion.hpp"
#include "ostrel/qtui/kit/look/theme_manager.hpp"
#include "ostrel/qtui/kit/motion/clock.hpp"

namespace ostrel::qtui::motion {
namespace {

class MotionPolicyTest : public testing::KitTest {
protected:
    // The table test leaves its last override in place; cleared here, it cannot reach the next
    // test.
    void TearDown() override {
        platform::set_system_animations_for_tests(std::nullopt);
        testing::KitTest::TearDown();
    }
};

TEST_F(MotionPolicyTest, MotionOkAsksTheSystemUnlessTheSwitchIsExactlyOne) {
    struct Case {
        std::optional<std::string> env;
        std::optional<bool> system;
        bool expected;
        // Expected count after one call. Rows after the first query still expect 0 or 1, so the
        // count has to start afresh for each row.
        int queries;
    };
    // Only the exact text "1" settles it without a query; nothing is trimmed, so " 1" and "1 "
    // still ask. No answer counts as yes: {"0", nullopt} gives true after one query.
    const Case cases[] = {
        {"1", false, false, 0},        {"1", true, false, 0},         {"1", std::nullopt, false, 0},
        {std::nullopt, false, false, 1}, {std::nullopt, true, true, 1}, {std::nullopt, std::nullopt, true, 1},
        {"0", false, false, 1},        {"0", std::nullopt, true, 1},  {"true", true, true, 1},
        {" 1", false, false, 1},       {"1 ", true, true, 1},         {"1 ", std::nullopt, true, 1},
    };
    for (const auto& c : cases) {
        testing::ScopedEnv env("VELMORA_REDUCE_MOTION", c.env);
        platform::set_system_animations_for_tests(c.system);
        SCOPED_TRACE(c.env.value_or("<unset>") + " / system " +
                     (c.system ? (*c.system ? "on" : "off") : "no answer"));
        EXPECT_EQ(motion_ok(), c.expected);
        EXPECT_EQ(platform::system_animations_queries(), c.queries);
    }
}

TEST_F(MotionPolicyTest, NightFollowsTheThemeAndIsFalseWithoutAManager) {
    ASSERT_EQ(theme::manager(), nullptr);
    EXPECT_FALSE(is_night());
    install_theme_once();
    theme::manager()->set("dark");
    EXPECT_TRUE(is_night());
    theme::manager()->set("light");
    EXPECT_FALSE(is_night());
}

TEST_F(MotionPolicyTest, EaseOutQuintClampsAndOtherCurvesKeepTheirShape) {
    // Values of 1 - (1 - t)^5 with t held to 0..1: 0.5 gives 1 - 1/32 = 0.96875.
    const std::pair<double, double> cases[] = {{-0.5, 0.0}, {0.0, 0.0},   {0.1, 0.40951},       {0.25, 0.7626953125},
                                               {0.5, 0.96875}, {0.75, 0.9990234375}, {1.0, 1.0}, {2.0, 1.0}};
    for (auto [t, v] : cases) {
        EXPECT_NEAR(ease(t), v, 1e-12) << t;
        EXPECT_NEAR(ease(t, QEasingCurve::OutQuint), v, 1e-12) << t;
    }
    // OutBack overshoots: somewhere it leaves 0..1, and it is clamped at both ends.
    double peak = 0.0;
    for (int i = 0; i <= 100; ++i) peak = std::max(peak, ease(i / 100.0, QEasingCurve::OutBack));
    EXPECT_GT(peak, 1.05);
    EXPECT_DOUBLE_EQ(ease(0.7, QEasingCurve::OutBack), QEasingCurve(QEasingCurve::OutBack).valueForProgress(0.7));
    EXPECT_DOUBLE_EQ(ease(3.0, QEasingCurve::OutBack), QEasingCurve(QEasingCurve::OutBack).valueForProgress(1.0));
}

TEST_F(MotionPolicyTest, FakeClockStartsAt1000AndTheRealClockIsTheSteadyClock) {
    // Read before a fake is installed, or it would return the fake's 1000.
    double real = now();
    {
        ScopedFakeClock clock;
        EXPECT_EQ(now(), 1000.0);
        clock.advance(0.25);
        EXPECT_EQ(now(), 1000.25);
        clock.set(5.0);
        EXPECT_EQ(now(), 5.0);
    }
    ScopedFakeClock other(42.0);
    EXPECT_EQ(now(), 42.0);
    EXPECT_GT(real, 0.0);
    EXPECT_FALSE(timers_enabled());  // the shared test main turned the motion timers off
}

}  // namespace
}  // namespace ostrel::qtui::motion
