// The library page inside the main window: it starts on the window's own mode and its Play goes
// to the window's mode switch.

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <algorithm>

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
    lib->pick("dropper", false);
    QTest::mouseClick(lib->play_btn, Qt::LeftButton);
    EXPECT_EQ(std::count(w->action_calls.begin(), w->action_calls.end(), "switch_mode:dropper"), 1);
    lib->act("blocks");
    EXPECT_EQ(std::count_if(w->action_calls.begin(), w->action_calls.end(),
                            [](const std::string& c) { return c.rfind("switch_mode:", 0) == 0; }),
              1);
}

}  // namespace
