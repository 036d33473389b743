// The library page inside the main window: it starts on the window's own mode and its Play goes
// to the window's mode switch.

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <algorithm>

#include "ostrel/qtui/kit/dialogs/ask.hpp"
#include "ostrel/qtui/library/game_tile.hpp"
#include "ostrel/qtui/library/library_page.hpp"
#include "shell_fixture.hpp"

using namespace ostrel;
using namespace ostrel::qtui;

namespace {

class ShellLibraryTest : public ostrel::testing::ShellTest {};

TEST_F(ShellLibraryTest, LibraryStartsOnTheRunningModeAndPlayReachesTheModeSwitch) {
    auto w = make("blocks");
    auto* lib = dynamic_cast<library::LibraryPage*>(w->library);
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(lib->picked, "blocks");
    EXPECT_TRUE(lib->cards[3]->playing);
    dialogs::clear_shown_for_tests();
    lib->pick("dropper", false);
    QTest::mouseClick(lib->play_btn, Qt::LeftButton);
    // The switch asks first (declined here: no answer offscreen).
    ASSERT_EQ(dialogs::shown().size(), 1u);
    EXPECT_TRUE(dialogs::shown()[0].second.startsWith("Switch to Dropper?"));
    lib->act("blocks");
    EXPECT_EQ(dialogs::shown().size(), 1u);
}

}  // namespace
