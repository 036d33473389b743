#pragma once

// Stand-in pages: each a Page titled by its tab, with no refresh, until the issue of its page
// swaps in the real one. Every page is made with the window's services.

#include <string>
#include <vector>

#include "ostrel/qtui/kit/widgets/page.hpp"
#include "ostrel/qtui/pages/activity_page.hpp"
#include "ostrel/qtui/pages/dashboard.hpp"
#include "ostrel/qtui/pages/worlds_page.hpp"
#include "ostrel/util/json.hpp"
#include "ostrel/util/log.hpp"

class QLabel;

namespace ostrel::qtui {

class WindowServices;

class GlobalHotkey;

namespace pages {

// A titled page with nothing in it yet.
class StandInPage : public widgets::Page {
public:
    // `close` ends the column at once; a subclass that adds rows closes it itself.
    StandInPage(WindowServices& w, const QString& title, bool close = true);

protected:
    WindowServices& w_;
};

// A page that shows the state of a system-wide shortcut under its title.
class HotkeyPage : public StandInPage {
public:
    HotkeyPage(WindowServices& w, const QString& title, std::string active_tail);
    void show_hotkey(const GlobalHotkey& key);
    QLabel* hotkey_note = nullptr;

private:
    std::string active_tail_;
};

class ParkourDashboard : public StandInPage {
public:
    explicit ParkourDashboard(WindowServices& w) : StandInPage(w, "Dashboard") {}
};
class ParkourGameplayPage : public HotkeyPage {
public:
    explicit ParkourGameplayPage(WindowServices& w)
        : HotkeyPage(w, "Gameplay", " while playing (also in Minecraft). The button above always works.") {}
};

}  // namespace pages
}  // namespace ostrel::qtui
