#pragma once

// A keyboard of the test's own on the X server: XTest presses and releases, each synced with the
// server before the call returns. Xlib's macros (Bool, Status, None...) clash with Qt and
// GoogleTest, so Xlib stays in x_keyboard.cpp.

#include <initializer_list>
#include <string>

namespace ostrel::testing {

class XKeyboard {
public:
    XKeyboard();
    ~XKeyboard();
    XKeyboard(const XKeyboard&) = delete;
    XKeyboard& operator=(const XKeyboard&) = delete;

    // Server auto-repeat on, 20 ms delay, a repeat every 5 ms.
    void fast_repeat();
    bool ok() const { return display_ != nullptr; }
    // Key names as X spells its keysyms: "Control_L", "Shift_L", "u", "F9", "Num_Lock".
    void key(const std::string& name, bool down);
    // Holds the modifiers, presses `name` `repeats` times (what auto-repeat sends while a key is
    // held), then releases everything.
    void chord(std::initializer_list<std::string> mods, const std::string& name, int repeats = 1);

private:
    void* display_;
};

}  // namespace ostrel::testing
