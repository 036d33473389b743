#pragma once

// Read-only desktop state for the Block Destruction pause-menu detection: the window in front, its
// process and program, window titles, the visible top-level windows, the cursor clip and window
// rectangles, the virtual screen and whether ESC is held. In an X11 session they are read from the
// display (read-only: no grab, no hook, nothing sent to another client); elsewhere they do not
// exist. Tests script a FakeDesktop. No Qt.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::platform {

using WindowId = std::uintptr_t;  // 0: no window

struct Rect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    bool operator==(const Rect&) const = default;
};

class Desktop {
public:
    virtual ~Desktop() = default;
    // Whether the reads below exist on this system; when false none of them is called. Any read
    // may throw when the desktop cannot be read at the moment.
    virtual bool available() const = 0;
    virtual std::uint32_t own_pid() const = 0;
    virtual WindowId foreground() const = 0;
    virtual std::uint32_t window_pid(WindowId w) const = 0;
    // The full path of the process's program file, none when it cannot be obtained.
    virtual std::optional<std::string> program_path(std::uint32_t pid) const = 0;
    virtual std::string title(WindowId w) const = 0;
    // The top-level windows in the system's order.
    virtual std::vector<WindowId> top_windows() const = 0;
    // Shown or minimised (a minimised window still exists for the user).
    virtual bool visible(WindowId w) const = 0;
    // A failed read gives an all-zero rectangle.
    virtual Rect cursor_clip() const = 0;
    // Whether a clip over the whole virtual screen is a mouse held there: true where a free mouse
    // reads as an all-zero clip, false where it reads as the whole screen (as on Windows).
    virtual bool whole_screen_clip_is_held() const { return false; }
    virtual Rect window_rect(WindowId w) const = 0;
    virtual Rect virtual_screen() const = 0;  // left, top, right, bottom of all monitors
    virtual bool esc_down() const = 0;
};

// A new desktop of this system, with a display connection of its own where one exists: X11's
// where DISPLAY names a reachable server, else one whose reads do not exist.
std::shared_ptr<Desktop> system_desktop();

// Whether this system's desktop reads exist (checked once per process, by opening a display).
bool desktop_reads_exist();

// The X11 desktop (where the build has XCB and its XFixes binding). The display named by DISPLAY
// is opened at the first `available()`. After a lost connection a read opens it again at most
// once every 2 s of `now` (monotonic seconds; empty: the steady clock), failing meanwhile; after a
// server that did not answer in time, no sooner than 5 s. A read waits at most 250 ms for the
// server, and only one connection attempt is under way at a time: one still waiting for its
// server is taken up by a later attempt instead of starting another.
std::shared_ptr<Desktop> x11_desktop(std::function<double()> now = {});

// A scripted desktop for tests; `reads` counts every read made of it.
class FakeDesktop : public Desktop {
public:
    struct Window {
        std::uint32_t pid = 0;
        std::string title;
        bool visible = true;
        Rect rect;
    };

    bool available() const override { return present; }
    std::uint32_t own_pid() const override { return own; }
    WindowId foreground() const override;
    std::uint32_t window_pid(WindowId w) const override;
    std::optional<std::string> program_path(std::uint32_t pid) const override;
    std::string title(WindowId w) const override;
    std::vector<WindowId> top_windows() const override;
    bool visible(WindowId w) const override;
    Rect cursor_clip() const override;
    Rect window_rect(WindowId w) const override;
    Rect virtual_screen() const override;
    bool esc_down() const override;

    bool present = true;
    std::uint32_t own = 1;
    WindowId front = 0;
    std::map<WindowId, Window> windows;             // the top-level windows, in id order
    std::map<std::uint32_t, std::string> programs;  // pid -> program path
    Rect clip;
    Rect screen{0, 0, 1920, 1080};
    bool esc = false;
    bool fail = false;  // every read throws
    mutable int reads = 0;
    mutable int path_reads = 0;
    mutable int enumerations = 0;

private:
    void touch() const;
};

}  // namespace ostrel::platform
