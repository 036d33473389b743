/*
 * Feeds key events into the X server through XTest, where they take the same path as real typing
 * and so trigger key grabs held by other connections. chord() is a fixed sequence of key() calls,
 * with the modifiers down around the main key.
 */
#include "x_keyboard.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace ostrel::testing {

XKeyboard::XKeyboard() : display_(XOpenDisplay(nullptr)) {}

XKeyboard::~XKeyboard() {
    if (display_ != nullptr) XCloseDisplay(static_cast<Display*>(display_));
}

void XKeyboard::key(const std::string& name, bool down) {
    auto* display = static_cast<Display*>(display_);
    const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(name.c_str()));
    XTestFakeKeyEvent(display, code, down ? True : False, CurrentTime);
    XSync(display, False);
}

void XKeyboard::chord(std::initializer_list<std::string> mods, const std::string& name, int repeats) {
    for (const auto& m : mods) key(m, true);
    for (int i = 0; i < repeats; ++i) key(name, true);
    key(name, false);
    for (const auto& m : mods) key(m, false);
}

}  // namespace ostrel::testing

namespace ostrel::testing {

void XKeyboard::fast_repeat() {
    auto* display = static_cast<Display*>(display_);
    XAutoRepeatOn(display);
    // This is a setting of the server's keyboard, not of the connection, so it also stays in force
    // for later tests on the same server.
    XkbSetAutoRepeatRate(display, XkbUseCoreKbd, 20, 5);
    XSync(display, False);
}

}  // namespace ostrel::testing
