#pragma once

// Telling from outside the game that Minecraft's pause menu is open: while the streamer plays, the
// game captures the mouse (the cursor clip is its window); every game screen releases it, and only
// the pause menu follows an ESC press or a lost focus. MenuState is the decision over one reading
// per poll and knows nothing of the desktop; Probe takes one reading through the platform's desktop
// interface (where its reads do not exist, `ok` is false and nothing is ever read). Both live on
// the controller loop.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "ostrel/platform/desktop.hpp"
#include "ostrel/util/clock_fwd.hpp"

namespace ostrel::blocks {

class MenuState {
public:
    static constexpr double ESC_WINDOW = 0.6;  // s between the last ESC seen and the mouse released

    explicit MenuState(bool focus_loss = true) : focus_loss(focus_loss) {}

    // One poll; true while the pause menu is (most likely) open.
    bool update(double now, bool mc_window, bool mc_foreground, bool captured, bool esc_down);

    bool focus_loss;
    bool in_game = false;  // the last poll saw the game played (in front, mouse captured)
    bool menu = false;
    double last_esc = -1e9;
    std::string reason;  // "ESC" or "Minecraft lost the focus" while `menu`
};

struct MenuReading {
    bool exists = false;
    bool foreground = false;
    bool captured = false;
    bool esc = false;
    bool operator==(const MenuReading&) const = default;
};

class Probe {
public:
    static constexpr double ENUM_EVERY = 2.0;  // s between enumerations of the top-level windows
    static constexpr double SEEN_FOR = 4.5;    // s a game window counts as existing after a sighting
    static constexpr std::size_t CACHE_MAX = 200;

    explicit Probe(Clock& clock, std::shared_ptr<platform::Desktop> desktop = platform::system_desktop());

    // One reading; throws what a desktop read throws.
    MenuReading read();

    // The program file name of the window's process in lower case, "" for the own process or an
    // unknown program (cached per process id).
    std::string exe(platform::WindowId w);
    std::string title(platform::WindowId w);
    bool is_mc(platform::WindowId w);
    bool any_mc();

    const bool ok;
    std::size_t cache_size() const { return pid_name_.size(); }

private:
    Clock& clock_;
    std::shared_ptr<platform::Desktop> desktop_;
    std::unordered_map<std::uint32_t, std::string> pid_name_;
    std::uint32_t own_pid_ = 0;
    double mc_seen_ = -1e9;
    double last_enum_ = -1e9;
};

}  // namespace ostrel::blocks
