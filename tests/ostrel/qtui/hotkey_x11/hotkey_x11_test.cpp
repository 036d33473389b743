#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <chrono>
#include <initializer_list>
#include <memory>

#include "kit_test.hpp"
#include "ostrel/qtui/shell/hotkey.hpp"
#include "x_keyboard.hpp"

namespace ostrel::qtui {
namespace {

using namespace std::chrono_literals;

template <class F>
bool wait_until(F&& done, std::chrono::milliseconds limit = 10s) {
    QDeadlineTimer deadline(limit);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

using testing::XKeyboard;

class HotkeyX11 : public testing::KitTest {};

TEST_F(HotkeyX11, GrabsPressesOnceAndRefusesATakenCombination) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    XKeyboard keyboard;
    ASSERT_TRUE(keyboard.ok());

    GlobalHotkey first(window_hotkey_backend());
    ASSERT_EQ(first.backend_name(), "x11");
    int presses = 0;
    QObject::connect(&first, &GlobalHotkey::pressed, [&] { ++presses; });
    ASSERT_EQ(first.set("Ctrl+Shift+U"), "");

    keyboard.chord({"Control_L", "Shift_L"}, "u");
    ASSERT_TRUE(wait_until([&] { return presses >= 1; }));

    // Held for 300 ms with the server repeating every 5 ms, then pressed once more: two presses in
    // all (the hold is the one timed wait: repeats only come with time). The count is read after
    // the thread has ended, so every press it saw has been delivered.
    keyboard.fast_repeat();
    keyboard.key("Control_L", true);
    keyboard.key("Shift_L", true);
    keyboard.key("u", true);
    {
        QDeadlineTimer held(300ms);
        while (!held.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    keyboard.key("u", false);
    keyboard.key("Shift_L", false);
    keyboard.key("Control_L", false);
    keyboard.chord({"Control_L", "Shift_L"}, "u");
    ASSERT_TRUE(wait_until([&] { return presses >= 3; }));

    // Another program (another connection) asking for the same combination is refused.
    GlobalHotkey second(window_hotkey_backend());
    EXPECT_EQ(second.set("Ctrl+Shift+U"),
              "Ctrl+Shift+U is already used by another program (or reserved by the desktop). Choose another "
              "shortcut.");
    // Num Lock on is the same combination for the user: the grab covers it.
    keyboard.key("Num_Lock", true);
    keyboard.key("Num_Lock", false);
    keyboard.chord({"Control_L", "Shift_L"}, "u");
    ASSERT_TRUE(wait_until([&] { return presses >= 4; }));
    keyboard.key("Num_Lock", true);
    keyboard.key("Num_Lock", false);

    first.clear();
    QCoreApplication::processEvents();
    EXPECT_EQ(presses, 4);

    EXPECT_EQ(second.set("Ctrl+Shift+U"), "");
    int second_presses = 0;
    QObject::connect(&second, &GlobalHotkey::pressed, [&] { ++second_presses; });
    keyboard.chord({"Control_L", "Shift_L"}, "u");
    ASSERT_TRUE(wait_until([&] { return second_presses == 1; }));
    EXPECT_EQ(presses, 4);
}

TEST_F(HotkeyX11, AfterClearThePressReachesTheFocusedClientAgain) {
    XKeyboard keyboard;
    ASSERT_TRUE(keyboard.ok());
    GlobalHotkey key(window_hotkey_backend());
    int presses = 0;
    QObject::connect(&key, &GlobalHotkey::pressed, [&] { ++presses; });
    ASSERT_EQ(key.set("Alt+F9"), "");
    keyboard.chord({"Alt_L"}, "F9");
    ASSERT_TRUE(wait_until([&] { return presses == 1; }));
    key.clear();
    // Freed: a new object gets the same combination at once.
    GlobalHotkey again(window_hotkey_backend());
    EXPECT_EQ(again.set("Alt+F9"), "");
}

}  // namespace
}  // namespace ostrel::qtui
