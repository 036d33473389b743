#pragma once

// The stream windows' maker and the one way the actions open them. The main window keeps its open
// stream windows in `overlays`, one per kind ("countdown", "saveme", "ballnotes"), each made on
// first use by the factory it was given and kept until the close sequence closes them; the poll
// feeds the visible ones the mode summary. A factory that has no window of a kind makes none, and
// the action then opens nothing (the product's factory until the stream windows are built; tests
// give doubles).
//
//   shell::StreamWindow* w = shell::open_stream_window(overlays, factory, shell::SAVEME, this,
//                                                      services, summary);   // shown and raised
//   shell::restyle_stream_windows(overlays);   // after a saved look setting

#include <QPointer>
#include <QRect>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ostrel/qtui/shell/stream_window.hpp"
#include "ostrel/util/json.hpp"

namespace ostrel::qtui {
class WindowServices;
}

namespace ostrel::qtui::shell {

// The kinds of stream window, the keys of `overlays`.
inline constexpr const char* COUNTDOWN = "countdown";
inline constexpr const char* SAVEME = "saveme";
inline constexpr const char* BALL_NOTES = "ballnotes";

// The open stream windows by kind, in the order made (the main window's `overlays`).
using Overlays = std::vector<std::pair<std::string, QPointer<StreamWindow>>>;

// What a stream window may offer besides update_state; the callers find it by dynamic_cast.
// A stream window whose look settings can be taken again (the countdown, the ball notes).
class Restylable {
public:
    virtual ~Restylable() = default;
    // Re-reads the look settings and applies them, showing the window again when it was visible.
    virtual void restyle() = 0;
};

// The ball-notifications window's queue.
class NotesPush {
public:
    virtual ~NotesPush() = default;
    // Queues one line of `text` in `color` ("#FF3B3B") and starts its animation.
    virtual void push(const std::string& text, const std::string& color) = 0;
};

class StreamWindowFactory {
public:
    virtual ~StreamWindowFactory() = default;
    // A new, hidden top-level window of `kind`, without a Qt parent but deleted with `owner` (the
    // main window), whose look comes from the services' configuration; null when there is none of
    // that kind.
    virtual StreamWindow* make(const std::string& kind, QWidget* owner, WindowServices& services) = 0;
};

// What an action needs to open stream windows: the main window's `overlays`, its factory, the
// main window itself as the windows' owner, and the screen area it sizes itself by (none: the
// owner's screen).
struct StreamWindowHost {
    StreamWindowHost(Overlays& o, StreamWindowFactory& f, QWidget* w,
                     std::function<std::optional<QRect>()> area = {})
        : overlays(o), factory(f), owner(w), screen_area(std::move(area)) {}

    Overlays& overlays;
    StreamWindowFactory& factory;
    QWidget* owner;
    std::function<std::optional<QRect>()> screen_area;

    std::optional<QRect> area() const { return screen_area ? screen_area() : std::nullopt; }
};

// The product's factory: no stream window is part of this build yet, so it makes none.
std::shared_ptr<StreamWindowFactory> no_stream_windows();

// The window of `kind` in `overlays`, null when none is open (or it was deleted).
StreamWindow* find_stream_window(const Overlays& overlays, const std::string& kind);

// The window of `kind` (made by `factory` and kept in `overlays` when there is none), handed
// `summary` at once, shown and raised. Null when the factory makes none of that kind. A new window
// without a place of its own is placed in `area` (none: the owner's screen) by place_stream_window;
// where that is over the owner, the owner's toast says where it went.
StreamWindow* open_stream_window(Overlays& overlays, StreamWindowFactory& factory, const std::string& kind,
                                 QWidget* owner, WindowServices& services, const Json& summary,
                                 const std::optional<QRect>& area = std::nullopt);

// What the control that opens the window of `kind` does: hides it when it is shown, else opens it
// as open_stream_window does (and returns it; null when hidden or none is made).
StreamWindow* toggle_stream_window(Overlays& overlays, StreamWindowFactory& factory, const std::string& kind,
                                   QWidget* owner, WindowServices& services, const Json& summary,
                                   const std::optional<QRect>& area = std::nullopt);

// Asks every open window that offers it to restyle.
void restyle_stream_windows(const Overlays& overlays);
// A plain repaint request for every open window (they read their look when they paint).
void repaint_stream_windows(const Overlays& overlays);

}  // namespace ostrel::qtui::shell
