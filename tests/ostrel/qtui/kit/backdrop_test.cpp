/*
 * Checks when the OpenGL backdrop may be used, what takes its place when it may not or cannot be
 * made, and the colour tables behind the light. make_root runs the given factory only if OpenGL is
 * allowed, and it turns an exception from the factory into a logged warning and a NightRoot, so
 * the caller gets a usable root in each case.
 */
#include "ostrel/qtui/kit/motion/backdrop.hpp"

#include <gtest/gtest.h>

#include <QWidget>
#include <memory>
#include <stdexcept>

#include "kit_test.hpp"
#include "ostrel/qtui/kit/motion/night_root.hpp"
#include "ostrel/util/log.hpp"

namespace ostrel::qtui::backdrop {
namespace {

class BackdropTest : public testing::KitTest {};

TEST_F(BackdropTest, GlPossible) {
    struct Case {
        std::optional<std::string> no_gl;
        const char* platform;
        bool expected;
    };
    // Only the exact text 1 switches OpenGL off; 0 and true do not. The offscreen and minimal
    // platforms rule it out whatever the setting is, and an unknown platform does not.
    const Case cases[] = {
        {"1", "xcb", false},         {"0", "xcb", true},           {"true", "xcb", true},
        {"", "xcb", true},           {std::nullopt, "xcb", true},  {std::nullopt, "offscreen", false},
        {std::nullopt, "minimal", false}, {"0", "offscreen", false}, {std::nullopt, "", true},  // no application
        {"1", "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(gl_possible(c.no_gl, c.platform), c.expected) << c.no_gl.value_or("<unset>") << " " << c.platform;
    }
    EXPECT_FALSE(gl_possible());  // the tests run offscreen
}

TEST_F(BackdropTest, MakeRootFallsBackToTheNightSky) {
    std::unique_ptr<QWidget> root(make_root());
    ASSERT_NE(dynamic_cast<NightRoot*>(root.get()), nullptr);
    EXPECT_EQ(root->objectName(), "Root");

    // The capture has to exist before make_root runs, or the warning would be missed.
    log::Capture capture;
    std::unique_ptr<QWidget> fallback(make_root(true, []() -> QWidget* { throw std::runtime_error("no context"); }));
    EXPECT_NE(dynamic_cast<NightRoot*>(fallback.get()), nullptr);
    auto warnings = capture.messages(log::Level::WARNING);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "Viruz Eder could not be created; painted night sky instead: Error: no context");
    EXPECT_EQ(capture.records()[0].name, "gui");

    // A factory that works is used only where OpenGL may be used.
    QWidget* made = nullptr;
    // made records whether the factory ran and which widget it returned, so the test can tell that
    // make_root passes on that very widget.
    auto factory = [&]() -> QWidget* { return made = new QWidget; };
    std::unique_ptr<QWidget> aura(make_root(true, factory));
    EXPECT_EQ(aura.get(), made);
    // Cleared, so that a pointer left over from the first call cannot look like a second run of
    // the factory.
    made = nullptr;
    std::unique_ptr<QWidget> night(make_root(false, factory));
    EXPECT_EQ(made, nullptr);
    EXPECT_NE(dynamic_cast<NightRoot*>(night.get()), nullptr);
}

TEST_F(BackdropTest, TablesAndColours) {
    auto a = rgb("#FF6B5C");
    EXPECT_EQ(a[0], 1.0);
    // Each pair of hex digits is divided by 255: 6B is 107, so green is 107 / 255. Exact
    // comparison works because both sides do the same division.
    EXPECT_EQ(a[1], 107 / 255.0);
    EXPECT_EQ(a[2], 92 / 255.0);
    auto b = rgb("#7B5CFF");
    EXPECT_EQ(b[0], 123 / 255.0);
    EXPECT_EQ(b[1], 92 / 255.0);
    EXPECT_EQ(b[2], 1.0);
    EXPECT_EQ(light_for(std::string("horror"))[1], "#0B3A6E");
    for (const auto& none : {std::optional<std::string>(), std::optional<std::string>(""),
                             std::optional<std::string>("chess")}) {
        // Comparing addresses shows that light_for returns a reference to the one shared table,
        // not a copy with equal colours.
        EXPECT_EQ(&light_for(none), &HOUSE_LIGHT);
    }
}

}  // namespace
}  // namespace ostrel::qtui::backdrop
